// SQLCancel, and what a running execution polls to learn that it must stop: a cancel
// requested from another thread, or the statement's query timeout (SQL_QUERY_TIMEOUT)
// passed. The statement's cancel state (0 none, 1 pending, 2 seen) and its executing
// flag are the only fields two threads touch.
#pragma once

#include <sql.h>

#include <cstdint>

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
// at which SQLExecute started. True when the execution must stop: a cancel is pending,
// or the query timeout has passed (which then makes the cancel state pending, so that
// every later poll stops too). The statement's error is then 184 "SQLCancel was called
// for this statement" (HY008), with the detail "query timeout expired" for a timeout.
bool ExecutionMustStop(CStatement& stmt, uint64_t started_ms);

}  // namespace vl40::odbc
