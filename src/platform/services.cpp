// Services over the registry file (see services.h).
#include "platform/services.h"

#include "platform/machine_root.h"
#include "platform/win_error.h"

namespace vl40::platform {

namespace {

std::string KeyOf(const std::string& name) {
  return kServicesKey + name;
}

// A name that is one key below the services key (no further levels, nothing empty).
bool IsServiceName(const std::string& name) {
  return !name.empty() && name.find('\\') == std::string::npos;
}

}  // namespace

std::optional<uint32_t> QueryServiceState(const std::string& name) {
  if (!IsServiceName(name) || !RegKeyExists(KeyOf(name))) return std::nullopt;
  return RegGetDword(KeyOf(name), "State").value_or(kServiceStopped);
}

uint32_t StopService(const std::string& name) {
  const std::optional<uint32_t> state = QueryServiceState(name);
  if (!state) return kErrorServiceDoesNotExist;
  if (*state == kServiceStopped) return kErrorServiceNotActive;
  return RegSetDword(KeyOf(name), "State", kServiceStopped) ? kErrorSuccess : kErrorAccessDenied;
}

uint32_t StartService(const std::string& name) {
  const std::optional<uint32_t> state = QueryServiceState(name);
  if (!state) return kErrorServiceDoesNotExist;
  if (*state != kServiceStopped) return kErrorServiceAlreadyRunning;
  return RegSetDword(KeyOf(name), "State", kServiceRunning) ? kErrorSuccess : kErrorAccessDenied;
}

}  // namespace vl40::platform
