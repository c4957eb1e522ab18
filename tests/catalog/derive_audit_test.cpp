// The audit trail rules: amounts signed by their transaction type, journal lines, fields a
// split takes from its header, outstanding and payment amounts, aged balances with and
// without the report dates, report-criteria flags, bank and deposit flags, paid status,
// bank statement line amounts and the transaction number of a header.
//
// Columns are taken from the real catalog, so that each rule runs with the offset, type and
// table-id filter its column has.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "derive_fixture.h"
#include "catalog/catalog.h"
#include "catalog/derive.h"
#include "catalog/derive_rules.h"
#include "develop/dates.h"

namespace vl40::catalog::testing {
namespace {

constexpr size_t kHeaderLength = 698;
constexpr size_t kSplitLength = 388;
constexpr size_t kUsageLength = 218;

uint16_t Day(int day, int month, int year) {
  const develop::DateComponents parts{static_cast<int16_t>(day), static_cast<int16_t>(month),
                                      static_cast<int16_t>(year)};
  return develop::DateComponentsToNumber(&parts);
}

Record Header(uint8_t type, double net, double tax, double paid = 0, uint16_t date = 0) {
  Record r(kHeaderLength);
  r.U8(0, type).Double(152, net).Double(160, tax).Double(168, paid);
  r.Double(176, net).Double(184, tax).Double(192, paid).U16(148, date);
  return r;
}

Record Split(uint8_t type, double net, double tax, double paid = 0, uint16_t date = 0) {
  Record r(kSplitLength);
  r.U8(0, type).Double(119, net).Double(127, tax).Double(135, paid);
  r.Double(143, net).Double(151, tax).Double(159, paid).U16(107, date);
  return r;
}

// A row of a table over a record, prepared as the engine prepares it.
class Row {
 public:
  Row(std::string_view table, const Record& record, FakeSource& source, uint32_t number = 1)
      : table_(TableNamed(table)), bytes_(record.Bytes()), source_(source) {
    bytes_.resize(std::max<size_t>(bytes_.size(), table_.recordLength), 0);
    row_.Reset(&table_, bytes_);
    row_.recordNumber = number;
    rows_ = PrepareDerivedRecord(row_, source_);
  }
  Value Get(std::string_view column) {
    return Derive(ColumnOf(table_.name, column), row_, source_);
  }
  bool Next() { return NextDerivedRow(row_, source_); }
  uint32_t Rows() const { return rows_; }

 private:
  const CatalogTable& table_;
  std::vector<uint8_t> bytes_;
  FakeSource& source_;
  DerivedRow row_;
  uint32_t rows_ = 0;
};

class AuditRules : public ::testing::Test {
 protected:
  void SetUp() override {
    source_.controlCodes = {{ControlAccount::kDebtors, "1100"},
                            {ControlAccount::kCreditors, "2100"},
                            {ControlAccount::kSalesTax, "2200"},
                            {ControlAccount::kPurchaseTax, "2201"}};
    // Aging by days, limits 30/60/90/120, both ledgers.
    Record setup(14496);
    for (const size_t at : {size_t{840}, size_t{984}}) {
      setup.U16(at, 30).U16(at + 2, 60).U16(at + 4, 90).U16(at + 6, 120);
    }
    source_.setup = setup.Bytes();
  }
  // A split with its header (record 1 of HEADER.DTA) holding a bank code and reference.
  uint32_t AddHeader(const Record& header) { return source_.Add(files::kHeader, header); }

  FakeSource source_;
};

TEST_F(AuditRules, AmountsAreSignedByTheSideOfTheirType) {
  // Debit types keep their sign, credit types are negated, types of neither side (CC)
  // keep it too; modes 1 and 2 show only their own side.
  const struct {
    uint8_t type;
    double signed_net;
    bool debit;
  } cases[] = {{SI, 100, true},   {SC, -100, false}, {SR, -100, false}, {SA, -100, false},
               {SD, -100, false}, {PI, -100, false}, {PC, 100, true},   {PP, 100, true},
               {PA, 100, true},   {PD, 100, true},   {BP, -100, false}, {BR, 100, true},
               {CP, -100, false}, {CR, 100, true},   {JD, 100, true},   {JC, -100, false},
               {VP, -100, false}, {VR, 100, true},   {SP, 100, true},   {PR, -100, false},
               {19, 100, true}};
  for (const auto& c : cases) {
    Row split("AUDIT_SPLIT", Split(c.type, 100, 20), source_);
    EXPECT_DOUBLE_EQ(split.Get("NET_AMOUNT").number, c.signed_net) << int{c.type};
    EXPECT_DOUBLE_EQ(split.Get("GROSS_AMOUNT").number, c.signed_net * 1.2) << int{c.type};
    Row header("AUDIT_HEADER", Header(c.type, 100, 20), source_);
    EXPECT_DOUBLE_EQ(header.Get("NET_AMOUNT").number, c.signed_net) << int{c.type};
    EXPECT_DOUBLE_EQ(header.Get("GROSS_AMOUNT").number, c.signed_net * 1.2) << int{c.type};
    EXPECT_DOUBLE_EQ(header.Get("FOREIGN_GROSS_AMOUNT").number, c.signed_net * 1.2);
  }
}

TEST_F(AuditRules, ANegatedZeroIsZero) {
  // A receipt without tax: its tax, credit side, is 0, never -0 (which reads "-0.00").
  Row split("AUDIT_SPLIT", Split(SR, 100, 0), source_);
  const Value tax = split.Get("TAX_AMOUNT");
  EXPECT_EQ(tax.number, 0);
  EXPECT_FALSE(std::signbit(tax.number));
}

TEST_F(AuditRules, JournalLinesOfEachShapeBalance) {
  const struct {
    uint8_t type;
    uint32_t lines;
    std::vector<std::string> codes;
    std::vector<double> amounts;
  } cases[] = {
      // An invoice: gross to debtors, net to the split's code, tax to the tax account.
      {SI, 3, {"1100", "4000", "2200"}, {120, -100, -20}},
      {PI, 3, {"2100", "4000", "2201"}, {-120, 100, 20}},
      // A receipt: two lines of the gross.
      {SR, 2, {"1100", "4000"}, {-120, 120}},
      {PR, 2, {"2100", "4000"}, {-120, 120}},
      // A bank payment: the bank, the code and the purchase tax account.
      {BP, 3, {"1200", "4000", "2201"}, {-120, 100, 20}},
      // A journal: one line of its own code.
      {JD, 1, {"4000"}, {120}},
      {JC, 1, {"4000"}, {-120}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int{c.type});
    Record header(kHeaderLength);
    header.Text(10, "1200", 9);
    source_.files.clear();
    const uint32_t h = AddHeader(header);
    Record split = Split(c.type, 100, 20);
    split.Text(1, "4000", 9).U32(175, h);
    Row line("AUDIT_JOURNAL", split, source_);
    ASSERT_EQ(line.Rows(), c.lines);
    double total = 0;
    for (uint32_t k = 0; k < c.lines; ++k) {
      EXPECT_EQ(line.Get("NOMINAL_CODE").text, c.codes[k]) << "line " << k;
      const double amount = line.Get("AMOUNT").number;
      EXPECT_DOUBLE_EQ(amount, c.amounts[k]) << "line " << k;
      total += amount;
      EXPECT_EQ(line.Next(), k + 1 < c.lines);
    }
    if (c.lines > 1) {
      EXPECT_NEAR(total, 0, 1e-9);
    }
  }
}

TEST_F(AuditRules, JournalDebitAndCreditColumnsShowTheirSideOnly) {
  const CatalogColumn debit{"D", kSqlDouble, 8, 2, 0, 0, 32, 127, ""};
  const CatalogColumn credit{"C", kSqlDouble, 8, 2, 0, 0, 33, 127, ""};
  const CatalogColumn unsigned_amount{"U", kSqlDouble, 8, 2, 0, 0, 34, 127, ""};
  // Line 0 is the debit of the gross; line 1 the credit of the net.
  Record split = Split(SI, 100, 20);
  CatalogTable journal = TableNamed("AUDIT_JOURNAL");
  std::vector<uint8_t> bytes = split.Bytes();
  DerivedRow r;
  r.Reset(&journal, bytes);
  ASSERT_EQ(PrepareDerivedRecord(r, source_), 3u);
  EXPECT_DOUBLE_EQ(Derive(debit, r, source_).number, 120);
  EXPECT_TRUE(Derive(credit, r, source_).null);
  ASSERT_TRUE(NextDerivedRow(r, source_));
  EXPECT_TRUE(Derive(debit, r, source_).null);
  EXPECT_DOUBLE_EQ(Derive(credit, r, source_).number, 100);
  EXPECT_DOUBLE_EQ(Derive(unsigned_amount, r, source_).number, 100);
}

TEST_F(AuditRules, SplitFieldsComeFromTheHeader) {
  Record header(kHeaderLength);
  header.Text(1, "ACME001", 9).Text(10, "1200", 9).Text(19, "INV-1001", 31);
  const uint32_t h = AddHeader(header);
  Record split = Split(SI, 100, 20);
  split.Text(1, "4000", 9).Text(10, "Widgets", 61).U32(175, h);
  Row row("AUDIT_SPLIT", split, source_);
  EXPECT_EQ(row.Get("ACCOUNT_REF").text, "ACME001");
  EXPECT_EQ(row.Get("BANK_CODE").text, "1200");
  EXPECT_EQ(row.Get("INV_REF").text, "INV-1001");
  // A split whose header cannot be read shows nothing of it.
  split.U32(175, 99);
  Row orphan("AUDIT_SPLIT", split, source_);
  EXPECT_TRUE(orphan.Get("ACCOUNT_REF").null);
  // A bank entry without an account shows its bank as its account.
  Record bank(kHeaderLength);
  bank.U8(0, BP).Text(10, "1210", 9);
  EXPECT_EQ(Row("AUDIT_HEADER", bank, source_).Get("ACCOUNT_REF").text, "1210");
}

TEST_F(AuditRules, StatementTextIsTheLedgerTextOfTheKind) {
  const struct {
    uint8_t type;
    const char* text;
  } cases[] = {{SI, "Invoice"}, {SC, "Credit"},  {SD, "Discount"},
               {SR, "Payment"}, {PP, "Payment"}, {JD, "Journal details"}};
  for (const auto& c : cases) {
    Record split = Split(c.type, 1, 0);
    split.Text(10, "Journal details", 61);
    EXPECT_EQ(Row("AUDIT_SPLIT", split, source_).Get("STMT_TEXT").text, c.text) << int{c.type};
  }
}

TEST_F(AuditRules, OutstandingAndPaymentByType) {
  const struct {
    uint8_t type;
    double outstanding;
    double payment;
  } cases[] = {{SI, 70, 0},    {PI, 70, 0},    {SC, -70, 0},   {SA, -70, 120}, {PC, -70, 0},
               {PA, -70, 120}, {SP, -70, 120}, {PR, -70, 120}, {SR, 0, 120},   {BP, 0, 0}};
  for (const auto& c : cases) {
    Row header("AUDIT_HEADER", Header(c.type, 100, 20, 50), source_);
    EXPECT_DOUBLE_EQ(header.Get("OUTSTANDING").number, c.outstanding) << int{c.type};
    EXPECT_DOUBLE_EQ(header.Get("PAYMENT").number, c.payment) << int{c.type};
    Row split("AUDIT_SPLIT", Split(c.type, 100, 20, 50), source_);
    EXPECT_DOUBLE_EQ(split.Get("OUTSTANDING").number, c.outstanding) << int{c.type};
  }
  // A cancelled payment pays nothing.
  Record cancelled = Header(SR, 100, 0);
  cancelled.Text(19, "cancel", 31);
  EXPECT_DOUBLE_EQ(Row("AUDIT_HEADER", cancelled, source_).Get("PAYMENT").number, 0);
}

TEST_F(AuditRules, AgingByDaysFromTheReferenceDate) {
  const uint16_t today = Day(15, 6, 2024);
  source_.today = today;
  // Days before the reference date and the bucket they fall in (limits 30/60/90/120).
  const struct {
    int days;
    const char* bucket;
  } cases[] = {{-1, "AGED_FUTURE"}, {0, "AGED_CURRENT"}, {29, "AGED_CURRENT"},
               {30, "AGED_30"},     {45, "AGED_30"},     {60, "AGED_60"},
               {90, "AGED_90"},     {119, "AGED_90"},    {120, "AGED_OLDER"}};
  const char* buckets[] = {"AGED_FUTURE", "AGED_CURRENT", "AGED_30",
                           "AGED_60",     "AGED_90",      "AGED_OLDER"};
  for (const uint16_t aged : {uint16_t{0}, Day(15, 9, 2024)}) {
    source_.dates.aged = aged;
    const uint16_t reference = aged != 0 ? aged : today;
    for (const auto& c : cases) {
      const auto date = static_cast<uint16_t>(reference - c.days);
      Row header("AUDIT_HEADER", Header(SI, 100, 20, 20, date), source_);
      for (const char* bucket : buckets) {
        const double expected = std::string(bucket) == c.bucket ? 100 : 0;
        EXPECT_DOUBLE_EQ(header.Get(bucket).number, expected)
            << bucket << " at " << c.days << " days, AGEDDATE " << aged;
      }
      EXPECT_DOUBLE_EQ(header.Get("AGED_BALANCE").number, 100);
    }
  }
  // The cumulative values add the older buckets: 45 days is in 30 and current.
  source_.dates.aged = 0;
  Row header("AUDIT_HEADER", Header(SI, 100, 20, 0, static_cast<uint16_t>(today - 45)), source_);
  EXPECT_DOUBLE_EQ(header.Get("AGED_CUM_30").number, 120);
  EXPECT_DOUBLE_EQ(header.Get("AGED_CUM_CURRENT").number, 120);
  EXPECT_DOUBLE_EQ(header.Get("AGED_CUM_60").number, 0);
  EXPECT_DOUBLE_EQ(header.Get("FOREIGN_AGED_30").number, 120);
}

TEST_F(AuditRules, AgingSignsTypesAndSkipsOthers) {
  source_.today = Day(15, 6, 2024);
  const struct {
    uint8_t type;
    double balance;
  } cases[] = {{SI, 120},  {SC, -120}, {SA, -120}, {SP, 120}, {PI, 120}, {PC, -120},
               {PA, -120}, {PR, 120},  {SR, 0},    {BP, 0},   {JD, 0}};
  for (const auto& c : cases) {
    Row split("AUDIT_SPLIT", Split(c.type, 100, 20, 0, Day(1, 6, 2024)), source_);
    EXPECT_DOUBLE_EQ(split.Get("AGED_BALANCE").number, c.balance) << int{c.type};
  }
}

TEST_F(AuditRules, AgingByCalendarMonthsAndByMonthEnds) {
  source_.today = Day(15, 6, 2024);
  // Calendar months: May is one month back whatever the day.
  source_.setup[655] = 1;
  Row may("AUDIT_HEADER", Header(SI, 10, 0, 0, Day(31, 5, 2024)), source_);
  EXPECT_DOUBLE_EQ(may.Get("AGED_30").number, 10);
  Row earlier("AUDIT_HEADER", Header(SI, 10, 0, 0, Day(1, 1, 2024)), source_);
  EXPECT_DOUBLE_EQ(earlier.Get("AGED_OLDER").number, 10);
  // Month ends: 1 May counts from 31 May, 15 days before the reference: current.
  source_.setup[655] = 2;
  Row start("AUDIT_HEADER", Header(SI, 10, 0, 0, Day(1, 5, 2024)), source_);
  EXPECT_DOUBLE_EQ(start.Get("AGED_CURRENT").number, 10);
  // The purchase ledger has its own settings.
  source_.setup[959] = 1;
  Row purchase("AUDIT_HEADER", Header(PI, 10, 0, 0, Day(31, 5, 2024)), source_);
  EXPECT_DOUBLE_EQ(purchase.Get("AGED_30").number, 10);
}

TEST_F(AuditRules, PaymentCutOffCountsOnlyAllocationsUpToIt) {
  source_.today = Day(30, 6, 2024);
  // An invoice of two splits; the first split was paid 30 on 1 June and 40 on 20 June.
  Record usage1(kUsageLength);
  usage1.U16(126, Day(1, 6, 2024)).Double(128, 30).Double(136, 30).U32(168, 2);
  Record usage2(kUsageLength);
  usage2.U16(126, Day(20, 6, 2024)).Double(128, 40).Double(136, 40);
  source_.Add(files::kUsage, usage1);
  source_.Add(files::kUsage, usage2);
  Record first = Split(SI, 100, 20, 70, Day(1, 5, 2024));
  first.U32(187, 1).U32(179, 2);
  Record second = Split(SI, 50, 10, 0, Day(1, 5, 2024));
  source_.Add(files::kSplits, first);
  source_.Add(files::kSplits, second);
  Record header = Header(SI, 150, 30, 70, Day(1, 5, 2024));
  header.U32(204, 1);

  // Without a cut-off the amount paid counts: 180 - 70.
  EXPECT_DOUBLE_EQ(Row("AUDIT_HEADER", header, source_).Get("AGED_BALANCE").number, 110);
  // Cut off on 10 June: only the first allocation counts.
  source_.dates.payment = Day(10, 6, 2024);
  EXPECT_DOUBLE_EQ(Row("AUDIT_HEADER", header, source_).Get("AGED_BALANCE").number, 150);
  EXPECT_DOUBLE_EQ(Row("AUDIT_SPLIT", first, source_).Get("AGED_BALANCE").number, 90);
  // A payment on account after the cut-off date is left out altogether.
  Row late("AUDIT_HEADER", Header(SA, 20, 0, 0, Day(11, 6, 2024)), source_);
  EXPECT_DOUBLE_EQ(late.Get("AGED_BALANCE").number, 0);
  // An allocation chain that loops back ends.
  source_.files[files::kUsage].records[1][168] = 1;
  source_.dates.payment = Day(30, 6, 2024);
  EXPECT_DOUBLE_EQ(Row("AUDIT_SPLIT", first, source_).Get("AGED_BALANCE").number, 50);
}

TEST_F(AuditRules, ReportCriteriaDatesAndFlags) {
  const uint16_t from = Day(1, 4, 2024);
  Record before = Header(SI, 1, 0, 0, Day(31, 3, 2024));
  Record after = Header(SI, 1, 0, 0, Day(1, 4, 2024));
  Record opening = Header(JD, 1, 0, 0, Day(2, 4, 2024));
  opening.Text(50, "OPENING BALANCE  ", 61);
  EXPECT_DOUBLE_EQ(Row("AUDIT_HEADER", before, source_).Get("DATE_FLAG").number, 0);
  source_.dates.bfcf = from;
  source_.dates.aged = Day(30, 4, 2024);
  EXPECT_DOUBLE_EQ(Row("AUDIT_HEADER", before, source_).Get("DATE_FLAG").number, 1);
  EXPECT_DOUBLE_EQ(Row("AUDIT_HEADER", after, source_).Get("DATE_FLAG").number, 2);
  EXPECT_DOUBLE_EQ(Row("AUDIT_HEADER", opening, source_).Get("DATE_FLAG").number, 1);
  Row header("AUDIT_HEADER", after, source_);
  EXPECT_DOUBLE_EQ(header.Get("DATE_FROM").number, from);
  EXPECT_DOUBLE_EQ(header.Get("DATE_TO").number, source_.dates.aged);
  EXPECT_DOUBLE_EQ(header.Get("DATE_BF").number, from - 1);
  // A split has no opening-balance rule.
  Record split = Split(JD, 1, 0, 0, Day(2, 4, 2024));
  split.Text(10, "Opening Balance", 61);
  EXPECT_DOUBLE_EQ(Row("AUDIT_SPLIT", split, source_).Get("DATE_FLAG").number, 2);
  source_.dates.bfcf = 0;
  EXPECT_TRUE(Row("AUDIT_HEADER", after, source_).Get("DATE_BF").null);
}

class BankFlags : public AuditRules {
 protected:
  void SetUp() override {
    AuditRules::SetUp();
    Record bank(1662);
    source_.Add(files::kBank, bank);  // 1200: in use
    Record closed(1662);
    closed.U16(535, 1);
    source_.Add(files::kBank, closed);  // 1210: flagged
    source_.textIndexes[files::kBankIndex] = {{"1200", 1}, {"1210", 2}};
    Record nominal(1064);
    nominal.U8(91, 2);
    source_.Add(files::kNominal, nominal);
    source_.Add(files::kNominal, Record(1064));
    source_.textIndexes[files::kNominalIndex] = {{"1200", 1}, {"1210", 2}, {"4000", 2}};
  }
  std::string Flag(uint8_t type, const char* bank, uint8_t reconciled, uint16_t excluded = 0) {
    Record header = Header(type, 1, 0);
    header.Text(10, bank, 9).U8(111, reconciled).U16(498, excluded);
    return Row("AUDIT_HEADER", header, source_).Get("BANK_FLAG").text;
  }
};

TEST_F(BankFlags, ByTypeBankAndReconciledByte) {
  EXPECT_EQ(Flag(SR, "1200", 0), "N");
  EXPECT_EQ(Flag(BP, "1200", 'N'), "N");
  EXPECT_EQ(Flag(BR, "1200", 'C'), "N");
  EXPECT_EQ(Flag(BR, "1200", 'R'), "R");
  EXPECT_EQ(Flag(CR, "1200", 1), "R");
  EXPECT_EQ(Flag(BR, "1200", 'R', 1), "-");  // excluded
  EXPECT_EQ(Flag(BR, "1210", 'R'), "-");     // the bank's own flag
  EXPECT_EQ(Flag(BR, "9999", 'R'), "-");     // no such bank: nothing read
  EXPECT_EQ(Flag(SI, "1200", 'R'), "-");     // not a bank entry
  // Journals: the code must be a bank nominal account of a bank in use.
  EXPECT_EQ(Flag(JD, "1200", 'R'), "R");
  EXPECT_EQ(Flag(JC, "4000", 'R'), "-");
}

TEST_F(BankFlags, SplitsShowTheirHeadersFlag) {
  Record header = Header(BR, 1, 0);
  header.Text(10, "1200", 9).U8(111, 'R');
  const uint32_t h = AddHeader(header);
  Record split = Split(BR, 1, 0);
  split.U32(175, h);
  EXPECT_EQ(Row("AUDIT_SPLIT", split, source_).Get("BANK_FLAG").text, "R");
  split.U32(175, 77);
  EXPECT_EQ(Row("AUDIT_SPLIT", split, source_).Get("BANK_FLAG").text, "-");
}

TEST_F(AuditRules, DepositFlagForTheCashRegisterBank) {
  Record setup(14496);
  setup.Text(13937, "1230", 9);
  source_.setup = setup.Bytes();
  Record deposited = Header(SR, 1, 0);
  deposited.Text(10, "1230", 9).U16(637, 1);
  EXPECT_EQ(Row("AUDIT_HEADER", deposited, source_).Get("DEPOSIT_FLAG").text, "Y");
  deposited.U16(637, 0);
  EXPECT_EQ(Row("AUDIT_HEADER", deposited, source_).Get("DEPOSIT_FLAG").text, "N");
  deposited.Text(10, "1200", 9);
  EXPECT_EQ(Row("AUDIT_HEADER", deposited, source_).Get("DEPOSIT_FLAG").text, "-");
}

TEST_F(AuditRules, PaidStatusMarksPaidPartPaidAndDisputed) {
  const struct {
    double paid;
    uint8_t flag;
    uint16_t disputed;
    const char* status;
  } cases[] = {{0, 0, 0, ""},    {120, 1, 0, "*"},  {50, 0, 0, "p"},
               {50, 0, 1, "dp"}, {120, 1, 1, "d*"}, {0, 0, 1, "d"}};
  for (const auto& c : cases) {
    Record header = Header(SI, 100, 20, c.paid);
    header.U8(113, c.flag).U16(317, c.disputed);
    EXPECT_EQ(Row("AUDIT_HEADER", header, source_).Get("PAID_STATUS").text, c.status);
    Record split = Split(SI, 100, 20, c.paid);
    split.U8(104, c.flag).U16(210, c.disputed);
    EXPECT_EQ(Row("AUDIT_SPLIT", split, source_).Get("PAID_STATUS").text, c.status);
  }
}

TEST_F(AuditRules, BankAmountsAreSignedForTheBank) {
  const struct {
    uint8_t type;
    double amount;
  } cases[] = {{SR, 120},  {SA, 120},  {BR, 120},  {CR, 120},  {PR, 120},  {JD, 120},  {PP, -120},
               {PA, -120}, {BP, -120}, {CP, -120}, {VP, -120}, {SP, -120}, {JC, -120}, {SI, -120}};
  for (const auto& c : cases) {
    Row header("AUDIT_HEADER", Header(c.type, 100, 20), source_);
    EXPECT_DOUBLE_EQ(header.Get("BANK_AMOUNT").number, c.amount) << int{c.type};
    EXPECT_DOUBLE_EQ(header.Get("FOREIGN_BANK_AMOUNT").number, c.amount) << int{c.type};
  }
}

TEST_F(AuditRules, HeaderTransactionNumberIsItsFirstSplits) {
  Record split = Split(SI, 1, 0);
  split.U32(277, 4711);
  const uint32_t s = source_.Add(files::kSplits, split);
  Record header = Header(SI, 1, 0);
  header.U32(204, s);
  EXPECT_DOUBLE_EQ(Row("AUDIT_HEADER", header, source_).Get("TRAN_NUMBER").number, 4711);
}

class BankStatementLines : public AuditRules {
 protected:
  // Headers 1-4: two receipts of one group (same date and reference), one of another
  // date, chained 1 -> 2 -> 3; split k belongs to header k and has transaction number
  // 100 + k.
  void SetUp() override {
    AuditRules::SetUp();
    const uint16_t date = Day(1, 6, 2024);
    const struct {
      uint8_t type;
      double amount;
      uint16_t date;
      const char* account;
      uint32_t next;
    } headers[] = {{SR, 100, date, "ACME001", 2},
                   {SA, 50, date, "ZULU001", 3},
                   {SR, 7, static_cast<uint16_t>(date + 1), "ACME001", 0}};
    for (size_t k = 0; k < std::size(headers); ++k) {
      Record h = Header(headers[k].type, headers[k].amount, 0, 0, headers[k].date);
      h.Text(19, "PAYIN", 31).Text(1, headers[k].account, 9).U32(224, headers[k].next);
      AddHeader(h);
      Record s = Split(headers[k].type, headers[k].amount, 0);
      s.U32(175, static_cast<uint32_t>(k + 1));
      source_.Add(files::kSplits, s);
      source_.numberIndexes[files::kSplitIndex][static_cast<uint32_t>(101 + k)] =
          static_cast<uint32_t>(k + 1);
    }
  }
  double Amount(int32_t tran, uint16_t grouped) {
    Record line(36);
    line.U32(13, static_cast<uint32_t>(tran)).U16(17, grouped);
    return Row("BANK_STATEMENT_LINE", line, source_).Get("AMOUNT").number;
  }
};

TEST_F(BankStatementLines, OneTransactionOrItsGroup) {
  EXPECT_DOUBLE_EQ(Amount(101, 0), 100);
  EXPECT_DOUBLE_EQ(Amount(101, 1), 150);  // the receipt on account joins, not the next day's
  EXPECT_DOUBLE_EQ(Amount(-1, 1), 0);
  EXPECT_DOUBLE_EQ(Amount(999, 1), 0);
  // Different accounts stay apart when the setting says so.
  source_.settings["VL40/GroupDifferentAccounts"] = 0;
  EXPECT_DOUBLE_EQ(Amount(101, 1), 100);
}

TEST_F(BankStatementLines, AChainThatComesBackEnds) {
  // Header 2 points back to header 1: the group is taken once.
  source_.files[files::kHeader].records[1][224] = 1;
  EXPECT_DOUBLE_EQ(Amount(101, 1), 150);
}

TEST_F(AuditRules, CisReconciledLooksTheTransactionUp) {
  source_.numberIndexes[files::kCisTrailIndex][42] = 1;
  Record header = Header(PI, 1, 0);
  header.U32(200, 42);
  EXPECT_DOUBLE_EQ(Row("AUDIT_HEADER", header, source_).Get("CIS_RECONCILED").number, 1);
  header.U32(200, 43);
  EXPECT_DOUBLE_EQ(Row("AUDIT_HEADER", header, source_).Get("CIS_RECONCILED").number, 0);
}

TEST_F(AuditRules, HistoryTablesReadTheClearedFiles) {
  // A cleared split takes its header from the cleared headers.
  Record header(kHeaderLength);
  header.Text(10, "1200", 9);
  source_.Add(files::kHistoryHeader, header);
  Record split = Split(SI, 100, 20);
  split.Text(1, "4000", 9).U32(175, 1);
  Row line("AUDIT_HISTORY_JOURNAL", split, source_);
  ASSERT_EQ(line.Rows(), 3u);
  EXPECT_EQ(line.Get("NOMINAL_CODE").text, "1100");
  EXPECT_DOUBLE_EQ(line.Get("AMOUNT").number, 120);
}

}  // namespace
}  // namespace vl40::catalog::testing
