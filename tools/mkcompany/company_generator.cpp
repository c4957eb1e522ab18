// The company generator (see company_generator.h and README.md). Order of work:
// 1. create every company file empty and fill the setup and counter records;
// 2. stream the audit trail (headers, splits, allocations, the split index) in entry
//    order, keeping per account and per nominal code only the running figures and the
//    ends of their record chains;
// 3. save the ledgers (nominal, banks, customers, suppliers, products) with their final
//    balances and chain heads, documents with their item chains, currencies and
//    departments, then the records that are deleted again (their index entries become
//    free entries), and the control accounts;
// 4. the access file of the access-controlled variant.
#include "mkcompany/company_generator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mkcompany/company_layout.h"
#include "mkcompany/record_builder.h"
#include "mkcompany/record_stream.h"
#include "odbc/develop/bytes.h"
#include "odbc/develop/company_file_set.h"
#include "odbc/develop/dates.h"
#include "odbc/develop/index_file.h"
#include "odbc/develop/keys.h"
#include "odbc/develop/password.h"

namespace vl40::company {
namespace {

using develop::RecordFile;

// Transaction types of the audit trail.
enum TranType : uint8_t {
  kSI = 1,
  kSC = 2,
  kSR = 3,
  kSA = 4,
  kPI = 6,
  kPC = 7,
  kPP = 8,
  kPA = 9,
  kBP = 11,
  kBR = 12,
  kJD = 15,
  kJC = 16,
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
    case 24:
    case 25:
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
};
enum NominalIndex {
  kNomDebtors = 0,
  kNomBank = 1,
  kNomDeposit = 2,
  kNomPetty = 3,
  kNomCreditors = 4,
  kNomSalesTax = 5,
  kNomPurchaseTax = 6,
  kNomSales = 8,
  kNomServices = 9,
  kNomCafe = 10,
  kNomMaterials = 11,
  kNomRent = 12,
  kNomPower = 13,
  kNomStationery = 14,
  kNomBadDebt = 15,
};
constexpr NominalDef kDeletedNominal = {"9998", "Obsolete Account", 0};

struct BankDef {
  int nominal;  // index into kNominals: the bank's reference is its nominal code
  const char* account_name;
  const char* account_number;
  const char* sort_code;
  uint8_t type;  // 1 cheque, 2 cash
};
constexpr BankDef kBanks[] = {
    {kNomBank, "Kestrel Demo Ltd", "31926819", "40-11-62", 1},
    {kNomDeposit, "Kestrel Demo Ltd Deposit", "31926827", "40-11-62", 1},
    {kNomPetty, "", "", "", 2},
};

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
};
constexpr ProductDef kDemoProducts[] = {
    {"BOARD001", "Whiteboard 1200 x 900", 25, 2, {}},
    {"CAFE-CUP",
     "Caf\xE9 cup \xA3"
     "2 each",
     140,
     0,
     {}},
    {"KIT001", "Whiteboard starter kit", 3, 0, {{"BOARD001", 1}, {"PEN001", 2}, {"PEN002", 2}}},
    {"PEN001", "Marker pen, black", 200, 12, {}},
    {"PEN002", "Marker pen, blue", 0, 0, {}},
};
constexpr ProductDef kDeletedProduct = {"OLD-STK", "Discontinued line", 0, 0, {}};

// ---- The generator ------------------------------------------------------------------------

struct AccountState {
  std::string ref;
  std::string name;
  const AccountDef* def = nullptr;  // null for generated accounts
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
  int nominal = 0;
  std::string details;
  int64_t net = 0;
  int64_t tax = 0;
  int64_t paid = 0;
  uint16_t tax_code = 1;
  uint16_t department = 0;
  uint32_t first_usage = 0;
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
  std::vector<Line> lines;
};

// An allocation of part of a payment to part of an invoice: two USAGE records, one in
// the chain of each split.
struct Allocation {
  uint32_t split = 0;
  uint16_t date = 0;
  int64_t amount = 0;
};

struct HeaderFields {
  Field type, account, bank, reference, details, user, date, entered, due, net, tax, paid,
      foreign_net, foreign_tax, foreign_paid, paid_flag, rate, item_count, number;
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
        number(b.Resolve("HEADER_NUMBER", 4)) {}
};

struct SplitFields {
  Field type, nominal, details, user, date, entered, department, tax_code, net, tax, paid,
      foreign_net, foreign_tax, foreign_paid, number, header, paid_flag, tran_number;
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
        tran_number(b.Resolve("TRAN_NUMBER")) {}
};

class Generator {
 public:
  Generator(const std::string& folder, const GeneratorOptions& options)
      : folder_(folder), options_(options), rng_(options.seed) {}

  GeneratorSummary Run() {
    CreateFiles();
    WriteSetup();
    WriteCounterRecord();
    PlanAccounts();
    {
      AuditTrail trail(*this);
      if (options_.scale == 0)
        DemoTransactions(trail);
      else
        ScaleTransactions(trail);
      trail.Finish();
    }
    SaveNominals();
    SaveBanks();
    SaveAccounts(customers_, develop::kLedgerCustomers, kDeletedCustomer);
    SaveAccounts(suppliers_, develop::kLedgerSuppliers, kDeletedSupplier);
    SaveProducts();
    SaveDocuments();
    WriteCurrencies();
    WriteDepartments();
    WriteControlAccounts();
    if (options_.access) WriteAccessFile();
    return summary_;
  }

 private:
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
    RecordBuilder setup(static_cast<size_t>(File(develop::kSetupDta)->record_length));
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
    Write(develop::kSetupDta, 1, setup.bytes());
  }

  void WriteCounterRecord() {
    counter_.assign(static_cast<size_t>(File(develop::kAccountDta)->record_length), 0);
    struct TaxCode {
      int code;
      double rate;
      bool included;
      const char* description;
    };
    constexpr TaxCode kTaxCodes[] = {
        {0, 0.0, true, "Zero rated"},
        {1, 20.0, true, "Standard rate"},
        {2, 0.0, false, "Exempt"},
        {5, 5.0, true, "Lower rate"},
        {9, 0.0, false, "Outside the scope"},
    };
    for (const TaxCode& t : kTaxCodes) {
      uint8_t* entry = counter_.data() + layout::kTaxCodeTable + layout::kTaxCodeEntry * t.code;
      develop::EncodeDouble(entry, t.rate);
      entry[layout::kTaxCodeIncluded] = t.included ? 1 : 0;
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
    }
    for (uint32_t i = 1; i <= suppliers; ++i) {
      std::snprintf(ref, sizeof ref, "S%06u", i);
      suppliers_.push_back({ref, name(rng_.Below(100000))});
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
          usage_(static_cast<size_t>(g.File(37)->record_length)),
          hf_(header_),
          sf_(split_) {}

    uint32_t NextSplit() const { return splits_.NextRecordNumber(); }
    uint32_t NextUsage() const { return usages_.NextRecordNumber(); }
    uint32_t splits_written() const { return splits_written_; }

    // Writes the transaction; returns its header number. Split k gets NextSplit() + k.
    uint32_t Write(Transaction& t) {
      const uint32_t header_number = headers_.NextRecordNumber();
      const uint32_t first_split = splits_.NextRecordNumber();
      int64_t net = 0, tax = 0, paid = 0;
      for (const Line& l : t.lines) {
        net += l.net;
        tax += l.tax;
        paid += l.paid;
      }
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
          .Number(hf_.foreign_net, Money(net))
          .Number(hf_.foreign_tax, Money(tax))
          .Number(hf_.foreign_paid, Money(paid))
          .Integer(hf_.paid_flag, net + tax == paid ? 1 : 0)
          .Number(hf_.rate, 1.0)
          .Integer(hf_.item_count, static_cast<int64_t>(t.lines.size()))
          .Integer(hf_.number, header_number)
          .U32At(layout::kHeaderFirstSplit, first_split)
          .Stamps(t.date, stamp_fraction);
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
      for (size_t k = 0; k < t.lines.size(); ++k) {
        const Line& l = t.lines[k];
        const uint32_t number = first_split + static_cast<uint32_t>(k);
        NominalState& n = g_.nominals_[static_cast<size_t>(l.nominal)];
        split_.Clear();
        split_.Integer(sf_.type, t.type)
            .Text(sf_.nominal, n.ref)
            .Text(sf_.details, l.details)
            .Text(sf_.user, kUser)
            .Integer(sf_.date, t.date)
            .Integer(sf_.entered, t.date)
            .Integer(sf_.department, l.department)
            .Integer(sf_.tax_code, l.tax_code)
            .Number(sf_.net, Money(l.net))
            .Number(sf_.tax, Money(l.tax))
            .Number(sf_.paid, Money(l.paid))
            .Number(sf_.foreign_net, Money(l.net))
            .Number(sf_.foreign_tax, Money(l.tax))
            .Number(sf_.foreign_paid, Money(l.paid))
            .Integer(sf_.number, number)
            .Integer(sf_.header, header_number)
            .Integer(sf_.paid_flag, l.net + l.tax == l.paid ? 1 : 0)
            .Integer(sf_.tran_number, number)
            .U32At(layout::kSplitNextOfHeader, k + 1 < t.lines.size() ? number + 1 : 0)
            .U32At(layout::kSplitFirstUsage, l.first_usage)
            .Stamps(t.date, stamp_fraction);
        splits_.Append(split_.bytes());
        if (n.last_split != 0)
          splits_.PatchU32(n.last_split, layout::kSplitNextOfNominal, number);
        else
          n.first_split = number;
        n.last_split = number;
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

    // Writes a chain of allocation records for one split; returns the first record number.
    void WriteAllocations(const std::vector<Allocation>& chain) {
      for (size_t k = 0; k < chain.size(); ++k) {
        const uint32_t number = usages_.NextRecordNumber();
        usage_.Clear();
        usage_.U16At(layout::kUsageDate, chain[k].date)
            .DoubleAt(layout::kUsageAmount, Money(chain[k].amount))
            .DoubleAt(layout::kUsageForeignAmount, Money(chain[k].amount))
            .U32At(layout::kUsageNext, k + 1 < chain.size() ? number + 1 : 0)
            .Stamps(chain[k].date, 0.5);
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
    uint32_t splits_written_ = 0;
  };

  // Journal lines of a split, by type: the control account, the split's nominal code and
  // the tax control account, on the type's side and the reverse (debit positive).
  void PostJournalLines(const Transaction& t, const Line& l) {
    int side = 0;  // +1 debit, -1 credit
    int control = -1, tax_control = -1;
    switch (t.type) {
      case kSI:
      case kSC:
        control = kNomDebtors;
        tax_control = kNomSalesTax;
        break;
      case kSR:
      case kSA:
        control = kNomDebtors;
        break;
      case kPI:
      case kPC:
        control = kNomCreditors;
        tax_control = kNomPurchaseTax;
        break;
      case kPP:
      case kPA:
        control = kNomCreditors;
        break;
      case kBP:
        control = t.bank;
        tax_control = kNomPurchaseTax;
        break;
      case kBR:
        control = t.bank;
        tax_control = kNomSalesTax;
        break;
      default:
        break;
    }
    switch (t.type) {
      case kSI:
      case kPC:
      case kPP:
      case kPA:
      case kBR:
      case kJD:
        side = 1;
        break;
      default:
        side = -1;
        break;
    }
    const auto post = [&](int nominal, int s, int64_t amount) {
      NominalState& n = nominals_[static_cast<size_t>(nominal)];
      n.balance += s * amount;
      (s > 0 ? n.debits : n.credits) += amount;
    };
    if (control < 0) {
      post(l.nominal, side, l.net + l.tax);
    } else if (tax_control < 0) {
      post(control, side, l.net + l.tax);
      post(l.nominal, -side, l.net + l.tax);
    } else {
      post(control, side, l.net + l.tax);
      post(l.nominal, -side, l.net);
      post(tax_control, -side, l.tax);
    }
  }

  struct LedgerKinds {
    uint8_t invoice, credit, payment, on_account;
    std::vector<AccountState>* accounts;
    int nominals[3];
    const char* invoice_text;
  };
  LedgerKinds Sales() {
    return {kSI, kSC, kSR, kSA, &customers_, {kNomSales, kNomServices, kNomCafe}, "Sales"};
  }
  LedgerKinds Purchases() {
    return {kPI,       kPC, kPP, kPA, &suppliers_, {kNomMaterials, kNomStationery, kNomPower},
            "Purchase"};
  }

  uint16_t Clamp(uint32_t date) const {
    return static_cast<uint16_t>(std::min<uint32_t>(date, YearEnd()));
  }

  // An invoice of 1-3 splits and, when it is paid in full or part (`paid_percent` 100 or
  // 1-99), the payment allocated to it.
  void Invoice(AuditTrail& trail, const LedgerKinds& k, AccountState& a, uint16_t date, int lines,
               int paid_percent) {
    Transaction inv;
    inv.type = k.invoice;
    inv.account = &a;
    inv.account_ref = a.ref;
    inv.reference = std::to_string(++invoice_reference_);
    inv.details = std::string(k.invoice_text) + " invoice";
    inv.date = date;
    inv.due = Clamp(date + 30u);
    int64_t gross = 0;
    for (int i = 0; i < lines; ++i) {
      Line l;
      l.nominal = k.nominals[rng_.Below(3)];
      l.details = i == 0 ? inv.details : "Line " + std::to_string(i + 1);
      l.net = 500 + static_cast<int64_t>(rng_.Below(150000));
      l.tax_code = rng_.Percent(80) ? 1 : 0;
      l.tax = TaxOf(l.net, l.tax_code == 1 ? 20 : 0);
      l.department = static_cast<uint16_t>(rng_.Below(3));
      gross += l.net + l.tax;
      inv.lines.push_back(std::move(l));
    }
    a.turnover += gross - [&] {
      int64_t t = 0;
      for (const Line& l : inv.lines) t += l.tax;
      return t;
    }();
    if (a.first_invoice == 0) a.first_invoice = date;
    a.last_invoice = std::max(a.last_invoice, date);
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
    for (size_t i = 0; i < inv.lines.size() && left > 0; ++i) {
      Line& l = inv.lines[i];
      l.paid = std::min(left, l.net + l.tax);
      left -= l.paid;
      l.first_usage = usage++;
      invoice_sides.push_back({{payment_split, paid_on, l.paid}});
      payment_side.push_back({first_split + static_cast<uint32_t>(i), paid_on, l.paid});
    }
    trail.Write(inv);
    Transaction pay;
    pay.type = k.payment;
    pay.account = &a;
    pay.account_ref = a.ref;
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
    l.tax_code = 9;
    l.first_usage = usage;
    pay.lines.push_back(std::move(l));
    trail.Write(pay);
    for (const auto& side : invoice_sides) trail.WriteAllocations(side);
    trail.WriteAllocations(payment_side);
    a.last_payment = std::max(a.last_payment, paid_on);
  }

  // A credit note or a payment on account, left unallocated.
  void Unallocated(AuditTrail& trail, const LedgerKinds& k, AccountState& a, uint16_t date,
                   bool credit) {
    Transaction t;
    t.type = credit ? k.credit : k.on_account;
    t.account = &a;
    t.account_ref = a.ref;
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
      l.tax_code = 9;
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
      l.tax_code = 1;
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
      l.tax_code = 9;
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
    BankEntry(trail, kBR, next_date(), 1, false);
    Journal(trail, next_date(), kNomDeposit, kNomBank);
  }

  // About `scale` splits over the year, in date order.
  void ScaleTransactions(AuditTrail& trail) {
    const LedgerKinds sales = Sales(), purchases = Purchases();
    const uint64_t target = options_.scale;
    while (trail.splits_written() < target) {
      const uint16_t date = Clamp(
          YearStart() + static_cast<uint32_t>(uint64_t{trail.splits_written()} * 364 / target));
      const uint32_t pick = rng_.Below(100);
      const auto paid = [&] {
        const uint32_t p = rng_.Below(10);
        return p < 6 ? 100 : p < 8 ? static_cast<int>(10 + rng_.Below(80)) : 0;
      };
      if (pick < 55) {
        AccountState& a = customers_[rng_.Below(static_cast<uint32_t>(customers_.size()))];
        Invoice(trail, sales, a, date, 1 + static_cast<int>(rng_.Below(3)), paid());
      } else if (pick < 60) {
        AccountState& a = customers_[rng_.Below(static_cast<uint32_t>(customers_.size()))];
        Unallocated(trail, sales, a, date, rng_.Percent(60));
      } else if (pick < 82) {
        AccountState& a = suppliers_[rng_.Below(static_cast<uint32_t>(suppliers_.size()))];
        Invoice(trail, purchases, a, date, 1 + static_cast<int>(rng_.Below(2)), paid());
      } else if (pick < 85) {
        AccountState& a = suppliers_[rng_.Below(static_cast<uint32_t>(suppliers_.size()))];
        Unallocated(trail, purchases, a, date, rng_.Percent(70));
      } else if (pick < 97) {
        BankEntry(trail, rng_.Percent(70) ? kBP : kBR, date, 1 + static_cast<int>(rng_.Below(2)),
                  rng_.Percent(5));
      } else {
        Journal(trail, date, kNomDeposit, kNomBank);
      }
    }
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
          .Number("OVERDRAFT_LIMIT", b.type == 1 ? 2500.0 : 0.0)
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

  void SaveProducts() {
    RecordBuilder r(static_cast<size_t>(File(develop::kStockDta)->record_length));
    const auto build = [&](const ProductDef& p) {
      r.Clear();
      r.TextAt(layout::kStockCode, layout::kStockComponentWidth, p.code)
          .TextAt(layout::kStockDescription, 61, p.description)
          .DoubleAt(layout::kStockQtyInStock, p.in_stock)
          .DoubleAt(layout::kStockQtyAllocated, p.allocated);
      for (size_t i = 0; i < std::size(p.components) && p.components[i].code != nullptr; ++i) {
        r.TextAt(layout::kStockComponentCodes + i * layout::kStockComponentWidth,
                 layout::kStockComponentWidth, p.components[i].code)
            .DoubleAt(layout::kStockComponentQuantities + i * 8, p.components[i].quantity);
      }
      r.Stamps(YearStart(), 0.25);
    };
    const auto save = [&](const ProductDef& p) {
      build(p);
      Save(develop::kLedgerProducts, LedgerKey(develop::kLedgerProducts, p.code), r.bytes());
      ++summary_.products;
    };
    if (options_.scale == 0) {
      for (const ProductDef& p : kDemoProducts) save(p);
    } else {
      const uint64_t products = std::clamp<uint64_t>(options_.scale / 1000, 5, 5000);
      for (uint32_t i = 1; i <= products; ++i) {
        char code[16];
        std::snprintf(code, sizeof code, "P%06u", i);
        const std::string description = "Generated product " + std::to_string(i);
        save({code, description.c_str(), static_cast<double>(rng_.Below(500)), 0, {}});
      }
    }
    build(kDeletedProduct);
    Save(develop::kLedgerProducts, LedgerKey(develop::kLedgerProducts, kDeletedProduct.code),
         r.bytes());
    Delete(develop::kLedgerProducts, LedgerKey(develop::kLedgerProducts, kDeletedProduct.code));
  }

  // ---- Documents -------------------------------------------------------------------------

  struct ItemDef {
    std::string stock_code;
    std::string description;
    double quantity;
    int64_t unit_price;  // pence
    uint16_t tax_code;
    bool service;
  };

  // Writes a document and its items: the items first (appended to the item file and
  // chained), then the header through SaveRecord under its "%0.7d" key.
  // Writes a document and its items; returns the record number of its first item.
  uint32_t Document(int32_t ledger_type, const char* table, RecordStream& items, RecordBuilder& item,
                uint32_t number, uint8_t type_code, const AccountState& a, uint16_t date,
                const std::vector<ItemDef>& lines, bool order) {
    int64_t net = 0, tax = 0;
    const uint32_t first = items.NextRecordNumber();
    for (size_t i = 0; i < lines.size(); ++i) {
      const ItemDef& d = lines[i];
      const auto line_net =
          static_cast<int64_t>(std::llround(d.quantity * static_cast<double>(d.unit_price)));
      const int64_t line_tax = TaxOf(line_net, d.tax_code == 1 ? 20 : 0);
      net += line_net;
      tax += line_tax;
      item.Clear();
      item.Integer(order ? "ORDER_NUMBER" : "INVOICE_NUMBER", number)
          .Integer("ITEM_NUMBER", static_cast<int64_t>(i + 1))
          .TextAt(0, 31, d.stock_code)
          .TextAt(layout::kItemDescription, 61, d.description)
          .U8At(layout::kItemServiceFlag, d.service ? 1 : 0)
          .U32At(layout::kItemTextPosition, 0xFFFFFFFFu)
          .U16At(layout::kItemTaxCode, d.tax_code)
          .DoubleAt(item.Resolve(order ? "QTY_ORDER" : "QUANTITY", order ? 0 : 8).offset,
                    d.quantity)
          .DoubleAt(item.Resolve("UNIT_PRICE", order ? 0 : 8).offset, Money(d.unit_price))
          .DoubleAt(item.Resolve("FOREIGN_UNIT_PRICE", order ? 0 : 8).offset, Money(d.unit_price))
          .Text("NOMINAL_CODE",
                order && ledger_type == develop::kLedgerPurchaseOrders ? "5000" : "4000")
          .Number("TAX_RATE", d.tax_code == 1 ? 20.0 : 0.0)
          .Number("FULL_NET_AMOUNT", Money(line_net))
          .Number("NET_AMOUNT", Money(line_net))
          .Number("TAX_AMOUNT", Money(line_tax))
          .Number("FOREIGN_FULL_NET_AMOUNT", Money(line_net))
          .Number("FOREIGN_NET_AMOUNT", Money(line_net))
          .Number("FOREIGN_TAX_AMOUNT", Money(line_tax))
          .U32At(layout::kItemNext, i + 1 < lines.size() ? first + static_cast<uint32_t>(i) + 1 : 0)
          .Stamps(date, 0.6);
      if (order) item.Number("QTY_ALLOCATED", d.quantity > 1 ? d.quantity - 1 : 0.0);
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
    if (!order)
      r.Integer("INVOICE_TYPE_CODE", type_code).Integer("POSTED_CODE", 1);
    else if (ledger_type == develop::kLedgerSalesOrders)
      r.Integer("ORDER_TYPE_CODE", type_code);
    Save(ledger_type, develop::DocumentNumberKey(number), r.bytes());
    return first;
  }

  // Deletes a document the way the accounts program does: the document with its items.
  void DeleteDocument(int32_t ledger_type, RecordStream& items, uint32_t number, uint32_t first_item,
                      size_t item_count) {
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
      const uint32_t deleted_item =
          Document(develop::kLedgerInvoices, "INVOICE", invoice_items, invoice_item, 5, 0,
                   customers_[0], Clamp(d + 50u),
                   {{"PEN001", "Marker pen, black", 1, price(150), 1, false}}, false);
      DeleteDocument(develop::kLedgerInvoices, invoice_items, 5, deleted_item, 1);
      summary_.invoices = 4;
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
      summary_.sales_orders = 2;
      Document(develop::kLedgerPurchaseOrders, "PURCHASE_ORDER", pop_items, pop_item, 1, 0,
               suppliers_[1], Clamp(d + 15u),
               {{"PEN001", "Marker pen, black", 100, price(80), 1, false},
                {"PEN002", "Marker pen, blue", 100, price(80), 1, false}},
               true);
      Document(develop::kLedgerPurchaseOrders, "PURCHASE_ORDER", pop_items, pop_item, 2, 0,
               suppliers_[0], Clamp(d + 25u),
               {{"BOARD001", "Whiteboard 1200 x 900", 10, price(5000), 1, false}}, true);
      summary_.purchase_orders = 2;
    } else {
      const uint64_t invoices = std::clamp<uint64_t>(options_.scale / 100, 4, 20000);
      uint32_t first_invoice_item = 0;
      size_t first_invoice_items = 0;
      for (uint32_t i = 1; i <= invoices; ++i) {
        const AccountState& a = customers_[rng_.Below(static_cast<uint32_t>(customers_.size()))];
        const std::vector<ItemDef> lines = RandomItems();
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
        Document(develop::kLedgerPurchaseOrders, "PURCHASE_ORDER", pop_items, pop_item, i, 0,
                 suppliers_[rng_.Below(static_cast<uint32_t>(suppliers_.size()))],
                 Clamp(YearStart() + rng_.Below(365)), RandomItems(), true);
      }
      summary_.sales_orders = summary_.purchase_orders = static_cast<uint32_t>(orders);
    }
    invoice_items.Finish();
    sop_items.Finish();
    pop_items.Finish();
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
        {"US Dollar", "USD", "$", 1.2715, "Dollar", "Cent"},
        {"Euro", "EUR", "\x80", 1.1702, "Euro", "Cent"},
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
    }
  }

  void WriteControlAccounts() {
    // SaveRecord kept the record counters in counter_; read record 1 back to be sure the
    // tax codes and counters are what the file holds, then add the control accounts.
    if (!develop::ReadRec(File(develop::kAccountDta), 1, counter_))
      throw std::runtime_error("cannot read " + File(develop::kAccountDta)->path);
    develop::EncodeU32(counter_.data() + layout::kControlDebtors, nominal_records_[kNomDebtors]);
    develop::EncodeU32(counter_.data() + layout::kControlCreditors,
                       nominal_records_[kNomCreditors]);
    develop::EncodeU32(counter_.data() + layout::kControlSalesTax, nominal_records_[kNomSalesTax]);
    develop::EncodeU32(counter_.data() + layout::kControlPurchaseTax,
                       nominal_records_[kNomPurchaseTax]);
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
  develop::CompanyFileSet set_;
  std::vector<uint8_t> counter_;
  std::vector<NominalState> nominals_;
  std::vector<uint32_t> nominal_records_;
  std::vector<AccountState> customers_;
  std::vector<AccountState> suppliers_;
  uint32_t invoice_reference_ = 1000;
  uint32_t credit_reference_ = 0;
  uint32_t journal_reference_ = 0;
  GeneratorSummary summary_;
};

}  // namespace

GeneratorSummary GenerateCompany(const std::string& folder, const GeneratorOptions& options) {
  if (folder.empty()) throw std::invalid_argument("no output folder");
  Generator generator(folder, options);
  return generator.Run();
}

}  // namespace vl40::company
