// Charts of accounts as the CATEGORY table reads them. CATEGORY.DTA holds one record per
// chart layout; chart n keeps its categories in the file "<n>.COA" of the data folder, 80
// records per category. The CATEGORY table reads one chart's file at a time through
// descriptor 249: a scan moves from chart to chart (deleted charts and charts without a
// file are passed over), and CAT_TITLE's rows reach the block of their own chart.
#pragma once

#include <cstdint>
#include <string>

#include "odbc/handles.h"

namespace vl40::odbc {

inline constexpr int16_t kChartDescriptor = 249;

// The path of chart `chart`'s file.
std::string ChartFilePath(const CConnection& dbc, uint32_t chart);
// The first chart after `after` that is not deleted and has its file; 0 when none.
uint32_t NextChart(CStatement& stmt, uint32_t after);
// Points descriptor 249 at chart `chart`'s file (an empty stand-in for chart 0 or a chart
// without a file), within the statement's file group, open or not. False when that fails.
bool PointChartFile(CStatement& stmt, uint32_t chart);

}  // namespace vl40::odbc
