// The in-memory sort and search state and the choice of the services in use.
#include "dialogs/ledger/list_filter.h"

#include "develop/record_file.h"
#include "dialogs/host/globvar.h"
#include "dialogs/ledger/list_types.h"

namespace vl40::dialogs {

namespace {
// A function-local static, built on first use and kept for the process. ResetDefaultListFilter
// assigns a fresh object into it instead of replacing it, so references that ListFilter already
// handed out stay valid.
InMemoryListFilter& DefaultFilter() {
  static InMemoryListFilter filter;
  return filter;
}
// Returns a reference to the pointer so that SetListFilterServices can assign through it. While it
// is null, ListFilter falls back to the default.
ListFilterServices*& CurrentFilter() {
  static ListFilterServices* current = nullptr;
  return current;
}
}  // namespace

bool ListFilterServices::CriteriaIndexExists(int32_t listType) {
  const ListTypeInfo* info = FindListType(listType);
  if (info == nullptr || info->criteriaIndex == 0 || host::g_lpGlobVar == nullptr) return false;
  develop::RecordFile* file = host::g_lpGlobVar->files.File(info->criteriaIndex);
  if (file == nullptr || file->path.empty()) return false;
  // The check is whether a read open with deny-none sharing succeeds. The file is closed again at
  // once, so the check leaves no handle held.
  if (develop::FileOpen(file, develop::kFileRead, platform::kShareDenyNone) != 1) return false;
  develop::FileClose(file);
  return true;
}

void ListFilterServices::ResetListFilter(int32_t listType) {
  // Going through the virtual setters lets a plugged-in service store the reset its own way. No
  // dialog is passed (0).
  SetFilterState(0, listType, false);
  SetSortedColumnIndex(0, listType, 0);
  SetSortedColumnOrder(0, listType, 0);
}

int InMemoryListFilter::GetSortedColumnIndex(int32_t listType) {
  // The map's operator[] inserts a zeroed State for an unseen list type, so even a read creates
  // the entry: column 0, ascending, no search.
  return states_[listType].column;
}

int InMemoryListFilter::GetSortedColumnOrder(int32_t listType) {
  return states_[listType].order;
}

void InMemoryListFilter::SetSortedColumnIndex(host::HWND, int32_t listType, int column) {
  // Negative columns are clamped, so -1 ("as stored") is kept as column 0.
  states_[listType].column = column < 0 ? 0 : column;
}

bool InMemoryListFilter::SetSortedColumnOrder(host::HWND, int32_t listType, int order) {
  State& state = states_[listType];
  // Any nonzero order is stored as 1, so setting 2 after 1 counts as no change and returns false.
  const int value = order != 0 ? 1 : 0;
  if (state.order == value) return false;
  state.order = value;
  return true;
}

bool InMemoryListFilter::GetFilterState(int32_t listType) {
  return states_[listType].search;
}

void InMemoryListFilter::SetFilterState(host::HWND, int32_t listType, bool applied) {
  states_[listType].search = applied;
}

std::string InMemoryListFilter::GetFilterStatusText(int32_t listType) {
  return states_[listType].search ? "Search applied" : "";
}

bool InMemoryListFilter::ModifyFilter(host::HWND, int32_t) {
  return false;
}

// Descending order on the first column is the standard index read backwards; any other
// column, or a search, needs the criteria index.
bool InMemoryListFilter::IsSortOrFilterApplied(int32_t listType) {
  const State& state = states_[listType];
  // Order is ignored here: column 0 descending gives false, and column 2 ascending gives true.
  return state.search || state.column > 0;
}

uint32_t InMemoryListFilter::GetNoOfCriteriaAccounts(int32_t listType) {
  return StoredCriteriaCount(listType);
}

ListFilterServices& ListFilter() {
  // Each call looks the pointer up again, so a service set later takes effect on the next call.
  return CurrentFilter() != nullptr ? *CurrentFilter() : DefaultFilter();
}

ListFilterServices* SetListFilterServices(ListFilterServices* services) {
  ListFilterServices* previous = CurrentFilter();
  CurrentFilter() = services;
  return previous;
}

void ResetDefaultListFilter() {
  DefaultFilter() = InMemoryListFilter();
}

}  // namespace vl40::dialogs
