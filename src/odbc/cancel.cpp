// SQLCancel, the stop test of a running execution, and the watches that carry the
// cancel and the timeouts into waits for busy files. The cancelling thread writes the
// cancel state and reads the executing flag; everything else of the statement it
// touches only once the execution has ended.
#include "odbc/cancel.h"

#include <string>

#include "odbc/errors.h"
#include "odbc/trace.h"
#include "platform/clock.h"

namespace vl40::odbc {

namespace {

constexpr int kCancelNone = 0;
constexpr int kCancelPending = 1;
constexpr int kCancelSeen = 2;

void TraceCancel(const char* text) {
  if (Trace().On(TraceFlag::kCancel)) Trace().Text(text);
}

}  // namespace

SQLRETURN Cancel(CStatement& stmt) {
  if (Trace().On(TraceFlag::kCancel)) {
    const auto handle = reinterpret_cast<uintptr_t>(&stmt);
    Trace().Format("\r\n{SQLCancel %04x:%04x ", static_cast<unsigned>(handle >> 32),
                   static_cast<unsigned>(handle & 0xFFFFFFFFu));
  }
  if (!stmt.executing.load()) {
    stmt.ClearError();
    TraceCancel("  SQLCancel}");
    return FreeStmt(stmt, SQL_CLOSE);
  }

  // The executing thread owns the statement's error until it ends: it is not cleared
  // here.
  stmt.cancel_state.store(kCancelPending);
  TraceCancel("\r\n setting cancel status to pending....");
  platform::Clock& clock = platform::GetClock();
  const uint64_t started = clock.TickMs();
  while (stmt.executing.load() && clock.TickMs() - started < kCancelWaitLimitMs) {
    clock.SleepMs(kCancelPollMs);
  }
  if (stmt.executing.load()) {
    // Closing now would pull the result files from under the execution; it stops by
    // itself at its next record.
    TraceCancel("  SQLCancel}");
    return SQL_SUCCESS;
  }
  TraceCancel("\r\n ...found cancel status changed from pending");
  // An execution that ended before it saw the request leaves it pending: it is settled
  // here so that it cannot stop the next execution.
  int pending = kCancelPending;
  stmt.cancel_state.compare_exchange_strong(pending, kCancelSeen);

  // The close clears the error, but the application still has to learn why its
  // SQLExecute failed.
  const uint16_t error = stmt.error;
  const std::string detail = stmt.error_detail;
  TraceCancel("  SQLCancel}");
  const SQLRETURN rc = FreeStmt(stmt, SQL_CLOSE);
  if (error != kErrNone) stmt.SetError(error, detail);
  return rc;
}

bool QueryTimedOut(const CStatement& stmt, uint64_t started_ms) {
  if (stmt.query_timeout == 0) return false;
  const uint64_t elapsed = platform::GetClock().TickMs() - started_ms;
  return elapsed >= uint64_t{stmt.query_timeout} * 1000u;
}

bool ExecutionMustStop(CStatement& stmt, uint64_t started_ms) {
  if (stmt.cancel_state.load() == kCancelPending) {
    // A timeout seen earlier left the state pending: its error stays.
    if (stmt.error != kErrTimeout) stmt.SetError(kErrCancelled);
    return true;
  }
  if (QueryTimedOut(stmt, started_ms)) {
    int none = kCancelNone;
    stmt.cancel_state.compare_exchange_strong(none, kCancelPending);
    stmt.SetError(kErrTimeout);
    return true;
  }
  return false;
}

ExecutionWaitWatch::ExecutionWaitWatch(CStatement& stmt)
    : stmt_(stmt), started_ms_(platform::GetClock().TickMs()), in_force_(this) {}

const char* ExecutionWaitWatch::StopReason() {
  if (!ExecutionMustStop(stmt_, started_ms_)) return nullptr;
  reason_ = stmt_.error == kErrTimeout
                ? "query timeout of " + std::to_string(stmt_.query_timeout) + " s expired"
                : std::string(FindError(kErrCancelled).message);
  return reason_.c_str();
}

TimeoutWaitWatch::TimeoutWaitWatch(uint32_t seconds, const char* what) {
  if (seconds == 0) return;
  deadline_ms_ = platform::GetClock().TickMs() + uint64_t{seconds} * 1000u;
  reason_ = std::string(what) + " of " + std::to_string(seconds) + " s expired";
  in_force_.emplace(this);
}

const char* TimeoutWaitWatch::StopReason() {
  if (platform::GetClock().TickMs() < deadline_ms_) return nullptr;
  expired_ = true;
  return reason_.c_str();
}

}  // namespace vl40::odbc
