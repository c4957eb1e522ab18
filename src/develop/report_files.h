// Report data files: the tables whose data file numbers are 247-260 read files that the
// accounts program prepares for a report run and names by a number the caller passes
// (UFID). Before a statement opens its group, each such descriptor is reset and named
// for the statement's UFID.
//
// UFID 0 names no prepared file: the table reads as empty. The descriptor then names an
// empty file of our own in the system temporary folder (a "stand-in"), so that opening,
// counting and scanning work as for any file and find no records, while the company
// folder is never written - the driver changes no company data. The stand-in is deleted
// when the group closes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "develop/statement_files.h"

namespace vl40::develop {

// Resets descriptor `descriptor` (247-260 with a name prefix), gives it the table's
// record length and names it ReportFileName(data folder, descriptor, ufid), or a new
// stand-in file for UFID 0. The file list is not changed: execution lists the descriptor
// like any data file. Returns 1, or 0 when the descriptor is not a report data file, the
// stand-in cannot be created, or another group of the connection holds the descriptor
// open on another file. While this group is open the descriptor stays as it was prepared
// at the open (1).
int PrepareReportFile(StatementFiles* files, FileNumber descriptor, int32_t record_length,
                      std::string_view data_folder, uint16_t ufid);

// Names descriptor `descriptor` (one without a company file of its own) `path` with the
// record length, for the group to open like any data file; an empty path names a new empty
// stand-in. The same rules as PrepareReportFile otherwise.
int PrepareGroupFile(StatementFiles* files, FileNumber descriptor, int32_t record_length,
                     const std::string& path);
// Points a descriptor of the group at another file while the group may be open: the
// group's open of it is let go of, the descriptor named anew and opened again with the
// group's access and share. 1, or 0 when another statement holds the descriptor open or
// the file cannot be opened.
int RepointGroupFile(StatementFiles* files, FileNumber descriptor, int32_t record_length,
                     const std::string& path);

// Whether the descriptor names one of the group's stand-in files.
bool IsStandInFile(const StatementFiles& files, FileNumber descriptor);

// Deletes the group's stand-in files and empties their descriptors (unless open).
void ReleaseStandInFiles(StatementFiles* files);

}  // namespace vl40::develop
