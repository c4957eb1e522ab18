// The row text functions over their whole tables of codes, and the two that look records
// up, over records held in memory.
#include "dialogs/lists/row_texts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "catalog/derive_fixture.h"
#include "develop/bytes.h"

namespace vl40::dialogs {
namespace {

// The table covers type codes from -1 to 255 against three lists. List 261 names types 0 and 1
// "Inv", while lists 267 and 338 name them "Ord". Every other code gives the same text on all
// three lists, and -1, 13, 14 and 255 give an empty text.
TEST(GetInvoiceTypeText, EveryCodeForTheInvoiceListAndOthers) {
  struct Case {
    int32_t type;
    const char* invoiceList;  // list 261
    const char* otherList;    // any other list
  };
  // Several codes share one text: 6, 9 and 10 all give "Qte", and 5, 11 and 12 all give "Pro". A
  // lookup keyed on the text alone cannot recover the code.
  const Case cases[] = {
      {-1, "", ""},       {0, "Inv", "Ord"},  {1, "Inv", "Ord"}, {2, "Srv", "Srv"},
      {3, "Crd", "Crd"},  {4, "Scr", "Scr"},  {5, "Pro", "Pro"}, {6, "Qte", "Qte"},
      {7, "Prs", "Prs"},  {8, "Sqt", "Sqt"},  {9, "Qte", "Qte"}, {10, "Qte", "Qte"},
      {11, "Pro", "Pro"}, {12, "Pro", "Pro"}, {13, "", ""},      {14, "", ""},
      {255, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(GetInvoiceTypeText(c.type, 261), c.invoiceList);
    EXPECT_EQ(GetInvoiceTypeText(c.type, 267), c.otherList);
    EXPECT_EQ(GetInvoiceTypeText(c.type, 338), c.otherList);
  }
}

// The expected table runs over ids 1000 to 1006, and id 1000 maps to an empty text.
TEST(OrderStateStrings, TheTableTheStringServiceServes) {
  const std::pair<int32_t, const char*> expected[] = {
      {1000, ""},         {1001, "ON-ORDER"}, {1002, "PART"}, {1003, "FULL"},
      {1004, "COMPLETE"}, {1005, "CANCEL"},   {1006, "HELD"},
  };
  // The size check ties the served table to exactly these seven entries, so adding a state without
  // extending the expected table fails here.
  ASSERT_EQ(OrderStateStrings().size(), std::size(expected));
  for (const auto& [id, text] : expected) {
    EXPECT_EQ(OrderStateString(id), text) << id;
    // Every text must fit in nine characters; the longest, "COMPLETE", has eight.
    EXPECT_LE(OrderStateString(id).size(), 9u);
  }
  // Ids just outside 1000..1006 on either side come back empty rather than failing.
  EXPECT_EQ(OrderStateString(999), "");
  EXPECT_EQ(OrderStateString(1007), "");
}

// One status code fills two texts. List 267 is read as a sales order list, and lists 268, 339 and
// 334 as purchase order lists. For example, status 6 gives FULL and PART on the sales list but
// ON-ORDER and PART on a purchase list, while status 1 gives PART for sales and nothing for
// purchases.
TEST(FillSopPopStatus, EveryStatusOfSalesAndPurchaseOrders) {
  struct Case {
    int32_t status;
    const char* salesFirst;
    const char* salesSecond;
    const char* purchaseFirst;
    const char* purchaseSecond;
  };
  const Case cases[] = {
      {-1, "", "", "", ""},
      {0, "", "", "", ""},
      {1, "PART", "", "", ""},
      {2, "FULL", "", "ON-ORDER", ""},
      {3, "CANCEL", "", "CANCEL", ""},
      {4, "", "PART", "", ""},
      {5, "PART", "PART", "", ""},
      {6, "FULL", "PART", "ON-ORDER", "PART"},
      {7, "CANCEL", "PART", "CANCEL", "PART"},
      {8, "", "COMPLETE", "", "COMPLETE"},
      {9, "HELD", "PART", "", ""},  // a held sales order, part despatched; nothing for a PO
      {10, "HELD", "", "", ""},
      {11, "", "", "", ""},
      {1000, "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // Stale texts in the outputs must be replaced, also by empty ones.
    std::string first = "stale", second = "stale";
    FillSopPopStatus(c.status, first, second, 267);
    EXPECT_EQ(first, c.salesFirst);
    EXPECT_EQ(second, c.salesSecond);
    // Each of the three purchase lists must give identical texts, and the outputs are reset to
    // stale before each call so no list can pass on the previous one's result.
    for (int32_t list : {268, 339, 334}) {
      first = second = "stale";
      FillSopPopStatus(c.status, first, second, list);
      EXPECT_EQ(first, c.purchaseFirst) << list;
      EXPECT_EQ(second, c.purchaseSecond) << list;
    }
  }
}

// Only statuses 1 and 2 produce text. Negative values, 0, 3 and 256 all overwrite the output with
// an empty string.
TEST(FillIntrastatStatus, PartCompleteOrNothing) {
  const std::pair<int32_t, const char*> cases[] = {{-1, ""},        {0, ""}, {1, "PART"},
                                                   {2, "COMPLETE"}, {3, ""}, {256, ""}};
  for (const auto& [status, text] : cases) {
    std::string out = "stale";
    FillIntrastatStatus(status, out);
    EXPECT_EQ(out, text) << status;
  }
}

// A transaction header with its type, net and tax at their catalogued places.
std::vector<uint8_t> Header(uint8_t type, double net, double tax) {
  // The header is 698 zero bytes with the type in byte 0. Net and tax are encoded as doubles at
  // bytes 152 and 160, so a header cut at 160 bytes holds the net but not the tax.
  std::vector<uint8_t> header(698, 0);
  header[0] = type;
  develop::EncodeDouble(header.data() + 152, net);
  develop::EncodeDouble(header.data() + 160, tax);
  return header;
}

// The expected column and value are worked out here independently of the code under test. Kinds 0
// and 1 follow the totals rule and kinds 3 and 4 the taxes rule. Kinds -1, 2, 5 and 6 must write
// nothing for any type 0..27.
TEST(GetItem_Control_GetDebitAndCreditForHeader, EveryKindAndTransactionType) {
  const double net = 100.255, tax = 20.004;
  // 100.255 + 20.004 = 120.259, which rounds to 120.26.
  const double gross = 120.26;  // net + tax rounded to 2 places
  enum Column { kNone, kDebit, kCredit };
  struct Rule {
    std::set<int> grossDebit, grossCredit, taxDebit, taxCredit;
  };
  // Under the totals rule, gross goes to debit for types 1, 7, 8, 9, 10 and 24, and to credit for
  // types 2 to 6 and 25. Tax is never shown on its own.
  const Rule totals{{1, 7, 8, 9, 10, 24}, {2, 3, 4, 5, 6, 25}, {}, {}};
  const Rule taxes{{}, {}, {2, 5, 6, 11, 13, 17, 25}, {1, 7, 10, 12, 14, 18, 24}};
  for (int kind = -1; kind <= 6; ++kind) {
    const bool totalKind = kind == 0 || kind == 1;
    const bool taxKind = kind == 3 || kind == 4;
    const Rule* rule = totalKind ? &totals : taxKind ? &taxes : nullptr;
    for (int type = 0; type <= 27; ++type) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << " type " << type);
      Column column = kNone;
      double value = 0;
      if (rule != nullptr) {
        if (rule->grossDebit.count(type)) column = kDebit, value = gross;
        if (rule->grossCredit.count(type)) column = kCredit, value = gross;
        if (rule->taxDebit.count(type)) column = kDebit, value = tax;
        if (rule->taxCredit.count(type)) column = kCredit, value = tax;
        // These checks come last, so types 15 and 16 show the net amount under both rules, as a
        // debit and a credit respectively.
        if (type == 15) column = kDebit, value = net;
        if (type == 16) column = kCredit, value = net;
      }
      // Both outputs start at -1, so an output the function should leave alone is caught if it
      // gets written.
      double debit = -1, credit = -1;
      const std::vector<uint8_t> header = Header(static_cast<uint8_t>(type), net, tax);
      GetItem_Control_GetDebitAndCreditForHeader(kind, header, &debit, &credit);
      EXPECT_DOUBLE_EQ(debit, column == kDebit ? value : -1);
      EXPECT_DOUBLE_EQ(credit, column == kCredit ? value : -1);
    }
  }
}

TEST(GetItem_Control_GetDebitAndCreditForHeader, ShortHeaderOrNullOutputs) {
  std::vector<uint8_t> header = Header(1, 10, 2);
  double debit = -1, credit = -1;
  // The span stops at byte 160, where the tax starts, so the header is too short and neither
  // output may be written.
  GetItem_Control_GetDebitAndCreditForHeader(0, std::span(header).first(160), &debit, &credit);
  EXPECT_EQ(debit, -1);
  EXPECT_EQ(credit, -1);
  // Only the output the type writes is needed.
  GetItem_Control_GetDebitAndCreditForHeader(0, header, &debit, nullptr);
  EXPECT_DOUBLE_EQ(debit, 12);
  // With both outputs null, the call must return without writing through either pointer.
  GetItem_Control_GetDebitAndCreditForHeader(0, header, nullptr, nullptr);
}

// A company in memory: customers by reference and project statuses by id.
class LookupTest : public testing::Test {
 protected:
  // File 8 holds customers, indexed by reference text in index 13. File 86 holds project statuses,
  // indexed by number in index 88.
  void SetUp() override {
    using catalog::testing::Record;
    customer_ = source_.Add(8, Record(3683).Text(0, "ACME001", 9).Text(9, "Acme Trading Ltd", 61));
    source_.textIndexes[13]["ACME001"] = customer_;
    // A deleted record still named by an index entry.
    const uint32_t gone = source_.Add(8, Record(3683, 0xFF));
    // The index still names the deleted record, so the lookup itself must notice the deletion.
    source_.textIndexes[13]["GONE"] = gone;
    status_ = source_.Add(86, Record(74).U32(0, 7).Text(4, "ACTIVE", 16).Text(20, "Active", 31));
    source_.numberIndexes[88][7] = status_;
    // An index entry that names a record of another status.
    source_.numberIndexes[88][8] = status_;
  }
  catalog::testing::FakeSource source_;
  uint32_t customer_ = 0;
  uint32_t status_ = 0;
};

// The lookup trims surrounding spaces, as the padded "  ACME001  " shows, and formats a hit as
// "reference - name". Blank, unknown and deleted references all return false and leave the text as
// it was.
TEST_F(LookupTest, ProjectCustomerName) {
  const std::pair<const char*, const char*> cases[] = {
      {"ACME001", "ACME001 - Acme Trading Ltd"},
      {"  ACME001  ", "ACME001 - Acme Trading Ltd"},
      {"", nullptr},
      {"    ", nullptr},
      {"NOBODY", nullptr},
      {"GONE", nullptr},
  };
  for (const auto& [ref, expected] : cases) {
    SCOPED_TRACE(ref);
    std::string text = "untouched";
    EXPECT_EQ(GetProjectCustomerName(ref, text, source_), expected != nullptr);
    EXPECT_EQ(text, expected != nullptr ? expected : "untouched");
  }
}

// Id 7 resolves to "code - name". Id 0 and id 9 have no index entry. Id 8's entry reaches a record
// whose stored id is 7, so the lookup must compare that id and reject the match.
TEST_F(LookupTest, ProjectStatus) {
  const std::pair<uint32_t, const char*> cases[] = {
      {7, "ACTIVE - Active"}, {0, nullptr}, {9, nullptr}, {8, nullptr}};
  for (const auto& [id, expected] : cases) {
    SCOPED_TRACE(id);
    std::string text = "untouched";
    EXPECT_EQ(FillProjectStatus(id, text, source_), expected != nullptr);
    EXPECT_EQ(text, expected != nullptr ? expected : "untouched");
  }
}

}  // namespace
}  // namespace vl40::dialogs
