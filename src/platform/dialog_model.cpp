// The headless dialog model: controls, the messages a procedure hears, the host.
#include "platform/dialog_model.h"

#include <algorithm>
#include <atomic>

namespace vl40::platform {

namespace {

// The installed host, shared by every dialog and message box in the process; null until
// SetDialogHost installs one.
std::atomic<DialogHost*> g_host{nullptr};

// Password edits count as edits, so they accept typing and report EN_CHANGE too.
bool IsEdit(const DialogControl& control) {
  return control.kind == ControlKind::kEdit || control.kind == ControlKind::kPasswordEdit;
}

}  // namespace

// Controls are copied from the template, so changes never reach the resource; the rect starts at
// the origin with the template's width and height.
DialogWindow::DialogWindow(const DialogTemplate& resource, DialogProcedure procedure, void* owner)
    : resource_id_(resource.resource_id),
      caption_(resource.caption),
      procedure_(procedure),
      owner_(owner),
      controls_(resource.controls),
      rect_{0, 0, resource.width, resource.height} {}

DialogControl* DialogWindow::Find(int id) {
  for (DialogControl& control : controls_) {
    // Id -1 never matches, so unaddressed static texts stay out of reach; with duplicate ids the
    // first control wins.
    if (control.id == id && id != -1) return &control;
  }
  return nullptr;
}

const DialogControl* DialogWindow::Find(int id) const {
  for (const DialogControl& control : controls_) {
    if (control.id == id && id != -1) return &control;
  }
  return nullptr;
}

std::string DialogWindow::Text(int id) const {
  const DialogControl* control = Find(id);
  return control != nullptr ? control->text : std::string();
}

void DialogWindow::SetText(int id, std::string_view text) {
  DialogControl* control = Find(id);
  if (control == nullptr) return;
  // A program may set more text than the user could type: the limit binds typing only.
  control->text.assign(text);
  // Only edits notify, and only after the text is stored, so a procedure reading the control on
  // EN_CHANGE sees the new text.
  if (IsEdit(*control)) Send(kWmCommand, MakeCommand(id, kEnChange), 0);
}

bool DialogWindow::Checked(int id) const {
  const DialogControl* control = Find(id);
  return control != nullptr && control->checked;
}

void DialogWindow::SetChecked(int id, bool checked) {
  if (DialogControl* control = Find(id)) control->checked = checked;
}

bool DialogWindow::Enabled(int id) const {
  const DialogControl* control = Find(id);
  return control != nullptr && control->enabled;
}

void DialogWindow::Enable(int id, bool enabled) {
  if (DialogControl* control = Find(id)) control->enabled = enabled;
}

size_t DialogWindow::Limit(int id) const {
  const DialogControl* control = Find(id);
  return control != nullptr ? control->limit : 0;
}

void DialogWindow::LimitText(int id, size_t limit) {
  if (DialogControl* control = Find(id)) control->limit = limit;
}

// Only marks the dialog; DialogBoxParam and the host notice ended() afterwards, and later Type and
// Click calls are refused.
void DialogWindow::End(intptr_t result) {
  ended_ = true;
  result_ = result;
}

bool DialogWindow::Type(int id, std::string_view text) {
  DialogControl* control = Find(id);
  if (control == nullptr || !control->enabled || !IsEdit(*control) || ended_) return false;
  // A limit of 0 means none; with limit 4, typing "abcdef" stores "abcd".
  if (control->limit != 0 && text.size() > control->limit) text = text.substr(0, control->limit);
  control->text.assign(text);
  Send(kWmCommand, MakeCommand(id, kEnChange), 0);
  return true;
}

bool DialogWindow::Click(int id) {
  DialogControl* control = Find(id);
  if (control == nullptr || !control->enabled || ended_) return false;
  // The toggle comes before BN_CLICKED, so the procedure already sees the new state.
  if (control->kind == ControlKind::kCheckBox) control->checked = !control->checked;
  Send(kWmCommand, MakeCommand(id, kBnClicked), 0);
  return true;
}

intptr_t DialogWindow::Send(unsigned message, uintptr_t wparam, intptr_t lparam) {
  return procedure_ != nullptr ? procedure_(this, message, wparam, lparam) : 0;
}

// By default every window's client area is the desktop, so centring over an owner centres on the
// desktop.
Rect DialogHost::ClientRect(void* /*window*/) const {
  return Desktop();
}

DialogHost* SetDialogHost(DialogHost* host) {
  return g_host.exchange(host);
}

DialogHost* CurrentDialogHost() {
  return g_host.load();
}

intptr_t DialogBoxParam(const DialogTemplate& resource, void* owner, DialogProcedure procedure,
                        intptr_t param) {
  DialogHost* host = CurrentDialogHost();
  // Returns -1 before any message is sent, so the procedure never hears WM_INITDIALOG.
  if (owner == nullptr || host == nullptr) return -1;
  DialogWindow dialog(resource, procedure, owner);
  dialog.Send(kWmInitDialog, 0, param);
  // The procedure may end the dialog during WM_INITDIALOG; then the host is never asked to run it.
  if (!dialog.ended()) host->Run(dialog);
  // A dialog still open after Run is cancelled through its procedure; if it still does not end,
  // kIdCancel is returned anyway.
  if (!dialog.ended()) dialog.Send(kWmCommand, MakeCommand(kIdCancel, kBnClicked), 0);
  return dialog.ended() ? dialog.result() : kIdCancel;
}

int MessageBox(void* owner, const std::string& text, const std::string& caption, unsigned type) {
  DialogHost* host = CurrentDialogHost();
  return host != nullptr ? host->ShowMessage(owner, text, caption, type) : 0;
}

Rect CentredRect(const Rect& dialog, const Rect* parent_client, const Rect& desktop) {
  const int width = dialog.Width();
  const int height = dialog.Height();
  const Rect& over = parent_client != nullptr ? *parent_client : desktop;
  Rect r;
  // For example, a 200-wide dialog over an area with left 0 and width 1024 gets left (1024 - 200)
  // / 2 = 412.
  r.left = over.left + (over.Width() - width) / 2;
  r.top = over.top + (over.Height() - height) / 2;
  if (parent_client != nullptr) {
    // Back inside the desktop: right and bottom first, then left and top at 0.
    if (r.left + width > desktop.right) r.left = desktop.right - width;
    if (r.top + height > desktop.bottom) r.top = desktop.bottom - height;
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
  }
  r.right = r.left + width;
  r.bottom = r.top + height;
  return r;
}

void CentreDialog(DialogWindow& dialog) {
  DialogHost* host = CurrentDialogHost();
  // Without a host the desktop is taken as 1024 by 768.
  const Rect desktop = host != nullptr ? host->Desktop() : Rect{0, 0, 1024, 768};
  if (dialog.owner() != nullptr && host != nullptr) {
    const Rect parent = host->ClientRect(dialog.owner());
    dialog.Move(CentredRect(dialog.rect(), &parent, desktop));
  } else {
    dialog.Move(CentredRect(dialog.rect(), nullptr, desktop));
  }
}

}  // namespace vl40::platform
