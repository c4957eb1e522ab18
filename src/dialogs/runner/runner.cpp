// Playing a scenario (see runner.h).
#include "dialogs/runner/runner.h"

#include <algorithm>
#include <type_traits>

#include "develop/dates.h"
#include "develop/stored_text.h"
#include "dialogs/host/de_dialog.h"
#include "dialogs/host/de_driver.h"
#include "dialogs/host/file_dialog.h"
#include "dialogs/host/global_update.h"
#include "dialogs/host/globvar.h"
#include "dialogs/host/grid.h"
#include "dialogs/host/host_faults.h"
#include "dialogs/host/loader.h"
#include "dialogs/host/message_loop.h"
#include "dialogs/host/resources.h"
#include "dialogs/host/search_editor.h"
#include "dialogs/runner/record_edit.h"

namespace vl40::dialogs::runner {

namespace {

// The grid of every list window, and its Search button.
constexpr int kListGrid = 1610;
// Control id of the list window's Search button. The criteria command clicks it after queuing
// answers for the search editor and the file dialog.
constexpr int kSearchButton = 1944;

// Turns a host answer id back into the word the transcript prints after "->". An id outside the
// four known ones prints "?".
const char* AnswerText(int answer) {
  switch (answer) {
    case host::kAnswerYes:
      return "yes";
    case host::kAnswerNo:
      return "no";
    case host::kAnswerOk:
      return "ok";
    case host::kAnswerCancel:
      return "cancel";
  }
  return "?";
}

// Turns the script's answer into the host's answer id. The fallback after the switch gives cancel
// for a value outside the enum.
int AnswerId(BoxAnswer answer) {
  switch (answer) {
    case BoxAnswer::kYes:
      return host::kAnswerYes;
    case BoxAnswer::kNo:
      return host::kAnswerNo;
    case BoxAnswer::kOk:
      return host::kAnswerOk;
    case BoxAnswer::kCancel:
      return host::kAnswerCancel;
  }
  return host::kAnswerCancel;
}

// Cells as the transcript writes them: each trimmed, joined by " | ", in UTF-8 (the grid
// shows the company's stored text, Windows-1252).
std::string JoinCells(const std::vector<std::string>& cells) {
  // Leading and trailing spaces are trimmed on the stored bytes before conversion; tabs are kept.
  // For example, cells "  ACME " and "12.00" give "ACME | 12.00". No cells give an empty string.
  std::string row;
  for (size_t i = 0; i < cells.size(); ++i) {
    std::string_view cell = cells[i];
    while (!cell.empty() && cell.front() == ' ') cell.remove_prefix(1);
    while (!cell.empty() && cell.back() == ' ') cell.remove_suffix(1);
    if (i > 0) row += " | ";
    row += develop::StoredToUtf8(cell);
  }
  return row;
}

// What the script types, as the program stores text.
std::string Stored(const std::string& utf8) {
  // ASCII counts as valid UTF-8, so it also goes through Utf8ToStored. Text that is not valid
  // UTF-8 is passed through unchanged.
  return develop::IsUtf8(utf8) ? develop::Utf8ToStored(utf8) : utf8;
}

// Maps each script operator to the host operator of the same meaning. The kEqual after the switch
// is only reached for a value outside the enum.
host::CriteriaOperator SearchOperatorOf(SearchOperator op) {
  switch (op) {
    case SearchOperator::kEqual:
      return host::CriteriaOperator::kEqual;
    case SearchOperator::kNotEqual:
      return host::CriteriaOperator::kNotEqual;
    case SearchOperator::kLess:
      return host::CriteriaOperator::kLess;
    case SearchOperator::kLessOrEqual:
      return host::CriteriaOperator::kLessOrEqual;
    case SearchOperator::kGreater:
      return host::CriteriaOperator::kGreater;
    case SearchOperator::kGreaterOrEqual:
      return host::CriteriaOperator::kGreaterOrEqual;
    case SearchOperator::kContains:
      return host::CriteriaOperator::kContains;
    case SearchOperator::kBeginsWith:
      return host::CriteriaOperator::kBeginsWith;
  }
  return host::CriteriaOperator::kEqual;
}

// The grid message's result is widened to int64_t, so it compares directly with the script's
// int64_t row counts and lastCount_.
int64_t RowCount(host::HWND grid) {
  return static_cast<int64_t>(host::DESendGridMessage(grid, host::kGridRowCount, 0, 0, 0));
}

}  // namespace

// Installs answerer_ as the message-box answerer and keeps the one it replaced for the destructor.
// Boxes and faults recorded before this runner existed count as already printed, so the transcript
// shows only those raised by its own lines.
ScenarioRunner::ScenarioRunner(std::string companyFolder, std::FILE* out, ListOpener openList)
    : companyFolder_(std::move(companyFolder)),
      out_(out),
      openList_(std::move(openList)),
      previousAnswerer_(host::SetMsgBoxAnswerer(&answerer_)) {
  boxesPrinted_ = host::ShownMsgBoxes().size();
  faultsPrinted_ = host::HostFaults().size();
}

// The answerer is put back last, so any box shown while the framework resets or the company closes
// still goes to this runner's answerer. The company is closed only if a host command opened it.
ScenarioRunner::~ScenarioRunner() {
  // The windows the script left open close as the program's do when it ends.
  host::DEResetFramework();
  host::ClearSearchEditorAnswers();
  host::ClearFileDialogAnswers();
  if (hostReady_) host::CloseCompany();
  host::SetMsgBoxAnswerer(previousAnswerer_);
}

// Each transcript line is flushed at once, so the output is complete up to the last line played
// even if the process stops abruptly.
void ScenarioRunner::Print(const std::string& text) {
  std::fprintf(out_, "%s\n", text.c_str());
  std::fflush(out_);
}

// Prints "FAILED line N: TEXT: WHY" and returns false, so command branches can end with `return
// Fail(...)`.
bool ScenarioRunner::Fail(const ScriptLine& line, const std::string& why) {
  Print("FAILED line " + std::to_string(line.number) + ": " + line.text + ": " + why);
  return false;
}

// The field pop-ups open under: a one-field entry form of the runner's own, standing for a
// field of one of the accounts program's record windows.
constexpr int kEntryForm = 9990;
constexpr int kEntryField = 1001;
// The entry form's single text field, registered with the form only when PlayPopup first needs it.
const host::DEControlResource kEntryControls[] = {
    {kEntryField, host::DEControlKind::kEdit, host::kTypeText, 61, "", {10, 10, 80, 12}},
};
const host::DEDialogResource kEntryDialogs[] = {
    {kEntryForm, "Entry", 120, 40, 0, 0, 0, kEntryControls, {}},
};

// The pop-up is opened through the dialog library's DoPopupForField export, against the runner's
// own entry form. A modal driver installed for the call answers the pop-up window: it prints the
// rows, then picks a row or cancels.
bool ScenarioRunner::PlayPopup(const ScriptLine& line, const PopupCommand& command) {
  using DoPopupForField = int (*)(host::HWND, int, int, host::HWND);
  const auto open = reinterpret_cast<DoPopupForField>(host::DialogExport("DoPopupForField"));
  if (open == nullptr) return Fail(line, "the dialog library has no pop-up lists");
  // The entry form is created again when it was never made or its handle is no longer a dialog.
  // This covers the framework having closed it.
  if (entryForm_ == 0 || !host::IsDEDialog(entryForm_)) {
    host::RegisterDEDialogResources(kEntryDialogs);
    entryForm_ = static_cast<host::HWND>(
        host::CreateDEDialog(0, host::kDEKindModeless, kEntryForm, 0, -1,
                             new host::CDEDialog(kEntryForm, host::kDEKindModeless)));
    if (entryForm_ == 0) return Fail(line, "the entry form cannot be opened");
  }
  // The field is emptied and marked unmodified first, so the text and "modified" flag printed
  // afterwards show only what the pop-up did.
  host::DETypeText(entryForm_, kEntryField, "");
  host::DESetModified(entryForm_, kEntryField, false);

  std::string failure;
  bool opened = false;
  // The driver captures locals by reference. It handles only the first modal window and returns
  // false for any later one. `opened` tells the caller afterwards whether a pop-up appeared at
  // all.
  host::DEModalDriver previous = host::SetDEModalDriver([&](host::HWND popup) {
    if (opened) return false;
    opened = true;
    host::CDEDialog* dialog = host::CDEDialog::GetCDEDialogInstance(popup);
    // A pop-up without list grid 1610 counts as having no rows. It can then only be cancelled.
    const host::HWND grid = dialog != nullptr ? dialog->GetDlgItem(kListGrid) : 0;
    const int64_t rows = grid != 0 ? RowCount(grid) : 0;
    if (rows > 0) {
      for (const host::GridShownRow& row :
           host::DEGridScrollTo(grid, 0, static_cast<int32_t>(rows - 1)))
        Print("row " + std::to_string(row.row + 1) + ": " + JoinCells(row.cells));
    }
    // Script rows count from 1. For example, `choose 3` on a five-row pop-up makes row index 2
    // current and clicks OK. A choose of 0 means `cancel` and simply cancels. A row past the end
    // records the failure but still cancels, so the modal window closes.
    if (command.choose > 0 && command.choose <= rows) {
      host::DESendGridMessage(grid, host::kGridSetCurrentRow, 0, command.choose - 1, 0);
      host::DEClick(popup, host::kIdOk);
    } else {
      if (command.choose > 0)
        failure = "the pop-up has " + std::to_string(rows) + " rows, no row " +
                  std::to_string(command.choose);
      host::DEClick(popup, host::kIdCancel);
    }
    return true;
  });
  const int result = open(entryForm_, kEntryField, command.dialogId, 0);
  // The previous driver is restored before any early return. Otherwise a lambda holding references
  // to this frame's locals would stay installed.
  host::SetDEModalDriver(std::move(previous));
  if (result < 0) return Fail(line, "there is no pop-up list " + std::to_string(command.dialogId));
  // A non-negative result with `opened` still false means DoPopupForField returned without running
  // a modal window.
  if (!opened)
    return Fail(line, "the pop-up list " + std::to_string(command.dialogId) + " did not open");
  if (!failure.empty()) return Fail(line, failure);
  // Prints the field's text converted to UTF-8, with " modified" appended when the pop-up set the
  // field's modified flag.
  Print("field \"" + develop::StoredToUtf8(host::DEGetControlText(entryForm_, kEntryField)) + "\"" +
        (host::DEGetModified(entryForm_, kEntryField) ? " modified" : ""));
  return true;
}

// The library's export written to FILE (a file it could not finish is removed again).
bool ScenarioRunner::ExportGlcoat(const std::string& file, std::string* error) {
  using CreateGlcoatAt = int (*)(const char* path);
  // The export is looked up by name on each call. Only a return value of 1 counts as written.
  const auto create = reinterpret_cast<CreateGlcoatAt>(host::DialogExport("CreateGLCOATfileAt"));
  if (create == nullptr) {
    *error = "the dialog library has no chart of accounts export";
    return false;
  }
  if (create(file.c_str()) != 1) {
    *error = "the export could not be written to " + file;
    return false;
  }
  return true;
}

// If the host's fault list became shorter than the count already printed, printing starts again
// from its first entry.
void ScenarioRunner::PrintNewFaults() {
  const auto& faults = host::HostFaults();
  if (faultsPrinted_ > faults.size()) faultsPrinted_ = 0;
  for (; faultsPrinted_ < faults.size(); ++faultsPrinted_) {
    // An unexpected box is printed with the box.
    if (faults[faultsPrinted_].kind == host::HostFaultKind::kUnexpectedBox) continue;
    Print("fault: " + develop::StoredToUtf8(faults[faultsPrinted_].text));
  }
}

// Each new box prints as `box KIND "TEXT" -> ANSWER`, for example `box 5 "Delete?" -> yes`. The
// text is converted from stored text to UTF-8.
void ScenarioRunner::PrintNewBoxes() {
  const auto& shown = host::ShownMsgBoxes();
  for (; boxesPrinted_ < shown.size(); ++boxesPrinted_) {
    const host::ShownMsgBox& box = shown[boxesPrinted_];
    Print("box " + std::to_string(box.kind) + " \"" + develop::StoredToUtf8(box.text) + "\" -> " +
          AnswerText(box.answer) + (box.expected ? "" : " (unexpected)"));
  }
}

// Returns 0 when no window is worked on, the handle is not a dialog, or the dialog has no control
// `id`. The FAILED line is already printed then, so callers just return false.
host::HWND ScenarioRunner::Grid(const ScriptLine& line, int32_t id) {
  host::CDEDialog* dialog = dialog_ != 0 ? host::CDEDialog::GetCDEDialogInstance(dialog_) : nullptr;
  const host::HWND grid = dialog != nullptr ? dialog->GetDlgItem(id) : 0;
  if (grid == 0) Fail(line, "no grid " + std::to_string(id) + " in the window worked on");
  return grid;
}

// Stays silent when there is no window or no list grid. Open seeds lastCount_ without printing.
// For example, a list opened with 10 rows that a click filters to 4 prints "count 4"; a following
// pump that leaves 4 rows prints nothing.
void ScenarioRunner::PrintCountChange() {
  host::CDEDialog* dialog = dialog_ != 0 ? host::CDEDialog::GetCDEDialogInstance(dialog_) : nullptr;
  if (dialog == nullptr) return;
  // The list's count is its grid's row count.
  const host::HWND grid = dialog->GetDlgItem(kListGrid);
  if (grid == 0) return;
  const int64_t count = RowCount(grid);
  if (lastCount_ && *lastCount_ == count) return;
  lastCount_ = count;
  Print("count " + std::to_string(count));
}

// Boxes and faults are printed after every line, the failing one included, before Run stops. The
// transcript then shows what the failing line raised.
int ScenarioRunner::Run(const std::vector<ScriptLine>& lines) {
  for (const ScriptLine& line : lines) {
    const bool played = Play(line);
    PrintNewBoxes();
    PrintNewFaults();
    if (!played) return 1;
  }
  return 0;
}

// Each Command alternative is handled in its own compile-time branch. Only the host command may
// run before a company is open; every other command fails until one is.
bool ScenarioRunner::Play(const ScriptLine& line) {
  return std::visit(
      [&](const auto& command) -> bool {
        using T = std::decay_t<decltype(command)>;
        if constexpr (std::is_same_v<T, HostCommand>) {
          // The parsed day, month and year are narrowed to DateComponents' field types. The
          // resulting date number is the date the company is opened under.
          develop::DateComponents date{};
          date.day = static_cast<decltype(date.day)>(command.day);
          date.month = static_cast<decltype(date.month)>(command.month);
          date.year = static_cast<decltype(date.year)>(command.year);
          const uint16_t number = develop::DateComponentsToNumber(&date);
          const host::OpenCompanyResult opened =
              host::OpenCompany(companyFolder_, command.user, "", number);
          if (opened != host::OpenCompanyResult::kOpened)
            return Fail(line,
                        "the company " + companyFolder_ + " cannot be opened for " + command.user);
          // Set only on a successful open; the destructor also relies on it to decide whether to
          // close the company.
          hostReady_ = true;
          return true;
        } else {
          if (!hostReady_) return Fail(line, "the first command must be host date ... user ...");
          if constexpr (std::is_same_v<T, OpenListCommand>) {
            std::string error;
            // Without an opener every `open list` fails. An opener that gives no error text gets
            // the generic message.
            const std::optional<OpenedList> opened =
                openList_ ? openList_(command.listType, &error) : std::nullopt;
            if (!opened)
              return Fail(line, error.empty() ? "no list window can be opened here" : error);
            // The new list becomes the window worked on. Later grid, click, type and leave
            // commands act on it, not on lists opened before.
            dialog_ = opened->dialog;
            host::CDEDialog* dialog = host::CDEDialog::GetCDEDialogInstance(dialog_);
            const host::HWND grid = dialog != nullptr ? dialog->GetDlgItem(kListGrid) : 0;
            const int64_t rows = grid != 0 ? RowCount(grid) : 0;
            // Seeding the count here means the next PrintCountChange prints only if the count
            // differs from the rows reported on open.
            lastCount_ = rows;
            Print("opened list " + std::to_string(command.listType) + " dialog " +
                  std::to_string(opened->dialogId) + " rows " + std::to_string(rows));
            return true;
          } else if constexpr (std::is_same_v<T, GridRowsCommand>) {
            const host::HWND grid = Grid(line, command.grid);
            if (grid == 0) return false;
            // Script rows are 1-based and the grid's are 0-based. For example, `grid 1610 rows
            // 1-3` asks for rows 0 to 2, and each is printed back with its number plus 1.
            for (const host::GridShownRow& row :
                 host::DEGridScrollTo(grid, command.first - 1, command.last - 1))
              Print("row " + std::to_string(row.row + 1) + ": " + JoinCells(row.cells));
            PrintCountChange();
            return true;
          } else if constexpr (std::is_same_v<T, GridSelectCommand>) {
            const host::HWND grid = Grid(line, command.grid);
            if (grid == 0) return false;
            std::vector<int32_t> rows;
            // Script rows are converted to the grid's 0-based rows, in the order written.
            for (const int32_t row : command.rows) rows.push_back(row - 1);
            host::DEGridSelectRows(grid, rows);
            return true;
          } else if constexpr (std::is_same_v<T, GridHeaderCommand>) {
            const host::HWND grid = Grid(line, command.grid);
            if (grid == 0) return false;
            // The column is converted from the script's 1-based number to the grid's 0-based one.
            host::DEGridClickHeader(grid, command.column - 1);
            PrintCountChange();
            return true;
          } else if constexpr (std::is_same_v<T, GridKeyCommand>) {
            const host::HWND grid = Grid(line, command.grid);
            if (grid == 0) return false;
            host::DEGridTypeAhead(grid, Stored(command.text));
            return true;
          } else if constexpr (std::is_same_v<T, GridCurrentCommand>) {
            const host::HWND grid = Grid(line, command.grid);
            if (grid == 0) return false;
            // The grid reports its current row 0-based; it is printed 1-based.
            const auto current = host::DESendGridMessage(grid, host::kGridCurrentRow, 0, 0, 0);
            Print("current " + std::to_string(static_cast<int64_t>(current) + 1));
            return true;
          } else if constexpr (std::is_same_v<T, ClickCommand>) {
            // A click can reload or filter the list, so the count is checked after it.
            if (!host::DEClick(dialog_, command.control))
              return Fail(line,
                          "control " + std::to_string(command.control) + " cannot be clicked");
            PrintCountChange();
            return true;
          } else if constexpr (std::is_same_v<T, TypeCommand>) {
            if (!host::DETypeText(dialog_, command.control, Stored(command.text)))
              return Fail(line, "control " + std::to_string(command.control) + " takes no text");
            return true;
          } else if constexpr (std::is_same_v<T, LeaveCommand>) {
            // Leaving a field reports no failure. Its validation may still change the list, so the
            // count is checked.
            host::DELeaveField(dialog_, command.control);
            PrintCountChange();
            return true;
          } else if constexpr (std::is_same_v<T, OnBoxCommand>) {
            // Only registers an answer for a box yet to come, so it must precede the command that
            // shows the box. Texts written ~"..." go through AnswerContaining, others through
            // Answer.
            const int kind = static_cast<int>(command.kind);
            if (command.contains) {
              answerer_.AnswerContaining(kind, Stored(command.text), AnswerId(command.answer), 1);
            } else {
              answerer_.Answer(kind, Stored(command.text), AnswerId(command.answer), 1);
            }
            return true;
          } else if constexpr (std::is_same_v<T, OnSearchCommand>) {
            // Queues the answer the search editor receives the next time it opens. `on search
            // clear` queues no conditions and is not cancelled. Columns go from 1-based to
            // 0-based. The parser leaves orJoin false on the first condition, so that condition's
            // join is kAnd.
            host::SearchEditorAnswer answer;
            answer.cancelled = command.cancel;
            for (const SearchCondition& condition : command.conditions) {
              host::CriteriaCondition entered;
              entered.column = condition.column - 1;
              entered.op = SearchOperatorOf(condition.op);
              entered.value = Stored(condition.value);
              entered.join = condition.orJoin ? host::CriteriaJoin::kOr : host::CriteriaJoin::kAnd;
              answer.criteria.conditions.push_back(std::move(entered));
            }
            host::AnswerSearchEditor(std::move(answer));
            return true;
          } else if constexpr (std::is_same_v<T, CriteriaCommand>) {
            // The user opens the search editor, presses the criteria button and types the
            // name into the file dialog.
            host::SearchEditorAnswer answer;
            // The action enum's value is passed as the editor's criteria-file choice. The file
            // name is answered to the file dialog the editor then opens.
            answer.criteriaFile = static_cast<int>(command.action);
            host::AnswerSearchEditor(std::move(answer));
            host::AnswerFileDialog(command.name);
            if (!host::DEClick(dialog_, kSearchButton))
              return Fail(line, "the window worked on has no Search button");
            // Clearing the file-dialog answers keeps an unused one from answering a later dialog.
            host::ClearFileDialogAnswers();
            PrintNewBoxes();  // the dialogs' boxes came before the outcome
            static const char* kDone[] = {"loaded", "saved", "deleted"};
            for (const host::CriteriaFileOutcome& outcome : host::TakeCriteriaFileOutcomes()) {
              // Outcome modes 0, 1 and 2 print as loaded, saved and deleted; the mode is clamped
              // so any other value still indexes the table. A load (mode 0) prints the name the
              // host reports; the others print the script's name.
              const char* verb = kDone[std::clamp(outcome.mode, 0, 2)];
              if (!outcome.done)
                Print("criteria " + command.name + " not " + verb);
              else
                Print(std::string("criteria ") + verb + " " +
                      (outcome.mode == 0 ? develop::StoredToUtf8(outcome.name) : command.name));
            }
            PrintCountChange();
            return true;
          } else if constexpr (std::is_same_v<T, RecordCommand>) {
            // Record edits go straight to the open company's data context, so a company must be
            // open.
            if (host::g_lpGlobVar == nullptr || !host::g_lpGlobVar->dataContext)
              return Fail(line, "no company is open");
            RecordEdit edit;
            edit.kind = command.action == RecordAction::kChange ? RecordEdit::Kind::kChange
                        : command.action == RecordAction::kAdd  ? RecordEdit::Kind::kAdd
                                                                : RecordEdit::Kind::kDelete;
            edit.listType = command.listType;
            // Only the key is converted to stored text. The column and value go as typed;
            // RecordEdit takes the value in UTF-8.
            edit.key = Stored(command.key);
            edit.column = command.column;
            edit.value = command.value;
            // The record is edited first, and then open lists are told through GlobalUpdate.
            // GlobalUpdate gets the key as the ledger's index holds it and the record number.
            // EditRecord's error is stored text, hence the conversion.
            const RecordEditResult done =
                EditRecord(host::CDContext(host::g_lpGlobVar->dataContext.get()), edit);
            if (!done.error.empty()) return Fail(line, develop::StoredToUtf8(done.error));
            const int kind = command.action == RecordAction::kChange ? host::kGlobalUpdateChanged
                             : command.action == RecordAction::kAdd  ? host::kGlobalUpdateAdded
                                                                     : host::kGlobalUpdateDeleted;
            // GlobalUpdate must return 1. Any other value fails the line even though the record is
            // already saved.
            if (host::GlobalUpdate(command.listType, kind, done.key, done.recordNumber) != 1)
              return Fail(line, "the record was saved but the lists could not be told");
            const char* verb = command.action == RecordAction::kChange ? "changed"
                               : command.action == RecordAction::kAdd  ? "added"
                                                                       : "deleted";
            // The transcript shows the key as the script wrote it, not the stored form handed to
            // the update.
            Print(std::string(verb) + " " + std::to_string(command.listType) + " " + command.key +
                  (command.column.empty() ? "" : " " + command.column));
            return true;
          } else if constexpr (std::is_same_v<T, ExportCommand>) {
            std::string error;
            if (!ExportGlcoat(command.file, &error)) return Fail(line, error);
            Print("exported glcoat " + command.file);
            return true;
          } else if constexpr (std::is_same_v<T, PopupCommand>) {
            return PlayPopup(line, command);
          } else if constexpr (std::is_same_v<T, ExpectRowsCommand>) {
            // Compares a fresh row count of the grid with the script's number.
            const host::HWND grid = Grid(line, command.grid);
            if (grid == 0) return false;
            const int64_t rows = RowCount(grid);
            if (rows != command.rows)
              return Fail(line, "the grid has " + std::to_string(rows) + " rows");
            return true;
          } else if constexpr (std::is_same_v<T, ExpectRowCommand>) {
            const host::HWND grid = Grid(line, command.grid);
            if (grid == 0) return false;
            // Asks for just the one row. A row that does not exist prints as "(no such row)", and
            // that text is compared like any other cells.
            const auto shown = host::DEGridScrollTo(grid, command.row - 1, command.row - 1);
            const std::string cells =
                shown.empty() ? std::string("(no such row)") : JoinCells(shown.front().cells);
            if (cells != command.cells)
              return Fail(line, "row " + std::to_string(command.row) + " is \"" + cells + "\"");
            return true;
          } else if constexpr (std::is_same_v<T, ExpectCurrentCommand>) {
            const host::HWND grid = Grid(line, command.grid);
            if (grid == 0) return false;
            // The current row is read 0-based and compared 1-based.
            const int64_t current = static_cast<int64_t>(host::DESendGridMessage(
                                        grid, host::kGridCurrentRow, 0, 0, 0)) +
                                    1;
            if (current != command.row)
              return Fail(line, "the current row is " + std::to_string(current));
            return true;
          } else if constexpr (std::is_same_v<T, ExpectCountCommand>) {
            // Compares with the last count recorded, whether printed or seeded on open; it does
            // not read the grid again.
            if (!lastCount_ || *lastCount_ != command.count)
              return Fail(line, lastCount_
                                    ? "the last count printed is " + std::to_string(*lastCount_)
                                    : std::string("no count has been printed"));
            return true;
          } else if constexpr (std::is_same_v<T, PumpCommand>) {
            host::DEPumpMessages();
            PrintCountChange();
            return true;
          } else if constexpr (std::is_same_v<T, AdvanceCommand>) {
            // Advances the host clock, then pumps messages so work that falls due in that time
            // runs before the count is checked.
            host::DEAdvanceClock(static_cast<uint64_t>(command.milliseconds));
            host::DEPumpMessages();
            PrintCountChange();
            return true;
          } else {
            // OtherCommand lines fall here, since the parser accepts them for the caller's known
            // words but no branch plays them.
            return Fail(line, "this command is not known to this runner yet");
          }
        }
      },
      line.command);
}

}  // namespace vl40::dialogs::runner
