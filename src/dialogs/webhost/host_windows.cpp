// The host's main window and record window (see host_windows.h).
#include "dialogs/webhost/host_windows.h"

#include <array>
#include <string>

#include "develop/company_file_set.h"
#include "develop/stored_text.h"
#include "dialogs/host/de_dialog.h"
#include "dialogs/host/file_names.h"
#include "dialogs/host/global_update.h"
#include "dialogs/host/globvar.h"
#include "dialogs/host/loader.h"
#include "dialogs/host/message_box.h"
#include "dialogs/host/meter.h"
#include "dialogs/objects/business_objects.h"

namespace vl40::webhost {

namespace {

using host::DEControlKind;
using host::DEControlResource;
using host::DERect;

// The ledger buttons, in this order. Entry i becomes button kFirstLedgerButton + i, and its
// listType is what the opener receives when that button is pressed. MainWindowLedgers hands out
// the same table.
constexpr LedgerEntry kLedgers[] = {
    {256, "Customers"}, {257, "Suppliers"},   {258, "Nominal codes"}, {260, "Bank"},
    {259, "Products"},  {261, "Invoices"},    {267, "Sales orders"},  {268, "Purchase orders"},
    {306, "Projects"},  {329, "Departments"}, {335, "Funds"},
};
// There are eleven entries, so the main window has twelve buttons counting the export.
constexpr int kLedgerCount = static_cast<int>(std::size(kLedgers));
constexpr int kMainWidth = 150;
constexpr int kButtonHeight = 20;

// The main window's buttons: one a ledger, then the export below them.
const std::array<DEControlResource, kLedgerCount + 1>& MainControls() {
  // The array is built once, on the first call, as a function-local static. Every later call
  // returns that same array, which kDialogs spans for the life of the program.
  static const std::array<DEControlResource, kLedgerCount + 1> controls = [] {
    std::array<DEControlResource, kLedgerCount + 1> made{};
    // Buttons are stacked 24 units apart (20 high plus a 4-unit gap) starting at y 10: the first
    // sits at 10 and the eleventh (i = 10) at 250.
    for (int i = 0; i < kLedgerCount; ++i)
      made[static_cast<size_t>(i)] = DEControlResource{
          kFirstLedgerButton + i,
          DEControlKind::kButton,
          0,
          0,
          kLedgers[i].name,
          DERect{10, 10 + i * (kButtonHeight + 4), kMainWidth - 20, kButtonHeight}};
    // The export button sits 8 units lower than a twelfth ledger button would: 18 + 11 * 24 = 282
    // instead of 274. This leaves a gap under the ledgers, and the button ends at 302.
    made[kLedgerCount] = DEControlResource{
        kExportChartButton,
        DEControlKind::kButton,
        0,
        0,
        "Export chart of accounts",
        DERect{10, 18 + kLedgerCount * (kButtonHeight + 4), kMainWidth - 20, kButtonHeight}};
    return made;
  }();
  return controls;
}

// Room for twelve 24-unit rows plus 28: 28 + 12 * 24 = 316, which clears the export button's
// bottom edge at 302 by 14.
constexpr int kMainHeight = 28 + (kLedgerCount + 1) * (kButtonHeight + 4);

// The accounts program's chart of accounts export: the library writes the file into the
// export folder while a meter over the main window shows how far it is; the person is then
// told where the file went.
void ExportChartOfAccounts(HWND mainWindow) {
  using CreateChartFile = int (*)(HWND meter);
  // Looked up by name in the dialog library. It is null when the library does not export it, and
  // that case is handled below together with an empty folder.
  const auto create = reinterpret_cast<CreateChartFile>(host::DialogExport("CreateGLCOATfile"));
  const std::string folder = host::ExportFolder();
  if (create == nullptr || folder.empty()) {
    host::MsgBox(mainWindow, host::kMsgBoxError,
                 "The chart of accounts cannot be exported: the dialog library has no export or "
                 "no company is open.");
    return;
  }
  // The meter is handed to the library's call and is destroyed once the call returns, whatever the
  // call reports.
  const HWND meter = host::DECreateMeterDialog(mainWindow, "Export chart of accounts", 0);
  const int written = create(meter);
  host::DEDestroyMeterDialog(meter);
  // Only a result of exactly 1 counts as written. Any other value names the folder instead of the
  // file path.
  if (written == 1) {
    const std::string text = "The chart of accounts was exported to " +
                             develop::DataFilePath(folder, "GLCOAT.DAT") + ".";
    host::MsgBox(mainWindow, host::kMsgBoxInformation, text.c_str());
  } else {
    const std::string text =
        "The chart of accounts could not be exported to the folder " + folder + ".";
    host::MsgBox(mainWindow, host::kMsgBoxError, text.c_str());
  }
}

constexpr DEControlResource kRecordControls[] = {
    {9211, DEControlKind::kStatic, 0, 0, "A/C", DERect{10, 12, 60, 12}},
    {kRecordReference, DEControlKind::kEdit, host::kTypeText, 9, "", DERect{80, 10, 90, 16}},
    {9212, DEControlKind::kStatic, 0, 0, "Name", DERect{10, 34, 60, 12}},
    {kRecordName, DEControlKind::kEdit, host::kTypeText, 61, "", DERect{80, 32, 200, 16}},
    {9213, DEControlKind::kStatic, 0, 0, "Tax code", DERect{10, 56, 60, 12}},
    {kRecordTaxCode, DEControlKind::kEdit, host::kTypeText, 4, "", DERect{80, 54, 50, 16}},
    {kRecordTaxCodeList, DEControlKind::kButton, 0, 0, "...", DERect{132, 54, 18, 16}},
    {host::kIdOk, DEControlKind::kButton, 0, 0, "Save", DERect{150, 90, 60, 20}},
    {host::kIdCancel, DEControlKind::kButton, 0, 0, "Close", DERect{220, 90, 60, 20}},
};

// Both windows are described here and registered together by RegisterHostWindows. The main
// window's size comes from the constants above so its buttons fit; the record window is a fixed
// 300 by 120.
const host::DEDialogResource kDialogs[] = {
    {kMainWindowDialog,
     "Vorn Accounts",
     kMainWidth,
     kMainHeight,
     0,
     0,
     0,
     std::span<const DEControlResource>(MainControls()),
     {}},
    {kRecordWindowDialog, "Record", 300, 120, 0, 0, 0, kRecordControls, {}},
};

// One counter shared by every window placed through PlaceNewWindow. It is never reset, so
// successive windows step diagonally and wrap after eight.
int& Cascade() {
  static int cascade = 0;
  return cascade;
}

class CMainWindow : public host::CDEDialog {
 public:
  explicit CMainWindow(ListWindowOpener openList)
      : CDEDialog(kMainWindowDialog, host::kDEKindModeless), openList_(std::move(openList)) {}

  host::LRESULT OnDECommand(HWND hwnd, int id, HWND control, unsigned code) override {
    // Ledger button ids are consecutive from kFirstLedgerButton, so the difference indexes
    // kLedgers. Ids outside 0 to 10 fall through to the export and default handling.
    const int entry = id - kFirstLedgerButton;
    if (entry >= 0 && entry < kLedgerCount) {
      // With no opener, or an opener that gives back no window, the person gets an error box
      // naming the ledger. Either way the command counts as handled.
      const HWND list = openList_ ? openList_(kLedgers[entry].listType) : 0;
      if (list == 0) {
        const std::string text =
            std::string("The ") + kLedgers[entry].name + " list cannot be opened.";
        host::MsgBox(hwnd, host::kMsgBoxError, text.c_str());
      }
      return 1;
    }
    if (id == kExportChartButton) {
      ExportChartOfAccounts(hwnd);
      return 1;
    }
    if (id == host::kIdOk || id == host::kIdCancel) return 1;  // the main window stays
    return CDEDialog::OnDECommand(hwnd, id, control, code);
  }

 private:
  ListWindowOpener openList_;
};

// Only trailing spaces are removed, so stored text shows and compares without padding at its end.
// Leading spaces are kept.
std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The record window's changes: a field left out (null) keeps what is stored.
struct RecordChanges {
  // Points at the caller's string, which must outlive the SaveRecord call; Save points these at
  // its own locals.
  const std::string* name = nullptr;     // stored text
  const std::string* taxCode = nullptr;  // "T0" to "T99"
};

// Writes the changes into the customer or supplier `reference` under its lock and saves it
// once; "" when saved, else what went wrong.
template <typename Record>
std::string SaveRecord(const host::CDContext& context, const std::string& reference,
                       const RecordChanges& changes) {
  // The record is looked up by account reference, not by the record number the window loaded with.
  Record record(context, std::string_view(reference));
  // A missing or new record is reported rather than created.
  if (!record.IsValid() || record.IsNew()) return "The record " + reference + " is gone.";
  // Takes the record's lock. If it cannot be taken, nothing is changed.
  if (!record.ReadForUpdate())
    return "The record " + reference + " is in use elsewhere: try again later.";
  std::string error;
  // The name is set before the tax code, and the first failure skips every later step, including
  // the save.
  if (changes.name != nullptr && !record.SetName(*changes.name)) error = "The name is too long.";
  if (error.empty() && changes.taxCode != nullptr &&
      !record.SetTaxCode("DEF_TAX_CODE", *changes.taxCode))
    error = "The tax code must be one of T0 to T99.";
  if (error.empty() && !record.Save())
    error = "The record " + reference + " cannot be saved: it was changed elsewhere.";
  // Success releases the lock with UnLock, and any error releases it with AbandonUpdate, so the
  // lock taken above never stays held.
  if (error.empty()) {
    record.UnLock();
  } else {
    record.AbandonUpdate();
  }
  return error;
}

class CRecordWindow : public host::CDEDialog {
 public:
  CRecordWindow(int32_t listType, uint32_t recordNumber)
      : CDEDialog(kRecordWindowDialog, host::kDEKindModeless),
        listType_(listType),
        recordNumber_(recordNumber) {}

  host::LRESULT OnDEInit(HWND hwnd, host::LPARAM lParam) override {
    CDEDialog::OnDEInit(hwnd, lParam);
    // Load runs during initialisation, so a record that is deleted or unreadable closes the window
    // with 0.
    if (!Load(hwnd)) {
      // Nothing to show: the window closes again and its opener is given no window.
      host::DestroyDEDialog(hwnd, 0);
      return 0;
    }
    return 1;
  }

  bool Load(HWND hwnd) {
    // Without the global data context nothing can be read, and the window closes.
    if (host::g_lpGlobVar == nullptr || !host::g_lpGlobVar->dataContext) return false;
    const host::CDContext context(host::g_lpGlobVar->dataContext.get());
    std::string reference, name, taxCode;
    // List type 256 reads a customer and any other type reads a supplier. OpenRecordWindow admits
    // only 256 and 257 through HasRecordWindow.
    if (listType_ == 256) {
      const host::CBCustomer record(context, host::CDRecordNumber{recordNumber_});
      if (!record.IsValid() || record.IsDeleted()) return false;
      reference = record.GetField("ACCOUNT_REF").AsText();
      name = record.GetField("NAME").AsText();
      taxCode = record.GetTaxCode("DEF_TAX_CODE");
    } else {
      const host::CBSupplier record(context, host::CDRecordNumber{recordNumber_});
      if (!record.IsValid() || record.IsDeleted()) return false;
      reference = record.GetField("ACCOUNT_REF").AsText();
      name = record.GetField("NAME").AsText();
      taxCode = record.GetTaxCode("DEF_TAX_CODE");
    }
    // The trimmed reference is kept as the key for saving and for GlobalUpdate. Its field is
    // disabled so the key shown cannot be edited.
    reference_ = Trimmed(reference);
    host::DESetCaption(
        hwnd, std::string(listType_ == 256 ? "Customer" : "Supplier") + " Record - " + reference_);
    host::DESetControlText(hwnd, kRecordReference, reference_);
    host::DEEnableControl(hwnd, kRecordReference, false);
    host::DESetControlText(hwnd, kRecordName, Trimmed(name));
    host::DESetControlText(hwnd, kRecordTaxCode, Trimmed(taxCode));
    // Save refuses to run until this is set.
    loaded_ = true;
    return true;
  }

  host::LRESULT OnDECommand(HWND hwnd, int id, HWND control, unsigned code) override {
    // Both the "..." button and the field's open-list notification pop up the tax code list into
    // the field. If the library lacks the export, nothing pops up, but the command is still
    // handled.
    if (id == kRecordTaxCodeList || (id == kRecordTaxCode && code == host::kNotifyOpenList)) {
      using PopupForField = int (*)(HWND, int, int, HWND);
      if (const auto popup = reinterpret_cast<PopupForField>(host::DialogExport("DoPopupForField")))
        popup(hwnd, kRecordTaxCode, kTaxCodePopup, 0);
      return 1;
    }
    if (id == host::kIdOk && code == 0) {
      // The window closes with 1 only when the save worked. A failed save has already shown its
      // error and keeps the window open.
      if (Save(hwnd)) host::DestroyDEDialog(hwnd, 1);
      return 1;
    }
    if (id == host::kIdCancel && code == 0) {
      // Only unsaved edits to the name or tax code prompt. Cancel keeps the window, Yes closes
      // only if saving worked, and No closes and drops the edits.
      if (host::DEGetModified(hwnd, kRecordName) || host::DEGetModified(hwnd, kRecordTaxCode)) {
        const int answer =
            host::YesNoCancelMsgBox(hwnd, "Do you want to save the changes to this record?");
        if (answer == host::kAnswerCancel) return 1;
        if (answer == host::kAnswerYes && !Save(hwnd)) return 1;
      }
      host::DestroyDEDialog(hwnd, 0);
      return 1;
    }
    return CDEDialog::OnDECommand(hwnd, id, control, code);
  }

 private:
  // Saves the changed fields through the business objects (one save of the record, under
  // its lock) and tells the lists.
  bool Save(HWND hwnd) {
    if (!loaded_ || host::g_lpGlobVar == nullptr || !host::g_lpGlobVar->dataContext) return false;
    const std::string name = Trimmed(host::DEGetControlText(hwnd, kRecordName));
    const std::string taxCode = Trimmed(host::DEGetControlText(hwnd, kRecordTaxCode));
    // Checked on the text as it stands, even when the name was not modified.
    if (name.empty()) {
      host::MsgBox(hwnd, host::kMsgBoxError, "The account needs a name.");
      return false;
    }
    RecordChanges changes;
    if (host::DEGetModified(hwnd, kRecordName)) changes.name = &name;
    if (host::DEGetModified(hwnd, kRecordTaxCode)) changes.taxCode = &taxCode;
    // When nothing is modified, Save counts as success with no write, so OK simply closes the
    // window.
    if (changes.name == nullptr && changes.taxCode == nullptr) return true;
    const host::CDContext context(host::g_lpGlobVar->dataContext.get());
    const std::string error = listType_ == 256
                                  ? SaveRecord<host::CBCustomer>(context, reference_, changes)
                                  : SaveRecord<host::CBSupplier>(context, reference_, changes);
    if (!error.empty()) {
      host::MsgBox(hwnd, host::kMsgBoxError, error.c_str());
      return false;
    }
    // Clearing the modified flags stops Close from asking again about what was just saved.
    host::DESetModified(hwnd, kRecordName, false);
    host::DESetModified(hwnd, kRecordTaxCode, false);
    // Tells the lists this record changed, giving the list type, reference and record number.
    host::GlobalUpdate(listType_, host::kGlobalUpdateChanged, reference_, recordNumber_);
    return true;
  }

  int32_t listType_;
  uint32_t recordNumber_;
  std::string reference_;
  bool loaded_ = false;
};

}  // namespace

std::span<const LedgerEntry> MainWindowLedgers() {
  return kLedgers;
}

void RegisterHostWindows() {
  host::RegisterDEDialogResources(kDialogs);
}

HWND OpenMainWindow(ListWindowOpener openList) {
  auto* window = new CMainWindow(std::move(openList));
  // Shown with the frame window as parent, then moved to the top left at its computed size. A
  // window that fails to show returns 0 and is not moved.
  const auto hwnd = static_cast<HWND>(window->ShowDEDialog(host::DEFrameWindow()));
  if (hwnd != 0) host::DEMoveDialog(hwnd, DERect{0, 0, kMainWidth, kMainHeight});
  return hwnd;
}

bool HasRecordWindow(int32_t listType) {
  return listType == 256 || listType == 257;
}

HWND OpenRecordWindow(int32_t listType, uint32_t recordNumber) {
  // Only list types 256 and 257 with a nonzero record number get a window; anything else returns 0
  // without creating one.
  if (!HasRecordWindow(listType) || recordNumber == 0) return 0;
  auto* window = new CRecordWindow(listType, recordNumber);
  const auto hwnd = static_cast<HWND>(window->ShowDEDialog(host::DEFrameWindow()));
  // Only a window that opened is placed, to the right of the main window.
  if (hwnd != 0) PlaceNewWindow(hwnd);
  return hwnd;
}

void PlaceNewWindow(HWND window) {
  const DERect own = host::DEGetDialogRect(window);
  // Steps of 24 cycle through eight positions. The third window placed (counter 2) gets step 48
  // and lands at x 160 + 48 = 208, y 48; the ninth returns to x 160, y 0.
  const int step = 24 * (Cascade()++ % 8);
  host::DEMoveDialog(window, DERect{kMainWidth + 10 + step, step, own.width, own.height});
}

}  // namespace vl40::webhost
