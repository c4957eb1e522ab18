// The copy decision.
#include "updater/copy_policy.h"

#include <sys/stat.h>

namespace vl40::updater {

bool ShouldCopy(CopyPolicy policy, const std::optional<Version>& source,
                const DestinationFile& destination) {
  if (policy == CopyPolicy::kForceOverwrite) return true;
  if (!destination.exists) return true;
  if (policy == CopyPolicy::kNoOverwrite) return false;
  // An unversioned file is replaced, except when only a newer version may replace it:
  // "newer" cannot be shown against a file without a version.
  if (!destination.version) return policy != CopyPolicy::kVersionGt;
  const Version from = source.value_or(Version{});
  if (policy == CopyPolicy::kVersionGt) return from > *destination.version;
  return from >= *destination.version;
}

bool ShouldCopy(const FileEntry& entry, const std::string& source, const std::string& destination,
                const VersionReader& readVersion) {
  if (entry.copyPolicy == CopyPolicy::kForceOverwrite) return true;
  DestinationFile target;
  struct stat st {};
  target.exists = stat(destination.c_str(), &st) == 0;
  if (!target.exists || entry.copyPolicy == CopyPolicy::kNoOverwrite)
    return ShouldCopy(entry.copyPolicy, std::nullopt, target);
  target.version = readVersion(destination);
  return ShouldCopy(entry.copyPolicy, readVersion(source), target);
}

}  // namespace vl40::updater
