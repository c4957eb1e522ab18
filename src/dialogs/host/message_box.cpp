// Message boxes answered by the installed answerer.
#include "dialogs/host/message_box.h"

#include "dialogs/host/host_faults.h"

namespace vl40::host {

namespace {

MsgBoxAnswerer*& Answerer() {
  static MsgBoxAnswerer* answerer = nullptr;
  return answerer;
}

MsgBoxPrompt& Prompt() {
  static MsgBoxPrompt prompt;
  return prompt;
}

std::vector<ShownMsgBox>& Shown() {
  static std::vector<ShownMsgBox> shown;
  return shown;
}

// A box is answered by the first matching rule, else by the prompt, else by its cancel-like answer
// with an unexpected-box fault. Every box, however answered, goes into both the answerer's record
// and the global list.
int Show(int kind, const char* text, const char* caption, bool overGrid) {
  ShownMsgBox box;
  box.kind = kind;
  box.text = text != nullptr ? text : "";
  box.caption = caption != nullptr ? caption : "";
  box.overGrid = overGrid;
  // Find uses up one turn of a limited rule, so each box is looked up exactly once; a null text is
  // matched as "".
  const int* answer = Answerer() != nullptr ? Answerer()->Find(kind, box.text) : nullptr;
  box.expected = answer != nullptr;
  box.answer = answer != nullptr ? *answer : CancelLikeAnswer(kind);
  // The prompt is asked only when no rule matched; its answer is taken as given and marks the box
  // expected.
  if (!box.expected && Prompt()) {
    box.answer = Prompt()(box);
    box.expected = true;
  }
  if (!box.expected) {
    RecordHostFault(HostFaultKind::kUnexpectedBox,
                    "kind " + std::to_string(kind) + ": \"" + box.text + "\"");
  }
  if (Answerer() != nullptr) Answerer()->Record(box);
  Shown().push_back(box);
  return box.answer;
}

}  // namespace

// E.g. kMsgBoxError (1) gives kAnswerOk and kMsgBoxOkCancel (4) gives kAnswerCancel; any kind not
// listed also gives OK.
int CancelLikeAnswer(int kind) {
  switch (kind) {
    case kMsgBoxYesNo:
    case kMsgBoxFinancialYear:
      return kAnswerNo;
    case kMsgBoxOkCancel:
    case kMsgBoxYesNoCancel:
      return kAnswerCancel;
    default:
      return kAnswerOk;
  }
}

int MsgBox(HWND, int kind, const char* text, const char* caption) {
  return Show(kind, text, caption, false);
}

int GridMsgBox(HWND, int kind, const char* text, const char* caption) {
  return Show(kind, text, caption, true);
}

int YesNoCancelMsgBox(HWND, const char* text, const char* caption) {
  return Show(kMsgBoxYesNoCancel, text, caption, false);
}

int FinancialYearMsgBox(HWND, const char* text) {
  return Show(kMsgBoxFinancialYear, text, nullptr, false);
}

MsgBoxAnswerer& MsgBoxAnswerer::Answer(int kind, std::string text, int answer, int times) {
  // A count of 0 or less is stored as -1, meaning no limit; a positive count drops with each match
  // until 0, after which Find skips the rule.
  rules_.push_back(Rule{kind, std::move(text), false, answer, times > 0 ? times : -1});
  return *this;
}

MsgBoxAnswerer& MsgBoxAnswerer::AnswerContaining(int kind, std::string fragment, int answer,
                                                 int times) {
  rules_.push_back(Rule{kind, std::move(fragment), true, answer, times > 0 ? times : -1});
  return *this;
}

// Rules are tried in the order added, so an earlier unlimited rule shadows later ones for the same
// text; kind 0 matches any kind. The pointer returned points into rules_ and lasts until another
// rule is added.
const int* MsgBoxAnswerer::Find(int kind, const std::string& text) {
  for (Rule& rule : rules_) {
    if (rule.timesLeft == 0) continue;
    if (rule.kind != 0 && rule.kind != kind) continue;
    const bool matches =
        rule.contains ? text.find(rule.text) != std::string::npos : text == rule.text;
    if (!matches) continue;
    if (rule.timesLeft > 0) --rule.timesLeft;
    return &rule.answer;
  }
  return nullptr;
}

MsgBoxPrompt SetMsgBoxPrompt(MsgBoxPrompt prompt) {
  // The old prompt is moved out before the new one moves in, so the caller can put it back later.
  MsgBoxPrompt previous = std::move(Prompt());
  Prompt() = std::move(prompt);
  return previous;
}

MsgBoxAnswerer* SetMsgBoxAnswerer(MsgBoxAnswerer* answerer) {
  MsgBoxAnswerer* previous = Answerer();
  Answerer() = answerer;
  return previous;
}

const std::vector<ShownMsgBox>& ShownMsgBoxes() {
  return Shown();
}

void ClearShownMsgBoxes() {
  Shown().clear();
}

}  // namespace vl40::host
