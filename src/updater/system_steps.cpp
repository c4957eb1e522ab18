// Services, manifest folders, the PDF printer driver and built command lines (see
// system_steps.h).
#include "updater/system_steps.h"

#include <unistd.h>

#include <thread>

#include "platform/services.h"
#include "platform/win_error.h"
#include "platform/windows_path.h"
#include "updater/file_copy.h"
#include "updater/progress.h"

namespace vl40::updater {

namespace {

constexpr std::string_view kWindowsToken = "CSIDL_WINDOWS";

// Joins a name to the system folder's Windows path; a name with its own subfolder, such as
// "wbem\\framedyn.dll", keeps it, giving the system folder + "\wbem\framedyn.dll".
std::string SystemFile(const char* name) {
  return std::string(platform::kSystemFolderPath) + "\\" + name;
}

// CopyFile with overwrite, outcome ignored but noted.
void CopyInSystemFolder(const char* from, const char* to, UpdateProgress& progress) {
  // Both ends are resolved to local paths first; if either cannot be, `error` keeps its preset
  // text and only the failure line is noted. The caller goes on either way.
  const std::optional<std::string> source = platform::ResolveWindowsPath(SystemFile(from));
  const std::optional<std::string> target = platform::ResolveWindowsPath(SystemFile(to));
  std::string error = "the path cannot be used here";
  if (source && target && CopyFileAtomically(*source, *target, &error)) {
    progress.Note("copied " + SystemFile(to));
    return;
  }
  progress.Note("failed " + SystemFile(to) + ": " + error);
}

// Only a successful delete is noted; a missing or undeletable file passes in silence.
void DeleteInSystemFolder(const char* name, UpdateProgress& progress) {
  const std::optional<std::string> path = platform::ResolveWindowsPath(SystemFile(name));
  if (path && unlink(path->c_str()) == 0) progress.Note("deleted " + SystemFile(name));
}

enum class Change { kStop, kStart };

// A refused request returns before anything is printed. Each look sleeps first, then queries, so
// the first state is read one interval after the request.
void ChangeService(const std::string& name, Change change, ServiceControl& control,
                   UpdateProgress& progress, const Pacing& pacing) {
  const bool stop = change == Change::kStop;
  if (!(stop ? control.RequestStop(name) : control.RequestStart(name))) return;
  // (The start message's spelling is the one the updater has always written.)
  progress.Print((stop ? "Stopping " : "Srarting ") + name + ".");
  const uint32_t pending = stop ? platform::kServiceStopPending : platform::kServiceStartPending;
  const uint32_t done = stop ? platform::kServiceStopped : platform::kServiceRunning;
  std::optional<uint32_t> state;
  // `waited` sums the sleeps only, not the time spent querying. With the defaults (1000 ms, 120000
  // ms) there are at most 120 looks.
  for (std::chrono::milliseconds waited{0};;) {
    pacing.Sleep(pacing.serviceInterval);
    waited += pacing.serviceInterval;
    state = control.State(name);
    // A state that cannot be queried (nullopt) also differs from `pending`. It ends the wait, and
    // the service is then reported as failed below.
    if (state != pending) break;
    progress.Print(".");
    // The dot for a pending look is printed before the limit test, so the last look also prints
    // one.
    if (waited >= pacing.serviceLimit) break;
  }
  // Anything but the final state fails, including a service still pending at the limit.
  if (state == done) {
    progress.Print("\n" + name + (stop ? " stopped.\n" : " started.\n"));
  } else {
    progress.Print("\n" + name + (stop ? " failed to stop.\n" : " failed to start.\n"));
  }
}

}  // namespace

std::string QuoteWindowsArgument(std::string_view argument) {
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      quoted.append(backslashes * 2 + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, '\\');
  quoted.push_back('"');
  return quoted;
}

std::string RegisterCommand(const std::string& path, bool unregister) {
  return std::string(unregister ? "regsvr32 /u /s " : "regsvr32 /s ") + QuoteWindowsArgument(path);
}

// An injected sleep replaces the real one, so tests pass through without waiting.
void Pacing::Sleep(std::chrono::milliseconds time) const {
  if (sleep) {
    sleep(time);
  } else {
    std::this_thread::sleep_for(time);
  }
}

bool RegistryServiceControl::RequestStop(const std::string& name) {
  return platform::StopService(name) == platform::kErrorSuccess;
}

bool RegistryServiceControl::RequestStart(const std::string& name) {
  return platform::StartService(name) == platform::kErrorSuccess;
}

std::optional<uint32_t> RegistryServiceControl::State(const std::string& name) {
  return platform::QueryServiceState(name);
}

void StopServices(const std::vector<std::string>& names, ServiceControl& control,
                  UpdateProgress& progress, const Pacing& pacing) {
  for (const std::string& name : names)
    ChangeService(name, Change::kStop, control, progress, pacing);
}

void StartServices(const std::vector<std::string>& names, ServiceControl& control,
                   UpdateProgress& progress, const Pacing& pacing) {
  for (const std::string& name : names)
    ChangeService(name, Change::kStart, control, progress, pacing);
}

void CreateManifestDirectories(const std::vector<std::string>& paths, UpdateProgress& progress) {
  // Each path is taken by value, so only the copy's first token is replaced; the manifest's list
  // stays unchanged.
  for (std::string path : paths) {
    if (const size_t at = path.find(kWindowsToken); at != std::string::npos)
      path.replace(at, kWindowsToken.size(), platform::kWindowsFolderPath);
    std::string error;
    if (!platform::CreateWindowsFolder(path, &error))
      progress.Note("failed to create " + path + ": " + error);
  }
}

void RemovePdfDriver(const Launch& launch, UpdateProgress& progress) {
  // The copy from wbem comes first, then both libraries are unregistered, then the three files are
  // deleted. The launches are started without waiting.
  CopyInSystemFolder("wbem\\framedyn.dll", "framedyn.dll", progress);
  launch(RegisterCommand(SystemFile("CDIntf.dll"), true), false);
  launch(RegisterCommand(SystemFile("CDIntf250.dll"), true), false);
  for (const char* name : {"framedyn.dll", "CDIntf.dll", "CDIntf250.dll"})
    DeleteInSystemFolder(name, progress);
  // The report engine's library is kept as it was before the update.
  CopyInSystemFolder("vnrep32.dll", "vnrep32OLD.dll", progress);
}

void InstallPdfDriver(const Launch& launch, UpdateProgress& progress, const Pacing& pacing) {
  CopyInSystemFolder("wbem\\framedyn.dll", "framedyn.dll", progress);
  // The installer batch is not waited for. The fixed pause of `pdfInstallWait` (7 s by default) is
  // all that separates it from the four registrations and the deletion of both batch files.
  launch(SystemFile("pdfInstall.bat"), false);
  pacing.Sleep(pacing.pdfInstallWait);
  for (const char* name : {"CDIntf.dll", "CDIntf250.dll", "CDIntf210.dll", "CDIntf251.dll"})
    launch(RegisterCommand(SystemFile(name), false), false);
  for (const char* name : {"pdfInstall.bat", "Install.bat"}) DeleteInSystemFolder(name, progress);
}

}  // namespace vl40::updater
