// List data paths over a generated company given the indexes the generator does not write
// (the department index, the fund index) and a few more departments: type-ahead in the
// department list sorted on its reference column, the brought-forward row of an activity
// view, and the selection enumeration of the dialogs that read another list's files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "develop/keys.h"
#include "develop/record_file.h"
#include "dialogs/filter/list_filter.h"
#include "dialogs/host/de_dialog.h"
#include "dialogs/host/de_driver.h"
#include "dialogs/host/globvar.h"
#include "dialogs/host/host_faults.h"
#include "dialogs/host/resources.h"
#include "dialogs/ledger/ledger_dlg.h"
#include "dialogs/ledger/ledger_fixture.h"
#include "dialogs/ledger/ledger_resources.h"
#include "dialogs/ledger/list_data.h"
#include "dialogs/ledger/list_filter.h"
#include "dialogs/library/list_filter_services.h"
#include "dialogs/lists/list_columns.h"
#include "dialogs/lists/list_rows.h"
#include "dialogs/lists/record_fields.h"
#include "mkcompany/company_generator.h"

namespace vl40::dialogs {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kDepartmentData = 19;
constexpr int32_t kDepartmentRecordLength = 91;
constexpr int32_t kDepartmentIndexLength = 13;  // DEPINDEX.DTA: an 8-character reference key
constexpr int32_t kFundData = 157;
constexpr int32_t kFundIndexLength = 8;  // FUNDIDX.DTA: the fund id as a 32-bit key

std::vector<std::vector<uint8_t>> ReadAll(const std::string& path, size_t length) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::vector<uint8_t>> records;
  std::vector<uint8_t> record(length);
  while (in.read(reinterpret_cast<char*>(record.data()), static_cast<std::streamsize>(length)))
    records.push_back(record);
  return records;
}

// Writes an index file of (key, record number) entries in key order.
void WriteIndex(const std::string& path, uint8_t keyType, int32_t length,
                std::vector<std::vector<uint8_t>> entries) {
  std::stable_sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) {
    return develop::CompareKeys(keyType, a.data(), b.data(), length) < 0;
  });
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const auto& entry : entries)
    out.write(reinterpret_cast<const char*>(entry.data()), static_cast<std::streamsize>(length));
}

void AppendDepartment(std::ofstream& out, const std::string& name, const std::string& reference) {
  std::vector<uint8_t> record(kDepartmentRecordLength, 0);
  std::memcpy(record.data() + 4, name.data(), name.size());
  std::memcpy(record.data() + 65, reference.data(), reference.size());
  out.write(reinterpret_cast<const char*>(record.data()), kDepartmentRecordLength);
}

// The demo company with three departments more (three references begin with S, one is in
// mixed case) and the department and fund indexes over the live records.
const std::string& Folder() {
  static const std::string folder = [] {
    std::string pattern = (fs::temp_directory_path() / "vl40-listpaths-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    company::GenerateCompany(pattern, company::GeneratorOptions{});
    {
      std::ofstream out(pattern + "/DEPARTM.DTA", std::ios::binary | std::ios::app);
      AppendDepartment(out, "Service", "SERVICE");
      AppendDepartment(out, "Support", "SUPPORT");
      AppendDepartment(out, "Operations", "Ops1");
    }
    std::vector<std::vector<uint8_t>> departments;
    const auto records = ReadAll(pattern + "/DEPARTM.DTA", kDepartmentRecordLength);
    for (size_t i = 0; i < records.size(); ++i) {
      const std::string reference(reinterpret_cast<const char*>(records[i].data() + 65));
      if (reference.empty() || IsDeletedRecord(records[i])) continue;
      std::vector<uint8_t> entry = develop::TextKey(reference, kDepartmentIndexLength);
      develop::SetEntryRecordNumber(entry, kDepartmentIndexLength, static_cast<uint32_t>(i + 1));
      departments.push_back(entry);
    }
    WriteIndex(pattern + "/DEPINDEX.DTA", develop::kKeyText, kDepartmentIndexLength, departments);
    std::vector<std::vector<uint8_t>> funds;
    const auto fundRecords = ReadAll(pattern + "/FUND.DTA", 208);
    for (size_t i = 0; i < fundRecords.size(); ++i) {
      if (IsDeletedRecord(fundRecords[i])) continue;
      const RecordFields f("FUND", fundRecords[i], 0, nullptr);
      std::vector<uint8_t> entry =
          develop::UInt32Key(static_cast<uint32_t>(f.Integer("FUND_ID")), kFundIndexLength);
      develop::SetEntryRecordNumber(entry, kFundIndexLength, static_cast<uint32_t>(i + 1));
      funds.push_back(entry);
    }
    WriteIndex(pattern + "/FUNDIDX.DTA", develop::kKeyUInt32, kFundIndexLength, funds);
    return pattern;
  }();
  return folder;
}

// The record number of an index file's first entry, and of the record itself.
uint32_t FirstIndexed(int32_t index) {
  develop::RecordFile* file = host::g_lpGlobVar->files.File(index);
  if (file == nullptr) return 0;
  std::vector<uint8_t> entry(static_cast<size_t>(file->record_length));
  if (develop::FileOpen(file, develop::kFileRead, platform::kShareDenyNone) != 1) return 0;
  const bool read = develop::ReadRec(file, 1, entry) != nullptr;
  develop::FileClose(file);
  return read ? develop::EntryRecordNumber(entry, file->record_length) : 0;
}

// The live entries of an index (free entries, at its end, left out).
uint32_t EntriesOf(int32_t index) {
  develop::RecordFile* file = host::g_lpGlobVar->files.File(index);
  if (file == nullptr) return 0;
  if (develop::FileOpen(file, develop::kFileRead, platform::kShareDenyNone) != 1) return 0;
  std::vector<uint8_t> entry(static_cast<size_t>(file->record_length));
  uint32_t live = 0;
  for (uint32_t n = 1, count = develop::RecCount(file); n <= count; ++n) {
    if (develop::ReadRec(file, n, entry) != nullptr &&
        !develop::IsKeySentinel(file->key_type, entry.data(), file->record_length))
      ++live;
  }
  develop::FileClose(file);
  return live;
}

std::vector<uint8_t> RecordOf(int32_t data, uint32_t number) {
  develop::RecordFile* file = host::g_lpGlobVar->files.File(data);
  if (file == nullptr) return {};
  std::vector<uint8_t> record(static_cast<size_t>(file->record_length));
  if (develop::FileOpen(file, develop::kFileRead, platform::kShareDenyNone) != 1) return {};
  if (develop::ReadRec(file, number, record) == nullptr) record.clear();
  develop::FileClose(file);
  return record;
}

class ListPathsTest : public test::OpenCompanyTest {
 protected:
  std::string CompanyFolder() const override { return Folder(); }
  // The text the current row shows in a column.
  static std::string CurrentText(HWND grid, int column) {
    const auto current =
        static_cast<int32_t>(host::DESendGridMessage(grid, host::kGridCurrentRow, 0, 0));
    const auto rows = host::DEGridShownRows(grid);
    for (const auto& row : rows)
      if (row.row == current) return row.cells[static_cast<size_t>(column)];
    return "(row " + std::to_string(current) + " not shown)";
  }
};

// ---- type-ahead ----

TEST_F(ListPathsTest, TypingAgainCyclesThroughEveryMatch) {
  // The department list in its standard order reads the department index itself; three
  // references begin with S.
  const HWND dialog = CreateLedgerListDialog(host::DEFrameWindow(), 329);
  ASSERT_NE(dialog, 0u);
  const HWND grid = Grid(dialog);
  const int reference = ColumnIndex(*FindListGridLayout(329), ColumnId::kReference);
  ASSERT_EQ(GetIndexOnly(329), 145);
  const uint32_t count = GetMaxNumberInList(329);
  ASSERT_GE(count, 6u);
  host::DEGridScrollTo(grid, 0, static_cast<int32_t>(count) - 1);
  for (const char* expected : {"SALES", "SERVICE", "SUPPORT", "SALES", "SERVICE"}) {
    host::DEGridTypeAhead(grid, "S");
    EXPECT_EQ(CurrentText(grid, reference), expected);
  }
  // From a row that is no match typing starts again at the first match.
  host::DEGridTypeAhead(grid, "c");
  EXPECT_EQ(CurrentText(grid, reference), "CAFE");
  host::DEGridTypeAhead(grid, "S");
  EXPECT_EQ(CurrentText(grid, reference), "SALES");
}

// ---- type-ahead in the department list sorted on its reference ----

class DepartmentTypeAheadTest : public ListPathsTest {
 protected:
  void SetUp() override {
    ListPathsTest::SetUp();
    ASSERT_TRUE(InstallListColumns().empty());
    previous_ = SetListFilterServices(&services_);
  }
  void TearDown() override {
    host::EndListFilterSession(host::CDContext(host::g_lpGlobVar->dataContext.get()));
    SetListFilterServices(previous_);
    ListPathsTest::TearDown();
  }
  HostListFilter services_;
  ListFilterServices* previous_ = nullptr;
};

TEST_F(DepartmentTypeAheadTest, TypedReferencesAreFoundThroughTheDepartmentIndex) {
  const HWND dialog = CreateLedgerListDialog(host::DEFrameWindow(), 329);
  ASSERT_NE(dialog, 0u);
  const HWND grid = Grid(dialog);
  const int reference = ColumnIndex(*FindListGridLayout(329), ColumnId::kReference);
  ASSERT_EQ(reference, 1);
  host::DEGridClickHeader(grid, reference);
  ASSERT_EQ(ListFilter().GetSortedColumnIndex(329), 1);
  ASSERT_EQ(GetIndexOnly(329), 277);
  const uint32_t count = GetMaxNumberInList(329);
  ASSERT_GE(count, 6u);
  host::DEGridScrollTo(grid, 0, static_cast<int32_t>(count) - 1);

  // Each typed text in turn, and the reference that becomes current.
  struct Step {
    const char* typed;
    const char* current;
  };
  const Step ascending[] = {
      {"S", "SALES"},
      {"S", "SERVICE"},
      {"S", "SUPPORT"},
      {"S", "SALES"},     // back to the first after the last
      {"c", "CAFE"},      // the other case
      {"SU", "SUPPORT"},  // the find edit's text
      // The department index holds the reference as stored; the list's own sorted index
      // upper-cases it, so only the department index finds it.
      {"Ops", "Ops1"},
  };
  for (const Step& step : ascending) {
    SCOPED_TRACE(step.typed);
    host::DEGridTypeAhead(grid, step.typed);
    EXPECT_EQ(CurrentText(grid, reference), step.current);
  }
  host::DEGridTypeAhead(grid, "X");  // no reference begins with X: the current row stays
  EXPECT_EQ(CurrentText(grid, reference), "Ops1");

  // Descending: the rows are mirrored and the matches are found where they are shown.
  host::DEGridClickHeader(grid, reference);
  ASSERT_EQ(ListFilter().GetSortedColumnOrder(329), 1);
  host::DEInvalidateGrid(grid);
  const auto shown = host::DEGridScrollTo(grid, 0, static_cast<int32_t>(count) - 1);
  ASSERT_EQ(shown.size(), count);
  EXPECT_EQ(shown.front().cells[static_cast<size_t>(reference)], "SUPPORT");
  const Step descending[] = {{"S", "SALES"}, {"S", "SERVICE"}, {"c", "CAFE"}};
  for (const Step& step : descending) {
    SCOPED_TRACE(step.typed);
    host::DEGridTypeAhead(grid, step.typed);
    EXPECT_EQ(CurrentText(grid, reference), step.current);
  }
}

// ---- activity views: the brought-forward row, types counted by their own index ----

// A stand-in for an activity view: a grid whose requests carry the view's filter block,
// as the activity dialogs give them.
class ActivityView : public host::CDEDialog {
 public:
  ActivityView(int dialogId, int32_t listType, const ListFilterBlock& filter)
      : CDEDialog(dialogId, host::kDEKindModeless), listType_(listType), filter_(filter) {}
  host::LRESULT OnDECommand(HWND hwnd, int id, HWND control, unsigned code) override {
    if (id == kListGrid &&
        (code == host::kGridNotifyPaint || code == host::kGridNotifyRecordWanted ||
         code == host::kGridNotifyTypeAhead)) {
      LedgerListRequest request;
      request.dialog = hwnd;
      request.grid = GetDlgItem(kListGrid);
      request.code = static_cast<int32_t>(code);
      request.listType = listType_;
      request.filter = &filter_;
      return LedgerListGetItem(&request);
    }
    return CDEDialog::OnDECommand(hwnd, id, control, code);
  }
  // A request that only refreshes the row count (the view does one after its start-up).
  int Refresh() {
    LedgerListRequest request;
    request.dialog = GetHwnd();
    request.grid = GetDlgItem(kListGrid);
    request.code = 1;
    request.listType = listType_;
    request.filter = &filter_;
    return LedgerListGetItem(&request);
  }

 private:
  int32_t listType_;
  ListFilterBlock filter_;
};

constexpr int kActivityDialog = 9370;
// A spare descriptor of the file set for the view's custom index.
constexpr int32_t kCustomIndex = 290;
constexpr int32_t kHeaderData = 12;

const host::DEControlResource kActivityControls[] = {
    {kListGrid, host::DEControlKind::kGrid, 0, 0, "", {0, 0, 480, 240}},
};

// The activity grid's columns (the same for every activity view).
std::span<const host::DEGridColumnResource> ActivityColumns() {
  static const std::vector<host::DEGridColumnResource> columns = [] {
    std::vector<host::DEGridColumnResource> built;
    for (const GridColumn& column : FindListGridLayout(370)->columns)
      built.push_back(
          {kListGrid, static_cast<int>(column.id), column.width, column.title.data(), "PEDIT"});
    return built;
  }();
  return columns;
}

class ActivityViewTest : public ListPathsTest {
 protected:
  void SetUp() override {
    ListPathsTest::SetUp();
    static const host::DEDialogResource dialogs[] = {
        {kActivityDialog, "Activity", 480, 240, 370, 0, 0, kActivityControls, ActivityColumns()},
    };
    host::RegisterDEDialogResources(dialogs);
    indexPath_ = Folder() + "/ACTIVITY.TST";
    develop::RecordFile* index = host::g_lpGlobVar->files.File(kCustomIndex);
    develop::SetPathName(index, indexPath_);
    index->record_length = 8;
    index->key_type = develop::kKeyUInt32;
  }
  void TearDown() override {
    fs::remove(indexPath_);
    ListPathsTest::TearDown();
  }
  // The view's custom index: entry k keyed k, carrying the record numbers in this order.
  void WriteCustomIndex(const std::vector<uint32_t>& records) {
    std::vector<std::vector<uint8_t>> entries;
    for (size_t k = 0; k < records.size(); ++k) {
      std::vector<uint8_t> entry = develop::UInt32Key(static_cast<uint32_t>(k + 1), 8);
      develop::SetEntryRecordNumber(entry, 8, records[k]);
      entries.push_back(entry);
    }
    WriteIndex(indexPath_, develop::kKeyUInt32, 8, entries);
  }
  // Opens the view and shows its rows.
  // Types outside the list table have no start-up of their own (LedgerListStartup reports
  // them): their rows come from the request alone.
  std::vector<host::GridShownRow> Show(int32_t listType, const ListFilterBlock& filter,
                                       bool startup = true) {
    auto* view = new ActivityView(kActivityDialog, listType, filter);
    const auto window = static_cast<HWND>(view->ShowDEDialog(host::DEFrameWindow()));
    EXPECT_NE(window, 0u);
    if (window == 0) return {};
    const HWND grid = view->GetDlgItem(kListGrid);
    if (startup) LedgerListStartup(window, kListGrid, 0, 0, listType);
    EXPECT_EQ(view->Refresh(), 1);
    return host::DEGridScrollTo(grid, 0, 19);
  }
  static ListFilterBlock Filter(double amount, uint8_t order = 255) {
    ListFilterBlock filter;
    filter.customIndex = kCustomIndex;
    filter.customData = kHeaderData;
    filter.sortOrder = order;
    filter.broughtForward = true;
    filter.broughtForwardAmount = amount;
    return filter;
  }
  static std::string Cell(const host::GridShownRow& row, ColumnId id) {
    const int column = ColumnIndex(*FindListGridLayout(370), id);
    return column >= 0 ? row.cells[static_cast<size_t>(column)] : "(no column)";
  }

  std::string indexPath_;
};

TEST_F(ActivityViewTest, FirstRecordNumberZeroShowsTheBalanceBroughtForward) {
  struct Case {
    int32_t listType;
    double amount;
    const char* debit;
    const char* credit;
  };
  const Case cases[] = {
      {370, 1234.567, "1234.57", ""},  // customer activity: a positive balance is a debit
      {371, -250.004, "", "250.00"},   // supplier activity: otherwise its absolute value
      {366, -0.004, "", "0.00"},       // bank activity: rounds to nothing, still a credit
      {370, 0.006, "0.01", ""},
  };
  WriteCustomIndex({0, 3, 1, 2});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.listType) + " " + std::to_string(c.amount));
    const auto rows = Show(c.listType, Filter(c.amount));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(Cell(rows[0], ColumnId::kDetails), "B/Fwd Balance");
    EXPECT_EQ(Cell(rows[0], ColumnId::kDebit), c.debit);
    EXPECT_EQ(Cell(rows[0], ColumnId::kCredit), c.credit);
    EXPECT_EQ(Cell(rows[0], ColumnId::kNumber), "");
    EXPECT_EQ(Cell(rows[0], ColumnId::kAmount), "");
    // The transactions follow in the index's order.
    EXPECT_EQ(rows[1].tag, 3u);
    EXPECT_EQ(rows[2].tag, 1u);
    EXPECT_EQ(rows[3].tag, 2u);
    EXPECT_NE(Cell(rows[1], ColumnId::kDetails), "B/Fwd Balance");
    host::DEResetFramework();
  }
}

TEST_F(ActivityViewTest, OnlyTheFirstEntryWithRecordZeroIsTheBalance) {
  // Without the entry for it there is no balance row, whatever the filter holds.
  WriteCustomIndex({3, 1, 2});
  auto rows = Show(370, Filter(100));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].tag, 3u);
  for (const auto& row : rows) EXPECT_NE(Cell(row, ColumnId::kDetails), "B/Fwd Balance");
  host::DEResetFramework();

  // An activity with nothing in its range still shows the balance brought forward.
  WriteCustomIndex({0});
  rows = Show(371, Filter(-42));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Cell(rows[0], ColumnId::kDetails), "B/Fwd Balance");
  EXPECT_EQ(Cell(rows[0], ColumnId::kCredit), "42.00");
  host::DEResetFramework();

  // Shown in descending order the balance row is where its entry is: last.
  WriteCustomIndex({0, 3, 1});
  rows = Show(366, Filter(7.5, 1));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].tag, 1u);
  EXPECT_EQ(rows[1].tag, 3u);
  EXPECT_EQ(Cell(rows[2], ColumnId::kDetails), "B/Fwd Balance");
  EXPECT_EQ(Cell(rows[2], ColumnId::kDebit), "7.50");
}

TEST_F(ActivityViewTest, ViewsThatBringTheirOwnIndexAreCountedByType) {
  // Types beyond the list table are served from the index the view brings: 368 counts it,
  // 369 does not; neither has a row builder.
  WriteCustomIndex({3, 1, 2});
  struct Case {
    int32_t listType;
    size_t rows;
  };
  for (const Case c : {Case{368, 3}, Case{369, 0}}) {
    SCOPED_TRACE(c.listType);
    const auto rows = Show(c.listType, Filter(0), false);
    ASSERT_EQ(rows.size(), c.rows);
    for (const auto& row : rows) {
      ASSERT_EQ(row.cells.size(), 1u);
      EXPECT_EQ(row.cells[0], kNotImplementedText);
    }
    host::DEResetFramework();
  }
  EXPECT_TRUE(host::HostFaults().empty()) << host::DescribeHostFaults();

  // Without its own index such a type is unknown to the lists.
  ListFilterBlock none;
  ActivityView view(kActivityDialog, 368, none);
  view.SetIsStackAllocated(true);
  EXPECT_EQ(view.Refresh(), 0);
  ASSERT_EQ(host::HostFaults().size(), 1u);
  EXPECT_EQ(host::HostFaults()[0].text, "Couldn't map a type (368) to an index\n");
  host::ClearHostFaults();
}

// ---- GetMListBoxInfo for the dialogs that read another list's files ----

TEST_F(ListPathsTest, DialogsThatEnumerateAnotherListsRecords) {
  struct Case {
    const char* what;
    int ownerList;     // the list whose window owns the block
    int16_t dialogId;  // the dialog the block names
    uint32_t options;  // the host's option flags
    int32_t index;     // the index and data file enumerated
    int32_t data;
  };
  const Case cases[] = {
      {"funds' dialog from the customer list", 256, 1446, 0, 160, kFundData},
      {"2075 with quotations as orders", 261, 2075, host::kOptionQuotesAsOrders, 26, 25},
      {"2075 otherwise keeps the owner's list", 261, 2075, 0, 2, 1},
      {"another dialog keeps the owner's list", 256, 2074, host::kOptionQuotesAsOrders, 13, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host::g_lpGlobVar->options = c.options;
    const HWND dialog = CreateLedgerListDialog(host::DEFrameWindow(), c.ownerList);
    ASSERT_NE(dialog, 0u);
    const uint32_t entries = EntriesOf(c.index);
    ASSERT_GT(entries, 0u);
    const uint32_t first = FirstIndexed(c.index);
    ASSERT_NE(first, 0u);

    std::vector<uint8_t> buffer(kListRecordBufferSize, 0xAA);
    host::ListInformationBlock block;
    block.owner = dialog;
    block.dialogId = c.dialogId;
    block.gridId = kListGrid;
    block.enumeratorId = kListEnumerator;
    block.browsePositionId = kListBrowsePosition;
    block.recordBuffer = buffer.data();
    block.mode = kEnumCount;
    EXPECT_EQ(static_cast<uint32_t>(GetMListBoxInfo(&block)), entries);
    block.mode = kEnumFirst;
    EXPECT_EQ(static_cast<uint32_t>(GetMListBoxInfo(&block)), first);
    const std::vector<uint8_t> expected = RecordOf(c.data, first);
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin()));
    host::DESendCommand(dialog, host::kIdCancel);
  }
  host::g_lpGlobVar->options = 0;
}

}  // namespace
}  // namespace vl40::dialogs
