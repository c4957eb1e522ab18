// vl40run's player: runs a scenario's commands against the headless host as a user of the
// accounts program would, and writes the transcript. Opening a list window is the dialog
// library's business; the runner is given the way to do it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/host/host_types.h"
#include "dialogs/host/message_box.h"
#include "dialogs/runner/script.h"

namespace vl40::dialogs::runner {

// A list window the runner opened.
struct OpenedList {
  host::HWND dialog = 0;
  int dialogId = 0;
};
// Opens the list window of a list type; nullopt (with *error) when it cannot.
using ListOpener = std::function<std::optional<OpenedList>(int32_t listType, std::string* error)>;

class ScenarioRunner {
 public:
  // `companyFolder`: the company the `host` command opens. The transcript goes to `out`.
  ScenarioRunner(std::string companyFolder, std::FILE* out, ListOpener openList);
  ~ScenarioRunner();
  ScenarioRunner(const ScenarioRunner&) = delete;
  ScenarioRunner& operator=(const ScenarioRunner&) = delete;

  // Plays the lines in order; stops at the first failed `expect` or at a command that
  // cannot be carried out. 0 when every line was played, 1 otherwise.
  int Run(const std::vector<ScriptLine>& lines);

 private:
  bool Play(const ScriptLine& line);
  bool Fail(const ScriptLine& line, const std::string& why);
  void Print(const std::string& text);
  // The window of grid `id` in the dialog worked on; 0 with the reason printed when none.
  host::HWND Grid(const ScriptLine& line, int32_t id);
  // Prints the boxes shown since the last look, as the transcript shows them.
  void PrintNewBoxes();
  // Prints what the host recorded as unforeseen since the last look ("fault: TEXT").
  void PrintNewFaults();
  // Opens a pop-up list under the runner's entry field, prints its rows and chooses or
  // cancels as the command says.
  bool PlayPopup(const ScriptLine& line, const PopupCommand& command);
  // Writes the chart of accounts export to `file`; false with *error when it cannot.
  bool ExportGlcoat(const std::string& file, std::string* error);
  // Prints "count N" when the list's row count changed since it was printed last.
  void PrintCountChange();

  std::string companyFolder_;
  std::FILE* out_;
  ListOpener openList_;
  host::MsgBoxAnswerer answerer_;
  host::MsgBoxAnswerer* previousAnswerer_;
  size_t boxesPrinted_ = 0;
  size_t faultsPrinted_ = 0;
  bool hostReady_ = false;
  host::HWND dialog_ = 0;     // the window worked on: the list opened last
  host::HWND entryForm_ = 0;  // the field pop-ups open under
  std::optional<int64_t> lastCount_;
};

}  // namespace vl40::dialogs::runner
