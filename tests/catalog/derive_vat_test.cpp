// Tests of the VAT rules: the calculation mode, the VAT return lines of AUDIT_VAT (which
// splits are on the return, their boxes, amounts, groups and names under each scheme and
// mode), the VAT reconciled flag of the split views, and the derived columns of the VAT
// report files.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalog/derive_fixture.h"
#include "catalog/derive.h"

namespace vl40::catalog {
namespace {

namespace fx = vl40::catalog::testing;

// Transaction types.
constexpr uint8_t SI = 1, SC = 2, SR = 3, SA = 4, SD = 5, PI = 6, PC = 7, PP = 8, PA = 9, PD = 10,
                  BP = 11, BR = 12, CP = 13, CR = 14, JD = 15, JC = 16, VP = 17, VR = 18, CC = 19,
                  PR = 25;

// Table ids of the VAT report files.
constexpr uint16_t kVatSummaryId = 93;
constexpr uint16_t kRtdSummaryId = 95;
constexpr uint16_t kVatDetailsId = 171;

constexpr size_t kSchemeOffset = 3512;
constexpr size_t kNonVatCodeOffset = 6533;
constexpr size_t kFlatRateOffset = 14277;

// Account codes of the test company.
constexpr const char* kSalesTaxControl = "2200";
constexpr const char* kPurchaseTaxControl = "2201";
constexpr const char* kCisControl = "2210";
constexpr const char* kSalesNominal = "4000";

// The tax codes of the test company.
enum Code : int32_t {
  T0 = 0,    // zero rate
  T1 = 1,    // standard rate, 20%
  T2 = 2,    // not on the VAT return
  T3 = 3,    // the company's non-VAT code
  T4 = 4,    // EC purchase (1), related T1
  T7 = 7,    // EC purchase (2), related T1
  T8 = 8,    // EC sales (1)
  T9 = 9,    // EC sales (2)
  T10 = 10,  // reverse charge, related T1
  T11 = 11,  // only the entry's value at 77 set
  T12 = 12,  // EC purchase (1), related T0: zero-related
  T13 = 13,  // EC purchase (1), related -1
  T14 = 14,  // reverse charge, related 120 (outside the table)
};

struct TaxCodeFields {
  int32_t code = 0;
  double rate = 0;
  uint8_t included = 1;
  uint8_t ecSales = 0;
  uint8_t ecPurchase = 0;
  int8_t related = 0;
  uint32_t reverseCharge = 0;
  uint32_t value77 = 0;
};

struct SplitFields {
  uint8_t type = SI;
  int32_t code = T1;
  double net = 100;
  double tax = 20;
  std::string nominal = kSalesNominal;
  uint32_t header = 1;
  uint16_t deleted = 0;
  uint8_t reconciled = 0;
};

fx::Record MakeSplit(const SplitFields& s) {
  fx::Record r(388);
  r.U8(0, s.type)
      .Text(1, s.nominal, 9)
      .U8(105, s.reconciled)
      .U32(115, static_cast<uint32_t>(s.code))
      .Double(119, s.net)
      .Double(127, s.tax)
      .U32(175, s.header)
      .U16(207, s.deleted);
  return r;
}

// A company with the tax codes above, its tax control accounts, its CIS settings and two
// headers: 1 on the return, 2 excluded from it.
class VatCompany : public fx::FakeSource {
 public:
  VatCompany() {
    controlCodes[ControlAccount::kSalesTax] = kSalesTaxControl;
    controlCodes[ControlAccount::kPurchaseTax] = kPurchaseTaxControl;
    Add(files::kHeader, fx::Record(698));
    Add(files::kHeader, fx::Record(698).U16(498, 1));
    Add(files::kCisSetup, fx::Record(152).Text(70, kCisControl, 9));
    for (const TaxCodeFields& code : {
             TaxCodeFields{.code = T0},
             TaxCodeFields{.code = T1, .rate = 20},
             TaxCodeFields{.code = T2, .included = 0},
             TaxCodeFields{.code = T3},
             TaxCodeFields{.code = T4, .ecPurchase = 1, .related = T1},
             TaxCodeFields{.code = T7, .ecPurchase = 2, .related = T1},
             TaxCodeFields{.code = T8, .ecSales = 1},
             TaxCodeFields{.code = T9, .ecSales = 2},
             TaxCodeFields{.code = T10, .related = T1, .reverseCharge = 1},
             TaxCodeFields{.code = T11, .value77 = 1},
             TaxCodeFields{.code = T12, .ecPurchase = 1, .related = T0},
             TaxCodeFields{.code = T13, .ecPurchase = 1, .related = -1},
             TaxCodeFields{.code = T14, .related = 120, .reverseCharge = 1},
         }) {
      SetCode(code);
    }
    develop::EncodeU16(&setup[kNonVatCodeOffset], T3);
  }

  void SetCode(const TaxCodeFields& c) {
    uint8_t* entry = &account[92 + 107 * static_cast<size_t>(c.code)];
    develop::EncodeDouble(entry, c.rate);
    entry[8] = c.included;
    entry[9] = c.ecSales;
    entry[10] = c.ecPurchase;
    entry[11] = static_cast<uint8_t>(c.related);
    develop::EncodeU32(entry + 73, c.reverseCharge);
    develop::EncodeU32(entry + 77, c.value77);
  }
  void Scheme(uint8_t scheme, int mode) {
    setup[kSchemeOffset] = scheme;
    vatMode = mode;
  }
  void FlatRate(double percent) { develop::EncodeDouble(&setup[kFlatRateOffset], percent); }
};

// One AUDIT_VAT row read back through the catalog's own columns.
struct VatLine {
  int box = -1;
  double amount = 0;
  int group = 0;
  std::string name;
  int include = 0;
  std::array<double, 4> groupAmounts{};  // invoice, credit, bank, journal
};

// A line's box and amount, compared to the cent.
struct BoxAmount {
  int box;
  double amount;
  bool operator==(const BoxAmount& o) const {
    return box == o.box && std::fabs(amount - o.amount) < 1e-9;
  }
};
void PrintTo(const BoxAmount& b, std::ostream* os) {
  *os << "box " << b.box << " " << b.amount;
}

const CatalogColumn& AuditVatColumn(std::string_view name) {
  const CatalogTable* table = FindTable(BaseTables(), "AUDIT_VAT", '_');
  const CatalogColumn* column = table != nullptr ? FindColumn(*table, name, '_') : nullptr;
  if (column == nullptr) throw std::runtime_error("AUDIT_VAT has no column " + std::string(name));
  return *column;
}

class VatTest : public ::testing::Test {
 protected:
  VatCompany company_;

  VatLine ReadLine(DerivedRow& row) {
    VatLine line;
    line.box = static_cast<int>(fx::Derive(AuditVatColumn("VAT_BOX"), row, company_).number);
    line.amount = fx::Derive(AuditVatColumn("AMOUNT"), row, company_).number;
    line.group = static_cast<int>(fx::Derive(AuditVatColumn("VAT_TRAN"), row, company_).number);
    line.name = fx::Derive(AuditVatColumn("VAT_TRAN_NAME"), row, company_).text;
    line.include =
        static_cast<int>(fx::Derive(AuditVatColumn("VAT_INCLUDE"), row, company_).number);
    const char* groups[] = {"AMOUNT_INVOICE", "AMOUNT_CREDIT", "AMOUNT_BANK", "AMOUNT_JOURNAL"};
    for (size_t i = 0; i < 4; ++i) {
      line.groupAmounts[i] = fx::Derive(AuditVatColumn(groups[i]), row, company_).number;
    }
    return line;
  }

  // Every AUDIT_VAT row the split gives, walked as the engine walks them.
  std::vector<VatLine> Lines(const SplitFields& split) {
    fx::PreparedRow prepared(table_ids::kAuditVat, MakeSplit(split), company_);
    std::vector<VatLine> lines;
    if (prepared.rows == 0) return lines;
    do {
      lines.push_back(ReadLine(prepared.row));
    } while (NextDerivedRow(prepared.row, company_) && lines.size() < 20);
    EXPECT_EQ(lines.size(), prepared.rows);
    return lines;
  }

  std::vector<BoxAmount> Boxes(const SplitFields& split) {
    std::vector<BoxAmount> out;
    for (const VatLine& line : Lines(split)) out.push_back({line.box, line.amount});
    return out;
  }

  // The inclusion class the split gets: 0 when it gives no row.
  int Inclusion(const SplitFields& split) {
    const std::vector<VatLine> lines = Lines(split);
    return lines.empty() ? 0 : lines.front().include;
  }

  std::string VatFlag(const SplitFields& split, uint16_t tableId = table_ids::kAuditSplit) {
    fx::PreparedRow prepared(tableId, MakeSplit(split), company_);
    return fx::Derive(fx::Column(kSqlVarchar, 2, 44, 105), prepared.row, company_).text;
  }

  // A derived column of a report file record.
  fx::Value Report(uint16_t tableId, const fx::Record& record, uint16_t rule, uint16_t offset,
                   int16_t type = kSqlVarchar, int16_t length = 64) {
    fx::PreparedRow prepared(tableId, record, company_);
    return fx::Derive(fx::Column(type, length, rule, offset), prepared.row, company_);
  }
};

// ---------------------------------------------------------------------------
// Calculation mode

TEST(VatCalculationModeTest, FollowsSchemeSettingAndLocale) {
  struct Case {
    int scheme;
    int setting;
    bool ireland;
    int mode;
  };
  const Case cases[] = {
      {0, 1, false, 0}, {2, 1, false, 0}, {5, 1, false, 0}, {255, 1, false, 0}, {4, 1, false, 3},
      {4, 0, true, 3},  {1, 1, false, 2}, {3, 1, false, 2}, {1, 1, true, 1},    {3, 1, true, 1},
      {1, 0, false, 1}, {3, 0, false, 1}, {1, 2, false, 1},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> setup(14496, 0);
    setup[kSchemeOffset] = static_cast<uint8_t>(c.scheme);
    EXPECT_EQ(VatCalculationMode(setup, c.setting, c.ireland), c.mode)
        << "scheme " << c.scheme << " setting " << c.setting << " ireland " << c.ireland;
  }
}

TEST(VatCalculationModeTest, SetupTooShortForTheSchemeIsStandard) {
  const std::vector<uint8_t> shortSetup(kSchemeOffset, 1);
  EXPECT_EQ(VatCalculationMode(shortSetup, 1, false), 0);
  EXPECT_EQ(VatCalculationMode({}, 1, false), 0);
}

// ---------------------------------------------------------------------------
// Which splits are on the return

TEST_F(VatTest, InclusionClassBySchemeModeTypeAndCode) {
  struct Case {
    int mode;
    uint8_t scheme;
    uint8_t type;
    int32_t code;
    const char* nominal;
    int expected;
  };
  const Case cases[] = {
      // Standard calculation.
      {0, 0, SI, T1, kSalesNominal, 1},
      {0, 0, SR, T1, kSalesNominal, 0},
      {0, 0, PP, T1, kSalesNominal, 0},
      {0, 0, PR, T1, kSalesNominal, 0},
      {0, 0, BP, T1, kSalesNominal, 1},
      {0, 0, BP, T8, kSalesNominal, 0},
      {0, 2, BP, T1, kSalesNominal, 0},  // flat: only EC, reverse-charge or 77 codes
      {0, 2, BP, T4, kSalesNominal, 1},
      {0, 2, BP, T10, kSalesNominal, 1},
      {0, 2, BP, T11, kSalesNominal, 1},
      {0, 0, BR, T4, kSalesNominal, 0},
      {0, 0, BR, T1, kSalesNominal, 1},
      {0, 0, PI, T1, kSalesNominal, 1},
      {0, 0, PI, T8, kSalesNominal, 0},
      {0, 2, PI, T1, kSalesNominal, 0},
      {0, 2, PI, T4, kSalesNominal, 1},
      {0, 2, JD, T1, kPurchaseTaxControl, 1},
      {0, 0, SI, T4, kSalesNominal, 0},
      {0, 2, JC, T1, kSalesNominal, 1},
      {0, 0, JC, T8, kSalesTaxControl, 0},
      {0, 0, JC, T8, kSalesNominal, 1},
      {0, 0, JD, T4, kPurchaseTaxControl, 0},
      {0, 0, JD, T4, kSalesNominal, 1},
      {0, 0, CC, T1, kSalesNominal, 1},
      // Cash calculation.
      {1, 1, SI, T1, kSalesNominal, 0},
      {1, 1, PC, T1, kSalesNominal, 0},
      {1, 1, SR, T1, kSalesNominal, 1},
      {1, 1, PP, T1, kSalesNominal, 1},
      {1, 1, PP, T8, kSalesNominal, 0},
      {1, 1, BR, T4, kSalesNominal, 1},
      {1, 1, SR, T4, kSalesNominal, 0},
      // Cash calculation, second method.
      {2, 1, SI, T1, kSalesNominal, 0},
      {2, 1, SI, T8, kSalesNominal, 1},
      {2, 1, SI, T10, kSalesNominal, 1},
      {2, 1, SR, T10, kSalesNominal, 0},
      {2, 1, SR, T1, kSalesNominal, 1},
      {2, 1, SR, T8, kSalesNominal, 0},
      {2, 1, SA, T8, kSalesNominal, 0},
      {2, 1, SD, T1, kSalesNominal, 0},
      {2, 1, SD, T8, kSalesNominal, 1},
      {2, 1, PC, T1, kCisControl, 4},
      {2, 1, PC, T1, kSalesNominal, 0},
      {2, 1, PC, T10, kSalesNominal, 1},
      {2, 1, PI, T10, kSalesNominal, 1},
      {2, 1, PI, T4, kSalesNominal, 1},
      {2, 1, PI, T1, kSalesNominal, 0},
      {2, 1, PD, T1, kSalesNominal, 0},
      {2, 1, PD, T4, kSalesNominal, 1},
      {2, 1, PP, T10, kSalesNominal, 0},
      {2, 1, PP, T1, kSalesNominal, 1},
      {2, 1, PP, T4, kSalesNominal, 0},
      {2, 1, PA, T4, kSalesNominal, 0},
      {2, 1, BR, T4, kSalesNominal, 0},
      {2, 1, BP, T8, kSalesNominal, 0},
      {2, 1, BP, T1, kSalesNominal, 1},
      {2, 3, VP, T8, kSalesNominal, 1},  // flat: the EC-sales flag does not exclude
      {2, 3, VP, T10, kSalesNominal, 1},
      // Fourth scheme.
      {3, 4, SI, T1, kSalesNominal, 0},
      {3, 4, PR, T1, kSalesNominal, 0},
      {3, 4, PD, T1, kSalesNominal, 0},
      {3, 4, BP, T8, kSalesNominal, 0},
      {3, 4, BP, T1, kSalesNominal, 1},
      {3, 4, VR, T4, kSalesNominal, 0},
      {3, 4, VR, T1, kSalesNominal, 1},
      {3, 4, PI, T1, kSalesNominal, 1},
      {3, 4, SR, T1, kSalesNominal, 1},
      {3, 4, PC, T1, kSalesNominal, 1},
  };
  for (const Case& c : cases) {
    company_.Scheme(c.scheme, c.mode);
    EXPECT_EQ(Inclusion({.type = c.type, .code = c.code, .nominal = c.nominal}), c.expected)
        << "mode " << c.mode << " scheme " << int{c.scheme} << " type " << int{c.type} << " code T"
        << c.code << " nominal " << c.nominal;
  }
}

TEST_F(VatTest, SplitsOffTheReturnGiveNoRow) {
  const SplitFields cases[] = {
      {.code = T2},    // code not on the return
      {.deleted = 1},  // deleted split
      {.header = 2},   // header excluded from the return
      {.code = -1},    // no tax code
      {.code = 100},   // a code number past the table
      {.code = -5},
  };
  for (const SplitFields& split : cases) {
    EXPECT_TRUE(Lines(split).empty())
        << "code " << split.code << " deleted " << split.deleted << " header " << split.header;
    EXPECT_EQ(VatFlag(split), "-");
  }
}

TEST_F(VatTest, HeaderThatCannotBeReadExcludesNothing) {
  EXPECT_EQ(Boxes({.header = 99}), (std::vector<BoxAmount>{{6, 100}, {1, 20}}));
  EXPECT_EQ(Boxes({.header = 0}), (std::vector<BoxAmount>{{6, 100}, {1, 20}}));
}

// ---------------------------------------------------------------------------
// Lines, boxes and amounts

TEST_F(VatTest, SalesInvoiceAndCreditUnderStandardCalculation) {
  const std::vector<VatLine> invoice = Lines({.type = SI, .net = 100, .tax = 20});
  ASSERT_EQ(invoice.size(), 2u);
  EXPECT_EQ(invoice[0].box, 6);
  EXPECT_DOUBLE_EQ(invoice[0].amount, 100);
  EXPECT_EQ(invoice[1].box, 1);
  EXPECT_DOUBLE_EQ(invoice[1].amount, 20);
  for (const VatLine& line : invoice) {
    EXPECT_EQ(line.group, 1);
    EXPECT_EQ(line.name, "Sales Invoice");
    EXPECT_EQ(line.include, 1);
    EXPECT_EQ(line.groupAmounts, (std::array<double, 4>{line.amount, 0, 0, 0}));
  }

  const std::vector<VatLine> credit = Lines({.type = SC, .net = 100, .tax = 20});
  ASSERT_EQ(credit.size(), 2u);
  EXPECT_EQ(credit[0].box, 6);
  EXPECT_DOUBLE_EQ(credit[0].amount, -100);
  EXPECT_EQ(credit[1].box, 1);
  EXPECT_DOUBLE_EQ(credit[1].amount, -20);
  for (const VatLine& line : credit) {
    EXPECT_EQ(line.group, 2);
    EXPECT_EQ(line.name, "Sales Credit");
    EXPECT_EQ(line.groupAmounts, (std::array<double, 4>{0, line.amount, 0, 0}));
  }
}

TEST_F(VatTest, InvoicesAreNotOnACashReturn) {
  company_.Scheme(1, 1);
  EXPECT_TRUE(Lines({.type = SI}).empty());
  company_.Scheme(1, 2);
  EXPECT_TRUE(Lines({.type = SI}).empty());
}

TEST_F(VatTest, BankAndJournalGroupsAndNames) {
  const std::vector<VatLine> payment = Lines({.type = BP, .net = 50, .tax = 10});
  ASSERT_EQ(payment.size(), 2u);
  EXPECT_EQ(payment[0].box, 7);
  EXPECT_EQ(payment[1].box, 4);
  EXPECT_EQ(payment[0].name, "Payments");
  EXPECT_EQ(payment[1].groupAmounts, (std::array<double, 4>{0, 0, 10, 0}));

  const std::vector<VatLine> journal = Lines({.type = JD, .net = 50, .tax = 10});
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[0].group, 4);
  EXPECT_EQ(journal[0].name, "Journal Dbt");
  EXPECT_EQ(journal[0].groupAmounts, (std::array<double, 4>{0, 0, 0, 50}));

  const std::vector<VatLine> receipt = Lines({.type = CR, .net = 50, .tax = 10});
  ASSERT_EQ(receipt.size(), 2u);
  EXPECT_EQ(receipt[0].box, 6);
  EXPECT_EQ(receipt[0].name, "Receipts");
}

TEST_F(VatTest, PurchaseCreditIsNegated) {
  const std::vector<VatLine> lines = Lines({.type = PC, .net = 100, .tax = 20});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(
      (std::vector<BoxAmount>{{lines[0].box, lines[0].amount}, {lines[1].box, lines[1].amount}}),
      (std::vector<BoxAmount>{{7, -100}, {4, -20}}));
  EXPECT_EQ(lines[0].name, "Purchase Crd");
}

TEST_F(VatTest, EcSalesCodes) {
  // Code 1: the net goes to box 6 and to the EC sales box 8; code 2 only to box 6.
  EXPECT_EQ(Boxes({.type = SI, .code = T8, .tax = 0}),
            (std::vector<BoxAmount>{{6, 100}, {8, 100}}));
  EXPECT_EQ(Boxes({.type = SC, .code = T8, .tax = 0}),
            (std::vector<BoxAmount>{{6, -100}, {8, -100}}));
  EXPECT_EQ(Boxes({.type = SI, .code = T9, .tax = 0}), (std::vector<BoxAmount>{{6, 100}}));
}

TEST_F(VatTest, EcPurchaseCodes) {
  // Code 1: boxes 7 and 9 with the net, 2 and 4 with the tax at the related code's rate.
  EXPECT_EQ(Boxes({.type = PI, .code = T4, .net = 100, .tax = 0}),
            (std::vector<BoxAmount>{{7, 100}, {9, 100}, {2, 20}, {4, 20}}));
  // Code 2: boxes 7 and 6 with the net, 1 and 4 with the tax.
  EXPECT_EQ(Boxes({.type = PI, .code = T7, .net = 100, .tax = 0}),
            (std::vector<BoxAmount>{{7, 100}, {6, 100}, {1, 20}, {4, 20}}));
  // A related code at a zero rate, or none at all, charges no tax.
  EXPECT_EQ(Boxes({.type = PI, .code = T12, .net = 100, .tax = 0}),
            (std::vector<BoxAmount>{{7, 100}, {9, 100}}));
  EXPECT_EQ(Boxes({.type = PI, .code = T13, .net = 100, .tax = 0}),
            (std::vector<BoxAmount>{{7, 100}, {9, 100}}));
  // The related rate is applied to the net, rounded to the penny.
  EXPECT_EQ(Boxes({.type = PI, .code = T4, .net = 33.33, .tax = 0}),
            (std::vector<BoxAmount>{{7, 33.33}, {9, 33.33}, {2, 6.67}, {4, 6.67}}));
}

TEST_F(VatTest, ReverseCharge) {
  EXPECT_EQ(Boxes({.type = PI, .code = T10, .net = 100, .tax = 0}),
            (std::vector<BoxAmount>{{1, 20}, {4, 20}, {7, 100}}));
  // A related code outside the table counts as code 1.
  EXPECT_EQ(Boxes({.type = PI, .code = T14, .net = 100, .tax = 0}),
            (std::vector<BoxAmount>{{1, 20}, {4, 20}, {7, 100}}));
  // A bank payment is reverse charged; a cash payment only under a flat-rate scheme.
  EXPECT_EQ(Boxes({.type = BP, .code = T10, .net = 100, .tax = 0}),
            (std::vector<BoxAmount>{{1, 20}, {4, 20}, {7, 100}}));
  EXPECT_EQ(Boxes({.type = CP, .code = T10, .net = 100, .tax = 0}),
            (std::vector<BoxAmount>{{7, 100}}));
  company_.Scheme(2, 0);
  const std::vector<VatLine> flat = Lines({.type = VP, .code = T10, .net = 100, .tax = 0});
  ASSERT_EQ(flat.size(), 3u);
  EXPECT_EQ((std::vector<BoxAmount>{{flat[0].box, flat[0].amount},
                                    {flat[1].box, flat[1].amount},
                                    {flat[2].box, flat[2].amount}}),
            (std::vector<BoxAmount>{{1, 20}, {4, 20}, {7, 100}}));
  // Names follow the box: the charged tax on box 1 is named as a receipt.
  EXPECT_EQ(flat[0].name, "Receipts");
  EXPECT_EQ(flat[2].name, "Payments");
}

TEST_F(VatTest, FlatRateSchemes) {
  company_.FlatRate(12.5);
  // Scheme 2: the gross goes to box 6 and the flat-rate percentage of it to box 1.
  company_.Scheme(2, 0);
  EXPECT_EQ(Boxes({.type = SI, .net = 100, .tax = 20}),
            (std::vector<BoxAmount>{{6, 120}, {1, 15}}));
  // A reverse-charge sale shows only its net.
  EXPECT_EQ(Boxes({.type = SI, .code = T10, .net = 100, .tax = 20}),
            (std::vector<BoxAmount>{{6, 100}}));
  // EC sales add the flat-rate line after box 8.
  EXPECT_EQ(Boxes({.type = SI, .code = T8, .net = 100, .tax = 0}),
            (std::vector<BoxAmount>{{6, 100}, {8, 100}, {1, 12.5}}));
  // An EC purchase loses its box 2 line.
  EXPECT_EQ(Boxes({.type = PI, .code = T4, .net = 100, .tax = 0}),
            (std::vector<BoxAmount>{{7, 100}, {9, 100}, {2, 20}}));
  // A reverse-charged journal debit keeps its second line.
  EXPECT_EQ(Boxes({.type = JD, .code = T10, .net = 100, .tax = 0}),
            (std::vector<BoxAmount>{{7, 100}, {4, 0}}));

  // Scheme 3 under the cash calculation: receipts carry the gross and the flat-rate amount.
  company_.Scheme(3, 1);
  const std::vector<VatLine> receipt = Lines({.type = SR, .net = 100, .tax = 20});
  ASSERT_EQ(receipt.size(), 2u);
  EXPECT_EQ((std::vector<BoxAmount>{{receipt[0].box, receipt[0].amount},
                                    {receipt[1].box, receipt[1].amount}}),
            (std::vector<BoxAmount>{{6, 120}, {1, 15}}));
  EXPECT_EQ(receipt[0].name, "SalesReceipt");
  // The gross is rounded to four places before the percentage (0.12345 to 0.1235), the
  // result to two after it: 1.24, where rounding once would give 1.23.
  company_.FlatRate(10);
  EXPECT_EQ(Boxes({.type = SR, .net = 10.345, .tax = 2}),
            (std::vector<BoxAmount>{{6, 12.345}, {1, 1.24}}));
}

TEST_F(VatTest, CisControlAccount) {
  // Second cash method: a purchase credit to the CIS control account is class 4, box 7 with
  // the net, not negated.
  company_.Scheme(1, 2);
  const std::vector<VatLine> cis =
      Lines({.type = PC, .net = 100, .tax = 0, .nominal = kCisControl});
  ASSERT_EQ(cis.size(), 1u);
  EXPECT_EQ(cis[0].include, 4);
  EXPECT_EQ(cis[0].box, 7);
  EXPECT_DOUBLE_EQ(cis[0].amount, 100);
  EXPECT_EQ(cis[0].name, "Purchase On Acc");
  EXPECT_EQ(cis[0].groupAmounts, (std::array<double, 4>{0, 100, 0, 0}));

  // Standard calculation: the net is also the tax, both positive.
  company_.Scheme(0, 0);
  EXPECT_EQ(Boxes({.type = PC, .net = 100, .tax = 0, .nominal = kCisControl}),
            (std::vector<BoxAmount>{{7, 100}, {4, 100}}));
  // Another nominal code is an ordinary purchase credit.
  EXPECT_EQ(Boxes({.type = PC, .net = 100, .tax = 0, .nominal = "5000"}),
            (std::vector<BoxAmount>{{7, -100}}));
}

TEST_F(VatTest, CisSettingsMissingMatchNoNominalCode) {
  company_.files.erase(files::kCisSetup);
  company_.Scheme(1, 2);
  EXPECT_TRUE(Lines({.type = PC, .net = 100, .tax = 0, .nominal = ""}).empty());
  EXPECT_TRUE(Lines({.type = PC, .net = 100, .tax = 0, .nominal = kCisControl}).empty());
}

TEST_F(VatTest, VatControlAccounts) {
  // A journal credit to a VAT control account: box 1 with the net.
  const std::vector<VatLine> credit =
      Lines({.type = JC, .net = 50, .tax = 0, .nominal = kSalesTaxControl});
  ASSERT_EQ(credit.size(), 1u);
  EXPECT_EQ(credit[0].box, 1);
  EXPECT_DOUBLE_EQ(credit[0].amount, 50);
  EXPECT_EQ(credit[0].name, "Journal Crd");
  // A journal debit to one: box 4, then box 2 when it carries tax.
  EXPECT_EQ(Boxes({.type = JD, .net = 50, .tax = 0, .nominal = kPurchaseTaxControl}),
            (std::vector<BoxAmount>{{4, 50}}));
  EXPECT_EQ(Boxes({.type = JD, .net = 50, .tax = 5, .nominal = kPurchaseTaxControl}),
            (std::vector<BoxAmount>{{4, 50}, {2, 50}}));
  // To any other account they are ordinary lines.
  EXPECT_EQ(Boxes({.type = JC, .net = 50, .tax = 10}), (std::vector<BoxAmount>{{6, 50}, {1, 10}}));
  EXPECT_EQ(Boxes({.type = JD, .net = 50, .tax = 10}), (std::vector<BoxAmount>{{7, 50}, {4, 10}}));
  // With an EC code they are not on the return.
  EXPECT_TRUE(Lines({.type = JC, .code = T8, .nominal = kSalesTaxControl}).empty());
  EXPECT_TRUE(Lines({.type = JD, .code = T4, .nominal = kPurchaseTaxControl}).empty());
}

TEST_F(VatTest, ControlCodesThatCannotBeReadMatchNoNominalCode) {
  company_.controlCodes.clear();
  EXPECT_EQ(Boxes({.type = JC, .net = 50, .tax = 10, .nominal = ""}),
            (std::vector<BoxAmount>{{6, 50}, {1, 10}}));
  EXPECT_EQ(VatFlag({.type = JC, .code = T8, .nominal = ""}), "N");
}

TEST_F(VatTest, LinesNoCaseAssignsAreOnNoBox) {
  // An EC purchase code on a bank receipt under the cash calculation doubles its lines but
  // gives the extra two nothing.
  company_.Scheme(1, 1);
  const std::vector<VatLine> lines = Lines({.type = BR, .code = T4, .net = 100, .tax = 20});
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].box, 6);
  EXPECT_DOUBLE_EQ(lines[0].amount, 100);
  EXPECT_EQ(lines[1].box, 1);
  EXPECT_DOUBLE_EQ(lines[1].amount, 20);
  for (size_t i = 2; i < 4; ++i) {
    EXPECT_EQ(lines[i].box, 0);
    EXPECT_EQ(lines[i].amount, 0);
    EXPECT_EQ(lines[i].name, "");
    EXPECT_EQ(lines[i].group, 3);
    EXPECT_EQ(lines[i].groupAmounts, (std::array<double, 4>{}));
  }

  // Class 4 with an EC purchase code and some tax: its one line has no case either.
  company_.Scheme(1, 2);
  const std::vector<VatLine> cis =
      Lines({.type = PC, .code = T4, .net = 100, .tax = 5, .nominal = kCisControl});
  ASSERT_EQ(cis.size(), 1u);
  EXPECT_EQ(cis[0].include, 4);
  EXPECT_EQ(cis[0].box, 0);
  EXPECT_EQ(cis[0].amount, 0);
}

TEST_F(VatTest, TinyAmountsCountAsNothing) {
  // A tax of less than 5e-9 gives no tax line.
  EXPECT_EQ(Boxes({.type = SI, .net = 100, .tax = 1e-10}), (std::vector<BoxAmount>{{6, 100}}));
  const std::vector<VatLine> credit = Lines({.type = SC, .net = 1e-10, .tax = 0});
  ASSERT_EQ(credit.size(), 1u);
  EXPECT_FALSE(std::signbit(credit[0].amount));
}

TEST_F(VatTest, SeekRebuildsALineOfTheSplit) {
  fx::PreparedRow prepared(table_ids::kAuditVat,
                           MakeSplit({.type = PI, .code = T4, .net = 100, .tax = 0}), company_);
  ASSERT_EQ(prepared.rows, 4u);
  ASSERT_TRUE(SeekDerivedRow(prepared.row, company_, 2));
  VatLine line = ReadLine(prepared.row);
  EXPECT_EQ(line.box, 2);
  EXPECT_DOUBLE_EQ(line.amount, 20);
  ASSERT_TRUE(SeekDerivedRow(prepared.row, company_, 1));
  line = ReadLine(prepared.row);
  EXPECT_EQ(line.box, 9);
  EXPECT_DOUBLE_EQ(line.amount, 100);
  EXPECT_FALSE(SeekDerivedRow(prepared.row, company_, 4));
}

TEST_F(VatTest, EachSplitStartsFromAClearBlock) {
  fx::Record credit = MakeSplit({.type = SC, .net = 100, .tax = 20});
  fx::PreparedRow prepared(table_ids::kAuditVat, credit, company_);
  ASSERT_EQ(prepared.rows, 2u);
  ASSERT_TRUE(NextDerivedRow(prepared.row, company_));
  EXPECT_EQ(ReadLine(prepared.row).groupAmounts, (std::array<double, 4>{0, -20, 0, 0}));
  ASSERT_FALSE(NextDerivedRow(prepared.row, company_));

  // The next record read into the same row state: a split off the return, then an invoice.
  const fx::Record excluded = MakeSplit({.type = SI, .code = T2});
  std::copy(excluded.Bytes().begin(), excluded.Bytes().end(), prepared.buffer.begin());
  EXPECT_EQ(PrepareDerivedRecord(prepared.row, company_), 0u);
  const fx::Record invoice = MakeSplit({.type = SI, .net = 100, .tax = 20});
  std::copy(invoice.Bytes().begin(), invoice.Bytes().end(), prepared.buffer.begin());
  ASSERT_EQ(PrepareDerivedRecord(prepared.row, company_), 2u);
  const VatLine first = ReadLine(prepared.row);
  EXPECT_EQ(first.box, 6);
  EXPECT_EQ(first.groupAmounts, (std::array<double, 4>{100, 0, 0, 0}));
  EXPECT_EQ(first.name, "Sales Invoice");
}

TEST_F(VatTest, LineColumnsOutsideAuditVatAreNull) {
  fx::PreparedRow prepared(table_ids::kAuditSplit, MakeSplit({}), company_);
  for (uint16_t rule : {201, 202, 204, 205, 206, 210}) {
    EXPECT_TRUE(fx::Derive(fx::Column(kSqlDouble, 8, rule, 0), prepared.row, company_).null)
        << "rule " << rule;
  }
}

// ---------------------------------------------------------------------------
// VAT reconciled flag

TEST_F(VatTest, VatFlagBySchemeTypeAndCode) {
  struct Case {
    uint8_t scheme;
    uint8_t type;
    int32_t code;
    const char* nominal;
    uint8_t reconciled;
    const char* expected;
  };
  const Case cases[] = {
      // Standard scheme.
      {0, SI, T1, kSalesNominal, 0, "N"},
      {0, SI, T1, kSalesNominal, 1, "R"},
      {0, SI, T1, kSalesNominal, 0xFF, "R"},
      {0, SI, T4, kSalesNominal, 0, "-"},
      {0, SD, T1, kSalesNominal, 0, "N"},
      {0, PI, T8, kSalesNominal, 0, "-"},
      {0, PD, T1, kSalesNominal, 1, "R"},
      {0, BP, T1, kSalesNominal, 0, "N"},
      {0, VR, T1, kSalesNominal, 0, "N"},
      {0, SR, T1, kSalesNominal, 0, "-"},
      {0, CC, T1, kSalesNominal, 0, "-"},
      {0, JD, T8, kPurchaseTaxControl, 0, "-"},
      {0, JD, T8, kSalesNominal, 0, "N"},
      {0, JC, T4, kSalesTaxControl, 0, "-"},
      {0, JC, T1, kSalesTaxControl, 0, "N"},
      // Cash schemes.
      {1, SI, T1, kSalesNominal, 0, "-"},
      {1, SI, T8, kSalesNominal, 0, "N"},
      {1, SR, T1, kSalesNominal, 1, "R"},
      {1, SR, T8, kSalesNominal, 0, "-"},
      {1, PR, T4, kSalesNominal, 0, "-"},
      {1, PC, T1, kCisControl, 0, "N"},
      {1, PC, T1, kSalesNominal, 0, "-"},
      {1, PC, T4, kSalesNominal, 0, "N"},
      {1, PI, T4, kSalesNominal, 0, "N"},
      {1, SD, T1, kSalesNominal, 0, "-"},
      {1, PD, T1, kSalesNominal, 0, "-"},
      {3, CR, T1, kSalesNominal, 0, "N"},
      {3, SI, T8, kSalesNominal, 0, "N"},
      // Fourth scheme.
      {4, SR, T1, kSalesNominal, 0, "N"},
      {4, SR, T4, kSalesNominal, 0, "-"},
      {4, SI, T1, kSalesNominal, 0, "-"},
      {4, PI, T3, kSalesNominal, 0, "-"},  // the non-VAT code
      {4, PI, T1, kSalesNominal, 0, "N"},
      {4, JC, T3, kSalesNominal, 0, "-"},
      {4, BR, T1, kSalesNominal, 0, "N"},
      {4, CC, T1, kSalesNominal, 0, "-"},
      // Flat rate schemes follow the standard one.
      {2, SI, T1, kSalesNominal, 0, "N"},
      {2, PC, T8, kSalesNominal, 0, "-"},
  };
  for (const Case& c : cases) {
    company_.Scheme(c.scheme, 0);
    EXPECT_EQ(
        VatFlag({.type = c.type, .code = c.code, .nominal = c.nominal, .reconciled = c.reconciled}),
        c.expected)
        << "scheme " << int{c.scheme} << " type " << int{c.type} << " code T" << c.code
        << " nominal " << c.nominal;
  }
}

TEST_F(VatTest, VatFlagOfHistorySplitsReadsTheHistoryHeader) {
  // History header 1 is excluded from the return; header 1 of the current trail is not.
  company_.Add(files::kHistoryHeader, fx::Record(698).U16(498, 1));
  EXPECT_EQ(VatFlag({}, table_ids::kAuditSplit), "N");
  EXPECT_EQ(VatFlag({}, table_ids::kAuditJournal), "N");
  EXPECT_EQ(VatFlag({}, table_ids::kAuditVat), "N");
  EXPECT_EQ(VatFlag({}, table_ids::kAuditHistorySplit), "-");
  EXPECT_EQ(VatFlag({}, table_ids::kAuditHistoryJournal), "-");
}

// ---------------------------------------------------------------------------
// VAT report files

TEST_F(VatTest, VatBoxNames) {
  const std::pair<uint16_t, const char*> cases[] = {
      {0, "Unknown box number"},
      {1, "VAT due in this period on sales"},
      {3, "Total VAT due (sum of boxes 1 and 2)"},
      {5, "Net VAT to be paid to Customs or reclaimed by you"},
      {9, "Total value of EC purchases, excluding VAT"},
      {10, "Unknown box number"},
      {12, "Unknown box number"},
      {0xFFFF, "Unknown box number"},
  };
  for (const auto& [box, name] : cases) {
    EXPECT_EQ(Report(kVatSummaryId, fx::Record(52).U16(0, box), 203, 0).text, name)
        << "box " << box;
  }
}

TEST_F(VatTest, VatSummaryHeadingsByBoxAndMode) {
  struct Case {
    uint16_t box;
    int mode;
    const char* invoice;
    const char* credit;
  };
  const Case cases[] = {
      {1, 0, "Sales Invoice", "Sales Credit"},   {1, 1, "SalesReceipt", "Sales On Acc"},
      {1, 2, "SalesReceipt", "Sales On Acc"},    {1, 3, "SalesReceipt", "Sales On Acc"},
      {6, 0, "Sales Invoice", "Sales Credit"},   {6, 2, "SalesReceipt", "Sales On Acc"},
      {8, 0, "Sales Invoice", "Sales Credit"},   {8, 1, "SalesReceipt", "Sales On Acc"},
      {8, 2, "Sales Invoice", "Sales Credit"},   {8, 3, "SalesReceipt", "Sales On Acc"},
      {2, 0, "Purchase Inv", "Purchase Crd"},    {2, 1, "Purchase Pay", "Purchase On Acc"},
      {2, 2, "Purchase Inv", "Purchase Crd"},    {2, 3, "Purchase Inv", "Purchase Crd"},
      {9, 1, "Purchase Pay", "Purchase On Acc"}, {9, 2, "Purchase Inv", "Purchase Crd"},
      {4, 0, "Purchase Inv", "Purchase Crd"},    {4, 1, "Purchase Pay", "Purchase On Acc"},
      {4, 2, "Purchase Pay", "Purchase On Acc"}, {4, 3, "Purchase Inv", "Purchase Crd"},
      {7, 2, "Purchase Pay", "Purchase On Acc"}, {7, 3, "Purchase Inv", "Purchase Crd"},
  };
  for (const Case& c : cases) {
    company_.vatMode = c.mode;
    const fx::Record record = fx::Record(52).U16(0, c.box);
    const bool sales = c.box == 1 || c.box == 6 || c.box == 8;
    const char* expected[] = {c.invoice, c.credit, sales ? "Receipts" : "Payments",
                              sales ? "Journal Crd" : "Journal Dbt",
                              sales ? "Sales Payment" : "Purchase Receipt"};
    const uint16_t rules[] = {211, 212, 213, 214, 395};
    for (size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(Report(kVatSummaryId, record, rules[i], 0).text, expected[i])
          << "box " << c.box << " mode " << c.mode << " rule " << rules[i];
    }
  }
}

TEST_F(VatTest, VatSummaryBoxesWithoutTransactionsHaveEmptyHeadings) {
  for (uint16_t box : {0, 3, 5, 10, 12}) {
    for (uint16_t rule : {211, 212, 213, 214, 395}) {
      const fx::Value heading = Report(kVatSummaryId, fx::Record(52).U16(0, box), rule, 0);
      EXPECT_FALSE(heading.null);
      EXPECT_EQ(heading.text, "") << "box " << box << " rule " << rule;
    }
  }
  EXPECT_EQ(Report(kVatSummaryId, fx::Record(52).U16(0, 12), 203, 0).text, "Unknown box number");
}

TEST_F(VatTest, VatDetailsNameAndFlag) {
  company_.vatMode = 1;
  const auto details = [](uint16_t box, int16_t group, uint8_t flag) {
    return fx::Record(142).U16(1, box).U8(137, flag).U16(138, static_cast<uint16_t>(group));
  };
  EXPECT_EQ(Report(kVatDetailsId, details(6, 1, 0), 396, 0).text, "SalesReceipt");
  EXPECT_EQ(Report(kVatDetailsId, details(7, 3, 0), 396, 0).text, "Payments");
  EXPECT_EQ(Report(kVatDetailsId, details(9, 5, 0), 396, 0).text, "Purchase Receipt");
  EXPECT_EQ(Report(kVatDetailsId, details(7, 6, 0), 396, 0).text, "");
  EXPECT_EQ(Report(kVatDetailsId, details(7, 0, 0), 396, 0).text, "");
  EXPECT_EQ(Report(kVatDetailsId, details(7, -1, 0), 396, 0).text, "");
  EXPECT_EQ(Report(kVatDetailsId, details(3, 1, 0), 396, 0).text, "");
  EXPECT_EQ(Report(kVatDetailsId, details(6, 1, 0), 397, 137, kSqlVarchar, 2).text, "N");
  EXPECT_EQ(Report(kVatDetailsId, details(6, 1, 1), 397, 137, kSqlVarchar, 2).text, "R");
  EXPECT_EQ(Report(kVatDetailsId, details(6, 1, 0x80), 397, 137, kSqlVarchar, 2).text, "R");
}

TEST_F(VatTest, RtdSummaryBoxAndCode) {
  EXPECT_EQ(Report(kRtdSummaryId, fx::Record(52).U16(0, 17), 217, 0, kSqlSmallint, 2).number, 17);
  const std::pair<uint16_t, const char*> codes[] = {
      {0, "E3"},  {4, "D4"},  {5, "D1"},  {13, "AC5"},    {16, "AH6"},
      {28, "Z4"}, {29, "E3"}, {30, "E3"}, {0xFFFF, "E3"},
  };
  for (const auto& [value, code] : codes) {
    EXPECT_EQ(Report(kRtdSummaryId, fx::Record(52).U16(0, value), 218, 0).text, code)
        << "value " << value;
  }
}

TEST_F(VatTest, RtdSummaryHeadings) {
  // Under the second cash method the box-index rows tell apart: index 1 and 6 name invoices
  // "Purchase Inv", index 4 "Purchase Pay", index 3 "SalesReceipt".
  company_.vatMode = 2;
  const std::pair<uint16_t, const char*> cases[] = {
      {1, "Purchase Inv"},
      {6, "Purchase Inv"},
      {26, "Purchase Inv"},
      {2, "Purchase Pay"},
      {7, "Purchase Pay"},
      {27, "Purchase Pay"},
      {3, "Purchase Inv"},
      {28, "Purchase Inv"},
      {0, "SalesReceipt"},
      {4, "SalesReceipt"},
      {5, "SalesReceipt"},
      {9, "SalesReceipt"},
      {25, "SalesReceipt"},
      {29, ""},
      {100, ""},
  };
  for (const auto& [value, name] : cases) {
    EXPECT_EQ(Report(kRtdSummaryId, fx::Record(52).U16(0, value), 219, 0).text, name)
        << "value " << value;
  }
  const fx::Record purchase = fx::Record(52).U16(0, 2);
  EXPECT_EQ(Report(kRtdSummaryId, purchase, 220, 0).text, "Purchase On Acc");
  EXPECT_EQ(Report(kRtdSummaryId, purchase, 221, 0).text, "Payments");
  EXPECT_EQ(Report(kRtdSummaryId, purchase, 222, 0).text, "Journal Dbt");
  EXPECT_EQ(Report(kRtdSummaryId, purchase, 223, 0).text, "Purchase Receipt");
  const fx::Record sales = fx::Record(52).U16(0, 4);
  EXPECT_EQ(Report(kRtdSummaryId, sales, 220, 0).text, "Sales On Acc");
  EXPECT_EQ(Report(kRtdSummaryId, sales, 223, 0).text, "Sales Payment");
}

}  // namespace
}  // namespace vl40::catalog
