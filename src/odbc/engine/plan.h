// Query planning between parsing and execution: outer joins written in WHERE and the
// table order they impose, condition sets and the distribution of conditions over them,
// table filters, and each table's access path (relation chain, index with bound
// conditions, IN list, record number or sequential read).
//
// SQLPrepare calls these through its phase hooks (InstallPlanner): ResolveOuterJoins and
// AssignConditionSets after WHERE, PlanQuery after GROUP BY when the connection uses
// indexes, DistributeConditions (which attaches the table filters) at the end. Each
// returns false with the statement's error set when the statement cannot be planned.
//
// What the execution can rely on once preparation has passed:
//   - `tables` is in scan order. Every table that is outer-joined (join kind left outer)
//     stands after the tables it depends on (its preserved tables, the table it is
//     joined to, the tables its ON condition reads), and every driving table stands
//     before the table it drives. A RIGHT JOIN between two plain tables is turned into
//     the equivalent LEFT JOIN with the two tables exchanged.
//   - Every table has a condition set (0 for tables that are not joined); first_of_set
//     marks the first table of each set. The condition of an outer-joined table's set is
//     its join condition: its ON condition, and for joins written with "*=", "=*" or
//     "(+)" the outer-join comparisons together with every AND-ed WHERE conjunct whose
//     highest set is that table's. The null-extended row of such a table is exempt from
//     its own set's condition (and from the sets below it), nothing else.
//   - `where` holds what must be true on every combined row, null-extended rows
//     included; it is VAL_NONE when the statement has no WHERE, VAL_TRUE when all of it
//     moved into condition sets. A conjunct may have been replaced by TRUE where a table
//     filter stands in for it: that is done only for a filter of a table that always has
//     a current row, that is not the last table, and whose conjunct reads only tables
//     that always have a row.
//   - A table's filter (VAL_TRUE when empty) is a copy of conditions that can be tested
//     as soon as the table's record is combined, while the table has a current row.
//     Filters of tables that may be null-extended only hold conditions that are false
//     on the null-extended row anyway, or the table's own join condition.
//   - Bound conditions, extra keys and IN lists have the key column of their own table as
//     left operand; their other operands read only constants, parameters or tables that
//     stand earlier. Bounds and relations only narrow what the conditions (which stay in
//     `where` or the sets) test again: they are drawn from conditions that must hold for
//     the table's records to take part, never from conditions of another table's join.
//   - Expression::table is the highest table position the expression reads (-1: none)
//     and Expression::level the level at which it can be evaluated (at least 0).
#pragma once

#include "odbc/handles.h"

namespace vl40::odbc {

// Validates the outer-join operators "*=" and "=*" (the marker "(+)" is already one of
// them), records each optional table's preserved tables and orders the tables so that
// every outer-joined table follows what it depends on.
bool ResolveOuterJoins(CStatement& stmt);
// Gives each table made optional by an outer-join operator its own condition set below
// its preserved table's set. The operators themselves compare as "=" but stay until the
// conditions are distributed, since they tell which set a comparison belongs to.
bool AssignConditionSets(CStatement& stmt);
// The early row limit, relations and join order, index bounds, IN lists, default
// indexes and the extra keys of multiple-key indexes. Sets query.planned.
bool PlanQuery(CStatement& stmt);
// Moves the WHERE conjuncts that belong to outer joins written in WHERE into their
// sets (and outer-join operators written in an ON condition into the optional table's
// set), turns "*=" and "=*" into "=", marks the first table of each set, sets the
// expressions' levels, attaches the table filters (when the FilterTable setting is on)
// and traces the plan.
bool DistributeConditions(CStatement& stmt);
// Copies single-table conditions into table filters (see above). DistributeConditions
// calls it; calling it again adds nothing new.
bool AttachTableFilters(CStatement& stmt);

// Installs the phases above into preparation; calling it again installs them again.
void InstallPlanner();

}  // namespace vl40::odbc
