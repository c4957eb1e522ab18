// The result sets of the catalog functions (SQLTables, SQLColumns, SQLStatistics,
// SQLSpecialColumns) and of SQLGetTypeInfo: their static column definitions, and the
// builder that declares the columns on the statement, collects the rows in a record
// store (a memory block that spills into the statement's result file) and hands them
// to the statement's cursor, so that they are fetched exactly like query results.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "odbc/handles.h"

namespace vl40::odbc {

// One column of a result-set definition.
struct ResultColumnDefinition {
  std::string_view name;
  int16_t sql_type;
  bool nullable;
  int16_t scale;
  int32_t length;  // bytes; for text the most characters it holds
};

std::span<const ResultColumnDefinition> TablesDefinition();
std::span<const ResultColumnDefinition> ColumnsDefinition();
std::span<const ResultColumnDefinition> StatisticsDefinition();
std::span<const ResultColumnDefinition> SpecialColumnsDefinition();
std::span<const ResultColumnDefinition> TypeInfoDefinition();

// Memory a catalog result keeps for its rows before the rest goes to the result file.
inline constexpr size_t kCatalogRowBlock = 65280;

// PRECISION of a catalog column: its reported length for the text types, 15 for
// NUMERIC, otherwise the type table's precision (0 for a type missing from it).
int32_t CatalogPrecision(int16_t sql_type, int32_t reported_length);

struct CatalogRows;

// Builds one catalog result on a statement. Construction is the common start of every
// catalog function: the cursor is closed (as SQL_CLOSE), the parse state reset and the
// columns declared. Rows are then filled one at a time; Finish opens the cursor on them.
// Out of memory surfaces as std::bad_alloc, which the entry point turns into 100.
class CatalogResultBuilder {
 public:
  CatalogResultBuilder(CStatement& stmt, std::span<const ResultColumnDefinition> definition,
                       size_t row_block = kCatalogRowBlock);
  ~CatalogResultBuilder();
  CatalogResultBuilder(const CatalogResultBuilder&) = delete;
  CatalogResultBuilder& operator=(const CatalogResultBuilder&) = delete;

  // Starts a row with every column NULL.
  void NewRow();
  // Fill column `column` (0-based) of the current row. Text longer than the column is
  // cut to its length.
  void SetText(size_t column, std::string_view text);
  void SetSmallint(size_t column, int16_t value);
  void SetInteger(size_t column, int32_t value);
  // Appends the current row. False with the statement's error set ("Cannot open result
  // file" or "Disk full, writing result file") when it could not be stored.
  bool AddRow();
  // Opens the cursor on the rows: SQL_SUCCESS.
  SQLRETURN Finish();

  uint64_t RowCount() const;

 private:
  CStatement& stmt_;
  std::shared_ptr<CatalogRows> rows_;
  std::vector<uint8_t> row_;
};

// The catalog functions. Names and lengths are ODBC's: a null pointer is an absent
// argument, SQL_NTS a terminated text.
SQLRETURN Tables(CStatement& stmt, const SQLCHAR* qualifier, SQLSMALLINT qualifier_length,
                 const SQLCHAR* owner, SQLSMALLINT owner_length, const SQLCHAR* table,
                 SQLSMALLINT table_length, const SQLCHAR* table_type,
                 SQLSMALLINT table_type_length);
SQLRETURN Columns(CStatement& stmt, const SQLCHAR* qualifier, SQLSMALLINT qualifier_length,
                  const SQLCHAR* owner, SQLSMALLINT owner_length, const SQLCHAR* table,
                  SQLSMALLINT table_length, const SQLCHAR* column, SQLSMALLINT column_length);
SQLRETURN Statistics(CStatement& stmt, const SQLCHAR* qualifier, SQLSMALLINT qualifier_length,
                     const SQLCHAR* owner, SQLSMALLINT owner_length, const SQLCHAR* table,
                     SQLSMALLINT table_length, SQLUSMALLINT unique, SQLUSMALLINT accuracy);
SQLRETURN SpecialColumns(CStatement& stmt, SQLUSMALLINT identifier_type, const SQLCHAR* qualifier,
                         SQLSMALLINT qualifier_length, const SQLCHAR* owner,
                         SQLSMALLINT owner_length, const SQLCHAR* table, SQLSMALLINT table_length,
                         SQLUSMALLINT scope, SQLUSMALLINT nullable);

}  // namespace vl40::odbc
