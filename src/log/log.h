// The diagnostic log: one-line messages appended to a numbered series of files whose
// folder, base name, size limit and level come from a shared block that the
// log-control command (vl40-logctl) creates. Without the block, logging is off for the
// life of the process and a message costs one check. Any thread of any process may
// log; a named mutex serialises the writers, so lines never interleave and a full file
// is rotated once. No failure ever reaches the caller: the message is dropped.
//
// Callers use the macros at the bottom, which pass the source file and line.
#pragma once

#include <cstdint>
#include <string>

#include "log/log_format.h"

namespace vl40::log {

// Writes one message at `level` (kLogHigh, kLogNotice, kLogNormal, kLogLow).
void LogWrite(int32_t level, const char* source_file, int32_t source_line, const char* text);

// Formats the message by printf rules into at most 1023 characters, then writes it as
// LogWrite does. Nothing is formatted when the message would not be written anyway.
void LogWriteF(int32_t level, const char* source_file, int32_t source_line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Whether logging may still write anything in this process (false once it is known
// that there is no shared block, or the block's level is kLogDisabled).
bool IsLoggingPossible();

// Marks a scope (driver): "---> <name>" when constructed, "<--- <name>" with line 0
// when destroyed.
class LogScope {
 public:
  LogScope(int32_t level, const char* source_file, int32_t source_line, const char* name);
  ~LogScope();
  LogScope(const LogScope&) = delete;
  LogScope& operator=(const LogScope&) = delete;

 private:
  bool active_;
  int32_t level_;
  const char* source_file_;
  std::string name_;
};

// Times a scope (dialog library): "---> <name> Timer started" when constructed,
// "<--- <name> Timer ended Total time, <ms>" with line 0 when destroyed. Time comes
// from the platform clock (tests put a fake one).
class LogTimer {
 public:
  LogTimer(int32_t level, const char* source_file, int32_t source_line, const char* name);
  ~LogTimer();
  LogTimer(const LogTimer&) = delete;
  LogTimer& operator=(const LogTimer&) = delete;

 private:
  bool active_;
  int32_t level_;
  const char* source_file_;
  std::string name_;
  uint32_t start_ms_ = 0;
};

// Tests only: forgets the per-process state (cached level, mapped block, open file,
// module name) as if the process had just started. Not safe while other threads log.
void ResetLogStateForTesting();

}  // namespace vl40::log

#define VL40_LOG_CONCAT_INNER(a, b) a##b
#define VL40_LOG_CONCAT(a, b) VL40_LOG_CONCAT_INNER(a, b)

// VL40_LOG(kLogNormal, "text")
#define VL40_LOG(level, text) ::vl40::log::LogWrite((level), __FILE__, __LINE__, (text))
// VL40_LOGF(kLogNormal, "FileOpen FAILED - %s Error: %d", name, error)
#define VL40_LOGF(level, ...) ::vl40::log::LogWriteF((level), __FILE__, __LINE__, __VA_ARGS__)
// VL40_LOG_SCOPE(kLogNormal, "InternalConnect"); marks the rest of the enclosing block.
#define VL40_LOG_SCOPE(level, name)                                                             \
  ::vl40::log::LogScope VL40_LOG_CONCAT(vl40_log_scope_, __LINE__)((level), __FILE__, __LINE__, \
                                                                   (name))
// VL40_LOG_TIMER(kLogNormal, "LoadList"); times the rest of the enclosing block.
#define VL40_LOG_TIMER(level, name)                                                             \
  ::vl40::log::LogTimer VL40_LOG_CONCAT(vl40_log_timer_, __LINE__)((level), __FILE__, __LINE__, \
                                                                   (name))
