// SQLCancel, the timeouts, and what a running request polls to learn that it must stop:
// a cancel requested from another thread, or the statement's query timeout
// (SQL_QUERY_TIMEOUT) passed. The scan and the sort poll between records and steps; a
// wait for a company file that another workstation holds (record_file.h) polls through
// the wait watches below. The statement's cancel state (0 none, 1 pending, 2 seen) and
// its executing flag are the only fields two threads touch.
//
// Which error a stop leaves, and the SQLSTATE applications read through unixODBC's
// driver manager (it maps states between the ODBC versions):
//   cancel               184 "SQLCancel was called for this statement": HY008 for ODBC 3
//                        applications, S1008 for ODBC 2 ones
//   query timeout        192 "Timeout expired": S1T00 for ODBC 2 applications, HYT00
//                        for ODBC 3 ones
//   login timeout        192, on the connection, when a connect waited too long
//   connection timeout   193 "Connection timeout expired": HYT01 for both, when a
//                        request other than an execution waited too long
#pragma once

#include <sql.h>

#include <cstdint>
#include <optional>
#include <string>

#include "develop/record_file.h"
#include "odbc/handles.h"

namespace vl40::odbc {

// Longest SQLCancel waits for a running execution to notice the request.
inline constexpr uint32_t kCancelWaitLimitMs = 5000;
inline constexpr uint32_t kCancelPollMs = 10;

// SQLCancel. On an idle statement: SQLFreeStmt(SQL_CLOSE). While another thread
// executes the statement: sets the cancel state to pending, waits in 10 ms steps until
// the execution has ended, then closes the cursor; the execution's error ("SQLCancel
// was called for this statement") stays readable. When the execution has not ended
// within kCancelWaitLimitMs the request stays pending and the cursor is left alone (the
// execution still uses it); the call returns SQL_SUCCESS.
SQLRETURN Cancel(CStatement& stmt);

// Whether the statement's query timeout has passed since `started_ms` (a tick of
// platform::GetClock()). Never with a timeout of 0.
bool QueryTimedOut(const CStatement& stmt, uint64_t started_ms);

// Polled by the execution once per record read and once per sort step, with the tick
// at which SQLExecute started, and by its waits for busy files. True when the execution
// must stop: a cancel is pending (error 184, HY008), or the query timeout has passed
// (error 192 "Timeout expired", S1T00), which also makes the cancel state pending so
// that every later poll stops too.
bool ExecutionMustStop(CStatement& stmt, uint64_t started_ms);

// In force while SQLExecute or SQLExecDirect runs: a wait for a busy file or a refused
// lock ends as soon as ExecutionMustStop says so, at the latest develop::kWaitPollMs
// after a cancel or after the query timeout, with the statement's error set as the scan
// sets it. The file is tried every develop::kRetryWaitMs meanwhile, as always.
class ExecutionWaitWatch final : public develop::WaitWatch {
 public:
  explicit ExecutionWaitWatch(CStatement& stmt);
  const char* StopReason() override;

 private:
  CStatement& stmt_;
  uint64_t started_ms_;
  std::string reason_;
  develop::ScopedWaitWatch in_force_;
};

// Ends every wait once `seconds` have passed since the watch was made: the login timeout
// over a connect, the connection timeout over the other requests of its statements. A
// watch of 0 seconds puts nothing in force (the watch already in force stays).
class TimeoutWaitWatch final : public develop::WaitWatch {
 public:
  // `what` names the timeout in the log ("login timeout").
  TimeoutWaitWatch(uint32_t seconds, const char* what);
  const char* StopReason() override;
  // Whether a wait was ended by it.
  bool Expired() const { return expired_; }

 private:
  uint64_t deadline_ms_ = 0;
  bool expired_ = false;
  std::string reason_;
  std::optional<develop::ScopedWaitWatch> in_force_;
};

// Runs a connect under the connection's login timeout: a connect that failed because the
// timeout ended one of its waits fails with 192 "Timeout expired".
template <class Fn>
SQLRETURN UnderLoginTimeout(CConnection& dbc, Fn&& connect) {
  TimeoutWaitWatch watch(dbc.options.login_timeout, "login timeout");
  const SQLRETURN rc = connect();
  if (rc == SQL_ERROR && watch.Expired()) dbc.error = kErrTimeout;
  return rc;
}

}  // namespace vl40::odbc
