// The company files one statement reads: the list of descriptors of the connection's file
// set that its tables need, opened and closed as one group, and the network state that
// goes with them (on the network or not, copied to a local folder or not). Execution
// builds the list, opens the group once and keeps it open across executions unless the
// close-files-on-execute setting says otherwise.
//
// Order of calls in one execution:
//   PrepareReportFile (report tables, report_files.h) -> OpenStatementFiles (which runs
//   DetermineNetworkFilePaths) -> per row MaybeCopyToLocal (network_copy.h) ->
//   CloseAllSourceTable (network_copy.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "develop/company_file_set.h"

namespace vl40::develop {

// A file of the group that was switched to a local copy: what to give back afterwards.
struct CopiedFile {
  FileNumber file_number = -1;
  std::string company_path;  // what the descriptor named before the copy
  std::string copy_path;
};

// A report data file read as empty: the empty private file that stands in for it.
struct StandInFile {
  FileNumber file_number = -1;
  std::string path;
};

// The statement's file group. Descriptors belong to the connection's CompanyFileSet, which
// must outlive the group (statements are freed before their connection). A group that is
// still open or copied when it goes is closed and its copies released.
struct StatementFiles {
  CompanyFileSet* set = nullptr;
  std::vector<FileOpenEntry> list;  // entries with file number -1 are skipped
  bool files_on_network = false;
  bool files_copied = false;
  uint32_t access_record_count = 0;  // records of ACCESS.DTA when the group was opened
  bool open = false;
  // Closing keeps the descriptors for the next opening (FileCloseKeep).
  bool keep_descriptors = false;

  // Network copies in force: the local folder and the files switched to it.
  std::string copy_folder;
  std::vector<CopiedFile> copies;
  // Empty files standing in for report data files of UFID 0, deleted when the group closes.
  std::vector<StandInFile> stand_ins;

  StatementFiles() = default;
  explicit StatementFiles(CompanyFileSet* file_set) : set(file_set) {}
  ~StatementFiles();
  StatementFiles(const StatementFiles&) = delete;
  StatementFiles& operator=(const StatementFiles&) = delete;
  // Moving hands the open group, copies and stand-ins over; the source is left empty.
  StatementFiles(StatementFiles&& other) noexcept;
  StatementFiles& operator=(StatementFiles&& other) noexcept;
};

// Adds a file to the list unless it is listed already; 1, or 0 for a null group or a
// number outside the file set. Reading with deny-write sharing is what execution uses.
int AddStatementFile(StatementFiles* files, FileNumber number, uint32_t access = kFileRead,
                     uint32_t share = platform::kShareDenyWrite);

// Opens the group (OpenFiles over the listed files), records the access file's record
// count and runs DetermineNetworkFilePaths. A group already open is left as it is. 1 on
// success; 0 when a file cannot be opened (nothing of the group stays open then).
int OpenStatementFiles(StatementFiles* files);
// Closes the group when it is open (CloseFiles, keeping the descriptors when the group
// says so) and deletes the stand-in files; 1, or 0 for a null group.
int CloseStatementFiles(StatementFiles* files);

// The listed files, without the -1 entries, as OpenFiles and CloseFiles take them.
std::vector<FileOpenEntry> ListedFiles(const StatementFiles& files);

}  // namespace vl40::develop
