// The criteria index upkeep served by the host's filter library, which the dialog library's
// start-up installs beside the lists' sort and search services.
#pragma once

#include "dialogs/updates/criteria_upkeep.h"

namespace vl40::dialogs {

class HostCriteriaUpkeep final : public CriteriaUpkeep {
 public:
  bool IsRecordFiltered(int32_t listType, std::span<const uint8_t> record) override;
  int32_t IsRecordInCriteriaIndex(int32_t listType, uint32_t recordNumber,
                                  std::span<const uint8_t> record) override;
  int32_t AddRecordToCriteriaIndex(int32_t listType, uint32_t recordNumber,
                                   std::span<const uint8_t> record) override;
  bool RemoveRecordFromList(int32_t listType, uint32_t recordNumber) override;
};

// Installs it (once per process).
void InstallHostCriteriaUpkeep();

}  // namespace vl40::dialogs
