// What the updater changes besides copying files: the services it stops before the copy
// and starts again after it, the folders the manifest asks for, the PDF printer driver it
// takes out and puts back, and the command lines it builds for the programs it starts.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl40::updater {

class UpdateProgress;

// One argument of a Windows command line, in double quotes, written so that the Windows
// rules give it back exactly: a quote inside it is escaped, and backslashes before a
// quote (the closing one included, as after a folder's trailing backslash) are doubled.
std::string QuoteWindowsArgument(std::string_view argument);

// Starts a command line; `wait` says whether to wait for it. What went wrong is the
// starter's to report: the updater ignores the outcome of the programs it starts.
using Launch = std::function<void(const std::string& commandLine, bool wait)>;

// Waiting, made replaceable so that tests need not wait.
struct Pacing {
  std::chrono::milliseconds serviceInterval{1000};       // between two looks at a service
  std::chrono::milliseconds serviceLimit{120000};        // a service still pending then has failed
  std::chrono::milliseconds pdfInstallWait{7000};        // after starting the driver's installer
  std::function<void(std::chrono::milliseconds)> sleep;  // empty: the thread sleeps
  void Sleep(std::chrono::milliseconds time) const;
};

// The service control manager as the updater uses it.
class ServiceControl {
 public:
  virtual ~ServiceControl() = default;
  // True when the request was accepted.
  virtual bool RequestStop(const std::string& name) = 0;
  virtual bool RequestStart(const std::string& name) = 0;
  // The service's state (see platform/services.h); nullopt when it cannot be queried.
  virtual std::optional<uint32_t> State(const std::string& name) = 0;
};

// The services of the machine root's registry file.
class RegistryServiceControl : public ServiceControl {
 public:
  bool RequestStop(const std::string& name) override;
  bool RequestStart(const std::string& name) override;
  std::optional<uint32_t> State(const std::string& name) override;
};

// Stops (starts) every named service, writing to the progress stream
//   "Stopping <name>." then a "." for every look at a still pending service, then
//   "\n<name> stopped.\n" or "\n<name> failed to stop.\n"
// ("Srarting <name>." ... "started." / "failed to start." when starting). A service that
// does not exist or refuses the request is passed over in silence; one still pending
// after the pacing's limit has failed.
void StopServices(const std::vector<std::string>& names, ServiceControl& control,
                  UpdateProgress& progress, const Pacing& pacing);
void StartServices(const std::vector<std::string>& names, ServiceControl& control,
                   UpdateProgress& progress, const Pacing& pacing);

// The manifest's folders (Windows paths; the first "CSIDL_WINDOWS" in each stands for the
// Windows folder), created when missing. A folder that cannot be made is noted and passed
// over.
void CreateManifestDirectories(const std::vector<std::string>& paths, UpdateProgress& progress);

// The PDF printer driver: taken out before the copy, put back after a successful one (its
// files reach the system folder through the manifest's entries). Failures are ignored.
void RemovePdfDriver(const Launch& launch, UpdateProgress& progress);
void InstallPdfDriver(const Launch& launch, UpdateProgress& progress, const Pacing& pacing);

// "regsvr32 /s "<path>"" and, with `unregister`, "regsvr32 /u /s "<path>"".
std::string RegisterCommand(const std::string& path, bool unregister);

}  // namespace vl40::updater
