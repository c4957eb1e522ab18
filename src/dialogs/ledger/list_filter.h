// The sort and search state of each list type, as the list window and the list data read
// and change it. The filter library keeps this state for the host; the list reaches it only
// through ListFilterServices, so that the filter library can be plugged in by whoever
// starts the dialog library. Until then a plain in-memory state serves: no search, sorted
// on column 0 ascending, remembered per list type for the life of the process.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "dialogs/host/host_types.h"

namespace vl40::dialogs {

class ListFilterServices {
 public:
  virtual ~ListFilterServices() = default;
  virtual int GetSortedColumnIndex(int32_t listType) = 0;
  virtual int GetSortedColumnOrder(int32_t listType) = 0;  // 0 ascending, 1 descending
  virtual void SetSortedColumnIndex(host::HWND dialog, int32_t listType, int column) = 0;
  // True when the stored order changed.
  virtual bool SetSortedColumnOrder(host::HWND dialog, int32_t listType, int order) = 0;
  virtual bool GetFilterState(int32_t listType) = 0;  // a search is applied
  virtual void SetFilterState(host::HWND dialog, int32_t listType, bool applied) = 0;
  // The search's status text (at most `size` - 1 characters are used by the list).
  virtual std::string GetFilterStatusText(int32_t listType) = 0;
  // Opens the search editor of the list type; true when the search was changed.
  virtual bool ModifyFilter(host::HWND dialog, int32_t listType) = 0;
  virtual bool IsSortOrFilterApplied(int32_t listType) = 0;
  // The number of records of the criteria index of the list type.
  virtual uint32_t GetNoOfCriteriaAccounts(int32_t listType) = 0;
  // Whether the criteria index the list reads while a sort or search is applied is on disk,
  // its descriptor in the company's file table made ready to read it. By default: whether
  // the descriptor at the list type's criteria position opens.
  virtual bool CriteriaIndexExists(int32_t listType);
  // Search off, sorted on column 0 ascending (after a criteria index went missing or could
  // not be read). By default through the three setters above.
  virtual void ResetListFilter(int32_t listType);
};

// The in-memory default. It has no search editor: ModifyFilter changes nothing. A sort
// other than column 0 ascending counts as applied, as it needs the criteria index.
class InMemoryListFilter : public ListFilterServices {
 public:
  int GetSortedColumnIndex(int32_t listType) override;
  int GetSortedColumnOrder(int32_t listType) override;
  void SetSortedColumnIndex(host::HWND dialog, int32_t listType, int column) override;
  bool SetSortedColumnOrder(host::HWND dialog, int32_t listType, int order) override;
  bool GetFilterState(int32_t listType) override;
  void SetFilterState(host::HWND dialog, int32_t listType, bool applied) override;
  std::string GetFilterStatusText(int32_t listType) override;
  bool ModifyFilter(host::HWND dialog, int32_t listType) override;
  bool IsSortOrFilterApplied(int32_t listType) override;
  uint32_t GetNoOfCriteriaAccounts(int32_t listType) override;

 private:
  struct State {
    int column = 0;
    int order = 0;
    bool search = false;
  };
  std::map<int32_t, State> states_;
};

// The services in use (the in-memory default until another is set). Setting null goes
// back to the default. Returns the previous services.
ListFilterServices& ListFilter();
ListFilterServices* SetListFilterServices(ListFilterServices* services);

// Forgets the default's state (tests).
void ResetDefaultListFilter();

}  // namespace vl40::dialogs
