// Message boxes of the headless host. Nobody sees them: a scripted answerer installed by the
// driver of the model answers each box by its kind and text (exact or contained). A box no
// rule answers takes its cancel-like choice and is recorded as unexpected (host_faults.h),
// so that a test fails on a question it did not foresee.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "dialogs/host/host_types.h"

namespace vl40::host {

// Kinds of MsgBox and GridMsgBox; YesNoCancelMsgBox and FinancialYearMsgBox show kinds 6 and 7.
constexpr int kMsgBoxError = 1;
constexpr int kMsgBoxWarning = 2;
constexpr int kMsgBoxInformation = 3;
constexpr int kMsgBoxOkCancel = 4;
constexpr int kMsgBoxYesNo = 5;
constexpr int kMsgBoxYesNoCancel = 6;
constexpr int kMsgBoxFinancialYear = 7;
// Answers (the ids of the buttons).
constexpr int kAnswerOk = 1;
constexpr int kAnswerCancel = 2;
constexpr int kAnswerYes = 6;
constexpr int kAnswerNo = 7;

int MsgBox(HWND window, int kind, const char* text, const char* caption = nullptr);
// A box over a grid (the same kinds).
int GridMsgBox(HWND window, int kind, const char* text, const char* caption = nullptr);
// Yes (6), No (7) or Cancel (2).
int YesNoCancelMsgBox(HWND window, const char* text, const char* caption = nullptr);
// The question whether to go on with a date outside the financial year: Yes (6) or No (7).
int FinancialYearMsgBox(HWND window, const char* text);

// The answer a box takes when nobody answers it: OK for the boxes that only inform, No for
// Yes/No questions, Cancel where there is one.
int CancelLikeAnswer(int kind);

struct ShownMsgBox {
  int kind = 0;
  std::string text;
  std::string caption;
  int answer = 0;
  bool expected = false;
  bool overGrid = false;
};

class MsgBoxAnswerer {
 public:
  // Boxes of `kind` (0: any kind) whose text is `text` get `answer`. `times`: how many boxes
  // the rule answers (0: any number).
  MsgBoxAnswerer& Answer(int kind, std::string text, int answer, int times = 0);
  // The same for texts that contain `fragment`.
  MsgBoxAnswerer& AnswerContaining(int kind, std::string fragment, int answer, int times = 0);

  // The first rule that matches answers; null when none does.
  const int* Find(int kind, const std::string& text);

  const std::vector<ShownMsgBox>& shown() const { return shown_; }
  void Record(ShownMsgBox box) { shown_.push_back(std::move(box)); }

 private:
  struct Rule {
    int kind;
    std::string text;
    bool contains;
    int answer;
    int timesLeft;  // -1: any number
  };
  std::vector<Rule> rules_;
  std::vector<ShownMsgBox> shown_;
};

// Installs the answerer (not owned); returns the previous one. Without one every box is
// unexpected.
MsgBoxAnswerer* SetMsgBoxAnswerer(MsgBoxAnswerer* answerer);
// A host with a person in front of it asks them: a box no rule answers goes to the prompt,
// whose answer (one of the box's buttons) counts as expected. Returns the previous prompt;
// an empty one turns asking off again.
using MsgBoxPrompt = std::function<int(const ShownMsgBox& box)>;
MsgBoxPrompt SetMsgBoxPrompt(MsgBoxPrompt prompt);

// Every box shown since the last reset, answered or not.
const std::vector<ShownMsgBox>& ShownMsgBoxes();
void ClearShownMsgBoxes();

}  // namespace vl40::host
