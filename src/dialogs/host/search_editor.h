// The search editor the filter library opens for a list (the list window's Search button).
// Nothing is drawn: whoever plays the user (a test, the scenario runner) says beforehand what
// the user will enter, and each editor that opens takes the oldest answer given. An editor
// that opens with no answer waiting is a host fault, like a message box nobody expected, and
// is cancelled.
#pragma once

#include <cstdint>
#include <optional>

#include "dialogs/filter/list_criteria.h"
#include "dialogs/host/host_types.h"

namespace vl40::host {

struct SearchEditorAnswer {
  // The user pressed Cancel: the list's search stays as it was.
  bool cancelled = false;
  // Otherwise the conditions entered (none: the search is cleared and turned off).
  ListCriteria criteria;
};

// Queues what the next search editor will be given.
void AnswerSearchEditor(SearchEditorAnswer answer);
// Forgets the answers not taken yet; how many there were.
size_t ClearSearchEditorAnswers();

// Runs the search editor of `listType` over `owner`: the oldest answer waiting, or nullopt
// (a host fault recorded) when there is none.
std::optional<SearchEditorAnswer> RunSearchEditor(HWND owner, int32_t listType);

}  // namespace vl40::host
