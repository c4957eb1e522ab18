// The statement parser: SQLPrepare's steps, the table-list parser with joins,
// parentheses and {oj ...}, the select list, ORDER BY and GROUP BY as hidden result
// columns, column references (FindField) and the aggregation rules. Expressions and
// conditions themselves are parsed by expressions.h.
//
// Every function that can fail returns false (or -1) with the statement's error set.
// A clause's general message is set only when no more specific error was set first.
#pragma once

#include <sql.h>

#include <cstddef>
#include <cstdint>
#include <functional>

#include "odbc/engine/query.h"
#include "odbc/handles.h"

namespace vl40::odbc {

// SQLPrepare: SQL_SUCCESS or SQL_ERROR with the statement's error set. `length` is
// SQL_NTS or the number of bytes of `text`.
SQLRETURN Prepare(CStatement& stmt, const SQLCHAR* text, SQLINTEGER length);

// Planning (step 8) and the distribution of conditions (step 11) are separate
// phases; until they are installed preparation goes on without them. Each returns
// false with the statement's error set when the statement cannot be planned.
struct PreparePhases {
  std::function<bool(CStatement&)> resolve_outer_joins;  // step 6, after WHERE
  std::function<bool(CStatement&)> plan_query;           // step 8, with UseIndex on
  std::function<bool(CStatement&)> distribute_conditions;  // step 11
};
void SetPreparePhases(PreparePhases phases);

// Resets the previous description and result state (shared with SQLFreeStmt).
void ResetQuery(CStatement& stmt);

// The table-list parser; `cursor` is a token index inside the FROM clause.
bool ParseTableList(CStatement& stmt, size_t& cursor, int depth);
// Adds the table named at `cursor` (with its alias); the index of the new table, or
// -1 with the error set (duplicate alias, table not found, access rights).
int AddTable(CStatement& stmt, size_t& cursor);

// A column reference at `cursor`: a name, or qualifier "." name. Returns the field
// index and moves the cursor past the reference; -1 with kErrColumnNotFound or
// kErrColumnAmbiguous set (the cursor unchanged).
int FindField(CStatement& stmt, size_t& cursor);
int AddField(CStatement& stmt, int table, const catalog::CatalogColumn* column);
int AddColAgg(CStatement& stmt, const QueryValue& value);
int AddColRes(CStatement& stmt, const QueryValue& value);

// Table and column name comparison: case-insensitive over at most 64 characters, the
// connection's separator character matching '_' in the catalog name.
bool SameName(const CStatement& stmt, std::string_view written, std::string_view catalog_name);

}  // namespace vl40::odbc
