// Copying a file so that its destination is, at every moment, either the old file or the
// complete new one.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace vl40::updater {

// Copies `source` over `destination` (paths on this machine): the copy is written to a
// temporary file in the destination's folder, flushed, and renamed over the old file. The
// copy is writable by its owner and keeps the source's other modes. False, with *error
// saying why, when the copy could not be made; the destination is then as it was.
bool CopyFileAtomically(const std::string& source, const std::string& destination,
                        std::string* error);

// Writes `content` over `destination` the same way, the new file with `mode`.
bool WriteFileAtomically(const std::string& destination, std::span<const uint8_t> content,
                         mode_t mode, std::string* error);

}  // namespace vl40::updater
