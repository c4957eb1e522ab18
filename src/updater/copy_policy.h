// Whether a file of the package is copied over what lies at its destination: the
// entry's copy policy decides with the two files' versions.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "updater/manifest.h"
#include "updater/version.h"

namespace vl40::updater {

// What the copy decision needs to know of the destination.
struct DestinationFile {
  bool exists = false;
  // The version of its version resource; nullopt when it has none.
  std::optional<Version> version;
};

// The decision itself. `source` is nullopt when the package's file has no readable
// version; it then counts as 0.0.0.0.
bool ShouldCopy(CopyPolicy policy, const std::optional<Version>& source,
                const DestinationFile& destination);

// Reads a file's version resource; nullopt when the file has none or cannot be read.
using VersionReader = std::function<std::optional<Version>(const std::string& path)>;

// The decision for an entry with paths on this machine: `source` is the package's file,
// `destination` where it goes; a destination that does not exist is always copied to.
bool ShouldCopy(const FileEntry& entry, const std::string& source, const std::string& destination,
                const VersionReader& readVersion);

}  // namespace vl40::updater
