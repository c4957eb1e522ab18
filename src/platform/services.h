// Windows services as the registry file records them: a service is the key
// HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\<Name> with a DWORD value "State"
// numbered as Windows numbers service states (1 stopped, 2 start pending, 3 stop pending,
// 4 running). No service process stands behind a key, so a request to stop or start
// completes at once. A state left pending by whoever wrote the file stays so until
// somebody writes "State" again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vl40::platform {

inline constexpr const char* kServicesKey =
    "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\";

enum ServiceState : uint32_t {
  kServiceStopped = 1,
  kServiceStartPending = 2,
  kServiceStopPending = 3,
  kServiceRunning = 4,
};

// The state of the service `name`; nullopt when there is no such service (no key). A key
// without a "State" value is a stopped service.
std::optional<uint32_t> QueryServiceState(const std::string& name);

// Asks the service to stop: kErrorSuccess when the request was accepted (the service ran
// or was pending), kErrorServiceNotActive when it is stopped, kErrorServiceDoesNotExist
// when there is no such service, kErrorAccessDenied when the registry cannot be written.
uint32_t StopService(const std::string& name);

// Asks the service to start: kErrorSuccess when accepted, kErrorServiceAlreadyRunning when
// it runs (or is on its way), kErrorServiceDoesNotExist, kErrorAccessDenied.
uint32_t StartService(const std::string& name);

}  // namespace vl40::platform
