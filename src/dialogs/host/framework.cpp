// The handle table, dialogs and their controls, CDEDialog and the modal loop of the
// headless data-entry framework.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "dialogs/host/de_dialog.h"
#include "dialogs/host/de_driver.h"
#include "dialogs/host/framework_internal.h"
#include "dialogs/host/host_faults.h"
#include "dialogs/host/message_loop.h"

namespace vl40::host {

namespace detail {
namespace {

// All state of the headless framework, reached only through State(). windows owns every window.
// Handles come from nextHandle, start at 0x1000 and only grow; even DEResetFramework does not
// rewind them, so a stale handle never names a new window. activation has the active dialog at the
// back. exitCodes keeps a destroyed dialog's code, so RunModal can read it after the window is
// gone.
struct Framework {
  std::map<HWND, std::unique_ptr<Window>> windows;
  HWND nextHandle = 0x1000;
  HWND frame = 0;
  std::vector<HWND> activation;  // oldest first
  std::map<HWND, int> exitCodes;
  int lastExitCode = 0;
  DEOrdinalLookup ordinalLookup = nullptr;
  DEModalDriver modalDriver;
  std::map<std::string, unsigned> registeredMessages;
};

Framework& State() {
  static Framework framework;
  return framework;
}

}  // namespace

// Without `any`, windows marked destroying are treated as absent, which hides a dialog from every
// ordinary lookup while DestroyDEDialog tears it down. Only the CDEDialog destructor passes `any`,
// so it can detach itself from a half-destroyed window.
Window* Find(HWND hwnd, bool any) {
  auto found = State().windows.find(hwnd);
  if (found == State().windows.end()) return nullptr;
  if (found->second->destroying && !any) return nullptr;
  return found->second.get();
}

Window* FindDialog(HWND hwnd) {
  Window* window = Find(hwnd);
  return window != nullptr && window->kind == WindowKind::kDialog ? window : nullptr;
}

// Linear search of the dialog's own control list by id; with duplicate ids the first in resource
// order wins. Returns null when `dialog` is not a live dialog, so a control handle passed as
// `dialog` finds nothing.
Window* FindControl(HWND dialog, int controlId) {
  Window* owner = FindDialog(dialog);
  if (owner == nullptr) return nullptr;
  for (HWND hwnd : owner->controls) {
    Window* control = Find(hwnd);
    if (control != nullptr && control->id == controlId) return control;
  }
  return nullptr;
}

// Takes ownership and hands out the next handle. Handles therefore rise in creation order, which
// CollectDialogs and GetDEDialog rely on.
HWND AddWindow(std::unique_ptr<Window> window) {
  const HWND hwnd = State().nextHandle++;
  window->hwnd = hwnd;
  State().windows[hwnd] = std::move(window);
  return hwnd;
}

void RemoveWindow(HWND hwnd) {
  State().windows.erase(hwnd);
}

void ClearWindows() {
  State().windows.clear();
}

// Appends the grids whose repaint is due, in handle order; `out` is not cleared first.
void CollectDirtyGrids(std::vector<HWND>& out) {
  for (const auto& [hwnd, window] : State().windows) {
    if (window->grid != nullptr && window->grid->dirty && !window->destroying) out.push_back(hwnd);
  }
}

void CollectDialogs(std::vector<HWND>& out) {
  // Handles grow as windows are made, so the map's order is the order of creation.
  for (const auto& [hwnd, window] : State().windows) {
    if (window->kind == WindowKind::kDialog && !window->destroying) out.push_back(hwnd);
  }
}

// The command sent has the control id in the low word, the notification code in the high word and
// the control's handle as lParam. That is how the dialog's handler tells which control spoke and
// why.
LRESULT NotifyOwner(Window& control, unsigned code) {
  return DESendMessage(control.parent, kWmCommand, MakeWParam(control.id, code),
                       static_cast<LPARAM>(control.hwnd));
}

}  // namespace detail

using detail::Find;
using detail::FindControl;
using detail::FindDialog;
using detail::State;
using detail::Window;
using detail::WindowKind;

namespace {

// Records a kBadControl fault naming the operation when the control is missing. The driver
// operations use UsableControl instead, which fails silently.
Window* ControlOrFault(HWND dialog, int controlId, const char* operation) {
  Window* control = FindControl(dialog, controlId);
  if (control == nullptr) {
    RecordHostFault(HostFaultKind::kBadControl, std::string(operation) + ": no control " +
                                                    std::to_string(controlId) + " in window " +
                                                    std::to_string(dialog));
  }
  return control;
}

// Bytes of storage per type code. A text control with no buffer size gets 61 bytes, which is 60
// characters plus the terminator. Unknown codes take the buffer size or 0, and 0 means no storage:
// GetControlPtr refuses it, and the update functions leave its text alone.
size_t StorageSize(int typeCode, int bufferSize) {
  switch (typeCode) {
    case kTypeDouble:
      return sizeof(double);
    case kTypeText:
      return bufferSize > 0 ? static_cast<size_t>(bufferSize) : 61;
    case kTypeInt16:
      return sizeof(int16_t);
    case kTypeInt32:
      return sizeof(intptr_t);
    case kTypeListInfo:
      return sizeof(ListInformationBlock);
    case kTypeObject:
      return sizeof(void*);
    case kTypeWindow:
      return sizeof(HWND);
    default:
      return bufferSize > 0 ? static_cast<size_t>(bufferSize) : 0;
  }
}

// The text a control shows for its stored value.
std::string StoredText(const Window& control) {
  // Doubles show two decimals, so 3.14159 reads "3.14". Text is read up to its NUL or storageSize
  // bytes, whichever comes first. Types without a number format show the control's text unchanged.
  const void* data = control.storage.data();
  char text[64];
  switch (control.typeCode) {
    case kTypeDouble: {
      double value;
      std::memcpy(&value, data, sizeof value);
      std::snprintf(text, sizeof text, "%.2f", value);
      return text;
    }
    case kTypeText: {
      const char* chars = static_cast<const char*>(data);
      return std::string(chars, strnlen(chars, control.storageSize));
    }
    case kTypeInt16: {
      int16_t value;
      std::memcpy(&value, data, sizeof value);
      return std::to_string(value);
    }
    case kTypeInt32: {
      intptr_t value;
      std::memcpy(&value, data, sizeof value);
      return std::to_string(value);
    }
    default:
      return control.text;
  }
}

// Stores a text the user typed (or the dialog set) into the control's storage.
void StoreText(Window& control, const std::string& text) {
  // Numbers are parsed from the leading digits, so "12abc" stores 12 and text with no number
  // stores 0. Types not listed leave the storage untouched.
  void* data = control.storage.data();
  switch (control.typeCode) {
    case kTypeDouble: {
      const double value = std::strtod(text.c_str(), nullptr);
      std::memcpy(data, &value, sizeof value);
      break;
    }
    case kTypeText: {
      char* chars = static_cast<char*>(data);
      // Text is cut to storageSize-1 bytes and the rest zero-filled, so the stored text is always
      // terminated; a 61-byte buffer keeps at most 60 characters.
      const size_t n = std::min(text.size(), control.storageSize - 1);
      std::memcpy(chars, text.data(), n);
      std::memset(chars + n, 0, control.storageSize - n);
      break;
    }
    case kTypeInt16: {
      const auto value = static_cast<int16_t>(std::strtol(text.c_str(), nullptr, 10));
      std::memcpy(data, &value, sizeof value);
      break;
    }
    case kTypeInt32: {
      const auto value = static_cast<intptr_t>(std::strtoll(text.c_str(), nullptr, 10));
      std::memcpy(data, &value, sizeof value);
      break;
    }
    default:
      break;
  }
}

std::unique_ptr<Window> MakeControl(HWND dialog, const DEControlResource& resource,
                                    const DEDialogResource& owner) {
  auto control = std::make_unique<Window>();
  control->kind = WindowKind::kControl;
  control->parent = dialog;
  control->id = resource.id;
  control->controlKind = resource.kind;
  control->typeCode = resource.typeCode;
  control->text = resource.caption != nullptr ? resource.caption : "";
  control->rect = resource.rect;
  control->storageSize = StorageSize(resource.typeCode, resource.bufferSize);
  // Storage is counted in max_align_t units, so the pointer GetControlPtr hands out suits any of
  // the stored types. The size is rounded up: 61 bytes in 16-byte units make 4 units, 64 bytes.
  const size_t units =
      (control->storageSize + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
  control->storage.assign(units, std::max_align_t{});
  if (units > 0) std::memset(control->storage.data(), 0, units * sizeof(std::max_align_t));
  // A text control's caption becomes its initial stored value, cut to the buffer like typed text.
  if (resource.typeCode == kTypeText) StoreText(*control, control->text);
  // Grid columns come from the dialog resource's column list. Those whose gridId matches this
  // control's id are taken in resource order, and all start visible.
  if (resource.kind == DEControlKind::kGrid) {
    control->grid = std::make_unique<detail::GridModel>();
    for (const DEGridColumnResource& column : owner.columns) {
      if (column.gridId != resource.id) continue;
      control->grid->columns.push_back(detail::GridColumn{
          column.columnId, column.width, column.title != nullptr ? column.title : "",
          column.editKind != nullptr ? column.editKind : "", true});
    }
  }
  return control;
}

// Holds a dialog object for the length of a call into it, so that a dialog destroying
// itself from its own handler is deleted only after the handler returns.
class CallHold {
 public:
  // Stack-allocated dialogs are not reference-counted, so for them the hold does nothing. For heap
  // objects, AddRef here and Release in the destructor bracket the call.
  explicit CallHold(CDEDialog* object)
      : object_(object != nullptr && !object->IsStackAllocated() ? object : nullptr) {
    if (object_ != nullptr) object_->AddRef();
  }
  ~CallHold() {
    if (object_ != nullptr) object_->Release();
  }
  CallHold(const CallHold&) = delete;
  CallHold& operator=(const CallHold&) = delete;

 private:
  CDEDialog* object_;
};

// Moves the dialog to the back of the order, dropping any earlier place it had. The old active
// dialog hears the deactivation before the new one hears the activation. Re-activating the current
// dialog sends nothing.
void Activate(HWND dialog) {
  auto& order = State().activation;
  const HWND previous = DEGetActiveDialog();
  if (previous == dialog) return;
  order.erase(std::remove(order.begin(), order.end(), dialog), order.end());
  order.push_back(dialog);
  if (Window* old = FindDialog(previous); old != nullptr && old->object != nullptr) {
    CallHold hold(old->object);
    old->object->OnDEActivate(previous, false);
  }
  if (Window* now = FindDialog(dialog); now != nullptr && now->object != nullptr) {
    CallHold hold(now->object);
    now->object->OnDEActivate(dialog, true);
  }
}

// Each turn first drains the message queue. Only when nothing was pumped are dirty grids painted
// and the driver asked to act. A missing driver, a false return, or reaching 100000 turns records
// a fault and sends Cancel. If the dialog survives its Cancel handler, it is destroyed with code
// 0. The result is the code DestroyDEDialog recorded, or 0 when none was.
LRESULT RunModal(HWND dialog) {
  constexpr int kMostTurns = 100000;
  for (int turn = 0; FindDialog(dialog) != nullptr; ++turn) {
    // `continue` still advances `turn`, so the limit counts turns spent pumping as well as turns
    // spent asking the driver.
    if (DEPumpMessages() > 0) continue;
    detail::PaintDirtyGrids();
    // Painting can call into the owner, which may end the dialog. The check after the driver
    // exists for the same reason.
    if (FindDialog(dialog) == nullptr) break;
    const bool acted = State().modalDriver && turn < kMostTurns && State().modalDriver(dialog);
    if (FindDialog(dialog) == nullptr) break;
    if (!acted) {
      RecordHostFault(HostFaultKind::kModalLeftOpen,
                      "dialog " + std::to_string(GetDEDialogID(dialog)) + " cancelled");
      DESendCommand(dialog, kIdCancel);
      if (FindDialog(dialog) != nullptr) DestroyDEDialog(dialog, 0);
    }
  }
  auto found = State().exitCodes.find(dialog);
  return found != State().exitCodes.end() ? found->second : 0;
}

}  // namespace

// Only sets the handle; registration in the window table happens in CreateDEDialog.
void AttachDialogObject(CDEDialog* object, HWND hwnd) {
  object->m_hWnd = hwnd;
}

bool IsModalDEKind(int kind) {
  return kind == kDEKindModal || kind == kDEKindModalChild || kind == kDEKindModalRecord;
}

// ---- CDEDialog ----

CDEDialog::CDEDialog(int dialogId, int kind) : m_dialogId(dialogId), m_kind(kind) {}

// Only the dialog id and kind are copied here (plus whatever CRefCountObject's copy does); the
// attached window is not.
CDEDialog::CDEDialog(const CDEDialog& other)
    : CRefCountObject(other), m_dialogId(other.m_dialogId), m_kind(other.m_kind) {}

// Uses `any`, so an object deleted while its window is being destroyed still clears the window's
// pointer to it. The window then takes the classless paths in DESendMessage.
CDEDialog::~CDEDialog() {
  // An object going while its window is open leaves the window without a class.
  if (Window* window = Find(m_hWnd, true); window != nullptr && window->object == this) {
    window->object = nullptr;
    window->holdsReference = false;
  }
}

// Like the copy constructor, only id and kind change; the window this object is attached to stays.
CDEDialog& CDEDialog::Assign(const CDEDialog& other) {
  if (this != &other) {
    m_dialogId = other.m_dialogId;
    m_kind = other.m_kind;
  }
  return *this;
}

void CDEDialog::SetIsStackAllocated(bool stackAllocated) {
  m_stackAllocated = stackAllocated;
}

// Only command messages reach a handler. wParam is split into the control id (low word) and the
// notification code (high word); all other messages return 0.
LRESULT CDEDialog::ProcessDEMessage(HWND hwnd, unsigned message, WPARAM wParam, LPARAM lParam) {
  if (message == kWmCommand) {
    return OnDECommand(hwnd, LowWord(wParam), static_cast<HWND>(lParam), HighWord(wParam));
  }
  return 0;
}

// For modal kinds the result is the exit code once the dialog has ended. For other kinds it is the
// new handle, or 0 if creation failed or the dialog ended during its own init.
LRESULT CDEDialog::ShowDEDialog(HWND parent, long lParam) {
  return CreateDEDialog(parent, m_kind, m_dialogId, lParam, -1, this);
}

LRESULT CDEDialog::ShowDEDialog(HWND parent) {
  return ShowDEDialog(parent, 0);
}

LRESULT CDEDialog::OnDEInit(HWND, LPARAM) {
  return 1;
}

// OK ends the dialog with exit code 1 and Cancel with 0. Other ids return 0 as unhandled.
LRESULT CDEDialog::OnDECommand(HWND hwnd, int id, HWND, unsigned) {
  if (id == kIdOk) {
    DestroyDEDialog(hwnd, 1);
    return 1;
  }
  if (id == kIdCancel) {
    DestroyDEDialog(hwnd, 0);
    return 1;
  }
  return 0;
}

void CDEDialog::OnDEActivate(HWND, bool) {}
void CDEDialog::OnDETabActivate(HWND, bool) {}
void CDEDialog::OnDETabLoaded(HWND) {}

HWND CDEDialog::GetDlgItem(int id) const {
  Window* control = FindControl(m_hWnd, id);
  return control != nullptr ? control->hwnd : 0;
}

void CDEDialog::MoveControl(int id, int x, int y, int width, int height) {
  if (Window* control = ControlOrFault(m_hWnd, id, "MoveControl")) {
    control->rect = DERect{x, y, width, height};
  }
}

// The page is created as a tab page owned by this dialog, so it is not activated. OnDETabLoaded is
// called only if the page is still alive after its OnDEInit.
HWND CDEDialog::AddTab(CDEDialog* page, LPARAM lParam) {
  if (page == nullptr) return 0;
  const auto hwnd = static_cast<HWND>(
      CreateDEDialog(m_hWnd, kDEKindTabPage, page->GetDialogId(), lParam, -1, page));
  if (hwnd != 0 && FindDialog(hwnd) != nullptr) {
    CallHold hold(page);
    page->OnDETabLoaded(hwnd);
  }
  return hwnd;
}

CDEDialog* CDEDialog::GetCDEDialogInstance(HWND hwnd) {
  Window* window = FindDialog(hwnd);
  return window != nullptr ? window->object : nullptr;
}

// ---- dialogs ----

void SetDEOrdinalLookup(DEOrdinalLookup lookup) {
  State().ordinalLookup = lookup;
}

// Created on first use and again after DEResetFramework or removal, so the frame handle can change
// between resets.
HWND DEFrameWindow() {
  if (State().frame == 0 || Find(State().frame) == nullptr) {
    auto frame = std::make_unique<Window>();
    frame->kind = WindowKind::kFrame;
    frame->caption = "Accounts";
    State().frame = detail::AddWindow(std::move(frame));
  }
  return State().frame;
}

// A missing resource or unknown parent records a fault and returns -1 for modal kinds, 0
// otherwise. Parent 0 means the frame window. Controls are created in resource order right after
// the dialog, so their handles follow its handle. With an object, a reference is taken unless it
// lives on the stack. Only without an object are the startup and command procedures looked up by
// ordinal.
LRESULT CreateDEDialog(HWND parent, int kind, int dialogId, LPARAM lParam, int reserved,
                       CDEDialog* object) {
  (void)reserved;
  const bool modal = IsModalDEKind(kind);
  const DEDialogResource* resource = FindDEDialogResource(dialogId);
  if (resource == nullptr) {
    RecordHostFault(HostFaultKind::kUnknownResource, "dialog " + std::to_string(dialogId));
    return modal ? -1 : 0;
  }
  if (parent != 0 && Find(parent) == nullptr) {
    RecordHostFault(HostFaultKind::kBadControl,
                    "CreateDEDialog: no parent window " + std::to_string(parent));
    return modal ? -1 : 0;
  }
  auto window = std::make_unique<Window>();
  window->kind = WindowKind::kDialog;
  window->parent = parent != 0 ? parent : DEFrameWindow();
  window->dialogId = dialogId;
  window->dialogKind = kind;
  window->type = resource->type;
  window->resource = resource;
  window->caption = resource->caption != nullptr ? resource->caption : "";
  window->rect = DERect{0, 0, resource->width, resource->height};
  Window* dialogWindow = window.get();
  const HWND hwnd = detail::AddWindow(std::move(window));
  for (const DEControlResource& control : resource->controls) {
    dialogWindow->controls.push_back(detail::AddWindow(MakeControl(hwnd, control, *resource)));
  }
  DEStartupProc startup = nullptr;
  if (object != nullptr) {
    AttachDialogObject(object, hwnd);
    dialogWindow->object = object;
    if (!object->IsStackAllocated()) {
      object->AddRef();
      dialogWindow->holdsReference = true;
    }
  } else if (State().ordinalLookup != nullptr) {
    if (resource->startupOrdinal != 0) {
      startup = reinterpret_cast<DEStartupProc>(State().ordinalLookup(resource->startupOrdinal));
    }
    if (resource->commandOrdinal != 0) {
      dialogWindow->commandProc =
          reinterpret_cast<DECommandProc>(State().ordinalLookup(resource->commandOrdinal));
    }
  }
  // Activation comes before init, so a dialog hears OnDEActivate before OnDEInit. Tab pages never
  // take activation here.
  if (kind != kDEKindTabPage) Activate(hwnd);
  if (object != nullptr) {
    CallHold hold(object);
    object->OnDEInit(hwnd, lParam);
  } else if (startup != nullptr) {
    startup(hwnd, lParam);
  }
  // Modal kinds do not return until the loop sees the dialog gone.
  if (modal) return RunModal(hwnd);
  return FindDialog(hwnd) != nullptr ? static_cast<LRESULT>(hwnd) : 0;
}

// The dialog is marked destroying first, so lookups made during the teardown and its callbacks
// skip it. Owned dialogs are destroyed first, each with code 0. Then come its timers and controls,
// the recorded exit code, detaching the object and removing the window. Destroying a handle that
// is not a live dialog does nothing.
void DestroyDEDialog(HWND dialog, int exitCode) {
  Window* window = FindDialog(dialog);
  if (window == nullptr) return;
  window->destroying = true;
  std::vector<HWND> children;
  for (const auto& [hwnd, other] : State().windows) {
    if (other->kind == WindowKind::kDialog && other->parent == dialog && !other->destroying) {
      children.push_back(hwnd);
    }
  }
  for (HWND child : children) DestroyDEDialog(child, 0);
  detail::DropTimersOf(dialog);
  for (HWND control : window->controls) detail::RemoveWindow(control);
  State().exitCodes[dialog] = exitCode;
  State().lastExitCode = exitCode;
  CDEDialog* object = window->object;
  const bool held = window->holdsReference;
  // The object is detached only if it still points at this dialog; an object already re-attached
  // elsewhere keeps its handle.
  if (object != nullptr && object->GetHwnd() == dialog) AttachDialogObject(object, 0);
  auto& order = State().activation;
  const bool wasActive = !order.empty() && order.back() == dialog;
  order.erase(std::remove(order.begin(), order.end(), dialog), order.end());
  detail::RemoveWindow(dialog);
  // The reference is released only after the window is gone, so if this frees the object its
  // destructor finds no window to detach.
  if (held) object->Release();
  // Only when the destroyed dialog was the active one does the new top of the order hear an
  // activation. That dialog gets no deactivation call first.
  if (wasActive) {
    if (Window* now = FindDialog(DEGetActiveDialog()); now != nullptr && now->object != nullptr) {
      CallHold hold(now->object);
      now->object->OnDEActivate(now->hwnd, true);
    }
  }
}

int GetLastDEExitCode() {
  return State().lastExitCode;
}

bool IsDEDialog(HWND hwnd) {
  return FindDialog(hwnd) != nullptr;
}

// Searches breadth first among dialogs owned, level by level, by `dialog`. Failing that, or when
// `dialog` is 0, it returns the newest live dialog with the id anywhere. Reverse map order is
// newest first because handles grow.
HWND GetDEDialog(HWND dialog, int dialogId) {
  // Owned dialogs first, breadth first.
  std::vector<HWND> level{dialog};
  while (dialog != 0 && !level.empty()) {
    std::vector<HWND> next;
    for (const auto& [hwnd, other] : State().windows) {
      if (other->kind != WindowKind::kDialog || other->destroying) continue;
      if (std::find(level.begin(), level.end(), other->parent) == level.end()) continue;
      if (other->dialogId == dialogId) return hwnd;
      next.push_back(hwnd);
    }
    level = std::move(next);
  }
  for (auto it = State().windows.rbegin(); it != State().windows.rend(); ++it) {
    const Window& other = *it->second;
    if (other.kind == WindowKind::kDialog && !other.destroying && other.dialogId == dialogId) {
      return it->first;
    }
  }
  return 0;
}

// Returns the oldest live dialog owned by `dialog`; id 0 matches any id.
HWND GetDEDialogChild(HWND dialog, int dialogId) {
  for (const auto& [hwnd, other] : State().windows) {
    if (other->kind == WindowKind::kDialog && !other->destroying && other->parent == dialog &&
        (dialogId == 0 || other->dialogId == dialogId)) {
      return hwnd;
    }
  }
  return 0;
}

// A control gives its dialog. A dialog gives its owner only when the owner is a live dialog, so
// top-level dialogs (owned by the frame) give 0.
HWND GetDEDialogParent(HWND dialog) {
  Window* window = Find(dialog);
  if (window == nullptr) return 0;
  if (window->kind == WindowKind::kControl) return window->parent;
  return FindDialog(window->parent) != nullptr ? window->parent : 0;
}

int GetDEDialogType(HWND dialog) {
  Window* window = FindDialog(dialog);
  return window != nullptr ? window->type : 0;
}

void SetDEDialogType(HWND dialog, int type) {
  if (Window* window = FindDialog(dialog)) window->type = type;
}

int GetDEDialogID(HWND dialog) {
  Window* window = FindDialog(dialog);
  return window != nullptr ? window->dialogId : 0;
}

// Scans from the most recent end and skips handles that are no longer live dialogs.
HWND DEGetActiveDialog() {
  const auto& order = State().activation;
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    if (FindDialog(*it) != nullptr) return *it;
  }
  return 0;
}

// Copies each control's stored value into its shown text, the reverse of typing. Controls without
// storage keep their text.
void UpdateDEDialog(HWND dialog) {
  Window* window = FindDialog(dialog);
  if (window == nullptr) return;
  for (HWND hwnd : window->controls) {
    Window* control = Find(hwnd);
    if (control != nullptr && control->storageSize > 0) control->text = StoredText(*control);
  }
}

void DESetStartupFocus(HWND dialog, int controlId) {
  DESetFocus(dialog, controlId);
}

void DESetValidate(HWND dialog, bool validate) {
  if (Window* window = FindDialog(dialog)) window->validate = validate;
}

bool DEGetValidate(HWND dialog) {
  Window* window = FindDialog(dialog);
  return window != nullptr && window->validate;
}

// The type code must match exactly, or a fault is recorded and null returned. The pointer stays
// valid only until the control is removed with its dialog.
void* GetControlPtr(HWND dialog, int controlId, int typeCode) {
  Window* control = ControlOrFault(dialog, controlId, "GetControlPtr");
  if (control == nullptr) return nullptr;
  if (control->typeCode != typeCode || control->storageSize == 0) {
    RecordHostFault(HostFaultKind::kBadControl, "GetControlPtr: control " +
                                                    std::to_string(controlId) + " has type code " +
                                                    std::to_string(control->typeCode) +
                                                    ", asked for " + std::to_string(typeCode));
    return nullptr;
  }
  return control->storage.data();
}

size_t GetControlStorageSize(HWND dialog, int controlId) {
  Window* control = FindControl(dialog, controlId);
  return control != nullptr ? control->storageSize : 0;
}

void UpdateDEControl(HWND dialog, int controlId) {
  if (Window* control = ControlOrFault(dialog, controlId, "UpdateDEControl")) {
    if (control->storageSize > 0) control->text = StoredText(*control);
  }
}

// A text control shows its stored (possibly cut) text. Other types show the text as given, even
// though storage holds the parsed number: "12abc" on an int16 field stores 12 but shows "12abc".
void DESetControlText(HWND dialog, int controlId, const std::string& text) {
  if (Window* control = ControlOrFault(dialog, controlId, "DESetControlText")) {
    StoreText(*control, text);
    control->text = control->typeCode == kTypeText ? StoredText(*control) : text;
  }
}

std::string DEGetControlText(HWND dialog, int controlId) {
  Window* control = ControlOrFault(dialog, controlId, "DEGetControlText");
  return control != nullptr ? control->text : std::string();
}

void DEEnableControl(HWND dialog, int controlId, bool enabled) {
  if (Window* control = ControlOrFault(dialog, controlId, "DEEnableControl")) {
    control->enabled = enabled;
  }
}

bool DEIsControlEnabled(HWND dialog, int controlId) {
  Window* control = ControlOrFault(dialog, controlId, "DEIsControlEnabled");
  return control != nullptr && control->enabled;
}

void DEShowControl(HWND dialog, int controlId, bool visible) {
  if (Window* control = ControlOrFault(dialog, controlId, "DEShowControl")) {
    control->visible = visible;
  }
}

bool DEIsControlVisible(HWND dialog, int controlId) {
  Window* control = ControlOrFault(dialog, controlId, "DEIsControlVisible");
  return control != nullptr && control->visible;
}

void DESetCheck(HWND dialog, int controlId, bool checked) {
  if (Window* control = ControlOrFault(dialog, controlId, "DESetCheck")) {
    control->checked = checked;
  }
}

bool DEGetCheck(HWND dialog, int controlId) {
  Window* control = ControlOrFault(dialog, controlId, "DEGetCheck");
  return control != nullptr && control->checked;
}

void DESetModified(HWND dialog, int controlId, bool modified) {
  if (Window* control = ControlOrFault(dialog, controlId, "DESetModified")) {
    control->modified = modified;
  }
}

bool DEGetModified(HWND dialog, int controlId) {
  Window* control = ControlOrFault(dialog, controlId, "DEGetModified");
  return control != nullptr && control->modified;
}

void DESetFocus(HWND dialog, int controlId) {
  if (ControlOrFault(dialog, controlId, "DESetFocus") != nullptr) {
    // A control found by ControlOrFault implies its dialog is live, so FindDialog cannot be null
    // here. The focus is stored as a control id, not a handle.
    FindDialog(dialog)->focus = controlId;
  }
}

int DEGetFocus(HWND dialog) {
  Window* window = FindDialog(dialog);
  return window != nullptr ? window->focus : 0;
}

DERect DEGetControlRect(HWND dialog, int controlId) {
  Window* control = ControlOrFault(dialog, controlId, "DEGetControlRect");
  return control != nullptr ? control->rect : DERect{};
}

void DESetCaption(HWND dialog, const std::string& caption) {
  if (Window* window = FindDialog(dialog)) window->caption = caption;
}

std::string DEGetCaption(HWND dialog) {
  Window* window = FindDialog(dialog);
  return window != nullptr ? window->caption : std::string();
}

DERect DEGetDialogRect(HWND dialog) {
  Window* window = FindDialog(dialog);
  return window != nullptr ? window->rect : DERect{};
}

void DEMoveDialog(HWND dialog, const DERect& rect) {
  if (Window* window = FindDialog(dialog)) window->rect = rect;
}

// Entries are appended, so the returned index is the new count minus one. The result is -1 only
// when the control is missing.
int DEComboAdd(HWND dialog, int controlId, const std::string& text, intptr_t data) {
  Window* control = ControlOrFault(dialog, controlId, "DEComboAdd");
  if (control == nullptr) return -1;
  control->combo.push_back(detail::ComboEntry{text, data});
  return static_cast<int>(control->combo.size()) - 1;
}

void DEComboClear(HWND dialog, int controlId) {
  if (Window* control = ControlOrFault(dialog, controlId, "DEComboClear")) {
    control->combo.clear();
    control->comboSelection = -1;
  }
}

int DEComboCount(HWND dialog, int controlId) {
  Window* control = ControlOrFault(dialog, controlId, "DEComboCount");
  return control != nullptr ? static_cast<int>(control->combo.size()) : 0;
}

std::string DEComboText(HWND dialog, int controlId, int index) {
  Window* control = ControlOrFault(dialog, controlId, "DEComboText");
  if (control == nullptr || index < 0 || index >= static_cast<int>(control->combo.size())) {
    return {};
  }
  return control->combo[static_cast<size_t>(index)].text;
}

intptr_t DEComboData(HWND dialog, int controlId, int index) {
  Window* control = ControlOrFault(dialog, controlId, "DEComboData");
  if (control == nullptr || index < 0 || index >= static_cast<int>(control->combo.size())) {
    return 0;
  }
  return control->combo[static_cast<size_t>(index)].data;
}

// An out-of-range index, including -1, clears both the selection and the shown text.
void DEComboSelect(HWND dialog, int controlId, int index) {
  if (Window* control = ControlOrFault(dialog, controlId, "DEComboSelect")) {
    const bool valid = index >= 0 && index < static_cast<int>(control->combo.size());
    control->comboSelection = valid ? index : -1;
    control->text = valid ? control->combo[static_cast<size_t>(index)].text : std::string();
  }
}

int DEComboSelection(HWND dialog, int controlId) {
  Window* control = ControlOrFault(dialog, controlId, "DEComboSelection");
  return control != nullptr ? control->comboSelection : -1;
}

// Routing: the frame window goes to the frame handler. Anything that is not a live dialog,
// controls and unknown handles alike, goes to the control procedure. A dialog with an object goes
// to ProcessDEMessage under a call hold. Otherwise a command goes to the ordinal command
// procedure, and lastly OK and Cancel get the default handling.
LRESULT DESendMessage(HWND dialog, unsigned message, WPARAM wParam, LPARAM lParam) {
  if (dialog != 0 && dialog == State().frame && Find(dialog) != nullptr) {
    return detail::FrameWindowMessage(message, wParam, lParam);
  }
  Window* window = FindDialog(dialog);
  // A control's messages (sent or posted) go to the control's own procedure.
  if (window == nullptr) return detail::ControlMessage(dialog, message, wParam, lParam);
  if (window->object != nullptr) {
    CDEDialog* object = window->object;
    CallHold hold(object);
    return object->ProcessDEMessage(dialog, message, wParam, lParam);
  }
  if (message == kWmCommand && window->commandProc != nullptr) {
    return window->commandProc(dialog, LowWord(wParam), static_cast<HWND>(lParam),
                               HighWord(wParam));
  }
  // A dialog without a class or procedure: OK and Cancel end it as the base class would.
  if (message == kWmCommand && (LowWord(wParam) == kIdOk || LowWord(wParam) == kIdCancel)) {
    DestroyDEDialog(dialog, LowWord(wParam) == kIdOk ? 1 : 0);
    return 1;
  }
  return 0;
}

// The id and notification code are packed into wParam the same way NotifyOwner packs them.
LRESULT DESendCommand(HWND dialog, int id, unsigned code, HWND control) {
  return DESendMessage(dialog, kWmCommand, MakeWParam(id, code), static_cast<LPARAM>(control));
}

// The same name always gives the same number. New names are numbered consecutively from
// kFirstRegisteredMessage in first-registration order. A null name is the same key as "", and the
// table survives DEResetFramework.
unsigned RegisterWindowMessage(const char* name) {
  auto& registered = State().registeredMessages;
  const std::string key = name != nullptr ? name : "";
  auto found = registered.find(key);
  if (found != registered.end()) return found->second;
  const auto number = kFirstRegisteredMessage + static_cast<unsigned>(registered.size());
  registered.emplace(key, number);
  return number;
}

// Each pass picks the first live dialog whose owner is not a live dialog and destroys it, taking
// its owned dialogs along. The scan restarts every time because destroying changes the map. The
// handle counter, registered messages, modal driver and ordinal lookup are not reset.
void DEResetFramework() {
  // Top-level dialogs first: each takes the dialogs it owns with it.
  for (;;) {
    HWND top = 0;
    for (const auto& [hwnd, window] : State().windows) {
      if (window->kind == WindowKind::kDialog && !window->destroying &&
          FindDialog(window->parent) == nullptr) {
        top = hwnd;
        break;
      }
    }
    if (top == 0) break;
    DestroyDEDialog(top, 0);
  }
  detail::ClearWindows();
  State().frame = 0;
  State().activation.clear();
  State().exitCodes.clear();
  State().lastExitCode = 0;
  detail::ResetQueue();
  detail::ResetMeters();
}

size_t DEWindowCount() {
  return State().windows.size();
}

// ---- the driver's operations on fields ----

DEModalDriver SetDEModalDriver(DEModalDriver driver) {
  DEModalDriver previous = std::move(State().modalDriver);
  State().modalDriver = std::move(driver);
  return previous;
}

namespace {
// Disabled, hidden and unknown controls all yield null without recording a fault, which is why the
// driver operations just return false.
Window* UsableControl(HWND dialog, int controlId) {
  Window* control = FindControl(dialog, controlId);
  return control != nullptr && control->enabled && control->visible ? control : nullptr;
}
}  // namespace

// Focus moves to the field before the notification, so the handler sees this control as focused
// when it hears the change.
bool DETypeText(HWND dialog, int controlId, const std::string& text) {
  Window* control = UsableControl(dialog, controlId);
  if (control == nullptr) return false;
  StoreText(*control, text);
  control->text = control->typeCode == kTypeText ? StoredText(*control) : text;
  control->modified = true;
  DESetFocus(dialog, controlId);
  detail::NotifyOwner(*control, kNotifyEditChange);
  return true;
}

// Leaving does not clear the modified flag. Once typed into, a field sends 512 on every later
// leave until something resets the flag with DESetModified.
bool DELeaveField(HWND dialog, int controlId) {
  Window* control = UsableControl(dialog, controlId);
  if (control == nullptr) return false;
  Window* owner = FindDialog(dialog);
  if (control->modified && owner->validate) detail::NotifyOwner(*control, kNotifyFieldLeft);
  return true;
}

bool DEConfirmField(HWND dialog, int controlId) {
  Window* control = UsableControl(dialog, controlId);
  if (control == nullptr) return false;
  detail::NotifyOwner(*control, kNotifyConfirm);
  return true;
}

bool DERequestList(HWND dialog, int controlId) {
  Window* control = UsableControl(dialog, controlId);
  if (control == nullptr) return false;
  detail::NotifyOwner(*control, kNotifyOpenList);
  return true;
}

// A check box flips and a radio button turns on before the command is sent, so the handler reads
// the new state. The notification code is 0.
bool DEClick(HWND dialog, int controlId) {
  Window* control = UsableControl(dialog, controlId);
  if (control == nullptr) return false;
  if (control->controlKind == DEControlKind::kCheckBox) control->checked = !control->checked;
  if (control->controlKind == DEControlKind::kRadio) control->checked = true;
  DESendCommand(dialog, controlId, 0, control->hwnd);
  return true;
}

// An out-of-range index returns false without changing the selection or notifying.
bool DEChooseEntry(HWND dialog, int controlId, int index) {
  Window* control = UsableControl(dialog, controlId);
  if (control == nullptr || index < 0 || index >= static_cast<int>(control->combo.size())) {
    return false;
  }
  DEComboSelect(dialog, controlId, index);
  detail::NotifyOwner(*control, kNotifySelChange);
  return true;
}

// Handles that are not live dialogs are ignored, so nothing is recorded and no one is notified.
void DEActivate(HWND dialog) {
  if (FindDialog(dialog) != nullptr) Activate(dialog);
}

}  // namespace vl40::host
