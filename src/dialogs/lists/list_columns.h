// The grid resources of the ledger lists: for every list type the columns of its grid in
// display order, each with its id, width (in dialog units), title and kind of value. The
// row builders (list_rows.h) fill a row's cells by column id, so the table alone decides
// which columns a list shows and in what order; a graphical host draws the same tables.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vl40::dialogs {

// What a column holds, which says how its text is written and aligned.
enum class CellType : uint8_t {
  kText,      // left aligned as stored
  kAmount,    // money, two decimal places, right aligned
  kQuantity,  // the company's quantity decimal places
  kPrice,     // the company's price decimal places
  kDate,      // dd/mm/yyyy
  kNumber,    // a whole number
  kFlag,      // "Y" / "N" and other one-character flags, centred
};

// Column ids: what a cell shows. The same id means the same thing in every list.
enum class ColumnId : uint16_t {
  kAccountRef = 1,
  kName,
  kBalance,
  kCreditLimit,
  kContact,
  kTelephone,
  kOnHold,
  kDebit,
  kCredit,
  kAccountType,
  kProductCode,
  kDescription,
  kProductType,
  kQuantityInStock,
  kSalesPrice,
  kBankType,
  kNumber,
  kDocumentType,
  kDate,
  kAmount,
  kPrinted,
  kPosted,
  kFirstStatus,
  kSecondStatus,
  kPurchaseDate,
  kCostPrice,
  kNetBookValue,
  kDepreciationMethod,
  kTransactionType,
  kReference,
  kDetails,
  kNet,
  kTax,
  kPaid,
  kOutstanding,
  kStatus,
  kCustomer,
  kStartDate,
  kEndDate,
  kUnit,
  kRate,
  kFundType,
  kNominalCode,
  kOpeningBalance,
  kHeldBy,
  kCompanyType,
  kVerificationStatus,
  kTaxReference,
  kUniqueId,
  kReturnType,
  kPeriod,
};

struct GridColumn {
  ColumnId id;
  int16_t width;
  std::string_view title;
  CellType type;
};

struct ListGridLayout {
  int32_t listType;
  std::string_view name;
  std::span<const GridColumn> columns;
};

// Every list type with a grid of its own.
std::span<const ListGridLayout> ListGridLayouts();
// The grid of a list type; null for a type without one.
const ListGridLayout* FindListGridLayout(int32_t listType);
// The position of a column in a layout; -1 when the layout has no such column.
int ColumnIndex(const ListGridLayout& layout, ColumnId id);

}  // namespace vl40::dialogs
