// The criteria index upkeep over the host's filter library; the open company's context
// comes from the global block at each call.
#include "dialogs/updates/host_criteria_upkeep.h"

#include "dialogs/filter/list_filter.h"
#include "dialogs/host/globvar.h"
#include "dialogs/lists/list_rows.h"

namespace vl40::dialogs {

namespace {

// Null while no company is open or for a list the filter library does not keep.
const host::CDContext* Context(int32_t listType) {
  static host::CDContext context(nullptr);
  if (host::g_lpGlobVar == nullptr || !host::g_lpGlobVar->dataContext ||
      host::FindListTypeFiles(listType) == nullptr) {
    return nullptr;
  }
  context = host::CDContext(host::g_lpGlobVar->dataContext.get());
  return &context;
}

}  // namespace

bool HostCriteriaUpkeep::IsRecordFiltered(int32_t listType, std::span<const uint8_t> record) {
  const host::CDContext* context = Context(listType);
  if (context == nullptr) return IsDeletedRecord(record);
  return host::IsRecordFiltered(*context, listType, record);
}

int32_t HostCriteriaUpkeep::IsRecordInCriteriaIndex(int32_t listType, uint32_t recordNumber,
                                                    std::span<const uint8_t> record) {
  const host::CDContext* context = Context(listType);
  return context != nullptr
             ? host::IsRecordInCriteriaIndex(*context, listType, recordNumber, record)
             : 0;
}

int32_t HostCriteriaUpkeep::AddRecordToCriteriaIndex(int32_t listType, uint32_t recordNumber,
                                                     std::span<const uint8_t> record) {
  const host::CDContext* context = Context(listType);
  return context != nullptr
             ? host::AddRecordToCriteriaIndex(*context, listType, recordNumber, record)
             : 0;
}

bool HostCriteriaUpkeep::RemoveRecordFromList(int32_t listType, uint32_t recordNumber) {
  const host::CDContext* context = Context(listType);
  return context != nullptr && host::RemoveRecordFromList(*context, listType, recordNumber);
}

void InstallHostCriteriaUpkeep() {
  static HostCriteriaUpkeep upkeep;
  SetCriteriaUpkeep(&upkeep);
}

}  // namespace vl40::dialogs
