// The company file table, the file-open order, ledger types and report data file names.
#include "develop/company_file_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

namespace vl40::develop {
namespace {

// Counts taken from the table's text by tools/extract/company_file_table.py: 242 named
// rows (0-241), 29 rows flagged D, 114 flagged U, 21 of them both.
TEST(CompanyFileTable, HoldsEveryRowOfTheTableText) {
  // CompanyFileTable() yields 247 slots, but only the first 242 carry a file. A loop over it must
  // stop on a null name rather than trust the size: the named rows are checked for form and the
  // last five for blankness.
  const auto table = CompanyFileTable();
  ASSERT_EQ(table.size(), 247u);
  int named = 0, duplicate = 0, unsigned_key = 0, both = 0;
  std::set<std::string> names;
  for (size_t i = 0; i < table.size(); ++i) {
    const CompanyFileRow& row = table[i];
    // Slots 242 to 246 must be all zero: null name, zero record length, no duplicate flag and key
    // type 0. That is how a number with no file reads everywhere else in these tests.
    if (i >= 242) {
      EXPECT_EQ(row.name, nullptr) << i;
      EXPECT_EQ(row.record_length, 0) << i;
      EXPECT_FALSE(row.duplicate_keys) << i;
      EXPECT_EQ(row.key_type, 0) << i;
      continue;
    }
    // ASSERT rather than EXPECT, because the string_view below would otherwise be built from a
    // null pointer.
    ASSERT_NE(row.name, nullptr) << i;
    ++named;
    const std::string_view name(row.name);
    // Every name ends in .DTA or .DTH; HEADERHI.DTH at row 131 is one of the latter.
    EXPECT_TRUE(name.ends_with(".DTA") || name.ends_with(".DTH")) << name;
    // std::set::insert returns false in .second for a name already present, so each repeat is
    // reported with the clashing name.
    EXPECT_TRUE(names.insert(row.name).second) << "file name given twice: " << name;
    EXPECT_GT(row.record_length, 0) << name;
    // Key type is 0 or 1 in this table, and type 1 rows are what the totals below count as
    // unsigned keys.
    EXPECT_LE(row.key_type, 1) << name;
    duplicate += row.duplicate_keys ? 1 : 0;
    unsigned_key += row.key_type == 1 ? 1 : 0;
    // The totals fit together: 21 of the 29 duplicate-key rows also have key type 1. That leaves 8
    // duplicate rows of type 0 and 93 type-1 rows without duplicates.
    both += row.duplicate_keys && row.key_type == 1 ? 1 : 0;
  }
  EXPECT_EQ(named, 242);
  EXPECT_EQ(duplicate, 29);
  EXPECT_EQ(unsigned_key, 114);
  EXPECT_EQ(both, 21);
}

// The spot checks reach across the named range, from SETUP.DTA at 0 to the last named row 241.
// They cover all four pairings of the duplicate flag with key types 0 and 1.
TEST(CompanyFileTable, SpotRows) {
  struct Case {
    int number;
    const char* name;
    int32_t length;
    bool duplicate_keys;
    uint8_t key_type;
  };
  constexpr Case kCases[] = {
      {0, "SETUP.DTA", 14496, false, 0},
      {1, "INVOICE.DTA", 1985, false, 0},
      {18, "ACCOUNT.DTA", 11383, false, 0},
      {31, "ACCESS.DTA", 3989, false, 0},
      {32, "QUEUE.DTA", 100, false, 0},
      {39, "CONTINDD.DTA", 22, true, 0},
      {53, "MISCWWW.DTA", 590, false, 0},
      {85, "PRJUNQIX.DTA", 8, false, 1},
      {98, "PCTRANS.DTA", 51, false, 1},
      {112, "PCTRNPIX.DTA", 8, true, 1},
      {131, "HEADERHI.DTH", 698, false, 0},
      {165, "TAX.DTA", 4, true, 1},
      {176, "CHARTPRIMARYCATEGORY.DTA", 80, true, 1},
      {177, "CHARTSECONDARYCATEGORY.DTA", 96, false, 1},
      {202, "QUENDELPAYMENTIX.DTA", 68, false, 0},
      {217, "CALENDAR_EVENT_MASTERID_INDEX.DTA", 9, true, 0},
      {238, "CONTACT_HISTORY_CONTACT_MAJOR_TYPE_INDEX.DTA", 8, false, 1},
      {241, "PURCHASEDA_ACCOUNT_INDEX.DTA", 13, true, 0},
  };
  for (const Case& c : kCases) {
    // CompanyFileTableRow returns a row reference for any number, including numbers outside the
    // table.
    const CompanyFileRow& row = CompanyFileTableRow(c.number);
    ASSERT_NE(row.name, nullptr) << c.number;
    EXPECT_STREQ(row.name, c.name) << c.number;
    EXPECT_EQ(row.record_length, c.length) << c.number;
    EXPECT_EQ(row.duplicate_keys, c.duplicate_keys) << c.number;
    EXPECT_EQ(row.key_type, c.key_type) << c.number;
  }
  // Numbers outside 0-246, whether negative or past the end, give a blank row with a null name and
  // zero length instead of failing. Callers must therefore test the name for null.
  for (int outside : {-1, 247, 296, 1000}) {
    EXPECT_EQ(CompanyFileTableRow(outside).name, nullptr) << outside;
    EXPECT_EQ(CompanyFileTableRow(outside).record_length, 0) << outside;
  }
}

// Each named constant must point at the row shown. Since names are unique, kLastEssentialFile
// naming MISCWWW.DTA fixes it at 53, the row SpotRows gives for that file.
TEST(CompanyFileTable, NamedFileNumbers) {
  struct Case {
    int32_t number;
    const char* name;
  };
  constexpr Case kCases[] = {
      {kSetupDta, "SETUP.DTA"},
      {kInvoiceDta, "INVOICE.DTA"},
      {kInvIndexDta, "INVINDEX.DTA"},
      {kInvItemDta, "INVITEM.DTA"},
      {kStockDta, "STOCK.DTA"},
      {kStkIndexDta, "STKINDEX.DTA"},
      {kStkTransDta, "STKTRANS.DTA"},
      {kSalesDta, "SALES.DTA"},
      {kPurchaseDta, "PURCHASE.DTA"},
      {kNominalDta, "NOMINAL.DTA"},
      {kBankDta, "BANK.DTA"},
      {kHeaderDta, "HEADER.DTA"},
      {kSalIndexDta, "SALINDEX.DTA"},
      {kPurIndexDta, "PURINDEX.DTA"},
      {kNomIndexDta, "NOMINDEX.DTA"},
      {kBnkIndexDta, "BNKINDEX.DTA"},
      {kCategoryDta, "CATEGORY.DTA"},
      {kAccountDta, "ACCOUNT.DTA"},
      {kDepartmDta, "DEPARTM.DTA"},
      {kRecurDta, "RECUR.DTA"},
      {kAssetsDta, "ASSETS.DTA"},
      {kSaOrderDta, "SAORDER.DTA"},
      {kSaoIndexDta, "SAOINDEX.DTA"},
      {kSaoItemDta, "SAOITEM.DTA"},
      {kPuOrderDta, "PUORDER.DTA"},
      {kPuoIndexDta, "PUOINDEX.DTA"},
      {kPuoItemDta, "PUOITEM.DTA"},
      {kAccessDta, "ACCESS.DTA"},
      {kQueueDta, "QUEUE.DTA"},
      {kAstIndexDta, "ASTINDEX.DTA"},
      {kAstDataDta, "ASTDATA.DTA"},
      {kSplitsDta, "SPLITS.DTA"},
      {kProjectDta, "PROJECT.DTA"},
      {kPrjUnqIxDta, "PRJUNQIX.DTA"},
      {kPcCostCdDta, "PCCOSTCD.DTA"},
      {kPcCUnqIxDta, "PCCUNQIX.DTA"},
      {kLastEssentialFile, "MISCWWW.DTA"},
  };
  for (const Case& c : kCases) {
    // ASSERT stops at the first constant whose row is blank, before the names are compared.
    ASSERT_NE(CompanyFileTableRow(c.number).name, nullptr) << c.number;
    EXPECT_STREQ(CompanyFileTableRow(c.number).name, c.name) << c.number;
  }
}

// 275 entries: the 239 table files 0-238 plus the 36 numbers 247-282. Those 36 lie past the
// table's 247 slots, so kCompanyFileSetSize must be at least 283 for every entry to pass the range
// check below.
TEST(FileOpenOrder, ListsEachFileOnceInTheAgreedOrder) {
  const auto order = FileOpenOrder();
  ASSERT_EQ(order.size(), 275u);
  EXPECT_EQ(order[0], kSetupDta);
  EXPECT_EQ(order[1], kAccountDta);
  EXPECT_EQ(order[2], kInvIndexDta);  // an index before its data file
  EXPECT_EQ(order[3], kInvoiceDta);
  // The last file opened is 282, the highest number in the order.
  EXPECT_EQ(order.back(), 282);

  std::set<int32_t> seen;
  for (int32_t file : order) {
    // Each number may appear only once; a repeat is reported with its value.
    EXPECT_TRUE(seen.insert(file).second) << "listed twice: " << file;
    EXPECT_GE(file, 0);
    EXPECT_LT(file, kCompanyFileSetSize);
  }
  // Every file of the table but 239-246, and the report descriptors 247-282.
  std::set<int32_t> expected;
  for (int32_t file = 0; file <= 238; ++file) expected.insert(file);
  for (int32_t file = 247; file <= 282; ++file) expected.insert(file);
  // Once the uniqueness check has passed, comparing whole sets proves nothing is missing or extra.
  EXPECT_EQ(seen, expected);
}

TEST(FileOpenOrder, IndexesBeforeTheirDataFiles) {
  const auto order = FileOpenOrder();
  // Linear search for a file's place in the order, giving -1 when the file is absent.
  auto position = [&](int32_t file) {
    for (size_t i = 0; i < order.size(); ++i) {
      if (order[i] == file) return static_cast<int>(i);
    }
    return -1;
  };
  struct Pair {
    int32_t index, data;
  };
  // Pairs of index and data file; the last two pairs are given only by number.
  constexpr Pair kPairs[] = {
      {kInvIndexDta, kInvoiceDta},
      {kStkIndexDta, kStockDta},
      {kSaoIndexDta, kSaOrderDta},
      {kPuoIndexDta, kPuOrderDta},
      {55, 54},
      {69, 68},
  };
  for (const Pair& p : kPairs) {
    EXPECT_LT(position(p.index), position(p.data)) << p.index << " " << p.data;
  }
  // The customer, supplier, nominal and bank indexes come late, after file 194.
  for (int32_t index : {kSalIndexDta, kPurIndexDta, kNomIndexDta, kBnkIndexDta}) {
    // Each of the four index numbers must come after both file 194 and SALES.DTA.
    EXPECT_GT(position(index), position(194)) << index;
    EXPECT_GT(position(index), position(kSalesDta)) << index;
  }
}

// GetDataFileNumber and GetIndexFileNumber map a ledger type to file numbers, with 0 meaning none.
// Types 261, 264, 265 and 279 share INVOICE.DTA (1) and index 2, and types 273, 275 and 278 have
// data but no index. Unknown types, such as 255, 305 and -1, give 0 for both.
TEST(LedgerTypes, DataAndIndexFiles) {
  struct Case {
    int32_t ledger_type;
    int32_t data;
    int32_t index;
    int32_t data_length;  // record length of the data file, 0 when there is none
  };
  constexpr Case kCases[] = {
      {256, 8, 13, 3683},  {257, 9, 14, 3683},  {258, 10, 15, 1064}, {259, 4, 5, 5404},
      {260, 11, 16, 1662}, {261, 1, 2, 1985},   {264, 1, 2, 1985},   {265, 1, 2, 1985},
      {279, 1, 2, 1985},   {267, 25, 26, 1985}, {268, 28, 29, 1985}, {273, 21, 0, 211},
      {275, 18, 0, 11383}, {278, 24, 0, 115},   {285, 34, 33, 387},  {303, 83, 85, 1283},
      {304, 92, 94, 95},   {262, 0, 0, 0},      {263, 0, 0, 0},      {266, 0, 0, 0},
      {0, 0, 0, 0},        {255, 0, 0, 0},      {305, 0, 0, 0},      {-1, 0, 0, 0},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(GetDataFileNumber(c.ledger_type), c.data) << c.ledger_type;
    EXPECT_EQ(GetIndexFileNumber(c.ledger_type), c.index) << c.ledger_type;
    // Data number 0 means no file, not SETUP.DTA (row 0, length 14496), so the record length is
    // checked only for real data files.
    if (c.data != 0) {
      EXPECT_EQ(CompanyFileTableRow(c.data).record_length, c.data_length) << c.ledger_type;
    }
  }
}

// A report data file name is the folder, a prefix, a dot, the ufid in at least three digits, and
// .V40. So 7 becomes 007, 123 stays 123 and 65535 keeps all five digits. Descriptor 249 and those
// outside 247-260 have no prefix and give an empty name.
TEST(ReportFiles, NamesByDescriptorAndUfid) {
  struct Case {
    int32_t descriptor;
    uint16_t ufid;
    const char* name;  // empty: not a report data file
  };
  constexpr Case kCases[] = {
      {247, 7, "/co/data/REMITT.007.V40"},
      {248, 1, "/co/data/UPDATE.001.V40"},
      {249, 1, ""},
      {250, 12, "/co/data/VATSUM.012.V40"},
      {251, 0, "/co/data/VATRET.000.V40"},
      {252, 123, "/co/data/ECSALES_HEADER.123.V40"},
      {253, 5, "/co/data/ECSALES_SPLIT.005.V40"},
      {254, 5, "/co/data/ECSALES_FILL.005.V40"},
      {255, 5, "/co/data/VATADJ.005.V40"},
      {256, 5, "/co/data/VAT_RC_HEADER.005.V40"},
      {257, 5, "/co/data/VAT_RC_RETURN.005.V40"},
      {258, 5, "/co/data/VAT_RC_DETAIL.005.V40"},
      {259, 5, "/co/data/VATDET.005.V40"},
      {260, 65535, "/co/data/RTDSUM.65535.V40"},
      {246, 1, ""},
      {261, 1, ""},
      {0, 1, ""},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(ReportFileName("/co/data/", c.descriptor, c.ufid), c.name) << c.descriptor;
    // ReportFilePrefix is null exactly when ReportFileName gives an empty string, so the two agree
    // on which descriptors are report files.
    EXPECT_EQ(ReportFilePrefix(c.descriptor) == nullptr, std::string_view(c.name).empty())
        << c.descriptor;
  }
}

}  // namespace
}  // namespace vl40::develop
