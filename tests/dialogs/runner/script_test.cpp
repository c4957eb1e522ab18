// The scenario language of vl40run: each command read into its fields, comments and
// quoted texts, and a clear message with the line number for a wrong line.
#include "dialogs/runner/script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vl40::dialogs::runner {
namespace {

// The one command of a one-line script.
Command One(const std::string& line, const std::vector<std::string>& known = {}) {
  // ParseScript gives back either the parsed lines or a ScriptError. Words listed in `known` are
  // accepted as extra commands: at 131 "report" parses with the list, while the error cases below,
  // parsed without it, reject the same word.
  auto parsed = ParseScript(line, known);
  if (auto* error = std::get_if<ScriptError>(&parsed)) {
    // A parse error is reported as a non-fatal failure showing the line and its message. The pump
    // returned in its place makes the caller's std::get for another command throw
    // std::bad_variant_access, which fails that test too.
    ADD_FAILURE() << line << " -> " << error->message;
    return PumpCommand{};
  }
  auto& lines = std::get<std::vector<ScriptLine>>(parsed);
  EXPECT_EQ(lines.size(), 1u) << line;
  // A script with no command yields an empty vector, and front() on it would be undefined, so a
  // pump is returned instead. When there is more than one command, the count check above has
  // already failed and only the first is used.
  return lines.empty() ? Command{PumpCommand{}} : lines.front().command;
}

TEST(ScriptParse, ReadsEveryCommandIntoItsFields) {
  {
    // "31/03/2024" is read day first, giving 31, 3 and 2024 as separate integers.
    const auto c = std::get<HostCommand>(One("host date 31/03/2024 user MANAGER"));
    EXPECT_EQ(c.day, 31);
    EXPECT_EQ(c.month, 3);
    EXPECT_EQ(c.year, 2024);
    EXPECT_EQ(c.user, "MANAGER");
  }
  EXPECT_EQ(std::get<OpenListCommand>(One("open list 256")).listType, 256);
  {
    // "1-10" gives an inclusive range, first 1 and last 10.
    const auto c = std::get<GridRowsCommand>(One("grid 1610 rows 1-10"));
    EXPECT_EQ(c.grid, 1610);
    EXPECT_EQ(c.first, 1);
    EXPECT_EQ(c.last, 10);
  }
  // The selected rows keep the order they were written in (3, 1, 7), not sorted order.
  EXPECT_EQ(std::get<GridSelectCommand>(One("grid 1610 select 3 1 7")).rows,
            (std::vector<int32_t>{3, 1, 7}));
  EXPECT_EQ(std::get<GridHeaderCommand>(One("grid 1610 header 2")).column, 2);
  EXPECT_EQ(std::get<GridKeyCommand>(One("grid 1610 key B")).text, "B");
  // The key text is the rest of the line: the spaces after "key" are dropped, the inner double
  // space is kept, and the trailing comment is cut off together with the spaces before it.
  EXPECT_EQ(std::get<GridKeyCommand>(One("grid 1610 key  Bright  Ideas  # typed")).text,
            "Bright  Ideas");
  // Inside quotes the text is taken verbatim, including its edge spaces and the #. Only the quote
  // marks themselves are removed.
  EXPECT_EQ(std::get<GridKeyCommand>(One("grid 1610 key \" padded # not a comment \"")).text,
            " padded # not a comment ");
  EXPECT_EQ(std::get<GridCurrentCommand>(One("grid 1610 current")).grid, 1610);
  EXPECT_EQ(std::get<ClickCommand>(One("click 1944")).control, 1944);
  {
    const auto c = std::get<TypeCommand>(One("type 2001 Zeta \"Ltd\""));
    EXPECT_EQ(c.control, 2001);
    EXPECT_EQ(c.text, "Zeta \"Ltd\"");  // more than one word: the raw rest of the line
  }
  EXPECT_EQ(std::get<LeaveCommand>(One("leave 2001")).control, 2001);
  {
    const auto c = std::get<OnBoxCommand>(
        One("on box 5 \"Are you sure you want to delete \\\"A1\\\"?\" answer yes"));
    EXPECT_EQ(c.kind, BoxKind::kYesNo);
    EXPECT_EQ(c.text, "Are you sure you want to delete \"A1\"?");
    EXPECT_FALSE(c.contains);
    EXPECT_EQ(c.answer, BoxAnswer::kYes);
  }
  {
    // The ~ before the quote sets contains and is not part of the text.
    const auto c = std::get<OnBoxCommand>(One("on box 1 ~\"Memory\" answer ok"));
    EXPECT_EQ(c.kind, BoxKind::kError);
    EXPECT_EQ(c.text, "Memory");
    EXPECT_TRUE(c.contains);
    EXPECT_EQ(c.answer, BoxAnswer::kOk);
  }
  {
    const auto c = std::get<OnSearchCommand>(
        One("on search 2 begins \"B\" and 3 >= \"100.5\" or 1 <> \"A 1\""));
    EXPECT_FALSE(c.cancel);
    ASSERT_EQ(c.conditions.size(), 3u);
    EXPECT_EQ(c.conditions[0].column, 2);
    EXPECT_EQ(c.conditions[0].op, SearchOperator::kBeginsWith);
    EXPECT_EQ(c.conditions[0].value, "B");
    EXPECT_EQ(c.conditions[1].op, SearchOperator::kGreaterOrEqual);
    EXPECT_FALSE(c.conditions[1].orJoin);
    EXPECT_EQ(c.conditions[2].column, 1);
    EXPECT_EQ(c.conditions[2].op, SearchOperator::kNotEqual);
    EXPECT_EQ(c.conditions[2].value, "A 1");
    EXPECT_TRUE(c.conditions[2].orJoin);
  }
  EXPECT_TRUE(std::get<OnSearchCommand>(One("on search cancel")).cancel);
  {
    // "clear" is a search with no conditions and cancel false, which is distinct from "cancel"
    // above.
    const auto c = std::get<OnSearchCommand>(One("on search clear"));
    EXPECT_FALSE(c.cancel);
    EXPECT_TRUE(c.conditions.empty());
  }
  {
    // Quoting lets a criteria name hold a space. The name is kept with its extension.
    const auto c = std::get<CriteriaCommand>(One("criteria save \"My Search.SLC\""));
    EXPECT_EQ(c.action, CriteriaAction::kSave);
    EXPECT_EQ(c.name, "My Search.SLC");
    EXPECT_EQ(std::get<CriteriaCommand>(One("criteria load ABC")).action, CriteriaAction::kLoad);
    EXPECT_EQ(std::get<CriteriaCommand>(One("criteria delete ABC")).action,
              CriteriaAction::kDelete);
  }
  {
    const auto chosen = std::get<PopupCommand>(One("popup 3227 choose 2"));
    EXPECT_EQ(chosen.dialogId, 3227);
    EXPECT_EQ(chosen.choose, 2);
    // choose is 0 both with no word after the id and with "cancel". A real choice counts rows from
    // 1, and "choose 0" is an error.
    EXPECT_EQ(std::get<PopupCommand>(One("popup 3227")).choose, 0);
    EXPECT_EQ(std::get<PopupCommand>(One("popup 3227 cancel")).choose, 0);
    // The quoted file path keeps its space. The target word "glcoat" is stored as written.
    const auto exported = std::get<ExportCommand>(One("export glcoat \"/tmp/GL COAT.DAT\""));
    EXPECT_EQ(exported.what, "glcoat");
    EXPECT_EQ(exported.file, "/tmp/GL COAT.DAT");
  }
  EXPECT_EQ(std::get<ExpectRowsCommand>(One("expect rows 1610 25")).rows, 25);
  {
    // The expected cells stay one string with " | " separators and are not split into cells.
    const auto c = std::get<ExpectRowCommand>(One("expect row 1610 1 \"A001 | Acme | 10.00\""));
    EXPECT_EQ(c.row, 1);
    EXPECT_EQ(c.cells, "A001 | Acme | 10.00");
  }
  EXPECT_EQ(std::get<ExpectCurrentCommand>(One("expect current 1610 2")).row, 2);
  EXPECT_EQ(std::get<ExpectCountCommand>(One("expect count 7")).count, 7);
  EXPECT_TRUE(std::holds_alternative<PumpCommand>(One("pump")));
  EXPECT_EQ(std::get<AdvanceCommand>(One("advance 1500")).milliseconds, 1500);
  {
    // Only change takes a column and a quoted value, while add and delete stop at the key. The key
    // stays text even when it is numeric, as "7" shows at 129.
    const auto c = std::get<RecordCommand>(One("change 256 A001 NAME \"Zeta Ltd\""));
    EXPECT_EQ(c.action, RecordAction::kChange);
    EXPECT_EQ(c.listType, 256);
    EXPECT_EQ(c.key, "A001");
    EXPECT_EQ(c.column, "NAME");
    EXPECT_EQ(c.value, "Zeta Ltd");
    EXPECT_EQ(std::get<RecordCommand>(One("add 256 NEW01")).action, RecordAction::kAdd);
    EXPECT_EQ(std::get<RecordCommand>(One("delete 261 7")).key, "7");
  }
  // A known word becomes an OtherCommand whose words are the split line, command word included,
  // with the quotes removed.
  EXPECT_EQ(std::get<OtherCommand>(One("report 1610 \"All rows\"", {"report"})).words,
            (std::vector<std::string>{"report", "1610", "All rows"}));
}

TEST(ScriptParse, KeepsLineNumbersAndSkipsCommentsAndBlankLines) {
  // Every physical line is counted, comments and blank lines included, and \r\n ends a line like
  // \n does.
  const auto parsed = ParseScript(
      "# a scenario\r\n\nhost date 01/04/2024 user MANAGER\n   # indented comment\nopen list 257 "
      "# suppliers\npump");
  ASSERT_TRUE(std::holds_alternative<std::vector<ScriptLine>>(parsed));
  const auto& lines = std::get<std::vector<ScriptLine>>(parsed);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].number, 3);
  EXPECT_EQ(lines[1].number, 5);
  // text keeps the raw line with its trailing comment, while the command itself ignores the
  // comment.
  EXPECT_EQ(lines[1].text, "open list 257 # suppliers");
  EXPECT_EQ(std::get<OpenListCommand>(lines[1].command).listType, 257);
  EXPECT_EQ(lines[2].number, 6);
}

TEST(ScriptParse, AWrongLineSaysWhereAndWhy) {
  struct Case {
    const char* script;
    const char* message;
  };
  // Each message is a prefix of the error expected. Cases ending in "takes" pin only the start of
  // the usage text that follows.
  const Case cases[] = {
      {"frobnicate 1", "line 1: unknown command \"frobnicate\""},
      {"pump\nhost date 2024-03-31 user M", "line 2: host date must be DD/MM/YYYY"},
      {"host date 31/13/2024 user M", "line 1: host date must be DD/MM/YYYY"},
      {"host user M", "line 1: host takes: host date DD/MM/YYYY user NAME"},
      {"open list", "line 1: open needs a list type"},
      {"open list x256", "line 1: open needs a list type where \"x256\" stands"},
      {"grid 1610 rows 10-1", "line 1: grid rows needs FIRST-LAST with 1 <= FIRST <= LAST"},
      {"grid 1610 rows 0-3", "line 1: grid rows needs FIRST-LAST"},
      {"grid 1610 select", "line 1: grid select needs at least one row"},
      {"grid 1610 header 0", "line 1: grid header needs a column from 1"},
      {"grid 1610 key", "line 1: grid key needs the text typed"},
      {"grid 1610 scroll", "line 1: grid takes: rows, select, header, key or current"},
      {"click", "line 1: click needs a control id"},
      {"click 12 13", "line 1: unexpected \"13\" after \"click\""},
      {"type 12", "line 1: type needs a text after the control id"},
      {"on box 4 \"x\" answer ok", "line 1: unknown box kind \"4\""},
      {"on box 5 x answer yes", "line 1: the box's text must be quoted"},
      {"on box 5 \"x\" answer maybe", "line 1: unknown answer \"maybe\""},
      {"on box 5 \"x", "line 1: a quoted text is not closed"},
      {"expect row 1610 1 A001", "line 1: expect row takes"},
      {"expect nothing", "line 1: expect takes: rows, row, current or count"},
      {"advance -5", "line 1: advance needs a number of milliseconds"},
      {"on search", "line 1: on search takes"},
      {"criteria keep ABC", "line 1: criteria takes"},
      {"popup", "line 1: popup needs a pop-up dialog id"},
      {"popup 3227 choose", "line 1: popup takes"},
      {"popup 3227 choose 0", "line 1: rows are numbered from 1"},
      {"popup 3227 pick 2", "line 1: popup takes"},
      {"export csv /tmp/x", "line 1: export takes: export glcoat FILE"},
      {"criteria save", "line 1: criteria takes"},
      {"criteria save A B", "line 1: criteria takes"},
      {"on search 2 like \"B\"", "line 1: unknown operator \"like\""},
      {"on search 2 = B", "line 1: a search value must be quoted"},
      {"on search 0 = \"B\"", "line 1: columns are numbered from 1"},
      {"on search 2 = \"B\" but 3 = \"C\"", "line 1: conditions are joined by and or or"},
      {"on search 2 = \"B\" and", "line 1: on search takes"},
      {"report 1610", "line 1: unknown command \"report\""},
      {"change 256 A001 NAME", "line 1: change takes"},
      {"change x256 A001 NAME \"x\"", "line 1: change needs a list type"},
      {"change 256 A001 \"NAME\" \"x\"", "line 1: change needs a column name"},
      {"add 256", "line 1: add takes: add TYPE KEY"},
      {"delete 256 A B", "line 1: delete takes: delete TYPE KEY"},
  };
  for (const Case& c : cases) {
    // This is called without a known-word list, so "report" is an unknown command here.
    const auto parsed = ParseScript(c.script);
    ASSERT_TRUE(std::holds_alternative<ScriptError>(parsed)) << c.script;
    // rfind starting at position 0 can only match at 0, so comparing with 0u is a starts-with
    // test.
    EXPECT_EQ(std::get<ScriptError>(parsed).message.rfind(c.message, 0), 0u)
        << c.script << " -> " << std::get<ScriptError>(parsed).message;
  }
}

TEST(ScriptParse, SplitsWordsWithQuotesAndContainsMarks) {
  std::string error;
  // Outside quotes, # starts a comment and runs of spaces separate words. A ~ before a quoted text
  // stays glued to the word, and the quote marks are removed.
  EXPECT_EQ(SplitWords("on box 5 ~\"a # b\" answer  yes # note", &error),
            (std::vector<std::string>{"on", "box", "5", "~a # b", "answer", "yes"}));
  EXPECT_EQ(SplitWords("say \"back\\\\slash\"", &error),
            (std::vector<std::string>{"say", "back\\slash"}));
  // On failure, the returned value tests false and the reason is written through the error
  // pointer.
  EXPECT_FALSE(SplitWords("say \"open", &error));
  EXPECT_EQ(error, "a quoted text is not closed");
}

}  // namespace
}  // namespace vl40::dialogs::runner
