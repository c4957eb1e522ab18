// Dialogs without a screen: a headless model of modal dialogs and message boxes.
// A dialog is a set of controls by id, each with its text, check and enabled state;
// its dialog procedure receives the Windows messages it was written for
// (WM_INITDIALOG, WM_COMMAND with EN_CHANGE or BN_CLICKED) and acts on the model.
// Whoever plays the user - a test, or a script - is the DialogHost: it reads the
// controls, types and clicks until the dialog ends.
//
// Linux clients of the driver pass no window at all, and no host is installed by
// default, so there a dialog "cannot be shown" exactly as on a machine without a
// desktop.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vl40::platform {

// Message numbers and codes as the procedures know them.
constexpr unsigned kWmInitDialog = 0x0110;
constexpr unsigned kWmCommand = 0x0111;
constexpr uint16_t kBnClicked = 0;
constexpr uint16_t kEnChange = 0x0300;
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
// Message box types and answers used here.
constexpr unsigned kMbOk = 0x0000;
constexpr unsigned kMbIconExclamation = 0x0030;

// WM_COMMAND's first parameter: control id in the low word, notification above.
constexpr uintptr_t MakeCommand(int id, uint16_t code) {
  return (static_cast<uintptr_t>(code) << 16) | (static_cast<uintptr_t>(id) & 0xFFFF);
}
constexpr int CommandId(uintptr_t wparam) {
  return static_cast<int>(wparam & 0xFFFF);
}
constexpr uint16_t CommandCode(uintptr_t wparam) {
  return static_cast<uint16_t>((wparam >> 16) & 0xFFFF);
}

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

enum class ControlKind : uint8_t { kStatic, kEdit, kPasswordEdit, kCheckBox, kButton };

struct DialogControl {
  int id = 0;  // -1 for static texts nobody addresses
  ControlKind kind = ControlKind::kStatic;
  std::string text;
  bool checked = false;
  bool enabled = true;
  size_t limit = 0;  // edits: most characters the user can type, 0 = no limit set
};

// A dialog resource: id, caption, size in dialog units and controls.
struct DialogTemplate {
  int resource_id = 0;
  std::string caption;
  int width = 0;
  int height = 0;
  std::vector<DialogControl> controls;
};

// A dialog procedure as exported: window, message, two message parameters. The
// window is the DialogWindow being run.
using DialogProcedure = intptr_t (*)(void* window, unsigned message, uintptr_t wparam,
                                     intptr_t lparam);

class DialogWindow {
 public:
  DialogWindow(const DialogTemplate& resource, DialogProcedure procedure, void* owner);
  DialogWindow(const DialogWindow&) = delete;
  DialogWindow& operator=(const DialogWindow&) = delete;

  int resource_id() const { return resource_id_; }
  const std::string& caption() const { return caption_; }
  void* owner() const { return owner_; }

  // What a procedure does to its own dialog (the Windows calls in brackets). Unknown
  // ids are ignored (reads give empty, false).
  std::string Text(int id) const;               // GetDlgItemText
  void SetText(int id, std::string_view text);  // SetDlgItemText; edits report EN_CHANGE
  bool Checked(int id) const;                   // IsDlgButtonChecked
  void SetChecked(int id, bool checked);        // CheckDlgButton
  bool Enabled(int id) const;                   // IsWindowEnabled
  void Enable(int id, bool enabled);            // EnableWindow
  size_t Limit(int id) const;
  void LimitText(int id, size_t limit);  // EM_LIMITTEXT
  void End(intptr_t result);             // EndDialog
  const Rect& rect() const { return rect_; }
  void Move(const Rect& rect) { rect_ = rect; }  // SetWindowPos
  // The procedure's own pointer (what it keeps with the window).
  intptr_t user_data = 0;

  bool ended() const { return ended_; }
  intptr_t result() const { return result_; }

  // What the user does. Typing into a disabled control or clicking one does nothing
  // (false); typed text is cut to the control's limit.
  bool Type(int id, std::string_view text);
  bool Click(int id);  // a check box toggles, then the procedure hears BN_CLICKED

  intptr_t Send(unsigned message, uintptr_t wparam, intptr_t lparam);

 private:
  DialogControl* Find(int id);
  const DialogControl* Find(int id) const;

  int resource_id_;
  std::string caption_;
  DialogProcedure procedure_;
  void* owner_;
  std::vector<DialogControl> controls_;
  Rect rect_;
  bool ended_ = false;
  intptr_t result_ = 0;
};

// Plays the user of modal dialogs and message boxes.
class DialogHost {
 public:
  virtual ~DialogHost() = default;
  // Acts on the dialog (after WM_INITDIALOG) until it ends. A dialog left open when
  // Run returns is cancelled, as the Escape key would.
  virtual void Run(DialogWindow& dialog) = 0;
  // Shows a message box; the answer is the id of the button pressed.
  virtual int ShowMessage(void* owner, const std::string& text, const std::string& caption,
                          unsigned type) = 0;
  virtual Rect Desktop() const { return Rect{0, 0, 1024, 768}; }
  // The client area of an owner window in screen terms; the desktop when unknown.
  virtual Rect ClientRect(void* window) const;
};

// Installs the host; returns the previous one. Null: no dialogs can be shown.
DialogHost* SetDialogHost(DialogHost* host);
DialogHost* CurrentDialogHost();

// DialogBoxParam: runs the dialog modally over `owner` with `param` as the
// WM_INITDIALOG parameter and returns its result; -1 when it cannot be shown (no
// owner window or no host).
intptr_t DialogBoxParam(const DialogTemplate& resource, void* owner, DialogProcedure procedure,
                        intptr_t param);
// MessageBox: the answer, or 0 when it cannot be shown.
int MessageBox(void* owner, const std::string& text, const std::string& caption, unsigned type);

// Where a dialog goes when it is centred: over the parent's client area when there is
// a parent, then moved back inside the desktop (right and bottom edges first, then
// left and top clamped at 0); without a parent, centred on the desktop.
Rect CentredRect(const Rect& dialog, const Rect* parent_client, const Rect& desktop);
// Centres a dialog over its owner (the host tells where things are).
void CentreDialog(DialogWindow& dialog);

}  // namespace vl40::platform
