// The combo and pop-up lists over a generated demo company: where a pop-up opens, what OK
// and Cancel do to the field, the owning grid, the loss of activation and the list-update
// lock; the rows of the members; the fillers' texts; the reference auto-complete.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "develop/index_file.h"
#include "develop/keys.h"
#include "develop/record_file.h"
#include "dialogs/combos/auto_complete.h"
#include "dialogs/combos/combo_lists.h"
#include "dialogs/combos/combo_popup.h"
#include "dialogs/combos/combo_resources.h"
#include "dialogs/combos/combo_rows.h"
#include "dialogs/combos/record_popup.h"
#include "dialogs/host/de_dialog.h"
#include "dialogs/host/de_driver.h"
#include "dialogs/host/globvar.h"
#include "dialogs/host/grid.h"
#include "dialogs/host/grid_combo.h"
#include "dialogs/host/host_faults.h"
#include "dialogs/host/message_loop.h"
#include "dialogs/host/resources.h"
#include "dialogs/lists/record_fields.h"
#include "mkcompany/company_generator.h"

namespace vl40::dialogs {
namespace {

namespace fs = std::filesystem;
using host::DERect;

// Customers added to the demo company for the auto-complete: codes with and without the
// prefix "A0", one of the key's full width.
struct Customer {
  const char* code;
  const char* name;
};
// The cases below depend on these codes: "A0" matches A001, A002 and A0LONGRF but not AB01; "a003"
// differs from the rest only in case; A0LONGRF fills the whole key.
constexpr Customer kAddedCustomers[] = {
    {"A001", "Alder Joinery"},  {"A0LONGRF", "Long Reference Ltd"}, {"A002", "Aspen Mills"},
    {"AB01", "Birch Supplies"}, {"a003", "Lower Case Ltd"},
};

// Each record is zero-filled, with the code at offset 0 and the name at the catalog's NAME offset,
// then saved under a 13-wide text key of the code.
void AddCustomers() {
  const catalog::CatalogTable& table = CatalogTableNamed("SALES_LEDGER");
  const size_t nameOffset = CatalogColumnNamed(table, "NAME").offset;
  for (const Customer& c : kAddedCustomers) {
    std::vector<uint8_t> record(3683, 0);
    std::memcpy(record.data(), c.code, std::strlen(c.code));
    std::memcpy(record.data() + nameOffset, c.name, std::strlen(c.name));
    std::vector<uint8_t> key = develop::TextKey(c.code, 13);
    std::vector<uint8_t> counter(11383, 0);
    // A failed save aborts the whole run, because this runs inside DemoFolder's one-time setup
    // where there is no test to fail.
    if (develop::SaveRecord(&host::g_lpGlobVar->files, counter, 256, false, key, record, nullptr,
                            true, false) == 0)
      std::abort();
  }
}

const std::string& DemoFolder() {
  // The static local makes the company once per process: a unique folder from mkdtemp, a generated
  // company, the added customers, then a close so each test's SetUp opens it fresh.
  static const std::string folder = [] {
    std::string pattern = (fs::temp_directory_path() / "vl40-combos-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    company::GenerateCompany(pattern, company::GeneratorOptions{});
    if (host::OpenCompany(pattern, "", "", 45000) != host::OpenCompanyResult::kOpened) std::abort();
    AddCustomers();
    host::CloseCompany();
    return pattern;
  }();
  return folder;
}

// A form with a text field, a grid of two columns whose cells the field edits, and a
// combo box.
constexpr int kFormDialog = 3900;
// The field sits at (150, 60) of the form and is 40 x 12; the placement cases work from these
// numbers.
constexpr int kField = 1001;
constexpr int kFormGrid = 1500;
constexpr int kCombo = 1002;
// The grid's two columns, Item and Tax, let the OK test tag a grid row, and TaxGridForm sends this
// grid's commands to the tax grid combo.
const host::DEControlResource kFormControls[] = {
    {kField, host::DEControlKind::kEdit, host::kTypeText, 61, "", {150, 60, 40, 12}},
    {kFormGrid, host::DEControlKind::kGrid, 0, 0, "", {0, 80, 200, 100}},
    {kCombo, host::DEControlKind::kCombo, 0, 0, "", {10, 10, 80, 60}},
};
const host::DEGridColumnResource kFormColumns[] = {
    {kFormGrid, 1, 60, "Item", "@EDIT"},
    {kFormGrid, 2, 60, "Tax", "@EDIT"},
};
const host::DEDialogResource kFormDialogs[] = {
    {kFormDialog, "Form", 200, 200, 0, 0, 0, kFormControls, kFormColumns},
};

// The tax rate of code n read from the control record here, apart from the library.
double StoredTaxRate(int n) {
  develop::RecordFile* account = host::g_lpGlobVar->files.File(develop::kAccountDta);
  std::vector<uint8_t> control(11383);
  // The rate is read straight from the control record's bytes, so the expected texts do not go
  // through the code under test; -1 on a failed read makes the compared text fail.
  if (develop::ReadRec(account, 1, control) == nullptr) return -1;
  double rate = 0;
  std::memcpy(&rate, control.data() + 92 + 107 * n, sizeof rate);
  return rate;
}

class CombosTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::string& folder = DemoFolder();
    // The framework, grid combos and host faults are reset before the dialogs and strings are
    // registered, so no window or fault from an earlier test remains.
    host::DEResetFramework();
    host::DEResetGridCombos();
    host::ClearHostFaults();
    host::RegisterDEDialogResources(ComboDialogResources());
    host::RegisterDEDialogResources(kFormDialogs);
    host::RegisterStringTable(1, ComboStrings());
    ASSERT_EQ(host::OpenCompany(folder, "", "", 45000), host::OpenCompanyResult::kOpened);
    form_ = static_cast<host::HWND>(
        host::CreateDEDialog(host::DEFrameWindow(), host::kDEKindModeless, kFormDialog, 0, -1,
                             new host::CDEDialog(kFormDialog, host::kDEKindModeless)));
    ASSERT_NE(form_, 0u);
    object_ = host::CDEDialog::GetCDEDialogInstance(form_);
    // With no modal driver, a pop-up opened without Drive has nobody to act in it; the previous
    // driver is saved and restored in TearDown.
    previousDriver_ = host::SetDEModalDriver(nullptr);
  }
  void TearDown() override {
    host::SetDEModalDriver(previousDriver_);
    host::DEResetFramework();
    host::DEResetGridCombos();
    host::CloseCompany();
    // Any host fault recorded during the test and not cleared fails it here, with the faults
    // described.
    EXPECT_TRUE(host::HostFaults().empty()) << host::DescribeHostFaults();
    host::ClearHostFaults();
  }

  host::HWND Field() const { return object_->GetDlgItem(kField); }
  host::HWND FormGrid() const { return object_->GetDlgItem(kFormGrid); }

  // A request to open the list of the field.
  PopupRequest Request(host::HWND ownerGrid = 0) const {
    // ownerGrid 0 means the field edits no grid cell; the notification is kPopupOpen unless a test
    // changes it.
    PopupRequest request;
    request.owner = form_;
    request.editId = kField;
    request.notification = kPopupOpen;
    request.edit = Field();
    request.ownerGrid = ownerGrid;
    return request;
  }

  // Plays the user inside the pop-up: `act` runs once with the pop-up; the pop-up's rect
  // and rows are kept.
  void Drive(std::function<void(host::HWND popup)> act) {
    // The done flag makes the driver act only on the first pop-up after each Drive call and return
    // false after that; the rect, id, rows and current row are taken before act runs, so they show
    // the pop-up as it opened.
    host::SetDEModalDriver([this, act, done = false](host::HWND popup) mutable {
      if (done) return false;
      done = true;
      popupRect = host::DEGetDialogRect(popup);
      popupId = host::GetDEDialogID(popup);
      rows = PopupRows(popup);
      const host::HWND grid = host::CDEDialog::GetCDEDialogInstance(popup)->GetDlgItem(kPopupGrid);
      currentRow = static_cast<int32_t>(host::DESendGridMessage(grid, host::kGridCurrentRow, 0, 0));
      act(popup);
      return true;
    });
  }
  static host::HWND PopupGrid(host::HWND popup) {
    return host::CDEDialog::GetCDEDialogInstance(popup)->GetDlgItem(kPopupGrid);
  }

  host::HWND form_ = 0;
  host::CDEDialog* object_ = nullptr;
  host::DEModalDriver previousDriver_;
  DERect popupRect;
  int popupId = 0;
  std::vector<std::string> rows;
  int32_t currentRow = -1;
};

TEST_F(CombosTest, PopupIsPlacedUnderTheFieldAndKeptOnTheScreen) {
  struct Case {
    const char* what;
    int screenWidth, screenHeight;
    DERect dialog;
    DERect expected;
    bool above;  // opens above the field, wholly on the screen
  };
  // The field lies at (150, 60) of the form, 40 x 12; the pop-up is 180 x 150.
  const Case cases[] = {
      {"room below and to the right", 1024, 768, {100, 100, 200, 200}, {249, 172, 180, 150}, false},
      {"near the bottom-right corner", 800, 600, {600, 500, 200, 200}, {620, 410, 180, 150}, true},
      {"past the right edge only", 800, 768, {600, 100, 200, 200}, {620, 172, 180, 150}, false},
      {"past the bottom only", 1024, 600, {100, 500, 200, 200}, {249, 410, 180, 150}, true},
      {"a screen too small: clamped left and top",
       150,
       100,
       {-140, -40, 200, 200},
       {0, 0, 180, 150},
       false},
  };
  // The pop-up is 180 x 150. In the first case it goes below the field at 100 + 60 + 12 = 172.
  // Near the bottom-right corner of 800 x 600 it goes above at 560 - 150 = 410 and is pushed left
  // to 800 - 180 = 620.
  for (const Case& c : cases) {
    host::DESetScreenSize(c.screenWidth, c.screenHeight);
    host::DEMoveDialog(form_, c.dialog);
    ASSERT_TRUE(host::DEMakeGridCombo(form_, kField));
    Drive([](host::HWND popup) { host::DEClick(popup, host::kIdCancel); });
    PopupRequest request = Request();
    DoTaxPopup(&request);
    EXPECT_EQ(popupRect, c.expected) << c.what;
    const DERect field = host::DEGetWindowRect(Field());
    if (c.above) {
      EXPECT_EQ(popupRect.y + popupRect.height, field.y) << c.what;
      EXPECT_LE(popupRect.x + popupRect.width, c.screenWidth) << c.what;
    }
    EXPECT_GE(popupRect.x, 0) << c.what;
    EXPECT_GE(popupRect.y, 0) << c.what;
  }
}

TEST_F(CombosTest, PopupLaysOutItsGridAndButtons) {
  ASSERT_TRUE(host::DEMakeGridCombo(form_, kField));
  std::vector<DERect> controls;
  Drive([&controls](host::HWND popup) {
    for (int id : {kPopupGrid, host::kIdOk, host::kIdCancel, kPopupUp, kPopupDown})
      controls.push_back(host::DEGetControlRect(popup, id));
    host::DEClick(popup, host::kIdCancel);
  });
  PopupRequest request = Request();
  DoTaxPopup(&request);
  ASSERT_EQ(controls.size(), 5u);
  // The grid is inset 3 on each side of the 180-wide pop-up (174 wide); the four buttons sit side
  // by side on one row at y 130, starting at 0, 45, 90 and 135.
  EXPECT_EQ(controls[0], (DERect{3, 3, 174, 124}));
  EXPECT_EQ(controls[1], (DERect{0, 130, 45, 20}));
  EXPECT_EQ(controls[2], (DERect{45, 130, 45, 20}));
  EXPECT_EQ(controls[3], (DERect{90, 130, 45, 20}));
  EXPECT_EQ(controls[4], (DERect{135, 130, 48, 20}));
}

TEST_F(CombosTest, TaxPopupShowsTheHundredCodesWithTheirRates) {
  ASSERT_TRUE(host::DEMakeGridCombo(form_, kField));
  Drive([](host::HWND popup) { host::DEClick(popup, host::kIdCancel); });
  PopupRequest request = Request();
  EXPECT_EQ(DoTaxPopup(&request), 0);
  // Rows are indexed by code, so rows[n] is "T<n>", a tab, and the rate with two decimals.
  EXPECT_EQ(popupId, 3227);
  ASSERT_EQ(rows.size(), 100u);
  for (int n : {0, 1, 5, 20, 99}) {
    char expected[32];
    std::snprintf(expected, sizeof expected, "T%d\t%.2f", n, StoredTaxRate(n));
    EXPECT_EQ(rows[static_cast<size_t>(n)], expected);
  }
  // A fixed value from the generated company, so a rate misread the same way by both StoredTaxRate
  // and the pop-up is still caught.
  EXPECT_EQ(rows[1], "T1\t20.00");
}

TEST_F(CombosTest, OkPutsTheCurrentRowIntoTheFieldAndTagsTheOwningGridRow) {
  // The field edits the Tax cell of the form's grid, whose second row is current.
  const host::HWND grid = FormGrid();
  for (const char* item : {"Widget", "Gadget", "Sprocket"}) {
    const char* cells[] = {item, ""};
    host::GridRowCells row{cells, 2};
    host::DESendGridMessage(grid, host::kGridAddRow, 0, reinterpret_cast<host::LPARAM>(&row));
  }
  // Row 1 is made current, so the tag check can tell the current row (tagged with code 1) from row
  // 0 (left at 0).
  host::DESendGridMessage(grid, host::kGridSetCurrentRow, 0, 1);
  ASSERT_TRUE(host::DEMakeGridCombo(form_, kField, grid));
  int redrawWhileOpen = -1;
  // The redraw state is sampled while the pop-up is open, to compare with the state after it
  // closes.
  Drive([&](host::HWND popup) {
    redrawWhileOpen = host::DEGridRedrawSuspended(grid);
    host::DEGridClickRow(PopupGrid(popup), 1);  // the second row: T1
    host::DEClick(popup, host::kIdOk);
  });
  PopupRequest request = Request(grid);
  EXPECT_FALSE(host::DEGetModified(form_, kField));
  EXPECT_EQ(DoTaxPopup(&request), 1);
  EXPECT_EQ(host::DEGetControlText(form_, kField), "T1");
  // OK updates both the control's text and the text buffer bound to the field.
  EXPECT_STREQ(static_cast<const char*>(host::GetControlPtr(form_, kField, host::kTypeText)), "T1");
  EXPECT_TRUE(host::DEGetModified(form_, kField));
  // The owning grid: redraw suspended while the pop-up was open, resumed after; refreshed,
  // and its current row tagged with the chosen code.
  EXPECT_EQ(redrawWhileOpen, 1);
  EXPECT_EQ(host::DEGridRedrawSuspended(grid), 0);
  // One refresh after the pop-up, with redraw no longer suspended.
  EXPECT_EQ(host::DEGridRefreshCount(grid), 1);
  const auto shown = host::DEGridShownRows(grid);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[1].tag, 1u);
  EXPECT_EQ(shown[0].tag, 0u);
  // The combo heard the pop-up open, attach and close.
  const host::GridComboView view = host::DEComboView(Field());
  // After the close the combo holds no pop-up handle, and its close counter shows exactly one
  // pop-up.
  EXPECT_EQ(view.popup, 0u);
  EXPECT_EQ(view.popupsClosed, 1);
}

TEST_F(CombosTest, DoubleClickChoosesLikeOk) {
  ASSERT_TRUE(host::DEMakeGridCombo(form_, kField));
  Drive([](host::HWND popup) { host::DEGridDoubleClickRow(PopupGrid(popup), 5); });
  PopupRequest request = Request();
  EXPECT_EQ(DoTaxPopup(&request), 1);
  EXPECT_EQ(host::DEGetControlText(form_, kField), "T5");
}

TEST_F(CombosTest, CancelLeavesTheFieldAsItWas) {
  struct Case {
    const char* typed;  // null: the field is left untouched
    bool modified;
  };
  // Each case rebuilds the form, because DEResetFramework removes the one made before; after
  // typing "T9" the field is already modified, and Cancel must leave both the text and that flag
  // as they were.
  for (const Case& c : {Case{nullptr, false}, Case{"T9", true}}) {
    host::DEResetFramework();
    form_ = static_cast<host::HWND>(
        host::CreateDEDialog(host::DEFrameWindow(), host::kDEKindModeless, kFormDialog, 0, -1,
                             new host::CDEDialog(kFormDialog, host::kDEKindModeless)));
    object_ = host::CDEDialog::GetCDEDialogInstance(form_);
    ASSERT_TRUE(host::DEMakeGridCombo(form_, kField));
    if (c.typed != nullptr) {
      ASSERT_TRUE(host::DETypeText(form_, kField, c.typed));
    }
    const std::string before = host::DEGetControlText(form_, kField);
    Drive([](host::HWND popup) {
      host::DEGridClickRow(PopupGrid(popup), 3);
      host::DEClick(popup, host::kIdCancel);
    });
    PopupRequest request = Request();
    EXPECT_EQ(DoTaxPopup(&request), 0);
    host::DEPumpMessages();  // the posted modified mark arrives
    EXPECT_EQ(host::DEGetControlText(form_, kField), before);
    EXPECT_EQ(host::DEGetModified(form_, kField), c.modified) << (c.typed ? c.typed : "untouched");
  }
}

TEST_F(CombosTest, OnlyTheOpenNotificationOfAGridComboOpensAPopup) {
  int opened = 0;
  // The driver is set up but never called: opened counts pop-ups that actually appear.
  Drive([&opened](host::HWND popup) {
    ++opened;
    host::DEClick(popup, host::kIdCancel);
  });
  // Not a grid combo: nothing opens.
  PopupRequest request = Request();
  EXPECT_EQ(DoTaxPopup(&request), 0);
  EXPECT_EQ(opened, 0);
  ASSERT_TRUE(host::DEMakeGridCombo(form_, kField));
  // Only kPopupOpen opens a list; 512, 1 and 103 each return 0 with no pop-up.
  for (uint16_t code : {uint16_t{512}, uint16_t{1}, uint16_t{103}}) {
    request.notification = code;
    EXPECT_EQ(DoTaxPopup(&request), 0);
  }
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(host::DEWindowCount(), 5u);  // frame, form and its three controls
}

TEST_F(CombosTest, LosingTheActivationCancelsUnlessTheFieldKeepsIt) {
  ASSERT_TRUE(host::DEMakeGridCombo(form_, kField));
  // The field keeps it: the pop-up stays and OK still chooses.
  host::DESetComboKeepsActivation(Field(), true);
  // With keeps-activation on, activating the form while the pop-up is shown must leave it open,
  // and OK on row 2 still puts "T2" in the field.
  bool stillOpen = false;
  Drive([&](host::HWND popup) {
    host::DEActivate(form_);
    stillOpen = host::IsDEDialog(popup);
    if (stillOpen) {
      host::DEGridClickRow(PopupGrid(popup), 2);
      host::DEClick(popup, host::kIdOk);
    }
  });
  PopupRequest request = Request();
  EXPECT_EQ(DoTaxPopup(&request), 1);
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(host::DEGetControlText(form_, kField), "T2");
  // It does not: the pop-up is cancelled.
  host::DESetComboKeepsActivation(Field(), false);
  // This driver only activates the form; the cancel must come from the lost activation, shown by
  // the kPopupCancelled exit code and the unchanged "T2".
  Drive([this](host::HWND) { host::DEActivate(form_); });
  EXPECT_EQ(DoTaxPopup(&request), 0);
  EXPECT_EQ(host::GetLastDEExitCode(), kPopupCancelled);
  EXPECT_EQ(host::DEGetControlText(form_, kField), "T2");
}

TEST_F(CombosTest, ThePopupIgnoresRequestsWhileTheListsAreLocked) {
  ASSERT_TRUE(host::DEMakeGridCombo(form_, kField));
  bool openAfterOk = false;
  // OK while listUpdateLock is set is ignored and the pop-up stays; once the lock is cleared, the
  // same OK chooses row 4.
  Drive([&](host::HWND popup) {
    host::DEGridClickRow(PopupGrid(popup), 4);
    host::g_lpGlobVar->listUpdateLock = true;
    host::DEClick(popup, host::kIdOk);
    openAfterOk = host::IsDEDialog(popup);
    host::g_lpGlobVar->listUpdateLock = false;
    host::DEClick(popup, host::kIdOk);
  });
  PopupRequest request = Request();
  EXPECT_EQ(DoTaxPopup(&request), 1);
  EXPECT_TRUE(openAfterOk);
  EXPECT_EQ(host::DEGetControlText(form_, kField), "T4");
}

TEST_F(CombosTest, CashRegisterListMakesTheFieldsTypeCurrent) {
  struct Case {
    const char* text;
    int32_t current;
  };
  // The current row is the index of the field's text in the fixed list; "Cheques" is not the whole
  // text "Cheque", so no row is current (-1).
  for (const Case& c :
       {Case{"Card", 2}, Case{"Cash", 0}, Case{"Bank Transfer", 3}, Case{"Cheques", -1}}) {
    ASSERT_TRUE(host::DEMakeGridCombo(form_, kField));
    host::DESetControlText(form_, kField, c.text);
    Drive([](host::HWND popup) { host::DEClick(popup, host::kIdCancel); });
    PopupRequest request = Request();
    DoCashRegisterPaymentTypePopup(&request);
    EXPECT_EQ(popupId, 2096);
    EXPECT_EQ(rows, (std::vector<std::string>{"Cash", "Cheque", "Card", "Bank Transfer"}));
    EXPECT_EQ(currentRow, c.current) << c.text;
  }
}

TEST_F(CombosTest, MembersShowTheirRecords) {
  struct Case {
    int dialogId;
    std::vector<std::string> first;  // the leading rows
    size_t count;
  };
  const Case cases[] = {
      {3242, {"DE\tGermany", "ES\tSpain", "FR\tFrance"}, 6},
      {3232, {"DE\tGermany", "ES\tSpain", "FR\tFrance", "IE\tIreland"}, 4},
  };
  for (const Case& c : cases) {
    // With no driver the pop-up is cancelled and 0 returned, and a host fault is recorded for it;
    // the fault is cleared so TearDown does not fail the test.
    EXPECT_EQ(DoPopupForField(form_, kField, c.dialogId, 0), 0) << "no driver: cancelled";
    host::ClearHostFaults();  // the popup the missing driver had to cancel
    Drive([](host::HWND popup) { host::DEClick(popup, host::kIdCancel); });
    DoPopupForField(form_, kField, c.dialogId, 0);
    ASSERT_EQ(rows.size(), c.count) << c.dialogId;
    EXPECT_TRUE(std::equal(c.first.begin(), c.first.end(), rows.begin())) << c.dialogId;
  }
  // Departments: the number (record number less one) and the name of each record.
  Drive([](host::HWND popup) { host::DEClick(popup, host::kIdCancel); });
  DoPopupForField(form_, kField, 3220, 0);
  // Department rows are compared against DeptRows(0), joining its first two cells with a tab the
  // same way the pop-up rows are.
  const std::vector<ComboRow> depts = DeptRows(0);
  ASSERT_EQ(rows.size(), depts.size());
  for (size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(rows[i], depts[i].cells[0] + "\t" + depts[i].cells[1]);
  // A dialog id that names no list returns -1.
  EXPECT_EQ(DoPopupForField(form_, kField, 9999, 0), -1);
}

// A form that gives its grid's paint requests to the tax grid combo.
class TaxGridForm : public host::CDEDialog {
 public:
  TaxGridForm() : CDEDialog(kFormDialog, host::kDEKindModeless) {}
  // The grid's command code is passed to TaxComboGetItem as the request code, so scrolling the
  // grid makes the tax combo paint the rows asked for.
  host::LRESULT OnDECommand(host::HWND hwnd, int id, host::HWND control, unsigned code) override {
    if (id == kFormGrid) return TaxComboGetItem(GetDlgItem(kFormGrid), static_cast<int>(code), 0);
    return CDEDialog::OnDECommand(hwnd, id, control, code);
  }
};

TEST_F(CombosTest, GridComboStartupAndGetItemPaintTheRowsAsked) {
  const auto form = static_cast<host::HWND>(host::CreateDEDialog(
      host::DEFrameWindow(), host::kDEKindModeless, kFormDialog, 0, -1, new TaxGridForm));
  ASSERT_EQ(TaxComboStartup(form, kFormGrid, 0), 100);
  const host::HWND grid = host::CDEDialog::GetCDEDialogInstance(form)->GetDlgItem(kFormGrid);
  EXPECT_EQ(host::DESendGridMessage(grid, host::kGridRowCount, 0, 0), 100);
  // Scrolling to rows 19-21 paints three rows; each shows "T<n>" and its rate, with the code n as
  // tag, and the last paint starts at row 19.
  const auto shown = host::DEGridScrollTo(grid, 19, 21);
  ASSERT_EQ(shown.size(), 3u);
  for (size_t i = 0; i < shown.size(); ++i) {
    const int n = 19 + static_cast<int>(i);
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.2f", StoredTaxRate(n));
    EXPECT_EQ(shown[i].cells, (std::vector<std::string>{"T" + std::to_string(n), rate}));
    EXPECT_EQ(shown[i].tag, static_cast<uint32_t>(n));
  }
  EXPECT_EQ(host::DEGridLastPaint(grid).first, 19);
  // Another request code paints nothing.
  EXPECT_EQ(TaxComboGetItem(grid, 5, 0), 0);
}

TEST_F(CombosTest, FillersFillOrdinaryCombosAndGridCombos) {
  const host::HWND combo = object_->GetDlgItem(kCombo);
  EXPECT_EQ(TaxComboList(combo), 100);
  ASSERT_EQ(host::DEComboCount(form_, kCombo), 100);
  char expected[48];
  // The code is padded to three places and then a space is added, giving "T1  20.00" and "T10
  // 0.00"; each entry's item data is its code.
  std::snprintf(expected, sizeof expected, "T1  %-2.2f", StoredTaxRate(1));
  EXPECT_EQ(host::DEComboText(form_, kCombo, 1), expected);
  EXPECT_EQ(host::DEComboText(form_, kCombo, 1), "T1  20.00");
  EXPECT_EQ(host::DEComboText(form_, kCombo, 10), "T10 0.00");
  EXPECT_EQ(host::DEComboData(form_, kCombo, 10), 10);

  // Countries: glued, spaced with a default, and a grid combo's own entries.
  EXPECT_EQ(FillCountryCombo(combo), 6);
  EXPECT_EQ(host::DEComboText(form_, kCombo, 0), "DEGermany");
  EXPECT_EQ(host::DEComboSelection(form_, kCombo), 0);
  EXPECT_EQ(FillCountryComboAndSetDefault(combo, "GB"), 6);
  EXPECT_EQ(host::DEComboText(form_, kCombo, host::DEComboSelection(form_, kCombo)),
            "GB United Kingdom");
  ASSERT_TRUE(host::DEMakeGridCombo(form_, kField));
  EXPECT_EQ(FillCountryCombo(Field()), 6);
  EXPECT_EQ(host::DEComboView(Field()).entries.front(), "DEGermany");
  // The grid combo then holds 100 entries, not 106, so the tax fill replaced the six countries
  // instead of adding to them.
  EXPECT_EQ(TaxComboList(Field()), 100);
  EXPECT_EQ(host::DEComboView(Field()).entries.size(), 100u);

  // Currencies: every record, the last one included, the first current, redraw resumed.
  develop::RecordFile* currency = host::g_lpGlobVar->files.File(20);
  ASSERT_EQ(develop::FileOpen(currency, develop::kFileRead, platform::kShareDenyNone), 1);
  const uint32_t currencies = develop::RecCount(currency);
  // The last currency record is read here, so the test can check that the fill goes up to and
  // includes the final record, shown as "%-3u %s".
  std::vector<uint8_t> last(114);
  ASSERT_NE(develop::ReadRec(currency, currencies, last), nullptr);
  develop::FileClose(currency);
  ASSERT_GE(currencies, 2u);
  EXPECT_EQ(CurrencyComboList(combo), static_cast<int>(currencies));
  char lastText[64];
  std::snprintf(lastText, sizeof lastText, "%-3u %s", currencies,
                reinterpret_cast<const char*>(last.data()));
  EXPECT_EQ(host::DEComboText(form_, kCombo, static_cast<int>(currencies) - 1), lastText);
  EXPECT_EQ(host::DEComboSelection(form_, kCombo), 0);
  EXPECT_EQ(host::DEComboView(combo).redrawSuspended, 0);

  // Account statuses, couriers and bureaux by their names.
  const struct {
    int (*fill)(host::HWND);
    int32_t file;
  } named[] = {{FillAccStatusCombo, 49}, {CourierComboList, 50}, {BureauComboList, 52}};
  for (const auto& n : named) {
    develop::RecordFile* file = host::g_lpGlobVar->files.File(n.file);
    ASSERT_EQ(develop::FileOpen(file, develop::kFileRead, platform::kShareDenyNone), 1);
    std::vector<std::string> names;
    const uint32_t count = develop::RecCount(file);
    // The expected names are each record's first up to 75 bytes with trailing spaces cut; records
    // that are all 0xFF are skipped, and the fill must give the same count and order.
    for (uint32_t r = 1; r <= count; ++r) {
      std::vector<uint8_t> record(static_cast<size_t>(file->record_length));
      ASSERT_NE(develop::ReadRec(file, r, record), nullptr);
      if (std::all_of(record.begin(), record.end(), [](uint8_t b) { return b == 0xFF; })) continue;
      std::string name(reinterpret_cast<const char*>(record.data()),
                       strnlen(reinterpret_cast<const char*>(record.data()), 75));
      while (!name.empty() && name.back() == ' ') name.pop_back();
      names.push_back(name);
    }
    develop::FileClose(file);
    ASSERT_FALSE(names.empty()) << n.file;
    EXPECT_EQ(n.fill(combo), static_cast<int>(names.size())) << n.file;
    for (size_t i = 0; i < names.size(); ++i)
      EXPECT_EQ(host::DEComboText(form_, kCombo, static_cast<int>(i)), names[i]) << n.file;
  }
}

TEST_F(CombosTest, AutoCompleteListsTheMatchingCodesWithTheirNames) {
  const host::HWND list = object_->GetDlgItem(kCombo);
  // Initialising sets the drop-down width to 300 and one tab stop, which separates code from name
  // in each line.
  AutoCompleteRequest request{256, kAutoCompleteInit, list, nullptr};
  EXPECT_EQ(ReferenceAutoComplete(&request), 1);
  EXPECT_EQ(host::DEComboView(list).droppedWidth, 300);
  EXPECT_EQ(host::DEComboView(list).tabStops.size(), 1u);

  struct Case {
    int32_t listType;
    const char* typed;
    std::vector<std::string> lines;
  };
  // Type 256 matches customer codes by prefix and is case-sensitive, in code order; 364 matches
  // payment types without regard to case; 335 formats fund numbers as "%03d", so "1" matches
  // nothing while "00" matches 001 and 002.
  const Case cases[] = {
      {256, "A0", {"A001\tAlder Joinery", "A002\tAspen Mills", "A0LONGRF\tLong Reference Ltd"}},
      // Case counts for the codes.
      {256, "a0", {"a003\tLower Case Ltd"}},
      // Longer than the key: cut to the key's width, it finds the code that fills the key.
      {256, "A0LONGRF and a great deal more typed text", {"A0LONGRF\tLong Reference Ltd"}},
      {256, "ZZ", {}},
      {256, "", {}},
      // The cash register types: without regard to case.
      {364, "c", {"Cash", "Cheque", "Card"}},
      {364, "BANK", {"Bank Transfer"}},
      // Funds by their numbers, "%03d", with their descriptions.
      {335, "00", {"001\tGeneral fund", "002\tBuilding appeal"}},
      {335, "002", {"002\tBuilding appeal"}},
      {335, "1", {}},
  };
  for (const Case& c : cases) {
    // The list is emptied before each case, so the count and texts read back are only this call's
    // lines.
    host::DESendControlMessage(list, host::kCbResetContent, 0, 0);
    AutoCompleteRequest typed{c.listType, kAutoCompleteTyped, list, c.typed};
    EXPECT_EQ(ReferenceAutoComplete(&typed), static_cast<host::LRESULT>(c.lines.size())) << c.typed;
    std::vector<std::string> shown;
    for (int i = 0; i < host::DEComboCount(form_, kCombo); ++i)
      shown.push_back(host::DEComboText(form_, kCombo, i));
    EXPECT_EQ(shown, c.lines) << c.typed;
  }
  // Each line keeps its record: the customer's record number.
  host::DESendControlMessage(list, host::kCbResetContent, 0, 0);
  AutoCompleteRequest one{256, kAutoCompleteTyped, list, "A001"};
  ASSERT_EQ(ReferenceAutoComplete(&one), 1);
  std::vector<uint8_t> record(3683);
  develop::RecordFile* sales = host::g_lpGlobVar->files.File(develop::kSalesDta);
  ASSERT_EQ(develop::FileOpen(sales, develop::kFileRead, platform::kShareDenyNone), 1);
  // The item data of the line is a record number in the sales file; reading that record gives back
  // "A001".
  ASSERT_NE(
      develop::ReadRec(sales, static_cast<uint32_t>(host::DEComboData(form_, kCombo, 0)), record),
      nullptr);
  develop::FileClose(sales);
  EXPECT_STREQ(reinterpret_cast<const char*>(record.data()), "A001");
}

TEST_F(CombosTest, AutoCompleteAddsNothingWhenTheListsFilesCannotOpen) {
  develop::RecordFile* index = host::g_lpGlobVar->files.File(13);
  const std::string path = index->path;
  // Pointing file 13 at a missing name makes the list's files fail to open and gives no lines;
  // restoring the path gives the three "A0" lines again.
  develop::SetPathName(index, path + ".missing");
  EXPECT_TRUE(AutoCompleteLines(256, "A0").empty());
  develop::SetPathName(index, path);
  EXPECT_EQ(AutoCompleteLines(256, "A0").size(), 3u);
  // An unknown list type adds nothing either.
  EXPECT_TRUE(AutoCompleteLines(9999, "A0").empty());
}

// Customer codes in the order of the customer index, read here from the data file.
std::vector<std::string> SortedCustomerCodes() {
  std::vector<std::string> codes;
  develop::RecordFile* sales = host::g_lpGlobVar->files.File(develop::kSalesDta);
  if (develop::FileOpen(sales, develop::kFileRead, platform::kShareDenyNone) != 1) return codes;
  const uint32_t count = develop::RecCount(sales);
  for (uint32_t n = 1; n <= count; ++n) {
    std::vector<uint8_t> record(3683);
    if (develop::ReadRec(sales, n, record) == nullptr) continue;
    // Records that are all 0xFF are skipped; sorting the rest by byte order is taken as the order
    // of the customer index.
    if (std::all_of(record.begin(), record.end(), [](uint8_t b) { return b == 0xFF; })) continue;
    codes.emplace_back(reinterpret_cast<const char*>(record.data()));
  }
  develop::FileClose(sales);
  std::sort(codes.begin(), codes.end());
  return codes;
}

TEST_F(CombosTest, RecordPopupShowsTheLedgerAndPutsTheChosenCodeIntoTheField) {
  const std::vector<std::string> codes = SortedCustomerCodes();
  ASSERT_GE(codes.size(), 6u);
  ASSERT_TRUE(host::DEMakeGridCombo(form_, kField));
  int insideOrderPopup = -1;
  std::string positioned;
  Drive([&](host::HWND popup) {
    insideOrderPopup = IsInvSOPPOPPopup();
    // Positioned on a reference, then the next row chosen.
    EXPECT_EQ(SetPosInPopupList(popup, codes[3].substr(0, 3).c_str()), 1);
    const host::HWND grid = PopupGrid(popup);
    positioned = host::GetGRIDValue(
        grid, static_cast<int32_t>(host::DESendGridMessage(grid, host::kGridCurrentRow, 0, 0)), 0);
    host::DEClick(popup, kPopupDown);
    host::DEClick(popup, host::kIdOk);
  });
  PopupRequest request = Request();
  request.listType = 256;
  EXPECT_EQ(DoPopup(&request), 1);
  // Record pop-ups use kRecordPopupBase plus the list type as their dialog id.
  EXPECT_EQ(popupId, kRecordPopupBase + 256);
  ASSERT_GE(rows.size(), codes.size());
  for (size_t i = 0; i < codes.size(); ++i)
    EXPECT_EQ(rows[i].substr(0, rows[i].find('\t')), codes[i]) << i;
  EXPECT_EQ(insideOrderPopup, 0);
  EXPECT_EQ(positioned.substr(0, 3), codes[3].substr(0, 3));
  const std::string chosen = host::DEGetControlText(form_, kField);
  const auto at = std::find(codes.begin(), codes.end(), positioned);
  ASSERT_NE(at, codes.end());
  ASSERT_NE(at + 1, codes.end());
  EXPECT_EQ(chosen, *(at + 1));
  EXPECT_TRUE(host::DEGetModified(form_, kField));
  EXPECT_EQ(IsInvSOPPOPPopup(), 0);
}

TEST_F(CombosTest, InvoicePopupIsReportedOpenWhileItIs) {
  ASSERT_TRUE(host::DEMakeGridCombo(form_, kField));
  int inside = -1;
  Drive([&](host::HWND popup) {
    inside = IsInvSOPPOPPopup();
    host::DEClick(popup, host::kIdCancel);
  });
  PopupRequest request = Request();
  request.listType = 261;
  EXPECT_EQ(DoPopup(&request), 0);
  EXPECT_EQ(inside, 1);
  EXPECT_EQ(IsInvSOPPOPPopup(), 0);
  // No record pop-up for a type without a list.
  request.listType = 9999;
  EXPECT_EQ(DoPopup(&request), 0);
}

TEST_F(CombosTest, RecordPopupCompletesATypedReference) {
  struct Case {
    const char* typed;
    uint16_t notification;
    bool inGridCell;
    const char* result;  // the field's text after; replaced when it differs from typed
  };
  // Notifications 1, 5, 12 and 512 complete a typed prefix without regard to case; 103 does not,
  // nor does 512 from a grid cell; text longer than the key is cut; a code that is already whole
  // is left alone.
  const Case cases[] = {
      {"CAF", 1, false, "CAFE001"},
      {"caf", 5, false, "CAFE001"},
      {"A0L", 12, false, "A0LONGRF"},
      {"CAF", 512, false, "CAFE001"},
      {"CAF", 512, true, "CAF"},  // leaving a grid cell completes nothing
      {"A0LONGRF with more text than the key holds", 1, false, "A0LONGRF"},
      {"ZZZ", 1, false, "ZZZ"},
      {"CAFE001", 1, false, "CAFE001"},  // already whole: not replaced
      {"CAF", 103, false, "CAF"},
  };
  for (const Case& c : cases) {
    host::DESetControlText(form_, kField, c.typed);
    // The modified flag is cleared first, so after the call it shows only whether this completion
    // replaced the text.
    host::DESetModified(form_, kField, false);
    PopupRequest request = Request(c.inGridCell ? FormGrid() : 0);
    request.listType = 256;
    request.notification = c.notification;
    // DoPopup returns 1 exactly when the field's text was replaced.
    const bool replaced = std::string(c.result) != c.typed;
    EXPECT_EQ(DoPopup(&request), replaced ? 1 : 0) << c.typed << " " << c.notification;
    EXPECT_EQ(host::DEGetControlText(form_, kField), c.result) << c.typed;
    EXPECT_EQ(host::DEGetModified(form_, kField), replaced) << c.typed;
  }
}

TEST_F(CombosTest, TraderAddressPopupShowsTheAccountsDeliveryAddresses) {
  ASSERT_TRUE(host::DEMakeGridCombo(form_, kField));
  // The caller's record buffer holds the account; the generated company gives ACME001 two
  // addresses (a third was deleted) and no other customer of the list any.
  struct Case {
    const char* account;
    uint16_t listType;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"ACME001",
       256,
       {"Main warehouse\tUnit 9, Leeds Valley Park", "Accounts department\t12 High Street"}},
      {"ACME001", 257, {}},  // no supplier of that reference has addresses
      {"", 256, {}},
  };
  for (const Case& c : cases) {
    // The caller's record buffer is zero-filled with the account code at its start; the pop-up
    // reads the account from there.
    std::vector<uint8_t> account(3683, 0);
    std::memcpy(account.data(), c.account, std::strlen(c.account));
    Drive([](host::HWND popup) {
      host::DEGridClickRow(PopupGrid(popup), 1);
      host::DEClick(popup, host::kIdOk);
      // With nothing to choose OK leaves the pop-up open.
      if (host::IsDEDialog(popup)) host::DEClick(popup, host::kIdCancel);
    });
    host::DESetControlText(form_, kField, "");
    PopupRequest request = Request();
    request.listType = c.listType;
    request.record = account.data();
    const int replaced = DoTraderAddressPopup(&request);
    EXPECT_EQ(popupId, 3247);
    EXPECT_EQ(rows, c.rows) << c.account << " " << c.listType;
    // OK on a row that is not there chooses nothing.
    EXPECT_EQ(replaced, c.rows.size() > 1 ? 1 : 0) << c.account;
    EXPECT_EQ(host::DEGetControlText(form_, kField),
              c.rows.size() > 1 ? "Accounts department" : "");
  }
}

TEST_F(CombosTest, ProjectStatusAndCostTypeCombos) {
  const host::HWND combo = object_->GetDlgItem(kCombo);
  EXPECT_EQ(ProjectStatusCombo_Startup(combo), 3);
  EXPECT_EQ(host::DEComboText(form_, kCombo, 0), "Active");
  EXPECT_EQ(host::DEComboText(form_, kCombo, 2), "On hold");
  // The return is the index selected: status 2 selects index 1, "Completed", between "Active" and
  // "On hold"; a status with no entry returns -1.
  EXPECT_EQ(ComboSelectProjectStatus(combo, 2), 1);
  EXPECT_EQ(host::DEComboText(form_, kCombo, host::DEComboSelection(form_, kCombo)), "Completed");
  EXPECT_EQ(ComboSelectProjectStatus(combo, 9), -1);

  EXPECT_EQ(ProjectCostTypeCombo_Startup(combo), 3);
  EXPECT_EQ(GetSelectedProjectCostTypeID(combo), 0);
  // Cost type 3 is at index 2, "Overheads"; before any selection the selected id reads 0.
  EXPECT_EQ(ComboSelectProjectCostType(combo, 3), 2);
  EXPECT_EQ(host::DEComboText(form_, kCombo, 2), "Overheads");
  EXPECT_EQ(GetSelectedProjectCostTypeID(combo), 3);
}

TEST_F(CombosTest, DiscountTypesAreTheTwoFixedOnesAndTheSetupsTables) {
  const host::HWND combo = object_->GetDlgItem(kCombo);
  // The setup's five table names, written into the global block's setup record at the
  // fields' own offsets.
  const catalog::CatalogTable& company = CatalogTableNamed("COMPANY");
  const char* columns[] = {"STOCK_DISCOUNT_A", "STOCK_DISCOUNT_B", "STOCK_DISCOUNT_C",
                           "STOCK_DISCOUNT_D", "STOCK_DISCOUNT_E"};
  const char* names[] = {"Trade", "Wholesale buyers", "Bulk", "Staff", "Charity shops"};
  std::vector<std::string> expected = {"No additional", "Invoice Value"};
  for (size_t i = 0; i < 5; ++i) {
    const catalog::CatalogColumn& column = CatalogColumnNamed(company, columns[i]);
    auto& setup = host::g_lpGlobVar->setup;
    // Each column's bytes are zeroed before the name is copied in, so no older text is left past
    // the shorter name.
    ASSERT_GE(setup.size(), column.offset + static_cast<size_t>(column.length));
    std::fill_n(setup.begin() + column.offset, column.length, uint8_t{0});
    std::memcpy(setup.data() + column.offset, names[i], std::strlen(names[i]));
    expected.emplace_back(names[i]);
  }
  // The two fixed entries come first, then the five setup names in column order A to E: seven in
  // all.
  EXPECT_EQ(DiscountTypesList(combo), 7);
  std::vector<std::string> shown;
  for (int i = 0; i < host::DEComboCount(form_, kCombo); ++i)
    shown.push_back(host::DEComboText(form_, kCombo, i));
  EXPECT_EQ(shown, expected);
}

TEST_F(CombosTest, AHeadlessCallerOpensARecordPopupByItsDialogId) {
  std::vector<std::string> seen;
  Drive([](host::HWND popup) {
    host::DEGridClickRow(PopupGrid(popup), 0);
    host::DEClick(popup, host::kIdOk);
  });
  // Passing kRecordPopupBase + 256 as the dialog id opens the customer record pop-up without a
  // request; OK on row 0 puts the code, the part of the row before the tab, in the field.
  EXPECT_EQ(DoPopupForField(form_, kField, kRecordPopupBase + 256, 0), 1);
  EXPECT_EQ(popupId, kRecordPopupBase + 256);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(host::DEGetControlText(form_, kField), rows[0].substr(0, rows[0].find('\t')));
}

TEST(CombosOrdinals, TheCallbackAndThePopupProceduresAreFoundByOrdinal) {
  EXPECT_EQ(ComboOrdinal(1028), reinterpret_cast<void*>(&ReferenceAutoComplete));
  EXPECT_EQ(ComboOrdinal(kOrdinalPopupStartup), reinterpret_cast<void*>(&PopupStartupProc));
  EXPECT_EQ(ComboOrdinal(kOrdinalPopupCommand), reinterpret_cast<void*>(&PopupCommandProc));
  // An ordinal that is not known returns null.
  EXPECT_EQ(ComboOrdinal(1), nullptr);
}

}  // namespace
}  // namespace vl40::dialogs
