// The check before anything is changed: the accounts program, its desktop companion
// and (for add-ins) the spreadsheet program must not be running while their files are
// replaced. The user is asked to close them, and the update is refused while they run.
#pragma once

#include <functional>
#include <vector>

#include "platform/processes.h"
#include "updater/prompts.h"

namespace vl40::updater {

// The named mutex the accounts program holds while it runs.
inline constexpr const char* kAccountsMutexName = "VornLumo40V6";
// Any process whose executable name holds this (case included) blocks the update.
inline constexpr const char* kDesktopCompanionName = "KDWDesktop.exe";

// The processes to look through; the machine's own list unless a caller narrows it.
using ProcessLister = std::function<std::vector<platform::ProcessEntry>()>;

// True when the update may proceed; false when the user cancelled a question or the
// desktop companion runs. Every box has the caption "Vorn Software Update".
// `checkExcel`: also wait for the spreadsheet program.
bool CheckRunningPrograms(Prompts& prompts, bool checkExcel,
                          const ProcessLister& processes = platform::EnumerateProcesses);

}  // namespace vl40::updater
