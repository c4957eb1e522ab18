// The headless search editor (see search_editor.h).
#include "dialogs/host/search_editor.h"

#include <deque>
#include <string>
#include <utility>

#include "dialogs/host/host_faults.h"

namespace vl40::host {

namespace {

// Answers waiting, oldest at the front. AnswerSearchEditor appends at the back and RunSearchEditor
// takes from the front.
std::deque<SearchEditorAnswer>& Answers() {
  static std::deque<SearchEditorAnswer> answers;
  return answers;
}

std::vector<CriteriaFileOutcome>& Outcomes() {
  static std::vector<CriteriaFileOutcome> outcomes;
  return outcomes;
}

}  // namespace

void RecordCriteriaFileOutcome(CriteriaFileOutcome outcome) {
  Outcomes().push_back(std::move(outcome));
}

std::vector<CriteriaFileOutcome> TakeCriteriaFileOutcomes() {
  std::vector<CriteriaFileOutcome> taken;
  // Swapping hands over every stored outcome and leaves the store empty for the next call.
  taken.swap(Outcomes());
  return taken;
}

void AnswerSearchEditor(SearchEditorAnswer answer) {
  Answers().push_back(std::move(answer));
}

size_t ClearSearchEditorAnswers() {
  // The count is taken before clearing, so a test can see how many answers no editor took.
  const size_t left = Answers().size();
  Answers().clear();
  return left;
}

// The owner is not used. An empty queue records a kOther fault naming the list type and returns
// nullopt instead of an answer.
std::optional<SearchEditorAnswer> RunSearchEditor(HWND, int32_t listType) {
  auto& answers = Answers();
  if (answers.empty()) {
    RecordHostFault(HostFaultKind::kOther, "the search editor of list " + std::to_string(listType) +
                                               " opened with no answer given");
    return std::nullopt;
  }
  SearchEditorAnswer answer = std::move(answers.front());
  answers.pop_front();
  return answer;
}

}  // namespace vl40::host
