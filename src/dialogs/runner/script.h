// The scenario language of vl40run: one command a line, played against the dialog library
// as a user of the accounts program would play it. This file reads a script into commands
// and says clearly where a line is wrong; running them is the runner's.
//
//   host date DD/MM/YYYY user NAME
//   open list TYPE
//   grid ID rows FIRST-LAST | select R [R ...] | header N | key TEXT | current
//   click ID | type ID TEXT | leave ID
//   on box KIND "TEXT" answer yes|no|ok|cancel      (~"TEXT": the box's text contains it)
//   on search COLUMN OP "VALUE" [and|or COLUMN OP "VALUE" ...] | on search clear|cancel
//   criteria save|load|delete NAME
//   change TYPE KEY COLUMN "VALUE" | add TYPE KEY | delete TYPE KEY
//   export glcoat FILE
//   popup ID [choose R | cancel]
//   expect rows ID N | row ID R "CELL | CELL | ..." | current ID R | count N
//   pump | advance MS
//
// "#" outside quotes starts a comment. A quoted text takes \" for a quote and \\ for a
// backslash. TEXT after `key` and `type` is a quoted text or the rest of the line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vl40::dialogs::runner {

// Message box kinds as the framework numbers them.
enum class BoxKind : int32_t { kError = 1, kWarning = 2, kInformation = 3, kYesNo = 5 };
enum class BoxAnswer { kYes, kNo, kOk, kCancel };

struct HostCommand {
  int day = 0, month = 0, year = 0;
  std::string user;
};
struct OpenListCommand {
  int32_t listType = 0;
};
struct GridRowsCommand {
  int32_t grid = 0;
  int32_t first = 0, last = 0;  // 1-based, first <= last
};
struct GridSelectCommand {
  int32_t grid = 0;
  std::vector<int32_t> rows;
};
struct GridHeaderCommand {
  int32_t grid = 0;
  int32_t column = 0;  // 1-based, as shown
};
struct GridKeyCommand {
  int32_t grid = 0;
  std::string text;
};
struct GridCurrentCommand {
  int32_t grid = 0;
};
struct ClickCommand {
  int32_t control = 0;
};
struct TypeCommand {
  int32_t control = 0;
  std::string text;
};
struct LeaveCommand {
  int32_t control = 0;
};
struct OnBoxCommand {
  BoxKind kind = BoxKind::kError;
  std::string text;
  bool contains = false;  // ~"TEXT"
  BoxAnswer answer = BoxAnswer::kOk;
};
// What the next search editor is given (the list window's Search button, 1944). COLUMN is
// the list's column as shown, from 1; OP one of = <> < <= > >= contains begins.
enum class SearchOperator {
  kEqual,
  kNotEqual,
  kLess,
  kLessOrEqual,
  kGreater,
  kGreaterOrEqual,
  kContains,
  kBeginsWith
};
struct SearchCondition {
  int32_t column = 0;  // 1-based, as shown
  SearchOperator op = SearchOperator::kEqual;
  std::string value;
  bool orJoin = false;  // joined to the conditions before it by OR (else AND)
};
struct OnSearchCommand {
  bool cancel = false;                      // the user cancels the editor
  std::vector<SearchCondition> conditions;  // none with !cancel: the search is cleared
};
// The list's search saved to, loaded from or deleted from the criteria file NAME, as the
// user does it from the search editor (NAME as typed into the file dialog).
enum class CriteriaAction { kLoad = 0, kSave = 1, kDelete = 2 };
struct CriteriaCommand {
  CriteriaAction action = CriteriaAction::kLoad;
  std::string name;
};
// A record of a list type changed, added or deleted as the accounts program's record
// windows do it, the lists told by a global update. COLUMN is the field's column name in
// the catalog (the driver's SQL column name).
enum class RecordAction { kChange, kAdd, kDelete };
struct RecordCommand {
  RecordAction action = RecordAction::kChange;
  int32_t listType = 0;
  std::string key;
  std::string column;  // kChange only
  std::string value;   // kChange only
};
// The chart of accounts export, written as the accounting program has it written, then
// put at FILE.
struct ExportCommand {
  std::string what;  // "glcoat"
  std::string file;
};
// A pop-up list (its dialog id: 3227 tax codes, 3232 EU countries, 3220 departments, 3242
// countries, 2096 cash register payment types, ..., 7000 + a list type for a ledger's
// record pop-up) opened under a field, its rows printed, then row R chosen with OK or the
// pop-up cancelled (the default).
struct PopupCommand {
  int32_t dialogId = 0;
  int32_t choose = 0;  // 1-based row; 0: cancel
};
struct ExpectRowsCommand {
  int32_t grid = 0;
  int64_t rows = 0;
};
struct ExpectRowCommand {
  int32_t grid = 0;
  int32_t row = 0;
  std::string cells;  // "CELL | CELL | ..."
};
struct ExpectCurrentCommand {
  int32_t grid = 0;
  int32_t row = 0;
};
struct ExpectCountCommand {
  int64_t count = 0;
};
struct PumpCommand {};
struct AdvanceCommand {
  int64_t milliseconds = 0;
};
// A command of a later kind: its words, for a runner that knows it.
struct OtherCommand {
  std::vector<std::string> words;
};

using Command = std::variant<HostCommand, OpenListCommand, GridRowsCommand, GridSelectCommand,
                             GridHeaderCommand, GridKeyCommand, GridCurrentCommand, ClickCommand,
                             TypeCommand, LeaveCommand, OnBoxCommand, OnSearchCommand,
                             CriteriaCommand, RecordCommand, ExportCommand, PopupCommand,
                             ExpectRowsCommand, ExpectRowCommand, ExpectCurrentCommand,
                             ExpectCountCommand, PumpCommand, AdvanceCommand, OtherCommand>;

struct ScriptLine {
  int number = 0;    // 1-based line number in the script
  std::string text;  // the line as written, for the transcript
  Command command;
};

struct ScriptError {
  int line = 0;
  std::string message;  // "line N: ..."
};

// Reads a whole script. Blank and comment-only lines give no command. The first error
// stops the reading. `known` (optional) lists the first words of later commands that are
// accepted as OtherCommand; any other unknown word is an error.
std::variant<std::vector<ScriptLine>, ScriptError> ParseScript(
    std::string_view text, const std::vector<std::string>& known = {});

// The words of one line: blanks separate them, quoted texts are one word (without their
// quotes), ~"..." is one word that starts with "~" (so the caller can tell it), "#"
// outside quotes ends the line. nullopt with *error when a quote is not closed.
std::optional<std::vector<std::string>> SplitWords(std::string_view line, std::string* error);

// The answer's and the kind's words, as the transcript prints them.
const char* AnswerWord(BoxAnswer answer);

}  // namespace vl40::dialogs::runner
