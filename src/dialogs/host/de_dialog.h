// The host's data-entry dialog framework, headless: dialogs built from registered resources
// (resources.h), their controls with typed storage, the handle table, and CDEDialog, the base
// of every dialog class. Nothing is drawn; a driver (de_driver.h) plays the user.
//
// A dialog is created by CreateDEDialog with a kind: kinds 10, 13 and 21 are modal (the call
// runs a nested message loop and returns the exit code once the dialog is destroyed); other
// kinds are modeless and the call returns the window. The dialog's class (a CDEDialog) or,
// for a dialog without one, its procedures exported by ordinal receive the messages:
// ProcessDEMessage sees every message, and the base passes commands on to OnDECommand.
#pragma once

#include <cstdint>
#include <string>

#include "dialogs/host/host_types.h"
#include "dialogs/host/resources.h"
#include "dialogs/objects/ref_count.h"

namespace vl40::host {

// Dialog kinds the framework runs modally.
constexpr int kDEKindModal = 10;
constexpr int kDEKindModalChild = 13;
constexpr int kDEKindModalRecord = 21;
// A modeless dialog and a tab page (AddTab).
constexpr int kDEKindModeless = 1;
constexpr int kDEKindTabPage = 2;
bool IsModalDEKind(int kind);

class CDEDialog : public CRefCountObject {
 public:
  CDEDialog(int dialogId, int kind);
  CDEDialog(const CDEDialog& other);

  // Assignment goes through the virtual Assign, which holds the assignment's slot: a virtual
  // operator= itself would be hidden by every derived class's own.
  CDEDialog& operator=(const CDEDialog& other) { return Assign(other); }

  // Virtual operations in this order; a derived class's own follow.
  ~CDEDialog() override;
  virtual CDEDialog& Assign(const CDEDialog& other);
  // A dialog object that lives on the stack: the framework holds no reference to it.
  virtual void SetIsStackAllocated(bool stackAllocated);
  // Every message to the dialog; the base passes kWmCommand on to OnDECommand.
  virtual LRESULT ProcessDEMessage(HWND hwnd, unsigned message, WPARAM wParam, LPARAM lParam);
  // Creates the dialog over `parent` with lParam as its start-up argument: the window, or
  // for a modal kind the exit code.
  virtual LRESULT ShowDEDialog(HWND parent, long lParam);
  virtual LRESULT ShowDEDialog(HWND parent);
  // After the controls exist and before the dialog is shown.
  virtual LRESULT OnDEInit(HWND hwnd, LPARAM lParam);
  // A command: a button, a menu entry or a control's notification `code`. The base ends the
  // dialog on OK (exit code 1) and Cancel (exit code 0).
  virtual LRESULT OnDECommand(HWND hwnd, int id, HWND control, unsigned code);
  virtual void OnDEActivate(HWND hwnd, bool active);
  virtual void OnDETabActivate(HWND hwnd, bool active);
  virtual void OnDETabLoaded(HWND hwnd);

  HWND GetHwnd() const { return m_hWnd; }
  HWND GetDlgItem(int id) const;
  // Moves and sizes a control (dialog units).
  void MoveControl(int id, int x, int y, int width, int height);
  // Adds a tab page: the page dialog is created as a child of this one (kind 2) and told it
  // is loaded. The page window, or 0.
  HWND AddTab(CDEDialog* page, LPARAM lParam = 0);

  int GetDialogId() const { return m_dialogId; }
  int GetKind() const { return m_kind; }
  bool IsStackAllocated() const { return m_stackAllocated; }

  // The object of a dialog window, or null (also for dialogs without a class).
  static CDEDialog* GetCDEDialogInstance(HWND hwnd);

 protected:
  int m_dialogId;
  int m_kind;
  HWND m_hWnd = 0;
  bool m_stackAllocated = false;

 private:
  friend void AttachDialogObject(CDEDialog* object, HWND hwnd);
};

// Procedures of a dialog without a class, found through the owning library's ordinals.
using DEStartupProc = LRESULT (*)(HWND dialog, LPARAM lParam);
using DECommandProc = LRESULT (*)(HWND dialog, int id, HWND control, unsigned code);
// How the framework finds a procedure by ordinal (the loaded library's table).
using DEOrdinalLookup = void* (*)(int ordinal);
void SetDEOrdinalLookup(DEOrdinalLookup lookup);

// The host's main window, the parent of top-level dialogs.
HWND DEFrameWindow();

// CreateDEDialog (parent, kind, dialog id, lParam, -1, object): builds the dialog from its
// registered resource. `object` may be null. Modeless kinds: the window (0 when the dialog
// is unknown). Modal kinds: the exit code (-1 when it could not be created).
LRESULT CreateDEDialog(HWND parent, int kind, int dialogId, LPARAM lParam, int reserved,
                       CDEDialog* object);
// Ends a dialog (and the dialogs it owns first, with exit code 0); its object loses the
// framework's reference. Nothing happens for a window that is no dialog.
void DestroyDEDialog(HWND dialog, int exitCode);
// The exit code of the dialog destroyed last.
int GetLastDEExitCode();
bool IsDEDialog(HWND hwnd);

// The open dialog with the id: one owned (directly or not) by `dialog` first, else any open
// one (the most recent). 0 when none is open.
HWND GetDEDialog(HWND dialog, int dialogId);
// A dialog directly owned by `dialog` with the id (any child with id 0); 0 when none.
HWND GetDEDialogChild(HWND dialog, int dialogId);
// The dialog owning `dialog` (0 for a top-level dialog); for a control its dialog.
HWND GetDEDialogParent(HWND dialog);
int GetDEDialogType(HWND dialog);
void SetDEDialogType(HWND dialog, int type);
int GetDEDialogID(HWND dialog);
// The active dialog: the one activated last that is still open, or 0.
HWND DEGetActiveDialog();
// Shows every control's stored value again.
void UpdateDEDialog(HWND dialog);
void DESetStartupFocus(HWND dialog, int controlId);
// Suspends (false) or resumes field validation: while suspended, leaving a field sends no
// notification 512 (around message boxes that take the focus away).
void DESetValidate(HWND dialog, bool validate);
bool DEGetValidate(HWND dialog);

// The storage of a data control: its buffer if the control has storage of this type code,
// otherwise null (and a recorded fault). Sizes: 1 double, 3 the resource's buffer size
// (default 61), 4 int16_t, 5 intptr_t, 10 ListInformationBlock, 15 void*, 32 HWND.
void* GetControlPtr(HWND dialog, int controlId, int typeCode);
// Shows the control's stored value (its text from its storage).
void UpdateDEControl(HWND dialog, int controlId);
// The storage size in bytes (0 when the control has none).
size_t GetControlStorageSize(HWND dialog, int controlId);

// The list-information block: storage of type 10 (a list dialog's control 2260).
struct ListInformationBlock {
  HWND owner = 0;
  int16_t dialogId = 0;
  int16_t listType = 0;  // 0: the dialog's own type
  int16_t mode = 0;
  int16_t wrap = 0;
  int16_t gridId = 0;
  int16_t enumeratorId = 0;
  int16_t browsePositionId = 0;
  void* recordBuffer = nullptr;
};

// What a dialog procedure does to its controls (the Windows calls it stands for).
void DESetControlText(HWND dialog, int controlId, const std::string& text);
std::string DEGetControlText(HWND dialog, int controlId);
void DEEnableControl(HWND dialog, int controlId, bool enabled);
bool DEIsControlEnabled(HWND dialog, int controlId);
void DEShowControl(HWND dialog, int controlId, bool visible);
bool DEIsControlVisible(HWND dialog, int controlId);
void DESetCheck(HWND dialog, int controlId, bool checked);
bool DEGetCheck(HWND dialog, int controlId);
void DESetModified(HWND dialog, int controlId, bool modified);
bool DEGetModified(HWND dialog, int controlId);
void DESetFocus(HWND dialog, int controlId);
int DEGetFocus(HWND dialog);
DERect DEGetControlRect(HWND dialog, int controlId);
void DESetCaption(HWND dialog, const std::string& caption);
std::string DEGetCaption(HWND dialog);
DERect DEGetDialogRect(HWND dialog);
void DEMoveDialog(HWND dialog, const DERect& rect);
// Combo boxes: entries with their data, the chosen entry (-1 none).
int DEComboAdd(HWND dialog, int controlId, const std::string& text, intptr_t data = 0);
void DEComboClear(HWND dialog, int controlId);
int DEComboCount(HWND dialog, int controlId);
std::string DEComboText(HWND dialog, int controlId, int index);
intptr_t DEComboData(HWND dialog, int controlId, int index);
void DEComboSelect(HWND dialog, int controlId, int index);
int DEComboSelection(HWND dialog, int controlId);

// Sends a message to a dialog now (through ProcessDEMessage, or its command procedure for
// commands); 0 for a window that is no dialog.
LRESULT DESendMessage(HWND dialog, unsigned message, WPARAM wParam, LPARAM lParam);
LRESULT DESendCommand(HWND dialog, int id, unsigned code = 0, HWND control = 0);
// A message number registered by name: the same name gives the same number.
unsigned RegisterWindowMessage(const char* name);

// Destroys every window, forgets the queue, timers and meters and resets the clock and
// exit code (between tests). Registered resources and recorded faults stay.
void DEResetFramework();
// Windows of the handle table (dialogs, controls, meters, the frame).
size_t DEWindowCount();

}  // namespace vl40::host
