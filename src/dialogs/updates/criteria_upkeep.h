// What the global updates need of the filter library to keep a list's criteria index (the
// records that pass the list's search, in its sorted order) in step with a changed record.
// The lists reach their sort and search state through ListFilterServices; the upkeep of
// the index comes through this, so that whoever starts the dialog library plugs the filter
// library in. The default has no criteria index: nothing is filtered or held in one.
#pragma once

#include <cstdint>
#include <span>

namespace vl40::dialogs {

class CriteriaUpkeep {
 public:
  virtual ~CriteriaUpkeep() = default;
  // Whether the record fails the list's applied search (deleted records always fail).
  virtual bool IsRecordFiltered(int32_t listType, std::span<const uint8_t> record) = 0;
  // The record's 1-based position in the criteria index (ascending), 0 when not there.
  // An empty record finds it by its number alone.
  virtual int32_t IsRecordInCriteriaIndex(int32_t listType, uint32_t recordNumber,
                                          std::span<const uint8_t> record) = 0;
  // Adds the record at its place; its position, or 0 when not added.
  virtual int32_t AddRecordToCriteriaIndex(int32_t listType, uint32_t recordNumber,
                                           std::span<const uint8_t> record) = 0;
  // Takes the record out; false when it was not there.
  virtual bool RemoveRecordFromList(int32_t listType, uint32_t recordNumber) = 0;
};

// The upkeep in use (the default until another is set; null goes back to it). Returns the
// previous one.
CriteriaUpkeep& GetCriteriaUpkeep();
CriteriaUpkeep* SetCriteriaUpkeep(CriteriaUpkeep* upkeep);

}  // namespace vl40::dialogs
