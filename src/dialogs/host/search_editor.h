// The search editor the filter library opens for a list (the list window's Search button).
// Nothing is drawn: whoever plays the user (a test, the scenario runner) says beforehand what
// the user will enter, and each editor that opens takes the oldest answer given. An editor
// that opens with no answer waiting is a host fault, like a message box nobody expected, and
// is cancelled.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/filter/list_criteria.h"
#include "dialogs/host/host_types.h"

namespace vl40::host {

struct SearchEditorAnswer {
  // The user pressed Cancel: the list's search stays as it was.
  bool cancelled = false;
  // Otherwise the conditions entered (none: the search is cleared and turned off),
  ListCriteria criteria;
  // or, when set, the user pressed Load, Save or Delete Criteria (0, 1, 2): the editor
  // opens the dialog library's criteria file dialogs, whose file dialog takes its own
  // answer (file_dialog.h), and the conditions above are not used.
  std::optional<int> criteriaFile;
};

// What became of a criteria file the search editor loaded, saved or deleted.
struct CriteriaFileOutcome {
  int mode = 0;  // 0 load, 1 save, 2 delete
  bool done = false;
  std::string name;  // a loaded search's name: the file's, cut to 3 characters
};
void RecordCriteriaFileOutcome(CriteriaFileOutcome outcome);
// The outcomes since the last call, oldest first.
std::vector<CriteriaFileOutcome> TakeCriteriaFileOutcomes();

// Queues what the next search editor will be given.
void AnswerSearchEditor(SearchEditorAnswer answer);
// Forgets the answers not taken yet; how many there were.
size_t ClearSearchEditorAnswers();

// Runs the search editor of `listType` over `owner`: the oldest answer waiting, or nullopt
// (a host fault recorded) when there is none.
std::optional<SearchEditorAnswer> RunSearchEditor(HWND owner, int32_t listType);

}  // namespace vl40::host
