// The relation table and the record offsets of its chains.
#include "odbc/engine/relations.h"

#include <array>

namespace vl40::odbc {

namespace {

// Each row joins a parent column to a child column; the last field is the id that AccessOfRelation
// maps to an access path. Id 107 appears twice, once per child column, so both rows reach POP_ITEM
// the same way.
constexpr std::array<Relation, 25> kRelations{{
    {"STOCK", "STOCK_CODE", "STOCK_TRAN", "STOCK_CODE", 0},
    {"SALES_ORDER", "ORDER_NUMBER", "SOP_ITEM", "ORDER_NUMBER", 1},
    {"PURCHASE_ORDER", "ORDER_NUMBER", "POP_ITEM", "ORDER_NUMBER", 2},
    {"INVOICE", "INVOICE_NUMBER", "INVOICE_ITEM", "INVOICE_NUMBER", 3},
    {"SALES_LEDGER", "ACCOUNT_REF", "AUDIT_HEADER", "ACCOUNT_REF", 5},
    {"PURCHASE_LEDGER", "ACCOUNT_REF", "AUDIT_HEADER", "ACCOUNT_REF", 6},
    {"NOMINAL_LEDGER", "ACCOUNT_REF", "AUDIT_SPLIT", "NOMINAL_CODE", 9},
    {"AUDIT_HEADER", "HEADER_NUMBER", "AUDIT_SPLIT", "HEADER_NUMBER", 7},
    {"AUDIT_SPLIT", "SPLIT_NUMBER", "AUDIT_USAGE", "SPLIT_NUMBER", 8},
    {"AUDIT_HEADER", "HEADER_NUMBER", "AUDIT_JOURNAL", "HEADER_NUMBER", 11},
    {"NOMINAL_LEDGER", "ACCOUNT_REF", "AUDIT_JOURNAL", "NOMINAL_CODE", 12},
    {"AUDIT_HEADER", "HEADER_NUMBER", "AUDIT_VAT", "HEADER_NUMBER", 14},
    {"NOMINAL_LEDGER", "ACCOUNT_REF", "AUDIT_VAT", "NOMINAL_CODE", 15},
    {"STOCK", "STOCK_CAT", "STOCK_CAT", "NUMBER", 13},
    {"CHART_LIST", "CHART", "CAT_TITLE", "CHART", 18},
    {"CAT_TITLE", "CHART", "CATEGORY", "CHART", 19},
    {"CAT_TITLE", "CATEGORY", "CATEGORY", "CATEGORY", 20},
    {"FIXED_ASSET", "ASSET_CAT", "FIXED_ASSET_CAT", "NUMBER", 34},
    {"PROJECT_TRAN", "STOCK_TRAIL_ID", "STOCK_TRAN", "TRAN_NUMBER", 72},
    {"PROJECT_TRAN", "POP_ITEM_ID", "POP_ITEM", "THIS_RECORD", 107},
    {"PROJECT_TRAN", "POP_ITEM_ID", "POP_ITEM", "POP_ITEM_ID", 107},
    {"AUDIT_HISTORY_HEADER", "HEADER_NUMBER", "AUDIT_HISTORY_SPLIT", "HEADER_NUMBER", 75},
    {"AUDIT_HISTORY_SPLIT", "SPLIT_NUMBER", "AUDIT_HISTORY_USAGE", "SPLIT_NUMBER", 76},
    {"AUDIT_SPLIT", "DISPUTE_CODE", "DISPUTE_REASON", "CODE", 86},
    {"AUDIT_SPLIT", "HEADER_NUMBER", "AUDIT_HEADER", "HEADER_NUMBER", 112},
}};

}  // namespace

// The span views the static table, so it stays valid for the program's whole run and keeps the
// table's row order.
std::span<const Relation> OneToManyRelations() { return kRelations; }

RelationAccess AccessOfRelation(int16_t id) {
  switch (id) {
    // Ids that share a case share one layout of offsets. For example, id 7 reads the first
    // AUDIT_SPLIT record number at offset 204 of the header, then the next number at offset 179 of
    // each split, until a 0 ends the chain.
    case 0:
      return {ChildAccess::kChain, 5367, 167};
    case 1:
    case 2:
    case 3:
      return {ChildAccess::kChain, 1383, 398};
    case 5:
    case 6:
      return {ChildAccess::kChain, 3532, 216};
    case 7:
    case 11:
    case 14:
    case 75:
      return {ChildAccess::kChain, 204, 179};
    case 8:
    case 76:
      return {ChildAccess::kChain, 187, 168};
    case 9:
    case 15:
      return {ChildAccess::kChain, 1027, 195};
    // Single-child kinds name exactly one record, so child_next_offset stays 0 and goes unread.
    case 13:
      return {ChildAccess::kSingle16, 3879, 0};
    case 34:
      return {ChildAccess::kSingle16, 300, 0};
    case 86:
      return {ChildAccess::kSingle16, 275, 0};
    case 72:
      return {ChildAccess::kSingle32, 8, 0};
    case 107:
      return {ChildAccess::kSingle32, 26, 0};
    case 112:
      return {ChildAccess::kSingle32, 175, 0};
    // The parent's own record number is the child, so no offsets are needed.
    case 18:
      return {ChildAccess::kParentRecord, 0, 0};
    // Id 21 has no row in the table; it stands for the CAT_TITLE to CATEGORY relations 19 and 20
    // together.
    case kRelationCategoryBlock:
      return {ChildAccess::kBlock80, 0, 0};
    case 12:
      return {ChildAccess::kDerived, 0, 0};
    // Any other id, including 19, 20 and kJoinWithFixed, gets kNone with both offsets at 0.
    default:
      return {};
  }
}

}  // namespace vl40::odbc
