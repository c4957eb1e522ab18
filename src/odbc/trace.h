// DriverTrace: the driver's own debug trace, separate from the diagnostic log. Its
// switches come from "VFXODBC.INI" in the Windows folder, read once per process;
// each entry point and engine phase writes its lines only while its flag is on.
// Text goes to the file named by OutputTo (appended at every call), or, when that
// is empty, to the debugger output, which on Linux is the process's stderr.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace vl40::odbc {

// The boolean keys of section [Debug], in the order they are read.
enum class TraceFlag : uint8_t {
  kDebug,
  kTrace,
  kBrief,
  // Not read (left 0) when Brief is 1:
  kAPI,
  kConnect,
  kCatalog,
  kCancel,
  kField,
  kPrepare,
  kExecute,
  kExecuteTime,
  kTransact,
  kOutsideTransact,
  kResult,
  kGetData,
  kLock,
  kRead,
  kWrite,
  kFileHandle,
  kGetOption,
  kSetOption,
  kBindColumn,
  kBindParam,
  kUnsafePaging,
  kJoinNoIndex,
  kDifferentIndex,
  kDeadlock,
  kDeadlockInsert,
  kDataBuffer,
  kSort,
};
constexpr size_t kTraceFlagCount = static_cast<size_t>(TraceFlag::kSort) + 1;

// The key name of a flag in [Debug] ("API", "Connect", ...).
std::string_view TraceFlagName(TraceFlag flag);

// Everything "VFXODBC.INI" holds.
struct TraceSettings {
  std::string output_to;  // [Debug] OutputTo, at most 127 characters; empty = debugger
  std::array<bool, kTraceFlagCount> flags{};
  // [Setting]
  bool transaction_lock = true;
  bool pool_connection = true;
  bool pool_file_handle = true;
  bool filter_table = true;
  bool cache = true;
  int32_t max_cache = 200;
  bool file_close_on_execute = false;

  bool Flag(TraceFlag flag) const { return flags[static_cast<size_t>(flag)]; }
};

// Reads the settings from a profile file (a bare name is taken from the Windows
// folder). Booleans are read as at most 3 characters: "1"/"Yes" give 1, "0"/"No"
// give 0 ignoring case, anything else keeps the default.
TraceSettings ReadTraceSettings(const std::string& file = "VFXODBC.INI");

// The process-wide trace: settings read once, and the output forms.
class DriverTrace {
 public:
  // Reads "VFXODBC.INI" the first time it is called in the process; later calls do
  // nothing. Until then every flag is off and the settings are the defaults.
  void ReadSettings();
  bool On(TraceFlag flag) const {
    return loaded_.load(std::memory_order_acquire) && settings_.Flag(flag);
  }
  // The settings in force (defaults before ReadSettings).
  const TraceSettings& Settings() const { return settings_; }
  bool FileCloseOnExecute() const { return file_close_on_execute_.load(); }
  // Connecting switches this on for the rest of the process whatever the file said.
  void ForceFileCloseOnExecute() { file_close_on_execute_.store(true); }

  // Output forms. They write whatever the flags say: callers test the flag of their
  // group first. Failure to write is ignored.
  void Text(const char* text);  // null is written as "NULL Pointer"
  void Text(std::string_view text);
  void Word(uint16_t value);   // "%04X"
  void Dword(uint32_t value);  // "%04X:%04X", high half then low half
  void Double(double value);   // "%f"
  void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));  // <= 255 chars
  // With the Debug flag on: "\r\n******** " and the text, both to the debugger output.
  void DebugText(const char* text);
  // With the Trace flag on: the text as Text() writes it.
  void TraceText(const char* text);

  // Tests only: forget the settings so that the next ReadSettings reads the file again.
  void ResetForTesting();

 private:
  void Write(std::string_view text);

  std::mutex read_mutex_;
  std::atomic<bool> loaded_{false};
  TraceSettings settings_;
  std::atomic<bool> file_close_on_execute_{false};
  std::mutex output_mutex_;
};

// The trace of this process.
DriverTrace& Trace();

// Writes to the debugger output (stderr here: Linux has no debugger channel).
void DebuggerOutput(std::string_view text);

}  // namespace vl40::odbc
