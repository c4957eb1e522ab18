// The file and process services the diagnostic log needs: a log file opened for
// appending (so that one line is one write, whole, whatever other processes append),
// the names in a folder, and what a log line tells about where it came from (local
// date and time, process, thread, module).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vl40::platform {

// A file opened for reading and appending, created when missing. Move-only; closed
// when destroyed.
class AppendFile {
 public:
  AppendFile() = default;
  ~AppendFile();
  AppendFile(AppendFile&& other) noexcept;
  AppendFile& operator=(AppendFile&& other) noexcept;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // Opens (creating if needed) `path`. Returns 0 or the Windows error number.
  uint32_t Open(const std::string& path);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  // The file's size in bytes; 0 when it cannot be found out.
  uint64_t Size() const;
  // Whether the name this file was opened by is gone (deleted or renamed away), so
  // that whatever is appended would be lost to readers of the folder.
  bool Unlinked() const;
  // Appends the bytes in one write. Returns 0 or the Windows error number.
  uint32_t Append(const void* data, size_t count);

 private:
  int fd_ = -1;
};

// The names of the regular files in `folder` (without the folder); empty when the
// folder cannot be read.
std::vector<std::string> FileNamesIn(const std::string& folder);

// The local date in the short date format of the environment's locale (LC_TIME), and
// the local time of the same moment as "HH:MM:SS" (24 hours).
void LocalDateAndTime(std::string* date, std::string* time);

uint32_t CurrentProcessId();
uint32_t CurrentThreadId();

// The file name, without folder, of the loaded module (shared library or program) that
// contains `address`; empty when it cannot be found.
std::string ModuleFileNameOf(const void* address);

}  // namespace vl40::platform
