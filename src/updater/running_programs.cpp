// The running-program check (see running_programs.h), in this order: the spreadsheet
// program's windows, the accounts program's mutex, the desktop companion's process.
#include "updater/running_programs.h"

#include <optional>
#include <string>

#include "platform/named_mutex.h"
#include "platform/win_error.h"

namespace vl40::updater {

namespace {

constexpr char kExcelRunning[] =
    "Cannot continue while Microsoft Excel is still running. Please close the program and "
    "retry.";
constexpr char kAccountsRunning[] =
    "Cannot continue while Vorn Accounts is still running. Please close the program and "
    "retry.";
constexpr char kVornProcessesRunning[] =
    "Installer has detected that Vorn processes are running on your PC. Please close all Vorn "
    "programs before proceeding.";

// The spreadsheet program is found by the class of its top-level window, "XLMain". No
// window of this desktop-less system has a class, so there is never one to find, and
// there is none to bring to the foreground either.
struct TopLevelWindow {};
std::optional<TopLevelWindow> FindSpreadsheetWindow() {
  return std::nullopt;
}

// Whether the accounts program runs: it holds its mutex while it does. A named mutex
// here outlives the processes that used it (it stays until removed), so that the name
// can be opened says nothing; whether somebody else holds it does. The open creates the
// name when it is missing, which is harmless: a free mutex is what the accounts program
// expects to find. A mutex that cannot be opened at all is taken as nobody's, as an
// open that fails is where the program was written.
bool AccountsProgramRuns() {
  platform::NamedMutex mutex;
  if (mutex.Open(kAccountsMutexName) != platform::kErrorSuccess) return false;
  const uint32_t rc = mutex.Lock(0);
  if (rc == platform::kErrorSuccess) {
    mutex.Unlock();
    return false;
  }
  return rc == platform::kErrorTimeout;
}

}  // namespace

bool CheckRunningPrograms(Prompts& prompts, bool checkExcel, const ProcessLister& processes) {
  if (checkExcel) {
    while (FindSpreadsheetWindow()) {
      if (prompts.ShowMessage(kUpdateCaption, kExcelRunning, BoxStyle::kRetryCancel) ==
          BoxButton::kCancel)
        return false;
    }
  }

  while (AccountsProgramRuns()) {
    if (prompts.ShowMessage(kUpdateCaption, kAccountsRunning, BoxStyle::kRetryCancel) ==
        BoxButton::kCancel)
      return false;
  }

  bool companionRuns = false;
  for (const platform::ProcessEntry& process : processes()) {
    if (process.exe_name.find(kDesktopCompanionName) != std::string::npos) companionRuns = true;
  }
  if (companionRuns) {
    prompts.ShowMessage(kUpdateCaption, kVornProcessesRunning, BoxStyle::kOk);
    return false;
  }
  return true;
}

}  // namespace vl40::updater
