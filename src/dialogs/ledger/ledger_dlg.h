// The ledger list window: a data-entry dialog whose virtual grid (control 1610) shows one
// list type's records, with a button bar (search, swap, clear, delete, print, duplicate,
// batch change, close), a ledger bar showing the search state, and running totals of the
// selection. The list's data comes from list_data.h. Each ledger's concrete class supplies
// the usage-analytics id and name prefix; CLedgerListDlg does so for any list type.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dialogs/host/de_dialog.h"
#include "dialogs/ledger/list_data.h"

namespace vl40::dialogs {

// Running totals of a list's selection: the number of selected rows (control 20306) and
// the sum of the list's first amount column over them (control 20305).
class CSmartTotal {
 public:
  CSmartTotal(HWND dialog, int gridId, int countControl, int amountControl, int32_t listType);
  void Clear();
  void Recompute();
  int32_t count() const { return count_; }
  double amount() const { return amount_; }

 private:
  void Show();
  HWND dialog_;
  int gridId_;
  int countControl_;
  int amountControl_;
  int amountColumn_;
  int32_t count_ = 0;
  double amount_ = 0;
};

// What the list hands on to other parts of the system. Each is optional.
struct LedgerHooks {
  // Deletes the selected records of the list (record deletion); true when any went.
  std::function<bool(HWND dialog, int32_t listType)> deleteRecords;
  // Applies a global update entry to the list (command 500).
  std::function<void(HWND dialog, host::LPARAM entry, int gridId)> globalUpdate;
  // Loads a record into the list's open record dialog.
  std::function<void(HWND recordDialog, uint32_t recordNumber)> loadRecord;
  // Prints the list's grid.
  std::function<void(HWND grid)> printList;
  // Starts the host-configured external program `number` (0-9) with its window shown.
  std::function<void(int number)> startExternalProgram;
  // Hands a user action ("<prefix><action>") to the usage-analytics library.
  std::function<void(const std::string& action)> recordUserAction;
};
LedgerHooks& GetLedgerHooks();

// Button bar commands.
constexpr int kCmdClose = 2;
constexpr int kCmdDelete = 1362;
constexpr int kCmdSearch = 1944;
constexpr int kCmdSwap = 2053;
constexpr int kCmdClear = 2147;
constexpr int kCmdPrintList = 3403;
constexpr int kCmdDuplicate = 4132;
constexpr int kCmdBatchChange = 4187;
// Other commands the list knows.
constexpr int kCmdRefreshSearch = 1076;
constexpr int kCmdRefreshSearchToo = 1899;
constexpr int kCmdRefreshSearchState = 2499;
constexpr int kCmdUpdateCaption = 1994;
constexpr int kCmdGlobalUpdate = 500;
constexpr int kCmdFirstExternalProgram = 9000;
constexpr int kCmdLastExternalProgram = 9009;
// Tooltip strings of the search state.
constexpr int kStringApplySearch = 2305;
constexpr int kStringViewAll = 2306;
// The ledger bar's picture in the host's resources.
constexpr int kLedgerBarPicture = 660;

class CLedgerDlg : public host::CDEDialog {
 public:
  struct ButtonBarButton {
    int command;
    const char* caption;
    uint32_t flags;
    int picture;
  };
  static const ButtonBarButton m_ButtonBarButtons[8];

  CLedgerDlg(int dialogId, int32_t listType, int recordDialogId);
  ~CLedgerDlg() override;

  host::LRESULT ProcessDEMessage(HWND hwnd, unsigned message, host::WPARAM wParam,
                                 host::LPARAM lParam) override;
  host::LRESULT OnDEInit(HWND hwnd, host::LPARAM lParam) override;
  host::LRESULT OnDECommand(HWND hwnd, int id, HWND control, unsigned code) override;

  // The list's own operations, in this order.
  virtual bool IsRecordAccessible();
  virtual int GetRecordIDD();
  virtual void AddToolBarButtons();
  virtual void AddButtonBarButtons();
  virtual void InitLedgerBar();
  virtual void InitListBox();
  virtual void InitControlPos();
  virtual host::LRESULT ProcessToolBar(unsigned code);
  virtual host::LRESULT ProcessListBox(unsigned code);
  virtual int GetAnalyticsId() = 0;
  virtual const char* GetAnalyticsNamePrefix() = 0;
  virtual bool BatchIsAllowed();

  // Shows the search state (tooltip, status text); with `refresh` restarts and repaints.
  void OnFilterChanged(bool refresh);
  // Duplicate for exactly one selected record, Batch Change for one or more.
  void EnableDuplicateAndBatch(int32_t selected);

  int32_t GetListType() const { return m_listType; }
  unsigned GetQueryAppliedMessage() const { return m_queryAppliedMessage; }
  CSmartTotal* GetSmartTotal() const { return m_pSmartTotal.get(); }
  // The last search state shown: tooltip and status text.
  const std::string& GetSearchTooltip() const { return m_searchTooltip; }
  const std::string& GetSearchStatus() const { return m_searchStatus; }

 protected:
  int32_t m_listType;
  std::unique_ptr<CSmartTotal> m_pSmartTotal;
  unsigned m_queryAppliedMessage = 0;
  int m_recordDialogId;

 private:
  bool AccessRightsInForce() const;
  int32_t SelectedCount();
  void LoadFirstSelectedIntoRecordDialog();
  void RecordAction(const char* action);
  std::string m_searchTooltip;
  std::string m_searchStatus;
};

// The list window of any list type of the list table, for hosts without a class of their
// own for it: the analytics id is the list type and the name prefix the list's name.
class CLedgerListDlg : public CLedgerDlg {
 public:
  CLedgerListDlg(int dialogId, int32_t listType, int recordDialogId = 0);
  int GetAnalyticsId() override;
  const char* GetAnalyticsNamePrefix() override;

 private:
  std::string m_prefix;
};

extern "C" {
// Opens the list window of a list type over `parent`: the window, or 0 for a type that has
// no list dialog.
HWND CreateLedgerListDialog(HWND parent, int listType);
}

}  // namespace vl40::dialogs
