// The host's global block (g_lpGlobVar) and its common services: the open company (its file
// set, the company setup record and the control record), the program date, the logged-on
// user with the access record, the list-update lock, option flags and the list appearance
// and layout of the host. A company is opened with OpenCompany; the block then owns the
// DDataContext that objects are built from.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "develop/company_file_set.h"
#include "dialogs/host/data_context.h"
#include "dialogs/host/host_types.h"

namespace vl40::host {

struct GlobalUpdateNode;

// The control record: record 1 of ACCOUNT.DTA (control accounts, tax codes and the ledgers'
// record counters).
constexpr int32_t kControlFile = develop::kAccountDta;
constexpr uint32_t kControlRecordNumber = 1;
// The access record of a user in ACCESS.DTA: name, rights, the user's own options, the
// stored password.
constexpr int32_t kAccessRecordLength = 3989;
constexpr size_t kAccessNameOffset = 0;
constexpr size_t kAccessNameLength = 57;
constexpr size_t kAccessRightsOffset = 57;
constexpr size_t kAccessRightsLength = 624;
constexpr size_t kUserOptionsOffset = 681;  // the user's options, up to the password
constexpr size_t kUserOptionsLength = 3844 - 681;
constexpr size_t kAccessPasswordOffset = 3844;
// The setup record's fields the host reads.
constexpr size_t kSetupPasswordOffset = 397;
constexpr size_t kSetupAccessFlagOffset = 1056;
// The built-in user, who is always the company's manager.
constexpr const char* kBuiltInUser = "KESTREL";

// Option flags of the block.
constexpr uint32_t kOptionQuotesAsOrders = 0x0001;  // quotations count as sales orders
constexpr uint32_t kOptionHosted = 0x0002;          // the company data is hosted

struct globvarmap {
  // The open company (empty path: none).
  develop::CompanyFileSet files;
  std::string dataPath;
  std::vector<uint8_t> setup;    // SETUP.DTA record 1
  std::vector<uint8_t> control;  // the control record as read last
  uint16_t dataVersion = 0;
  // The logged-on user.
  std::string userName;
  std::vector<uint8_t> access;  // the user's access record (empty for the built-in user)
  uint32_t accessRecordNumber = 0;
  bool accessControl = false;  // the company's access-control flag: rights are in force
  uint16_t programDate = 0;
  // The host's state.
  HINSTANCE resourceInstance = 0;
  bool listUpdateLock = false;  // lists ignore requests while the host updates them
  uint32_t options = 0;
  int listAppearance = 0;     // the host's list appearance setting (grid message 1896)
  bool newLayout = false;     // the host's newer layout mode (caption bar instead of ledger bar)
  uint32_t outputChoice = 1;  // print and report windows' output: 1 preview, 2 printer...
  // Where export files for other programs go: a folder, absolute or relative to the data
  // folder (file_names.h GetFullFileName); empty: the data folder itself.
  std::string exportFolder;
  std::unique_ptr<DDataContext> dataContext;
  // Held between ReadControlForUpdate and WriteControl.
  bool controlHeld = false;
  // Several workstations share the company: changes by other users are announced.
  bool multiUser = false;
  // Global updates (global_update.h): the queue of entries waiting to be applied, set
  // while the queue is processed (deletions wait), and set before an entry is broadcast to
  // the lists and cleared by a list that could not follow it.
  GlobalUpdateNode* globalUpdateHead = nullptr;
  bool globalUpdateInProgress = false;
  bool listsApplied = false;
};

// Null while no company is open.
extern globvarmap* g_lpGlobVar;

// Results of OpenCompany.
enum class OpenCompanyResult {
  kOpened,
  kMissingFiles,  // not a company folder (InitVornFiles)
  kBadVersion,    // the data version does not fit
  kNoSetup,       // SETUP.DTA record 1 unreadable
  kNoControl,     // the control record unreadable
  kLogonFailed,   // unknown user or wrong password
};

// Opens a company folder for a user (empty user and password: the built-in user where the
// company does not control access) and makes it the block's company, closing any open one.
OpenCompanyResult OpenCompany(const std::string& dataPath, const std::string& user,
                              const std::string& password, uint16_t programDate);
// Closes the open company; g_lpGlobVar becomes null.
void CloseCompany();

// Common services over the open company. 1 on success, 0 on failure (no company, a file or
// lock failure).
int ReadControl();            // reads the control record into the block
int ReadControlForUpdate();   // opens ACCOUNT.DTA, locks and reads the control record
int WriteControl();           // writes the block's control record (under its lock)
void AbandonControlUpdate();  // gives up the lock of ReadControlForUpdate without writing
// The logged-on user manages the company: the built-in user, anybody where access is not
// controlled, or a user with every right.
bool IsUserManager();
// Writes the logged-on user's options (their access record) back; 0 for the built-in user,
// who has none.
int SaveUserOptions();
std::span<uint8_t> UserOptions();
// Rounds as the company's figures are rounded.
double Round(double value, int places);

// The library start-up's call to the application bar (recorded: it must happen once).
void InitAppBar();
int AppBarInitCount();
void ResetAppBar();

}  // namespace vl40::host
