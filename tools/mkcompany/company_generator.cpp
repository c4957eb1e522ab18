// The company generator (see company_generator.h and README.md). Order of work:
// 1. create every company file empty and fill the setup and counter records;
// 2. stream the audit trail (headers, splits, allocations, the split index) in entry
//    order, keeping per account and per nominal code only the running figures and the
//    ends of their record chains; then the cleared transactions of the history files;
// 3. save the ledgers (nominal, banks, customers, suppliers), the products with their
//    categories and stock movements, documents with their item chains and memo texts,
//    currencies and departments, then the records that are deleted again (their index
//    entries become free entries);
// 4. the smaller tables that refer to all of these (company_tables.h), then the control
//    accounts, and the access file of the access-controlled variant.
//
// The demo draws its figures from two streams of the seed: the first gives the figures
// of the original demo content in the order they were always drawn, the second those of
// everything added since, so that adding content never moves an existing figure.
#include "mkcompany/company_generator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mkcompany/company_layout.h"
#include "mkcompany/company_tables.h"
#include "mkcompany/record_builder.h"
#include "mkcompany/record_stream.h"
#include "develop/bytes.h"
#include "develop/company_file_set.h"
#include "develop/dates.h"
#include "develop/index_file.h"
#include "develop/keys.h"
#include "develop/password.h"

namespace vl40::company {
namespace {

using develop::RecordFile;

// Transaction types of the audit trail.
enum TranType : uint8_t {
  kSI = 1,
  kSC = 2,
  kSR = 3,
  kSA = 4,
  kSD = 5,
  kPI = 6,
  kPC = 7,
  kPP = 8,
  kPA = 9,
  kPD = 10,
  kBP = 11,
  kBR = 12,
  kCP = 13,
  kCR = 14,
  kJD = 15,
  kJC = 16,
  kVP = 17,
  kVR = 18,
  kCC = 19,
  kCD = 20,
  kCAI = 21,
  kCAO = 22,
  kCO = 23,
  kSP = 24,
  kPR = 25,
};
constexpr int kTranTypes = 26;

// Stock movement types.
enum StockMovement : uint8_t {
  kAI = 1,
  kAO = 2,
  kGI = 3,
  kGO = 4,
  kMI = 5,
  kMO = 6,
  kGR = 7,
  kDI = 8,
  kDO = 9,
  kWO = 10,
};

// splitmix64: small, fast and the same on every machine.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  uint32_t Below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(Next() % n); }
  bool Percent(uint32_t p) { return Below(100) < p; }

 private:
  uint64_t state_;
};

uint16_t Day(int d, int m, int y) {
  const develop::DateComponents c{static_cast<int16_t>(d), static_cast<int16_t>(m),
                                  static_cast<int16_t>(y)};
  return develop::DateComponentsToNumber(&c);
}

double Money(int64_t pence) {
  return static_cast<double>(pence) / 100.0;
}

// Tax in pence at a rate in percent, rounded half up.
int64_t TaxOf(int64_t net, int rate) {
  const int64_t scaled = net * rate;
  return scaled >= 0 ? (scaled + 50) / 100 : -((-scaled + 50) / 100);
}

// An amount in pence converted at a currency's rate (units per pound), to the nearest
// unit of the currency.
int64_t Foreign(int64_t pence, double rate) {
  return rate == 1.0 ? pence : std::llround(static_cast<double>(pence) * rate);
}

// The outstanding amount of a transaction (the OUTSTANDING columns): net + tax - paid,
// kept for invoices, negated for credits, payments on account and refunds, else 0.
int64_t OutstandingPence(uint8_t type, int64_t net, int64_t tax, int64_t paid) {
  const int64_t a = net + tax - paid;
  switch (type) {
    case kSI:
    case kPI:
      return a;
    case kSC:
    case kSA:
    case kPC:
    case kPA:
    case kSP:
    case kPR:
      return -a;
    default:
      return 0;
  }
}

// Financial year 2024, starting in April.
constexpr int kFinancialYear = 2024;
constexpr uint8_t kStartMonth = 3;  // 0 = January
uint16_t YearStart() {
  return Day(1, 4, kFinancialYear);
}
uint16_t YearEnd() {
  return Day(31, 3, kFinancialYear + 1);
}

constexpr std::string_view kUser = "MANAGER";

// ---- Fixed master data ----------------------------------------------------------------

struct NominalDef {
  const char* ref;
  const char* name;
  uint8_t flags;  // layout::kNominalBank / kNominalControl
};
// The original sixteen accounts keep their record numbers; later ones follow them.
constexpr NominalDef kNominals[] = {
    {"1100", "Debtors Control Account", layout::kNominalControl},
    {"1200", "Bank Current Account", layout::kNominalBank},
    {"1210", "Bank Deposit Account", layout::kNominalBank},
    {"1230", "Petty Cash", layout::kNominalBank},
    {"2100", "Creditors Control Account", layout::kNominalControl},
    {"2200", "Sales Tax Control Account", layout::kNominalControl},
    {"2201", "Purchase Tax Control Account", layout::kNominalControl},
    {"3200", "Profit and Loss Account", 0},
    {"4000", "Sales - Products", 0},
    {"4001", "Sales - Services", 0},
    {"4002", "Sales - Caf\xE9 Bar", 0},
    {"5000", "Materials Purchased", 0},
    {"7100", "Rent and Rates", 0},
    {"7200", "Electricity", 0},
    {"7500", "Office Stationery", 0},
    {"8100", "Bad Debt Write Off", 0},
    {"1240", "Company Credit Card", layout::kNominalBank},
    {"4009", "Discounts Allowed", 0},
    {"5009", "Discounts Taken", 0},
    {"1103", "Prepayments", 0},
    {"2109", "Accruals", 0},
};
enum NominalIndex {
  kNomDebtors = 0,
  kNomBank = 1,
  kNomDeposit = 2,
  kNomPetty = 3,
  kNomCreditors = 4,
  kNomSalesTax = 5,
  kNomPurchaseTax = 6,
  kNomProfitLoss = 7,
  kNomSales = 8,
  kNomServices = 9,
  kNomCafe = 10,
  kNomMaterials = 11,
  kNomRent = 12,
  kNomPower = 13,
  kNomStationery = 14,
  kNomBadDebt = 15,
  kNomCard = 16,
  kNomDiscountAllowed = 17,
  kNomDiscountTaken = 18,
  kNomPrepayments = 19,
  kNomAccruals = 20,
};
constexpr NominalDef kDeletedNominal = {"9998", "Obsolete Account", 0};

struct BankDef {
  int nominal;  // index into kNominals: the bank's reference is its nominal code
  const char* account_name;
  const char* account_number;
  const char* sort_code;
  uint8_t type;  // layout::kBankCheque, kBankCash, kBankCreditCard
};
constexpr BankDef kBanks[] = {
    {kNomBank, "Kestrel Demo Ltd", "31926819", "40-11-62", layout::kBankCheque},
    {kNomDeposit, "Kestrel Demo Ltd Deposit", "31926827", "40-11-62", layout::kBankCheque},
    {kNomPetty, "", "", "", layout::kBankCash},
    {kNomCard, "Kestrel Demo Ltd Card", "5412 7500 0000 4242", "", layout::kBankCreditCard},
};

// Tax codes of ACCOUNT.DTA record 1.
struct TaxCodeDef {
  int code;
  double rate;
  bool included;
  uint8_t ec_sales;
  uint8_t ec_purchase;
  uint8_t related;
  uint32_t reverse_charge;
  const char* description;
};
constexpr TaxCodeDef kTaxCodes[] = {
    {0, 0.0, true, 0, 0, 0, 0, "Zero rated"},
    {1, 20.0, true, 0, 0, 0, 0, "Standard rate"},
    {2, 0.0, false, 0, 0, 0, 0, "Exempt"},
    {4, 0.0, true, 1, 0, 0, 0, "Sales to EC customers"},
    {5, 5.0, true, 0, 0, 0, 0, "Lower rate"},
    {7, 0.0, true, 0, 1, 0, 0, "Zero rated purchases from EC suppliers"},
    {8, 0.0, true, 0, 1, 1, 0, "Standard rated purchases from EC suppliers"},
    {9, 0.0, false, 0, 0, 0, 0, "Outside the scope"},
    {20, 0.0, true, 0, 0, 1, 1, "Reverse charge"},
    // Services across EC borders: a sale is on the return as a sale only (not as an EC
    // sale of goods); a purchase is charged at the related code's rate as output and
    // input tax, its net both a sale and a purchase.
    {22, 0.0, true, 2, 0, 0, 0, "Services to EC customers"},
    {23, 0.0, true, 0, 2, 1, 0, "Services from EC suppliers"},
};
constexpr uint16_t kTaxZero = 0;
constexpr uint16_t kTaxStandard = 1;
constexpr uint16_t kTaxExempt = 2;
constexpr uint16_t kTaxEcSales = 4;
constexpr uint16_t kTaxLower = 5;
constexpr uint16_t kTaxEcZeroPurchase = 7;
constexpr uint16_t kTaxEcPurchase = 8;
constexpr uint16_t kTaxOutside = 9;
constexpr uint16_t kTaxReverseCharge = 20;
constexpr uint16_t kTaxEcServicesSales = 22;
constexpr uint16_t kTaxEcServicesPurchase = 23;

// The code of a generated invoice line without tax, from a draw of 80-99 (below 80 the
// line is at the standard rate): mostly zero rated, some EC trade in goods and services,
// some exempt or under the reverse charge. None of them carries tax on the split, so the
// choice moves no amount.
uint16_t UntaxedCode(bool sales, uint32_t pick) {
  if (pick < 88) return kTaxZero;
  if (sales) {
    if (pick < 93) return kTaxEcSales;
    if (pick < 97) return kTaxEcServicesSales;
    return kTaxExempt;
  }
  if (pick < 90) return kTaxEcZeroPurchase;
  if (pick < 94) return kTaxEcPurchase;
  if (pick < 97) return kTaxEcServicesPurchase;
  return kTaxReverseCharge;
}

// The whole-percent rate of a tax code (the codes above have whole rates).
int RateOf(uint16_t code) {
  for (const TaxCodeDef& t : kTaxCodes)
    if (t.code == code) return static_cast<int>(t.rate);
  return 0;
}

// Currencies: CURRENCY.DTA record n is currency n; a stored currency byte is n - 1.
constexpr uint8_t kCurrencyUsd = 1;
constexpr uint8_t kCurrencyEur = 2;
constexpr double kRateUsd = 1.2715;
constexpr double kRateEur = 1.1702;

struct AccountDef {
  const char* ref;
  const char* name;
  const char* address[5];
  const char* contact;
  const char* telephone;
  const char* email;
  int64_t credit_limit;  // pounds
};
constexpr AccountDef kDemoCustomers[] = {
    {"ACME001",
     "Acme Trading Ltd",
     {"12 High Street", "Leeds", "West Yorkshire", "LS1 4AB", ""},
     "Jane Smith",
     "0113 496 0000",
     "accounts@acme.example",
     5000},
    {"BLANK01", "", {"", "", "", "", ""}, "", "", "", 0},
    {"CAFE001",
     "Caf\xE9 \xC9toile",
     {"", "1 Rue de la Paix", "Paris", "", "France"},
     "Chlo\xE9 Martin",
     "+33 1 23 45 67 89",
     "chloe@cafe-etoile.example",
     2000},
    {"LONGNAME",
     "The Extremely Long Named Trading Company of Great Britain Lt",
     {"Unit 1234567890, The Very Long Industrial Estate Name Here 1", "Address line two", "", "",
      "AB12 3CD"},
     "A Contact Name Of Thirty Chars",
     "01234 567890",
     "long@example.invalid",
     99999},
    {"MIXED01",
     "mIxEd CaSe Holdings \xA3 Ltd",
     {"mixed case road", "", "", "", ""},
     "bob",
     "",
     "",
     1000},
    {"ZULU001",
     "Zulu Imports",
     {"7 Harbour Way", "Hull", "", "HU1 1AA", ""},
     "Zed Zulu",
     "01482 000000",
     "",
     3000},
};
constexpr AccountDef kDeletedCustomer = {
    "OLDCUST", "Old Customer Closed Ltd", {"Gone", "", "", "", ""}, "", "", "", 0};
constexpr AccountDef kDemoSuppliers[] = {
    {"ENERGIE1",
     "\xC9nergie \xC9lectrique SA",
     {"Zone Industrielle", "Lyon", "", "", "France"},
     "\xC9milie",
     "",
     "factures@energie.example",
     10000},
    {"NORPAP01",
     "Northern Paper Supplies Ltd",
     {"Mill Lane", "Bradford", "", "BD1 1AA", ""},
     "Pat Paper",
     "01274 000000",
     "sales@norpap.example",
     8000},
    {"OFFICE01", "Office World \xA3 Direct", {"", "", "", "", ""}, "", "", "", 500},
};
constexpr AccountDef kDeletedSupplier = {
    "GONE001", "Gone Away Supplies", {"", "", "", "", ""}, "", "", "", 0};

struct ProductDef {
  const char* code;
  const char* description;
  double in_stock;
  double allocated;
  struct {
    const char* code;
    double quantity;
  } components[3];
  uint16_t category;    // STKCAT.DTA record
  int64_t sales_price;  // pence
  int64_t cost_price;
};
// KIT001 is an assembly; DESK-SET an assembly of an assembly; CYC-A and CYC-B contain
// each other (a bill of materials that must not be followed for ever).
constexpr ProductDef kDemoProducts[] = {
    {"BOARD001", "Whiteboard 1200 x 900", 25, 2, {}, 1, 8999, 4800},
    {"CAFE-CUP",
     "Caf\xE9 cup \xA3"
     "2 each",
     140,
     0,
     {},
     3,
     200,
     120},
    {"KIT001",
     "Whiteboard starter kit",
     3,
     0,
     {{"BOARD001", 1}, {"PEN001", 2}, {"PEN002", 2}},
     4,
     12000,
     8000},
    {"PEN001", "Marker pen, black", 200, 12, {}, 2, 150, 80},
    {"PEN002", "Marker pen, blue", 0, 0, {}, 2, 150, 80},
    {"DESK-SET",
     "Desk set: starter kit and two cups",
     2,
     0,
     {{"KIT001", 1}, {"CAFE-CUP", 2}},
     4,
     14500,
     9500},
    {"CYC-A", "Cyclic assembly A", 0, 0, {{"CYC-B", 1}}, 4, 1000, 500},
    {"CYC-B", "Cyclic assembly B", 0, 0, {{"CYC-A", 2}}, 4, 1000, 500},
};
constexpr ProductDef kDeletedProduct = {"OLD-STK", "Discontinued line", 0, 0, {}, 0, 0, 0};

constexpr const char* kStockCategories[] = {"Whiteboards", "Pens and markers", "Catering",
                                            "Kits and bundles"};

// Stock movements of the demo products, in each product's order (its chain).
struct MovementDef {
  const char* code;
  uint8_t type;
  int day;  // after the start of the year
  double quantity;
  double used;    // of a movement in: how much later movements out took
  int64_t price;  // cost price of a movement in, sales price of one out (pence)
  const char* reference;
  const char* details;
};
constexpr MovementDef kDemoMovements[] = {
    {"BOARD001", kAI, 0, 20, 6, 4800, "OPENING", "Opening stock"},
    {"BOARD001", kGO, 10, 5, 0, 8999, "1", "Goods out: invoice 1"},
    {"BOARD001", kGI, 30, 11, 0, 5200, "PO 2", "Goods in: purchase order 2"},
    {"BOARD001", kAO, 45, 1, 0, 4800, "PRJ001", "Issued to project PRJ001"},
    {"CAFE-CUP", kGI, 5, 150, 10, 120, "PO 4411", "Goods in"},
    {"CAFE-CUP", kGO, 40, 10, 0, 200, "2", "Goods out: sales order 2"},
    {"KIT001", kMI, 12, 4, 1, 8000, "BUILD", "Kits made up"},
    {"KIT001", kAO, 50, 1, 0, 8000, "ADJ", "Damaged in store"},
    {"PEN001", kAI, 0, 250, 50, 80, "OPENING", "Opening stock"},
    {"PEN001", kMO, 12, 8, 0, 80, "BUILD", "Used in kits"},
    {"PEN001", kGO, 20, 30, 0, 150, "1", "Goods out: invoice 1"},
    {"PEN001", kWO, 60, 12, 0, 80, "WO", "Written off: dried out"},
    {"PEN002", kGI, 5, 20, 20, 80, "PO 1", "Goods in: purchase order 1"},
    {"PEN002", kMO, 12, 8, 0, 80, "BUILD", "Used in kits"},
    {"PEN002", kGR, 25, 2, 2, 80, "3", "Returned by the customer"},
    {"PEN002", kDO, 70, 14, 0, 80, "DMG", "Damaged: out of stock"},
    {"DESK-SET", kMI, 80, 1, 0, 9500, "BUILD", "Desk sets made up"},
    {"DESK-SET", kDI, 90, 1, 0, 9500, "DMG", "Returned from display"},
};
constexpr size_t kProjectMovement = 3;  // BOARD001 issued to the project

// ---- The generator ------------------------------------------------------------------------

struct AccountState {
  std::string ref;
  std::string name;
  const AccountDef* def = nullptr;  // null for generated accounts
  uint8_t currency = 0;             // stored currency byte: 0 the base currency
  double rate = 1.0;                // units of the currency per pound
  int64_t balance = 0;
  int64_t turnover = 0;
  uint32_t first_header = 0;
  uint32_t last_header = 0;
  uint16_t first_invoice = 0;
  uint16_t last_invoice = 0;
  uint16_t last_payment = 0;
};

struct NominalState {
  std::string ref;
  std::string name;
  uint8_t flags = 0;
  int64_t balance = 0;  // debit positive
  int64_t debits = 0;
  int64_t credits = 0;
  uint32_t first_split = 0;
  uint32_t last_split = 0;
};

struct Line {
  int nominal = 0;  // index into kNominals; -1 no nominal account (project costing)
  std::string details;
  int64_t net = 0;
  int64_t tax = 0;
  int64_t paid = 0;
  uint16_t tax_code = 1;
  uint16_t department = 0;
  uint32_t first_usage = 0;
  // The foreign net when it is not the net converted at the transaction's rate (a
  // payment: the sum of what it paid in the account's currency).
  std::optional<int64_t> foreign_net;
  uint16_t dispute_code = 0;  // DISPREAS.DTA record; 0 not disputed
};

// A transaction to write: header fields and its splits.
struct Transaction {
  uint8_t type = 0;
  AccountState* account = nullptr;  // customer or supplier, else null
  std::string account_ref;
  int bank = -1;  // nominal index of the bank, -1 none
  std::string reference;
  std::string details;
  uint16_t date = 0;
  uint16_t due = 0;
  uint8_t currency = 0;
  double rate = 1.0;
  uint32_t next_in_group = 0;  // the next header paid in with this one
  bool reconciled = false;     // on a bank statement
  std::vector<Line> lines;
};

// The foreign amounts of a split: net and tax converted at the rate, and what is paid,
// which is all of it when the split is paid in full.
struct ForeignAmounts {
  int64_t net = 0, tax = 0, paid = 0;
};
ForeignAmounts ForeignOf(const Line& l, double rate) {
  ForeignAmounts f;
  f.net = l.foreign_net ? *l.foreign_net : Foreign(l.net, rate);
  f.tax = Foreign(l.tax, rate);
  f.paid = l.paid == l.net + l.tax ? f.net + f.tax : Foreign(l.paid, rate);
  return f;
}

// An allocation of part of a payment to part of an invoice: two USAGE records, one in
// the chain of each split, each naming the split it is on and the other one.
struct Allocation {
  uint32_t own = 0;    // the split whose chain holds it
  uint32_t other = 0;  // the split on the other side
  uint16_t date = 0;
  int64_t amount = 0;
  int64_t foreign = 0;
  uint8_t type = 0;  // the other side's transaction type and reference
  std::string reference;
};

struct HeaderFields {
  Field type, account, bank, reference, details, user, date, entered, due, net, tax, paid,
      foreign_net, foreign_tax, foreign_paid, paid_flag, rate, item_count, number, currency,
      disputed, bank_flag, reconciled_date;
  explicit HeaderFields(const RecordBuilder& b)
      : type(b.Resolve("TYPE", 1)),
        account(b.Resolve("SALES_PURCHASE_REF")),
        bank(b.Resolve("BANK_CODE")),
        reference(b.Resolve("INV_REF")),
        details(b.Resolve("DETAILS")),
        user(b.Resolve("USER_NAME")),
        date(b.Resolve("DATE")),
        entered(b.Resolve("DATE_ENTERED")),
        due(b.Resolve("DUE_DATE")),
        net(b.Resolve("NET_AMOUNT", 8)),
        tax(b.Resolve("TAX_AMOUNT", 8)),
        paid(b.Resolve("AMOUNT_PAID")),
        foreign_net(b.Resolve("FOREIGN_NET_AMOUNT", 8)),
        foreign_tax(b.Resolve("FOREIGN_TAX_AMOUNT", 8)),
        foreign_paid(b.Resolve("FOREIGN_AMOUNT_PAID")),
        paid_flag(b.Resolve("PAID_FLAG", 1)),
        rate(b.Resolve("FOREIGN_RATE")),
        item_count(b.Resolve("ITEM_COUNT")),
        number(b.Resolve("HEADER_NUMBER", 4)),
        currency(b.Resolve("CURRENCY", 1)),
        disputed(b.Resolve("DISPUTED")),
        bank_flag(b.Resolve("BANK_FLAG", 1)),
        reconciled_date(b.Resolve("DATE_BANK_RECONCILED")) {}
};

struct SplitFields {
  Field type, nominal, details, user, date, entered, department, tax_code, net, tax, paid,
      foreign_net, foreign_tax, foreign_paid, number, header, paid_flag, tran_number, disputed,
      dispute_code, bank_flag;
  explicit SplitFields(const RecordBuilder& b)
      : type(b.Resolve("TYPE", 1)),
        nominal(b.Resolve("NOMINAL_CODE")),
        details(b.Resolve("DETAILS")),
        user(b.Resolve("USER_NAME")),
        date(b.Resolve("DATE")),
        entered(b.Resolve("DATE_ENTERED")),
        department(b.Resolve("DEPT_NUMBER")),
        tax_code(b.Resolve("TAX_CODE", 2)),
        net(b.Resolve("NET_AMOUNT", 8)),
        tax(b.Resolve("TAX_AMOUNT", 8)),
        paid(b.Resolve("AMOUNT_PAID")),
        foreign_net(b.Resolve("FOREIGN_NET_AMOUNT", 8)),
        foreign_tax(b.Resolve("FOREIGN_TAX_AMOUNT", 8)),
        foreign_paid(b.Resolve("FOREIGN_AMOUNT_PAID")),
        number(b.Resolve("SPLIT_NUMBER", 4)),
        header(b.Resolve("HEADER_NUMBER")),
        paid_flag(b.Resolve("PAID_FLAG", 1)),
        tran_number(b.Resolve("TRAN_NUMBER")),
        disputed(b.Resolve("DISPUTED")),
        dispute_code(b.Resolve("DISPUTE_CODE")),
        bank_flag(b.Resolve("BANK_FLAG", 1)) {}
};

struct UsageFields {
  Field type, split, crossref, reference, user, date, amount, foreign;
  explicit UsageFields(const RecordBuilder& b)
      : type(b.Resolve("TYPE", 1)),
        split(b.Resolve("SPLIT_NUMBER")),
        crossref(b.Resolve("SPLIT_CROSSREF")),
        reference(b.Resolve("REFERENCE")),
        user(b.Resolve("USER_NAME")),
        date(b.Resolve("DATE")),
        amount(b.Resolve("AMOUNT")),
        foreign(b.Resolve("FOREIGN_AMOUNT")) {}
};

// How a transaction type posts: the journal line accounts of its splits and its side.
struct Posting {
  int control = -1;      // line 0: a control account (nominal index), -2 the bank, -1 none
  int tax_control = -1;  // line 2: the tax control account, -1 none
  int side = 0;          // +1 debit, -1 credit, 0 none (posts nothing)
};
Posting PostingOf(uint8_t type) {
  Posting p;
  switch (type) {
    case kSI:
    case kSC:
      p.control = kNomDebtors;
      p.tax_control = kNomSalesTax;
      break;
    case kSR:
    case kSA:
    case kSD:
    case kSP:
      p.control = kNomDebtors;
      break;
    case kPI:
    case kPC:
      p.control = kNomCreditors;
      p.tax_control = kNomPurchaseTax;
      break;
    case kPP:
    case kPA:
    case kPD:
    case kPR:
      p.control = kNomCreditors;
      break;
    case kBP:
    case kCP:
    case kVP:
      p.control = -2;
      p.tax_control = kNomPurchaseTax;
      break;
    case kBR:
    case kCR:
    case kVR:
      p.control = -2;
      p.tax_control = kNomSalesTax;
      break;
    default:
      break;
  }
  switch (type) {
    case kSI:
    case kPC:
    case kPP:
    case kPA:
    case kPD:
    case kBR:
    case kCR:
    case kJD:
    case kVR:
    case kSP:
      p.side = 1;
      break;
    case kSC:
    case kSR:
    case kSA:
    case kSD:
    case kPI:
    case kBP:
    case kCP:
    case kJC:
    case kVP:
    case kPR:
      p.side = -1;
      break;
    default:
      p.side = 0;  // project costing types take no part in the ledgers
      break;
  }
  return p;
}

struct ItemDef {
  std::string stock_code;
  std::string description;
  double quantity;
  int64_t unit_price;  // pence
  uint16_t tax_code;
  bool service;
  uint32_t text = layout::kNoMemo;  // SRVTEXT.DTA position of a service line's text
  uint32_t project = 0;             // PROJECT_ID and COST_CODE_ID of an order line
  uint32_t cost_code = 0;
  double project_allocated = 0;
  double project_issued = 0;
};

// What a document carries besides its items.
struct DocumentExtras {
  uint16_t courier = 0;  // COURWWW.DTA record
  uint8_t status = 0;    // allocation and despatch (or delivery) status code
  uint16_t despatched = 0;
};

class Generator {
 public:
  Generator(const std::string& folder, const GeneratorOptions& options)
      : folder_(folder), options_(options), rng_(options.seed), extra_(~options.seed * 31 + 7) {}

  GeneratorSummary Run() {
    Progress("files");
    CreateFiles();
    Progress("setup");
    WriteSetup();
    WriteCounterRecord();
    PlanAccounts();
    {
      AuditTrail trail(*this);
      if (options_.scale == 0) {
        Progress("transactions");
        DemoTransactions(trail);
        DemoExtraTransactions(trail);
      } else {
        ScaleTransactions(trail);
      }
      trail.Finish();
      links_.last_split = trail.NextSplit() - 1;
    }
    Progress("history");
    WriteHistory();
    Progress("nominal accounts");
    SaveNominals();
    SaveBanks();
    Progress("customers");
    SaveAccounts(customers_, develop::kLedgerCustomers, kDeletedCustomer);
    Progress("suppliers");
    SaveAccounts(suppliers_, develop::kLedgerSuppliers, kDeletedSupplier);
    Progress("products");
    SaveProducts();
    Progress("documents");
    SaveDocuments();
    Progress("tables");
    WriteCurrencies();
    WriteDepartments();
    WriteTables();
    WriteControlAccounts();
    if (options_.access) WriteAccessFile();
    return summary_;
  }

 private:
  void Progress(std::string_view what, uint64_t done = 0, uint64_t total = 0) const {
    if (options_.progress) options_.progress(what, done, total);
  }

  // ---- Files --------------------------------------------------------------------------

  RecordFile* File(int32_t number) { return &set_.files.at(static_cast<size_t>(number)); }

  void CreateFiles() {
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    if (!std::filesystem::is_directory(folder_))
      throw std::runtime_error("cannot create folder " + folder_);
    for (int k = 0; k < develop::kCompanyFileRows; ++k) {
      const develop::CompanyFileRow& row = develop::CompanyFileTableRow(k);
      if (row.name == nullptr || k == develop::kQueueDta) continue;
      if (k == develop::kAccessDta && !options_.access) continue;
      RecordFile file;
      develop::InitialiseFile(&file);
      develop::SetPathName(&file, develop::DataFilePath(folder_, row.name));
      if (!develop::FileTruncate(&file)) throw std::runtime_error("cannot create " + file.path);
    }
    // A folder generated before with access control keeps no stale access file.
    if (!options_.access) {
      RecordFile access;
      develop::InitialiseFile(&access);
      develop::SetPathName(&access, develop::DataFilePath(folder_, "ACCESS.DTA"));
      develop::FileDelete(&access);
    }
    if (!develop::InitVornFiles(&set_, folder_))
      throw std::runtime_error("the company files are incomplete in " + folder_);
  }

  void Write(int32_t file_number, uint32_t record, std::span<const uint8_t> bytes) {
    if (!develop::WriteRec(File(file_number), record, bytes))
      throw std::runtime_error("cannot write " + File(file_number)->path);
  }

  void WriteSetup() {
    RecordBuilder setup("COMPANY");
    setup.U16At(layout::kSetupDataVersion, develop::kDataFormatVersion);
    if (!options_.password.empty()) {
      const auto encoded = develop::PasswordEncoder(options_.password);
      if (!encoded) throw std::runtime_error("cannot encode the company password");
      setup.TextAt(layout::kSetupCompanyPassword, layout::kSetupPasswordWidth, *encoded);
    }
    setup.U16At(layout::kSetupAccessControl, options_.access ? 1 : 0);
    setup.U16At(layout::kSetupPriceDecimals, 2);
    setup.U16At(layout::kSetupQuantityDecimals, 2);
    setup.U8At(layout::kSetupStartMonth, kStartMonth);
    setup.U16At(layout::kSetupFinancialYear, kFinancialYear);
    for (const size_t mode : {layout::kSetupSalesAgingMode, layout::kSetupPurchaseAgingMode})
      setup.U8At(mode, 0);  // aged by days
    for (const size_t limits : {layout::kSetupSalesAgingLimits, layout::kSetupPurchaseAgingLimits})
      for (int i = 0; i < 4; ++i) setup.U16At(limits + 2u * i, static_cast<uint16_t>(30 * (i + 1)));
    char id[64];
    std::snprintf(id, sizeof id, "{%08X-%04X-%04X-%04X-%012llX}",
                  static_cast<unsigned>(rng_.Next()), static_cast<unsigned>(rng_.Below(65536)),
                  static_cast<unsigned>(rng_.Below(65536)),
                  static_cast<unsigned>(rng_.Below(65536)),
                  static_cast<unsigned long long>(rng_.Next() & 0xFFFFFFFFFFFFULL));
    setup.TextAt(layout::kSetupCompanyId, layout::kSetupCompanyIdWidth, id);
    // The company's name and addresses, shown on layouts; its VAT scheme (with the
    // flat-rate percentage of the flat-rate schemes), T9 for transactions outside VAT,
    // chart 1 the default chart.
    setup.Text("NAME", "Kestrel Demo Ltd")
        .Text("ADDRESS_1", "Kestrel House")
        .Text("ADDRESS_2", "")
        .Text("ADDRESS_3", "14 Aire Street")
        .Text("ADDRESS_4", "Leeds")
        .Text("ADDRESS_5", "LS1 4PR")
        .Text("TELEPHONE", "0113 496 0123")
        .Text("E_MAIL", "accounts@kestrel.example")
        .Text("WEB_ADDRESS", "www.kestrel.example")
        .Text("VAT_REG_NUMBER", "GB 123 4567 89")
        .Text("DEL_NAME", "Kestrel Demo Ltd (goods in)")
        .Text("DEL_ADDRESS_1", "Unit 3, Canal Wharf")
        .Text("DEL_ADDRESS_2", "Leeds")
        .Integer("VAT_CASH", options_.vat_scheme)
        .Number("FLAT_RATE_VAT_PERCENT",
                options_.vat_scheme == 2 || options_.vat_scheme == 3 ? kFlatRatePercent : 0.0)
        .Integer(setup.Resolve("NON_VAT_TAX_CODE"), kTaxOutside)
        .Integer("DEFAULT_CHART", 1)
        .Integer("DEFAULT_CREDIT_BUREAU", 1)
        .Integer("PAYMENT_DUE_SALES", 30)
        .Integer("PAYMENT_DUE_PURCHASE", 30)
        .Text("CASH_REGISTER_BANK", "1230")
        .U8At(layout::kSetupLayoutFlag, 1);
    Write(develop::kSetupDta, 1, setup.bytes());
  }

  void WriteCounterRecord() {
    counter_.assign(static_cast<size_t>(File(develop::kAccountDta)->record_length), 0);
    for (const TaxCodeDef& t : kTaxCodes) {
      uint8_t* entry = counter_.data() + layout::kTaxCodeTable +
                       layout::kTaxCodeEntry * static_cast<size_t>(t.code);
      develop::EncodeDouble(entry, t.rate);
      entry[layout::kTaxCodeIncluded] = t.included ? 1 : 0;
      entry[layout::kTaxCodeEcSales] = t.ec_sales;
      entry[layout::kTaxCodeEcPurchase] = t.ec_purchase;
      entry[layout::kTaxCodeRelated] = t.related;
      develop::EncodeU32(entry + layout::kTaxCodeReverseCharge, t.reverse_charge);
      const std::string_view text = t.description;
      std::copy(text.begin(), text.end(), entry + layout::kTaxCodeDescription);
    }
    Write(develop::kAccountDta, 1, counter_);
    // The item files keep their first record in reserve: scans start at record 2.
    for (const int32_t items : {develop::kInvItemDta, develop::kSaoItemDta, develop::kPuoItemDta}) {
      std::vector<uint8_t> reserved(static_cast<size_t>(File(items)->record_length), 0);
      Write(items, 1, reserved);
    }
  }

  // ---- Accounts -------------------------------------------------------------------------

  void PlanAccounts() {
    for (const NominalDef& n : kNominals) nominals_.push_back({n.ref, n.name, n.flags});
    if (options_.scale == 0) {
      for (const AccountDef& d : kDemoCustomers) customers_.push_back({d.ref, d.name, &d});
      for (const AccountDef& d : kDemoSuppliers) suppliers_.push_back({d.ref, d.name, &d});
      // ENERGIE1 trades in euros.
      suppliers_[0].currency = kCurrencyEur;
      suppliers_[0].rate = kRateEur;
      return;
    }
    static constexpr const char* kFirst[] = {"Acme",       "Bright",  "Castle",  "Delta", "Eagle",
                                             "Falcon",     "Granite", "Harbour", "Ivy",   "Juniper",
                                             "Kingfisher", "Lark",    "Maple",   "North", "Oak"};
    static constexpr const char* kSecond[] = {"Trading",   "Supplies", "Engineering", "Foods",
                                              "Logistics", "Design",   "Services",    "Holdings"};
    const auto name = [&](uint32_t i) {
      return std::string(kFirst[i % std::size(kFirst)]) + " " +
             kSecond[(i / std::size(kFirst)) % std::size(kSecond)] + " " + std::to_string(i) +
             " Ltd";
    };
    const uint64_t customers = std::clamp<uint64_t>(options_.scale / 200, 6, 20000);
    const uint64_t suppliers = std::clamp<uint64_t>(options_.scale / 500, 3, 5000);
    char ref[16];
    for (uint32_t i = 1; i <= customers; ++i) {
      std::snprintf(ref, sizeof ref, "C%06u", i);
      customers_.push_back({ref, name(rng_.Below(100000))});
      // One customer in twenty-five pays in dollars.
      if (i % 25 == 0) {
        customers_.back().currency = kCurrencyUsd;
        customers_.back().rate = kRateUsd;
      }
    }
    for (uint32_t i = 1; i <= suppliers; ++i) {
      std::snprintf(ref, sizeof ref, "S%06u", i);
      suppliers_.push_back({ref, name(rng_.Below(100000))});
      // One supplier in ten invoices in euros.
      if (i % 10 == 0) {
        suppliers_.back().currency = kCurrencyEur;
        suppliers_.back().rate = kRateEur;
      }
    }
  }

  // ---- The audit trail ------------------------------------------------------------------

  class AuditTrail {
   public:
    explicit AuditTrail(Generator& g)
        : g_(g),
          headers_(g.File(develop::kHeaderDta)),
          splits_(g.File(develop::kSplitsDta)),
          usages_(g.File(37)),
          split_index_(g.File(108)),
          header_("AUDIT_HEADER"),
          split_("AUDIT_SPLIT"),
          usage_("AUDIT_USAGE"),
          hf_(header_),
          sf_(split_),
          uf_(usage_) {}

    uint32_t NextHeader() const { return headers_.NextRecordNumber(); }
    uint32_t NextSplit() const { return splits_.NextRecordNumber(); }
    uint32_t NextUsage() const { return usages_.NextRecordNumber(); }
    uint32_t splits_written() const { return splits_written_; }
    // The first split and header written of a transaction type; 0 none.
    uint32_t FirstSplitOf(uint8_t type) const { return first_split_of_type_[type]; }
    uint32_t FirstHeaderOf(uint8_t type) const { return first_header_of_type_[type]; }

    // Writes the transaction; returns its header number. Split k gets NextSplit() + k.
    uint32_t Write(const Transaction& t) {
      const uint32_t header_number = headers_.NextRecordNumber();
      const uint32_t first_split = splits_.NextRecordNumber();
      int64_t net = 0, tax = 0, paid = 0;
      ForeignAmounts foreign;
      for (const Line& l : t.lines) {
        net += l.net;
        tax += l.tax;
        paid += l.paid;
        const ForeignAmounts f = ForeignOf(l, t.rate);
        foreign.net += f.net;
        foreign.tax += f.tax;
        foreign.paid += f.paid;
      }
      bool disputed = false;
      for (const Line& l : t.lines) disputed = disputed || l.dispute_code != 0;
      const double stamp_fraction = 0.375 + 0.001 * static_cast<double>(header_number % 100);
      header_.Clear();
      header_.Integer(hf_.type, t.type)
          .Text(hf_.account, t.account_ref)
          .Text(hf_.bank, t.bank >= 0 ? g_.nominals_[static_cast<size_t>(t.bank)].ref : "")
          .Text(hf_.reference, t.reference)
          .Text(hf_.details, t.details)
          .Text(hf_.user, kUser)
          .Integer(hf_.date, t.date)
          .Integer(hf_.entered, t.date)
          .Integer(hf_.due, t.due)
          .Number(hf_.net, Money(net))
          .Number(hf_.tax, Money(tax))
          .Number(hf_.paid, Money(paid))
          .Number(hf_.foreign_net, Money(foreign.net))
          .Number(hf_.foreign_tax, Money(foreign.tax))
          .Number(hf_.foreign_paid, Money(foreign.paid))
          .Integer(hf_.paid_flag, net + tax == paid ? 1 : 0)
          .Integer(hf_.currency, t.currency)
          .Number(hf_.rate, t.rate)
          .Integer(hf_.item_count, static_cast<int64_t>(t.lines.size()))
          .Integer(hf_.number, header_number)
          .Integer(hf_.disputed, disputed ? 1 : 0)
          .U32At(layout::kHeaderFirstSplit, first_split)
          .U32At(layout::kHeaderNextInGroup, t.next_in_group)
          .Stamps(t.date, stamp_fraction);
      if (t.reconciled) header_.Integer(hf_.bank_flag, 'R').Integer(hf_.reconciled_date, t.date);
      headers_.Append(header_.bytes());
      if (t.account != nullptr) {
        AccountState& a = *t.account;
        if (a.last_header != 0)
          headers_.PatchU32(a.last_header, layout::kHeaderNextOfAccount, header_number);
        else
          a.first_header = header_number;
        a.last_header = header_number;
        a.balance += OutstandingPence(t.type, net, tax, paid);
      }
      if (first_header_of_type_[t.type] == 0) {
        first_header_of_type_[t.type] = header_number;
        first_split_of_type_[t.type] = first_split;
      }
      for (size_t k = 0; k < t.lines.size(); ++k) {
        const Line& l = t.lines[k];
        const ForeignAmounts f = ForeignOf(l, t.rate);
        const uint32_t number = first_split + static_cast<uint32_t>(k);
        NominalState* n = l.nominal >= 0 ? &g_.nominals_[static_cast<size_t>(l.nominal)] : nullptr;
        split_.Clear();
        split_.Integer(sf_.type, t.type)
            .Text(sf_.nominal, n != nullptr ? n->ref : "")
            .Text(sf_.details, l.details)
            .Text(sf_.user, kUser)
            .Integer(sf_.date, t.date)
            .Integer(sf_.entered, t.date)
            .Integer(sf_.department, l.department)
            .Integer(sf_.tax_code, l.tax_code)
            .Number(sf_.net, Money(l.net))
            .Number(sf_.tax, Money(l.tax))
            .Number(sf_.paid, Money(l.paid))
            .Number(sf_.foreign_net, Money(f.net))
            .Number(sf_.foreign_tax, Money(f.tax))
            .Number(sf_.foreign_paid, Money(f.paid))
            .Integer(sf_.number, number)
            .Integer(sf_.header, header_number)
            .Integer(sf_.paid_flag, l.net + l.tax == l.paid ? 1 : 0)
            .Integer(sf_.tran_number, number)
            .Integer(sf_.disputed, l.dispute_code != 0 ? 1 : 0)
            .Integer(sf_.dispute_code, l.dispute_code)
            .U32At(layout::kSplitNextOfHeader, k + 1 < t.lines.size() ? number + 1 : 0)
            .U32At(layout::kSplitFirstUsage, l.first_usage)
            .Stamps(t.date, stamp_fraction);
        if (t.reconciled) split_.Integer(sf_.bank_flag, 'R');
        splits_.Append(split_.bytes());
        if (n != nullptr) {
          if (n->last_split != 0)
            splits_.PatchU32(n->last_split, layout::kSplitNextOfNominal, number);
          else
            n->first_split = number;
          n->last_split = number;
        }
        // The split index is keyed by transaction number, which rises with the record
        // number: its entries are written in key order, no sort needed.
        uint8_t entry[8];
        develop::EncodeU32(entry, number);
        develop::EncodeU32(entry + 4, number);
        split_index_.Append(entry);
        g_.PostJournalLines(t, l);
        ++splits_written_;
      }
      ++g_.summary_.headers;
      g_.summary_.splits += static_cast<uint32_t>(t.lines.size());
      return header_number;
    }

    // Writes the chain of allocation records of one split.
    void WriteAllocations(const std::vector<Allocation>& chain) {
      for (size_t k = 0; k < chain.size(); ++k) {
        const Allocation& a = chain[k];
        const uint32_t number = usages_.NextRecordNumber();
        usage_.Clear();
        usage_.Integer(uf_.type, a.type)
            .Integer(uf_.split, a.own)
            .Integer(uf_.crossref, a.other)
            .Text(uf_.reference, a.reference)
            .Text(uf_.user, kUser)
            .Integer(uf_.date, a.date)
            .Number(uf_.amount, Money(a.amount))
            .Number(uf_.foreign, Money(a.foreign))
            .U32At(layout::kUsageNext, k + 1 < chain.size() ? number + 1 : 0)
            .Stamps(a.date, 0.5);
        usages_.Append(usage_.bytes());
        ++g_.summary_.allocations;
      }
    }

    void Finish() {
      headers_.Finish();
      splits_.Finish();
      usages_.Finish();
      split_index_.Finish();
    }

   private:
    Generator& g_;
    RecordStream headers_, splits_, usages_, split_index_;
    RecordBuilder header_, split_, usage_;
    HeaderFields hf_;
    SplitFields sf_;
    UsageFields uf_;
    uint32_t splits_written_ = 0;
    std::array<uint32_t, kTranTypes> first_split_of_type_{};
    std::array<uint32_t, kTranTypes> first_header_of_type_{};
  };

  // Journal lines of a split, by type: the control account (or the bank), the split's
  // nominal code and the tax control account, on the type's side and the reverse (debit
  // positive). Types without a side post nothing.
  void PostJournalLines(const Transaction& t, const Line& l) {
    const Posting p = PostingOf(t.type);
    if (p.side == 0) return;
    const int control = p.control == -2 ? t.bank : p.control;
    const auto post = [&](int nominal, int s, int64_t amount) {
      NominalState& n = nominals_[static_cast<size_t>(nominal)];
      n.balance += s * amount;
      (s > 0 ? n.debits : n.credits) += amount;
    };
    if (control < 0) {
      post(l.nominal, p.side, l.net + l.tax);
    } else if (p.tax_control < 0) {
      post(control, p.side, l.net + l.tax);
      post(l.nominal, -p.side, l.net + l.tax);
    } else {
      post(control, p.side, l.net + l.tax);
      post(l.nominal, -p.side, l.net);
      post(p.tax_control, -p.side, l.tax);
    }
  }

  struct LedgerKinds {
    uint8_t invoice, credit, payment, on_account, discount, refund;
    std::vector<AccountState>* accounts;
    int nominals[3];
    const char* invoice_text;
    int discount_nominal;
  };
  LedgerKinds Sales() {
    return {kSI,         kSC,
            kSR,         kSA,
            kSD,         kSP,
            &customers_, {kNomSales, kNomServices, kNomCafe},
            "Sales",     kNomDiscountAllowed};
  }
  LedgerKinds Purchases() {
    return {kPI,         kPC,
            kPP,         kPA,
            kPD,         kPR,
            &suppliers_, {kNomMaterials, kNomStationery, kNomPower},
            "Purchase",  kNomDiscountTaken};
  }

  uint16_t Clamp(uint32_t date) const {
    return static_cast<uint16_t>(std::min<uint32_t>(date, YearEnd()));
  }

  // A transaction of an account, in the account's currency.
  static Transaction For(AccountState& a, uint8_t type) {
    Transaction t;
    t.type = type;
    t.account = &a;
    t.account_ref = a.ref;
    t.currency = a.currency;
    t.rate = a.rate;
    return t;
  }

  // An invoice of 1-3 splits and, when it is paid in full or part (`paid_percent` 100 or
  // 1-99), the payment allocated to it.
  void Invoice(AuditTrail& trail, const LedgerKinds& k, AccountState& a, uint16_t date, int lines,
               int paid_percent) {
    Transaction inv = InvoiceLines(k, a, date, lines, rng_);
    const int64_t gross = GrossOf(inv);
    const int64_t payment = paid_percent >= 100 ? gross : gross * paid_percent / 100;
    if (payment <= 0) {
      trail.Write(inv);
      return;
    }
    const uint16_t paid_on = Clamp(date + 5u + rng_.Below(35));
    // Record numbers are known before anything is written: the invoice's splits, then the
    // payment's split; the allocation records follow in the same order.
    const uint32_t first_split = trail.NextSplit();
    const uint32_t payment_split = first_split + static_cast<uint32_t>(lines);
    uint32_t usage = trail.NextUsage();
    std::vector<std::vector<Allocation>> invoice_sides;
    std::vector<Allocation> payment_side;
    int64_t left = payment;
    int64_t payment_foreign = 0;
    for (size_t i = 0; i < inv.lines.size() && left > 0; ++i) {
      Line& l = inv.lines[i];
      l.paid = std::min(left, l.net + l.tax);
      left -= l.paid;
      l.first_usage = usage++;
      const int64_t foreign = ForeignOf(l, inv.rate).paid;
      payment_foreign += foreign;
      const uint32_t split = first_split + static_cast<uint32_t>(i);
      invoice_sides.push_back({{split, payment_split, paid_on, l.paid, foreign, k.payment, ""}});
      payment_side.push_back(
          {payment_split, split, paid_on, l.paid, foreign, inv.type, inv.reference});
    }
    trail.Write(inv);
    Transaction pay = For(a, k.payment);
    pay.bank = kNomBank;
    pay.reference =
        rng_.Percent(50) ? "BACS" : "CHQ " + std::to_string(100000 + rng_.Below(900000));
    pay.details = k.payment == kSR ? "Sales Receipt" : "Purchase Payment";
    pay.date = paid_on;
    Line l;
    l.nominal = kNomBank;
    l.details = pay.details;
    l.net = payment;
    l.paid = payment;
    l.tax_code = kTaxOutside;
    l.first_usage = usage;
    l.foreign_net = payment_foreign;
    CarryVat(l, pay.type, inv);
    pay.lines.push_back(std::move(l));
    trail.Write(pay);
    for (auto& side : invoice_sides) {
      side.front().reference = pay.reference;
      trail.WriteAllocations(side);
    }
    trail.WriteAllocations(payment_side);
    a.last_payment = std::max(a.last_payment, paid_on);
  }

  // The lines of an invoice of 1-3 random splits, drawn from `rng`; the account's
  // invoice dates and turnover take it in.
  Transaction InvoiceLines(const LedgerKinds& k, AccountState& a, uint16_t date, int lines,
                           Rng& rng) {
    Transaction inv = For(a, k.invoice);
    inv.reference = std::to_string(++invoice_reference_);
    inv.details = std::string(k.invoice_text) + " invoice";
    inv.date = date;
    inv.due = Clamp(date + 30u);
    for (int i = 0; i < lines; ++i) {
      Line l;
      l.nominal = k.nominals[rng.Below(3)];
      l.details = i == 0 ? inv.details : "Line " + std::to_string(i + 1);
      l.net = 500 + static_cast<int64_t>(rng.Below(150000));
      // The demo keeps its zero-rated lines; a large company spreads them over the codes
      // without tax (the same draw either way, so no other figure moves).
      const uint32_t pick = rng.Below(100);
      l.tax_code = pick < 80             ? kTaxStandard
                   : options_.scale == 0 ? kTaxZero
                                         : UntaxedCode(k.invoice == kSI, pick);
      l.tax = TaxOf(l.net, RateOf(l.tax_code));
      l.department = static_cast<uint16_t>(rng.Below(3));
      inv.lines.push_back(std::move(l));
    }
    TakeInvoice(a, inv);
    return inv;
  }

  // Whether the company accounts for the VAT of a payment of this type (SR or PP) when
  // it is paid: under the cash accounting schemes (1 and 3) both ways, under scheme 4 for
  // what it sells.
  bool AccountsWhenPaid(uint8_t payment_type) const {
    return options_.vat_scheme == 1 || options_.vat_scheme == 3 ||
           (options_.vat_scheme == 4 && payment_type == kSR);
  }

  // Under a scheme that accounts for VAT when it is paid the payment of an invoice
  // carries the invoice's VAT: the tax code of its first taxed line (else of its first
  // line) and the share of its tax that the payment pays; the net is the rest, so the
  // amount paid (and every posting, allocation and balance) stays as it is. The foreign
  // net, when already known, gives up the tax converted at the invoice's rate.
  void CarryVat(Line& payment, uint8_t payment_type, const Transaction& invoice) const {
    if (!AccountsWhenPaid(payment_type) || invoice.lines.empty()) return;
    int64_t gross = 0, tax = 0;
    const Line* taxed = nullptr;
    for (const Line& l : invoice.lines) {
      gross += l.net + l.tax;
      tax += l.tax;
      if (taxed == nullptr && l.tax != 0) taxed = &l;
    }
    const int64_t amount = payment.net + payment.tax;
    const int64_t share = gross == 0
                              ? 0
                              : std::llround(static_cast<double>(amount) *
                                             static_cast<double>(tax) / static_cast<double>(gross));
    payment.tax_code = (taxed != nullptr ? *taxed : invoice.lines.front()).tax_code;
    payment.tax = share;
    payment.net = amount - share;
    if (payment.foreign_net) *payment.foreign_net -= Foreign(share, invoice.rate);
  }

  static int64_t GrossOf(const Transaction& t) {
    int64_t gross = 0;
    for (const Line& l : t.lines) gross += l.net + l.tax;
    return gross;
  }

  static void TakeInvoice(AccountState& a, const Transaction& inv) {
    for (const Line& l : inv.lines) a.turnover += l.net;
    if (a.first_invoice == 0) a.first_invoice = inv.date;
    a.last_invoice = std::max(a.last_invoice, inv.date);
  }

  // Writes `target` and the one-split transactions that settle it in full, allocated to
  // its splits in order (two USAGE records per allocation, one on each split's chain).
  // The first `grouped` payers were paid in together: each header names the next.
  void WriteSettled(AuditTrail& trail, Transaction& target, std::vector<Transaction>& payers,
                    size_t grouped = 0) {
    struct Part {
      size_t line, payer;
      int64_t amount, foreign;
    };
    // Payments of an invoice may carry its VAT (discounts never do).
    if (target.type == kSI || target.type == kPI) {
      for (Transaction& payer : payers) {
        if (payer.type == kSR || payer.type == kPP)
          CarryVat(payer.lines.front(), payer.type, target);
      }
    }
    std::vector<Part> parts;
    const size_t n = target.lines.size();
    std::vector<int64_t> paid(n, 0);
    size_t i = 0;
    for (size_t p = 0; p < payers.size(); ++p) {
      int64_t left = payers[p].lines.front().net + payers[p].lines.front().tax;
      int64_t foreign = 0;
      while (left > 0 && i < n) {
        const Line& l = target.lines[i];
        const int64_t gross = l.net + l.tax;
        const int64_t take = std::min(left, gross - paid[i]);
        // The foreign part is the difference of what is paid in the currency before and
        // after, so that the parts of a split add up to its foreign amount paid.
        const ForeignAmounts whole = ForeignOf(l, target.rate);
        const auto paid_foreign = [&](int64_t base) {
          return base == gross ? whole.net + whole.tax : Foreign(base, target.rate);
        };
        const int64_t part = paid_foreign(paid[i] + take) - paid_foreign(paid[i]);
        parts.push_back({i, p, take, part});
        foreign += part;
        paid[i] += take;
        left -= take;
        if (paid[i] == gross) ++i;
      }
      if (left != 0) throw std::logic_error("a settlement pays more than the transaction owes");
      // What was paid in the currency is the foreign net and tax together.
      payers[p].lines.front().foreign_net =
          foreign - Foreign(payers[p].lines.front().tax, target.rate);
      payers[p].lines.front().paid = payers[p].lines.front().net + payers[p].lines.front().tax;
    }
    const uint32_t first_split = trail.NextSplit();
    const uint32_t first_header = trail.NextHeader();
    const auto payer_split = [&](size_t p) { return first_split + static_cast<uint32_t>(n + p); };
    uint32_t usage = trail.NextUsage();
    std::vector<std::vector<Allocation>> chains;
    for (size_t line = 0; line < n; ++line) {
      target.lines[line].paid = paid[line];
      std::vector<Allocation> chain;
      for (const Part& part : parts) {
        if (part.line != line) continue;
        const Transaction& payer = payers[part.payer];
        chain.push_back({first_split + static_cast<uint32_t>(line), payer_split(part.payer),
                         payer.date, part.amount, part.foreign, payer.type, payer.reference});
      }
      target.lines[line].first_usage = chain.empty() ? 0 : usage;
      usage += static_cast<uint32_t>(chain.size());
      chains.push_back(std::move(chain));
    }
    for (size_t p = 0; p < payers.size(); ++p) {
      std::vector<Allocation> chain;
      for (const Part& part : parts) {
        if (part.payer != p) continue;
        chain.push_back({payer_split(p), first_split + static_cast<uint32_t>(part.line),
                         payers[p].date, part.amount, part.foreign, target.type, target.reference});
      }
      payers[p].lines.front().first_usage = chain.empty() ? 0 : usage;
      usage += static_cast<uint32_t>(chain.size());
      if (p + 1 < grouped) payers[p].next_in_group = first_header + static_cast<uint32_t>(p + 2);
      chains.push_back(std::move(chain));
    }
    trail.Write(target);
    for (const Transaction& payer : payers) {
      trail.Write(payer);
      if (payer.account != nullptr)
        payer.account->last_payment = std::max(payer.account->last_payment, payer.date);
    }
    for (const auto& chain : chains) trail.WriteAllocations(chain);
  }

  // A one-split transaction of an account: a payment or refund through the bank, or a
  // discount to the discount account.
  static Transaction Payment(AccountState& a, uint8_t type, uint16_t date, int64_t amount,
                             std::string reference, std::string details, int nominal, int bank) {
    Transaction t = For(a, type);
    t.bank = bank;
    t.reference = std::move(reference);
    t.details = std::move(details);
    t.date = date;
    Line l;
    l.nominal = nominal;
    l.details = t.details;
    l.net = amount;
    l.tax_code = kTaxOutside;
    t.lines.push_back(std::move(l));
    return t;
  }

  // An invoice paid in full less a settlement discount of 2.5 per cent.
  void InvoiceWithDiscount(AuditTrail& trail, const LedgerKinds& k, AccountState& a, uint16_t date,
                           int lines, Rng& rng) {
    Transaction inv = InvoiceLines(k, a, date, lines, rng);
    const int64_t gross = GrossOf(inv);
    const int64_t discount = gross / 40;
    const uint16_t paid_on = Clamp(date + 3u + rng.Below(20));
    std::vector<Transaction> payers;
    payers.push_back(Payment(a, k.payment, paid_on, gross - discount, "BACS",
                             k.payment == kSR ? "Sales Receipt" : "Purchase Payment", kNomBank,
                             kNomBank));
    if (discount > 0)
      payers.push_back(Payment(a, k.discount, paid_on, discount, "DISC " + inv.reference,
                               "Settlement discount", k.discount_nominal, -1));
    WriteSettled(trail, inv, payers);
  }

  // A payment on account that is paid back: both settle each other in full.
  void RefundedOnAccount(AuditTrail& trail, const LedgerKinds& k, AccountState& a, uint16_t date,
                         int64_t amount, Rng& rng) {
    Transaction on_account = Payment(a, k.on_account, date, amount, "On account",
                                     "Payment on account", kNomBank, kNomBank);
    std::vector<Transaction> refund;
    refund.push_back(Payment(a, k.refund, Clamp(date + 7u + rng.Below(14)), amount, "Refund",
                             k.refund == kSP ? "Refund to customer" : "Refund from supplier",
                             kNomBank, kNomBank));
    WriteSettled(trail, on_account, refund);
  }

  // A credit note or a payment on account, left unallocated.
  void Unallocated(AuditTrail& trail, const LedgerKinds& k, AccountState& a, uint16_t date,
                   bool credit) {
    Transaction t = For(a, credit ? k.credit : k.on_account);
    t.reference = credit ? "CN" + std::to_string(++credit_reference_) : "On account";
    t.details = credit ? "Credit for returned goods" : "Payment on account";
    t.date = date;
    Line l;
    l.details = t.details;
    l.net = 1000 + static_cast<int64_t>(rng_.Below(40000));
    if (credit) {
      l.nominal = k.nominals[0];
      l.tax = TaxOf(l.net, 20);
      a.turnover -= l.net;
    } else {
      t.bank = kNomBank;
      l.nominal = kNomBank;
      l.tax_code = kTaxOutside;
    }
    t.lines.push_back(std::move(l));
    trail.Write(t);
  }

  // A bank payment or receipt to nominal accounts; `negative_line` adds a refund line with
  // a negative net amount.
  void BankEntry(AuditTrail& trail, uint8_t type, uint16_t date, int lines, bool negative_line) {
    Transaction t;
    t.type = type;
    t.bank = rng_.Percent(80) ? kNomBank : kNomPetty;
    t.account_ref = nominals_[static_cast<size_t>(t.bank)].ref;
    t.reference = type == kBP ? "DD" : "PAYIN";
    t.details = type == kBP ? "Bank payment" : "Bank receipt";
    t.date = date;
    static constexpr int kPayments[] = {kNomRent, kNomPower, kNomStationery};
    for (int i = 0; i < lines; ++i) {
      Line l;
      l.nominal = type == kBP ? kPayments[rng_.Below(3)] : kNomServices;
      l.details = t.details;
      l.net = 200 + static_cast<int64_t>(rng_.Below(90000));
      l.tax_code = kTaxStandard;
      l.tax = TaxOf(l.net, 20);
      t.lines.push_back(std::move(l));
    }
    if (negative_line) {
      Line l;
      l.nominal = t.lines.front().nominal;
      l.details = "Refund of overcharge";
      l.net = -(100 + static_cast<int64_t>(rng_.Below(100)));
      l.tax = TaxOf(l.net, 20);
      t.lines.push_back(std::move(l));
    }
    trail.Write(t);
  }

  // A one-split payment or receipt of a cash or credit card account (CP, CR, VP, VR).
  uint32_t CashEntry(AuditTrail& trail, uint8_t type, int bank, uint16_t date, int nominal,
                     int64_t net, const char* reference, const char* details) {
    Transaction t;
    t.type = type;
    t.bank = bank;
    t.account_ref = nominals_[static_cast<size_t>(bank)].ref;
    t.reference = reference;
    t.details = details;
    t.date = date;
    Line l;
    l.nominal = nominal;
    l.details = details;
    l.net = net;
    l.tax_code = kTaxStandard;
    l.tax = TaxOf(net, 20);
    t.lines.push_back(std::move(l));
    const uint32_t split = trail.NextSplit();
    trail.Write(t);
    return split;
  }

  // A project costing entry (CC, CD, CAI, CAO, CO): in the audit trail for the project's
  // figures, on no nominal account and posting nothing to the ledgers.
  uint32_t CostingEntry(AuditTrail& trail, uint8_t type, uint16_t date, int64_t net,
                        const char* details) {
    Transaction t;
    t.type = type;
    t.reference = "PRJ001";
    t.details = details;
    t.date = date;
    Line l;
    l.nominal = -1;
    l.details = details;
    l.net = net;
    l.tax_code = kTaxOutside;
    t.lines.push_back(std::move(l));
    const uint32_t split = trail.NextSplit();
    trail.Write(t);
    return split;
  }

  // A journal: a debit and a credit transaction of the same amount.
  void Journal(AuditTrail& trail, uint16_t date, int debit, int credit) {
    const int64_t amount = 1000 + static_cast<int64_t>(rng_.Below(50000));
    for (const auto& [type, nominal] : {std::pair{kJD, debit}, std::pair{kJC, credit}}) {
      Transaction t;
      t.type = type;
      t.account_ref = nominals_[static_cast<size_t>(nominal)].ref;
      t.reference = "JNL" + std::to_string(journal_reference_ + 1);
      t.details = "Transfer between accounts";
      t.date = date;
      Line l;
      l.nominal = nominal;
      l.details = t.details;
      l.net = amount;
      l.tax_code = kTaxOutside;
      t.lines.push_back(std::move(l));
      trail.Write(t);
    }
    ++journal_reference_;
  }

  // The pinned demo: the same transactions for every seed, amounts and dates from it.
  void DemoTransactions(AuditTrail& trail) {
    const LedgerKinds sales = Sales(), purchases = Purchases();
    uint16_t date = YearStart();
    const auto next_date = [&] { return date = Clamp(date + 3u + rng_.Below(10)); };
    // ACME001: paid, part paid, unpaid.
    Invoice(trail, sales, customers_[0], next_date(), 2, 100);
    Invoice(trail, sales, customers_[0], next_date(), 3, 40);
    Invoice(trail, sales, customers_[0], next_date(), 1, 0);
    // CAFE001: one paid, one unpaid; LONGNAME and MIXED01 one unpaid each.
    Invoice(trail, sales, customers_[2], next_date(), 1, 100);
    Invoice(trail, sales, customers_[2], next_date(), 2, 0);
    Invoice(trail, sales, customers_[3], next_date(), 1, 0);
    Invoice(trail, sales, customers_[4], next_date(), 1, 0);
    // ZULU001 owes nothing and is in credit: a credit note and a payment on account.
    Unallocated(trail, sales, customers_[5], next_date(), true);
    Unallocated(trail, sales, customers_[5], next_date(), false);
    // Suppliers: ENERGIE1 paid, NORPAP01 part paid and a credit, OFFICE01 unpaid.
    Invoice(trail, purchases, suppliers_[0], next_date(), 1, 100);
    Invoice(trail, purchases, suppliers_[1], next_date(), 2, 50);
    Unallocated(trail, purchases, suppliers_[1], next_date(), true);
    Invoice(trail, purchases, suppliers_[2], next_date(), 1, 0);
    // Bank and journals.
    BankEntry(trail, kBP, next_date(), 1, true);
    links_.bank_receipt_split = trail.NextSplit();
    BankEntry(trail, kBR, next_date(), 1, false);
    Journal(trail, next_date(), kNomDeposit, kNomBank);
  }

  // The demo's later transactions, drawn from the second stream: every other type of the
  // audit trail, each settled in full, so that no account balance moves.
  void DemoExtraTransactions(AuditTrail& trail) {
    const LedgerKinds sales = Sales(), purchases = Purchases();
    uint16_t date = Clamp(YearStart() + 200u);
    const auto next_date = [&] { return date = Clamp(date + 2u + extra_.Below(5)); };
    const auto amount = [&](int64_t base, uint32_t spread) {
      return base + static_cast<int64_t>(extra_.Below(spread));
    };

    // CAFE001: an EC sale with a disputed service line, paid in two receipts of one
    // paying-in less a settlement discount (SR, SR, SD).
    {
      AccountState& a = customers_[2];
      Transaction inv = For(a, kSI);
      inv.reference = std::to_string(++invoice_reference_);
      inv.details = "Sales invoice";
      inv.date = next_date();
      inv.due = Clamp(inv.date + 30u);
      Line goods;
      goods.nominal = kNomSales;
      goods.details = "Whiteboards, delivered to Paris";
      goods.net = amount(20000, 30000);
      goods.tax_code = kTaxEcSales;
      Line service;
      service.nominal = kNomServices;
      service.details = "Installation";
      service.net = amount(5000, 10000);
      service.tax_code = kTaxStandard;
      service.tax = TaxOf(service.net, 20);
      service.dispute_code = 2;
      inv.lines = {goods, service};
      TakeInvoice(a, inv);
      const int64_t gross = GrossOf(inv);
      const int64_t discount = gross * 2 / 100;
      const int64_t first = gross * 60 / 100;
      const uint16_t paid_on = next_date();
      const std::string paying_in = "BACS " + inv.reference;
      std::vector<Transaction> payers;
      payers.push_back(
          Payment(a, kSR, paid_on, first, paying_in, "Sales Receipt", kNomBank, kNomBank));
      payers.push_back(Payment(a, kSR, paid_on, gross - discount - first, paying_in,
                               "Sales Receipt", kNomBank, kNomBank));
      payers.push_back(Payment(a, kSD, paid_on, discount, "DISC " + inv.reference,
                               "Settlement discount", kNomDiscountAllowed, -1));
      payers[0].reconciled = payers[1].reconciled = true;
      links_.grouped_receipt_split = trail.NextSplit() + static_cast<uint32_t>(inv.lines.size());
      WriteSettled(trail, inv, payers, 2);
    }
    // ZULU001: a payment on account paid back (SA, SP).
    {
      links_.refund_split = trail.NextSplit() + 1;
      RefundedOnAccount(trail, sales, customers_[5], next_date(), amount(5000, 20000), extra_);
    }
    // ENERGIE1, in euros: an EC purchase invoice paid less a discount (PI, PP, PD).
    {
      AccountState& a = suppliers_[0];
      Transaction inv = For(a, kPI);
      inv.reference = std::to_string(++invoice_reference_);
      inv.details = "Electricity, EC supply";
      inv.date = next_date();
      inv.due = Clamp(inv.date + 30u);
      Line l;
      l.nominal = kNomPower;
      l.details = inv.details;
      l.net = amount(30000, 40000);
      l.tax_code = kTaxEcPurchase;
      inv.lines.push_back(l);
      TakeInvoice(a, inv);
      const int64_t gross = GrossOf(inv);
      const int64_t discount = gross * 3 / 100;
      const uint16_t paid_on = next_date();
      std::vector<Transaction> payers;
      payers.push_back(Payment(a, kPP, paid_on, gross - discount, "SEPA " + inv.reference,
                               "Purchase Payment", kNomBank, kNomBank));
      payers.push_back(Payment(a, kPD, paid_on, discount, "DISC " + inv.reference,
                               "Settlement discount", kNomDiscountTaken, -1));
      WriteSettled(trail, inv, payers);
    }
    // NORPAP01: a payment on account paid back by the supplier (PA, PR).
    RefundedOnAccount(trail, purchases, suppliers_[1], next_date(), amount(2000, 8000), extra_);
    // OFFICE01, a subcontractor: a reverse charge invoice, paid (PI, PP).
    {
      AccountState& a = suppliers_[2];
      Transaction inv = For(a, kPI);
      inv.reference = std::to_string(++invoice_reference_);
      inv.details = "Shop fitting labour";
      inv.date = next_date();
      inv.due = Clamp(inv.date + 30u);
      Line l;
      l.nominal = kNomMaterials;
      l.details = inv.details;
      l.net = amount(50000, 50000);
      l.tax_code = kTaxReverseCharge;
      inv.lines.push_back(l);
      TakeInvoice(a, inv);
      std::vector<Transaction> payers;
      payers.push_back(Payment(a, kPP, next_date(), GrossOf(inv), "BACS", "Purchase Payment",
                               kNomBank, kNomBank));
      links_.cis_header = trail.NextHeader();
      WriteSettled(trail, inv, payers);
    }
    // Petty cash and the credit card.
    CashEntry(trail, kCR, kNomPetty, next_date(), kNomServices, amount(3000, 2000), "CASH",
              "Cash sale");
    CashEntry(trail, kCP, kNomPetty, next_date(), kNomStationery, amount(500, 1500), "CASH",
              "Stationery");
    links_.card_payment_split = CashEntry(trail, kVP, kNomCard, next_date(), kNomStationery,
                                          amount(4000, 6000), "CARD", "Printer cartridges");
    links_.card_receipt_split = CashEntry(trail, kVR, kNomCard, next_date(), kNomStationery,
                                          amount(500, 1000), "CARD", "Refund of a cartridge");
    // Project costing of PRJ001.
    static constexpr struct {
      uint8_t type;
      const char* details;
    } kCosting[] = {{kCC, "Costing credit"},
                    {kCD, "Costing debit"},
                    {kCAI, "Adjustment in"},
                    {kCAO, "Adjustment out"},
                    {kCO, "Committed cost"}};
    for (size_t i = 0; i < std::size(kCosting); ++i) {
      links_.costing_splits[i] = CostingEntry(trail, kCosting[i].type, next_date(),
                                              amount(1000, 9000), kCosting[i].details);
    }
  }

  // About `scale` splits over the year, in date order, of every type in proportion.
  void ScaleTransactions(AuditTrail& trail) {
    const LedgerKinds sales = Sales(), purchases = Purchases();
    const uint64_t target = options_.scale;
    uint64_t told = 0;
    Progress("splits", 0, target);
    while (trail.splits_written() < target) {
      if (trail.splits_written() >= told + kProgressSplits) {
        told = trail.splits_written() - trail.splits_written() % kProgressSplits;
        Progress("splits", told, target);
      }
      const uint16_t date = Clamp(
          YearStart() + static_cast<uint32_t>(uint64_t{trail.splits_written()} * 364 / target));
      const uint32_t pick = rng_.Below(100);
      const auto paid = [&] {
        const uint32_t p = rng_.Below(10);
        return p < 6 ? 100 : p < 8 ? static_cast<int>(10 + rng_.Below(80)) : 0;
      };
      const auto customer = [&]() -> AccountState& {
        return customers_[rng_.Below(static_cast<uint32_t>(customers_.size()))];
      };
      const auto supplier = [&]() -> AccountState& {
        return suppliers_[rng_.Below(static_cast<uint32_t>(suppliers_.size()))];
      };
      if (pick < 52) {
        Invoice(trail, sales, customer(), date, 1 + static_cast<int>(rng_.Below(3)), paid());
      } else if (pick < 55) {
        InvoiceWithDiscount(trail, sales, customer(), date, 1 + static_cast<int>(rng_.Below(2)),
                            rng_);
      } else if (pick < 58) {
        Unallocated(trail, sales, customer(), date, rng_.Percent(60));
      } else if (pick < 59) {
        RefundedOnAccount(trail, sales, customer(), date,
                          1000 + static_cast<int64_t>(rng_.Below(20000)), rng_);
      } else if (pick < 79) {
        Invoice(trail, purchases, supplier(), date, 1 + static_cast<int>(rng_.Below(2)), paid());
      } else if (pick < 81) {
        InvoiceWithDiscount(trail, purchases, supplier(), date, 1, rng_);
      } else if (pick < 83) {
        Unallocated(trail, purchases, supplier(), date, rng_.Percent(70));
      } else if (pick < 84) {
        RefundedOnAccount(trail, purchases, supplier(), date,
                          1000 + static_cast<int64_t>(rng_.Below(20000)), rng_);
      } else if (pick < 93) {
        BankEntry(trail, rng_.Percent(70) ? kBP : kBR, date, 1 + static_cast<int>(rng_.Below(2)),
                  rng_.Percent(5));
      } else if (pick < 95) {
        const bool receipt = rng_.Percent(30);
        CashEntry(trail, receipt ? kCR : kCP, kNomPetty, date,
                  receipt ? kNomServices : kNomStationery,
                  100 + static_cast<int64_t>(rng_.Below(5000)), "CASH",
                  receipt ? "Cash sale" : "Petty cash");
      } else if (pick < 97) {
        const bool receipt = rng_.Percent(20);
        CashEntry(trail, receipt ? kVR : kVP, kNomCard, date, kNomStationery,
                  100 + static_cast<int64_t>(rng_.Below(20000)), "CARD",
                  receipt ? "Card refund" : "Card purchase");
      } else if (pick < 98) {
        CostingEntry(trail, static_cast<uint8_t>(kCC + rng_.Below(5)), date,
                     100 + static_cast<int64_t>(rng_.Below(50000)), "Project costing");
      } else {
        Journal(trail, date, kNomDeposit, kNomBank);
      }
    }
    // What the tables point at: the first transactions of their kinds.
    links_.grouped_receipt_split = trail.FirstSplitOf(kSR);
    links_.bank_receipt_split = trail.FirstSplitOf(kBR);
    links_.refund_split = trail.FirstSplitOf(kSP);
    links_.card_payment_split = trail.FirstSplitOf(kVP);
    links_.card_receipt_split = trail.FirstSplitOf(kVR);
    links_.cis_header = trail.FirstHeaderOf(kPI);
    for (uint8_t i = 0; i < 5; ++i)
      links_.costing_splits[i] = trail.FirstSplitOf(static_cast<uint8_t>(kCC + i));
  }

  // ---- Cleared transactions -----------------------------------------------------------------

  // The history files keep transactions that a clearing of the audit trail moved out of
  // it: here one paid sales invoice of the previous year and its receipt, with their two
  // allocations, moved by clear-audit-trail event 1. Their transaction numbers follow
  // no live number (the live trail starts again at 1 after a clearing).
  void WriteHistory() {
    if (customers_.empty()) return;
    RecordStream headers(File(131)), splits(File(132)), usages(File(134)), index(File(133));
    RecordBuilder header("AUDIT_HISTORY_HEADER"), split("AUDIT_HISTORY_SPLIT"),
        usage("AUDIT_HISTORY_USAGE");
    const std::string& account = customers_[0].ref;
    const uint16_t invoiced = Day(15, 2, kFinancialYear);
    const uint16_t paid_on = Day(10, 3, kFinancialYear);
    constexpr int64_t kNet = 25000, kTax = 5000;
    struct Cleared {
      uint8_t type;
      const char* reference;
      const char* details;
      int nominal;
      int64_t net, tax;
      uint16_t date;
      uint32_t tran_number;
    };
    const Cleared kCleared[] = {
        {kSI, "0901", "Sales invoice", kNomSales, kNet, kTax, invoiced, 90001},
        {kSR, "BACS", "Sales Receipt", kNomBank, kNet + kTax, 0, paid_on, 90002},
    };
    for (uint32_t i = 0; i < std::size(kCleared); ++i) {
      const Cleared& c = kCleared[i];
      const uint32_t number = i + 1;
      header.Clear();
      header.Integer(header.Resolve("TYPE", 1), c.type)
          .Text("SALES_PURCHASE_REF", account)
          .Text("BANK_CODE", c.type == kSR ? "1200" : "")
          .Text("INV_REF", c.reference)
          .Text("DETAILS", c.details)
          .Text("USER_NAME", kUser)
          .Integer("DATE", c.date)
          .Integer("DATE_ENTERED", c.date)
          .Number(header.Resolve("NET_AMOUNT", 8), Money(c.net))
          .Number(header.Resolve("TAX_AMOUNT", 8), Money(c.tax))
          .Number("AMOUNT_PAID", Money(c.net + c.tax))
          .Number(header.Resolve("FOREIGN_NET_AMOUNT", 8), Money(c.net))
          .Number(header.Resolve("FOREIGN_TAX_AMOUNT", 8), Money(c.tax))
          .Number("FOREIGN_AMOUNT_PAID", Money(c.net + c.tax))
          .Integer(header.Resolve("PAID_FLAG", 1), 1)
          .Number("FOREIGN_RATE", 1.0)
          .Integer("ITEM_COUNT", 1)
          .Integer(header.Resolve("HEADER_NUMBER", 4), number)
          .Integer("CATE_ID", 1)
          .U32At(layout::kHeaderFirstSplit, number)
          .Stamps(c.date, 0.4);
      headers.Append(header.bytes());
      split.Clear();
      split.Integer(split.Resolve("TYPE", 1), c.type)
          .Text("NOMINAL_CODE", nominals_[static_cast<size_t>(c.nominal)].ref)
          .Text("DETAILS", c.details)
          .Text("USER_NAME", kUser)
          .Integer("DATE", c.date)
          .Integer("DATE_ENTERED", c.date)
          .Integer(split.Resolve("TAX_CODE", 2), c.type == kSI ? kTaxStandard : kTaxOutside)
          .Number(split.Resolve("NET_AMOUNT", 8), Money(c.net))
          .Number(split.Resolve("TAX_AMOUNT", 8), Money(c.tax))
          .Number("AMOUNT_PAID", Money(c.net + c.tax))
          .Number(split.Resolve("FOREIGN_NET_AMOUNT", 8), Money(c.net))
          .Number(split.Resolve("FOREIGN_TAX_AMOUNT", 8), Money(c.tax))
          .Number("FOREIGN_AMOUNT_PAID", Money(c.net + c.tax))
          .Integer(split.Resolve("SPLIT_NUMBER", 4), number)
          .Integer("HEADER_NUMBER", number)
          .Integer(split.Resolve("PAID_FLAG", 1), 1)
          .Integer("TRAN_NUMBER", c.tran_number)
          .U32At(layout::kSplitFirstUsage, number)
          .Stamps(c.date, 0.4);
      splits.Append(split.bytes());
      uint8_t entry[8];
      develop::EncodeU32(entry, c.tran_number);
      develop::EncodeU32(entry + 4, number);
      index.Append(entry);
      // One allocation on each split's chain, naming the other split.
      const Cleared& other = kCleared[1 - i];
      usage.Clear();
      usage.Integer(usage.Resolve("TYPE", 1), other.type)
          .Integer("SPLIT_NUMBER", number)
          .Integer("SPLIT_CROSSREF", 2 - i)
          .Text("REFERENCE", other.reference)
          .Text("USER_NAME", kUser)
          .Integer("DATE", paid_on)
          .Number("AMOUNT", Money(kNet + kTax))
          .Number("FOREIGN_AMOUNT", Money(kNet + kTax))
          .Stamps(paid_on, 0.5);
      usages.Append(usage.bytes());
    }
    headers.Finish();
    splits.Finish();
    usages.Finish();
    index.Finish();
  }

  // ---- Ledgers ---------------------------------------------------------------------------

  // Saves a record of a ledger type under its key through SaveRecord (which keeps the
  // index and the record counter in step); returns the record number.
  uint32_t Save(int32_t ledger_type, std::vector<uint8_t> key, std::span<uint8_t> record) {
    int32_t position = 0;
    const uint32_t r = develop::SaveRecord(&set_, counter_, ledger_type, false, key, record,
                                           &position, false, false);
    if (r == 0)
      throw std::runtime_error("cannot save a record of ledger type " +
                               std::to_string(ledger_type));
    return r;
  }
  std::vector<uint8_t> LedgerKey(int32_t ledger_type, std::string_view text) {
    return develop::TextKey(text, File(develop::GetIndexFileNumber(ledger_type))->record_length);
  }
  void Delete(int32_t ledger_type, std::vector<uint8_t> key) {
    int32_t position = 0;
    if (!develop::DeleteRecord(&set_, counter_, ledger_type, key, &position, false))
      throw std::runtime_error("cannot delete a record of ledger type " +
                               std::to_string(ledger_type));
  }

  void SaveNominals() {
    RecordBuilder r("NOMINAL_LEDGER");
    const auto build = [&](const NominalState& n) {
      r.Clear();
      r.Text("ACCOUNT_REF", n.ref)
          .Text("NAME", n.name)
          .Integer("ACCOUNT_TYPE", n.flags)
          .Number("BALANCE", Money(n.balance))
          .Number("DEBIT_MTH1", Money(n.debits))
          .Number("CREDIT_MTH1", Money(n.credits))
          .U32At(layout::kNominalLastSplit, n.last_split)
          .U32At(layout::kNominalFirstSplit, n.first_split)
          .Stamps(YearStart(), 0.25);
    };
    for (NominalState& n : nominals_) {
      build(n);
      nominal_records_.push_back(
          Save(develop::kLedgerNominal, LedgerKey(develop::kLedgerNominal, n.ref), r.bytes()));
      ++summary_.nominals;
    }
    const NominalState deleted{kDeletedNominal.ref, kDeletedNominal.name, 0};
    build(deleted);
    Save(develop::kLedgerNominal, LedgerKey(develop::kLedgerNominal, deleted.ref), r.bytes());
    Delete(develop::kLedgerNominal, LedgerKey(develop::kLedgerNominal, deleted.ref));
  }

  void SaveBanks() {
    RecordBuilder r("BANK");
    for (const BankDef& b : kBanks) {
      const NominalState& n = nominals_[static_cast<size_t>(b.nominal)];
      r.Clear();
      r.Text("ACCOUNT_REF", n.ref)
          .Text("NAME", n.name)
          .Text("ACCOUNT_NAME", b.account_name)
          .Text("ACCOUNT_NUMBER", b.account_number)
          .Text("SORT_CODE", b.sort_code)
          .Integer(r.Resolve("TYPE", 1), b.type)
          .Number("OVERDRAFT_LIMIT", b.type == layout::kBankCheque ? 2500.0 : 0.0)
          .Number("FOREIGN_BALANCE", Money(n.balance))
          .Stamps(YearStart(), 0.25);
      Save(develop::kLedgerBank, LedgerKey(develop::kLedgerBank, n.ref), r.bytes());
      ++summary_.banks;
    }
  }

  void SaveAccounts(std::vector<AccountState>& accounts, int32_t ledger_type,
                    const AccountDef& deleted) {
    RecordBuilder r(ledger_type == develop::kLedgerCustomers ? "SALES_LEDGER" : "PURCHASE_LEDGER");
    const auto build = [&](const AccountState& a) {
      r.Clear();
      r.Text("ACCOUNT_REF", a.ref).Text("NAME", a.name);
      if (a.def != nullptr) {
        static constexpr const char* kAddress[] = {"ADDRESS_1", "ADDRESS_2", "ADDRESS_3",
                                                   "ADDRESS_4", "ADDRESS_5"};
        for (int i = 0; i < 5; ++i) r.Text(kAddress[i], a.def->address[i]);
        r.Text("CONTACT_NAME", a.def->contact)
            .Text("TELEPHONE", a.def->telephone)
            .Text("E_MAIL", a.def->email)
            .Number("CREDIT_LIMIT", static_cast<double>(a.def->credit_limit));
      } else {
        r.Text("ADDRESS_1", "1 Generated Street").Number("CREDIT_LIMIT", 5000.0);
      }
      const bool blank = a.name.empty();
      r.Number("BALANCE", Money(a.balance))
          .Number("TURNOVER_YTD", Money(a.turnover))
          .Text("DEF_NOM_CODE", ledger_type == develop::kLedgerCustomers ? "4000" : "5000")
          .Integer(r.Resolve("DEF_TAX_CODE", 2), blank ? 0 : 1)
          .Integer(r.Resolve("CURRENCY", 1), a.currency)
          .Text("COUNTRY_CODE", blank ? "" : "GB")
          .Integer("PAYMENT_DUE_DAYS", blank ? 0 : 30)
          .Integer("DATE_ACCOUNT_OPENED", blank ? 0 : YearStart())
          .Integer("FIRST_INV_DATE", a.first_invoice)
          .Integer("LAST_INV_DATE", a.last_invoice)
          .Integer("LAST_PAYMENT_DATE", a.last_payment)
          .U32At(layout::kLedgerFirstHeader, a.first_header)
          .Stamps(blank ? 0 : YearStart(), 0.25);
    };
    for (const AccountState& a : accounts) {
      build(a);
      Save(ledger_type, LedgerKey(ledger_type, a.ref), r.bytes());
      ++(ledger_type == develop::kLedgerCustomers ? summary_.customers : summary_.suppliers);
    }
    AccountState gone{deleted.ref, deleted.name, &deleted};
    build(gone);
    Save(ledger_type, LedgerKey(ledger_type, gone.ref), r.bytes());
    Delete(ledger_type, LedgerKey(ledger_type, gone.ref));
  }

  // Stock categories, the products' stock movements (each product's chain written in one
  // run), then the products with the ends of their chains.
  void SaveProducts() {
    RecordBuilder category("STOCK_CAT");
    uint32_t category_number = 0;
    for (const char* name : kStockCategories) {
      category.Clear();
      category.Text("NAME", name).Stamps(YearStart(), 0.2);
      Write(7, ++category_number, category.bytes());
    }

    std::vector<ProductDef> products;
    std::vector<std::string> descriptions;  // the generated products' texts
    if (options_.scale == 0) {
      products.assign(std::begin(kDemoProducts), std::end(kDemoProducts));
    } else {
      const uint64_t count = std::clamp<uint64_t>(options_.scale / 1000, 5, 5000);
      descriptions.reserve(count);
      for (uint32_t i = 1; i <= count; ++i)
        descriptions.push_back("Generated product " + std::to_string(i));
      for (uint32_t i = 1; i <= count; ++i) {
        const int64_t cost = 50 + rng_.Below(5000);
        products.push_back({nullptr,
                            descriptions[i - 1].c_str(),
                            static_cast<double>(rng_.Below(500)),
                            0,
                            {},
                            static_cast<uint16_t>(1 + i % std::size(kStockCategories)),
                            cost * 2,
                            cost});
      }
    }
    std::vector<std::string> codes;
    for (size_t i = 0; i < products.size(); ++i) {
      char code[32];
      std::snprintf(code, sizeof code, "P%06zu", i + 1);
      codes.push_back(products[i].code != nullptr ? products[i].code : code);
    }

    // Movements: the demo's own list; a generated product's opening stock.
    RecordStream movements(File(develop::kStkTransDta));
    RecordBuilder m("STOCK_TRAN");
    const Field type = m.Resolve("TYPE", 1), quantity = m.Resolve("QUANTITY", 8),
                reference = m.Resolve("REFERENCE");
    std::vector<std::pair<uint32_t, uint32_t>> chains(products.size(), {0, 0});
    const auto add_movement = [&](size_t product, const MovementDef& d) {
      const uint32_t number = movements.NextRecordNumber();
      auto& [first, last] = chains[product];
      if (last != 0) movements.PatchU32(last, layout::kStockTranNext, number);
      if (first == 0) first = number;
      last = number;
      const bool in =
          d.type == kAI || d.type == kGI || d.type == kMI || d.type == kGR || d.type == kDI;
      const uint16_t date = Clamp(YearStart() + static_cast<uint32_t>(d.day));
      m.Clear();
      m.Text("STOCK_CODE", codes[product])
          .Integer(type, d.type)
          .Integer("DATE", date)
          .Text(reference, d.reference)
          .Text("DETAILS", d.details)
          .Number(quantity, d.quantity)
          .Number("COST_PRICE", in ? Money(d.price) : Money(products[product].cost_price))
          .Number("SALES_PRICE", in ? 0.0 : Money(d.price))
          .Number("QTY_USED", d.used)
          .Stamps(date, 0.45);
      movements.Append(m.bytes());
      return number;
    };
    if (options_.scale == 0) {
      for (size_t k = 0; k < std::size(kDemoMovements); ++k) {
        const MovementDef& d = kDemoMovements[k];
        const size_t product =
            static_cast<size_t>(std::find(codes.begin(), codes.end(), d.code) - codes.begin());
        const uint32_t number = add_movement(product, d);
        if (k == kProjectMovement) links_.project_stock_movement = number;
      }
    } else {
      for (size_t i = 0; i < products.size(); ++i) {
        if (products[i].in_stock <= 0) continue;
        add_movement(i, {nullptr, kAI, 0, products[i].in_stock, 0, products[i].cost_price,
                         "OPENING", "Opening stock"});
      }
    }
    movements.Finish();

    RecordBuilder r("STOCK");
    const auto build = [&](const ProductDef& p, const std::string& code,
                           std::pair<uint32_t, uint32_t> chain) {
      r.Clear();
      r.Text("STOCK_CODE", code)
          .Text("DESCRIPTION", p.description)
          .Text("UNIT_OF_SALE", "Each")
          .Text("NOMINAL_CODE", "4000")
          .Text("PURCHASE_NOMINAL_CODE", "5000")
          .Number("SALES_PRICE", Money(p.sales_price))
          .Number("LAST_PURCHASE_PRICE", Money(p.cost_price))
          .Integer(r.Resolve("TAX_CODE"), kTaxStandard)
          .Integer("STOCK_CAT", p.category)
          .Number("QTY_IN_STOCK", p.in_stock)
          .Number("QTY_ALLOCATED", p.allocated)
          .Number("QTY_REORDER_LEVEL", 10)
          .U32At(layout::kStockFirstTran, chain.first)
          .U32At(layout::kStockLastTran, chain.second);
      for (size_t i = 0; i < std::size(p.components) && p.components[i].code != nullptr; ++i) {
        const std::string n = std::to_string(i + 1);
        r.Text("COMPONENT_CODE_" + n, p.components[i].code)
            .Number("COMPONENT_QTY_" + n, p.components[i].quantity);
      }
      r.Stamps(YearStart(), 0.25);
    };
    for (size_t i = 0; i < products.size(); ++i) {
      build(products[i], codes[i], chains[i]);
      Save(develop::kLedgerProducts, LedgerKey(develop::kLedgerProducts, codes[i]), r.bytes());
      links_.products.push_back(codes[i]);
      ++summary_.products;
    }
    build(kDeletedProduct, kDeletedProduct.code, {0, 0});
    Save(develop::kLedgerProducts, LedgerKey(develop::kLedgerProducts, kDeletedProduct.code),
         r.bytes());
    Delete(develop::kLedgerProducts, LedgerKey(develop::kLedgerProducts, kDeletedProduct.code));
  }

  // ---- Documents -------------------------------------------------------------------------

  // Writes a document and its items: the items first (appended to the item file and
  // chained), then the header through SaveRecord under its "%0.7d" key. Returns the
  // record number of its first item.
  uint32_t Document(int32_t ledger_type, const char* table, RecordStream& items,
                    RecordBuilder& item, uint32_t number, uint8_t type_code, const AccountState& a,
                    uint16_t date, const std::vector<ItemDef>& lines, bool order,
                    DocumentExtras extras = DocumentExtras()) {
    int64_t net = 0, tax = 0;
    const uint32_t first = items.NextRecordNumber();
    for (size_t i = 0; i < lines.size(); ++i) {
      const ItemDef& d = lines[i];
      const auto line_net =
          static_cast<int64_t>(std::llround(d.quantity * static_cast<double>(d.unit_price)));
      const int64_t line_tax = TaxOf(line_net, RateOf(d.tax_code));
      net += line_net;
      tax += line_tax;
      item.Clear();
      item.Integer(order ? "ORDER_NUMBER" : "INVOICE_NUMBER", number)
          .Integer("ITEM_NUMBER", static_cast<int64_t>(i + 1))
          .TextAt(0, 31, d.stock_code)
          .TextAt(layout::kItemDescription, 61, d.description)
          .U8At(layout::kItemServiceFlag, d.service ? 1 : 0)
          .U32At(layout::kItemTextPosition, d.text)
          .U16At(layout::kItemTaxCode, d.tax_code)
          .DoubleAt(item.Resolve(order ? "QTY_ORDER" : "QUANTITY", order ? 0 : 8).offset,
                    d.quantity)
          .DoubleAt(item.Resolve("UNIT_PRICE", order ? 0 : 8).offset, Money(d.unit_price))
          .DoubleAt(item.Resolve("FOREIGN_UNIT_PRICE", order ? 0 : 8).offset, Money(d.unit_price))
          .Text("NOMINAL_CODE",
                order && ledger_type == develop::kLedgerPurchaseOrders ? "5000" : "4000")
          .Number("TAX_RATE", RateOf(d.tax_code))
          .Number("FULL_NET_AMOUNT", Money(line_net))
          .Number("NET_AMOUNT", Money(line_net))
          .Number("TAX_AMOUNT", Money(line_tax))
          .Number("FOREIGN_FULL_NET_AMOUNT", Money(line_net))
          .Number("FOREIGN_NET_AMOUNT", Money(line_net))
          .Number("FOREIGN_TAX_AMOUNT", Money(line_tax))
          .U32At(layout::kItemProjectId, d.project)
          .U32At(layout::kItemNext, i + 1 < lines.size() ? first + static_cast<uint32_t>(i) + 1 : 0)
          .Stamps(date, 0.6);
      if (order) {
        item.Number("QTY_ALLOCATED", d.quantity > 1 ? d.quantity - 1 : 0.0);
        if (d.project != 0) {
          item.U32At(layout::kItemCostCodeId, d.cost_code)
              .Number("QTY_ALLOCATED_TO_PROJECT", d.project_allocated)
              .Number("QTY_ISSUED_TO_PROJECT", d.project_issued);
        }
      }
      items.Append(item.bytes());
    }
    RecordBuilder r(table);
    const std::string_view id_column = order ? "ORDER_NUMBER" : "INVOICE_NUMBER";
    r.Integer(id_column, number)
        .Integer(r.Resolve(order ? "ORDER_DATE" : "INVOICE_DATE"), date)
        .Text("ACCOUNT_REF", a.ref)
        .Text("NAME", a.name)
        .Text("ADDRESS_1", a.def != nullptr ? a.def->address[0] : "")
        .Text("ADDRESS_2", a.def != nullptr ? a.def->address[1] : "")
        .Text("TAKEN_BY", kUser)
        .Number("ITEMS_NET", Money(net))
        .Number("ITEMS_TAX", Money(tax))
        .Number("FOREIGN_ITEMS_NET", Money(net))
        .Number("FOREIGN_ITEMS_TAX", Money(tax))
        .Number("FOREIGN_RATE", 1.0)
        .U32At(layout::kDocumentFirstItem, lines.empty() ? 0 : first)
        .Stamps(date, 0.6);
    if (extras.courier != 0) r.Integer("COURIER_NUMBER", extras.courier);
    if (extras.status != 0) {
      const bool purchase = ledger_type == develop::kLedgerPurchaseOrders;
      r.Integer(r.Resolve(purchase ? "ORDER_STATUS_CODE" : "ALLOCATED_STATUS_CODE", 1),
                extras.status);
    }
    if (extras.despatched != 0)
      r.Integer(r.Resolve(ledger_type == develop::kLedgerPurchaseOrders ? "DELIVERY_DATE"
                                                                        : "DESPATCH_DATE"),
                extras.despatched);
    if (!order)
      r.Integer("INVOICE_TYPE_CODE", type_code).Integer("POSTED_CODE", 1);
    else if (ledger_type == develop::kLedgerSalesOrders)
      r.Integer("ORDER_TYPE_CODE", type_code);
    Save(ledger_type, develop::DocumentNumberKey(number), r.bytes());
    return first;
  }

  // Deletes a document the way the accounts program does: the document with its items.
  void DeleteDocument(int32_t ledger_type, RecordStream& items, uint32_t number,
                      uint32_t first_item, size_t item_count) {
    Delete(ledger_type, develop::DocumentNumberKey(number));
    for (size_t i = 0; i < item_count; ++i) items.Erase(first_item + static_cast<uint32_t>(i));
  }

  std::vector<ItemDef> RandomItems() {
    std::vector<ItemDef> lines;
    const int count = 1 + static_cast<int>(rng_.Below(4));
    for (int i = 0; i < count; ++i) {
      const uint32_t p = 1 + rng_.Below(5);
      char code[16];
      std::snprintf(code, sizeof code, "P%06u", p);
      lines.push_back({code, "Generated product " + std::to_string(p),
                       static_cast<double>(1 + rng_.Below(20)),
                       static_cast<int64_t>(100 + rng_.Below(20000)), 1, false});
    }
    return lines;
  }

  void SaveDocuments() {
    RecordStream invoice_items(File(develop::kInvItemDta));
    RecordStream sop_items(File(develop::kSaoItemDta));
    RecordStream pop_items(File(develop::kPuoItemDta));
    RecordBuilder invoice_item("INVOICE_ITEM"), sop_item("SOP_ITEM"), pop_item("POP_ITEM");
    MemoFile texts;
    const auto price = [&](int64_t base) { return base + static_cast<int64_t>(rng_.Below(100)); };
    if (options_.scale == 0) {
      const uint16_t d = YearStart();
      Document(develop::kLedgerInvoices, "INVOICE", invoice_items, invoice_item, 1, 0,
               customers_[0], Clamp(d + 10u),
               {{"BOARD001", "Whiteboard 1200 x 900", 2, price(8999), 1, false},
                {"PEN001", "Marker pen, black", 12, price(150), 1, false}},
               false);
      Document(develop::kLedgerInvoices, "INVOICE", invoice_items, invoice_item, 2, 2,
               customers_[2], Clamp(d + 20u),
               {{"S1", "Caf\xE9 consultancy \xA3 day rate", 1, price(45000), 1, true}}, false);
      Document(develop::kLedgerInvoices, "INVOICE", invoice_items, invoice_item, 3, 3,
               customers_[5], Clamp(d + 30u),
               {{"PEN002", "Marker pen, blue (returned)", 5, price(150), 1, false}}, false);
      Document(develop::kLedgerInvoices, "INVOICE", invoice_items, invoice_item, 4, 0,
               customers_[3], Clamp(d + 40u),
               {{"KIT001", "Whiteboard starter kit", 1, price(12000), 1, false},
                {"CAFE-CUP",
                 "Caf\xE9 cup \xA3"
                 "2 each",
                 24, price(200), 0, false},
                {"M", "Free delivery", 0, 0, 0, false}},
               false);
      const uint32_t deleted_item = Document(
          develop::kLedgerInvoices, "INVOICE", invoice_items, invoice_item, 5, 0, customers_[0],
          Clamp(d + 50u), {{"PEN001", "Marker pen, black", 1, price(150), 1, false}}, false);
      // A mixed-rate product invoice (items at 20, 5, 20 and 0 per cent) sent by courier,
      // and a service invoice whose lines keep their texts in SRVTEXT.DTA, one of them
      // and a product line under the reverse charge.
      Document(develop::kLedgerInvoices, "INVOICE", invoice_items, invoice_item, 6, 0,
               customers_[0], Clamp(d + 55u),
               {{"BOARD001", "Whiteboard 1200 x 900", 2, 8999, kTaxStandard, false},
                {"CAFE-CUP",
                 "Caf\xE9 cup \xA3"
                 "2 each",
                 10, 200, kTaxLower, false},
                {"PEN001", "Marker pen, black", 20, 150, kTaxStandard, false},
                {"PEN002", "Marker pen, blue", 5, 150, 0, false}},
               false, {1, 0, 0});
      const uint32_t survey = texts.Add(
          "Survey of the shop floor before the refit: walls, lighting and power "
          "points, with a written report.");
      const uint32_t fitting = texts.Add("Fitting of the whiteboards in the caf\xE9 area.");
      Document(develop::kLedgerInvoices, "INVOICE", invoice_items, invoice_item, 7, 2,
               customers_[4], Clamp(d + 60u),
               {{"S1", "Site survey", 1, 60000, kTaxStandard, true, survey},
                {"S2", "Fitting", 2, 15000, kTaxReverseCharge, true, fitting},
                {"S3", "Travel", 1, 4500, kTaxStandard, true},
                {"BOARD001", "Whiteboard 1200 x 900", 1, 8999, kTaxReverseCharge, false}},
               false);
      DeleteDocument(develop::kLedgerInvoices, invoice_items, 5, deleted_item, 1);
      summary_.invoices = 6;
      Document(develop::kLedgerSalesOrders, "SALES_ORDER", sop_items, sop_item, 1, 0, customers_[0],
               Clamp(d + 60u),
               {{"BOARD001", "Whiteboard 1200 x 900", 3, price(8999), 1, false},
                {"PEN002", "Marker pen, blue", 10, price(150), 1, false}},
               true);
      Document(develop::kLedgerSalesOrders, "SALES_ORDER", sop_items, sop_item, 2, 0, customers_[4],
               Clamp(d + 70u),
               {{"CAFE-CUP",
                 "Caf\xE9 cup \xA3"
                 "2 each",
                 48, price(200), 1, false}},
               true);
      Document(develop::kLedgerPurchaseOrders, "PURCHASE_ORDER", pop_items, pop_item, 1, 0,
               suppliers_[1], Clamp(d + 15u),
               {{"PEN001", "Marker pen, black", 100, price(80), 1, false},
                {"PEN002", "Marker pen, blue", 100, price(80), 1, false}},
               true);
      Document(develop::kLedgerPurchaseOrders, "PURCHASE_ORDER", pop_items, pop_item, 2, 0,
               suppliers_[0], Clamp(d + 25u),
               {{"BOARD001", "Whiteboard 1200 x 900", 10, price(5000), 1, false}}, true);
      // A sales order part allocated and part despatched (status 5), and a purchase order
      // part delivered (status 4) whose first line is for project PRJ001.
      Document(develop::kLedgerSalesOrders, "SALES_ORDER", sop_items, sop_item, 3, 0, customers_[2],
               Clamp(d + 75u),
               {{"DESK-SET", "Desk set: starter kit and two cups", 2, 14500, kTaxStandard, false},
                {"CAFE-CUP",
                 "Caf\xE9 cup \xA3"
                 "2 each",
                 24, 200, kTaxStandard, false}},
               true, {0, 5, Clamp(d + 80u)});
      links_.despatched_order = 3;
      links_.despatched_order_account = customers_[2].ref;
      links_.project_order_item = pop_items.NextRecordNumber();
      Document(develop::kLedgerPurchaseOrders, "PURCHASE_ORDER", pop_items, pop_item, 3, 0,
               suppliers_[1], Clamp(d + 78u),
               {{"PEN001", "Marker pen, black", 60, 80, kTaxStandard, false, layout::kNoMemo, 1, 2,
                 40, 15},
                {"PEN002", "Marker pen, blue", 40, 80, kTaxStandard, false}},
               true, {0, 4, Clamp(d + 85u)});
      links_.project_order = 3;
      links_.project_order_account = suppliers_[1].ref;
      summary_.sales_orders = 3;
      summary_.purchase_orders = 3;
    } else {
      const uint64_t invoices = std::clamp<uint64_t>(options_.scale / 100, 4, 20000);
      uint32_t first_invoice_item = 0;
      size_t first_invoice_items = 0;
      for (uint32_t i = 1; i <= invoices; ++i) {
        const AccountState& a = customers_[rng_.Below(static_cast<uint32_t>(customers_.size()))];
        std::vector<ItemDef> lines = RandomItems();
        // Every tenth invoice is a service invoice with a text.
        if (i % 10 == 0)
          lines.push_back({"S1", "Service", 1, 10000, kTaxStandard, true,
                           texts.Add("Service work as agreed, invoice " + std::to_string(i))});
        const uint32_t first_item =
            Document(develop::kLedgerInvoices, "INVOICE", invoice_items, invoice_item, i,
                     static_cast<uint8_t>(rng_.Percent(10) ? 3 : 0), a,
                     Clamp(YearStart() + rng_.Below(365)), lines, false);
        if (i == 1) {
          first_invoice_item = first_item;
          first_invoice_items = lines.size();
        }
      }
      // The first invoice is deleted again: its number becomes the index's free entry.
      DeleteDocument(develop::kLedgerInvoices, invoice_items, 1, first_invoice_item,
                     first_invoice_items);
      summary_.invoices = static_cast<uint32_t>(invoices) - 1;
      const uint64_t orders = std::clamp<uint64_t>(options_.scale / 400, 2, 5000);
      for (uint32_t i = 1; i <= orders; ++i) {
        Document(develop::kLedgerSalesOrders, "SALES_ORDER", sop_items, sop_item, i, 0,
                 customers_[rng_.Below(static_cast<uint32_t>(customers_.size()))],
                 Clamp(YearStart() + rng_.Below(365)), RandomItems(), true);
        if (i == 1) links_.project_order_item = pop_items.NextRecordNumber();
        std::vector<ItemDef> lines = RandomItems();
        if (i == 1) {
          lines.front().project = 1;
          lines.front().cost_code = 2;
          lines.front().project_allocated = lines.front().quantity;
        }
        Document(develop::kLedgerPurchaseOrders, "PURCHASE_ORDER", pop_items, pop_item, i, 0,
                 suppliers_[rng_.Below(static_cast<uint32_t>(suppliers_.size()))],
                 Clamp(YearStart() + rng_.Below(365)), lines, true);
      }
      links_.despatched_order = 1;
      links_.project_order = 1;
      links_.despatched_order_account = customers_.front().ref;
      links_.project_order_account = suppliers_.front().ref;
      summary_.sales_orders = summary_.purchase_orders = static_cast<uint32_t>(orders);
    }
    invoice_items.Finish();
    sop_items.Finish();
    pop_items.Finish();
    texts.Write(File(47));
  }

  // ---- Small tables ------------------------------------------------------------------------

  void WriteCurrencies() {
    struct CurrencyDef {
      const char* name;
      const char* code;
      const char* symbol;
      double rate;
      const char* major;
      const char* minor;
    };
    constexpr CurrencyDef kCurrencies[] = {
        {"Pound Sterling", "GBP", "\xA3", 1.0, "Pound", "Pence"},
        {"US Dollar", "USD", "$", kRateUsd, "Dollar", "Cent"},
        {"Euro", "EUR", "\x80", kRateEur, "Euro", "Cent"},
    };
    RecordBuilder r("CURRENCY");
    uint32_t n = 0;
    for (const CurrencyDef& c : kCurrencies) {
      r.Clear();
      r.Text("NAME", c.name)
          .Text("CODE", c.code)
          .Text("SYMBOL", c.symbol)
          .Number("RATE", c.rate)
          .Text("MAJOR_CURRENCY_UNIT", c.major)
          .Text("MINOR_CURRENCY_UNIT", c.minor)
          .Stamps(YearStart(), 0.25);
      Write(20, ++n, r.bytes());
    }
  }

  // DEPINDEX.DTA: the departments by reference.
  static constexpr int32_t kDepartmentIndex = 145;

  void WriteDepartments() {
    struct DepartmentDef {
      const char* name;
      const char* reference;
    };
    // Record k holds department k - 1; department 3 is left blank.
    constexpr DepartmentDef kDepartments[] = {
        {"Default", "DEF"}, {"Sales", "SALES"}, {"Caf\xE9 Operations", "CAFE"}, {"", ""}};
    RecordBuilder r("DEPARTMENT");
    uint32_t n = 0;
    for (const DepartmentDef& d : kDepartments) {
      r.Clear();
      r.Text("NAME", d.name).Text("REFERENCE", d.reference).Stamps(YearStart(), 0.25);
      Write(develop::kDepartmDta, ++n, r.bytes());
      // The department list's index, keyed by reference (every department is listed, the
      // blank one under a blank key, as the list counts the department file's records).
      develop::RecordFile* index = File(kDepartmentIndex);
      if (develop::AddKey(index, develop::TextKey(d.reference, index->record_length), n, nullptr,
                          false) != 1)
        throw std::runtime_error("cannot write " + index->path);
    }
  }

  void WriteTables() {
    links_.demo = options_.scale == 0;
    links_.year_start = YearStart();
    links_.year_end = YearEnd();
    for (const AccountState& a : customers_) links_.customers.push_back(a.ref);
    for (const AccountState& a : suppliers_) links_.suppliers.push_back(a.ref);
    WriteCompanyTables(set_, folder_, counter_, links_);
  }

  void WriteControlAccounts() {
    // SaveRecord kept the record counters in counter_; read record 1 back to be sure the
    // tax codes and counters are what the file holds, then add the control accounts.
    if (!develop::ReadRec(File(develop::kAccountDta), 1, counter_))
      throw std::runtime_error("cannot read " + File(develop::kAccountDta)->path);
    const std::pair<size_t, int> kControls[] = {
        {layout::kControlDebtors, kNomDebtors},
        {layout::kControlCreditors, kNomCreditors},
        {layout::kControlDefaultBank, kNomBank},
        {layout::kControlSalesTax, kNomSalesTax},
        {layout::kControlPurchaseTax, kNomPurchaseTax},
        {layout::kControlSalesDiscount, kNomDiscountAllowed},
        {layout::kControlPurchaseDiscount, kNomDiscountTaken},
        {layout::kControlDefaultSales, kNomSales},
        {layout::kControlRetainedEarnings, kNomProfitLoss},
        {layout::kControlBadDebts, kNomBadDebt},
        {layout::kControlAccruals, kNomAccruals},
        {layout::kControlPrepayments, kNomPrepayments},
    };
    for (const auto& [offset, nominal] : kControls)
      develop::EncodeU32(counter_.data() + offset, nominal_records_[static_cast<size_t>(nominal)]);
    Write(develop::kAccountDta, 1, counter_);
  }

  void WriteAccessFile() {
    RecordBuilder r(layout::kAccessRecordLength);
    uint32_t n = 0;
    for (const DemoUser& u : kDemoUsers) {
      r.Clear();
      r.TextAt(layout::kAccessUserName, layout::kAccessUserNameWidth, u.name);
      // Full rights are all 0xFF; limited users get every other right.
      for (size_t i = 0; i < layout::kAccessRightsLength; ++i)
        r.U8At(layout::kAccessRights + i, u.full_rights || i % 2 == 0 ? 0xFF : 0x00);
      const std::string_view typed = u.password;
      if (!typed.empty()) {
        const auto encoded = develop::PasswordEncoder(typed);
        if (!encoded) throw std::runtime_error("cannot encode a user password");
        r.TextAt(layout::kAccessPassword, layout::kAccessPasswordWidth, *encoded);
      }
      Write(develop::kAccessDta, ++n, r.bytes());
      ++summary_.users;
    }
  }

  std::string folder_;
  GeneratorOptions options_;
  Rng rng_;
  Rng extra_;  // the second stream: content added to the demo after its first release
  develop::CompanyFileSet set_;
  std::vector<uint8_t> counter_;
  std::vector<NominalState> nominals_;
  std::vector<uint32_t> nominal_records_;
  std::vector<AccountState> customers_;
  std::vector<AccountState> suppliers_;
  uint32_t invoice_reference_ = 1000;
  uint32_t credit_reference_ = 0;
  uint32_t journal_reference_ = 0;
  TableLinks links_;
  GeneratorSummary summary_;
};

}  // namespace

GeneratorSummary GenerateCompany(const std::string& folder, const GeneratorOptions& options) {
  if (folder.empty()) throw std::invalid_argument("no output folder");
  if (options.vat_scheme >= kVatSchemes)
    throw std::invalid_argument("VAT scheme " + std::to_string(options.vat_scheme) +
                                " is not one of 0-4");
  Generator generator(folder, options);
  return generator.Run();
}

}  // namespace vl40::company
