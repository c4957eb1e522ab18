// Network paths on Linux: the path's form first, then the type of the file system that
// holds it (statfs). Windows answered the second question from the device behind a drive
// letter; on Linux a mount point can be anywhere in the tree, so the file system itself
// is asked. Also the setting that forces the driver's answer (tests, support).
#include "platform/network_path.h"

#include <sys/vfs.h>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/files.h"

namespace vl40::platform {

namespace {

// File system types (statfs f_type) whose files live on another machine or behind a
// user-space driver that may be one. Kept here rather than taken from kernel headers,
// some of which do not define them all.
constexpr uint32_t kNfsMagic = 0x6969;
constexpr uint32_t kSmbMagic = 0x517B;
constexpr uint32_t kCifsMagic = 0xFF534D42;
constexpr uint32_t kSmb2Magic = 0xFE534D42;
constexpr uint32_t kFuseMagic = 0x65735546;

}  // namespace

bool IsNetworkFileSystem(uint32_t type) {
  switch (type) {
    case kNfsMagic:
    case kSmbMagic:
    case kCifsMagic:
    case kSmb2Magic:
    case kFuseMagic:
      return true;
    default:
      return false;
  }
}

namespace {

// The process setting: -1 none, 0 local, 1 network.
std::atomic<int> g_override{-1};

std::optional<bool> FromInt(int value) {
  if (value < 0) return std::nullopt;
  return value != 0;
}

std::optional<bool> FromText(const char* text) {
  if (text == nullptr) return std::nullopt;
  std::string value(text);
  for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (value == "1" || value == "true" || value == "yes") return true;
  if (value == "0" || value == "false" || value == "no") return false;
  return std::nullopt;
}

bool IsUncForm(const std::string& path) {
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  return path.size() >= 2 && separator(path[0]) && separator(path[1]);
}

}  // namespace

bool IsNetworkPath(const std::string& path) {
  if (path.empty()) return false;
  // Linux reads "//x" as "/x"; for the system such a path names a share on a server.
  if (IsUncForm(path)) return true;
  std::string native = NativePath(path);
  // Walk up to the nearest part of the path that exists: a file about to be created
  // lies on the file system of its folder.
  for (;;) {
    struct statfs info {};
    if (statfs(native.c_str(), &info) == 0) {
      return IsNetworkFileSystem(static_cast<uint32_t>(static_cast<uint64_t>(info.f_type)));
    }
    if (native == "/" || native == ".") return false;
    while (native.size() > 1 && native.back() == '/') native.pop_back();
    const size_t slash = native.rfind('/');
    if (slash == std::string::npos) {
      native.assign(1, '.');  // a relative path: its first component is in the current folder
    } else {
      native.erase(slash == 0 ? 1 : slash);
    }
  }
}

std::optional<bool> NetworkPathOverride() {
  if (const std::optional<bool> forced = FromInt(g_override.load())) return forced;
  return FromText(std::getenv(kNetworkOverrideVariable));
}

std::optional<bool> SetNetworkPathOverride(std::optional<bool> forced) {
  const int value = forced.has_value() ? (*forced ? 1 : 0) : -1;
  return FromInt(g_override.exchange(value));
}

}  // namespace vl40::platform
