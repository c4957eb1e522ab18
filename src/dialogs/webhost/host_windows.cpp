// The host's main window and record window (see host_windows.h).
#include "dialogs/webhost/host_windows.h"

#include <array>
#include <string>

#include "develop/stored_text.h"
#include "dialogs/host/de_dialog.h"
#include "dialogs/host/global_update.h"
#include "dialogs/host/globvar.h"
#include "dialogs/host/loader.h"
#include "dialogs/host/message_box.h"
#include "dialogs/objects/business_objects.h"
#include "dialogs/runner/record_edit.h"

namespace vl40::webhost {

namespace {

using host::DEControlKind;
using host::DEControlResource;
using host::DERect;

constexpr LedgerEntry kLedgers[] = {
    {256, "Customers"}, {257, "Suppliers"},   {258, "Nominal codes"}, {260, "Bank"},
    {259, "Products"},  {261, "Invoices"},    {267, "Sales orders"},  {268, "Purchase orders"},
    {306, "Projects"},  {329, "Departments"}, {335, "Funds"},
};
constexpr int kLedgerCount = static_cast<int>(std::size(kLedgers));
constexpr int kMainWidth = 150;
constexpr int kButtonHeight = 20;

// The main window's buttons, one a ledger.
const std::array<DEControlResource, kLedgerCount>& MainControls() {
  static const std::array<DEControlResource, kLedgerCount> controls = [] {
    std::array<DEControlResource, kLedgerCount> made{};
    for (int i = 0; i < kLedgerCount; ++i)
      made[static_cast<size_t>(i)] = DEControlResource{
          kFirstLedgerButton + i,
          DEControlKind::kButton,
          0,
          0,
          kLedgers[i].name,
          DERect{10, 10 + i * (kButtonHeight + 4), kMainWidth - 20, kButtonHeight}};
    return made;
  }();
  return controls;
}

constexpr int kMainHeight = 20 + kLedgerCount * (kButtonHeight + 4);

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

int& Cascade() {
  static int cascade = 0;
  return cascade;
}

class CMainWindow : public host::CDEDialog {
 public:
  explicit CMainWindow(ListWindowOpener openList)
      : CDEDialog(kMainWindowDialog, host::kDEKindModeless), openList_(std::move(openList)) {}

  host::LRESULT OnDECommand(HWND hwnd, int id, HWND control, unsigned code) override {
    const int entry = id - kFirstLedgerButton;
    if (entry >= 0 && entry < kLedgerCount) {
      const HWND list = openList_ ? openList_(kLedgers[entry].listType) : 0;
      if (list == 0) {
        const std::string text =
            std::string("The ") + kLedgers[entry].name + " list cannot be opened.";
        host::MsgBox(hwnd, host::kMsgBoxError, text.c_str());
      }
      return 1;
    }
    if (id == host::kIdOk || id == host::kIdCancel) return 1;  // the main window stays
    return CDEDialog::OnDECommand(hwnd, id, control, code);
  }

 private:
  ListWindowOpener openList_;
};

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

class CRecordWindow : public host::CDEDialog {
 public:
  CRecordWindow(int32_t listType, uint32_t recordNumber)
      : CDEDialog(kRecordWindowDialog, host::kDEKindModeless),
        listType_(listType),
        recordNumber_(recordNumber) {}

  host::LRESULT OnDEInit(HWND hwnd, host::LPARAM lParam) override {
    CDEDialog::OnDEInit(hwnd, lParam);
    if (!Load(hwnd)) {
      // Nothing to show: the window closes again and its opener is given no window.
      host::DestroyDEDialog(hwnd, 0);
      return 0;
    }
    return 1;
  }

  bool Load(HWND hwnd) {
    if (host::g_lpGlobVar == nullptr || !host::g_lpGlobVar->dataContext) return false;
    const host::CDContext context(host::g_lpGlobVar->dataContext.get());
    std::string reference, name, taxCode;
    if (listType_ == 256) {
      const host::CBCustomer record(context, host::CDRecordNumber{recordNumber_});
      if (!record.IsValid() || record.IsDeleted()) return false;
      reference = record.GetField("ACCOUNT_REF").AsText();
      name = record.GetField("NAME").AsText();
      taxCode = record.GetField("DEF_TAX_CODE").AsText();
    } else {
      const host::CBSupplier record(context, host::CDRecordNumber{recordNumber_});
      if (!record.IsValid() || record.IsDeleted()) return false;
      reference = record.GetField("ACCOUNT_REF").AsText();
      name = record.GetField("NAME").AsText();
      taxCode = record.GetField("DEF_TAX_CODE").AsText();
    }
    reference_ = Trimmed(reference);
    host::DESetCaption(
        hwnd, std::string(listType_ == 256 ? "Customer" : "Supplier") + " Record - " + reference_);
    host::DESetControlText(hwnd, kRecordReference, reference_);
    host::DEEnableControl(hwnd, kRecordReference, false);
    host::DESetControlText(hwnd, kRecordName, Trimmed(name));
    host::DESetControlText(hwnd, kRecordTaxCode, Trimmed(taxCode));
    loaded_ = true;
    return true;
  }

  host::LRESULT OnDECommand(HWND hwnd, int id, HWND control, unsigned code) override {
    if (id == kRecordTaxCodeList || (id == kRecordTaxCode && code == host::kNotifyOpenList)) {
      using PopupForField = int (*)(HWND, int, int, HWND);
      if (const auto popup = reinterpret_cast<PopupForField>(host::DialogExport("DoPopupForField")))
        popup(hwnd, kRecordTaxCode, kTaxCodePopup, 0);
      return 1;
    }
    if (id == host::kIdOk && code == 0) {
      if (Save(hwnd)) host::DestroyDEDialog(hwnd, 1);
      return 1;
    }
    if (id == host::kIdCancel && code == 0) {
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
  // Saves the changed fields through the business objects and tells the lists.
  bool Save(HWND hwnd) {
    if (!loaded_ || host::g_lpGlobVar == nullptr || !host::g_lpGlobVar->dataContext) return false;
    const std::string name = host::DEGetControlText(hwnd, kRecordName);
    if (Trimmed(name).empty()) {
      host::MsgBox(hwnd, host::kMsgBoxError, "The account needs a name.");
      return false;
    }
    const host::CDContext context(host::g_lpGlobVar->dataContext.get());
    bool changed = false;
    std::string key;
    if (host::DEGetModified(hwnd, kRecordName)) {
      dialogs::runner::RecordEdit edit;
      edit.kind = dialogs::runner::RecordEdit::Kind::kChange;
      edit.listType = listType_;
      edit.key = reference_;
      edit.column = "NAME";
      edit.value = develop::StoredToUtf8(name);
      const dialogs::runner::RecordEditResult done = dialogs::runner::EditRecord(context, edit);
      if (!done.error.empty()) {
        host::MsgBox(hwnd, host::kMsgBoxError, done.error.c_str());
        return false;
      }
      host::DESetModified(hwnd, kRecordName, false);
      key = done.key;
      changed = true;
    }
    if (host::DEGetModified(hwnd, kRecordTaxCode)) {
      // The record keeps its tax code as a number the business objects cannot set yet: the
      // person is told rather than left to think it was saved.
      host::MsgBox(hwnd, host::kMsgBoxInformation,
                   "The default tax code is not saved by this window yet.");
      host::DESetModified(hwnd, kRecordTaxCode, false);
    }
    if (changed) host::GlobalUpdate(listType_, host::kGlobalUpdateChanged, key, recordNumber_);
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
  const auto hwnd = static_cast<HWND>(window->ShowDEDialog(host::DEFrameWindow()));
  if (hwnd != 0) host::DEMoveDialog(hwnd, DERect{0, 0, kMainWidth, kMainHeight});
  return hwnd;
}

bool HasRecordWindow(int32_t listType) {
  return listType == 256 || listType == 257;
}

HWND OpenRecordWindow(int32_t listType, uint32_t recordNumber) {
  if (!HasRecordWindow(listType) || recordNumber == 0) return 0;
  auto* window = new CRecordWindow(listType, recordNumber);
  const auto hwnd = static_cast<HWND>(window->ShowDEDialog(host::DEFrameWindow()));
  if (hwnd != 0) PlaceNewWindow(hwnd);
  return hwnd;
}

void PlaceNewWindow(HWND window) {
  const DERect own = host::DEGetDialogRect(window);
  const int step = 24 * (Cascade()++ % 8);
  host::DEMoveDialog(window, DERect{kMainWidth + 10 + step, step, own.width, own.height});
}

}  // namespace vl40::webhost
