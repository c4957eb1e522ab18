// The ledger list window over a generated demo company: rows in index order, the reversed
// order, type-ahead, the selection's enumeration, every list type's row count, the lists
// sorted by a column through the host's filter library, and the dialog library loaded as
// the host loads it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "develop/record_file.h"
#include "dialogs/filter/list_filter.h"
#include "dialogs/host/de_dialog.h"
#include "dialogs/host/de_driver.h"
#include "dialogs/host/globvar.h"
#include "dialogs/host/host_faults.h"
#include "dialogs/host/loader.h"
#include "dialogs/host/resources.h"
#include "dialogs/ledger/ledger_dlg.h"
#include "dialogs/ledger/ledger_fixture.h"
#include "dialogs/ledger/ledger_resources.h"
#include "dialogs/ledger/list_data.h"
#include "dialogs/ledger/list_filter.h"
#include "dialogs/ledger/list_types.h"
#include "dialogs/library/list_filter_services.h"
#include "dialogs/lists/company_records.h"
#include "dialogs/lists/list_rows.h"
#include "dialogs/objects/business_objects.h"
#include "mkcompany/company_generator.h"

namespace vl40::dialogs {
namespace {

namespace fs = std::filesystem;

// Generates the demo company once per process, in a fresh temporary directory. mkdtemp replaces
// the XXXXXX in place, and the run aborts if the directory cannot be made, since no ledger test
// could open a company without it.
const std::string& DemoFolder() {
  static const std::string folder = [] {
    std::string pattern = (fs::temp_directory_path() / "vl40-ledger-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    company::GenerateCompany(pattern, company::GeneratorOptions{});
    return pattern;
  }();
  return folder;
}

// Live records of a data file, read here independently of the list.
std::vector<std::pair<uint32_t, std::vector<uint8_t>>> LiveRecords(int32_t file) {
  // Pairs each live record's 1-based number with its bytes. If the file cannot be opened, the
  // vector comes back empty.
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> live;
  develop::RecordFile* data = host::g_lpGlobVar->files.File(file);
  if (develop::FileOpen(data, develop::kFileRead, platform::kShareDenyNone) != 1) return live;
  const uint32_t count = develop::RecCount(data);
  for (uint32_t n = 1; n <= count; ++n) {
    // A buffer is sized to the file's record length for each record; unreadable or deleted records
    // are skipped.
    std::vector<uint8_t> record(static_cast<size_t>(data->record_length));
    if (develop::ReadRec(data, n, record) != nullptr && !IsDeletedRecord(record))
      live.emplace_back(n, std::move(record));
  }
  develop::FileClose(data);
  return live;
}

// Takes each live customer record's leading NUL-terminated text and sorts it bytewise; the tests
// compare this with the list's index order.
std::vector<std::string> SortedCustomerRefs() {
  std::vector<std::string> refs;
  for (const auto& [n, record] : LiveRecords(8))
    refs.emplace_back(reinterpret_cast<const char*>(record.data()));
  std::sort(refs.begin(), refs.end());
  return refs;
}

// Opens the demo company through OpenCompanyTest. Open creates a list dialog over the frame window
// and reports a zero handle together with the list type.
class LedgerTest : public test::OpenCompanyTest {
 protected:
  std::string CompanyFolder() const override { return DemoFolder(); }
  HWND Open(int listType) {
    const HWND dialog = CreateLedgerListDialog(host::DEFrameWindow(), listType);
    EXPECT_NE(dialog, 0u) << listType;
    return dialog;
  }
};

TEST_F(LedgerTest, CustomerListShowsItsRecordsInIndexOrder) {
  const std::vector<std::string> refs = SortedCustomerRefs();
  // At least five customers are needed so that the scroll and the reversal tests have rows to
  // compare.
  ASSERT_GE(refs.size(), 5u);
  const HWND dialog = Open(256);
  EXPECT_EQ(GetNumberOfRecordsInList(256), refs.size());
  EXPECT_EQ(GetMaxNumberInList(256), refs.size());
  // Rows 0 to 9 are requested inclusively, so up to ten rows come back, or fewer if the ledger is
  // smaller.
  const auto rows = host::DEGridScrollTo(Grid(dialog), 0, 9);
  ASSERT_EQ(rows.size(), std::min<size_t>(10, refs.size()));
  // A row context and the balance column let the expected balance be built here from the raw
  // record, independently of the grid.
  CompanyRecords records(host::g_lpGlobVar->files);
  ListRowContext context(records);
  const ListGridLayout* layout = FindListGridLayout(256);
  const int balance = ColumnIndex(*layout, ColumnId::kBalance);
  ASSERT_GE(balance, 0);
  const auto live = LiveRecords(8);
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].cells[0], refs[i]) << i;
    // The tag names the record the row shows, and its balance is that record's.
    auto found = std::find_if(live.begin(), live.end(),
                              [&](const auto& r) { return r.first == rows[i].tag; });
    ASSERT_NE(found, live.end());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(found->second.data())), refs[i]);
    ListRow expected;
    // BuildListRow is given the same record and record number as the grid had, and only the
    // balance cell is compared.
    BuildListRow(256, found->second, found->first, context, expected);
    EXPECT_EQ(rows[i].cells[static_cast<size_t>(balance)],
              expected.cells[static_cast<size_t>(balance)]);
  }
}

TEST_F(LedgerTest, HeaderClickReversesTheOrderAndTheFirstRecordFollows) {
  const std::vector<std::string> refs = SortedCustomerRefs();
  const HWND dialog = Open(256);
  const HWND grid = Grid(dialog);
  host::DEGridScrollTo(grid, 0, 4);
  // Column 0 is already the sort column, so clicking it again flips the sort order to descending
  // (order 1).
  host::DEGridClickHeader(grid, 0);  // the sort column again: descending
  EXPECT_EQ(ListFilter().GetSortedColumnOrder(256), 1);
  const auto rows = host::DEGridScrollTo(grid, 0, 4);
  ASSERT_EQ(rows.size(), 5u);
  // In descending order the first row is the greatest reference and the second is the one before
  // it.
  EXPECT_EQ(rows[0].cells[0], refs.back());
  EXPECT_EQ(rows[1].cells[0], refs[refs.size() - 2]);

  // Nothing selected: mode 1 is the first record shown, mode 3 the next one shown.
  std::vector<uint8_t> buffer(3683);
  host::ListInformationBlock block;
  block.owner = dialog;
  block.mode = kEnumFirst;
  block.gridId = kListGrid;
  block.enumeratorId = kListEnumerator;
  block.browsePositionId = kListBrowsePosition;
  block.recordBuffer = buffer.data();
  // With nothing selected, kEnumFirst returns the first shown row's record number and copies that
  // record into the buffer; the buffer's leading text is checked next.
  EXPECT_EQ(static_cast<uint32_t>(GetMListBoxInfo(&block)), rows[0].tag);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data())), refs.back());
  block.mode = kEnumNext;
  EXPECT_EQ(static_cast<uint32_t>(GetMListBoxInfo(&block)), rows[1].tag);
  // kEnumCount counts the whole list, not just the five rows scrolled into view.
  block.mode = kEnumCount;
  EXPECT_EQ(static_cast<size_t>(GetMListBoxInfo(&block)), refs.size());

  // With a selection the enumeration walks the selected rows in display order.
  host::DEGridSelectRows(grid, {1, 3});
  block.mode = kEnumFirst;
  EXPECT_EQ(static_cast<uint32_t>(GetMListBoxInfo(&block)), rows[1].tag);
  block.mode = kEnumNext;
  EXPECT_EQ(static_cast<uint32_t>(GetMListBoxInfo(&block)), rows[3].tag);
  // Past the last selected row, kEnumNext returns 0 while wrap is 0. With wrap set to 1 it starts
  // again at the first selected row.
  EXPECT_EQ(GetMListBoxInfo(&block), 0);  // no wrap
  block.wrap = 1;
  EXPECT_EQ(static_cast<uint32_t>(GetMListBoxInfo(&block)), rows[1].tag);
}

// Nominal codes of the list, in index order.
std::vector<std::string> SortedNominalCodes() {
  // Same as SortedCustomerRefs, but over data file 10.
  std::vector<std::string> codes;
  for (const auto& [n, record] : LiveRecords(10))
    codes.emplace_back(reinterpret_cast<const char*>(record.data()));
  std::sort(codes.begin(), codes.end());
  return codes;
}

TEST_F(LedgerTest, TypingALetterAgainMovesToTheNextMatch) {
  const std::vector<std::string> codes = SortedNominalCodes();
  std::vector<size_t> matches;
  // Collects the positions, in index order, of the codes that begin with '1'.
  for (size_t i = 0; i < codes.size(); ++i)
    if (codes[i][0] == '1') matches.push_back(i);
  ASSERT_GE(matches.size(), 2u) << "two nominal codes begin with 1";
  const HWND grid = Grid(Open(258));
  host::DEGridScrollTo(grid, 0, 9);
  auto current = [&] { return host::DESendGridMessage(grid, host::kGridCurrentRow, 0, 0); };
  host::DEGridTypeAhead(grid, "1");
  EXPECT_EQ(current(), static_cast<host::LRESULT>(matches[0]));
  host::DEGridTypeAhead(grid, "1");
  EXPECT_EQ(current(), static_cast<host::LRESULT>(matches[1]));
  // After the last match typing goes back to the first.
  for (size_t i = 2; i < matches.size(); ++i) host::DEGridTypeAhead(grid, "1");
  host::DEGridTypeAhead(grid, "1");
  EXPECT_EQ(current(), static_cast<host::LRESULT>(matches[0]));
}

TEST_F(LedgerTest, TypeAheadFindsKeysInTheOtherCase) {
  const std::vector<std::string> refs = SortedCustomerRefs();
  const HWND grid = Grid(Open(256));
  host::DEGridScrollTo(grid, 0, 9);
  const size_t last = refs.size() - 1;
  // The last reference's first letter is typed in lower case, and the current row is expected at
  // the last index.
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(refs[last][0])));
  host::DEGridTypeAhead(grid, std::string(1, lower));
  EXPECT_EQ(host::DESendGridMessage(grid, host::kGridCurrentRow, 0, 0),
            static_cast<host::LRESULT>(last));
}

TEST_F(LedgerTest, TypedTextLongerThanTheKeyFindsItsMatch) {
  const std::vector<std::string> refs = SortedCustomerRefs();
  // The customer index's keys hold 8 characters; the demo company has one that fills them.
  const auto full = std::find_if(refs.begin(), refs.end(),
                                 [](const std::string& ref) { return ref.size() == 8; });
  ASSERT_NE(full, refs.end());
  const HWND grid = Grid(Open(256));
  host::DEGridScrollTo(grid, 0, 9);
  // The grid's find edit gives up to 290 characters: only the key's width is searched.
  host::DEGridTypeAhead(grid, *full + std::string(290 - full->size(), 'Q'));
  // The iterator difference is the reference's position in index order, which is its row.
  EXPECT_EQ(host::DESendGridMessage(grid, host::kGridCurrentRow, 0, 0), full - refs.begin());
  host::DEGridTypeAhead(grid, std::string(290, '#'));  // no key begins with it
  // Text that matches no key leaves the current row where the previous typing put it.
  EXPECT_EQ(host::DESendGridMessage(grid, host::kGridCurrentRow, 0, 0), full - refs.begin());
}

TEST_F(LedgerTest, InvoiceListShowsItsTypeTexts) {
  const HWND grid = Grid(Open(261));
  const ListGridLayout* layout = FindListGridLayout(261);
  const int type = ColumnIndex(*layout, ColumnId::kDocumentType);
  ASSERT_GE(type, 0);
  const auto rows = host::DEGridScrollTo(grid, 0, 29);
  ASSERT_FALSE(rows.empty());
  int seen = 0;
  for (const auto& row : rows) {
    const std::string& text = row.cells[static_cast<size_t>(type)];
    EXPECT_TRUE(text == "Inv" || text == "Srv" || text == "Crd" || text == "Scr" || text == "Pro" ||
                text.empty())
        << text;
    seen += text.empty() ? 0 : 1;
  }
  EXPECT_GT(seen, 0);
}

// Entries of an index file as stored (0 when the generator left it empty).
uint32_t IndexEntries(int32_t index) {
  // Returns the stored entry count, or 0 if the index cannot be opened.
  develop::RecordFile* file = host::g_lpGlobVar->files.File(index);
  if (develop::FileOpen(file, develop::kFileRead, platform::kShareDenyNone) != 1) return 0;
  const uint32_t count = develop::RecCount(file);
  develop::FileClose(file);
  return count;
}

TEST_F(LedgerTest, EveryListOpensWithItsCount) {
  for (const ListTypeInfo& info : ListTypes()) {
    // List types without a list dialog cannot be opened here and are skipped.
    if (info.listDialog == 0) continue;
    SCOPED_TRACE(info.listType);
    const HWND dialog = Open(info.listType);
    const size_t live = LiveRecords(info.dataFile).size();
    // The dialog just opened is the one the ledger reports as active for that type.
    EXPECT_EQ(GetActiveLedgerHandle(0, info.listType), dialog);
    // A list whose index the company lacks shows no rows.
    if (info.standardIndex > 0 && IndexEntries(info.standardIndex) == 0) {
      EXPECT_EQ(GetMaxNumberInList(info.listType), 0u);
      continue;
    }
    EXPECT_EQ(GetMaxNumberInList(info.listType), live);
    EXPECT_EQ(GetNumberOfRecordsInList(info.listType), live);
    // The second views of customers and suppliers take their row count at the first request.
    if (info.listType == 362 || info.listType == 363) continue;
    // The grid's own row count must agree with the list's count of live records.
    EXPECT_EQ(static_cast<size_t>(host::DESendGridMessage(Grid(dialog), host::kGridRowCount, 0, 0)),
              live);
  }
}

TEST_F(LedgerTest, UnknownListTypeIsTrapped) {
  // Type 999 is unknown: the index comes back as -1 and the maximum as 0, and each call records
  // one newline-terminated fault text.
  EXPECT_EQ(GetIndexOnly(999), -1);
  EXPECT_EQ(GetMaxNumberInList(999), 0u);
  ASSERT_EQ(host::HostFaults().size(), 2u);
  EXPECT_EQ(host::HostFaults()[0].text, "Couldn't get index for 999\n");
  EXPECT_EQ(host::HostFaults()[1].text, "Couldn't map a type (999) to an index\n");
  // The faults are cleared because the fixture's TearDown fails on any fault left behind.
  host::ClearHostFaults();
}

TEST_F(LedgerTest, MissingCriteriaIndexFallsBackToTheWholeLedger) {
  // The filter flag is set for list 257, but the company has no criteria index for it. Asking for
  // the index gives the whole ledger's index and turns the flag back off.
  ListFilter().SetFilterState(0, 257, true);
  EXPECT_EQ(GetIndexOnly(257), 248);
  EXPECT_EQ(GetIndexNumberInUse(257), 14);
  EXPECT_FALSE(ListFilter().GetFilterState(257));
}

// The lists served by the host's filter library, as the dialog library's start-up sets
// them up.
class SortedLedgerTest : public LedgerTest {
 protected:
  void SetUp() override {
    LedgerTest::SetUp();
    // InstallListColumns must come back empty. The services installed here replace the previous
    // ones, which are kept so TearDown can restore them after ending the filter session.
    ASSERT_TRUE(InstallListColumns().empty());
    previous_ = SetListFilterServices(&services_);
  }
  void TearDown() override {
    host::EndListFilterSession(host::CDContext(host::g_lpGlobVar->dataContext.get()));
    SetListFilterServices(previous_);
    LedgerTest::TearDown();
  }
  // The customers' references in the order of their names (case ignored, equal names in
  // record order), read here from the records.
  static std::vector<std::string> RefsByName() {
    std::vector<std::pair<std::string, std::string>> byName;  // upper-cased name, ref
    const host::CDContext context(host::g_lpGlobVar->dataContext.get());
    for (const auto& [n, record] : LiveRecords(8)) {
      const host::CBCustomer customer(context, host::CDRecordNumber{n});
      EXPECT_TRUE(customer.IsValid()) << n;
      std::string name = customer.GetField("NAME").AsText();
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      byName.emplace_back(name, customer.GetField("ACCOUNT_REF").AsText());
    }
    // stable_sort keeps equal names in ascending record order, since LiveRecords yields records by
    // number.
    std::stable_sort(byName.begin(), byName.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> refs;
    for (const auto& entry : byName) refs.push_back(entry.second);
    return refs;
  }
  static std::vector<std::string> ShownRefs(HWND grid, size_t count) {
    // The grid is invalidated first, then rows 0 to count−1 are read and each row's first cell is
    // kept.
    host::DEInvalidateGrid(grid);
    std::vector<std::string> refs;
    for (const auto& row : host::DEGridScrollTo(grid, 0, static_cast<int32_t>(count) - 1))
      refs.push_back(row.cells[0]);
    return refs;
  }

  HostListFilter services_;
  ListFilterServices* previous_ = nullptr;
};

TEST_F(SortedLedgerTest, HeaderClicksSortByTheColumnReverseAndGoBackToTheStandardOrder) {
  const std::vector<std::string> standard = SortedCustomerRefs();
  std::vector<std::string> byName = RefsByName();
  ASSERT_EQ(byName.size(), standard.size());
  // If names already followed reference order, a sort by name would show no change and the test
  // would prove nothing.
  ASSERT_NE(byName, standard) << "the demo's names are not in reference order";
  const HWND grid = Grid(Open(256));
  const int nameColumn = ColumnIndex(*FindListGridLayout(256), ColumnId::kName);
  ASSERT_EQ(nameColumn, 1);

  host::DEGridClickHeader(grid, nameColumn);
  // Sorting by name switches the list to another index, while the row count stays the whole
  // ledger.
  EXPECT_EQ(GetIndexOnly(256), 247);
  EXPECT_EQ(ShownRefs(grid, standard.size()), byName);
  EXPECT_EQ(GetNumberOfRecordsInList(256), standard.size());

  host::DEGridClickHeader(grid, nameColumn);  // the same column again: descending
  EXPECT_EQ(ListFilter().GetSortedColumnOrder(256), 1);
  // The descending view is the exact reverse of the ascending one, including equal names.
  std::reverse(byName.begin(), byName.end());
  EXPECT_EQ(ShownRefs(grid, standard.size()), byName);

  // Clicking column 0 goes back to the standard order: column 0, ascending, index 13.
  host::DEGridClickHeader(grid, 0);
  EXPECT_EQ(ListFilter().GetSortedColumnIndex(256), 0);
  EXPECT_EQ(ListFilter().GetSortedColumnOrder(256), 0);
  EXPECT_EQ(GetIndexOnly(256), 13);
  EXPECT_EQ(ShownRefs(grid, standard.size()), standard);
}

TEST_F(SortedLedgerTest, DeletedCriteriaIndexShowsTheStandardOrderAndResetsTheSort) {
  const std::vector<std::string> standard = SortedCustomerRefs();
  const HWND grid = Grid(Open(256));
  // The second click on the same column makes the sort descending, so the reset that follows has
  // to clear the order as well as the column.
  host::DEGridClickHeader(grid, 1);
  host::DEGridClickHeader(grid, 1);  // descending, to see that the order is reset as well
  const std::vector<std::string> sorted = ShownRefs(grid, standard.size());
  ASSERT_NE(sorted, standard);

  const host::CDContext context(host::g_lpGlobVar->dataContext.get());
  const std::string path = host::CriteriaIndexPath(context, 256);
  // The criteria index file for list 256 is named with the prefix "CRIT256."; it must exist before
  // it is removed.
  EXPECT_EQ(fs::path(path).filename().string().rfind("CRIT256.", 0), 0u) << path;
  ASSERT_TRUE(fs::exists(path)) << path;
  fs::remove(path);

  // With the file gone, the next read shows the standard order. The sort state, the filter flag,
  // the index and the grid's sort mark are all back at column 0, ascending.
  EXPECT_EQ(ShownRefs(grid, standard.size()), standard);
  EXPECT_EQ(ListFilter().GetSortedColumnIndex(256), 0);
  EXPECT_EQ(ListFilter().GetSortedColumnOrder(256), 0);
  EXPECT_FALSE(ListFilter().IsSortOrFilterApplied(256));
  EXPECT_EQ(GetIndexOnly(256), 13);
  const host::GridSortMark mark = host::DEGridSortMark(grid);
  EXPECT_EQ(mark.column, 0);
  EXPECT_EQ(mark.order, 0);
  // Reading the list does not recreate the removed criteria index.
  EXPECT_FALSE(fs::exists(path));
  // The list sorts again from the start: the next click on the column is ascending.
  host::DEGridClickHeader(grid, 1);
  EXPECT_EQ(ListFilter().GetSortedColumnOrder(256), 0);
  EXPECT_EQ(ShownRefs(grid, standard.size()), RefsByName());
}

TEST_F(SortedLedgerTest, AColumnThatShowsNoStoredFieldLeavesTheOrderAsItWas) {
  const std::vector<std::string> codes = SortedNominalCodes();
  const HWND grid = Grid(Open(258));
  const int debit = ColumnIndex(*FindListGridLayout(258), ColumnId::kDebit);
  ASSERT_GT(debit, 0);
  // Column 0 is the standard sort column, so this click makes it descending.
  host::DEGridClickHeader(grid, 0);  // descending on the first column
  ASSERT_EQ(ListFilter().GetSortedColumnOrder(258), 1);
  // The debit column shows no stored field. Clicking it changes neither the sort column, nor the
  // order, nor the grid's mark, and the codes stay reversed.
  host::DEGridClickHeader(grid, debit);
  EXPECT_EQ(ListFilter().GetSortedColumnIndex(258), 0);
  EXPECT_EQ(ListFilter().GetSortedColumnOrder(258), 1);
  const host::GridSortMark mark = host::DEGridSortMark(grid);
  EXPECT_EQ(mark.column, 0);
  EXPECT_EQ(mark.order, 1);
  std::vector<std::string> reversed(codes.rbegin(), codes.rend());
  EXPECT_EQ(ShownRefs(grid, codes.size()), reversed);
}

// A plain TEST with no fixture: it clears faults itself before loading and again afterwards.
TEST(DialogLibrary, LoadsAndExportsItsNames) {
  host::ClearHostFaults();
  // The library is loaded from the VL40_DIALOG_LIBRARY path; a null module fails the test with the
  // loader's error text.
  host::LoadedDialogLibrary library = host::LoadDialogLibrary(VL40_DIALOG_LIBRARY);
  ASSERT_NE(library.module, nullptr) << library.error;
  EXPECT_EQ(library.startupResult, 1);
  // The exported names include C functions and the mangled names of CLedgerDlg's
  // m_ButtonBarButtons member and of its vtable.
  for (const char* name :
       {"LedgerListStartup", "LedgerListGetItem", "GetMListBoxInfo", "GetIndexOnly",
        "GetIndexNumberInUse", "GetNumberOfRecordsInList", "GetMaxNumberInList", "IsRecordInList",
        "SetNumberOfRecordsInList", "DestroyLedgerChildDialogs", "GetActiveLedgerHandle",
        "CreateLedgerListDialog", "_ZN4vl407dialogs10CLedgerDlg18m_ButtonBarButtonsE",
        "_ZTVN4vl407dialogs10CLedgerDlgE"}) {
    EXPECT_NE(dlsym(library.module, name), nullptr) << name;
  }
  // The row texts, called with C buffers.
  using InvoiceTypeText = const char* (*)(int, int);
  const auto typeText =
      reinterpret_cast<InvoiceTypeText>(dlsym(library.module, "GetInvoiceTypeText"));
  ASSERT_NE(typeText, nullptr);
  EXPECT_STREQ(typeText(9, 261), "Qte");
  EXPECT_STREQ(typeText(0, 267), "Ord");
  using SopPopStatus = void (*)(int, char*, char*, int);
  const auto status = reinterpret_cast<SopPopStatus>(dlsym(library.module, "FillSopPopStatus"));
  ASSERT_NE(status, nullptr);
  // Both buffers start as "x", so an empty result proves the call overwrote them.
  char first[10] = "x", second[10] = "x";
  status(9, first, second, 267);
  EXPECT_STREQ(first, "HELD");
  EXPECT_STREQ(second, "PART");
  status(9, first, second, 268);
  EXPECT_STREQ(first, "");
  EXPECT_STREQ(second, "");
  for (const char* name : {"FillIntrastatStatus", "FillProjectStatus", "GetProjectCustomerName",
                           "GetItem_Control_GetDebitAndCreditForHeader"})
    EXPECT_NE(dlsym(library.module, name), nullptr) << name;
  // The library's own internals stay inside.
  EXPECT_EQ(dlsym(library.module, "_ZN4vl407dialogs13FindListTypeEi"), nullptr);
  // Loading registered the library's dialog resources and its string table under the instance the
  // loader reports.
  EXPECT_NE(host::FindDEDialogResource(1000), nullptr);
  EXPECT_STREQ(host::GetResourceString(2306, library.instance), "View All Records");
  // The library is unloaded and its resources cleared, so no later test sees them.
  host::UnloadDialogLibrary(library);
  host::ClearDEResources();
  host::ClearHostFaults();
}

}  // namespace
}  // namespace vl40::dialogs
