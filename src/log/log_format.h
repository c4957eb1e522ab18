// What the diagnostic log shares with the outside: the shared block's name, size and
// byte layout, the mutex name, the level names, the log file names and the line
// format. Pure functions, used by the write path, the log-control command and tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vl40::log {

// Log levels. A message is written when the block's level is 0 or at least the
// message's level: a higher block level writes more.
constexpr int32_t kLogUnknown = 0;
constexpr int32_t kLogHigh = 10;
constexpr int32_t kLogNotice = 15;
constexpr int32_t kLogNormal = 20;
constexpr int32_t kLogLow = 40;
constexpr int32_t kLogDisabled = 99;

// The name written into a line for a level: "High  ", "Notice", "Normal", "Low   ",
// "Unknown" (0), "Disabled" (99), "??????" for any other value.
const char* LogLevelName(int32_t level);

// Names of the named objects, as the system knows them (see platform/shared_memory.h
// for what they become on this machine).
inline constexpr char kLogSharedMemoryName[] = "Global\\LOGGING_SHARED_MEMORY_NAME";
inline constexpr char kLogStartupMutexName[] = "Global\\LOGGING_STARTUP_MUTEX_NAME";

// The shared block: 541 bytes, little-endian, no padding.
constexpr size_t kLogBlockSize = 541;
constexpr size_t kLogBlockFileHandleOffset = 0;  // int32, -1 when no file is open
constexpr size_t kLogBlockLevelOffset = 4;       // int32
constexpr size_t kLogBlockFileNumberOffset = 8;  // int32
constexpr size_t kLogBlockFolderOffset = 12;     // 260 bytes, NUL-terminated
constexpr size_t kLogBlockBaseNameOffset = 272;  // 260 bytes, NUL-terminated
constexpr size_t kLogBlockMaxSizeOffset = 536;   // uint32, KiB
constexpr size_t kLogBlockTextSize = 260;
// Longest folder or base name that fits its field with the terminating NUL.
constexpr size_t kLogBlockMaxText = kLogBlockTextSize - 1;

// The file handle field holds -1 when no file is open. The handle of one process means
// nothing in another, so each process keeps its own open file and the field only says
// whether a current file exists; this is the value stored when one does.
constexpr int32_t kLogFileOpen = 0;

// The fields of the block that the log and its control command use.
struct LogBlock {
  int32_t file_handle = -1;
  int32_t level = 0;
  int32_t file_number = 0;
  std::string folder;
  std::string base_name;
  uint32_t max_size_kb = 0;
};

// Reads the fields from kLogBlockSize bytes. A text field without a NUL is read whole
// (260 characters), never beyond.
LogBlock DecodeLogBlock(const uint8_t* bytes);
// Writes the fields into kLogBlockSize bytes; the bytes this library does not use are
// left as they are. Texts longer than kLogBlockMaxText are cut to fit.
void EncodeLogBlock(const LogBlock& block, uint8_t* bytes);

// Single fields, for the write path.
int32_t ReadBlockInt32(const uint8_t* bytes, size_t offset);
void WriteBlockInt32(uint8_t* bytes, size_t offset, int32_t value);

// "<folder>/<base>-<number, 10 digits>.log".
std::string LogFileName(const std::string& folder, const std::string& base_name, int32_t number);

// The number of a log file of the series `base_name`, from its name without folder:
// the name must be the base name (compared ignoring case), '-', decimal digits and
// ".log" (ignoring case). -1 when the name is not one of the series or the number does
// not fit a signed 32-bit value.
int32_t LogFileNumberOf(std::string_view file_name, std::string_view base_name);
// The number to continue with among the names of a folder: the largest number of the
// series, or 1 when the folder holds none.
int32_t FindLogFileNumber(const std::vector<std::string>& file_names, std::string_view base_name);

// The source file as shown in a line: everything up to the last '\' or '/' removed.
std::string_view SourceFileName(std::string_view path);

// The longest line (and formatted message) in characters; longer ones are cut.
constexpr size_t kLogMaxLine = 1023;

// What goes into one line, in the order it is written.
struct LogLine {
  std::string date;
  std::string time;
  uint32_t process_id = 0;
  uint32_t thread_id = 0;
  uint32_t tick_ms = 0;
  std::string module;
  std::string source_file;  // as the caller gave it; shown by its last component
  int32_t source_line = 0;
  int32_t level = 0;
  std::string text;
};

// "%s %s P%04u T%04u %08u [%s->%s,%-5d] %s %s\r\n", cut to kLogMaxLine characters.
std::string FormatLogLine(const LogLine& line);

}  // namespace vl40::log
