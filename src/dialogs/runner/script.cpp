// Reading vl40run scripts (see script.h).
#include "dialogs/runner/script.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace vl40::dialogs::runner {

namespace {

// One word of a script line. `end` is the offset just after the word, closing quote included;
// RestOfLine uses it to cut the raw remainder of the line.
struct Word {
  std::string text;
  bool quoted = false;    // written in quotes
  bool contains = false;  // written ~"..."
  size_t end = 0;         // where it ends in the line
};

// '\r' counts as blank so stray carriage returns inside a line separate words like spaces.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

std::optional<std::vector<Word>> Words(std::string_view line, std::string* error) {
  std::vector<Word> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i >= line.size() || line[i] == '#') break;
    Word word;
    // '~' is special only directly before a quote; otherwise it is part of a bare word.
    if (line[i] == '~' && i + 1 < line.size() && line[i + 1] == '"') {
      word.contains = true;
      ++i;
    }
    if (line[i] == '"') {
      word.quoted = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        const char c = line[i++];
        if (c == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\')) {
          word.text.push_back(line[i++]);
        } else if (c == '"') {
          closed = true;
          break;
        } else {
          word.text.push_back(c);
        }
      }
      // An unclosed quote fails the whole line; nothing is returned for it.
      if (!closed) {
        *error = "a quoted text is not closed";
        return std::nullopt;
      }
    } else {
      while (i < line.size() && !IsBlank(line[i]) && line[i] != '#') word.text.push_back(line[i++]);
    }
    word.end = i;
    words.push_back(std::move(word));
  }
  return words;
}

// The rest of the line after word `index` - 1: a quoted text when it is the only word
// left, else the raw text up to a comment, trimmed.
std::optional<std::string> RestOfLine(std::string_view line, const std::vector<Word>& words,
                                      size_t index) {
  // `index` must be at least 1, since the remainder starts where word index-1 ends. A lone quoted
  // last word comes back unescaped and without quotes. Otherwise the raw text is returned, quotes
  // included. For example, `type 1001 Smith & Co  # x` with index 2 gives "Smith & Co".
  if (index >= words.size()) return std::nullopt;
  if (words[index].quoted && index + 1 == words.size()) return words[index].text;
  size_t start = words[index - 1].end;
  size_t end = line.find('#', start);
  if (end == std::string_view::npos) end = line.size();
  std::string_view rest = line.substr(start, end - start);
  while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
  while (!rest.empty() && IsBlank(rest.back())) rest.remove_suffix(1);
  if (rest.empty()) return std::nullopt;
  return std::string(rest);
}

template <typename T>
std::optional<T> Number(const std::string& text) {
  T value{};
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  if (result.ec != std::errc() || result.ptr != end) return std::nullopt;
  return value;
}

// A parse of one line's words into a command, or an error message.
class LineReader {
 public:
  LineReader(std::string_view line, std::vector<Word> words)
      : line_(line), words_(std::move(words)) {}

  // The first word picks the command. ParseScript only builds a reader for lines with at least one
  // word. Int32, Int64 and End leave their message in error_, which is returned as the line's
  // error.
  std::variant<Command, std::string> Read(const std::vector<std::string>& known) {
    const std::string& verb = words_[0].text;
    if (verb == "host") return Host();
    if (verb == "open") return Open();
    if (verb == "grid") return Grid();
    if (verb == "click" || verb == "leave") {
      const auto id = Int32(1, "a control id");
      if (!id) return error_;
      if (!End(2)) return error_;
      if (verb == "click") return ClickCommand{*id};
      return LeaveCommand{*id};
    }
    if (verb == "type") {
      const auto id = Int32(1, "a control id");
      if (!id) return error_;
      const auto text = RestOfLine(line_, words_, 2);
      if (!text) return std::string("type needs a text after the control id");
      return TypeCommand{*id, *text};
    }
    if (verb == "on") return Is(1, "search") ? OnSearch() : OnBox();
    if (verb == "expect") return Expect();
    if (verb == "change" || verb == "add" || verb == "delete") {
      RecordCommand record;
      const bool change = verb == "change";
      // Word counts are exact: five for change, three for add and delete. The change value is
      // taken from the fifth word whether quoted or not; quoting lets it hold blanks.
      if (words_.size() != (change ? 5u : 3u))
        return std::string(change ? "change takes: change TYPE KEY COLUMN \"VALUE\""
                                  : verb + " takes: " + verb + " TYPE KEY");
      record.action = change          ? RecordAction::kChange
                      : verb == "add" ? RecordAction::kAdd
                                      : RecordAction::kDelete;
      const auto type = Int32(1, "a list type");
      if (!type) return error_;
      record.listType = *type;
      record.key = words_[2].text;
      if (record.key.empty()) return verb + " needs a key";
      if (change) {
        if (words_[3].quoted || words_[3].text.empty())
          return std::string("change needs a column name after the key");
        record.column = words_[3].text;
        record.value = words_[4].text;
      }
      return record;
    }
    if (verb == "popup") {
      static const char* kUsage = "popup takes: popup ID [choose R | cancel]";
      const auto id = Int32(1, "a pop-up dialog id");
      if (!id) return error_;
      // choose 0 stands for cancel; both `popup ID` and `popup ID cancel` produce it.
      PopupCommand popup{*id, 0};
      if (words_.size() == 2 || (words_.size() == 3 && Is(2, "cancel"))) return popup;
      if (words_.size() != 4 || !Is(2, "choose")) return std::string(kUsage);
      const auto row = Int32(3, "a row to choose");
      if (!row) return error_;
      if (*row < 1) return std::string("rows are numbered from 1");
      popup.choose = *row;
      return popup;
    }
    if (verb == "export") {
      // The second word must be the bare word glcoat; the file may be quoted.
      if (words_.size() != 3 || !Is(1, "glcoat") || words_[2].text.empty())
        return std::string("export takes: export glcoat FILE");
      return ExportCommand{"glcoat", words_[2].text};
    }
    if (verb == "criteria") {
      static const char* kUsage = "criteria takes: criteria save|load|delete NAME";
      // A quoted action word is rejected so that "save" in quotes is not taken as the keyword.
      if (words_.size() != 3 || words_[1].quoted) return std::string(kUsage);
      CriteriaCommand criteria;
      if (words_[1].text == "save")
        criteria.action = CriteriaAction::kSave;
      else if (words_[1].text == "load")
        criteria.action = CriteriaAction::kLoad;
      else if (words_[1].text == "delete")
        criteria.action = CriteriaAction::kDelete;
      else
        return std::string(kUsage);
      criteria.name = words_[2].text;
      if (criteria.name.empty()) return std::string("criteria needs a file name");
      return criteria;
    }
    if (verb == "pump") {
      if (!End(1)) return error_;
      return PumpCommand{};
    }
    if (verb == "advance") {
      const auto ms = Int64(1, "a number of milliseconds");
      // Int64 leaves error_ empty for a negative number, so `advance -5` gets the generic message.
      if (!ms || *ms < 0) return error_.empty() ? "advance needs a number of milliseconds" : error_;
      if (!End(2)) return error_;
      return AdvanceCommand{*ms};
    }
    // Verbs the caller names in `known` are kept as their word texts. Quoting and the ~ mark are
    // dropped.
    for (const std::string& word : known) {
      if (verb == word) {
        OtherCommand other;
        for (const Word& w : words_) other.words.push_back(w.text);
        return other;
      }
    }
    return "unknown command \"" + verb + "\"";
  }

 private:
  // A quoted word never matches a keyword, so "rows" in quotes is not taken for rows.
  bool Is(size_t index, const char* word) const {
    return index < words_.size() && !words_[index].quoted && words_[index].text == word;
  }
  // On a mismatch the error names the word at position `count`, the first one past the expected
  // end.
  bool End(size_t count) {
    if (words_.size() == count) return true;
    error_ = "unexpected \"" + words_[count].text + "\" after \"" + words_[0].text + "\"";
    return false;
  }
  // Quoted words are not numbers. The error quotes the offending word, or just names what is
  // missing, for example `click abc` gives: click needs a control id where "abc" stands.
  std::optional<int32_t> Int32(size_t index, const char* what) {
    std::optional<int32_t> value;
    if (index < words_.size() && !words_[index].quoted) value = Number<int32_t>(words_[index].text);
    if (!value)
      error_ = words_[0].text + " needs " + what +
               (index < words_.size() ? " where \"" + words_[index].text + "\" stands" : "");
    return value;
  }
  std::optional<int64_t> Int64(size_t index, const char* what) {
    std::optional<int64_t> value;
    if (index < words_.size() && !words_[index].quoted) value = Number<int64_t>(words_[index].text);
    if (!value)
      error_ = words_[0].text + " needs " + what +
               (index < words_.size() ? " where \"" + words_[index].text + "\" stands" : "");
    return value;
  }

  // Exactly five words. The date must be ten characters with '/' at offsets 2 and 5. Day, month
  // and year are read from offsets 0-1, 3-4 and 6-9.
  std::variant<Command, std::string> Host() {
    if (!Is(1, "date") || !Is(3, "user") || words_.size() != 5)
      return std::string("host takes: host date DD/MM/YYYY user NAME");
    HostCommand host;
    const std::string& date = words_[2].text;
    if (date.size() != 10 || date[2] != '/' || date[5] != '/')
      return "host date must be DD/MM/YYYY, not \"" + date + "\"";
    const auto day = Number<int>(date.substr(0, 2));
    const auto month = Number<int>(date.substr(3, 2));
    const auto year = Number<int>(date.substr(6, 4));
    if (!day || !month || !year || *month < 1 || *month > 12 || *day < 1 || *day > 31)
      return "host date must be DD/MM/YYYY, not \"" + date + "\"";
    host.day = *day;
    host.month = *month;
    host.year = *year;
    host.user = words_[4].text;
    return host;
  }

  std::variant<Command, std::string> Open() {
    if (!Is(1, "list")) return std::string("open takes: open list TYPE");
    const auto type = Int32(2, "a list type");
    if (!type) return error_;
    if (!End(3)) return error_;
    return OpenListCommand{*type};
  }

  std::variant<Command, std::string> Grid() {
    const auto id = Int32(1, "a grid id");
    if (!id) return error_;
    if (Is(2, "rows")) {
      if (words_.size() != 4) return std::string("grid rows takes: grid ID rows FIRST-LAST");
      const std::string& range = words_[3].text;
      // The range splits at its first '-'. For example, "2-5" gives 2 and 5, while "5" alone,
      // "0-3" and "3-2" are rejected.
      const size_t dash = range.find('-');
      const auto first =
          dash == std::string::npos ? std::nullopt : Number<int32_t>(range.substr(0, dash));
      const auto last =
          dash == std::string::npos ? std::nullopt : Number<int32_t>(range.substr(dash + 1));
      if (!first || !last || *first < 1 || *last < *first)
        return "grid rows needs FIRST-LAST with 1 <= FIRST <= LAST, not \"" + range + "\"";
      return GridRowsCommand{*id, *first, *last};
    }
    if (Is(2, "select")) {
      GridSelectCommand select{*id, {}};
      // Every word after `select` must be a row of at least 1, and at least one is required.
      for (size_t i = 3; i < words_.size(); ++i) {
        const auto row = Int32(i, "row numbers");
        if (!row || *row < 1)
          return error_.empty() ? "grid select needs row numbers from 1" : error_;
        select.rows.push_back(*row);
      }
      if (select.rows.empty()) return std::string("grid select needs at least one row");
      return select;
    }
    if (Is(2, "header")) {
      const auto column = Int32(3, "a column number");
      if (!column || *column < 1)
        return error_.empty() ? "grid header needs a column from 1" : error_;
      if (!End(4)) return error_;
      return GridHeaderCommand{*id, *column};
    }
    if (Is(2, "key")) {
      const auto text = RestOfLine(line_, words_, 3);
      if (!text) return std::string("grid key needs the text typed");
      return GridKeyCommand{*id, *text};
    }
    if (Is(2, "current")) {
      if (!End(3)) return error_;
      return GridCurrentCommand{*id};
    }
    return std::string("grid takes: rows, select, header, key or current");
  }

  // Exactly six words. The kind is accepted as its number or its name. The text must be quoted,
  // and a ~ before it asks for a match on containment.
  std::variant<Command, std::string> OnBox() {
    if (!Is(1, "box") || words_.size() != 6 || !Is(4, "answer"))
      return std::string("on box takes: on box KIND \"TEXT\" answer yes|no|ok|cancel");
    OnBoxCommand on;
    const std::string& kind = words_[2].text;
    if (kind == "1" || kind == "error")
      on.kind = BoxKind::kError;
    else if (kind == "2" || kind == "warning")
      on.kind = BoxKind::kWarning;
    else if (kind == "3" || kind == "information")
      on.kind = BoxKind::kInformation;
    else if (kind == "5" || kind == "yesno")
      on.kind = BoxKind::kYesNo;
    else
      return "unknown box kind \"" + kind + "\" (1, 2, 3 or 5)";
    if (!words_[3].quoted) return std::string("the box's text must be quoted");
    on.text = words_[3].text;
    on.contains = words_[3].contains;
    const std::string& answer = words_[5].text;
    if (answer == "yes")
      on.answer = BoxAnswer::kYes;
    else if (answer == "no")
      on.answer = BoxAnswer::kNo;
    else if (answer == "ok")
      on.answer = BoxAnswer::kOk;
    else if (answer == "cancel")
      on.answer = BoxAnswer::kCancel;
    else
      return "unknown answer \"" + answer + "\" (yes, no, ok or cancel)";
    return on;
  }

  // `clear` queues empty criteria; `cancel` queues a cancelled editor. Anything else is a chain of
  // COLUMN OP "VALUE" triples joined by and/or.
  std::variant<Command, std::string> OnSearch() {
    static const std::string kUsage =
        "on search takes: on search COLUMN OP \"VALUE\" [and|or COLUMN OP \"VALUE\" ...], "
        "on search clear or on search cancel";
    OnSearchCommand on;
    if (words_.size() == 3 && !words_[2].quoted &&
        (words_[2].text == "clear" || words_[2].text == "cancel")) {
      on.cancel = words_[2].text == "cancel";
      return on;
    }
    static const std::pair<const char*, SearchOperator> kOperators[] = {
        {"=", SearchOperator::kEqual},
        {"<>", SearchOperator::kNotEqual},
        {"<", SearchOperator::kLess},
        {"<=", SearchOperator::kLessOrEqual},
        {">", SearchOperator::kGreater},
        {">=", SearchOperator::kGreaterOrEqual},
        {"contains", SearchOperator::kContains},
        {"begins", SearchOperator::kBeginsWith},
    };
    // `at` points at a triple's column word. For example, `on search 2 contains "Ltd" or 1 = "A1"`
    // gives two conditions, the second with orJoin set from the word before it.
    size_t at = 2;
    while (true) {
      if (at + 3 > words_.size()) return kUsage;
      SearchCondition condition;
      const auto column = Int32(at, "a column number");
      if (!column) return error_;
      if (*column < 1) return std::string("columns are numbered from 1");
      condition.column = *column;
      const std::string& op = words_[at + 1].text;
      const auto found = std::find_if(std::begin(kOperators), std::end(kOperators),
                                      [&](const auto& entry) { return op == entry.first; });
      if (found == std::end(kOperators) || words_[at + 1].quoted)
        return "unknown operator \"" + op + "\" (= <> < <= > >= contains begins)";
      condition.op = found->second;
      if (!words_[at + 2].quoted) return std::string("a search value must be quoted");
      condition.value = words_[at + 2].text;
      // The join word sits just before this triple; the first condition has no join word and keeps
      // orJoin false.
      if (!on.conditions.empty()) condition.orJoin = words_[at - 1].text == "or";
      on.conditions.push_back(std::move(condition));
      at += 3;
      if (at == words_.size()) return on;
      const std::string& join = words_[at].text;
      if (words_[at].quoted || (join != "and" && join != "or"))
        return "conditions are joined by and or or, not \"" + join + "\"";
      ++at;
    }
  }

  // rows and count take int64_t counts; row and current take int32_t rows. Each form must end
  // where its words end.
  std::variant<Command, std::string> Expect() {
    if (Is(1, "rows")) {
      const auto id = Int32(2, "a grid id");
      if (!id) return error_;
      const auto rows = Int64(3, "a number of rows");
      if (!rows) return error_;
      if (!End(4)) return error_;
      return ExpectRowsCommand{*id, *rows};
    }
    if (Is(1, "row")) {
      const auto id = Int32(2, "a grid id");
      if (!id) return error_;
      const auto row = Int32(3, "a row number");
      if (!row) return error_;
      if (words_.size() != 5 || !words_[4].quoted)
        return std::string("expect row takes: expect row ID R \"CELL | CELL | ...\"");
      return ExpectRowCommand{*id, *row, words_[4].text};
    }
    if (Is(1, "current")) {
      const auto id = Int32(2, "a grid id");
      if (!id) return error_;
      const auto row = Int32(3, "a row number");
      if (!row) return error_;
      if (!End(4)) return error_;
      return ExpectCurrentCommand{*id, *row};
    }
    if (Is(1, "count")) {
      const auto count = Int64(2, "a count");
      if (!count) return error_;
      if (!End(3)) return error_;
      return ExpectCountCommand{*count};
    }
    return std::string("expect takes: rows, row, current or count");
  }

  // A view into the caller's script text; the reader must not outlive that text.
  std::string_view line_;
  std::vector<Word> words_;
  std::string error_;
};

}  // namespace

// Returns the word texts with a leading "~" put back on contains-words. Whether a word was quoted
// is lost.
std::optional<std::vector<std::string>> SplitWords(std::string_view line, std::string* error) {
  const auto words = Words(line, error);
  if (!words) return std::nullopt;
  std::vector<std::string> texts;
  for (const Word& word : *words) texts.push_back((word.contains ? "~" : "") + word.text);
  return texts;
}

// Lines are split on '\n' and a trailing '\r' is dropped. Every physical line is numbered, blank
// and comment lines included, so errors and FAILED lines point at the script's own line. Parsing
// stops at the first bad line.
std::variant<std::vector<ScriptLine>, ScriptError> ParseScript(
    std::string_view text, const std::vector<std::string>& known) {
  std::vector<ScriptLine> lines;
  int number = 0;
  size_t start = 0;
  // `<=` lets a text ending in '\n' read one final empty line. The break below ends the loop once
  // the last line is read.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++number;
    std::string error;
    auto words = Words(line, &error);
    if (!words) return ScriptError{number, "line " + std::to_string(number) + ": " + error};
    if (!words->empty()) {
      LineReader reader(line, std::move(*words));
      auto read = reader.Read(known);
      if (auto* message = std::get_if<std::string>(&read))
        return ScriptError{number, "line " + std::to_string(number) + ": " + *message};
      // The line text kept for FAILED messages is the raw line without its '\r'.
      lines.push_back(ScriptLine{number, std::string(line), std::get<Command>(std::move(read))});
    }
    if (end == text.size()) break;
    start = end + 1;
  }
  return lines;
}

// Spells an answer as the script writes it. A value outside the enum spells as "cancel".
const char* AnswerWord(BoxAnswer answer) {
  switch (answer) {
    case BoxAnswer::kYes:
      return "yes";
    case BoxAnswer::kNo:
      return "no";
    case BoxAnswer::kOk:
      return "ok";
    case BoxAnswer::kCancel:
      return "cancel";
  }
  return "cancel";
}

}  // namespace vl40::dialogs::runner
