// The registered dialog resources and string tables.
#include "dialogs/host/resources.h"

#include <map>
#include <utility>
#include <vector>

#include "dialogs/host/host_faults.h"

namespace vl40::host {

namespace {
// dialogs maps each id to the resource registered last under it. strings keeps tables in
// registration order. Both hold pointers or spans into the caller's tables, not copies, so those
// tables must outlive the registry.
struct Registry {
  std::map<int, const DEDialogResource*> dialogs;
  std::vector<std::pair<HINSTANCE, std::span<const DEStringResource>>> strings;
};

Registry& Resources() {
  static Registry registry;
  return registry;
}
}  // namespace

void RegisterDEDialogResources(std::span<const DEDialogResource> dialogs) {
  for (const DEDialogResource& dialog : dialogs) Resources().dialogs[dialog.dialogId] = &dialog;
}

void RegisterStringTable(HINSTANCE instance, std::span<const DEStringResource> strings) {
  Resources().strings.emplace_back(instance, strings);
}

void ClearDEResources() {
  Resources().dialogs.clear();
  Resources().strings.clear();
}

const DEDialogResource* FindDEDialogResource(int dialogId) {
  auto found = Resources().dialogs.find(dialogId);
  return found == Resources().dialogs.end() ? nullptr : found->second;
}

// Tables are searched in registration order and the first entry with the id wins. A non-zero
// instance skips the tables of other owners. With no match the returned "" is a string literal, so
// the pointer stays valid.
const char* GetResourceString(int id, HINSTANCE instance) {
  for (const auto& [owner, table] : Resources().strings) {
    if (instance != 0 && owner != instance) continue;
    for (const DEStringResource& entry : table) {
      if (entry.id == id) return entry.text;
    }
  }
  RecordHostFault(HostFaultKind::kUnknownResource, "string " + std::to_string(id));
  return "";
}

}  // namespace vl40::host
