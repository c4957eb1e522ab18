/*
 * Turns numeric codes from list records into the short texts that list rows show, and places a
 * transaction header's amount in its debit or credit column. Order states are numbered strings:
 * two fixed 11-entry tables map each sales or purchase order status to a pair of string ids, and
 * each id is looked up in the string table and cut to 9 characters. Project statuses and customers
 * are read through the caller's DeriveSource reader. Their RecordFields are then formatted as
 * "reference - name". The debit and credit function works out its AUDIT_HEADER column offsets
 * once, on its first call.
 */
#include "dialogs/lists/row_texts.h"

#include <array>
#include <cstdio>
#include <vector>

#include "develop/bytes.h"
#include "develop/dates.h"
#include "dialogs/lists/record_fields.h"

namespace vl40::dialogs {
namespace {

// OrderStateString returns the first entry whose id matches, so each id must appear once; id 1000
// is the empty text that E stands for in the status tables.
constexpr StringEntry kOrderStateStrings[] = {
    {kStringOrderStateEmpty, ""}, {kStringOnOrder, "ON-ORDER"},  {kStringPart, "PART"},
    {kStringFull, "FULL"},        {kStringComplete, "COMPLETE"}, {kStringCancel, "CANCEL"},
    {kStringHeld, "HELD"},
};

// The two string ids of each order status 0-10: sales orders, then purchase orders.
struct StatusTexts {
  int32_t first;
  int32_t second;
};
// A short alias so each status table row reads as two columns; it resolves to empty text.
constexpr int32_t E = kStringOrderStateEmpty;
// Indexed by sales order status: status 5 gives "PART" and "PART", status 9 gives "HELD" and
// "PART", status 0 gives two empty texts.
constexpr std::array<StatusTexts, 11> kSalesOrderStates = {{
    {E, E},
    {kStringPart, E},
    {kStringFull, E},
    {kStringCancel, E},
    {E, kStringPart},
    {kStringPart, kStringPart},
    {kStringFull, kStringPart},
    {kStringCancel, kStringPart},
    {E, kStringComplete},
    {kStringHeld, kStringPart},
    {kStringHeld, E},
}};
// Indexed by purchase order status: status 6 gives "ON-ORDER" and "PART"; statuses 0, 1, 4, 5, 9
// and 10 give two empty texts.
constexpr std::array<StatusTexts, 11> kPurchaseOrderStates = {{
    {E, E},
    {E, E},
    {kStringOnOrder, E},
    {kStringCancel, E},
    {E, E},
    {E, E},
    {kStringOnOrder, kStringPart},
    {kStringCancel, kStringPart},
    {E, kStringComplete},
    {E, E},
    {E, E},
}};

// The texts are at most 9 characters, as the buffers the host passes hold.
constexpr size_t kOrderStateWidth = 9;

// An id the table lacks yields an empty string, because OrderStateString returns an empty view.
// Every text now in the table is 8 characters or fewer, so the cut changes nothing today.
std::string StateText(int32_t id) {
  return std::string(OrderStateString(id).substr(0, kOrderStateWidth));
}

// Strips only space characters, not tabs. For "  AB1 ", first is 2 and last is 4, giving a length
// of 3 and the result "AB1". A blank or empty text gives an empty view.
std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// A record of a file read through the reader; empty when it cannot be read.
std::vector<uint8_t> ReadFound(catalog::DeriveSource& reader, int16_t file, uint32_t record) {
  // Record number 0 is treated as no record, so a lookup that returns 0 reads nothing.
  if (record == 0) return {};
  const int32_t length = reader.RecordLength(file);
  // A length of zero or less means the file cannot be read, so no buffer is sized from it.
  if (length <= 0) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  if (!reader.ReadRecord(file, record, bytes)) return {};
  // A deleted record (all 0xFF) is no record.
  for (uint8_t b : bytes)
    if (b != 0xFF) return bytes;
  return {};
}

// File numbers of the lookups.
constexpr int16_t kSalesFile = 8;
// The index that GetProjectCustomerName searches with FindText for a trimmed account reference.
constexpr int16_t kSalesIndex = 13;
// The index that FillProjectStatus passes to FindRecordById.
constexpr int16_t kProjectStatusUniqueIndex = 88;

}  // namespace

// The span views the static table, so it stays valid for the life of the program.
std::span<const StringEntry> OrderStateStrings() {
  return kOrderStateStrings;
}

std::string_view OrderStateString(int32_t id) {
  for (const StringEntry& entry : kOrderStateStrings)
    if (entry.id == id) return entry.text;
  return {};
}

// The list type matters only for types 0 and 1. Every other code gives the same text in any list.
std::string GetInvoiceTypeText(int32_t invoiceType, int32_t listType) {
  switch (invoiceType) {
    case 0:
    case 1:
      return listType == kListInvoices ? "Inv" : "Ord";
    case 2:
      return "Srv";
    case 3:
      return "Crd";
    case 4:
      return "Scr";
    case 5:
    case 11:
    case 12:
      return "Pro";
    case 6:
    case 9:
    case 10:
      return "Qte";
    case 7:
      return "Prs";
    case 8:
      return "Sqt";
    default:
      return std::string();
  }
}

void FillSopPopStatus(int32_t status, std::string& first, std::string& second, int32_t listType) {
  // Any list type other than kListSalesOrders uses the purchase order table.
  const auto& table = listType == kListSalesOrders ? kSalesOrderStates : kPurchaseOrderStates;
  StatusTexts texts{E, E};
  // A negative or out-of-range status keeps {E, E}, so both outputs become empty rather than
  // indexing past the table.
  if (status >= 0 && static_cast<size_t>(status) < table.size()) {
    texts = table[static_cast<size_t>(status)];
  }
  // Both outputs are overwritten on every call, even when the status is unknown.
  first = StateText(texts.first);
  second = StateText(texts.second);
}

void FillIntrastatStatus(int32_t status, std::string& text) {
  switch (status) {
    case 1:
      text = OrderStateString(kStringPart);
      break;
    case 2:
      text = OrderStateString(kStringComplete);
      break;
    default:
      text.clear();
      break;
  }
}

bool FillProjectStatus(uint32_t statusId, std::string& text, catalog::DeriveSource& reader) {
  const std::vector<uint8_t> record =
      FindRecordById(reader, "PROJECT_STATUS", "STATUS_ID", kProjectStatusUniqueIndex, statusId);
  // When no record is found, the function returns before touching `text`, so the caller's value
  // survives.
  if (record.empty()) return false;
  const RecordFields fields("PROJECT_STATUS", record, 0, nullptr);
  text = fields.Text("REFERENCE") + " - " + fields.Text("NAME");
  return true;
}

bool GetProjectCustomerName(std::string_view customerRef, std::string& text,
                            catalog::DeriveSource& reader) {
  const std::string_view ref = Trim(customerRef);
  if (ref.empty()) return false;
  // The trimmed reference is what gets searched; the record number found is passed on both to
  // ReadFound and to RecordFields.
  const uint32_t found = reader.FindText(kSalesIndex, ref);
  const std::vector<uint8_t> record = ReadFound(reader, kSalesFile, found);
  if (record.empty()) return false;
  const RecordFields fields("SALES_LEDGER", record, found, nullptr);
  text = fields.Text("ACCOUNT_REF") + " - " + fields.Text("NAME");
  return true;
}

void GetItem_Control_GetDebitAndCreditForHeader(int32_t kind, std::span<const uint8_t> header,
                                                double* debit, double* credit) {
  // These function-local statics are initialised once, on the first call. After that the column
  // offsets stay fixed for the whole process.
  static const catalog::CatalogTable& table = CatalogTableNamed("AUDIT_HEADER");
  static const size_t netAt = CatalogColumnNamed(table, "NET_AMOUNT").offset;
  static const size_t taxAt = CatalogColumnNamed(table, "TAX_AMOUNT").offset;
  static const size_t typeAt = CatalogColumnNamed(table, "TYPE").offset;
  // Both 8-byte amounts and the type byte must lie inside the header. Otherwise the function
  // returns with neither output written.
  if (header.size() < std::max(netAt, taxAt) + 8 || header.size() <= typeAt) return;
  const int type = header[typeAt];
  const double net = develop::DecodeDouble(header.data() + netAt);
  const double tax = develop::DecodeDouble(header.data() + taxAt);
  // Gross is the sum rounded to 2 places. The net and tax amounts are used unrounded.
  const double gross = develop::Round(net + tax, 2);
  // Lets callers pass null for a column they do not want. Only a non-null pointer is written.
  const auto put = [](double* out, double value) {
    if (out != nullptr) *out = value;
  };
  // Kinds 0 and 1 place the gross amount; kinds 3 and 4 place the tax amount. Types 15 and 16 put
  // the net amount in debit and credit under both. Kind 2, every other kind and any unlisted type
  // write nothing.
  switch (kind) {
    case 0:
    case 1:
      switch (type) {
        case 1:
        case 7:
        case 8:
        case 9:
        case 10:
        case 24:
          put(debit, gross);
          return;
        case 15:
          put(debit, net);
          return;
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 25:
          put(credit, gross);
          return;
        case 16:
          put(credit, net);
          return;
        default:
          return;
      }
    case 3:
    case 4:
      switch (type) {
        case 2:
        case 5:
        case 6:
        case 11:
        case 13:
        case 17:
        case 25:
          put(debit, tax);
          return;
        case 15:
          put(debit, net);
          return;
        case 1:
        case 7:
        case 10:
        case 12:
        case 14:
        case 18:
        case 24:
          put(credit, tax);
          return;
        case 16:
          put(credit, net);
          return;
        default:
          return;
      }
    default:
      return;
  }
}

}  // namespace vl40::dialogs
