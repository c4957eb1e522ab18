// Network copies: when a scan over company files that lie on another machine runs longer
// than a threshold, the statement's files are copied once into a private local folder and
// the scan goes on reading the copies; at the end of the execution the copies are closed
// and deleted and the descriptors name the company files again.
//
// Order of calls: OpenStatementFiles runs DetermineNetworkFilePaths; the scan calls
// MaybeCopyToLocal before each row (which runs CopyQueryTables, CopyTable per file, once
// the threshold has passed); CloseAllSourceTable at the end of every execution runs
// ReleaseRemapQueryTables when the files were copied.
//
// Whether the files are on the network can be forced (platform::SetNetworkPathOverride,
// or the environment variable VL40_FILES_ON_NETWORK), so that the copy path can be used
// on a machine without a network share.
#pragma once

#include <cstdint>
#include <string>

#include "develop/statement_files.h"

namespace vl40::develop {

// How long a scan over network files runs before they are copied, when the data source
// says nothing (ThresholdToFileCopyTime).
constexpr uint32_t kDefaultThresholdToFileCopyTime = 5000;

// Sets the group's files-on-network flag from the first listed file (stand-in files of
// report tables are not company files and are passed over): a "\\server\share" path, or
// a path on a network file system, or the forced answer. Logs
// "DetermineNetworkFilePaths returning true " (or false). Returns the flag.
bool DetermineNetworkFilePaths(StatementFiles* files);

// Copies one file to `folder` and continues on the copy: the descriptor names the copy
// and, when it was open, holds the copy open with the same access, share and open count.
// 0 on success, also when the file is already in the folder (nothing is done then); -1
// when the file or the folder does not exist or the copy cannot be made or opened (the
// descriptor is unchanged then).
int CopyTable(RecordFile* file, const std::string& folder);

// Copy-all: makes a new folder "VDB<hex>" in the system temporary folder (or under
// "C:\Temp\" when that cannot be made) and copies every listed file into it. 0 on
// success. -1 when the group has no files, no folder can be made or a copy fails; a
// failure undoes the copies already made, so the descriptors name the company files
// again and no folder is left behind.
int CopyQueryTables(StatementFiles* files);

// Closes and deletes the copies and their folder, and gives every copied descriptor its
// company path back (reopened with its access, share and open count when it was open).
void ReleaseRemapQueryTables(StatementFiles* files);

// End of an execution: releases the copies when the files were copied (and clears the
// flag), and closes the group when `close_files_on_execute` is set and it is open. 1, or
// 0 for a null group.
int CloseAllSourceTable(StatementFiles* files, bool close_files_on_execute);

// The scan's check before each row: when the files are not yet copied, lie on the
// network, the access file had records at the open, and more than `threshold_ms` have
// passed since `scan_start_ms` (platform clock), copies them (CopyQueryTables) and sets
// the files-copied flag. True when the files were copied by this call; a failed copy
// leaves the flag clear, so the next row tries again.
bool MaybeCopyToLocal(StatementFiles* files, uint64_t scan_start_ms, uint32_t threshold_ms);

}  // namespace vl40::develop
