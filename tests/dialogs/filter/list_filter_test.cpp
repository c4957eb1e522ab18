// The lists' searches and sorts over a generated company: the criteria index holds the
// records that pass, in the sorted column's order, checked against the records read and
// ordered here independently; records added and removed keep it in order; the criteria
// block round trip and damaged blocks refused; an index deleted from disk; two users apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "develop/company_file_set.h"
#include "develop/index_file.h"
#include "develop/record_file.h"
#include "dialogs/filter/list_filter.h"
#include "dialogs/host/data_context.h"
#include "mkcompany/company_generator.h"
#include "support/temp_root.h"

namespace vl40::host::test {
namespace {

constexpr int32_t kCustomers = 256;
constexpr int32_t kProducts = 259;
constexpr int32_t kInvoices = 261;

// The customer grid's columns as the dialog library gives them.
constexpr ListColumnField kCustomerColumns[] = {
    {0, "ACCOUNT_REF", "A/C"},      {1, "NAME", "Name"},
    {2, "BALANCE", "Balance"},      {3, "CREDIT_LIMIT", ""},
    {4, "CONTACT_NAME", "Contact"}, {5, "TELEPHONE", "Telephone"},
};
constexpr ListColumnField kProductColumns[] = {
    {0, "STOCK_CODE", "Product Code"},
    {1, "DESCRIPTION", "Description"},
    {3, "QTY_IN_STOCK", "In Stock"},
    {4, "SALES_PRICE", "Sales Price"},
};
constexpr ListColumnField kInvoiceColumns[] = {
    {0, "INVOICE_NUMBER", "No."},
    {2, "INVOICE_DATE", "Date"},
    {3, "ACCOUNT_REF", "A/C"},
    {4, "NAME", "Name"},
};

// A company opened by one user.
struct Session {
  Session(const std::string& folder, const std::string& user)
      : files(std::make_unique<develop::CompanyFileSet>()),
        data(files.get(), folder, 9000, user),
        opened(develop::InitVornFiles(files.get(), folder) == 1) {}
  ~Session() {
    EndListFilterSession(Context());
    develop::DropKeptHandles(files.get());
  }
  CDContext Context() { return CDContext(&data); }

  std::unique_ptr<develop::CompanyFileSet> files;
  DDataContext data;
  bool opened;
};

// One live record of a list's data file.
struct Rec {
  uint32_t number;
  std::vector<uint8_t> bytes;
};

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

class ListFilterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(SetListColumns(kCustomers, kCustomerColumns));
    ASSERT_TRUE(SetListColumns(kProducts, kProductColumns));
    ASSERT_TRUE(SetListColumns(kInvoices, kInvoiceColumns));
  }
  void SetUp() override {
    folder_ = root_.path() + "/company";
    company::GeneratorOptions options;
    options.scale = 3000;
    company::GenerateCompany(folder_, options);
    manager_ = std::make_unique<Session>(folder_, "MANAGER");
    ASSERT_TRUE(manager_->opened);
  }
  void TearDown() override { manager_.reset(); }

  CDContext Context() { return manager_->Context(); }
  static const CDMetaData& Meta(int32_t listType) {
    static std::map<int32_t, std::unique_ptr<CDMetaData>> metas;
    auto& meta = metas[listType];
    if (!meta) meta = std::make_unique<CDMetaData>(FindListTypeFiles(listType)->table, 0);
    return *meta;
  }
  CDFieldValue Field(int32_t listType, const Rec& rec, std::string_view name) {
    return ReadField(*Meta(listType).Field(name), rec.bytes);
  }

  // Every live record of the list's data file, read here record by record.
  std::vector<Rec> Records(int32_t listType) {
    develop::RecordFile* data = manager_->files->File(Meta(listType).DataFile());
    std::vector<Rec> recs;
    const uint32_t count = develop::RecCount(data);
    for (uint32_t n = 1; n <= count; ++n) {
      std::vector<uint8_t> bytes(static_cast<size_t>(data->record_length));
      EXPECT_NE(develop::ReadRec(data, n, bytes), nullptr);
      if (std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; })) continue;
      recs.push_back({n, std::move(bytes)});
    }
    return recs;
  }
  // The record numbers in the list's standard order (its standard index).
  std::vector<uint32_t> StandardOrder(int32_t listType) {
    develop::RecordFile* index = manager_->files->File(FindListTypeFiles(listType)->standardIndex);
    return Walk(index);
  }
  // The record numbers of an index, entry by entry.
  static std::vector<uint32_t> Walk(develop::RecordFile* index) {
    std::vector<uint32_t> numbers;
    EXPECT_EQ(develop::FileOpen(index, develop::kFileRead, platform::kShareDenyNone), 1);
    std::vector<uint8_t> key(static_cast<size_t>(index->record_length));
    index->cursor = -1;
    for (uint32_t r = develop::NextKey(index, key, nullptr); r != 0;
         r = develop::NextKey(index, key, nullptr)) {
      numbers.push_back(r);
    }
    develop::FileClose(index);
    return numbers;
  }
  std::vector<uint32_t> CriteriaOrder(Session& session, int32_t listType) {
    return Walk(CriteriaIndexDescriptor(session.Context(), listType));
  }

  vl40::test::TempMachineRoot root_;
  std::string folder_;
  std::unique_ptr<Session> manager_;
};

CriteriaCondition Cond(int32_t column, CriteriaOperator op, std::string value,
                       CriteriaJoin join = CriteriaJoin::kAnd) {
  return {column, op, std::move(value), join};
}

TEST_F(ListFilterTest, SearchLeavesTheRecordsThatPassInStandardOrder) {
  const std::vector<Rec> recs = Records(kCustomers);
  ASSERT_GT(recs.size(), 10u);
  // A balance threshold in the middle of the ledger, so that both sides are populated.
  std::vector<double> balances;
  for (const Rec& r : recs) balances.push_back(Field(kCustomers, r, "BALANCE").AsDouble());
  std::sort(balances.begin(), balances.end());
  const double median = balances[balances.size() / 2];
  const std::string threshold = std::to_string(median);
  // A first letter and a piece of a name from the company itself (typed in lower case),
  // chosen so that not every name has them.
  std::vector<std::string> names;
  for (const Rec& r : recs) names.push_back(Upper(Field(kCustomers, r, "NAME").AsText()));
  const std::string letter = names[0].substr(0, 1);
  std::string piece;
  for (size_t k = 0; k < names.size() && piece.empty(); ++k) {
    for (size_t at = 1; at + 3 <= names[k].size() && piece.empty(); ++at) {
      const std::string candidate = names[k].substr(at, 3);
      if (std::any_of(names.begin(), names.end(), [&](const std::string& n) {
            return n.find(candidate) == std::string::npos;
          })) {
        piece = candidate;
      }
    }
  }
  ASSERT_FALSE(piece.empty());
  const auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };

  using O = CriteriaOperator;
  using J = CriteriaJoin;
  const auto name = [&](const Rec& r) { return Upper(Field(kCustomers, r, "NAME").AsText()); };
  const auto balance = [&](const Rec& r) { return Field(kCustomers, r, "BALANCE").AsDouble(); };
  struct Case {
    const char* what;
    ListCriteria criteria;
    std::function<bool(const Rec&)> passes;
  };
  const Case cases[] = {
      {"balance above the median",
       {{Cond(2, O::kGreater, threshold)}},
       [&](const Rec& r) { return balance(r) > median + 1e-6; }},
      {"balance at most the median",
       {{Cond(2, O::kLessOrEqual, threshold)}},
       [&](const Rec& r) { return balance(r) <= median + 1e-6; }},
      {"names beginning with a letter, typed in lower case",
       {{Cond(1, O::kBeginsWith, lower(letter))}},
       [&](const Rec& r) { return name(r).starts_with(letter); }},
      {"names containing a piece",
       {{Cond(1, O::kContains, lower(piece))}},
       [&](const Rec& r) { return name(r).find(piece) != std::string::npos; }},
      {"a piece AND balance above the median",
       {{Cond(1, O::kContains, piece), Cond(2, O::kGreater, threshold, J::kAnd)}},
       [&](const Rec& r) {
         return name(r).find(piece) != std::string::npos && balance(r) > median + 1e-6;
       }},
      {"a letter OR balance above the median",
       {{Cond(1, O::kBeginsWith, letter), Cond(2, O::kGreater, threshold, J::kOr)}},
       [&](const Rec& r) { return name(r).starts_with(letter) || balance(r) > median + 1e-6; }},
      {"AND binds before OR",
       {{Cond(1, O::kContains, piece), Cond(2, O::kGreater, threshold, J::kAnd),
         Cond(1, O::kBeginsWith, letter, J::kOr)}},
       [&](const Rec& r) {
         return (name(r).find(piece) != std::string::npos && balance(r) > median + 1e-6) ||
                name(r).starts_with(letter);
       }},
      {"one account by reference",
       {{Cond(0, O::kEqual, Field(kCustomers, recs[3], "ACCOUNT_REF").AsText())}},
       [&](const Rec& r) { return r.number == recs[3].number; }},
      {"every account but one",
       {{Cond(0, O::kNotEqual, Field(kCustomers, recs[3], "ACCOUNT_REF").AsText())}},
       [&](const Rec& r) { return r.number != recs[3].number; }},
      {"nothing passes",
       {{Cond(1, O::kEqual, "no such customer name")}},
       [](const Rec&) { return false; }},
  };
  const std::vector<uint32_t> standard = StandardOrder(kCustomers);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    ASSERT_TRUE(ModifyFilter(Context(), kCustomers, c.criteria, &error)) << error;
    EXPECT_TRUE(GetFilterState(Context(), kCustomers));
    EXPECT_TRUE(IsSortOrFilterApplied(Context(), kCustomers));
    std::vector<uint32_t> expected;
    for (uint32_t number : standard) {
      const auto rec =
          std::find_if(recs.begin(), recs.end(), [&](const Rec& r) { return r.number == number; });
      ASSERT_NE(rec, recs.end());
      if (c.passes(*rec)) expected.push_back(number);
    }
    EXPECT_EQ(CriteriaOrder(*manager_, kCustomers), expected);
    EXPECT_EQ(GetNoOfCriteriaAccounts(Context(), kCustomers), expected.size());
    // Every search but the last leaves a true subset: some records pass, some do not.
    if (&c != &cases[std::size(cases) - 1]) {
      EXPECT_GT(expected.size(), 0u);
      EXPECT_LT(expected.size(), recs.size());
    }
    for (const Rec& r : recs) {
      EXPECT_EQ(IsRecordFiltered(Context(), kCustomers, r.bytes), !c.passes(r)) << r.number;
    }
  }
  // The search off: nothing applied, the index gone, the search kept for the next time.
  EXPECT_TRUE(SetFilterState(Context(), kCustomers, false));
  EXPECT_FALSE(IsSortOrFilterApplied(Context(), kCustomers));
  EXPECT_FALSE(CriteriaIndexExists(Context(), kCustomers));
  EXPECT_EQ(GetNoOfCriteriaAccounts(Context(), kCustomers), 0u);
  EXPECT_FALSE(IsRecordFiltered(Context(), kCustomers, recs[0].bytes));
  EXPECT_EQ(GetFilter(Context(), kCustomers), cases[9].criteria);
  EXPECT_TRUE(SetFilterState(Context(), kCustomers, true));
  EXPECT_EQ(GetNoOfCriteriaAccounts(Context(), kCustomers), 0u);
  EXPECT_TRUE(CriteriaIndexExists(Context(), kCustomers));
}

TEST_F(ListFilterTest, SearchesThatDoNotFitTheListAreRefused) {
  using O = CriteriaOperator;
  const ListCriteria good{{Cond(1, O::kBeginsWith, "B")}};
  ASSERT_TRUE(ModifyFilter(Context(), kCustomers, good));
  const uint32_t count = GetNoOfCriteriaAccounts(Context(), kCustomers);
  ListCriteria tooMany;
  for (size_t k = 0; k <= kMaxCriteriaConditions; ++k)
    tooMany.conditions.push_back(good.conditions[0]);
  struct Case {
    const char* what;
    ListCriteria criteria;
  };
  const Case cases[] = {
      {"a column the list has not", {{Cond(6, O::kEqual, "1")}}},
      {"contains on an amount", {{Cond(2, O::kContains, "1")}}},
      {"an amount that is no number", {{Cond(2, O::kGreater, "12abc")}}},
      {"an empty amount", {{Cond(2, O::kGreater, "")}}},
      {"too long a value", {{Cond(1, O::kEqual, std::string(kMaxCriteriaValueLength + 1, 'x'))}}},
      {"an operator out of range", {{Cond(1, static_cast<O>(8), "x")}}},
      {"too many conditions", tooMany},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    EXPECT_FALSE(ModifyFilter(Context(), kCustomers, c.criteria, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(GetFilter(Context(), kCustomers), good);
    EXPECT_EQ(GetNoOfCriteriaAccounts(Context(), kCustomers), count);
  }
  // Dates are typed as dd/mm/yyyy; a day that does not exist is refused.
  EXPECT_TRUE(ModifyFilter(Context(), kInvoices, {{Cond(2, O::kGreaterOrEqual, "01/01/2000")}}));
  EXPECT_FALSE(ModifyFilter(Context(), kInvoices, {{Cond(2, O::kGreater, "31/02/2020")}}));
  EXPECT_FALSE(ModifyFilter(Context(), kInvoices, {{Cond(2, O::kGreater, "2020-01-01")}}));
  // Turning on a search that was never set is refused; unknown list types have no state.
  EXPECT_FALSE(SetFilterState(Context(), kProducts, true));
  EXPECT_FALSE(IsSortOrFilterApplied(Context(), kProducts));
  EXPECT_FALSE(ModifyFilter(Context(), 999, good));
  EXPECT_FALSE(SetSortedColumnIndex(Context(), 999, 1));
  // Sorting on a column the list has not given is refused, the state kept.
  EXPECT_FALSE(SetSortedColumnIndex(Context(), kCustomers, 6));
  EXPECT_EQ(GetSortedColumnIndex(Context(), kCustomers), 0);
}

// The expected order of a sort: by the field's value (texts without regard to case),
// equal values in record number order.
std::vector<uint32_t> SortedNumbers(std::vector<Rec> recs, const catalog::CatalogColumn& field) {
  const auto value = [&](const Rec& r) { return ReadField(field, r.bytes); };
  std::stable_sort(recs.begin(), recs.end(), [&](const Rec& a, const Rec& b) {
    const CDFieldValue va = value(a), vb = value(b);
    if (va.IsText()) return Upper(va.AsText()) < Upper(vb.AsText());
    return va.AsDouble() < vb.AsDouble();
  });
  std::vector<uint32_t> numbers;
  for (const Rec& r : recs) numbers.push_back(r.number);
  return numbers;
}

TEST_F(ListFilterTest, SortOnAColumnBothWays) {
  struct Case {
    int32_t listType;
    int32_t column;
    const char* field;
  };
  const Case cases[] = {
      {kCustomers, 1, "NAME"},       {kCustomers, 2, "BALANCE"},     {kProducts, 1, "DESCRIPTION"},
      {kProducts, 4, "SALES_PRICE"}, {kInvoices, 2, "INVOICE_DATE"}, {kInvoices, 4, "NAME"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.listType) + " " + c.field);
    const std::vector<Rec> recs = Records(c.listType);
    ASSERT_GT(recs.size(), 3u);
    const std::vector<uint32_t> expected = SortedNumbers(recs, *Meta(c.listType).Field(c.field));
    ASSERT_TRUE(SetSortedColumnIndex(Context(), c.listType, c.column));
    EXPECT_EQ(GetSortedColumnIndex(Context(), c.listType), c.column);
    EXPECT_TRUE(IsSortOrFilterApplied(Context(), c.listType));
    EXPECT_EQ(CriteriaOrder(*manager_, c.listType), expected);
    EXPECT_EQ(GetNoOfCriteriaAccounts(Context(), c.listType), recs.size());
    // Descending: the same index, read backwards by the list.
    EXPECT_TRUE(SetSortedColumnOrder(Context(), c.listType, 1));
    EXPECT_FALSE(SetSortedColumnOrder(Context(), c.listType, 1));
    EXPECT_EQ(GetSortedColumnOrder(Context(), c.listType), 1);
    EXPECT_EQ(CriteriaOrder(*manager_, c.listType), expected);
    // Back to the standard order, still descending: the standard index's order.
    ASSERT_TRUE(SetSortedColumnIndex(Context(), c.listType, 0));
    EXPECT_TRUE(IsSortOrFilterApplied(Context(), c.listType));
    EXPECT_EQ(CriteriaOrder(*manager_, c.listType), StandardOrder(c.listType));
    EXPECT_TRUE(SetSortedColumnOrder(Context(), c.listType, 0));
    EXPECT_FALSE(IsSortOrFilterApplied(Context(), c.listType));
    EXPECT_FALSE(CriteriaIndexExists(Context(), c.listType));
  }
  // A sort and a search together: the passing records in the sorted order.
  ASSERT_TRUE(ModifyFilter(Context(), kCustomers, {{Cond(1, CriteriaOperator::kContains, "e")}}));
  ASSERT_TRUE(SetSortedColumnIndex(Context(), kCustomers, 2));
  std::vector<Rec> passing;
  for (const Rec& r : Records(kCustomers)) {
    if (Upper(Field(kCustomers, r, "NAME").AsText()).find('E') != std::string::npos) {
      passing.push_back(r);
    }
  }
  EXPECT_EQ(CriteriaOrder(*manager_, kCustomers),
            SortedNumbers(passing, *Meta(kCustomers).Field("BALANCE")));
  EXPECT_EQ(GetFilterStatusText(Context(), kCustomers),
            "Search: Name contains \"e\"; sorted by Balance");
}

TEST_F(ListFilterTest, AddingAndRemovingRecordsKeepsTheIndexInOrder) {
  const std::vector<Rec> recs = Records(kCustomers);
  const catalog::CatalogColumn& balanceField = *Meta(kCustomers).Field("BALANCE");
  struct Case {
    const char* what;
    int32_t sortColumn;
  };
  const Case cases[] = {{"search in standard order", 0}, {"search sorted by balance", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(ModifyFilter(Context(), kCustomers, {{Cond(2, CriteriaOperator::kGreater, "0")}}));
    ASSERT_TRUE(SetSortedColumnIndex(Context(), kCustomers, c.sortColumn));
    std::vector<Rec> passing;
    for (const Rec& r : recs) {
      if (!IsRecordFiltered(Context(), kCustomers, r.bytes)) passing.push_back(r);
    }
    ASSERT_GT(passing.size(), 4u);
    const uint32_t count = GetNoOfCriteriaAccounts(Context(), kCustomers);
    ASSERT_EQ(count, passing.size());
    const std::vector<uint32_t> before = CriteriaOrder(*manager_, kCustomers);

    // Every passing record is found at its row.
    for (size_t row = 0; row < before.size(); ++row) {
      const auto rec = std::find_if(passing.begin(), passing.end(),
                                    [&](const Rec& r) { return r.number == before[row]; });
      EXPECT_EQ(IsRecordInCriteriaIndex(Context(), kCustomers, rec->number, rec->bytes),
                static_cast<int32_t>(row + 1));
    }
    // Removed: gone and counted out; removing again fails.
    const Rec& moved = passing[2];
    ASSERT_TRUE(RemoveRecordFromList(Context(), kCustomers, moved.number));
    EXPECT_FALSE(RemoveRecordFromList(Context(), kCustomers, moved.number));
    EXPECT_EQ(IsRecordInCriteriaIndex(Context(), kCustomers, moved.number, moved.bytes), 0);
    EXPECT_EQ(GetNoOfCriteriaAccounts(Context(), kCustomers), count - 1);
    // Added back with a balance above every other: at the end when sorted by balance, at
    // its place in the standard order otherwise.
    std::vector<uint8_t> changed = moved.bytes;
    ASSERT_TRUE(WriteField(balanceField, changed, CDFieldValue(1e9)));
    const int32_t row = AddRecordToCriteriaIndex(Context(), kCustomers, moved.number, changed);
    EXPECT_EQ(AddRecordToCriteriaIndex(Context(), kCustomers, moved.number, changed), 0);
    EXPECT_EQ(GetNoOfCriteriaAccounts(Context(), kCustomers), count);
    std::vector<uint32_t> expected = before;
    if (c.sortColumn == 2) {
      expected.erase(std::find(expected.begin(), expected.end(), moved.number));
      expected.push_back(moved.number);
    }
    EXPECT_EQ(CriteriaOrder(*manager_, kCustomers), expected);
    const auto at = std::find(expected.begin(), expected.end(), moved.number) - expected.begin();
    EXPECT_EQ(row, at + 1);
    // Found by its new bytes and, its key having changed, by its number from the old ones.
    EXPECT_EQ(IsRecordInCriteriaIndex(Context(), kCustomers, moved.number, changed), at + 1);
    EXPECT_EQ(IsRecordInCriteriaIndex(Context(), kCustomers, moved.number, moved.bytes), at + 1);
    // A record added after others were removed lands among the live entries (the free
    // entries at the end are taken up) in order.
    ASSERT_TRUE(RemoveRecordFromList(Context(), kCustomers, passing[0].number));
    ASSERT_TRUE(RemoveRecordFromList(Context(), kCustomers, passing[1].number));
    EXPECT_GT(AddRecordToCriteriaIndex(Context(), kCustomers, passing[1].number, passing[1].bytes),
              0);
    EXPECT_EQ(GetNoOfCriteriaAccounts(Context(), kCustomers), count - 1);
    std::vector<uint32_t> walked = CriteriaOrder(*manager_, kCustomers);
    EXPECT_EQ(walked.size(), count - 1);
    EXPECT_EQ(std::count(walked.begin(), walked.end(), passing[0].number), 0);
    EXPECT_EQ(std::count(walked.begin(), walked.end(), passing[1].number), 1);
    ResetListFilter(Context(), kCustomers);
  }
  // Nothing applied: the record upkeep does nothing.
  EXPECT_EQ(AddRecordToCriteriaIndex(Context(), kCustomers, recs[0].number, recs[0].bytes), 0);
  EXPECT_FALSE(RemoveRecordFromList(Context(), kCustomers, recs[0].number));
}

TEST_F(ListFilterTest, CriteriaBlockRoundTripAndDamagedBlocksRefused) {
  using O = CriteriaOperator;
  const ListCriteria criteria{{Cond(1, O::kBeginsWith, "B"),
                               Cond(2, O::kGreater, "100.5", CriteriaJoin::kOr),
                               Cond(5, O::kContains, "01")}};
  ASSERT_TRUE(ModifyFilter(Context(), kCustomers, criteria));
  const uint32_t count = GetNoOfCriteriaAccounts(Context(), kCustomers);
  const std::vector<uint8_t> block = GetCriteriaBlock(Context(), kCustomers);
  ASSERT_EQ(block.size(), kCriteriaBlockSize);

  // Read back by another user's list: the same search, the same records.
  Session clerk(folder_, "CLERK");
  ASSERT_TRUE(clerk.opened);
  std::string error;
  ASSERT_TRUE(SetCriteriaBlock(clerk.Context(), kCustomers, block, &error)) << error;
  EXPECT_EQ(GetFilter(clerk.Context(), kCustomers), criteria);
  EXPECT_EQ(GetNoOfCriteriaAccounts(clerk.Context(), kCustomers), count);
  // Bytes after the block (a criteria file saved over a longer one) do not matter.
  std::vector<uint8_t> tail = block;
  std::fill(tail.begin() + 200, tail.end(), 0xAB);
  EXPECT_TRUE(SetCriteriaBlock(clerk.Context(), kCustomers, tail));

  const std::vector<uint8_t> encoded = EncodeCriteriaBlock(kCustomers, criteria);
  const auto with = [&](const std::function<void(std::vector<uint8_t>&)>& change) {
    std::vector<uint8_t> b = encoded;
    change(b);
    return b;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> block;
  };
  ListCriteria badOperator = criteria;
  badOperator.conditions[1].op = static_cast<O>(9);
  ListCriteria badJoin = criteria;
  badJoin.conditions[1].join = static_cast<CriteriaJoin>(2);
  const Case cases[] = {
      {"empty", {}},
      {"all zero", std::vector<uint8_t>(kCriteriaBlockSize, 0)},
      {"wrong mark", with([](auto& b) { b[0] = 'X'; })},
      {"later version", with([](auto& b) { b[4] = 2; })},
      {"a value byte changed", with([](auto& b) { b[b.size() - 6] ^= 1; })},
      {"the checksum changed", with([](auto& b) { b.back() ^= 0x80; })},
      {"cut short", with([](auto& b) { b.resize(b.size() - 5); })},
      {"length beyond the bytes", with([](auto& b) { b[6] = 0xFF; })},
      // Well checksummed, but what no editor writes.
      {"unknown operator", EncodeCriteriaBlock(kCustomers, badOperator)},
      {"unknown join", EncodeCriteriaBlock(kCustomers, badJoin)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(DecodeCriteriaBlock(c.block).has_value());
    EXPECT_FALSE(SetCriteriaBlock(clerk.Context(), kCustomers, c.block));
    EXPECT_EQ(GetFilter(clerk.Context(), kCustomers), criteria);
  }
  // Another list's block, and a block naming a column this list has not, are refused.
  EXPECT_FALSE(SetCriteriaBlock(clerk.Context(), kProducts, block));
  EXPECT_FALSE(SetCriteriaBlock(clerk.Context(), kCustomers,
                                EncodeCriteriaBlock(kCustomers, {{Cond(40, O::kEqual, "x")}})));
  EXPECT_EQ(GetFilter(clerk.Context(), kCustomers), criteria);
  // Values with a NUL or over the limit cannot be encoded.
  EXPECT_TRUE(
      EncodeCriteriaBlock(kCustomers, {{Cond(1, O::kEqual, std::string("a\0b", 3))}}).empty());
}

TEST_F(ListFilterTest, IndexDeletedFromDiskIsDetected) {
  ASSERT_TRUE(ModifyFilter(Context(), kCustomers, {{Cond(1, CriteriaOperator::kContains, "a")}}));
  ASSERT_TRUE(SetSortedColumnIndex(Context(), kCustomers, 1));
  ASSERT_TRUE(SetSortedColumnOrder(Context(), kCustomers, 1));
  const std::string path = CriteriaIndexPath(Context(), kCustomers);
  EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(folder_));
  EXPECT_EQ(std::filesystem::path(path).filename(), "CRIT256.MANAGER.IDX");
  ASSERT_TRUE(CriteriaIndexExists(Context(), kCustomers));
  // The descriptor at the list's criteria position reads it.
  EXPECT_EQ(manager_->files->File(247)->path, path);

  ASSERT_TRUE(std::filesystem::remove(path));
  EXPECT_FALSE(CriteriaIndexExists(Context(), kCustomers));
  // Upkeep on the missing file fails rather than creating a file of one record.
  const std::vector<Rec> recs = Records(kCustomers);
  EXPECT_EQ(AddRecordToCriteriaIndex(Context(), kCustomers, recs[0].number, recs[0].bytes), 0);
  EXPECT_FALSE(std::filesystem::exists(path));
  // What the list does then: back to the standard order.
  ResetListFilter(Context(), kCustomers);
  EXPECT_FALSE(IsSortOrFilterApplied(Context(), kCustomers));
  EXPECT_FALSE(GetFilterState(Context(), kCustomers));
  EXPECT_EQ(GetSortedColumnIndex(Context(), kCustomers), 0);
  EXPECT_EQ(GetSortedColumnOrder(Context(), kCustomers), 0);
  EXPECT_EQ(GetFilterStatusText(Context(), kCustomers), "");
}

TEST_F(ListFilterTest, TwoUsersCriteriaApart) {
  Session clerk(folder_, "Clerk");
  Session upper(folder_, "CLERK ");  // trailing blanks do not count; case does
  ASSERT_TRUE(clerk.opened && upper.opened);
  ASSERT_TRUE(ModifyFilter(Context(), kCustomers, {{Cond(1, CriteriaOperator::kBeginsWith, "B")}}));
  ASSERT_TRUE(SetSortedColumnIndex(clerk.Context(), kCustomers, 2));
  ASSERT_TRUE(SetSortedColumnIndex(upper.Context(), kCustomers, 1));

  const std::string paths[] = {CriteriaIndexPath(Context(), kCustomers),
                               CriteriaIndexPath(clerk.Context(), kCustomers),
                               CriteriaIndexPath(upper.Context(), kCustomers)};
  EXPECT_EQ(std::filesystem::path(paths[1]).filename(), "CRIT256.C_6C_65_72_6B.IDX");
  EXPECT_EQ(std::filesystem::path(paths[2]).filename(), "CRIT256.CLERK.IDX");
  EXPECT_NE(paths[0], paths[1]);
  EXPECT_NE(paths[1], paths[2]);

  EXPECT_TRUE(GetFilterState(Context(), kCustomers));
  EXPECT_FALSE(GetFilterState(clerk.Context(), kCustomers));
  EXPECT_EQ(GetSortedColumnIndex(Context(), kCustomers), 0);
  EXPECT_EQ(GetSortedColumnIndex(clerk.Context(), kCustomers), 2);
  const size_t all = Records(kCustomers).size();
  EXPECT_LT(GetNoOfCriteriaAccounts(Context(), kCustomers), all);
  EXPECT_EQ(GetNoOfCriteriaAccounts(clerk.Context(), kCustomers), all);
  EXPECT_NE(CriteriaOrder(clerk, kCustomers), CriteriaOrder(upper, kCustomers));

  // One user's reset leaves the others' files and state.
  ResetListFilter(clerk.Context(), kCustomers);
  EXPECT_FALSE(std::filesystem::exists(paths[1]));
  EXPECT_TRUE(std::filesystem::exists(paths[0]));
  EXPECT_TRUE(std::filesystem::exists(paths[2]));
  EXPECT_TRUE(GetFilterState(Context(), kCustomers));
  EXPECT_EQ(GetSortedColumnIndex(upper.Context(), kCustomers), 1);
}

TEST_F(ListFilterTest, StatusTextSaysWhatIsApplied) {
  using O = CriteriaOperator;
  EXPECT_EQ(GetFilterStatusText(Context(), kCustomers), "");
  ASSERT_TRUE(SetSortedColumnOrder(Context(), kCustomers, 1));
  EXPECT_EQ(GetFilterStatusText(Context(), kCustomers), "Sorted descending");
  ASSERT_TRUE(ModifyFilter(Context(), kCustomers,
                           {{Cond(2, O::kGreaterOrEqual, "10"), Cond(3, O::kLess, "5000")}}));
  EXPECT_EQ(GetFilterStatusText(Context(), kCustomers),
            "Search: Balance >= \"10\" AND CREDIT_LIMIT < \"5000\"; sorted descending");
  // A long search is cut to the buffer the list shows it from.
  ListCriteria longSearch;
  for (int k = 0; k < 4; ++k) {
    longSearch.conditions.push_back(Cond(1, O::kContains, std::string(100, 'x')));
  }
  ASSERT_TRUE(ModifyFilter(Context(), kCustomers, longSearch));
  const std::string text = GetFilterStatusText(Context(), kCustomers);
  EXPECT_EQ(text.size(), kMaxFilterStatusText);
  EXPECT_TRUE(text.ends_with("..."));
  EXPECT_EQ(GetNoOfCriteriaAccounts(Context(), kCustomers), 0u);
}

}  // namespace
}  // namespace vl40::host::test

namespace vl40::host::test {
namespace {

// The audit trail has no standard index (row n is record n): its criteria index keeps the
// passing records in record order, keyed by their numbers.
TEST_F(ListFilterTest, AListWithoutAStandardIndexKeepsRecordOrder) {
  constexpr int32_t kTransactions = 288;
  constexpr ListColumnField kColumns[] = {{2, "SALES_PURCHASE_REF", "Account"},
                                          {3, "DATE", "Date"}};
  ASSERT_TRUE(SetListColumns(kTransactions, kColumns));
  const std::vector<Rec> recs = Records(kTransactions);
  ASSERT_GT(recs.size(), 10u);
  const std::string account = Field(kTransactions, recs[0], "SALES_PURCHASE_REF").AsText();
  ASSERT_TRUE(
      ModifyFilter(Context(), kTransactions, {{Cond(2, CriteriaOperator::kEqual, account)}}));
  std::vector<uint32_t> expected;
  for (const Rec& r : recs) {
    if (Field(kTransactions, r, "SALES_PURCHASE_REF") == CDFieldValue(account)) {
      expected.push_back(r.number);
    }
  }
  ASSERT_LT(expected.size(), recs.size());
  EXPECT_EQ(CriteriaOrder(*manager_, kTransactions), expected);
  // Removed and added back: at its place in record order again.
  ASSERT_TRUE(RemoveRecordFromList(Context(), kTransactions, recs[0].number));
  EXPECT_EQ(AddRecordToCriteriaIndex(Context(), kTransactions, recs[0].number, recs[0].bytes), 1);
  EXPECT_EQ(CriteriaOrder(*manager_, kTransactions), expected);
}

}  // namespace
}  // namespace vl40::host::test
