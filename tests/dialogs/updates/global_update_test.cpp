// Global updates over a generated company, in process: records changed, added and deleted
// through the business objects and announced with the host's GlobalUpdate service; the
// open lists follow once the queue is pumped (in standard and in reversed order, with and
// without a search); entries that fail block those behind them until 3000 ms of the host's
// clock have passed and are dropped, logged, after their last try; changes by another user
// are announced to the main window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "develop/record_file.h"
#include "dialogs/filter/list_filter.h"
#include "dialogs/host/de_dialog.h"
#include "dialogs/host/de_driver.h"
#include "dialogs/host/global_update.h"
#include "dialogs/host/globvar.h"
#include "dialogs/host/grid.h"
#include "dialogs/host/host_faults.h"
#include "dialogs/host/loader.h"
#include "dialogs/host/message_loop.h"
#include "dialogs/host/resources.h"
#include "dialogs/ledger/ledger_dlg.h"
#include "dialogs/ledger/ledger_resources.h"
#include "dialogs/ledger/list_data.h"
#include "dialogs/ledger/list_filter.h"
#include "dialogs/ledger/list_types.h"
#include "dialogs/library/list_filter_services.h"
#include "dialogs/lists/list_columns.h"
#include "dialogs/objects/business_objects.h"
#include "dialogs/updates/global_updates.h"
#include "dialogs/updates/host_criteria_upkeep.h"
#include "log/log.h"
#include "log/log_control.h"
#include "mkcompany/company_generator.h"
#include "support/temp_root.h"

namespace vl40::dialogs {
namespace {

namespace fs = std::filesystem;
using host::CBCustomer;
using host::CBSupplier;
using host::CDFieldValue;

// List-type numbers handed to the dialogs and to host::GlobalUpdate; the expected log line further
// down names 257, the supplier list.
constexpr int kCustomers = 256;
constexpr int kSuppliers = 257;

// mkdtemp replaces the trailing XXXXXX of the pattern in place, which std::string::data() allows
// to be written; if the folder cannot be made the whole run aborts, as no test could work without
// it.
std::string MakeTempFolder(const char* name) {
  std::string pattern = (fs::temp_directory_path() / name).string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

// Generated once; every test works on a copy of its own, as the tests change records.
const std::string& TemplateCompany() {
  // The lambda runs once per process, on the first call, so the company is generated once however
  // many tests copy it.
  static const std::string folder = [] {
    const std::string made = MakeTempFolder("vl40-updates-XXXXXX");
    company::GeneratorOptions options;
    options.scale = 5000;  // 25 customers: room for rows on either side of a change
    company::GenerateCompany(made, options);
    return made;
  }();
  return folder;
}

// The library's queue as the host finds it by name (the library is linked in here).
void* InProcessExports(const char* name) {
  const std::string_view wanted(name);
  if (wanted == "AddGlobalUpdateEntry") return reinterpret_cast<void*>(&AddGlobalUpdateEntry);
  if (wanted == "ProcessGlobalUpdateEntryList")
    return reinterpret_cast<void*>(&ProcessGlobalUpdateEntryList);
  // Any other name yields nullptr, which the host reads as a missing export.
  return nullptr;
}

class GlobalUpdateTest : public testing::Test {
 protected:
  void SetUp() override {
    // A fresh empty folder per test; the template is copied into it recursively, so the records
    // one test changes never reach another test.
    folder_ = MakeTempFolder("vl40-updates-company-XXXXXX");
    fs::copy(TemplateCompany(), folder_, fs::copy_options::recursive);
    // The framework, host faults and recorded frame messages are reset before the ledger resources
    // and hooks are registered, so nothing left by an earlier test is seen by this one.
    host::DEResetFramework();
    host::ClearHostFaults();
    host::ClearFrameMessages();
    host::RegisterDEDialogResources(LedgerDialogResources());
    host::RegisterStringTable(1, LedgerStrings());
    InstallHostListFilter();
    InstallHostCriteriaUpkeep();
    InstallGlobalUpdates();
    // Also called in TearDown, so each test starts and ends with the library's update state reset.
    ResetGlobalUpdateState();
    // The previous lookup is kept so TearDown can put it back; from here on the host's
    // GlobalUpdate finds the library's queue through InProcessExports.
    previousLookup_ = host::SetDialogExportLookup(&InProcessExports);
    // An ASSERT in SetUp stops the test before its body runs when the company cannot be opened.
    ASSERT_EQ(host::OpenCompany(folder_, "", "", 45000), host::OpenCompanyResult::kOpened);
  }

  void TearDown() override {
    // Roughly the reverse of SetUp: the framework is reset and the company closed before the
    // export lookup and the ledger, criteria and filter hooks are taken away.
    host::DEResetFramework();
    host::CloseCompany();
    host::SetDialogExportLookup(previousLookup_);
    GetLedgerHooks().globalUpdate = nullptr;
    SetCriteriaUpkeep(nullptr);
    SetListFilterServices(nullptr);
    ResetGlobalUpdateState();
    // Any fault the host recorded during the test fails it here, with the host's own description
    // of the faults.
    EXPECT_TRUE(host::HostFaults().empty()) << host::DescribeHostFaults();
    host::ClearHostFaults();
    host::ClearFrameMessages();
    std::error_code ec;
    // The error_code overload keeps a removal failure from throwing out of TearDown.
    fs::remove_all(folder_, ec);
  }

  // Wraps the data context of the company SetUp opened; it is built anew on each call.
  static host::CDContext Context() { return host::CDContext(host::g_lpGlobVar->dataContext.get()); }

  static HWND Open(int listType) {
    const HWND dialog = CreateLedgerListDialog(host::DEFrameWindow(), listType);
    // EXPECT rather than ASSERT because gtest's ASSERT macros work only in functions returning
    // void; the list type is printed when no dialog is made.
    EXPECT_NE(dialog, 0u) << listType;
    return dialog;
  }
  static HWND Grid(HWND dialog) {
    return host::CDEDialog::GetCDEDialogInstance(dialog)->GetDlgItem(kListGrid);
  }
  static int NameColumn(int listType) {
    // The list type's grid layout is dereferenced, so the list type must have one.
    return ColumnIndex(*FindListGridLayout(listType), ColumnId::kName);
  }

  // Every row of the list as painted now: its first cell (the reference) and its name.
  struct Shown {
    std::vector<std::string> refs;
    std::vector<std::string> names;
    // The row tags, which the tests compare with the record numbers the business objects return.
    std::vector<uint32_t> tags;
  };
  static Shown ShowAll(HWND dialog, int listType) {
    const HWND grid = Grid(dialog);
    const auto count =
        static_cast<int32_t>(host::DESendGridMessage(grid, host::kGridRowCount, 0, 0));
    Shown shown;
    // Scrolling from row 0 to the last row makes the grid paint every row and hand back its cells,
    // so the result covers the whole list and not only what was in view.
    for (const auto& row : host::DEGridScrollTo(grid, 0, count - 1)) {
      shown.refs.push_back(row.cells.at(0));
      shown.names.push_back(row.cells.at(static_cast<size_t>(NameColumn(listType))));
      shown.tags.push_back(row.tag);
    }
    return shown;
  }
  // The rows as the grid holds them, without asking the list to paint.
  static std::vector<host::GridShownRow> Held(HWND dialog) {
    // Unlike ShowAll this does not scroll, so it shows whether a change reached the grid without a
    // repaint fetching the rows afresh.
    return host::DEGridShownRows(Grid(dialog));
  }

  // Changes, adds and deletes records as a record dialog would: through the business
  // objects. Each returns the record's number (0 when it failed).
  template <typename Account>
  static uint32_t Rename(const std::string& ref, const std::string& name) {
    Account account(Context(), std::string_view(ref));
    // ReadForUpdate locks the record; a record that is missing or cannot be locked gives 0.
    if (!account.ReadForUpdate()) return 0;
    if (!account.SetField("NAME", CDFieldValue(name)) || !account.Save()) return 0;
    // The lock is released only after a successful save, and the record number is read after the
    // save.
    account.UnLock();
    return account.GetDataRecNo();
  }
  static uint32_t AddCustomer(const std::string& ref, const std::string& name) {
    CBCustomer customer(Context(), std::string_view(ref));
    // IsNew rejects a reference that already exists, so this helper cannot overwrite an existing
    // customer.
    if (!customer.IsNew() || !customer.SetField("NAME", CDFieldValue(name)) || !customer.Save())
      return 0;
    customer.UnLock();
    return customer.GetDataRecNo();
  }
  static uint32_t DeleteCustomer(const std::string& ref) {
    CBCustomer customer(Context(), std::string_view(ref));
    if (!customer.ReadForUpdate()) return 0;
    // The record number is read before Delete, as it is the number the deletion is announced with.
    const uint32_t number = customer.GetDataRecNo();
    return customer.Delete() ? number : 0;
  }

  static void SetDescending(int listType, bool descending) {
    // Column 0 is the reference column; 1 asks for descending order and 0 for standard. The tests
    // set it before opening the dialog.
    ListFilter().SetSortedColumnOrder(0, listType, descending ? 1 : 0);
  }

  // refs is taken by value, so the caller's vector is untouched; a plain string sort stands for
  // the list's standard order, and it is reversed for descending.
  static std::vector<std::string> InOrder(std::vector<std::string> refs, bool descending) {
    std::sort(refs.begin(), refs.end());
    if (descending) std::reverse(refs.begin(), refs.end());
    return refs;
  }
  static int32_t RowOf(const std::vector<std::string>& refs, const std::string& ref) {
    const auto found = std::find(refs.begin(), refs.end(), ref);
    // -1 when the reference is not in the list.
    return found == refs.end() ? -1 : static_cast<int32_t>(found - refs.begin());
  }
  static bool Heard(unsigned message) {
    // Looks through every message recorded for the frame window since the last ClearFrameMessages.
    const auto& heard = host::FrameMessages();
    return std::any_of(heard.begin(), heard.end(),
                       [&](const host::FrameMessage& m) { return m.message == message; });
  }

  std::string folder_;
  host::DialogExportLookup previousLookup_ = nullptr;
};

TEST_F(GlobalUpdateTest, ChangedNameShowsInItsRowOnceTheQueueIsPumped) {
  struct Case {
    const char* what;
    bool descending;
    int32_t row;
  };
  // Row 3 in standard order and row 5 in reversed order: in the 25-customer list both leave rows
  // on either side of the changed one.
  const Case cases[] = {{"standard order", false, 3}, {"reversed order", true, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetDescending(kCustomers, c.descending);
    const HWND dialog = Open(kCustomers);
    const Shown before = ShowAll(dialog, kCustomers);
    ASSERT_GT(before.refs.size(), static_cast<size_t>(c.row));
    // Confirms that the dialog honoured the order set above before the change is made.
    EXPECT_EQ(before.refs, InOrder(before.refs, c.descending));
    const std::string ref = before.refs[static_cast<size_t>(c.row)];
    // The row is selected first, so that the update can be seen to keep the selection.
    host::DEGridClickRow(Grid(dialog), c.row);

    const std::string name = std::string("Renamed in ") + c.what;
    const uint32_t number = Rename<CBCustomer>(ref, name);
    ASSERT_NE(number, 0u);
    // GlobalUpdate returns 1 when the entry was queued; the queue then holds this one entry until
    // messages are pumped.
    ASSERT_EQ(host::GlobalUpdate(kCustomers, host::kGlobalUpdateChanged, ref, number), 1);
    EXPECT_EQ(host::GlobalUpdateQueueLength(), 1u);
    // Until the queue is pumped the list shows what it painted.
    EXPECT_EQ(Held(dialog)
                  .at(static_cast<size_t>(c.row))
                  .cells.at(static_cast<size_t>(NameColumn(kCustomers))),
              before.names[static_cast<size_t>(c.row)]);

    // Pumping delivers the pending-update message, which processes the queue and applies the entry
    // to the open list.
    host::DEPumpMessages();
    EXPECT_EQ(host::GlobalUpdateQueueLength(), 0u);
    EXPECT_TRUE(Heard(host::kMsgGlobalUpdatePending));
    EXPECT_TRUE(Heard(host::kMsgGlobalUpdateApplied));
    const auto held = Held(dialog);
    ASSERT_GT(held.size(), static_cast<size_t>(c.row));
    const auto& row = held[static_cast<size_t>(c.row)];
    EXPECT_EQ(row.cells.at(0), ref);
    EXPECT_EQ(row.cells.at(static_cast<size_t>(NameColumn(kCustomers))), name);
    // The row's tag is the record number the change was announced with.
    EXPECT_EQ(row.tag, number);
    EXPECT_TRUE(row.selected) << "the changed row keeps its selection";
    const Shown after = ShowAll(dialog, kCustomers);
    // Renaming does not move the row, since the list is ordered by reference.
    EXPECT_EQ(after.refs, before.refs);
    host::DestroyDEDialog(dialog, 0);
    // Cleared between cases, so Heard in the next case sees only that case's messages.
    host::ClearFrameMessages();
  }
}

TEST_F(GlobalUpdateTest, SearchedListLosesAndGainsRecordsAsTheyStopOrStartPassing) {
  SetDescending(kCustomers, false);
  // A probe dialog reads the unfiltered references in standard order and is closed before the
  // search is set.
  const HWND probe = Open(kCustomers);
  const std::vector<std::string> refs = ShowAll(probe, kCustomers).refs;
  host::DestroyDEDialog(probe, 0);
  ASSERT_GE(refs.size(), 8u);
  // refs[2] sorts between a (refs[1]) and c (refs[7]), so when d joins the search it must land
  // between them, giving {a, d, c}.
  const std::string a = refs[1], b = refs[4], c = refs[7], d = refs[2];
  // The three records are renamed before the search exists, so the searched list opens with
  // exactly them.
  for (const auto& [ref, name] : {std::pair{a, "ZZFIND A"}, {b, "ZZFIND B"}, {c, "ZZFIND C"}})
    ASSERT_NE(Rename<CBCustomer>(ref, name), 0u);
  host::ListCriteria search;
  search.conditions.push_back(
      {NameColumn(kCustomers), host::CriteriaOperator::kBeginsWith, "ZZFIND"});
  std::string error;
  // The search is stored for the customer list before the dialog opens; error explains any
  // refusal.
  ASSERT_TRUE(host::ModifyFilter(Context(), kCustomers, search, &error)) << error;
  const HWND dialog = Open(kCustomers);
  ASSERT_EQ(ShowAll(dialog, kCustomers).refs, (std::vector<std::string>{a, b, c}));

  struct Case {
    const char* what;
    std::string ref;
    std::string name;
    std::vector<std::string> refs;
  };
  // The cases run in order on the same dialog, and each one expects the list left by the one
  // before it.
  const Case cases[] = {
      {"a record that no longer passes leaves", b, "Plain Name", {a, c}},
      {"a record that now passes joins", d, "ZZFIND D", {a, d, c}},
      {"a record that still passes stays", a, "ZZFIND AA", {a, d, c}},
  };
  for (const Case& step : cases) {
    SCOPED_TRACE(step.what);
    const uint32_t number = Rename<CBCustomer>(step.ref, step.name);
    ASSERT_NE(number, 0u);
    ASSERT_EQ(host::GlobalUpdate(kCustomers, host::kGlobalUpdateChanged, step.ref, number), 1);
    host::DEPumpMessages();
    const Shown shown = ShowAll(dialog, kCustomers);
    EXPECT_EQ(shown.refs, step.refs);
    // A record that left the list has no row, so its name is checked only while it is still shown.
    if (const int32_t row = RowOf(shown.refs, step.ref); row >= 0) {
      EXPECT_EQ(shown.names.at(static_cast<size_t>(row)), step.name);
    }
    // The library's record count, the stored criteria count and the grid's row count must all
    // match the expected rows.
    EXPECT_EQ(GetNumberOfRecordsInList(kCustomers), step.refs.size());
    EXPECT_EQ(StoredCriteriaCount(kCustomers), step.refs.size()) << "the stored count follows";
    EXPECT_EQ(host::DESendGridMessage(Grid(dialog), host::kGridRowCount, 0, 0),
              static_cast<host::LRESULT>(step.refs.size()));
  }
}

TEST_F(GlobalUpdateTest, AddedCustomerAppearsAtItsPlaceAndTheSelectionStaysOnItsRecord) {
  struct Case {
    const char* what;
    bool descending;
    size_t after;     // the new reference sorts right after this one (standard order)
    size_t selected;  // the record selected meanwhile
  };
  // after and selected index the references in standard order. In both cases the selected record
  // comes after the new one in display order, so its row moves down by one: in standard order, row
  // 6 becomes row 7.
  const Case cases[] = {{"standard order", false, 2, 6}, {"reversed order", true, 9, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetDescending(kCustomers, c.descending);
    const HWND dialog = Open(kCustomers);
    const Shown before = ShowAll(dialog, kCustomers);
    // Positions are taken from the standard order whatever the case's order, so the new key is
    // chosen the same way in both cases.
    const std::vector<std::string> sorted = InOrder(before.refs, false);
    ASSERT_GT(sorted.size(), std::max(c.after, c.selected) + 1);
    // The first seven characters of the chosen reference with "0" appended; the two checks below
    // confirm the key sorts strictly between that reference and the next one.
    const std::string ref = sorted[c.after].substr(0, 7) + "0";
    ASSERT_GT(ref, sorted[c.after]);
    ASSERT_LT(ref, sorted[c.after + 1]);
    const std::string selectedRef = sorted[c.selected];
    // RowOf is given the displayed order, which differs from the sorted order in the reversed
    // case.
    host::DEGridClickRow(Grid(dialog), RowOf(before.refs, selectedRef));

    const uint32_t number = AddCustomer(ref, "Newly Added Ltd");
    ASSERT_NE(number, 0u);
    ASSERT_EQ(host::GlobalUpdate(kCustomers, host::kGlobalUpdateAdded, ref, number), 1);
    host::DEPumpMessages();

    std::vector<std::string> expected = before.refs;
    expected.push_back(ref);
    // The expected list is the old one plus the new key, sorted again in the case's order.
    expected = InOrder(expected, c.descending);
    EXPECT_EQ(host::DESendGridMessage(Grid(dialog), host::kGridRowCount, 0, 0),
              static_cast<host::LRESULT>(expected.size()));
    EXPECT_EQ(host::DEGridSelection(Grid(dialog)),
              std::vector<int32_t>{RowOf(expected, selectedRef)})
        << "the rows after the new one moved with their selection";
    const Shown after = ShowAll(dialog, kCustomers);
    EXPECT_EQ(after.refs, expected);
    EXPECT_EQ(after.tags.at(static_cast<size_t>(RowOf(expected, ref))), number);
    host::DestroyDEDialog(dialog, 0);
  }
}

TEST_F(GlobalUpdateTest, DeletedCustomerLeavesWithoutTakingAnotherRowsSelection) {
  struct Case {
    const char* what;
    bool descending;
    size_t deleted;
    size_t selected;
  };
  // In both cases the selected record is the row right after the deleted one in display order
  // (standard: sorted 3 then 4; reversed: sorted 8 then 7), so it slides into the deleted row's
  // place.
  const Case cases[] = {{"standard order", false, 3, 4}, {"reversed order", true, 8, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetDescending(kCustomers, c.descending);
    const HWND dialog = Open(kCustomers);
    const Shown before = ShowAll(dialog, kCustomers);
    const std::vector<std::string> sorted = InOrder(before.refs, false);
    const std::string ref = sorted.at(c.deleted);
    const std::string selectedRef = sorted.at(c.selected);
    // Both rows are selected, so the deleted row's selection must leave with it and only the other
    // record stays selected.
    host::DEGridSelectRows(Grid(dialog),
                           {RowOf(before.refs, ref), RowOf(before.refs, selectedRef)});

    const uint32_t number = DeleteCustomer(ref);
    ASSERT_NE(number, 0u);
    ASSERT_EQ(host::GlobalUpdate(kCustomers, host::kGlobalUpdateDeleted, ref, number), 1);
    host::DEPumpMessages();

    std::vector<std::string> expected = before.refs;
    // The surviving record's new row is one less than its old row, and that is the only selection
    // expected.
    expected.erase(expected.begin() + RowOf(expected, ref));
    EXPECT_EQ(host::DEGridSelection(Grid(dialog)),
              std::vector<int32_t>{RowOf(expected, selectedRef)});
    EXPECT_EQ(ShowAll(dialog, kCustomers).refs, expected);
    // GetMaxNumberInList must shrink by one along with the deletion.
    EXPECT_EQ(GetMaxNumberInList(kCustomers), expected.size());
    host::DestroyDEDialog(dialog, 0);
  }
}

TEST_F(GlobalUpdateTest, WholeListChangeRecountsTheList) {
  const HWND dialog = Open(kCustomers);
  const Shown before = ShowAll(dialog, kCustomers);
  ASSERT_GE(before.refs.size(), 4u);
  // Two records are deleted without announcing either one; only the whole-list update below tells
  // the list.
  ASSERT_NE(DeleteCustomer(before.refs[0]), 0u);
  ASSERT_NE(DeleteCustomer(before.refs[2]), 0u);
  // A whole-list update carries no key and record number 0.
  ASSERT_EQ(host::GlobalUpdate(kCustomers, host::kGlobalUpdateWholeList, "", 0), 1);
  host::DEPumpMessages();
  EXPECT_EQ(host::DESendGridMessage(Grid(dialog), host::kGridRowCount, 0, 0),
            static_cast<host::LRESULT>(before.refs.size() - 2));
  // Drops original row 0, then index 1 of what remains, which is original row 2, so rows 1, 3, 4
  // and onward remain.
  std::vector<std::string> expected(before.refs.begin() + 1, before.refs.end());
  expected.erase(expected.begin() + 1);
  EXPECT_EQ(ShowAll(dialog, kCustomers).refs, expected);
}

// Holds a company file the way another workstation would: opened exclusively through a
// descriptor of its own, so that the lists cannot open it.
class HeldElsewhere {
 public:
  explicit HeldElsewhere(int32_t number) {
    // The path and record length come from the open company's file table for this file number, so
    // the same file is opened again through a separate descriptor.
    const develop::RecordFile* company = host::g_lpGlobVar->files.File(number);
    develop::SetPathName(&file_, company->path);
    develop::SetLength(&file_, company->record_length);
    // FileOpen returning 1 means the exclusive open succeeded; any other result leaves held_
    // false, and the destructor then closes nothing.
    held_ = develop::FileOpen(&file_, develop::kFileReadWrite, platform::kShareExclusive) == 1;
  }
  ~HeldElsewhere() { Release(); }
  // Copying is deleted, so two objects never close the same descriptor.
  HeldElsewhere(const HeldElsewhere&) = delete;
  HeldElsewhere& operator=(const HeldElsewhere&) = delete;
  bool held() const { return held_; }
  // Closes only while the file is held and then clears the flag, so an early Release does not lead
  // the destructor to close the file a second time.
  void Release() {
    if (held_) develop::FileClose(&file_);
    held_ = false;
  }

 private:
  develop::RecordFile file_;
  bool held_ = false;
};

// Three entries: a customer, a supplier whose list cannot open its files, a customer.
struct ThreeEntries {
  std::string first, second, third;
  HWND customers = 0, suppliers = 0;
};

TEST_F(GlobalUpdateTest, FailingEntryBlocksThoseBehindItUntilItsRetryTime) {
  ThreeEntries e;
  e.customers = Open(kCustomers);
  e.suppliers = Open(kSuppliers);
  const Shown customers = ShowAll(e.customers, kCustomers);
  const Shown suppliers = ShowAll(e.suppliers, kSuppliers);
  e.first = customers.refs.at(1);
  e.third = customers.refs.at(4);
  e.second = suppliers.refs.at(2);
  const int name = NameColumn(kCustomers);
  auto customerName = [&](const std::string& ref) {
    return Held(e.customers)
        .at(static_cast<size_t>(RowOf(customers.refs, ref)))
        .cells.at(static_cast<size_t>(name));
  };
  auto supplierName = [&](const std::string& ref) {
    return Held(e.suppliers)
        .at(static_cast<size_t>(RowOf(suppliers.refs, ref)))
        .cells.at(static_cast<size_t>(NameColumn(kSuppliers)));
  };

  // Holding the purchase file makes the supplier list's entry fail, while the customer entries can
  // still apply.
  HeldElsewhere held(develop::kPurchaseDta);
  ASSERT_TRUE(held.held());
  // The host's clock is set to a known value, so the retry wait is measured from it.
  host::DESetClock(10000);
  const uint32_t batch = GetGlobalUpdateBatchID();
  ASSERT_EQ(host::GlobalUpdate(kCustomers, host::kGlobalUpdateChanged, e.first,
                               Rename<CBCustomer>(e.first, "First Changed")),
            1);
  // The supplier entry is announced with record number 0; the supplier itself is renamed later,
  // once the file is free.
  ASSERT_EQ(host::GlobalUpdate(kSuppliers, host::kGlobalUpdateChanged, e.second, 0), 1);
  ASSERT_EQ(host::GlobalUpdate(kCustomers, host::kGlobalUpdateChanged, e.third,
                               Rename<CBCustomer>(e.third, "Third Changed")),
            1);
  // The first entry applies, the second fails and the third waits behind it, so two entries stay
  // queued and the third customer keeps its old name.
  host::DEPumpMessages();
  EXPECT_EQ(GetGlobalUpdateBatchID(), batch + 3) << "one processing per message 3492";
  EXPECT_EQ(host::GlobalUpdateQueueLength(), 2u);
  EXPECT_EQ(customerName(e.first), "First Changed");
  EXPECT_EQ(customerName(e.third), customers.names.at(4));

  // Before 3000 ms nothing is tried, even once the file is free again.
  host::DEAdvanceClock(2999);
  held.Release();
  host::DEPostMessage(host::DEFrameWindow(), host::kMsgGlobalUpdatePending, 0, 0);
  host::DEPumpMessages();
  EXPECT_EQ(host::GlobalUpdateQueueLength(), 2u);
  EXPECT_EQ(customerName(e.third), customers.names.at(4));

  // The supplier is renamed now that the file is free, so the retried entry finds the new name.
  ASSERT_NE(Rename<CBSupplier>(e.second, "Second Changed"), 0u);
  // One more millisecond reaches the full 3000 ms: the failing entry is retried and succeeds, then
  // the third entry behind it applies and the queue is empty.
  host::DEAdvanceClock(1);
  host::DEPostMessage(host::DEFrameWindow(), host::kMsgGlobalUpdatePending, 0, 0);
  host::DEPumpMessages();
  EXPECT_EQ(host::GlobalUpdateQueueLength(), 0u);
  EXPECT_EQ(supplierName(e.second), "Second Changed");
  EXPECT_EQ(customerName(e.third), "Third Changed");
}

TEST_F(GlobalUpdateTest, EntryThatNeverSucceedsIsDroppedAfterItsLastTryAndLogged) {
  // Logs go under a temporary machine root, and the logging state is reset first, so earlier log
  // settings do not affect what this test reads.
  test::TempMachineRoot root;
  const std::string logs = root.path() + "/logs";
  fs::create_directories(logs);
  log::ResetLogStateForTesting();
  log::LogBlock block;
  block.level = log::kLogLow;
  block.max_size_kb = 1024;
  block.folder = logs;
  block.base_name = "dialog";
  // CreateLogBlock returns 0 when the block has been set up.
  ASSERT_EQ(log::CreateLogBlock(block), 0u);

  const HWND customers = Open(kCustomers);
  const HWND suppliers = Open(kSuppliers);
  const Shown shownCustomers = ShowAll(customers, kCustomers);
  const std::string supplier = ShowAll(suppliers, kSuppliers).refs.at(1);
  const std::string customer = shownCustomers.refs.at(3);
  HeldElsewhere held(develop::kPurchaseDta);
  ASSERT_TRUE(held.held());
  // The supplier entry fails on every try, because the purchase file stays held for the whole
  // test, and it stays ahead of the customer entry.
  ASSERT_EQ(host::GlobalUpdate(kSuppliers, host::kGlobalUpdateChanged, supplier, 0), 1);
  ASSERT_EQ(host::GlobalUpdate(kCustomers, host::kGlobalUpdateChanged, customer,
                               Rename<CBCustomer>(customer, "Waited Long")),
            1);
  // The first attempt runs on the queue as it was added. Each later attempt advances the clock by
  // the retry wait and posts the pending message again. Two entries stay queued until the last
  // try, when the failing one is dropped and the customer entry behind it applies.
  for (int attempt = 1; attempt <= kGlobalUpdateMostTries; ++attempt) {
    SCOPED_TRACE(attempt);
    if (attempt > 1) {
      host::DEAdvanceClock(kGlobalUpdateRetryMs);
      host::DEPostMessage(host::DEFrameWindow(), host::kMsgGlobalUpdatePending, 0, 0);
    }
    host::DEPumpMessages();
    EXPECT_EQ(host::GlobalUpdateQueueLength(), attempt < kGlobalUpdateMostTries ? 2u : 0u);
  }
  // The customer entry that waited behind the dropped one was applied in the end.
  const auto row = Held(customers).at(static_cast<size_t>(RowOf(shownCustomers.refs, customer)));
  EXPECT_EQ(row.cells.at(static_cast<size_t>(NameColumn(kCustomers))), "Waited Long");

  std::string written;
  // Every file in the log folder is read and joined, so the check does not depend on how the log
  // names its files.
  for (const auto& file : fs::directory_iterator(logs)) {
    std::ifstream in(file.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    written += text.str();
  }
  // The expected line names 5 tries, the supplier list type 257 and the supplier's key in quotes;
  // the whole log is printed when the line is missing.
  EXPECT_NE(written.find("Global update dropped after 5 tries: list type 257, kind 2, key \"" +
                         supplier + "\""),
            std::string::npos)
      << written;
  // Removed and reset, so later tests start with no log block.
  log::RemoveLogBlock();
  log::ResetLogStateForTesting();
}

TEST_F(GlobalUpdateTest, ChangeByAnotherUserIsAnnouncedToTheMainWindow) {
  struct Case {
    const char* what;
    bool multiUser;
    const char* user;
    const char* announced;  // null: nothing announced
  };
  // The user name is compared with its blanks trimmed: " CLERK  " is announced as "CLERK", a name
  // equal to the logged-on user's is not announced, and a single-user company announces nothing.
  const Case cases[] = {
      {"another user", true, "CLERK", "Global Update : CLERK"},
      {"another user, blanks around", true, " CLERK  ", "Global Update : CLERK"},
      {"the logged-on user", true, "KESTREL  ", nullptr},
      {"a single-user company", false, "CLERK", nullptr},
  };
  const HWND dialog = Open(kCustomers);
  // Every case renames this one record, each time to the case's description.
  const std::string ref = ShowAll(dialog, kCustomers).refs.at(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The multi-user flag lives in the shared global variables, so each case sets it again.
    host::g_lpGlobVar->multiUser = c.multiUser;
    host::ClearFrameMessages();
    // The entry is built with an explicit user and added straight to the library's queue rather
    // than through host::GlobalUpdate, so that the user can be chosen.
    host::GlobalUpdateEntry* entry = host::NewGlobalUpdateEntry(
        c.user, kCustomers, host::kGlobalUpdateChanged, ref, Rename<CBCustomer>(ref, c.what));
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(AddGlobalUpdateEntry(entry), 1);
    host::DEPumpMessages();
    EXPECT_EQ(host::GlobalUpdateQueueLength(), 0u);
    std::vector<std::string> announced;
    for (const auto& message : host::FrameMessages()) {
      if (message.message == host::kMsgGlobalUpdateUser) announced.push_back(message.text);
    }
    // Expects exactly one announcement with the expected text, or none at all.
    EXPECT_EQ(announced, c.announced != nullptr ? std::vector<std::string>{c.announced}
                                                : std::vector<std::string>{});
    // The change is applied in every case; only the announcement depends on the user.
    EXPECT_TRUE(Heard(host::kMsgGlobalUpdateApplied));
  }
}

}  // namespace
}  // namespace vl40::dialogs
