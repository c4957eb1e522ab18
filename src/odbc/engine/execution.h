// Executing a prepared SELECT: SQLExecute and SQLExecDirect, LockDataPointer (binding
// every value of the description to real bytes), the statement's file group, the
// nested-loop scan over the planned access paths, the NULL rules of stored columns,
// writing qualifying rows, and handing the result to grouping and sorting
// (grouping.h) and to fetching (fetch.h, through the statement's ResultCursor).
#pragma once

#include <sql.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "develop/statement_files.h"
#include "odbc/engine/result_store.h"
#include "odbc/handles.h"

namespace vl40::odbc {

// The 24-byte progress block the application's callback reads: scan total, records of
// the first table read, group-sort total and sections done, order-sort total and
// sections done (a sort sets its sections-done value to -1 when it ends).
struct ProgressBlock {
  std::array<int32_t, 6> values{};
};

// The scan's plan: per table its access cursor, the fields to decode, the expressions
// and conditions of its level and the row values it fills (execution.cpp).
struct ScanPlan;
class GroupTable;
// What the derivation rules read beside a record (derive_source.h).
class StatementSource;

// Everything one execution keeps; rebuilt by every SQLExecute, dropped by SQLFreeStmt
// (SQL_CLOSE keeps the stores' files but empties them).
struct ExecutionState {
  ExecutionState();
  ~ExecutionState();
  ExecutionState(const ExecutionState&) = delete;
  ExecutionState& operator=(const ExecutionState&) = delete;

  bool executing = false;
  // Records laid out as the parser sized them (QueryDescription::*_record_size): each
  // value is a 4-byte indicator followed by its bytes, the value at `place`.
  std::vector<uint8_t> row_record;     // row values of the combination being built
  std::vector<uint8_t> result_record;  // result columns (grouped statements)
  std::vector<uint8_t> transfer;       // the row fetching reads

  RecordStore rows;       // row file: row-value records
  RecordStore grouped;    // grouped result file: result records
  RecordStore keyset;     // keyset file: per row 8 bytes per table
  RecordStore positions;  // position file: 8-byte entries (record number, bookmark)
  // A sorted row file too large for memory: its rows in sorted order (the rows travel
  // through the sort), so that fetching reads them in sequence.
  RecordStore in_order;

  uint32_t rows_selected = 0;  // rows written before grouping
  uint32_t result_rows = 0;    // rows of the final result
  uint32_t scan_limit = 0;     // the effective early row limit (0 none)
  ProgressBlock progress;

  // The statement's company files, opened once and kept open across executions unless
  // FileCloseOnExecute is set.
  std::unique_ptr<develop::StatementFiles> files;

  // Bytes of each row value and result column in its record (its indicator excluded).
  std::vector<uint32_t> row_value_sizes;
  std::vector<uint32_t> result_sizes;
  // Grouped statements: the first row of the group being finished; the row values
  // (read by HAVING and by expressions on aggregates) lie on it.
  std::vector<uint8_t> group_row;
  // Expressions evaluated when a group is finished (those on aggregates or on row
  // values), in creation order.
  std::vector<int32_t> finish_expressions;
  // The position store holds the result order (an ORDER BY was sorted); otherwise row
  // k of the result is record k of its store.
  bool sorted = false;
  // The result rows are read from `in_order`, row k from its record k.
  bool rows_in_order = false;
  // Offset of each result column's indicator in the transfer buffer.
  std::vector<uint32_t> transfer_indicators;
  // Milliseconds (platform clock) when the execution started.
  uint64_t start_ms = 0;
  std::unique_ptr<ScanPlan> plan;
  std::unique_ptr<StatementSource> source;
  // GROUP BY on keys that hash: the groups gathered while the scan runs (the rows of
  // groups it could not hold go to the row file). Null otherwise.
  std::unique_ptr<GroupTable> groups;
};

SQLRETURN Execute(CStatement& stmt);
SQLRETURN ExecDirect(CStatement& stmt, const SQLCHAR* text, SQLINTEGER length);

// Binds every value of the prepared description to its bytes (constants and markers
// converted, fields into their tables' record buffers, row values into the row record,
// result columns into the transfer buffer). False with the statement's error set.
bool LockDataPointer(CStatement& stmt);

// Keyset statements: re-reads the records of keyset entry `row` and evaluates every
// level again, leaving the row values of that combination in the row record.
bool BuildResultRecord(CStatement& stmt, uint32_t row);

// Closes the previous result: files closed, counts and the cursor cleared.
void CloseResult(CStatement& stmt);

}  // namespace vl40::odbc
