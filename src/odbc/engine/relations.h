// The known one-to-many relations between tables (RelationTable) and how each one
// reaches the child records from a parent record: a chain of record numbers (the first
// child's number in the parent, each child holding the next), a single child named by
// a 16- or 32-bit value in the parent, the parent's own record number, or a block of
// records. The planner uses the table; the execution follows the chains.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vl40::odbc {

struct Relation {
  std::string_view parent_table;
  std::string_view parent_column;
  std::string_view child_table;
  std::string_view child_column;
  int16_t id;
};

// Relation 21 stands for 19 and 20 together (both CAT_TITLE columns joined to CATEGORY).
inline constexpr int16_t kRelationCategoryBlock = 21;
inline constexpr int16_t kRelationCatTitleChart = 19;
inline constexpr int16_t kRelationCatTitleCategory = 20;
// The marker of a table driven by a constant ("join with fixed").
inline constexpr int16_t kJoinWithFixed = -2;

// The one-to-many rows, in table order.
std::span<const Relation> OneToManyRelations();

enum class ChildAccess : uint8_t {
  kNone,          // reaches no child record
  kChain,         // first child at parent offset (32-bit), next at child offset, 0 ends
  kSingle16,      // one child: 16-bit record number at parent offset
  kSingle32,      // one child: 32-bit record number at parent offset
  kParentRecord,  // one child: the parent's own record number
  kBlock80,       // records k*80+1 .. k*80+80, k the parent row's sub-position
  kDerived,       // reached through the derived-row rules of the parent's table
};

struct RelationAccess {
  ChildAccess kind = ChildAccess::kNone;
  uint16_t parent_offset = 0;
  uint16_t child_next_offset = 0;
};

// How relation `id` reaches its child records.
RelationAccess AccessOfRelation(int16_t id);

}  // namespace vl40::odbc
