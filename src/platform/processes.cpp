// Process listing from /proc (see processes.h).
#include "platform/processes.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <memory>

namespace vl40::platform {

namespace {

// Deleter for the unique_ptr in EnumerateProcesses, so the /proc directory is closed on every
// return path.
struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// Everything after the last '/', or the whole string when there is none: "/usr/bin/foo" gives
// "foo", and "" gives "".
std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name from the exe link; the kernel marks an executable replaced or removed since
// the start with " (deleted)", which is not part of the name.
std::string NameFromExeLink(const std::string& proc_dir) {
  // readlink does not add a terminating NUL, so the byte count n is used to build the string
  // instead.
  char target[4096];
  const ssize_t n = readlink((proc_dir + "/exe").c_str(), target, sizeof target - 1);
  // Both a failed read (-1, as for another user's process) and an empty target give no name, so
  // the caller falls back to cmdline.
  if (n <= 0) return {};
  std::string path(target, static_cast<size_t>(n));
  constexpr std::string_view kDeleted = " (deleted)";
  // A path that is only " (deleted)" is kept as it is; "/opt/a/tool (deleted)" becomes
  // "/opt/a/tool" and then "tool".
  if (path.size() > kDeleted.size() &&
      path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
    path.resize(path.size() - kDeleted.size());
  return BaseName(path);
}

// Kernel threads have an empty cmdline, so argv0 is empty and the process is skipped.
std::string NameFromCommandLine(const std::string& proc_dir) {
  std::ifstream in(proc_dir + "/cmdline", std::ios::binary);
  if (!in) return {};
  std::string argv0;
  // argv entries are NUL-separated; reading up to the first NUL gives argv[0] alone.
  std::getline(in, argv0, '\0');
  return BaseName(argv0);
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // Casting to unsigned char keeps tolower defined for bytes above 0x7F.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::vector<ProcessEntry> EnumerateProcesses() {
  std::vector<ProcessEntry> processes;
  std::unique_ptr<DIR, DirCloser> proc(opendir("/proc"));
  if (!proc) return processes;
  while (const dirent* entry = readdir(proc.get())) {
    const std::string_view name = entry->d_name;
    if (name.empty() ||
        !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    // At most nine digits always fits in uint32_t, so the stoul and the cast below cannot overflow
    // or throw.
    if (name.size() > 9) continue;
    const std::string dir = "/proc/" + std::string(name);
    std::string exe = NameFromExeLink(dir);
    if (exe.empty()) exe = NameFromCommandLine(dir);
    if (exe.empty()) continue;  // kernel threads, or gone meanwhile
    processes.push_back({static_cast<uint32_t>(std::stoul(std::string(name))), std::move(exe)});
  }
  // readdir gives no defined order, so the list is sorted by pid here.
  std::sort(processes.begin(), processes.end(),
            [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
  return processes;
}

bool IsProcessRunning(std::string_view exe_name) {
  // Each call takes a fresh snapshot of /proc and stops at the first match.
  for (const ProcessEntry& process : EnumerateProcesses()) {
    if (SameIgnoringCase(process.exe_name, exe_name)) return true;
  }
  return false;
}

}  // namespace vl40::platform
