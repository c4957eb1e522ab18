// Message boxes answered by the scripted answerer, unexpected boxes, the string table, meters
// and the trap routine.
#include <gtest/gtest-spi.h>

#include "dialogs/host/meter.h"
#include "host_fixture.h"

namespace vl40::host::test {
namespace {

// MessageBoxTest adds nothing to HostTest; it only gathers the message box, string table, meter
// and trap tests under one fixture name.
class MessageBoxTest : public HostTest {};

TEST_F(MessageBoxTest, RulesAnswerByKindAndExactOrContainedText) {
  // The rules are chained. Two match the exact text and two match text contained in the box. The
  // third has kind 0 and a last argument of 1, and the next test shows what that count does.
  answerer.Answer(kMsgBoxYesNo, "Delete 3 records?", kAnswerYes)
      .AnswerContaining(kMsgBoxWarning, "Unable to open", kAnswerOk)
      .AnswerContaining(0, "financial year", kAnswerYes, 1)
      .Answer(kMsgBoxYesNoCancel, "Save changes?", kAnswerNo);
  EXPECT_EQ(MsgBox(0, kMsgBoxYesNo, "Delete 3 records?"), kAnswerYes);
  EXPECT_EQ(MsgBox(0, kMsgBoxWarning, "Unable to open file"), kAnswerOk);
  EXPECT_EQ(FinancialYearMsgBox(0, "The date is outside the financial year"), kAnswerYes);
  EXPECT_EQ(YesNoCancelMsgBox(0, "Save changes?", "Invoice"), kAnswerNo);
  // The grid box repeats the first box's kind and text, and the same exact-text rule answers it
  // again, so a rule with no count can serve more than one box.
  EXPECT_EQ(GridMsgBox(0, kMsgBoxYesNo, "Delete 3 records?", "Grid"), kAnswerYes);
  EXPECT_TRUE(HostFaults().empty()) << DescribeHostFaults();
  // All five boxes are recorded in call order. Entry 3 is the Yes/No/Cancel box that carried the
  // caption "Invoice", and entry 4 is the box shown over a grid.
  ASSERT_EQ(answerer.shown().size(), 5u);
  EXPECT_EQ(answerer.shown()[3].caption, "Invoice");
  EXPECT_TRUE(answerer.shown()[4].overGrid);
  // ShownMsgBoxes reports the same five boxes as the answerer's own record.
  EXPECT_EQ(ShownMsgBoxes().size(), 5u);
}

TEST_F(MessageBoxTest, UnexpectedBoxesTakeTheirCancelLikeChoiceAndAreRecorded) {
  // Every box below is unanswered or over its rule's count and records a fault, so the fixture's
  // no-fault expectation is switched off first.
  expectNoFaults = false;
  answerer.Answer(kMsgBoxYesNo, "Delete 3 records?", kAnswerYes)
      .AnswerContaining(0, "financial year", kAnswerYes, 1);
  struct Case {
    int kind;
    const char* text;
    int answer;
  };
  // Each unanswered box takes its cancel-like choice: OK for boxes that only have OK, No for
  // Yes/No, and Cancel where Cancel exists. For example, "Delete 4 records?" misses the exact-text
  // rule and gets No.
  const Case cases[] = {
      {kMsgBoxError, "Memory allocation error", kAnswerOk},
      {kMsgBoxWarning, "Unable to open file", kAnswerOk},
      {kMsgBoxInformation, "Spell check completed", kAnswerOk},
      {kMsgBoxYesNo, "Delete 4 records?", kAnswerNo},    // the text differs
      {kMsgBoxWarning, "Delete 3 records?", kAnswerOk},  // the kind differs
      {kMsgBoxOkCancel, "Go on?", kAnswerCancel},
      {kMsgBoxYesNoCancel, "Save changes?", kAnswerCancel},
  };
  // Yes/No/Cancel boxes go through YesNoCancelMsgBox; every other kind goes through MsgBox with
  // the case's kind.
  for (const Case& c : cases) {
    EXPECT_EQ(
        c.kind == kMsgBoxYesNoCancel ? YesNoCancelMsgBox(0, c.text) : MsgBox(0, c.kind, c.text),
        c.answer)
        << c.text;
  }
  // A rule good for one box answers one box only.
  EXPECT_EQ(FinancialYearMsgBox(0, "Outside the financial year"), kAnswerYes);
  // The second identical box finds the count-1 rule spent, so it is unexpected and answered No.
  EXPECT_EQ(FinancialYearMsgBox(0, "Outside the financial year"), kAnswerNo);
  // The seven cases and the second financial-year box give eight faults; the first financial-year
  // box, answered by its rule, adds none.
  ASSERT_EQ(HostFaults().size(), std::size(cases) + 1);
  for (const HostFault& fault : HostFaults()) {
    EXPECT_EQ(fault.kind, HostFaultKind::kUnexpectedBox);
  }
  // Faults keep call order, so the first one carries the first case's text.
  EXPECT_NE(HostFaults()[0].text.find("Memory allocation error"), std::string::npos);
}

TEST_F(MessageBoxTest, AnUnexpectedBoxFailsTheFaultCheck) {
  expectNoFaults = false;
  MsgBox(0, kMsgBoxError, "Failed to write ToDo record");
  // EXPECT_NONFATAL_FAILURE passes only if ExpectNoHostFaults reports a failure whose message
  // contains the unexpected box's text.
  EXPECT_NONFATAL_FAILURE(HostTest::ExpectNoHostFaults(), "Failed to write ToDo record");
}

TEST_F(MessageBoxTest, WithoutAnAnswererEveryBoxIsUnexpected) {
  expectNoFaults = false;
  // SetMsgBoxAnswerer returns the answerer it replaces; it is kept so it can be put back once the
  // Yes/No box has been answered No with no answerer installed.
  MsgBoxAnswerer* mine = SetMsgBoxAnswerer(nullptr);
  EXPECT_EQ(MsgBox(0, kMsgBoxYesNo, "Continue?"), kAnswerNo);
  SetMsgBoxAnswerer(mine);
  EXPECT_EQ(HostFaults().size(), 1u);
}

TEST_F(MessageBoxTest, StringTablesByInstance) {
  // The two tables both hold 2305, and the instance chooses which text is returned.
  static const DEStringResource kFirst[] = {{2305, "Apply Search"}, {2306, "View All Records"}};
  static const DEStringResource kSecond[] = {{2305, "Other"}};
  RegisterStringTable(11, kFirst);
  RegisterStringTable(12, kSecond);
  EXPECT_STREQ(GetResourceString(2305, 11), "Apply Search");
  EXPECT_STREQ(GetResourceString(2305, 12), "Other");
  // Instance 0 still finds 2306, which only instance 11's table holds.
  EXPECT_STREQ(GetResourceString(2306, 0), "View All Records");
  expectNoFaults = false;
  // Instance 12's table lacks 2306. The lookup returns an empty string and records a
  // kUnknownResource fault rather than falling back to instance 11's text.
  EXPECT_STREQ(GetResourceString(2306, 12), "");
  ASSERT_EQ(HostFaults().size(), 1u);
  EXPECT_EQ(HostFaults()[0].kind, HostFaultKind::kUnknownResource);
}

TEST_F(MessageBoxTest, MetersAreRecorded) {
  // The meter is created with a total of 3 and then receives one text and the positions 1, 2 and
  // 3.
  const HWND meter = DECreateMeterDialog(DEFrameWindow(), "Posting", 3);
  DESetMeterDialogText(meter, "Posting transactions ...", 0);
  for (int32_t i = 1; i <= 3; ++i) DEUpdateMeterDialog(meter, i, 1);
  DEDestroyMeterDialog(meter);
  ASSERT_EQ(DEMeters().size(), 1u);
  const MeterRecord& record = DEMeters()[0];
  EXPECT_EQ(record.title, "Posting");
  EXPECT_EQ(record.total, 3);
  EXPECT_EQ(record.texts, (std::vector<std::string>{"Posting transactions ..."}));
  EXPECT_EQ(record.positions, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_TRUE(record.destroyed);
  expectNoFaults = false;
  // After destruction an update records one fault and adds no position, so the positions stay at
  // three.
  DEUpdateMeterDialog(meter, 4, 1);  // a destroyed meter
  ASSERT_EQ(HostFaults().size(), 1u);
  EXPECT_EQ(DEMeters()[0].positions.size(), 3u);
}

TEST_F(MessageBoxTest, AMeterObserverIsToldEachChangeAfterItIsRecorded) {
  std::vector<std::string> told;
  // Each change is flattened to "event title low..total lastPosition lastText", with "-" for an
  // empty list and " gone" once the meter is destroyed.
  const MeterObserver before = SetMeterObserver([&](MeterEvent event, const MeterRecord& meter) {
    told.push_back(std::to_string(static_cast<int>(event)) + " " + meter.title + " " +
                   std::to_string(meter.low) + ".." + std::to_string(meter.total) + " " +
                   (meter.positions.empty() ? "-" : std::to_string(meter.positions.back())) + " " +
                   (meter.texts.empty() ? "-" : meter.texts.back()) +
                   (meter.destroyed ? " gone" : ""));
  });
  // An empty result means no observer was set before this one.
  EXPECT_FALSE(before);
  const HWND meter = DECreateMeterDialog(DEFrameWindow(), "Export", 0);
  DESetMeterDialogRange(meter, 0, 2);
  DESetMeterDialogText(meter, "Building", 0);
  DEUpdateMeterDialog(meter, 1, 1);
  DEUpdateMeterDialog(meter, 2, 1);
  DEDestroyMeterDialog(meter);
  expectNoFaults = false;
  DEUpdateMeterDialog(meter, 3, 1);  // a destroyed meter: a fault, nothing to tell
  // Trace: create gives event 0 at 0..0. The range gives event 3 at 0..2. The text gives event 1.
  // The updates give event 2 twice, showing 1 and then 2. Destroy gives event 4 with "gone". Each
  // entry already shows its own change, so the record was updated before the observer was called.
  EXPECT_EQ(told, (std::vector<std::string>{"0 Export 0..0 - -", "3 Export 0..2 - -",
                                            "1 Export 0..2 - Building", "2 Export 0..2 1 Building",
                                            "2 Export 0..2 2 Building",
                                            "4 Export 0..2 2 Building gone"}));
  // Removed, it is told nothing more.
  EXPECT_TRUE(SetMeterObserver({}));
  DECreateMeterDialog(DEFrameWindow(), "Other", 1);
  // The new meter after removal adds nothing, so there are still six entries.
  EXPECT_EQ(told.size(), 6u);
}

TEST_F(MessageBoxTest, TrapAndInvalidTypeReportsAreFaults) {
  expectNoFaults = false;
  // HostTrap and Tpe each record one fault, in call order, of kinds kTrap and kInvalidType.
  HostTrap("Couldn't get index for 999");
  Tpe(999);
  ASSERT_EQ(HostFaults().size(), 2u);
  EXPECT_EQ(HostFaults()[0].kind, HostFaultKind::kTrap);
  EXPECT_EQ(HostFaults()[1].kind, HostFaultKind::kInvalidType);
  EXPECT_NE(DescribeHostFaults().find("Couldn't get index for 999"), std::string::npos);
}

}  // namespace
}  // namespace vl40::host::test
