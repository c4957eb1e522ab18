// Whether a path lies on another machine. The system asked Windows whether a path was a
// UNC path or sat on a mapped network drive; here a path is on the network when it is
// written as one ("\\server\share\..." or "//server/share/...") or when the file system
// holding it is a network or user-space one (NFS, SMB/CIFS, FUSE such as sshfs).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vl40::platform {

// `path` as the system writes it ('\' or '/', "c:\..." drive paths). A path that does
// not exist yet is judged by its nearest existing folder. False when nothing of it can
// be examined.
bool IsNetworkPath(const std::string& path);

// Whether a file system type (statfs f_type) is one of those.
bool IsNetworkFileSystem(uint32_t type);

// Forcing the answer of the driver's "are the company files on the network" test, so
// that the copy-to-local path can be exercised (and, for support, switched off) on any
// machine. IsNetworkPath itself is never forced; the callers that decide consult this.
//
// The process setting wins; without it the environment variable VL40_FILES_ON_NETWORK
// forces the answer when it reads "1", "true" or "yes" (on the network) or "0", "false"
// or "no" (local), ignoring case. Anything else, or no variable, forces nothing.
inline constexpr char kNetworkOverrideVariable[] = "VL40_FILES_ON_NETWORK";
std::optional<bool> NetworkPathOverride();
// Sets the process setting (nullopt removes it); returns the previous one. Thread-safe.
std::optional<bool> SetNetworkPathOverride(std::optional<bool> forced);

}  // namespace vl40::platform
