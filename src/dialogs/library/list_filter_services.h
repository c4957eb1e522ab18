// The list windows' sort and search state served by the host's filter library: each list
// reaches the filter library only through ListFilterServices, and this is the one the
// dialog library installs at its start-up. The filter library's functions take the open
// company's context, which comes from the host's global block at each call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dialogs/ledger/list_filter.h"

namespace vl40::dialogs {

class HostListFilter : public ListFilterServices {
 public:
  int GetSortedColumnIndex(int32_t listType) override;
  int GetSortedColumnOrder(int32_t listType) override;
  void SetSortedColumnIndex(host::HWND dialog, int32_t listType, int column) override;
  bool SetSortedColumnOrder(host::HWND dialog, int32_t listType, int order) override;
  bool GetFilterState(int32_t listType) override;
  void SetFilterState(host::HWND dialog, int32_t listType, bool applied) override;
  std::string GetFilterStatusText(int32_t listType) override;
  // Opens the host's search editor for the list.
  bool ModifyFilter(host::HWND dialog, int32_t listType) override;
  bool IsSortOrFilterApplied(int32_t listType) override;
  uint32_t GetNoOfCriteriaAccounts(int32_t listType) override;
  bool CriteriaIndexExists(int32_t listType) override;
  void ResetListFilter(int32_t listType) override;

 private:
  // Lists the filter library does not know (they read their own index only), and every
  // list while no company is open, keep their state here.
  ListFilterServices& Fallback() { return fallback_; }
  InMemoryListFilter fallback_;
};

// The column tables of every list type that has a grid and a searchable data file, handed
// to the filter library: the grid's columns that show a field of the list's record as
// stored (columns showing looked-up, derived or code texts are not sortable). Returns the
// list types whose table the filter library refused (none when the tables are right).
std::vector<int32_t> InstallListColumns();

// Installs the host's filter library as the lists' services (once per process) with the
// column tables.
void InstallHostListFilter();

}  // namespace vl40::dialogs
