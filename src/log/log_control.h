// Creating, reading, changing and removing the log's shared block: what the
// log-control command (vl40-logctl) does, also used by tests to set logging up.
// Every operation holds the log's start-up mutex, so writers never see a half-filled
// block.
#pragma once

#include <cstdint>
#include <functional>

#include "log/log_format.h"

namespace vl40::log {

// Creates the block with these fields (the file handle is stored as -1, so the first
// writer looks for the series' current number). kErrorAlreadyExists when the block is
// there already; kErrorInvalidParameter when a text does not fit its field.
uint32_t CreateLogBlock(const LogBlock& fields);

// Reads the block. kErrorFileNotFound when there is none.
uint32_t ReadLogBlock(LogBlock* fields);

// Changes the block's fields through `change`. When the folder or the base name
// changes, the file handle is set to -1 so that writers look for the new series'
// number. kErrorFileNotFound when there is no block; kErrorInvalidParameter when a text
// does not fit its field (nothing is changed then).
uint32_t UpdateLogBlock(const std::function<void(LogBlock&)>& change);

// Removes the block and the start-up mutex, also when the mutex cannot be taken (a
// stuck or broken mutex is then replaced by a fresh one at the next message).
// Processes that mapped the block keep writing with what they have. 0, or
// kErrorFileNotFound when there was no block.
uint32_t RemoveLogBlock();

}  // namespace vl40::log
