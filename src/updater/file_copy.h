// Copying a file so that its destination is, at every moment, either the old file or the
// complete new one.
#pragma once

#include <string>

namespace vl40::updater {

// Copies `source` over `destination` (paths on this machine): the copy is written to a
// temporary file in the destination's folder, flushed, and renamed over the old file. The
// copy is writable by its owner and keeps the source's other modes. False, with *error
// saying why, when the copy could not be made; the destination is then as it was.
bool CopyFileAtomically(const std::string& source, const std::string& destination,
                        std::string* error);

}  // namespace vl40::updater
