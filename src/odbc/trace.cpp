// DriverTrace: reading "VFXODBC.INI" and writing trace text.
#include "odbc/trace.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/files.h"
#include "platform/profile.h"

namespace vl40::odbc {

namespace {

// Indexed by TraceFlag's numeric value, so the order must match the enum exactly; TraceFlagName
// and ReadTraceSettings both rely on it.
constexpr std::array<std::string_view, kTraceFlagCount> kFlagNames = {
    "Debug",          "Trace",      "Brief",           "API",          "Connect",
    "Catalog",        "Cancel",     "Field",           "Prepare",      "Execute",
    "ExecuteTime",    "Transact",   "OutsideTransact", "Result",       "GetData",
    "Lock",           "Read",       "Write",           "FileHandle",   "GetOption",
    "SetOption",      "BindColumn", "BindParam",       "UnsafePaging", "JoinNoIndex",
    "DifferentIndex", "Deadlock",   "DeadlockInsert",  "DataBuffer",   "Sort",
};

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// A boolean key: at most 3 characters are read, so "Yesterday" reads as "Yes".
bool ReadBool(const std::string& file, const char* section, std::string_view key, bool def) {
  // Reads at most 3 characters, so "Yesterday" arrives as "Yes" and "Nonsense" as "Non", which
  // keeps the default.
  const std::string value = platform::GetProfileString(file, section, std::string(key), "", 3);
  if (value == "1" || SameText(value, "Yes")) return true;
  if (value == "0" || SameText(value, "No")) return false;
  return def;
}

}  // namespace

std::string_view TraceFlagName(TraceFlag flag) {
  return kFlagNames[static_cast<size_t>(flag)];
}

TraceSettings ReadTraceSettings(const std::string& file) {
  TraceSettings s;
  s.output_to = platform::GetProfileString(file, "Debug", "OutputTo", "", 127);
  for (size_t i = 0; i < kTraceFlagCount; ++i) {
    // Brief is read third; when it is on, the remaining flags stay off.
    if (i > static_cast<size_t>(TraceFlag::kBrief) && s.Flag(TraceFlag::kBrief)) break;
    s.flags[i] = ReadBool(file, "Debug", kFlagNames[i], false);
  }
  s.transaction_lock = ReadBool(file, "Setting", "TransactionLock", true);
  s.pool_connection = ReadBool(file, "Setting", "PoolConnection", true);
  s.pool_file_handle = ReadBool(file, "Setting", "PoolFileHandle", true);
  s.filter_table = ReadBool(file, "Setting", "FilterTable", true);
  s.cache = ReadBool(file, "Setting", "Cache", true);
  const std::string max_cache = platform::GetProfileString(file, "Setting", "MaxCache", "", 9);
  // An empty or missing MaxCache keeps 200. A non-numeric value gives 0 through atol, and at most
  // 9 characters are read.
  if (!max_cache.empty()) s.max_cache = static_cast<int32_t>(std::atol(max_cache.c_str()));
  s.file_close_on_execute = ReadBool(file, "Setting", "FileCloseOnExecute", false);
  return s;
}

DriverTrace& Trace() {
  // A function-local static, so it is constructed once, on first use, and construction is
  // thread-safe.
  static DriverTrace trace;
  return trace;
}

void DebuggerOutput(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void DriverTrace::ReadSettings() {
  // The acquire load is the fast path once the settings are loaded. The recheck under the mutex
  // stops two first callers from both reading the file.
  if (loaded_.load(std::memory_order_acquire)) return;
  std::lock_guard lock(read_mutex_);
  if (loaded_.load(std::memory_order_relaxed)) return;
  settings_ = ReadTraceSettings();
  // This only switches the flag on, so a ForceFileCloseOnExecute made earlier stays in force.
  if (settings_.file_close_on_execute) file_close_on_execute_.store(true);
  // Released only after settings_ is filled, so On() sees complete settings whenever its acquire
  // load sees true.
  loaded_.store(true, std::memory_order_release);
}

void DriverTrace::ResetForTesting() {
  std::lock_guard lock(read_mutex_);
  loaded_.store(false);
  settings_ = TraceSettings{};
  file_close_on_execute_.store(false);
}

void DriverTrace::Write(std::string_view text) {
  // Serialises output, so the lines of concurrent threads are not interleaved within one write.
  std::lock_guard lock(output_mutex_);
  if (settings_.output_to.empty()) {
    DebuggerOutput(text);
    return;
  }
  // Opened, appended to and closed at every call, so that the file can be read or
  // removed while the driver runs; it is created when missing but never truncated.
  platform::FileApi& files = platform::Files();
  uint32_t error = 0;
  platform::FileHandle h =
      files.Open(settings_.output_to, platform::kOpenReadWrite | platform::kShareDenyNone, &error);
  // The first open does not create the file; a second attempt with create follows only when the
  // file was not found, and any other error drops the text.
  if (h == platform::kInvalidHandle && error == platform::kErrorFileNotFound) {
    h = files.Open(settings_.output_to,
                   platform::kOpenReadWrite | platform::kShareDenyNone | platform::kOpenCreate,
                   &error);
  }
  if (h == platform::kInvalidHandle) return;
  uint64_t position = 0;
  size_t done = 0;
  // Seek returns 0 on success; the text is written only then, at the end of the file. A failed or
  // short write is ignored.
  if (files.Seek(h, 0, platform::SeekFrom::kEnd, &position) == 0) {
    files.Write(h, text.data(), text.size(), &done);
  }
  files.Close(h);
}

void DriverTrace::Text(const char* text) {
  Write(text != nullptr ? std::string_view(text) : std::string_view("NULL Pointer"));
}

void DriverTrace::Text(std::string_view text) {
  Write(text);
}

void DriverTrace::Word(uint16_t value) {
  Format("%04X", static_cast<unsigned>(value));
}

void DriverTrace::Dword(uint32_t value) {
  // Writes the high 16 bits, then the low 16; for example, 0x0012ABCD is written as "0012:ABCD".
  Format("%04X:%04X", static_cast<unsigned>(value >> 16), static_cast<unsigned>(value & 0xFFFF));
}

void DriverTrace::Double(double value) {
  Format("%f", value);
}

void DriverTrace::Format(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  // Output longer than 255 characters is cut to fit the buffer with its NUL; an encoding error (n
  // < 0) writes nothing.
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return;
  Write(text);
}

void DriverTrace::DebugText(const char* text) {
  if (!On(TraceFlag::kDebug)) return;
  // Goes straight to the debugger output, even when OutputTo names a file.
  DebuggerOutput("\r\n******** ");
  DebuggerOutput(text != nullptr ? std::string_view(text) : std::string_view("NULL Pointer"));
}

void DriverTrace::TraceText(const char* text) {
  // Gated by the Trace flag, unlike Text, which writes whatever the flags say.
  if (On(TraceFlag::kTrace)) Text(text);
}

}  // namespace vl40::odbc
