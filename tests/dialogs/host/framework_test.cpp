// The data-entry framework: modal and modeless dialogs, object lifetimes through the handle
// table, control storage by type code, notifications and the message queue.
#include <cstring>

#include "host_fixture.h"

namespace vl40::host::test {
namespace {

using Heard = RecordingDialog::Heard;

class FrameworkTest : public HostTest {};

// The modal driver stands in for the user: it runs once per modal loop with the dialog's own
// window, which is also the active dialog. Here it clicks OK, so the dialog ends with its okExit
// of 42. ShowDEDialog returns that code only after the window is gone, and it passes 99 through to
// initParam.
TEST_F(FrameworkTest, ModalDialogReturnsTheExitCodeItWasDestroyedWith) {
  int deleted = 0;
  auto* dialog = new RecordingDialog(kFormDialog, kDEKindModalChild, &deleted);
  dialog->okExit = 42;
  int turns = 0;
  SetDEModalDriver([&](HWND hwnd) {
    ++turns;
    EXPECT_EQ(hwnd, DEGetActiveDialog());
    EXPECT_EQ(CDEDialog::GetCDEDialogInstance(hwnd), dialog);
    return DEClick(hwnd, kIdOk);
  });
  dialog->AddRef();  // the caller's own reference
  EXPECT_EQ(dialog->ShowDEDialog(DEFrameWindow(), 99), 42);
  EXPECT_EQ(dialog->initParam, 99);
  EXPECT_EQ(GetLastDEExitCode(), 42);
  EXPECT_EQ(turns, 1);
  // After the modal loop the object no longer has a window (handle 0), but it still exists because
  // of the extra reference.
  EXPECT_EQ(dialog->GetHwnd(), 0u);
  EXPECT_EQ(deleted, 0) << "the caller still holds the dialog";
  // Only this Release brings the deleted counter from 0 to 1, so the framework's own hold on the
  // object ended with the window.
  dialog->Release();
  EXPECT_EQ(deleted, 1);
}

TEST_F(FrameworkTest, NestedModalDialogsEndInsideOut) {
  // The outer dialog opens an inner modal one from its OK button; the inner one's exit code
  // becomes the outer one's.
  auto* outer = new RecordingDialog(kFormDialog, kDEKindModal);
  outer->onCommand = [](HWND hwnd, int id, unsigned) {
    if (id != kIdOk) return false;
    // The inner dialog has no class object, so the driver's OK click ends it. The outer result of
    // 101 means CreateDEDialog returned 1 for the inner one (101 = 1 + 100).
    const LRESULT inner = CreateDEDialog(hwnd, kDEKindModalRecord, kPlainDialog, 0, -1, nullptr);
    DestroyDEDialog(hwnd, static_cast<int>(inner) + 100);
    return true;
  };
  std::vector<int> seen;
  SetDEModalDriver([&](HWND hwnd) {
    seen.push_back(GetDEDialogID(hwnd));
    return DEClick(hwnd, kIdOk);
  });
  EXPECT_EQ(CreateDEDialog(0, kDEKindModal, kFormDialog, 0, -1, outer), 101);
  // The driver first sees the outer dialog, then the inner one, from inside the outer OK handler.
  // The inner loop therefore finishes before the outer one.
  EXPECT_EQ(seen, (std::vector<int>{kFormDialog, kPlainDialog}));
}

TEST_F(FrameworkTest, ModalDialogTheDriverLeavesOpenIsCancelledAndRecorded) {
  expectNoFaults = false;
  auto* dialog = new RecordingDialog(kFormDialog, kDEKindModalChild);
  // A driver that returns false leaves the dialog open. ShowDEDialog then gives 0 and records one
  // kModalLeftOpen fault, which is why this test clears expectNoFaults first.
  SetDEModalDriver([](HWND) { return false; });
  EXPECT_EQ(dialog->ShowDEDialog(0), 0);
  ASSERT_EQ(HostFaults().size(), 1u);
  EXPECT_EQ(HostFaults()[0].kind, HostFaultKind::kModalLeftOpen);
}

TEST_F(FrameworkTest, TwoModelessDialogsHaveTheirOwnHandlesAndGoWithoutLeaks) {
  // Both dialogs share one counter, so a value of 2 shows that both objects were deleted.
  int deleted = 0;
  const size_t before = DEWindowCount();
  auto* first = new RecordingDialog(kListDialog, kDEKindModeless, &deleted);
  auto* second = new RecordingDialog(kFormDialog, kDEKindModeless, &deleted);
  // For a modeless dialog, ShowDEDialog returns the new window handle; passing a as the parent
  // makes b owned by a.
  const auto a = static_cast<HWND>(first->ShowDEDialog(0));
  const auto b = static_cast<HWND>(second->ShowDEDialog(a));
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(DEGetActiveDialog(), b);
  EXPECT_EQ(GetDEDialogParent(b), a);
  EXPECT_EQ(GetDEDialogParent(a), 0u);
  EXPECT_EQ(GetDEDialogChild(a, kFormDialog), b);
  EXPECT_EQ(GetDEDialog(a, kFormDialog), b);
  EXPECT_EQ(GetDEDialog(0, kListDialog), a);
  EXPECT_EQ(GetDEDialogType(a), 256);
  EXPECT_EQ(GetDEDialogID(b), kFormDialog);
  // first was activated when shown and deactivated when b took the activation.
  EXPECT_EQ(first->activations, (std::vector<bool>{true, false}));
  // Destroying the owner takes the owned dialog first; both objects go.
  DestroyDEDialog(a, 5);
  EXPECT_EQ(deleted, 2);
  EXPECT_EQ(GetLastDEExitCode(), 5);
  EXPECT_FALSE(IsDEDialog(a));
  EXPECT_FALSE(IsDEDialog(b));
  EXPECT_EQ(GetDEDialog(0, kFormDialog), 0u);
  EXPECT_EQ(DEGetActiveDialog(), 0u);
  EXPECT_LE(DEWindowCount(), before + 1);  // the frame window at most
}

TEST_F(FrameworkTest, ClosingTheActiveDialogReactivatesThePreviousOne) {
  auto* first = new RecordingDialog(kListDialog, kDEKindModeless);
  const auto a = static_cast<HWND>(first->ShowDEDialog(0));
  const auto b =
      static_cast<HWND>(CreateDEDialog(0, kDEKindModeless, kPlainDialog, 0, -1, nullptr));
  EXPECT_EQ(DEGetActiveDialog(), b);
  // Ending b hands the activation back to a, which adds a third entry, true, to first's
  // activations.
  DEClick(b, kIdOk);  // a dialog without a class ends on OK
  EXPECT_FALSE(IsDEDialog(b));
  EXPECT_EQ(DEGetActiveDialog(), a);
  EXPECT_EQ(first->activations, (std::vector<bool>{true, false, true}));
}

TEST_F(FrameworkTest, StackAllocatedDialogIsNeverReleasedByTheFramework) {
  // The framework must not delete this object. After the OK click destroys the window, the dialog
  // is still valid, and its heard list shows the click arrived as a command with code 0.
  RecordingDialog dialog(kFormDialog, kDEKindModeless);
  dialog.SetIsStackAllocated(true);
  const auto hwnd = static_cast<HWND>(dialog.ShowDEDialog(0));
  ASSERT_NE(hwnd, 0u);
  DEClick(hwnd, kIdOk);
  EXPECT_FALSE(IsDEDialog(hwnd));
  EXPECT_EQ(dialog.heard, (std::vector<Heard>{{kIdOk, 0}}));
}

TEST_F(FrameworkTest, ObjectDeletedWhileItsWindowIsOpenLeavesNoDanglingInstance) {
  auto* dialog = new RecordingDialog(kFormDialog, kDEKindModeless);
  dialog->SetIsStackAllocated(true);  // the framework holds no reference
  const auto hwnd = static_cast<HWND>(dialog->ShowDEDialog(0));
  // Deleting the object while its window is open must clear the window's instance. A command sent
  // afterwards finds no object and gives 0, and the window can still be destroyed normally.
  delete dialog;
  EXPECT_EQ(CDEDialog::GetCDEDialogInstance(hwnd), nullptr);
  EXPECT_EQ(DESendCommand(hwnd, 1234), 0);
  DestroyDEDialog(hwnd, 0);
}

TEST_F(FrameworkTest, UnknownDialogIsRecordedAndGivesNoWindow) {
  expectNoFaults = false;
  // Resource 9999 has no dialog. Creation gives 0 modeless and -1 modal, and records one fault per
  // call.
  EXPECT_EQ(CreateDEDialog(0, kDEKindModeless, 9999, 0, -1, nullptr), 0);
  EXPECT_EQ(CreateDEDialog(0, kDEKindModal, 9999, 0, -1, nullptr), -1);
  ASSERT_EQ(HostFaults().size(), 2u);
  EXPECT_EQ(HostFaults()[0].kind, HostFaultKind::kUnknownResource);
}

// Control storage: each type code has its size, shows its value after UpdateDEControl and
// takes typed text back.
struct StorageCase {
  int control;
  int typeCode;
  // The storage size that GetControlStorageSize is expected to report for the control.
  size_t size;
  const char* typed;  // what the user types
  const char* shown;  // what the control shows after typing
};

TEST_F(FrameworkTest, ControlStorageByTypeCode) {
  const auto hwnd =
      static_cast<HWND>(CreateDEDialog(0, kDEKindModeless, kFormDialog, 0, -1, nullptr));
  // A text field of size 11 holds 10 characters plus the terminator, so "01/02/2024 and more" is
  // cut to "01/02/2024". The kTypeInt32 code is stored in an intptr_t-sized slot.
  const StorageCase cases[] = {
      {kAmountField, kTypeDouble, sizeof(double), "12.5", "12.5"},
      {kDateField, kTypeText, 11, "01/02/2024 and more", "01/02/2024"},
      {kCountField, kTypeInt16, sizeof(int16_t), "-7", "-7"},
      {kNumberField, kTypeInt32, sizeof(intptr_t), "123456", "123456"},
  };
  for (const StorageCase& c : cases) {
    SCOPED_TRACE(c.control);
    EXPECT_EQ(GetControlStorageSize(hwnd, c.control), c.size);
    ASSERT_NE(GetControlPtr(hwnd, c.control, c.typeCode), nullptr);
    ASSERT_TRUE(DETypeText(hwnd, c.control, c.typed));
    EXPECT_EQ(DEGetControlText(hwnd, c.control), c.shown);
    // Typing into any of these fields marks it modified.
    EXPECT_TRUE(DEGetModified(hwnd, c.control));
  }
  double amount;
  std::memcpy(&amount, GetControlPtr(hwnd, kAmountField, kTypeDouble), sizeof amount);
  EXPECT_EQ(amount, 12.5);
  EXPECT_STREQ(static_cast<char*>(GetControlPtr(hwnd, kDateField, kTypeText)), "01/02/2024");
  EXPECT_EQ(*static_cast<int16_t*>(GetControlPtr(hwnd, kCountField, kTypeInt16)), -7);
  EXPECT_EQ(*static_cast<intptr_t*>(GetControlPtr(hwnd, kNumberField, kTypeInt32)), 123456);

  // The dialog writes its buffers and shows them.
  *static_cast<double*>(GetControlPtr(hwnd, kAmountField, kTypeDouble)) = 1234.567;
  std::strcpy(static_cast<char*>(GetControlPtr(hwnd, kDateField, kTypeText)), "31/12/2099");
  *static_cast<int16_t*>(GetControlPtr(hwnd, kCountField, kTypeInt16)) = 300;
  // Writing the buffer changes nothing on screen until the control is updated.
  EXPECT_EQ(DEGetControlText(hwnd, kAmountField), "12.5") << "not shown before the update";
  UpdateDEControl(hwnd, kAmountField);
  UpdateDEDialog(hwnd);
  // After the update the double shows with two decimals: 1234.567 shows as "1234.57".
  // UpdateDEDialog refreshed the date and count fields, which were not updated one by one.
  EXPECT_EQ(DEGetControlText(hwnd, kAmountField), "1234.57");
  EXPECT_EQ(DEGetControlText(hwnd, kDateField), "31/12/2099");
  EXPECT_EQ(DEGetControlText(hwnd, kCountField), "300");

  // Blocks, object pointers and window handles: storage only.
  auto* info = static_cast<ListInformationBlock*>(GetControlPtr(hwnd, kListInfo, kTypeListInfo));
  // Block, object and window slots are only checked for keeping what was written; they are never
  // shown as text.
  ASSERT_NE(info, nullptr);
  info->owner = hwnd;
  info->gridId = kGridId;
  EXPECT_EQ(
      static_cast<ListInformationBlock*>(GetControlPtr(hwnd, kListInfo, kTypeListInfo))->gridId,
      kGridId);
  int object = 0;
  *static_cast<void**>(GetControlPtr(hwnd, kObjectSlot, kTypeObject)) = &object;
  EXPECT_EQ(*static_cast<void**>(GetControlPtr(hwnd, kObjectSlot, kTypeObject)), &object);
  *static_cast<HWND*>(GetControlPtr(hwnd, kWindowSlot, kTypeWindow)) = hwnd;
  EXPECT_EQ(*static_cast<HWND*>(GetControlPtr(hwnd, kWindowSlot, kTypeWindow)), hwnd);
}

TEST_F(FrameworkTest, WrongTypeCodeOrControlIsAFault) {
  expectNoFaults = false;
  const auto hwnd =
      static_cast<HWND>(CreateDEDialog(0, kDEKindModeless, kFormDialog, 0, -1, nullptr));
  // Each bad call returns nullptr and records a kBadControl fault: a double field asked for as
  // text, the unknown control 4242, and the combo asked for as kTypeInt32.
  EXPECT_EQ(GetControlPtr(hwnd, kAmountField, kTypeText), nullptr);
  EXPECT_EQ(GetControlPtr(hwnd, 4242, kTypeText), nullptr);
  EXPECT_EQ(GetControlPtr(hwnd, kComboField, kTypeInt32), nullptr);
  ASSERT_EQ(HostFaults().size(), 3u);
  for (const HostFault& fault : HostFaults()) EXPECT_EQ(fault.kind, HostFaultKind::kBadControl);
}

TEST_F(FrameworkTest, FieldNotificationsReachOnDECommand) {
  auto* dialog = new RecordingDialog(kFormDialog, kDEKindModeless);
  const auto hwnd = static_cast<HWND>(dialog->ShowDEDialog(0));
  // Each combo entry carries a data value: 30 for the first entry and 0 for the second.
  DEComboAdd(hwnd, kComboField, "Last 30 Days", 30);
  DEComboAdd(hwnd, kComboField, "All Transactions", 0);
  EXPECT_TRUE(DETypeText(hwnd, kDateField, "01/01/2024"));
  EXPECT_TRUE(DELeaveField(hwnd, kDateField));
  EXPECT_TRUE(DEConfirmField(hwnd, kDateField));
  EXPECT_TRUE(DERequestList(hwnd, kDateField));
  EXPECT_TRUE(DEChooseEntry(hwnd, kComboField, 1));
  EXPECT_TRUE(DEClick(hwnd, kCheckBox));
  // The notifications arrive in the order of the user actions. A checkbox click comes as
  // notification code 0, like a button.
  EXPECT_EQ(dialog->heard, (std::vector<Heard>{{kDateField, kNotifyEditChange},
                                               {kDateField, kNotifyFieldLeft},
                                               {kDateField, kNotifyConfirm},
                                               {kDateField, kNotifyOpenList},
                                               {kComboField, kNotifySelChange},
                                               {kCheckBox, 0}}));
  // Choosing entry 1 selects "All Transactions" and leaves entry 0's data at 30.
  EXPECT_EQ(DEComboSelection(hwnd, kComboField), 1);
  EXPECT_EQ(DEComboData(hwnd, kComboField, 0), 30);
  EXPECT_TRUE(DEGetCheck(hwnd, kCheckBox));
}

TEST_F(FrameworkTest, SuspendedValidationAndUnmodifiedFieldsSendNoFieldLeft) {
  auto* dialog = new RecordingDialog(kFormDialog, kDEKindModeless);
  const auto hwnd = static_cast<HWND>(dialog->ShowDEDialog(0));
  // This leave is heard by nothing, because the field is unmodified. The leave with validation off
  // is not heard either.
  DELeaveField(hwnd, kDateField);  // not modified
  DETypeText(hwnd, kDateField, "x");
  DESetValidate(hwnd, false);
  DELeaveField(hwnd, kDateField);
  DESetValidate(hwnd, true);
  // The field is still modified after the suspended leave, so this leave sends the only
  // kNotifyFieldLeft.
  DELeaveField(hwnd, kDateField);
  EXPECT_EQ(dialog->heard,
            (std::vector<Heard>{{kDateField, kNotifyEditChange}, {kDateField, kNotifyFieldLeft}}));
}

TEST_F(FrameworkTest, DisabledOrHiddenControlsRefuseTheUser) {
  auto* dialog = new RecordingDialog(kFormDialog, kDEKindModeless);
  const auto hwnd = static_cast<HWND>(dialog->ShowDEDialog(0));
  DEEnableControl(hwnd, kIdOk, false);
  DEShowControl(hwnd, kDateField, false);
  // A disabled button and a hidden field both refuse the user's action with false. Nothing reaches
  // the dialog, and OK does not end it.
  EXPECT_FALSE(DEClick(hwnd, kIdOk));
  EXPECT_FALSE(DETypeText(hwnd, kDateField, "x"));
  EXPECT_TRUE(dialog->heard.empty());
  EXPECT_TRUE(IsDEDialog(hwnd));
}

TEST_F(FrameworkTest, PostedMessagesAndTimersRunOnlyWhenPumped) {
  auto* dialog = new RecordingDialog(kFormDialog, kDEKindModeless);
  const auto hwnd = static_cast<HWND>(dialog->ShowDEDialog(0));
  const unsigned applied = RegisterWindowMessage("VornQueryApplied");
  // Registering the same name twice gives the same message number, at or above
  // kFirstRegisteredMessage.
  EXPECT_EQ(RegisterWindowMessage("VornQueryApplied"), applied);
  EXPECT_GE(applied, kFirstRegisteredMessage);
  PostDECommand(hwnd, 1994);
  DEPostMessage(hwnd, applied, 0, 0);
  DESetTimer(hwnd, 77, 1000);
  EXPECT_TRUE(dialog->heard.empty());
  // The queue counts the two posted messages but not the timer, and nothing is delivered before
  // pumping.
  EXPECT_EQ(DEQueuedMessages(), 2u);

  // DEPumpMessages returns how many items it delivered.
  EXPECT_EQ(DEPumpMessages(), 2);  // the timer is not due yet
  EXPECT_EQ(dialog->heard, (std::vector<Heard>{{1994, 0}}));
  EXPECT_EQ(dialog->messages, (std::vector<unsigned>{applied}));
  EXPECT_TRUE(dialog->timerTicks.empty());

  DEAdvanceClock(999);
  EXPECT_EQ(DEPumpMessages(), 0);
  DEAdvanceClock(1);
  // The timer set for 1000 is not due after 999 but is due after one more unit.
  EXPECT_EQ(DEPumpMessages(), 1);
  EXPECT_EQ(dialog->timerTicks, (std::vector<WPARAM>{77}));
  // A long wait still ticks once per pump; a killed timer never again.
  DEAdvanceClock(5000);
  // Advancing 5000 spans several periods but gives a single tick per pump. After DEKillTimer no
  // tick comes again, so the total stays at 2.
  EXPECT_EQ(DEPumpMessages(), 1);
  DEKillTimer(hwnd, 77);
  DEAdvanceClock(5000);
  EXPECT_EQ(DEPumpMessages(), 0);
  EXPECT_EQ(dialog->timerTicks.size(), 2u);
}

TEST_F(FrameworkTest, MessagesForADestroyedDialogAreDroppedWithItsTimers) {
  int deleted = 0;
  auto* dialog = new RecordingDialog(kFormDialog, kDEKindModeless, &deleted);
  const auto hwnd = static_cast<HWND>(dialog->ShowDEDialog(0));
  PostDECommand(hwnd, 500);
  DESetTimer(hwnd, 1, 10);
  // Destroying the dialog deletes the object and removes its timer, but the posted command stays
  // in the queue.
  DestroyDEDialog(hwnd, 0);
  EXPECT_EQ(deleted, 1);
  DEAdvanceClock(100);
  // The stale command is still counted as delivered; the timer due after 100 adds nothing.
  EXPECT_EQ(DEPumpMessages(), 1);  // delivered to nobody
  EXPECT_EQ(DEPumpMessages(), 0);
}

TEST_F(FrameworkTest, PostedCommandRunsInsideAModalLoop) {
  // A dialog that posts itself a command at start-up (as lists do to refresh their caption)
  // hears it from its modal loop before the driver acts.
  auto* dialog = new RecordingDialog(kFormDialog, kDEKindModalChild);
  dialog->onInit = [](HWND hwnd) { PostDECommand(hwnd, 1994); };
  std::vector<Heard> heardBeforeDriver;
  SetDEModalDriver([&](HWND hwnd) {
    heardBeforeDriver = dialog->heard;
    // Cancel ends the modal dialog, so ShowDEDialog returns 0.
    return DEClick(hwnd, kIdCancel);
  });
  EXPECT_EQ(dialog->ShowDEDialog(0), 0);
  EXPECT_EQ(heardBeforeDriver, (std::vector<Heard>{{1994, 0}}));
}

TEST_F(FrameworkTest, TabPagesAreChildDialogsToldTheyAreLoaded) {
  struct Page : RecordingDialog {
    using RecordingDialog::RecordingDialog;
    // Counts how many times the framework tells the page it was loaded.
    void OnDETabLoaded(HWND) override { ++loaded; }
    int loaded = 0;
  };
  auto* owner = new RecordingDialog(kListDialog, kDEKindModeless);
  const auto hwnd = static_cast<HWND>(owner->ShowDEDialog(0));
  auto* page = new Page(kFormDialog, kDEKindTabPage);
  // The test's own reference keeps the page object alive after the owner is destroyed. The final
  // Release is the test's own.
  page->AddRef();
  const HWND pageWindow = owner->AddTab(page);
  EXPECT_EQ(page->loaded, 1);
  EXPECT_EQ(GetDEDialogParent(pageWindow), hwnd);
  EXPECT_EQ(DEGetActiveDialog(), hwnd) << "a page does not take the activation";
  // Destroying the owner destroys the page window too.
  DestroyDEDialog(hwnd, 0);
  EXPECT_FALSE(IsDEDialog(pageWindow));
  page->Release();
}

TEST_F(FrameworkTest, MoveControlAndStartupFocus) {
  auto* dialog = new RecordingDialog(kFormDialog, kDEKindModeless);
  // onInit runs inside ShowDEDialog, so the move and the startup focus are in place when it
  // returns.
  dialog->onInit = [dialog](HWND hwnd) {
    dialog->MoveControl(kDateField, 5, 6, 70, 14);
    DESetStartupFocus(hwnd, kAmountField);
  };
  const auto hwnd = static_cast<HWND>(dialog->ShowDEDialog(0));
  EXPECT_EQ(DEGetControlRect(hwnd, kDateField), (DERect{5, 6, 70, 14}));
  EXPECT_EQ(DEGetFocus(hwnd), kAmountField);
  EXPECT_NE(dialog->GetDlgItem(kAmountField), 0u);
  // GetDlgItem gives 0 for an id the dialog does not have.
  EXPECT_EQ(dialog->GetDlgItem(4242), 0u);
}

}  // namespace
}  // namespace vl40::host::test
