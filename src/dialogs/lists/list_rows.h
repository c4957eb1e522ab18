// The row builders of the ledger lists: a row of a list's grid filled from one record of
// the list's data file, cell by cell in the order of the list's column table
// (list_columns.h), with the fixed texts the lists show for codes. The list window reads
// the records (in index order, deleted ones skipped) and adds the rows to its grid.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/derive.h"
#include "dialogs/lists/list_columns.h"

namespace vl40::dialogs {

// The error a list shows for a type that has no row builder.
inline constexpr std::string_view kNotImplementedText = "Not implemented in listitem yet";
// The details of the brought-forward row of customer, supplier, bank and nominal activity
// and of stock activity.
inline constexpr std::string_view kBroughtForwardBalance = "B/Fwd Balance";
inline constexpr std::string_view kBroughtForwardProduct = "Bfwd Product";

struct ListRow {
  std::vector<std::string> cells;  // one per column of the list's grid
  bool coloured = false;           // shown in the highlight colour
  uint32_t recordNumber = 0;       // the data record the row shows (0: none)
};

// What the builders read beside the record: the company's records (for names and
// balances kept in other files, and for the derivation rules) and its decimal places.
struct ListRowContext {
  explicit ListRowContext(catalog::DeriveSource& records);
  catalog::DeriveSource& source;
  catalog::CompanyDecimals decimals;  // from the company setup record
};

// Whether a record is a deleted one (every byte 0xFF).
bool IsDeletedRecord(std::span<const uint8_t> record);

// The catalog table whose layout the records of a list type have; empty for a type
// whose rows are not built from a catalogued record.
std::string_view ListRecordTable(int32_t listType);

// Fills `row` from record `recordNumber` of the list's data file. False when the type has
// no builder (the row then holds the single cell kNotImplementedText) or the record is a
// deleted one (the row is left empty).
bool BuildListRow(int32_t listType, std::span<const uint8_t> record, uint32_t recordNumber,
                  ListRowContext& context, ListRow& row);

// The invoice list's own type texts: "Inv" for 0 and 1, "Srv" 2, "Crd" 3, "Scr" 4,
// "Pro" 5, "Qte" 6, "Prs" 7, "Sqt" 8, nothing above 8 (nor below 0).
std::string_view InvoiceRowTypeText(int32_t invoiceType);
// A nominal account's type by its type flags: "Bank Account" (bank flag 2), "Control
// Account" (control flag 4), otherwise "Nominal Account".
std::string_view NominalTypeText(uint8_t flags);
// A product's type by its stock kind (0 stock, 3 service, any other a non-stock kind):
// "Stock Item", "Service Item", "Non-Stock".
std::string_view ProductTypeText(int32_t kind);

// The fund row of the fund list, field for field.
struct FundListRow {
  std::array<char, 9> fundId{};  // "%03d"
  std::array<char, 64> description{};
  std::array<char, 64> fundType{};  // the fund type's description
  std::array<char, 9> nominalCode{};
  double openingBalance = 0;
  double balance = 0;
  std::array<char, 31> contact{};
  std::array<char, 63> heldBy{};
};
// Fills the fund row from a FUND.DTA record; the fund type's description is looked up by
// its id (empty when there is none). False for a deleted record.
bool FillFundRow(std::span<const uint8_t> record, catalog::DeriveSource& reader, FundListRow& row);

// The brought-forward row of an activity list: `details` in the details column and the
// amount rounded to 2 places in the debit column when positive, otherwise its absolute
// value in the credit column. False (row untouched) when the list has no such columns.
bool BuildBroughtForwardRow(const ListGridLayout& layout, std::string_view details, double amount,
                            ListRow& row);
// The brought-forward details of a list type that shows a brought-forward row (customer,
// supplier and bank activity); empty for any other.
std::string_view BroughtForwardDetails(int32_t listType);

}  // namespace vl40::dialogs
