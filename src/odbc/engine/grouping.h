// Grouping and aggregation after the scan, the HAVING filter, the ORDER BY sort of the
// result, manual truncation to the row limit and bookmarks. The scan hands over either
// rows in the row file (GROUP BY, or plain statements) or aggregates accumulated
// while it ran (aggregates without GROUP BY).
#pragma once

#include <cstdint>
#include <span>

#include "odbc/engine/execution.h"
#include "odbc/handles.h"

namespace vl40::odbc {

// Aggregates back to their empty state: counts 0; COUNT, COUNT(*) and SUM 0; AVG,
// MIN and MAX NULL.
void ResetAggregates(CStatement& stmt);
// Adds the row whose values the row values currently point at (the row record) to
// every aggregate. False with the error set.
bool AccumulateRow(CStatement& stmt);
// Adds row-value record `row` to one running state of aggregate `a`: its count, its
// indicator and its bytes (as its accumulator's store). False with the error set.
bool AccumulateValue(CStatement& stmt, const Aggregate& a, const uint8_t* row, uint32_t& count,
                     int32_t& indicator, std::span<uint8_t> bytes);

// After the scan: for grouped statements builds the grouped result (sorting the row
// file by the GROUP BY keys, cutting groups, finishing each with the aggregates,
// expressions on aggregates and HAVING); then, for every statement with an ORDER BY,
// sorts the result into the position file; applies the row limit; sets
// exec.result_rows and leaves the statement's cursor ready to fetch. False with the
// error set ("Disk full, writing result file", "Cannot open result file", HY008 when
// cancelled).
bool FinishResult(CStatement& stmt);

}  // namespace vl40::odbc
