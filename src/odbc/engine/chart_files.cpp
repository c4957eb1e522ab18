// Chart-of-accounts files of the CATEGORY table (see chart_files.h).
#include "odbc/engine/chart_files.h"

#include <algorithm>
#include <vector>

#include "catalog/derive.h"
#include "catalog/derive_rules.h"
#include "develop/company_file_set.h"
#include "develop/record_file.h"
#include "develop/report_files.h"
#include "odbc/engine/execution.h"
#include "platform/files.h"

namespace vl40::odbc {

namespace {

// The record length the connection's catalog gives the CATEGORY table, or 0 when the catalog lists
// no such table.
int32_t ChartRecordLength(const CConnection& dbc) {
  for (const catalog::CatalogTable& table : dbc.tables) {
    if (table.tableId == catalog::table_ids::kCategory) return table.recordLength;
  }
  return 0;
}

}  // namespace

// Chart 12, for example, gives the file "12.COA" in the connection's data folder.
std::string ChartFilePath(const CConnection& dbc, uint32_t chart) {
  return develop::DataFilePath(dbc.data_folder, std::to_string(chart) + ".COA");
}

uint32_t NextChart(CStatement& stmt, uint32_t after) {
  if (stmt.connection == nullptr) return 0;
  CConnection& dbc = *stmt.connection;
  develop::RecordFile* charts = dbc.file_set.File(catalog::files::kCategory);
  if (charts == nullptr || charts->record_length <= 0) return 0;
  const uint32_t count = develop::RecCount(charts);
  std::vector<uint8_t> record(static_cast<size_t>(charts->record_length), 0);
  // Charts are CATEGORY.DTA record numbers counted from 1, so NextChart(stmt, 0) finds the first
  // chart and each later call moves on from the last one found.
  for (uint32_t chart = after + 1; chart <= count; ++chart) {
    // A failed read ends the scan: no chart after it is tried.
    if (develop::ReadRec(charts, chart, record) == nullptr) break;
    // A record of nothing but 0xFF bytes is passed over, like a deleted chart.
    if (std::all_of(record.begin(), record.end(), [](uint8_t b) { return b == 0xFF; })) continue;
    if (catalog::IsDeletedChart(record)) continue;
    if (platform::Files().FileExists(ChartFilePath(dbc, chart))) return chart;
  }
  return 0;
}

bool PointChartFile(CStatement& stmt, uint32_t chart) {
  if (stmt.connection == nullptr || !stmt.exec || !stmt.exec->files) return false;
  CConnection& dbc = *stmt.connection;
  // Chart 0, or a chart whose file is not found, gets an empty path.
  const std::string path = chart != 0 && platform::Files().FileExists(ChartFilePath(dbc, chart))
                               ? ChartFilePath(dbc, chart)
                               : std::string();
  develop::StatementFiles* files = stmt.exec->files.get();
  const int32_t length = ChartRecordLength(dbc);
  // A group not yet open is prepared with descriptor 249; an open group only has it repointed.
  if (!files->open) return develop::PrepareGroupFile(files, kChartDescriptor, length, path) != 0;
  return develop::RepointGroupFile(files, kChartDescriptor, length, path) != 0;
}

}  // namespace vl40::odbc
