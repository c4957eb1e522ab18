// The VAT return through SQL on generated companies: the VAT lines of AUDIT_VAT for the
// worked cases (a copy of the demo company per case, its scheme, tax codes, one split and
// its header patched), the VAT calculation mode from the company's scheme, VORN.INI
// and the user's locale, the VAT reconciled flag under every scheme, the headings of the VAT report
// files of report run 1, and a company without CIS settings. Statements run in process through the
// driver's entry points, each company on a connection of its own.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/execution_fixture.h"
#include "mkcompany/company_generator.h"
#include "develop/bytes.h"
#include "develop/company_file_table.h"
#include "develop/record_file.h"
#include "odbc/odbcconn.h"
#include "platform/profile.h"

namespace vl40::odbc::test {
namespace {

namespace fs = std::filesystem;
using Rows = std::vector<std::string>;

// The statement option that names the report run whose prepared files a statement reads.
constexpr SQLUSMALLINT kUfidOption = 3162;

// Fields the tests set.
constexpr size_t kSchemeOffset = 3512;     // SETUP.DTA: VAT_CASH
constexpr size_t kFlatRateOffset = 14277;  // SETUP.DTA: FLAT_RATE_VAT_PERCENT
constexpr size_t kTaxCodeTable = 92;       // ACCOUNT.DTA record 1: 100 entries
constexpr size_t kTaxCodeEntry = 107;      //   of 107 bytes: the rate (a double),
constexpr size_t kEntryIncluded = 8;       //   included, EC sales, EC purchase,
constexpr size_t kEntryEcSales = 9;        //   related code (bytes),
constexpr size_t kEntryEcPurchase = 10;    //   reverse charge (32-bit)
constexpr size_t kEntryRelated = 11;
constexpr size_t kEntryReverseCharge = 73;
constexpr size_t kSplitType = 0;             // SPLITS.DTA
constexpr size_t kSplitNominal = 1;          //   nominal code (9 characters)
constexpr size_t kSplitVatReconciled = 105;  //   byte: not 0 when reconciled
constexpr size_t kSplitTaxCode = 115;        //   32-bit
constexpr size_t kSplitNet = 119;            //   doubles
constexpr size_t kSplitTax = 127;
constexpr size_t kSplitDeleted = 207;    //   16-bit
constexpr size_t kHeaderType = 0;        // HEADER.DTA
constexpr size_t kHeaderExcluded = 498;  //   16-bit: none of its splits on the return

// One record of a company file, read, changed and written back.
class Record {
 public:
  Record(const std::string& folder, int32_t file, uint32_t record) : record_(record) {
    const develop::CompanyFileRow& row = develop::CompanyFileTableRow(file);
    develop::InitialiseFile(&file_);
    develop::SetPathName(&file_, folder + "/" + row.name);
    develop::SetLength(&file_, row.record_length);
    bytes_.assign(static_cast<size_t>(row.record_length), 0);
    ok_ = develop::ReadRec(&file_, record, bytes_) != nullptr;
  }
  ~Record() {
    if (ok_) {
      EXPECT_NE(develop::WriteRec(&file_, record_, bytes_), nullptr) << file_.path;
    }
  }
  bool ok() const { return ok_; }
  uint8_t* at(size_t offset) { return bytes_.data() + offset; }
  void Byte(size_t offset, uint8_t value) { bytes_.at(offset) = value; }
  void U16(size_t offset, uint16_t value) { develop::EncodeU16(at(offset), value); }
  void U32(size_t offset, uint32_t value) { develop::EncodeU32(at(offset), value); }
  void Double(size_t offset, double value) { develop::EncodeDouble(at(offset), value); }
  void Text(size_t offset, size_t width, const std::string& text) {
    std::fill(at(offset), at(offset) + width, uint8_t{0});
    std::copy(text.begin(), text.end(), at(offset));
  }

 private:
  develop::RecordFile file_;
  uint32_t record_;
  std::vector<uint8_t> bytes_;
  bool ok_ = false;
};

// A tax code table entry.
struct TaxCode {
  int code = 0;
  double rate = 0;
  uint8_t included = 1;
  uint8_t ec_sales = 0;
  uint8_t ec_purchase = 0;
  uint8_t related = 0;
  uint32_t reverse_charge = 0;
};

void SetTaxCode(const std::string& folder, const TaxCode& t) {
  Record counter(folder, develop::kAccountDta, 1);
  ASSERT_TRUE(counter.ok());
  const size_t entry = kTaxCodeTable + kTaxCodeEntry * static_cast<size_t>(t.code);
  counter.Double(entry, t.rate);
  counter.Byte(entry + kEntryIncluded, t.included);
  counter.Byte(entry + kEntryEcSales, t.ec_sales);
  counter.Byte(entry + kEntryEcPurchase, t.ec_purchase);
  counter.Byte(entry + kEntryRelated, t.related);
  counter.U32(entry + kEntryReverseCharge, t.reverse_charge);
}

// The company's VAT scheme and flat-rate percentage.
void SetScheme(const std::string& folder, uint8_t scheme, double flat_rate) {
  Record setup(folder, develop::kSetupDta, 1);
  ASSERT_TRUE(setup.ok());
  setup.Byte(kSchemeOffset, scheme);
  setup.Double(kFlatRateOffset, flat_rate);
}

// A split as a case wants it; its header takes the split's type.
struct SplitPatch {
  uint32_t split = 0;
  uint32_t header = 0;
  uint8_t type = 0;
  int32_t tax_code = 0;
  std::optional<double> net{};
  std::optional<double> tax{};
  std::optional<std::string> nominal{};
  uint8_t reconciled = 0;
  uint16_t deleted = 0;
  uint16_t excluded = 0;  // the header's exclusion flag
  bool history = false;   // a cleared split, of SPLITSHI.DTH and HEADERHI.DTH
};

constexpr int32_t kHistoryHeaderDth = 131;
constexpr int32_t kHistorySplitsDth = 132;

void PatchSplit(const std::string& folder, const SplitPatch& p) {
  {
    Record split(folder, p.history ? kHistorySplitsDth : develop::kSplitsDta, p.split);
    ASSERT_TRUE(split.ok());
    split.Byte(kSplitType, p.type);
    split.U32(kSplitTaxCode, static_cast<uint32_t>(p.tax_code));
    if (p.net) split.Double(kSplitNet, *p.net);
    if (p.tax) split.Double(kSplitTax, *p.tax);
    if (p.nominal) split.Text(kSplitNominal, 9, *p.nominal);
    split.Byte(kSplitVatReconciled, p.reconciled);
    split.U16(kSplitDeleted, p.deleted);
  }
  Record header(folder, p.history ? kHistoryHeaderDth : develop::kHeaderDta, p.header);
  ASSERT_TRUE(header.ok());
  header.Byte(kHeaderType, p.type);
  header.U16(kHeaderExcluded, p.excluded);
}

// Transaction types.
constexpr uint8_t kSI = 1, kSC = 2, kSR = 3, kPI = 6, kPC = 7, kPP = 8, kBP = 11;

// VATCashCalculation of section VL40 in VORN.INI and the locale variables, set for the
// life of the object and put back after.
class Settings {
 public:
  Settings(std::optional<int> cash_calculation, const char* lc_all, const char* lang) {
    for (const char* name : {"LC_ALL", "LANG"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name,
                          value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
    SetCashCalculation(cash_calculation);
    Set("LC_ALL", lc_all);
    Set("LANG", lang);
  }
  ~Settings() {
    SetCashCalculation(std::nullopt);
    for (const auto& [name, value] : saved_) Set(name.c_str(), value ? value->c_str() : nullptr);
  }

 private:
  static void SetCashCalculation(std::optional<int> value) {
    const std::string key = "VATCashCalculation";
    if (value) {
      const std::string text = std::to_string(*value);
      ASSERT_TRUE(platform::WriteProfileString(kVornIni, "VL40", &key, &text));
    } else {
      platform::WriteProfileString(kVornIni, "VL40", &key, nullptr);
    }
  }
  static void Set(const char* name, const char* value) {
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class VatReturnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Trace().ResetForTesting();
    previous_installer_ = SetInstaller(&installer_);
  }
  void TearDown() override {
    sessions_.clear();
    if (previous_installer_ != nullptr) SetInstaller(previous_installer_);
    Trace().ResetForTesting();
  }

  // The demo company generated under `scheme`, once per test program.
  static const std::string& Generated(uint8_t scheme) {
    static std::map<uint8_t, std::string> folders;
    auto it = folders.find(scheme);
    if (it == folders.end()) {
      const std::string folder =
          CompanyHome::Get().root() + "/vat-scheme-" + std::to_string(scheme);
      company::GeneratorOptions options;
      options.vat_scheme = scheme;
      company::GenerateCompany(folder, options);
      it = folders.emplace(scheme, folder).first;
    }
    return it->second;
  }

  // A copy of the company of `scheme` for the test to change.
  static std::string Scratch(uint8_t scheme, const std::string& name) {
    const std::string folder = CompanyHome::Get().root() + "/vat-" + name;
    fs::remove_all(folder);
    fs::copy(Generated(scheme), folder, fs::copy_options::recursive);
    return folder;
  }

  // A connection to the company in `folder`.
  class Session {
   public:
    Session(FakeInstaller& installer, const std::string& folder, const std::string& dsn) {
      installer.Set(dsn, "Driver", "VL40");
      installer.Set(dsn, "DataPathname", folder);
      const std::string temp = CompanyHome::Get().root() + "/temp/";
      fs::create_directories(temp);
      EXPECT_EQ(SQLAllocEnv(&env_), SQL_SUCCESS);
      EXPECT_EQ(SQLAllocConnect(env_, &dbc_), SQL_SUCCESS);
      FindConnection(dbc_)->temp_folder = temp;
      connected_ =
          SQL_SUCCEEDED(SQLConnect(dbc_, SqlText(dsn.c_str()), SQL_NTS, nullptr, 0, nullptr, 0));
      EXPECT_TRUE(connected_) << folder;
    }
    ~Session() {
      if (connected_) SQLDisconnect(dbc_);
      SQLFreeConnect(dbc_);
      SQLFreeEnv(env_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The rows of `sql`, with report run `ufid` (0: none).
    Rows Query(const std::string& sql, uint32_t ufid = 0) {
      SQLHSTMT stmt = SQL_NULL_HSTMT;
      if (SQLAllocStmt(dbc_, &stmt) != SQL_SUCCESS) return {"!no statement"};
      if (ufid != 0) SQLSetStmtOption(stmt, kUfidOption, ufid);
      Rows rows;
      if (SQLExecDirect(stmt, SqlText(sql.c_str()), SQL_NTS) != SQL_SUCCESS) {
        rows.push_back("!" + StatementError(stmt));
      } else {
        rows = FetchAll(stmt);
      }
      SQLFreeStmt(stmt, SQL_DROP);
      return rows;
    }

   private:
    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    bool connected_ = false;
  };

  Session& Connect(const std::string& folder) {
    sessions_.push_back(std::make_unique<Session>(installer_, folder,
                                                  "Vat" + std::to_string(sessions_.size() + 1)));
    return *sessions_.back();
  }

  FakeInstaller installer_;
  OdbcInstaller* previous_installer_ = nullptr;
  std::vector<std::unique_ptr<Session>> sessions_;
};

constexpr char kLineColumns[] =
    "SELECT VAT_BOX, AMOUNT, VAT_TRAN, VAT_TRAN_NAME, AMOUNT_INVOICE, AMOUNT_CREDIT, "
    "AMOUNT_BANK, AMOUNT_JOURNAL, VAT_INCLUDE FROM AUDIT_VAT WHERE SPLIT_NUMBER = ";

// The first split of the demo, its first sales invoice (header 1), made into each case.
constexpr uint32_t kCaseSplit = 1;
constexpr uint32_t kCaseHeader = 1;

// Codes of the cases, on numbers the demo leaves free.
constexpr TaxCode kPlain{.code = 50, .rate = 20.0};
constexpr TaxCode kRelatedStandard{.code = 52, .rate = 20.0};
constexpr TaxCode kEcPurchase{.code = 51, .rate = 0.0, .ec_purchase = 1, .related = 52};
constexpr TaxCode kReverseCharge{.code = 53, .rate = 0.0, .related = 52, .reverse_charge = 1};

struct WorkedCase {
  const char* what;
  uint8_t scheme;                       // with a flat-rate percentage of 12.5
  std::optional<int> cash_calculation;  // VORN.INI; absent: the default, 1
  std::vector<TaxCode> codes;
  uint8_t type;
  int32_t code;
  double net, tax;
  Rows rows;
};

// The lines of one split in each of the worked cases, to the penny: box, amount, group,
// name, the four group amounts and the inclusion class. Each case is the demo company
// with its scheme byte, the tax codes of the case, its first split and that split's
// header patched.
TEST_F(VatReturnTest, WorkedCasesGiveTheirLines) {
  const WorkedCase kCases[] = {
      {"a standard invoice: net in box 6 and tax in box 1, as an invoice",
       0,
       {},
       {kPlain},
       kSI,
       50,
       100.00,
       20.00,
       {"6|100.00|1|Sales Invoice|100.00|0.00|0.00|0.00|1",
        "1|20.00|1|Sales Invoice|20.00|0.00|0.00|0.00|1"}},
      {"its credit note: negated, as a credit",
       0,
       {},
       {kPlain},
       kSC,
       50,
       100.00,
       20.00,
       {"6|-100.00|2|Sales Credit|0.00|-100.00|0.00|0.00|1",
        "1|-20.00|2|Sales Credit|0.00|-20.00|0.00|0.00|1"}},
      {"the invoice under cash accounting (mode 1): not on the return",
       1,
       0,
       {kPlain},
       kSI,
       50,
       100.00,
       20.00,
       {}},
      {"its receipt under cash accounting (mode 1) instead, named as a receipt",
       1,
       0,
       {kPlain},
       kSR,
       50,
       100.00,
       20.00,
       {"6|100.00|1|SalesReceipt|100.00|0.00|0.00|0.00|1",
        "1|20.00|1|SalesReceipt|20.00|0.00|0.00|0.00|1"}},
      {"a purchase payment under cash accounting (mode 1), named as a payment",
       1,
       0,
       {kPlain},
       kPP,
       50,
       100.00,
       20.00,
       {"7|100.00|1|Purchase Pay|100.00|0.00|0.00|0.00|1",
        "4|20.00|1|Purchase Pay|20.00|0.00|0.00|0.00|1"}},
      {"the invoice under cash accounting (mode 2): not on the return either",
       1,
       1,
       {kPlain},
       kSI,
       50,
       100.00,
       20.00,
       {}},
      {"an EC purchase: the net as a purchase and an EC purchase, the tax at the related "
       "code's rate due and reclaimed",
       0,
       {},
       {kEcPurchase, kRelatedStandard},
       kPI,
       51,
       100.00,
       0.00,
       {"7|100.00|1|Purchase Inv|100.00|0.00|0.00|0.00|1",
        "9|100.00|1|Purchase Inv|100.00|0.00|0.00|0.00|1",
        "2|20.00|1|Purchase Inv|20.00|0.00|0.00|0.00|1",
        "4|20.00|1|Purchase Inv|20.00|0.00|0.00|0.00|1"}},
      {"a reverse charge purchase: the tax at the related code's rate due and reclaimed",
       0,
       {},
       {kReverseCharge, kRelatedStandard},
       kPI,
       53,
       100.00,
       0.00,
       {"1|20.00|1|Sales Invoice|20.00|0.00|0.00|0.00|1",
        "4|20.00|1|Purchase Inv|20.00|0.00|0.00|0.00|1",
        "7|100.00|1|Purchase Inv|100.00|0.00|0.00|0.00|1"}},
      {"a flat-rate invoice (12.5 per cent): the gross in box 6, the flat-rate amount in "
       "box 1",
       2,
       {},
       {kPlain},
       kSI,
       50,
       100.00,
       20.00,
       {"6|120.00|1|Sales Invoice|120.00|0.00|0.00|0.00|1",
        "1|15.00|1|Sales Invoice|15.00|0.00|0.00|0.00|1"}},
      {"the flat-rate amount rounded to the penny: 12.5 per cent of 12.01 is 1.50125",
       2,
       {},
       {kPlain},
       kSI,
       50,
       10.01,
       2.00,
       {"6|12.01|1|Sales Invoice|12.01|0.00|0.00|0.00|1",
        "1|1.50|1|Sales Invoice|1.50|0.00|0.00|0.00|1"}},
  };
  int n = 0;
  for (const WorkedCase& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string folder = Scratch(0, "worked-" + std::to_string(++n));
    SetScheme(folder, c.scheme, 12.5);
    for (const TaxCode& code : c.codes) SetTaxCode(folder, code);
    PatchSplit(folder, {.split = kCaseSplit,
                        .header = kCaseHeader,
                        .type = c.type,
                        .tax_code = c.code,
                        .net = c.net,
                        .tax = c.tax});
    const Settings settings(c.cash_calculation, "", "en_GB.UTF-8");
    Session& session = Connect(folder);
    EXPECT_EQ(session.Query(kLineColumns + std::to_string(kCaseSplit)), c.rows);
  }
}

// The mode as a report shows it, through the headings of VAT_SUMMARY (report run 1):
// box 1 names receipts under every mode but 0, box 8 under modes 1 and 3, box 4 names
// payments under modes 1 and 2.
Rows HeadingsOfMode(int mode) {
  const bool receipts = mode != 0;
  const bool ec_receipts = mode == 1 || mode == 3;
  const bool payments = mode == 1 || mode == 2;
  const auto sales = [](bool cash) {
    return std::string(cash ? "SalesReceipt|Sales On Acc" : "Sales Invoice|Sales Credit");
  };
  return {
      "1|" + sales(receipts),
      std::string("4|") + (payments ? "Purchase Pay|Purchase On Acc" : "Purchase Inv|Purchase Crd"),
      "8|" + sales(ec_receipts)};
}

struct ModeCase {
  uint8_t scheme;
  std::optional<int> cash_calculation;
  const char* lc_all;
  const char* lang;
  int mode;
};

// Scheme 4 gives mode 3; schemes 1 and 3 give mode 1, or mode 2 when VATCashCalculation
// is 1 (its default) and the user's locale is not English (Ireland); every other scheme
// mode 0. The locale is LC_ALL, else LANG, without its code set or modifier. The mode is
// taken anew at every execution.
TEST_F(VatReturnTest, ModeFollowsSchemeSettingAndLocale) {
  const ModeCase kCases[] = {
      {0, {}, nullptr, "en_GB.UTF-8", 0},
      {0, 1, nullptr, "de_DE.UTF-8", 0},
      {2, 1, nullptr, "en_GB.UTF-8", 0},
      {1, {}, nullptr, "en_GB.UTF-8", 2},
      {1, 1, nullptr, "C.UTF-8", 2},
      {1, 0, nullptr, "en_GB.UTF-8", 1},
      {1, 2, nullptr, "en_GB.UTF-8", 1},
      {1, 1, nullptr, "en_IE.UTF-8", 1},
      {1, {}, nullptr, "en_IE@euro", 1},
      {1, 1, "en_IE.UTF-8", "en_GB.UTF-8", 1},
      {1, 1, "de_DE.UTF-8", "en_IE.UTF-8", 2},
      {1, 1, "", "en_IE.UTF-8", 1},
      {3, {}, nullptr, "en_GB.UTF-8", 2},
      {3, 0, nullptr, "en_GB.UTF-8", 1},
      {3, 1, "en_IE", nullptr, 1},
      {4, 1, nullptr, "en_GB.UTF-8", 3},
      {4, 0, nullptr, "en_IE.UTF-8", 3},
  };
  std::map<uint8_t, Session*> sessions;
  for (const ModeCase& c : kCases) {
    SCOPED_TRACE("scheme " + std::to_string(c.scheme) + ", VATCashCalculation " +
                 (c.cash_calculation ? std::to_string(*c.cash_calculation) : "absent") +
                 ", LC_ALL " + (c.lc_all ? c.lc_all : "unset") + ", LANG " +
                 (c.lang ? c.lang : "unset"));
    if (!sessions.contains(c.scheme)) sessions[c.scheme] = &Connect(Generated(c.scheme));
    Session& session = *sessions[c.scheme];
    const Settings settings(c.cash_calculation, c.lc_all, c.lang);
    EXPECT_EQ(session.Query("SELECT VAT_BOX, HEADING_INVOICE, HEADING_CREDIT FROM VAT_SUMMARY "
                            "WHERE VAT_BOX IN (1, 4, 8)",
                            1),
              HeadingsOfMode(c.mode));
    // The lines follow the same mode: sales invoices are on the return under modes 0 and
    // 2 (there only the EC sale), receipts under 1, 2 and 3 (where they carry VAT).
    const auto count = [&](const char* where) {
      return session.Query(std::string("SELECT COUNT(*) FROM AUDIT_VAT WHERE ") + where);
    };
    const Rows none{"0"};
    EXPECT_EQ(count("TYPE = 'SI'") != none, c.mode == 0 || c.mode == 2);
    EXPECT_EQ(count("TYPE = 'SI' AND TAX_CODE <> 'T4'") != none, c.mode == 0);
    EXPECT_EQ(count("TYPE = 'SR'") != none, c.scheme != 0 && c.scheme != 2 && c.mode != 0);
  }
}

// VAT_FLAG by the scheme byte, of splits made into each kind: reconciled and unreconciled
// bank payments, a deleted one, one whose header is excluded from the return, and
// invoices and a receipt that take part under some schemes only. Every split view shows
// it: the journal lines and the VAT lines of a split show the split's, and the cleared
// splits (a sales invoice and a receipt made to carry VAT, both reconciled) theirs.
TEST_F(VatReturnTest, VatFlagUnderEveryScheme) {
  // Splits of eight headers of their own, in record order: bank payments reconciled,
  // unreconciled, under an excluded header and deleted, and an invoice.
  const SplitPatch kSplits[] = {
      {.split = 3, .header = 2, .type = kBP, .tax_code = 1, .reconciled = 1},
      {.split = 7, .header = 4, .type = kBP, .tax_code = 1},
      {.split = 8, .header = 5, .type = kBP, .tax_code = 1, .reconciled = 1, .excluded = 1},
      {.split = 9, .header = 6, .type = kSI, .tax_code = 1},
      {.split = 10, .header = 7, .type = kBP, .tax_code = 1, .reconciled = 1, .deleted = 1},
      // An EC sale, a receipt and a purchase invoice, reconciled.
      {.split = 13, .header = 9, .type = kSI, .tax_code = 4, .reconciled = 1},
      {.split = 16, .header = 12, .type = kSR, .tax_code = 1, .reconciled = 1},
      {.split = 17, .header = 13, .type = kPI, .tax_code = 1, .reconciled = 1},
  };
  // Flags of the splits above, in their order, by scheme.
  const struct {
    uint8_t scheme;
    const char* flags;
  } kSchemes[] = {
      {0, "RN-N-R-R"}, {1, "RN---RR-"}, {2, "RN-N-R-R"}, {3, "RN---RR-"}, {4, "RN----RR"},
  };
  for (const auto& s : kSchemes) {
    SCOPED_TRACE("scheme " + std::to_string(s.scheme));
    const std::string folder = Scratch(s.scheme, "flag-" + std::to_string(s.scheme));
    for (const SplitPatch& p : kSplits) PatchSplit(folder, p);
    PatchSplit(
        folder,
        {.split = 1, .header = 1, .type = kSI, .tax_code = 1, .reconciled = 1, .history = true});
    PatchSplit(
        folder,
        {.split = 2, .header = 2, .type = kSR, .tax_code = 1, .reconciled = 1, .history = true});
    Session& session = Connect(folder);
    Rows expected;
    std::map<std::string, std::string> flag_of;
    for (size_t i = 0; i < std::size(kSplits); ++i) {
      const std::string split = std::to_string(kSplits[i].split);
      flag_of[split] = std::string(1, s.flags[i]);
      expected.push_back(split + "|" + flag_of[split]);
    }
    EXPECT_EQ(session.Query("SELECT SPLIT_NUMBER, VAT_FLAG FROM AUDIT_SPLIT WHERE SPLIT_NUMBER "
                            "IN (3, 7, 8, 9, 10, 13, 16, 17)"),
              expected);
    // Every journal line and VAT line of a split shows the split's flag.
    for (const char* view : {"AUDIT_JOURNAL", "AUDIT_VAT"}) {
      const Rows rows = session.Query(std::string("SELECT SPLIT_NUMBER, VAT_FLAG FROM ") + view +
                                      " WHERE SPLIT_NUMBER IN (3, 7, 8, 9, 10, 13, 16, 17)");
      ASSERT_FALSE(rows.empty()) << view;
      for (const std::string& row : rows) {
        const std::string split = row.substr(0, row.find('|'));
        EXPECT_EQ(row, split + "|" + flag_of[split]) << view;
      }
    }
    // The cleared invoice takes part as split 9 does (but reconciled), the cleared
    // receipt as split 16.
    const std::string invoice_flag = s.flags[3] == '-' ? "-" : "R";
    const Rows history{"1|" + invoice_flag, "2|" + std::string(1, s.flags[6])};
    EXPECT_EQ(session.Query("SELECT SPLIT_NUMBER, VAT_FLAG FROM AUDIT_HISTORY_SPLIT"), history);
    const Rows journal = session.Query("SELECT SPLIT_NUMBER, VAT_FLAG FROM AUDIT_HISTORY_JOURNAL");
    ASSERT_FALSE(journal.empty());
    for (const std::string& row : journal) {
      EXPECT_EQ(row, row[0] == '1' ? history[0] : history[1]);
    }
  }
}

// The derived columns of the report files of run 1: box descriptions (any number but 0-9
// is "Unknown box number"), and headings only for the boxes that have lines of their
// own (boxes 3 and 5 are totals, box 12 is no box); the return box codes of RTD_SUMMARY
// and their headings; the names and reconciled flags of VAT_DETAILS.
TEST_F(VatReturnTest, ReportFilesOfRunOne) {
  Session& session = Connect(Generated(0));
  const Settings settings({}, nullptr, "en_GB.UTF-8");
  EXPECT_EQ(session.Query("SELECT VAT_BOX, VAT_BOX_NAME, HEADING_INVOICE, HEADING_CREDIT, "
                          "HEADING_BANK, HEADING_JOURNAL, HEADING_REFUND FROM VAT_SUMMARY",
                          1),
            (Rows{"1|VAT due in this period on sales|Sales Invoice|Sales Credit|Receipts|Journal "
                  "Crd|Sales Payment",
                  "3|Total VAT due (sum of boxes 1 and 2)|||||",
                  "4|VAT reclaimed in this period on purchases|Purchase Inv|Purchase "
                  "Crd|Payments|Journal Dbt|Purchase Receipt",
                  "5|Net VAT to be paid to Customs or reclaimed by you|||||",
                  "6|Total value of sales, excluding VAT|Sales Invoice|Sales "
                  "Credit|Receipts|Journal Crd|Sales Payment",
                  "7|Total value of purchases, excluding VAT|Purchase Inv|Purchase "
                  "Crd|Payments|Journal Dbt|Purchase Receipt",
                  "8|Total value of EC sales, excluding VAT|Sales Invoice|Sales "
                  "Credit|Receipts|Journal Crd|Sales Payment",
                  "9|Total value of EC purchases, excluding VAT|Purchase Inv|Purchase "
                  "Crd|Payments|Journal Dbt|Purchase Receipt",
                  "12|Unknown box number|||||"}));
  // The totals of the summary are those of the return.
  EXPECT_EQ(session.Query("SELECT VAT_BOX, AMOUNT_INVOICE + AMOUNT_CREDIT + AMOUNT_BANK + "
                          "AMOUNT_JOURNAL FROM VAT_SUMMARY WHERE VAT_BOX IN (1, 3, 4, 5)",
                          1),
            (Rows{"1|1885.95", "3|1885.95", "4|412.08", "5|1473.87"}));
  EXPECT_EQ(
      session.Query("SELECT VAT_BOX, AMOUNT FROM VAT_RETURN WHERE VAT_BOX IN (1, 3, 4, 5)", 1),
      (Rows{"1|1885.95", "3|1885.95", "4|412.08", "5|1473.87"}));
  EXPECT_EQ(session.Query("SELECT VAT_BOX, VAT_BOX_NAME, HEADING_INVOICE, HEADING_BANK FROM "
                          "RTD_SUMMARY",
                          1),
            (Rows{"1|E4|Purchase Inv|Payments", "3|E6|Purchase Inv|Payments",
                  "4|D4|Sales Invoice|Receipts", "5|D1|Sales Invoice|Receipts",
                  "6|D2|Purchase Inv|Payments", "7|J1|Purchase Inv|Payments",
                  "8|J2|Purchase Inv|Payments", "9|C5|Sales Invoice|Receipts",
                  "12|H6|Purchase Inv|Payments"}));
  EXPECT_EQ(session.Query("SELECT VAT_BOX, VAT_TRAN_NAME, VAT_FLAG_CODE FROM VAT_DETAILS", 1),
            (Rows{"6|Sales Invoice|R", "1|Sales Invoice|R", "7|Purchase Inv|N", "4|Payments|N"}));
}

// CISSETUP.DTA is not one of the files a company must have. Without it AUDIT_VAT still
// reads, and no split is on the CIS control account: a purchase credit posted to the
// account the settings name is a CIS entry under the cash calculation (mode 2), with
// its one line in box 7 and a flag of its own; without the settings it is an ordinary
// purchase credit, which mode 2 leaves off the return.
TEST_F(VatReturnTest, MissingCisSettingsLeaveTheControlNominalEmpty) {
  const Settings settings(1, nullptr, "en_GB.UTF-8");
  // Split 22 is the demo's purchase credit (header 17); 2210 is the CIS control account.
  const SplitPatch cis{.split = 22,
                       .header = 17,
                       .type = kPC,
                       .tax_code = 1,
                       .net = 100.00,
                       .tax = 0.00,
                       .nominal = "2210"};
  const std::string with = Scratch(1, "cis-present");
  PatchSplit(with, cis);
  const std::string without = Scratch(1, "cis-missing");
  PatchSplit(without, cis);
  ASSERT_TRUE(fs::remove(without + "/CISSETUP.DTA"));

  Session& present = Connect(with);
  EXPECT_EQ(present.Query(kLineColumns + std::string("22")),
            (Rows{"7|100.00|2|Purchase On Acc|0.00|100.00|0.00|0.00|4"}));
  EXPECT_EQ(present.Query("SELECT VAT_FLAG FROM AUDIT_SPLIT WHERE SPLIT_NUMBER = 22"), (Rows{"N"}));
  const Rows lines = present.Query("SELECT COUNT(*) FROM AUDIT_VAT");
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_GT(std::stoi(lines[0]), 1);

  Session& missing = Connect(without);
  EXPECT_EQ(missing.Query(kLineColumns + std::string("22")), Rows{});
  EXPECT_EQ(missing.Query("SELECT VAT_FLAG FROM AUDIT_SPLIT WHERE SPLIT_NUMBER = 22"), (Rows{"-"}));
  EXPECT_EQ(missing.Query("SELECT COUNT(*) FROM AUDIT_VAT"),
            (Rows{std::to_string(std::stoi(lines[0]) - 1)}));
}

}  // namespace
}  // namespace vl40::odbc::test
