// The running processes of this machine and the names of their executables, for a
// program that must not replace files while another program runs.
//
// On Linux: /proc. The name is the base name of the exe link, else of argv[0] (the exe
// link of another user's process cannot be read); never the 15-character comm, which
// would cut a Windows-style name such as "KDWDesktop.exe-with-a-long-name".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vl40::platform {

struct ProcessEntry {
  uint32_t pid = 0;
  std::string exe_name;  // base name only
};

// Every process whose name could be read, in ascending process id order (processes
// that end while the list is being made are simply left out).
std::vector<ProcessEntry> EnumerateProcesses();

// True when a process runs whose executable name equals `exe_name` ignoring case.
bool IsProcessRunning(std::string_view exe_name);

}  // namespace vl40::platform
