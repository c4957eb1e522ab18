// The row builders over the demo company that the company generator writes: every row's
// cells against the same record decoded here independently through the catalog, and the
// fixed texts of codes over records changed in memory.
#include "dialogs/lists/list_rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "develop/bytes.h"
#include "develop/company_file_set.h"
#include "develop/record_file.h"
#include "dialogs/lists/company_records.h"
#include "dialogs/lists/list_columns.h"
#include "mkcompany/company_generator.h"

namespace vl40::dialogs {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The demo company, written once for all tests of this file.
class DemoCompany {
 public:
  // Every test in the suite shares one generated company in a fresh temporary folder. The folder
  // must exist before the generator writes into it, so a failed mkdtemp aborts the whole run
  // instead of letting every test fail separately.
  DemoCompany() {
    std::string pattern = (fs::temp_directory_path() / "vl40-lists-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, which is why it gets the writable buffer of a
    // std::string rather than a temporary.
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    folder_ = pattern;
    company::GenerateCompany(folder_, company::GeneratorOptions{});
    // ok_ is true only when InitVornFiles returns exactly 1. Any other result makes each test's
    // SetUp assertion stop that test before it reads records.
    ok_ = develop::InitVornFiles(&files_, folder_) == 1;
    // The record reader is built only after files_ has been filled. It is declared after files_,
    // so it is also destroyed before files_.
    records_ = std::make_unique<CompanyRecords>(files_);
  }
  // Removes the whole temporary company. The error_code overload is used so that a failed removal
  // cannot throw out of a destructor.
  ~DemoCompany() {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  bool ok() const { return ok_; }
  CompanyRecords& records() { return *records_; }

  // Every record of a data file with its number, deleted ones included.
  std::vector<std::pair<uint32_t, Bytes>> Records(int16_t file) {
    // Record numbers run from 1 to RecordCount, so Records(f)[0] is record number 1. A failed read
    // is reported but its buffer is still kept, which keeps positions and numbers aligned.
    std::vector<std::pair<uint32_t, Bytes>> all;
    const uint32_t count = records_->RecordCount(file);
    for (uint32_t n = 1; n <= count; ++n) {
      // Each buffer is sized from the file's own record length, so later offsets taken from the
      // catalog stay inside it.
      Bytes r(static_cast<size_t>(records_->RecordLength(file)));
      EXPECT_TRUE(records_->ReadRecord(file, n, r)) << file << ":" << n;
      all.emplace_back(n, std::move(r));
    }
    return all;
  }
  // The live record whose text field at offset 0 is `key`.
  Bytes Find(int16_t file, const std::string& key, uint32_t* number = nullptr) {
    // This is a linear scan that skips deleted records. It compares the NUL-terminated text at
    // offset 0 exactly, without trimming, so a key padded with spaces would not match.
    for (auto& [n, r] : Records(file)) {
      if (!IsDeletedRecord(r) && std::string(reinterpret_cast<const char*>(r.data())) == key) {
        // The optional record number is written only on a match and is left untouched on a miss.
        if (number != nullptr) *number = n;
        return r;
      }
    }
    // On a miss the test is marked failed, and a zeroed record of the right length comes back.
    // Callers can keep indexing it without going out of bounds.
    ADD_FAILURE() << "no record " << key << " in file " << file;
    return Bytes(static_cast<size_t>(records_->RecordLength(file)), 0);
  }

 private:
  std::string folder_;
  develop::CompanyFileSet files_;
  std::unique_ptr<CompanyRecords> records_;
  bool ok_ = false;
};

// The fixture holds the shared company as a static. Tests that change a record change only their
// own copy, because Records and Find return buffers by value and nothing is written back.
class ListRowsTest : public testing::Test {
 protected:
  // This runs once for the whole suite, so the generator runs once rather than once per test.
  static void SetUpTestSuite() { company_ = new DemoCompany(); }
  static void TearDownTestSuite() {
    delete company_;
    company_ = nullptr;
  }
  // A failed company open stops each test here instead of producing a cascade of lookup failures.
  void SetUp() override { ASSERT_TRUE(company_->ok()); }

  // Each call builds a fresh context from the shared records. The number defaults to 1 for records
  // that were changed in memory and have no meaningful number.
  ListRow Build(int32_t listType, const Bytes& record, uint32_t number = 1) {
    ListRowContext context(company_->records());
    ListRow row;
    EXPECT_TRUE(BuildListRow(listType, record, number, context, row)) << listType;
    return row;
  }
  // The cell of a column of a list's row; fails when the list has no such column.
  static std::string Cell(int32_t listType, const ListRow& row, ColumnId id) {
    // A missing layout and a missing column both become index -1. Both, and an index past a short
    // row, are reported as failures that return an empty string, so the caller never indexes out
    // of range.
    const ListGridLayout* layout = FindListGridLayout(listType);
    const int index = layout != nullptr ? ColumnIndex(*layout, id) : -1;
    if (index < 0 || static_cast<size_t>(index) >= row.cells.size()) {
      ADD_FAILURE() << "list " << listType << " shows no column " << static_cast<int>(id);
      return std::string();
    }
    return row.cells[static_cast<size_t>(index)];
  }

  static DemoCompany* company_;
};
DemoCompany* ListRowsTest::company_ = nullptr;

// Independent decoding: the column's offset from the catalog, the bytes decoded here.
uint16_t OffsetOf(const char* table, const char* column) {
  // Offsets are looked up in the catalog with '_' passed to both lookups, independently of the
  // builders' own decoding. A failed lookup is reported, and then offset 0 is used so the caller
  // can still read something.
  const catalog::CatalogTable* t = catalog::FindTable(catalog::BaseTables(), table, '_');
  const catalog::CatalogColumn* c = t != nullptr ? catalog::FindColumn(*t, column, '_') : nullptr;
  if (c == nullptr) ADD_FAILURE() << table << "." << column;
  return c != nullptr ? c->offset : 0;
}
std::string TextAt(const Bytes& r, const char* table, const char* column) {
  // Reads the NUL-terminated text at the column's offset and drops trailing spaces. For example,
  // "ACME001  " becomes "ACME001".
  std::string s(reinterpret_cast<const char*>(r.data() + OffsetOf(table, column)));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
double DoubleAt(const Bytes& r, const char* table, const char* column) {
  // Numeric columns are decoded with the same develop helper the generator's format uses.
  return develop::DecodeDouble(r.data() + OffsetOf(table, column));
}
std::string Money(double v) {
  char text[64];
  // Rounds to cents before formatting. For example, 125.456 gives round(12545.6) = 12546, printed
  // as "125.46". For -0.004, round(-0.4) is -0.0, and adding 0.0 turns that into +0.0, printing
  // "0.00".
  std::snprintf(text, sizeof text, "%.2f", std::round(v * 100) / 100 + 0.0);
  // Any remaining "-0.00" text is written as "0.00", so an amount that rounds to zero never shows
  // a sign.
  return std::string(text) == "-0.00" ? "0.00" : text;
}

// Checks every live customer and supplier record against fields decoded here. Lists 256 and 362
// both read file 8, and lists 257 and 363 both read file 9.
TEST_F(ListRowsTest, CustomerAndSupplierRowsShowTheirRecords) {
  struct Ledger {
    int32_t list;
    int16_t file;
    const char* table;
  };
  for (const Ledger& l : {Ledger{256, 8, "SALES_LEDGER"}, Ledger{362, 8, "SALES_LEDGER"},
                          Ledger{257, 9, "PURCHASE_LEDGER"}, Ledger{363, 9, "PURCHASE_LEDGER"}}) {
    int live = 0;
    for (const auto& [number, r] : company_->Records(l.file)) {
      if (IsDeletedRecord(r)) continue;
      ++live;
      SCOPED_TRACE(testing::Message() << l.list << " record " << number);
      const ListRow row = Build(l.list, r, number);
      EXPECT_EQ(row.recordNumber, number);
      // The row must be exactly as wide as its layout. If it is not, the rest of this test stops,
      // because the cell positions would mean nothing.
      ASSERT_EQ(row.cells.size(), FindListGridLayout(l.list)->columns.size());
      EXPECT_EQ(Cell(l.list, row, ColumnId::kAccountRef), TextAt(r, l.table, "ACCOUNT_REF"));
      EXPECT_EQ(Cell(l.list, row, ColumnId::kName), TextAt(r, l.table, "NAME"));
      EXPECT_EQ(Cell(l.list, row, ColumnId::kBalance), Money(DoubleAt(r, l.table, "BALANCE")));
      EXPECT_EQ(Cell(l.list, row, ColumnId::kCreditLimit),
                Money(DoubleAt(r, l.table, "CREDIT_LIMIT")));
      EXPECT_EQ(Cell(l.list, row, ColumnId::kContact), TextAt(r, l.table, "CONTACT_NAME"));
      EXPECT_EQ(Cell(l.list, row, ColumnId::kTelephone), TextAt(r, l.table, "TELEPHONE"));
      // Any nonzero on-hold byte is expected to show as "Y", not only the value 1.
      EXPECT_EQ(Cell(l.list, row, ColumnId::kOnHold),
                r[OffsetOf(l.table, "ACCOUNT_ON_HOLD")] != 0 ? "Y" : "N");
    }
    // At least three live records are required, so the loop cannot pass by checking nothing.
    EXPECT_GE(live, 3) << l.list;
  }
  // Pinned figures of the demo company.
  const ListRow acme = Build(256, company_->Find(8, "ACME001"));
  EXPECT_EQ(Cell(256, acme, ColumnId::kName), "Acme Trading Ltd");
  EXPECT_EQ(Cell(256, acme, ColumnId::kBalance), "1800.36");
  const ListRow zulu = Build(256, company_->Find(8, "ZULU001"));
  // The customer list shows a negative balance signed in one column, unlike the nominal list,
  // which splits debit and credit.
  EXPECT_EQ(Cell(256, zulu, ColumnId::kBalance), "-561.93");
}

TEST_F(ListRowsTest, AccountsOnHoldOrOverTheirLimitAreColoured) {
  Bytes r = company_->Find(8, "ACME001");
  // Offsets are computed once and then reused to rewrite the same copy of a record for each case.
  const size_t hold = OffsetOf("SALES_LEDGER", "ACCOUNT_ON_HOLD");
  const size_t balance = OffsetOf("SALES_LEDGER", "BALANCE");
  const size_t limit = OffsetOf("SALES_LEDGER", "CREDIT_LIMIT");
  struct Case {
    uint8_t onHold;
    double balance, limit;
    bool coloured;
  };
  // A row is coloured when the account is on hold, or when its balance is strictly over a nonzero
  // limit. A balance of 500.01 against a limit of 500 is coloured, a balance of exactly 500 is
  // not, and a limit of 0 never colours.
  const Case cases[] = {
      {0, 100, 500, false}, {1, 100, 500, true}, {0, 500.01, 500, true},
      {0, 500, 500, false}, {0, 900, 0, false},  // no limit set
  };
  for (const Case& c : cases) {
    // Each case rewrites all three fields, so nothing carries over from the previous case.
    r[hold] = c.onHold;
    develop::EncodeDouble(r.data() + balance, c.balance);
    develop::EncodeDouble(r.data() + limit, c.limit);
    const ListRow row = Build(256, r);
    EXPECT_EQ(row.coloured, c.coloured) << c.onHold << " " << c.balance << " " << c.limit;
    EXPECT_EQ(Cell(256, row, ColumnId::kOnHold), c.onHold ? "Y" : "N");
  }
}

// Every live nominal record is checked. A balance of zero or more shows in debit, a negative
// balance shows its magnitude in credit, and the type text comes from the account-type flag bits.
TEST_F(ListRowsTest, NominalBalanceInDebitOrCreditBySignAndTypeByFlags) {
  int live = 0;
  for (const auto& [number, r] : company_->Records(10)) {
    if (IsDeletedRecord(r)) continue;
    ++live;
    const double balance = DoubleAt(r, "NOMINAL_LEDGER", "BALANCE");
    const uint8_t flags = r[OffsetOf("NOMINAL_LEDGER", "ACCOUNT_TYPE")];
    SCOPED_TRACE(TextAt(r, "NOMINAL_LEDGER", "ACCOUNT_REF"));
    const ListRow row = Build(258, r, number);
    EXPECT_EQ(Cell(258, row, ColumnId::kDebit), balance >= 0 ? Money(balance) : "");
    EXPECT_EQ(Cell(258, row, ColumnId::kCredit), balance < 0 ? Money(-balance) : "");
    // Bit 2 is tested before bit 4. For example, flags 6 read as "Bank Account", not "Control
    // Account".
    EXPECT_EQ(Cell(258, row, ColumnId::kAccountType), (flags & 2)   ? "Bank Account"
                                                      : (flags & 4) ? "Control Account"
                                                                    : "Nominal Account");
  }
  EXPECT_GE(live, 20);
  struct Pinned {
    const char* ref;
    const char* debit;
    const char* credit;
    const char* type;
  };
  // These pinned rows include a zero balance, which lands in debit as "0.00" because only a
  // balance below zero counts as credit.
  const Pinned pinned[] = {
      {"1100", "5639.90", "", "Control Account"},
      {"1200", "", "1179.72", "Bank Account"},
      {"4000", "", "1760.67", "Nominal Account"},
      {"3200", "0.00", "", "Nominal Account"},  // a zero balance is not negative
  };
  for (const Pinned& p : pinned) {
    const ListRow row = Build(258, company_->Find(10, p.ref));
    EXPECT_EQ(Cell(258, row, ColumnId::kDebit), p.debit) << p.ref;
    EXPECT_EQ(Cell(258, row, ColumnId::kCredit), p.credit) << p.ref;
    EXPECT_EQ(Cell(258, row, ColumnId::kAccountType), p.type) << p.ref;
  }
  // A tiny negative balance that rounds to nothing is still shown as a credit.
  Bytes r = company_->Find(10, "7100");
  // For -0.001, the sign picks the credit column before rounding. Money(0.001) then prints "0.00",
  // and debit stays empty.
  develop::EncodeDouble(r.data() + OffsetOf("NOMINAL_LEDGER", "BALANCE"), -0.001);
  const ListRow row = Build(258, r);
  EXPECT_EQ(Cell(258, row, ColumnId::kDebit), "");
  EXPECT_EQ(Cell(258, row, ColumnId::kCredit), "0.00");
}

// Each invoice row is checked against its record. The amount is the sum of item and carriage net
// and tax, every demo invoice shows as posted, and list 338 gives the same document-type text as
// list 261.
TEST_F(ListRowsTest, InvoiceRowsAndTheirTypeTexts) {
  std::map<int, std::string> types;
  for (const auto& [number, r] : company_->Records(1)) {
    if (IsDeletedRecord(r)) continue;
    const ListRow row = Build(261, r, number);
    // The invoice number is decoded as an unsigned 32-bit value at the catalog's offset. It keys
    // the map, so a later record with the same number replaces an earlier one.
    const int invoice =
        static_cast<int>(develop::DecodeU32(r.data() + OffsetOf("INVOICE", "INVOICE_NUMBER")));
    types[invoice] = Cell(261, row, ColumnId::kDocumentType);
    EXPECT_EQ(Cell(261, row, ColumnId::kNumber), std::to_string(invoice));
    EXPECT_EQ(Cell(261, row, ColumnId::kAccountRef), TextAt(r, "INVOICE", "ACCOUNT_REF"));
    EXPECT_EQ(Cell(261, row, ColumnId::kName), TextAt(r, "INVOICE", "NAME"));
    const double gross = DoubleAt(r, "INVOICE", "ITEMS_NET") + DoubleAt(r, "INVOICE", "ITEMS_TAX") +
                         DoubleAt(r, "INVOICE", "CARR_NET") + DoubleAt(r, "INVOICE", "CARR_TAX");
    EXPECT_EQ(Cell(261, row, ColumnId::kAmount), Money(gross)) << invoice;
    EXPECT_EQ(Cell(261, row, ColumnId::kPosted), "Y");
    EXPECT_EQ(Cell(338, Build(338, r, number), ColumnId::kDocumentType),
              Cell(261, row, ColumnId::kDocumentType));
  }
  // The demo's product and service invoices and its credit note.
  EXPECT_EQ(types[1], "Inv");
  EXPECT_EQ(types[2], "Srv");
  EXPECT_EQ(types[3], "Crd");
  EXPECT_EQ(types[6], "Inv");
  EXPECT_EQ(types[7], "Srv");
  // This reads record 1 without checking whether it is deleted, and only requires that some amount
  // text comes back.
  EXPECT_EQ(Cell(261, Build(261, company_->Records(1)[0].second), ColumnId::kAmount).empty(),
            false);

  // Every type code: the invoice rows' own texts, which stop at 8 (9 is no "Qte" here).
  Bytes r = company_->Records(1)[0].second;
  // The type code byte is rewritten in a copy of record 1. Codes 0 and 1 both read "Inv", codes 9
  // to 13 read as empty, and so does 255.
  const size_t typeAt = OffsetOf("INVOICE", "INVOICE_TYPE_CODE");
  const char* expected[] = {"Inv", "Inv", "Srv", "Crd", "Scr", "Pro", "Qte",
                            "Prs", "Sqt", "",    "",    "",    "",    ""};
  // std::size(expected) is 14, so every code from 0 through 13 is tried.
  for (uint8_t code = 0; code < std::size(expected); ++code) {
    r[typeAt] = code;
    EXPECT_EQ(Cell(261, Build(261, r), ColumnId::kDocumentType), expected[code]) << int{code};
  }
  r[typeAt] = 255;
  EXPECT_EQ(Cell(261, Build(261, r), ColumnId::kDocumentType), "");
}

TEST_F(ListRowsTest, OrderRowsShowTheirStatusTexts) {
  // Holds the last live sales record number, which must end above zero to show that the loop saw
  // at least one order.
  uint32_t number = 0;
  // Sales order 3 is part allocated and part despatched (status 5).
  std::map<int, ListRow> sales;
  for (const auto& [n, r] : company_->Records(25)) {
    if (IsDeletedRecord(r)) continue;
    // The order number is the unsigned 32-bit value at offset 0. It keys the map so that orders
    // can be looked up by number below.
    sales[static_cast<int>(develop::DecodeU32(r.data()))] = Build(267, r, n);
    number = n;
  }
  ASSERT_EQ(sales.count(3), 1u);
  EXPECT_EQ(Cell(267, sales[3], ColumnId::kDocumentType), "Ord");
  EXPECT_EQ(Cell(267, sales[3], ColumnId::kFirstStatus), "PART");
  EXPECT_EQ(Cell(267, sales[3], ColumnId::kSecondStatus), "PART");
  // If order 1 were missing, operator[] would insert an empty row, and Cell would report that the
  // column is missing.
  EXPECT_EQ(Cell(267, sales[1], ColumnId::kFirstStatus), "");
  EXPECT_EQ(Cell(267, sales[3], ColumnId::kAccountRef), "CAFE001");
  // Purchase order 3 is part delivered (status 4): a purchase order shows no state then.
  std::map<int, ListRow> purchases;
  for (const auto& [n, r] : company_->Records(28)) {
    if (!IsDeletedRecord(r))
      purchases[static_cast<int>(develop::DecodeU32(r.data()))] = Build(268, r, n);
  }
  ASSERT_EQ(purchases.count(3), 1u);
  EXPECT_EQ(Cell(268, purchases[3], ColumnId::kFirstStatus), "");
  EXPECT_EQ(Cell(268, purchases[3], ColumnId::kSecondStatus), "");
  EXPECT_EQ(Cell(268, purchases[3], ColumnId::kAccountRef), "NORPAP01");

  // Status 9 by record: a held sales order part despatched; a purchase order shows nothing.
  Bytes r = company_->Records(25)[0].second;
  // An allocated status of 9 in a sales order gives "HELD" in the first status column and "PART"
  // in the second.
  r[OffsetOf("SALES_ORDER", "ALLOCATED_STATUS_CODE")] = 9;
  ListRow row = Build(267, r);
  EXPECT_EQ(Cell(267, row, ColumnId::kFirstStatus), "HELD");
  EXPECT_EQ(Cell(267, row, ColumnId::kSecondStatus), "PART");
  Bytes p = company_->Records(28)[0].second;
  // Status 9 in a purchase order gives no text at all, while status 6 below gives "ON-ORDER" and
  // "PART".
  p[OffsetOf("PURCHASE_ORDER", "ORDER_STATUS_CODE")] = 9;
  row = Build(268, p);
  EXPECT_EQ(Cell(268, row, ColumnId::kFirstStatus), "");
  EXPECT_EQ(Cell(268, row, ColumnId::kSecondStatus), "");
  p[OffsetOf("PURCHASE_ORDER", "ORDER_STATUS_CODE")] = 6;
  row = Build(268, p);
  EXPECT_EQ(Cell(268, row, ColumnId::kFirstStatus), "ON-ORDER");
  EXPECT_EQ(Cell(268, row, ColumnId::kSecondStatus), "PART");
  EXPECT_GT(number, 0u);
}

// The product type comes from the IGNORE_STK_LVL_FLAG byte. Value 0 reads "Stock Item", 3 reads
// "Service Item", and 1, 2, 4 and 5 read "Non-Stock".
TEST_F(ListRowsTest, ProductTypesAndFigures) {
  Bytes r = company_->Find(4, "BOARD001");
  ListRow row = Build(259, r);
  EXPECT_EQ(Cell(259, row, ColumnId::kProductCode), "BOARD001");
  // The stock quantity is shown with two decimals, like money.
  EXPECT_EQ(Cell(259, row, ColumnId::kQuantityInStock), "25.00");
  EXPECT_EQ(Cell(259, row, ColumnId::kSalesPrice), Money(DoubleAt(r, "STOCK", "SALES_PRICE")));
  EXPECT_EQ(Cell(259, row, ColumnId::kProductType), "Stock Item");
  const size_t kindAt = OffsetOf("STOCK", "IGNORE_STK_LVL_FLAG");
  const char* expected[] = {"Stock Item",   "Non-Stock", "Non-Stock",
                            "Service Item", "Non-Stock", "Non-Stock"};
  for (uint8_t kind = 0; kind < std::size(expected); ++kind) {
    r[kindAt] = kind;
    EXPECT_EQ(Cell(259, Build(259, r), ColumnId::kProductType), expected[kind]) << int{kind};
  }
}

TEST_F(ListRowsTest, BankRowsShowTheirNominalBalance) {
  struct Case {
    const char* ref;
    const char* balance;
  };
  // Bank rows show the signed balance. For example, 1200's "-1179.72" is the figure the nominal
  // list shows as a credit of "1179.72".
  for (const Case& c : {Case{"1200", "-1179.72"}, Case{"1210", "224.26"}, Case{"1230", "30.27"},
                        Case{"1240", "-44.37"}}) {
    const ListRow row = Build(260, company_->Find(11, c.ref));
    EXPECT_EQ(Cell(260, row, ColumnId::kAccountRef), c.ref);
    EXPECT_EQ(Cell(260, row, ColumnId::kBalance), c.balance) << c.ref;
    EXPECT_FALSE(Cell(260, row, ColumnId::kBankType).empty()) << c.ref;
  }
}

// Builds the first live record of each listed file for 24 list types. It checks only that a layout
// and a record table exist and that the row width matches the layout.
TEST_F(ListRowsTest, EveryListTypeBuildsARowOfItsGridFromItsRecords) {
  // A builder that names a column its table lacks, or fills a grid of the wrong width,
  // fails here for the first live record of its file.
  struct Case {
    int32_t list;
    int16_t file;
  };
  const Case cases[] = {
      {256, 8},  {257, 9},   {258, 10}, {259, 4},  {260, 11}, {261, 1},  {267, 25},  {268, 28},
      {285, 34}, {288, 12},  {306, 83}, {311, 89}, {329, 19}, {334, 25}, {335, 157}, {338, 1},
      {339, 28}, {344, 168}, {362, 8},  {363, 9},  {365, 12}, {366, 12}, {370, 12},  {371, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    // ASSERT ends the test at the first list type without a layout, because the width check below
    // would dereference it.
    ASSERT_NE(FindListGridLayout(c.list), nullptr);
    EXPECT_FALSE(ListRecordTable(c.list).empty());
    bool built = false;
    for (const auto& [number, r] : company_->Records(c.file)) {
      if (IsDeletedRecord(r)) continue;
      const ListRow row = Build(c.list, r, number);
      EXPECT_EQ(row.cells.size(), FindListGridLayout(c.list)->columns.size());
      built = true;
      break;
    }
    EXPECT_TRUE(built) << "no live record in file " << c.file;
  }
}

TEST_F(ListRowsTest, ProjectRowsNameTheirStatusAndCustomer) {
  // Records 1 and 2 of file 83 are taken by position, whether or not they are deleted.
  const ListRow row = Build(306, company_->Records(83)[0].second);
  EXPECT_EQ(Cell(306, row, ColumnId::kReference), "PRJ001");
  EXPECT_EQ(Cell(306, row, ColumnId::kName), "Office refit");
  EXPECT_EQ(Cell(306, row, ColumnId::kStatus), "ACTIVE - Active");
  // Status and customer cells join a code and a name with " - ".
  EXPECT_EQ(Cell(306, row, ColumnId::kCustomer), "ACME001 - Acme Trading Ltd");
  // PRJ002: status 3, the third customer.
  const ListRow second = Build(306, company_->Records(83)[1].second);
  EXPECT_EQ(Cell(306, second, ColumnId::kStatus), "ONHOLD - On hold");
  // The expected customer name holds two bytes above 0x7F, so the cell is compared byte for byte
  // with the stored text.
  EXPECT_EQ(Cell(306, second, ColumnId::kCustomer), "CAFE001 - Caf\xE9 \xC9toile");
}

// Fund rows are filled both through FillFundRow and as list 335. The two must agree on the id and
// the type text.
TEST_F(ListRowsTest, FundRowsAsTheFundListShowsThem) {
  int live = 0;
  for (const auto& [number, r] : company_->Records(157)) {
    if (IsDeletedRecord(r)) continue;
    ++live;
    FundListRow fund;
    ASSERT_TRUE(FillFundRow(r, company_->records(), fund));
    char id[16];
    // The fund id is the unsigned 32-bit value at offset 0, zero-padded to three digits. For
    // example, 1 becomes "001".
    std::snprintf(id, sizeof id, "%03u", develop::DecodeU32(r.data()));
    EXPECT_STREQ(fund.fundId.data(), id);
    EXPECT_EQ(std::string(fund.description.data()), TextAt(r, "FUND", "DESCRIPTION"));
    EXPECT_EQ(std::string(fund.nominalCode.data()), TextAt(r, "FUND", "ACCOUNT_REF"));
    // Exact double equality holds here because both sides decode the same bytes.
    EXPECT_EQ(fund.balance, DoubleAt(r, "FUND", "BALANCE"));
    EXPECT_EQ(fund.openingBalance, DoubleAt(r, "FUND", "OPENING_BALANCE"));
    // Only record number 1 is expected to be "Unrestricted", and every other live fund is
    // "Restricted".
    EXPECT_EQ(std::string(fund.fundType.data()), number == 1 ? "Unrestricted" : "Restricted");
    const ListRow row = Build(335, r, number);
    EXPECT_EQ(Cell(335, row, ColumnId::kNumber), id);
    EXPECT_EQ(Cell(335, row, ColumnId::kFundType), std::string(fund.fundType.data()));
  }
  EXPECT_GE(live, 1);
  FundListRow fund;
  // A 208-byte record of all 0xFF bytes is refused.
  EXPECT_FALSE(FillFundRow(Bytes(208, 0xFF), company_->records(), fund));
}

TEST_F(ListRowsTest, TypesWithoutABuilderAndDeletedRecords) {
  // One context serves every call, and one customer record is fed to list types that have no
  // builder.
  ListRowContext context(company_->records());
  const Bytes record = company_->Records(8)[0].second;
  for (int32_t list : {0, 60, 255, 309, 336, 337, 367, 368, 369, 999}) {
    ListRow row;
    // Setting coloured first shows that the call clears it.
    row.coloured = true;
    // Each type without a builder returns false, but still leaves a single placeholder cell in the
    // row.
    EXPECT_FALSE(BuildListRow(list, record, 1, context, row)) << list;
    ASSERT_EQ(row.cells.size(), 1u) << list;
    EXPECT_EQ(row.cells[0], "Not implemented in listitem yet");
    EXPECT_FALSE(row.coloured);
  }
  ListRow row;
  // A customer-sized record of all 0xFF bytes makes the call return false and leaves no cells.
  EXPECT_FALSE(BuildListRow(256, Bytes(3683, 0xFF), 7, context, row));
  EXPECT_TRUE(row.cells.empty());
}

TEST_F(ListRowsTest, ActivityRowsPlaceTheGrossByTransactionType) {
  for (const auto& [number, r] : company_->Records(12)) {
    if (IsDeletedRecord(r)) continue;
    const ListRow row = Build(370, r, number);
    // The transaction type is the byte at offset 0. Type 1 puts net plus tax in debit, type 4 puts
    // it in credit, and other types are not checked.
    const int type = r[0];
    const double gross =
        DoubleAt(r, "AUDIT_HEADER", "NET_AMOUNT") + DoubleAt(r, "AUDIT_HEADER", "TAX_AMOUNT");
    SCOPED_TRACE(testing::Message() << "header " << number << " type " << type);
    // The number column holds the header's record number, not a field of the record.
    EXPECT_EQ(Cell(370, row, ColumnId::kNumber), std::to_string(number));
    if (type == 1) {  // a sales invoice is a debit of the customer
      EXPECT_EQ(Cell(370, row, ColumnId::kDebit), Money(gross));
      EXPECT_EQ(Cell(370, row, ColumnId::kCredit), "");
    } else if (type == 4) {  // a sales receipt a credit
      EXPECT_EQ(Cell(370, row, ColumnId::kCredit), Money(gross));
      EXPECT_EQ(Cell(370, row, ColumnId::kDebit), "");
    }
  }
}

TEST_F(ListRowsTest, TransactionRowsShowTheDerivedTypeAccountAndAmounts) {
  // The first transactions of the demo: SI ACME001 1001, then its receipt.
  const auto headers = company_->Records(12);
  ASSERT_GE(headers.size(), 2u);
  const Bytes& invoice = headers[0].second;
  const ListRow row = Build(288, invoice, headers[0].first);
  EXPECT_EQ(Cell(288, row, ColumnId::kNumber), std::to_string(headers[0].first));
  EXPECT_EQ(Cell(288, row, ColumnId::kTransactionType), "SI");
  EXPECT_EQ(Cell(288, row, ColumnId::kAccountRef), "ACME001");
  EXPECT_EQ(Cell(288, row, ColumnId::kReference), "1001");
  EXPECT_EQ(Cell(288, row, ColumnId::kNet), Money(DoubleAt(invoice, "AUDIT_HEADER", "NET_AMOUNT")));
  EXPECT_EQ(Cell(288, row, ColumnId::kTax), Money(DoubleAt(invoice, "AUDIT_HEADER", "TAX_AMOUNT")));
  // List 365 derives the same "SI" type text from the same header.
  EXPECT_EQ(Cell(365, Build(365, invoice, headers[0].first), ColumnId::kTransactionType), "SI");
  EXPECT_EQ(Cell(288, Build(288, headers[1].second, headers[1].first), ColumnId::kTransactionType),
            "SR");
}

// Runs without the fixture, because a brought-forward row is built from a layout and an amount,
// not from a record.
TEST(BroughtForwardRow, AmountInDebitWhenPositiveElseCredit) {
  struct Case {
    double amount;
    const char* debit;
    const char* credit;
  };
  const Case cases[] = {
      {125.456, "125.46", ""}, {-80.5, "", "80.50"}, {0, "", "0.00"}, {-0.004, "", "0.00"}};
  for (int32_t list : {366, 370, 371}) {
    const ListGridLayout& layout = *FindListGridLayout(list);
    EXPECT_EQ(BroughtForwardDetails(list), "B/Fwd Balance");
    for (const Case& c : cases) {
      ListRow row;
      ASSERT_TRUE(BuildBroughtForwardRow(layout, BroughtForwardDetails(list), c.amount, row));
      ASSERT_EQ(row.cells.size(), layout.columns.size());
      EXPECT_EQ(row.cells[ColumnIndex(layout, ColumnId::kDetails)], "B/Fwd Balance");
      EXPECT_EQ(row.cells[ColumnIndex(layout, ColumnId::kDebit)], c.debit) << c.amount;
      EXPECT_EQ(row.cells[ColumnIndex(layout, ColumnId::kCredit)], c.credit) << c.amount;
      // A brought-forward row carries record number 0, because it stands for no record.
      EXPECT_EQ(row.recordNumber, 0u);
    }
  }
  // Lists without a debit and a credit column have no brought-forward row.
  ListRow row;
  // The preset cell shows that a refused call leaves the row untouched.
  row.cells = {"kept"};
  EXPECT_FALSE(BuildBroughtForwardRow(*FindListGridLayout(256), "B/Fwd Balance", 1, row));
  EXPECT_EQ(row.cells.size(), 1u);
  EXPECT_EQ(BroughtForwardDetails(256), "");
}

// Checks that every registered layout is found again at the same address and has titled columns
// with positive widths. Each column's id must map back to its own position, so a duplicated id
// fails.
TEST(ListGridLayouts, EveryLayoutHasDistinctColumnsWithTitles) {
  for (const ListGridLayout& layout : ListGridLayouts()) {
    SCOPED_TRACE(layout.listType);
    EXPECT_EQ(FindListGridLayout(layout.listType), &layout);
    ASSERT_FALSE(layout.columns.empty());
    for (size_t i = 0; i < layout.columns.size(); ++i) {
      EXPECT_FALSE(layout.columns[i].title.empty());
      EXPECT_GT(layout.columns[i].width, 0);
      EXPECT_EQ(ColumnIndex(layout, layout.columns[i].id), static_cast<int>(i));
    }
  }
  // 309 has no layout, consistent with its use above as a list type without a builder.
  EXPECT_EQ(FindListGridLayout(309), nullptr);
}

}  // namespace
}  // namespace vl40::dialogs
