// The log's write path. For each message:
//   1. level test against the cached level (no lock);
//   2. take the start-up mutex (10 s at most);
//   3. map the shared block at the first message and cache its level;
//   4. level test again;
//   5. build the line;
//   6-7. make sure this process has the current numbered file open, rotating when it
//        is over the size limit;
//   8. append the line in one write;
//   9. release the mutex.
// Every failure drops the message.
#include "log/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <limits>

#include "platform/clock.h"
#include "platform/log_file.h"
#include "platform/named_mutex.h"
#include "platform/shared_memory.h"

namespace vl40::log {

namespace {

constexpr uint32_t kMutexWaitMs = 10000;

// Per-process state. The cached level and the mapped flag are read without the mutex;
// everything is written only while the mutex is held (or by the test reset).
struct LogState {
  std::atomic<int32_t> cached_level{kLogUnknown};
  std::atomic<bool> mapped{false};
  platform::SharedMemory view;
  std::string module_name;
  // This process's open current file and the name it was opened by.
  platform::AppendFile file;
  std::string file_path;
};

LogState& State() {
  // Never destroyed: code in other objects' destructors may still log while the
  // process exits.
  static LogState& state = *new LogState();
  return state;
}

// One of the library's own objects: its address tells which module holds the library.
const char kModuleAnchor = 0;

bool LevelPasses(int32_t cached, int32_t level) {
  if (cached == kLogDisabled) return false;
  return cached == kLogUnknown || cached >= level;
}

// Opens the file `number` of the block's series as this process's current file and
// marks the block as having one.
bool OpenNumberedFile(LogState& state, uint8_t* block, const LogBlock& fields, int32_t number) {
  const std::string path = LogFileName(fields.folder, fields.base_name, number);
  if (state.file.Open(path) != platform::kErrorSuccess) {
    state.file_path.clear();
    return false;
  }
  state.file_path = path;
  WriteBlockInt32(block, kLogBlockFileHandleOffset, kLogFileOpen);
  return true;
}

// Makes this process's open file the block's current file, rotating when it is over
// the size limit. Called with the mutex held.
bool EnsureCurrentFile(LogState& state, uint8_t* block) {
  const LogBlock fields = DecodeLogBlock(block);
  int32_t number = fields.file_number;
  if (fields.file_handle == -1) {
    number = FindLogFileNumber(platform::FileNamesIn(fields.folder), fields.base_name);
    WriteBlockInt32(block, kLogBlockFileNumberOffset, number);
    if (!OpenNumberedFile(state, block, fields, number)) return false;
  } else {
    // Another process may have rotated (the number moved on) or the folder or base
    // name may have been changed: follow the block. A current file deleted from
    // under us is created again, so that what we write can be found.
    const std::string path = LogFileName(fields.folder, fields.base_name, number);
    if (!state.file.IsOpen() || state.file_path != path || state.file.Unlinked()) {
      if (!OpenNumberedFile(state, block, fields, number)) return false;
    }
  }
  if (state.file.Size() > static_cast<uint64_t>(fields.max_size_kb) * 1024u &&
      number < std::numeric_limits<int32_t>::max()) {
    state.file.Close();
    state.file_path.clear();
    WriteBlockInt32(block, kLogBlockFileHandleOffset, -1);
    ++number;
    WriteBlockInt32(block, kLogBlockFileNumberOffset, number);
    if (!OpenNumberedFile(state, block, fields, number)) return false;
  }
  return true;
}

}  // namespace

void LogWrite(int32_t level, const char* source_file, int32_t source_line, const char* text) {
  LogState& state = State();
  if (!LevelPasses(state.cached_level.load(std::memory_order_acquire), level)) return;

  // On the original platform the mutex vanishes with its last handle; here a named
  // mutex stays until removed. So, before the block is mapped, look for the block
  // first: without it logging is off, and no mutex object is left behind on a
  // machine where nobody set logging up.
  if (!state.mapped.load(std::memory_order_acquire) &&
      !platform::SharedMemory::Exists(kLogSharedMemoryName)) {
    state.cached_level.store(kLogDisabled, std::memory_order_release);
    return;
  }

  platform::NamedMutex mutex;  // released and closed when it goes out of scope
  if (mutex.Open(kLogStartupMutexName) != platform::kErrorSuccess) return;
  // A holder that died is no reason to stop logging: an abandoned mutex counts as taken.
  if (mutex.Lock(kMutexWaitMs) != platform::kErrorSuccess) return;

  if (!state.mapped.load(std::memory_order_relaxed)) {
    if (state.view.Open(kLogSharedMemoryName, kLogBlockSize) != platform::kErrorSuccess) {
      state.cached_level.store(kLogDisabled, std::memory_order_release);
      return;
    }
    // The level is read from the block only here, at the first mapping.
    state.cached_level.store(ReadBlockInt32(state.view.Data(), kLogBlockLevelOffset),
                             std::memory_order_release);
    state.module_name = platform::ModuleFileNameOf(&kModuleAnchor);
    state.mapped.store(true, std::memory_order_release);
  }
  if (!LevelPasses(state.cached_level.load(std::memory_order_relaxed), level)) return;

  LogLine line;
  platform::LocalDateAndTime(&line.date, &line.time);
  line.process_id = platform::CurrentProcessId();
  line.thread_id = platform::CurrentThreadId();
  line.tick_ms = static_cast<uint32_t>(platform::GetClock().TickMs());
  line.module = state.module_name;
  line.source_file = source_file != nullptr ? source_file : "";
  line.source_line = source_line;
  line.level = level;
  line.text = text != nullptr ? text : "";
  const std::string formatted = FormatLogLine(line);

  if (!EnsureCurrentFile(state, state.view.Data())) return;
  state.file.Append(formatted.data(), formatted.size());
}

void LogWriteF(int32_t level, const char* source_file, int32_t source_line, const char* format,
               ...) {
  if (!LevelPasses(State().cached_level.load(std::memory_order_acquire), level)) return;
  char text[kLogMaxLine + 1];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof text, format != nullptr ? format : "", args);
  va_end(args);
  if (n < 0) return;
  LogWrite(level, source_file, source_line, text);
}

bool IsLoggingPossible() {
  return State().cached_level.load(std::memory_order_acquire) != kLogDisabled;
}

LogScope::LogScope(int32_t level, const char* source_file, int32_t source_line, const char* name)
    : active_(IsLoggingPossible()), level_(level), source_file_(source_file) {
  if (!active_) return;
  name_ = name != nullptr ? name : "";
  LogWrite(level_, source_file_, source_line, ("---> " + name_).c_str());
}

LogScope::~LogScope() {
  if (active_) LogWrite(level_, source_file_, 0, ("<--- " + name_).c_str());
}

LogTimer::LogTimer(int32_t level, const char* source_file, int32_t source_line, const char* name)
    : active_(IsLoggingPossible()), level_(level), source_file_(source_file) {
  if (!active_) return;
  name_ = name != nullptr ? name : "";
  start_ms_ = static_cast<uint32_t>(platform::GetClock().TickMs());
  LogWriteF(level_, source_file_, source_line, "---> %s Timer started", name_.c_str());
}

LogTimer::~LogTimer() {
  if (!active_) return;
  // 32-bit tick arithmetic, so that a wrap of the tick count still gives the interval.
  const uint32_t elapsed = static_cast<uint32_t>(platform::GetClock().TickMs()) - start_ms_;
  LogWriteF(level_, source_file_, 0, "<--- %s Timer ended Total time, %d", name_.c_str(),
            static_cast<int>(elapsed));
}

void ResetLogStateForTesting() {
  LogState& state = State();
  state.file.Close();
  state.file_path.clear();
  state.view.Close();
  state.module_name.clear();
  state.mapped.store(false, std::memory_order_release);
  state.cached_level.store(kLogUnknown, std::memory_order_release);
}

}  // namespace vl40::log
