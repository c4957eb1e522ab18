// The short texts that list rows and the accounts program show for codes: invoice types,
// order allocation and despatch states, Intrastat states, project statuses and customers,
// and where a transaction header's amount goes in the debit and credit columns of an
// activity row. The order state texts live in the library's string table (ids 1000-1006),
// which the string service serves like every other numbered text.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "catalog/derive.h"

namespace vl40::dialogs {

// One numbered text of the library's string table.
struct StringEntry {
  int32_t id;
  std::string_view text;
};

// The order state texts: 1000 empty, 1001 "ON-ORDER", 1002 "PART", 1003 "FULL",
// 1004 "COMPLETE", 1005 "CANCEL", 1006 "HELD".
inline constexpr int32_t kStringOrderStateEmpty = 1000;
inline constexpr int32_t kStringOnOrder = 1001;
inline constexpr int32_t kStringPart = 1002;
inline constexpr int32_t kStringFull = 1003;
inline constexpr int32_t kStringComplete = 1004;
inline constexpr int32_t kStringCancel = 1005;
inline constexpr int32_t kStringHeld = 1006;
std::span<const StringEntry> OrderStateStrings();
// The text of a numbered entry of that table; empty for an id it does not hold.
std::string_view OrderStateString(int32_t id);

// List types the texts tell apart.
inline constexpr int32_t kListInvoices = 261;
inline constexpr int32_t kListSalesOrders = 267;

// The type of an invoice or order as the accounts program shows it: 0 and 1 "Inv" for the
// invoice list (261) and "Ord" for any other list; 2 "Srv"; 3 "Crd"; 4 "Scr"; 5, 11 and 12
// "Pro"; 6, 9 and 10 "Qte"; 7 "Prs"; 8 "Sqt"; 13 and above (and below 0) empty.
std::string GetInvoiceTypeText(int32_t invoiceType, int32_t listType);

// The two state texts of an order status, each at most 9 characters: for sales orders
// (list 267) the allocation and the despatch state, for purchase orders (any other list)
// the ordering and the delivery state. Both outputs are always written.
void FillSopPopStatus(int32_t status, std::string& first, std::string& second, int32_t listType);

// The delivery state of an Intrastat line: 1 "PART", 2 "COMPLETE", anything else empty.
void FillIntrastatStatus(int32_t status, std::string& text);

// "%s - %s" of a project status record's reference and name, found by its status id
// (through the unique status index, FindRecordById). False, with `text` untouched, when there is no
// such record.
bool FillProjectStatus(uint32_t statusId, std::string& text, catalog::DeriveSource& reader);

// "%s - %s" of a customer's reference and name, the reference trimmed of blanks on both
// sides before it is looked up. False, with `text` untouched, for an empty reference or a
// customer that does not exist.
bool GetProjectCustomerName(std::string_view customerRef, std::string& text,
                            catalog::DeriveSource& reader);

// Places a transaction header's amount in the debit or the credit column of an activity
// row by the header's transaction type (byte 0 of the header, the audit trail's codes):
//   kind 0, 1: debit = net + tax rounded to 2 places for types 1, 7, 8, 9, 10, 24 and
//              the net amount for 15; credit = net + tax rounded for types 2, 3, 4, 5, 6,
//              25 and the net amount for 16;
//   kind 3, 4: debit = the tax amount for types 2, 5, 6, 11, 13, 17, 25 and the net
//              amount for 15; credit = the tax amount for 1, 7, 10, 12, 14, 18, 24 and
//              the net amount for 16.
// At most one of the two outputs is written; neither for other kinds and types, nor for a
// header too short to hold its amounts.
void GetItem_Control_GetDebitAndCreditForHeader(int32_t kind, std::span<const uint8_t> header,
                                                double* debit, double* credit);

}  // namespace vl40::dialogs
