// What the host tests share: a few registered dialogs, a fixture that starts each test with
// an empty framework and fails it on any fault the host recorded, and a dialog class that
// records what it hears.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dialogs/host/de_dialog.h"
#include "dialogs/host/de_driver.h"
#include "dialogs/host/grid.h"
#include "dialogs/host/host_faults.h"
#include "dialogs/host/message_box.h"
#include "dialogs/host/message_loop.h"
#include "dialogs/host/resources.h"

namespace vl40::host::test {

// Dialog 3000: a form with one control of each storage type. Dialog 3100: a list with a
// grid of three columns. Dialog 3200: a child form without a class of its own.
constexpr int kFormDialog = 3000;
constexpr int kListDialog = 3100;
constexpr int kPlainDialog = 3200;
constexpr int kGridId = 1610;
constexpr int kAmountField = 1001;  // type 1
constexpr int kDateField = 1002;    // type 3, 11 bytes
constexpr int kCountField = 1003;   // type 4
constexpr int kNumberField = 1004;  // type 5
constexpr int kListInfo = 2260;     // type 10
constexpr int kObjectSlot = 1005;   // type 15
constexpr int kWindowSlot = 1006;   // type 32
constexpr int kComboField = 1007;
constexpr int kCheckBox = 1008;

inline const DEControlResource kFormControls[] = {
    {kAmountField, DEControlKind::kEdit, kTypeDouble, 0, "", {10, 10, 60, 12}},
    {kDateField, DEControlKind::kEdit, kTypeText, 11, "", {10, 30, 60, 12}},
    {kCountField, DEControlKind::kEdit, kTypeInt16, 0, "", {10, 50, 60, 12}},
    {kNumberField, DEControlKind::kEdit, kTypeInt32, 0, "", {10, 70, 60, 12}},
    {kListInfo, DEControlKind::kStorage, kTypeListInfo, 0, "", {}},
    {kObjectSlot, DEControlKind::kStorage, kTypeObject, 0, "", {}},
    {kWindowSlot, DEControlKind::kStorage, kTypeWindow, 0, "", {}},
    {kComboField, DEControlKind::kCombo, 0, 0, "", {10, 90, 60, 60}},
    {kCheckBox, DEControlKind::kCheckBox, 0, 0, "Online?", {10, 110, 60, 12}},
    {kIdOk, DEControlKind::kButton, 0, 0, "OK", {100, 130, 40, 14}},
    {kIdCancel, DEControlKind::kButton, 0, 0, "Cancel", {150, 130, 40, 14}},
};

inline const DEControlResource kListControls[] = {
    {kGridId, DEControlKind::kGrid, 0, 0, "", {0, 0, 400, 200}},
    {kIdCancel, DEControlKind::kButton, 0, 0, "Close", {350, 210, 40, 14}},
};

inline const DEGridColumnResource kListColumns[] = {
    {kGridId, 101, 60, "A/C", "PEDIT"},
    {kGridId, 102, 160, "Name", "PEDIT"},
    {kGridId, 103, 80, "Balance", "PEDIT"},
};

inline const DEControlResource kPlainControls[] = {
    {kIdOk, DEControlKind::kButton, 0, 0, "OK", {}},
};

inline const DEDialogResource kTestDialogs[] = {
    {kFormDialog, "Form", 200, 150, 0, 0, 0, kFormControls, {}},
    {kListDialog, "Customers", 400, 230, 256, 0, 0, kListControls, kListColumns},
    {kPlainDialog, "Plain", 100, 50, 0, 0, 0, kPlainControls, {}},
};

// Records the commands and messages it hears; OK ends it with exit code `okExit`.
class RecordingDialog : public CDEDialog {
 public:
  struct Heard {
    int id;
    unsigned code;
    bool operator==(const Heard&) const = default;
  };

  RecordingDialog(int dialogId, int kind, int* deleted = nullptr)
      : CDEDialog(dialogId, kind), deleted_(deleted) {}
  ~RecordingDialog() override {
    if (deleted_ != nullptr) ++*deleted_;
  }

  LRESULT ProcessDEMessage(HWND hwnd, unsigned message, WPARAM wParam, LPARAM lParam) override {
    if (message != kWmCommand) messages.push_back(message);
    if (message == kWmTimer) timerTicks.push_back(wParam);
    return CDEDialog::ProcessDEMessage(hwnd, message, wParam, lParam);
  }
  LRESULT OnDEInit(HWND hwnd, LPARAM lParam) override {
    initParam = lParam;
    if (onInit) onInit(hwnd);
    return 1;
  }
  LRESULT OnDECommand(HWND hwnd, int id, HWND control, unsigned code) override {
    heard.push_back(Heard{id, code});
    if (onCommand && onCommand(hwnd, id, code)) return 1;
    if (id == kIdOk) {
      DestroyDEDialog(hwnd, okExit);
      return 1;
    }
    return CDEDialog::OnDECommand(hwnd, id, control, code);
  }
  void OnDEActivate(HWND, bool active) override { activations.push_back(active); }

  std::vector<Heard> heard;
  std::vector<unsigned> messages;
  std::vector<WPARAM> timerTicks;
  std::vector<bool> activations;
  LPARAM initParam = 0;
  int okExit = 7;
  std::function<void(HWND)> onInit;
  std::function<bool(HWND, int, unsigned)> onCommand;

 private:
  int* deleted_;
};

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DEResetFramework();
    ClearHostFaults();
    ClearShownMsgBoxes();
    RegisterDEDialogResources(kTestDialogs);
    previousAnswerer_ = SetMsgBoxAnswerer(&answerer);
    previousDriver_ = SetDEModalDriver(nullptr);
  }
  void TearDown() override {
    DEResetFramework();
    SetMsgBoxAnswerer(previousAnswerer_);
    SetDEModalDriver(previousDriver_);
    if (expectNoFaults) ExpectNoHostFaults();
    ClearHostFaults();
  }

 public:
  // Fails the test on any fault the host recorded (an unexpected message box, a grid message
  // nobody handles, a trap...).
  static void ExpectNoHostFaults() { EXPECT_TRUE(HostFaults().empty()) << DescribeHostFaults(); }

 protected:
  MsgBoxAnswerer answerer;
  bool expectNoFaults = true;

 private:
  MsgBoxAnswerer* previousAnswerer_ = nullptr;
  DEModalDriver previousDriver_;
};

}  // namespace vl40::host::test
