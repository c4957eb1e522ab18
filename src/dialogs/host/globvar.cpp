// The global block: opening a company for a user, and the services over its control record
// and the user's access record.
#include "dialogs/host/globvar.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "develop/dates.h"
#include "develop/password.h"
#include "develop/record_file.h"
#include "dialogs/host/global_update.h"
#include "dialogs/host/host_faults.h"

namespace vl40::host {

// Points at the block owned by Block(). It is null while no company is open and is set only after
// a logon has succeeded.
globvarmap* g_lpGlobVar = nullptr;

namespace {

std::unique_ptr<globvarmap>& Block() {
  static std::unique_ptr<globvarmap> block;
  return block;
}

// Counts InitAppBar calls since the last ResetAppBar.
int& AppBarCount() {
  static int count = 0;
  return count;
}

// A fixed text field up to its first zero, without trailing blanks.
std::string FieldString(std::span<const uint8_t> field) {
  // Bytes are taken up to the first zero, then trailing blanks are dropped: "ACME  " followed by a
  // zero and more bytes gives "ACME".
  std::string text;
  for (uint8_t byte : field) {
    if (byte == 0) break;
    text.push_back(static_cast<char>(byte));
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // Characters are cast to unsigned char before toupper, because passing a negative char
           // value to toupper is undefined.
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

bool ReadRecord(develop::RecordFile* file, uint32_t number, std::vector<uint8_t>& record) {
  // The buffer is sized to the file's record length and zero-filled. The file is opened and closed
  // on each call, so no handle stays open. The result is false when the file is absent, its length
  // is not positive, or the open or read fails.
  if (file == nullptr || file->record_length <= 0) return false;
  record.assign(static_cast<size_t>(file->record_length), 0);
  if (develop::FileOpen(file, develop::kFileRead, platform::kShareDenyNone) == 0) return false;
  const bool read = develop::ReadRec(file, number, record) != nullptr;
  develop::FileClose(file);
  return read;
}

// Finds the user's access record: its number (0 when the user is unknown or the password
// is wrong), the record read into `record`.
uint32_t FindAccessRecord(globvarmap& block, const std::string& user, const std::string& password,
                          std::vector<uint8_t>& record) {
  develop::RecordFile* file = block.files.File(develop::kAccessDta);
  if (file == nullptr) return 0;
  // The record length is set before opening, so every read fills kAccessRecordLength bytes.
  develop::SetLength(file, kAccessRecordLength);
  if (develop::FileOpen(file, develop::kFileRead, platform::kShareDenyNone) == 0) return 0;
  const uint32_t count = develop::RecCount(file);
  uint32_t found = 0;
  record.assign(kAccessRecordLength, 0);
  // Records are scanned in order from 1. The scan stops at the first record whose name matches
  // regardless of case and whose password matches, or at the first read failure.
  for (uint32_t n = 1; n <= count && found == 0; ++n) {
    if (develop::ReadRec(file, n, record) == nullptr) break;
    const std::span<const uint8_t> bytes(record);
    const std::string name = FieldString(bytes.subspan(kAccessNameOffset, kAccessNameLength));
    const std::string stored = FieldString(bytes.subspan(kAccessPasswordOffset, 33));
    if (SameIgnoringCase(name, user) && develop::PasswordMatch(password, stored)) found = n;
  }
  develop::FileClose(file);
  return found;
}

}  // namespace

OpenCompanyResult OpenCompany(const std::string& dataPath, const std::string& user,
                              const std::string& password, uint16_t programDate) {
  // Any open company is closed first, so a failed open leaves no company open.
  CloseCompany();
  // The block is built locally; every early return discards it, leaving g_lpGlobVar null.
  auto block = std::make_unique<globvarmap>();
  if (develop::InitVornFiles(&block->files, dataPath) == 0) {
    return OpenCompanyResult::kMissingFiles;
  }
  if (develop::PlmVerCheck(&block->files, &block->dataVersion) == 0) {
    return OpenCompanyResult::kBadVersion;
  }
  if (!ReadRecord(block->files.File(develop::kSetupDta), 1, block->setup) ||
      block->setup.size() < kSetupAccessFlagOffset + 2) {
    return OpenCompanyResult::kNoSetup;
  }
  // Access is controlled when either of the two flag bytes is non-zero.
  block->accessControl =
      (block->setup[kSetupAccessFlagOffset] | block->setup[kSetupAccessFlagOffset + 1]) != 0;
  // Logon: where access is not controlled anybody may use the company with its password
  // (under the name given, the built-in user's when none); where it is, the built-in user
  // with the company password or a user of the access file with their own password.
  if (SameIgnoringCase(user, kBuiltInUser) || !block->accessControl) {
    const std::string stored =
        FieldString(std::span<const uint8_t>(block->setup).subspan(kSetupPasswordOffset, 33));
    if (!develop::PasswordMatch(password, stored)) return OpenCompanyResult::kLogonFailed;
    // An empty name, or the built-in name in any case, becomes kBuiltInUser as spelled by the
    // constant.
    block->userName = user.empty() || SameIgnoringCase(user, kBuiltInUser) ? kBuiltInUser : user;
  } else {
    block->accessRecordNumber = FindAccessRecord(*block, user, password, block->access);
    if (block->accessRecordNumber == 0) return OpenCompanyResult::kLogonFailed;
    // The name comes from the access record, not as typed, so the stored spelling and case are
    // used.
    block->userName = FieldString(
        std::span<const uint8_t>(block->access).subspan(kAccessNameOffset, kAccessNameLength));
  }
  block->dataPath = dataPath;
  block->programDate = programDate;
  block->dataContext =
      std::make_unique<DDataContext>(&block->files, dataPath, programDate, block->userName);
  // The block is installed before ReadControl, because ReadControl reads through g_lpGlobVar.
  Block() = std::move(block);
  g_lpGlobVar = Block().get();
  if (ReadControl() == 0) {
    CloseCompany();
    return OpenCompanyResult::kNoControl;
  }
  return OpenCompanyResult::kOpened;
}

void CloseCompany() {
  if (Block() == nullptr) return;
  // The queue is freed while g_lpGlobVar is still set; FreeGlobalUpdateQueue does nothing once it
  // is null.
  FreeGlobalUpdateQueue();
  if (Block()->controlHeld) AbandonControlUpdate();
  develop::DropKeptHandles(&Block()->files);
  // The global is cleared before the block is destroyed, so it never points at freed memory.
  g_lpGlobVar = nullptr;
  Block().reset();
}

int ReadControl() {
  if (g_lpGlobVar == nullptr) return 0;
  std::vector<uint8_t> record;
  if (!ReadRecord(g_lpGlobVar->files.File(kControlFile), kControlRecordNumber, record)) return 0;
  // The held copy is replaced only after a successful read; on failure the previous copy stays.
  g_lpGlobVar->control = std::move(record);
  return 1;
}

int ReadControlForUpdate() {
  if (g_lpGlobVar == nullptr) return 0;
  if (g_lpGlobVar->controlHeld) {
    // Its own lock would never be granted: a caller that forgot its WriteControl.
    HostTrap("ReadControlForUpdate: the control record is already held for update");
    return 0;
  }
  develop::RecordFile* file = g_lpGlobVar->files.File(kControlFile);
  // On success the file stays open and the record stays locked until WriteControl or
  // AbandonControlUpdate. Each failure undoes the steps taken so far.
  if (develop::FileOpen(file, develop::kFileReadWrite, platform::kShareDenyNone) == 0) return 0;
  std::vector<uint8_t> record(static_cast<size_t>(file->record_length), 0);
  if (develop::LockRec(file, kControlRecordNumber) == 0) {
    develop::FileClose(file);
    return 0;
  }
  if (develop::ReadRec(file, kControlRecordNumber, record) == nullptr) {
    develop::UnLockRec(file, kControlRecordNumber);
    develop::FileClose(file);
    return 0;
  }
  g_lpGlobVar->control = std::move(record);
  g_lpGlobVar->controlHeld = true;
  return 1;
}

int WriteControl() {
  if (g_lpGlobVar == nullptr) return 0;
  develop::RecordFile* file = g_lpGlobVar->files.File(kControlFile);
  // A control copy whose size differs from the record length, such as one never read, is refused
  // before anything is opened.
  if (g_lpGlobVar->control.size() != static_cast<size_t>(file->record_length)) return 0;
  // When no update is held, the record is locked only for this write.
  if (!g_lpGlobVar->controlHeld) {
    if (develop::FileOpen(file, develop::kFileReadWrite, platform::kShareDenyNone) == 0) return 0;
    if (develop::LockRec(file, kControlRecordNumber) == 0) {
      develop::FileClose(file);
      return 0;
    }
  }
  const bool written =
      develop::WriteRec(file, kControlRecordNumber, g_lpGlobVar->control) != nullptr;
  // The record is unlocked, the file closed and the hold cleared even when the write failed.
  develop::UnLockRec(file, kControlRecordNumber);
  develop::FileClose(file);
  g_lpGlobVar->controlHeld = false;
  return written ? 1 : 0;
}

void AbandonControlUpdate() {
  if (g_lpGlobVar == nullptr || !g_lpGlobVar->controlHeld) return;
  develop::RecordFile* file = g_lpGlobVar->files.File(kControlFile);
  develop::UnLockRec(file, kControlRecordNumber);
  develop::FileClose(file);
  g_lpGlobVar->controlHeld = false;
}

bool IsUserManager() {
  if (g_lpGlobVar == nullptr) return false;
  // Without access control, or after a logon by the built-in user (which reads no access record),
  // the user counts as manager.
  if (!g_lpGlobVar->accessControl || g_lpGlobVar->access.empty()) return true;
  const auto rights = std::span<const uint8_t>(g_lpGlobVar->access)
                          .subspan(kAccessRightsOffset, kAccessRightsLength);
  // Otherwise every rights byte must be 0xFF.
  return std::all_of(rights.begin(), rights.end(), [](uint8_t b) { return b == 0xFF; });
}

std::span<uint8_t> UserOptions() {
  // The span points into the block's access record, so edits take effect only after
  // SaveUserOptions. It is empty when no access record was read.
  if (g_lpGlobVar == nullptr || g_lpGlobVar->access.empty()) return {};
  return std::span<uint8_t>(g_lpGlobVar->access).subspan(kUserOptionsOffset, kUserOptionsLength);
}

int SaveUserOptions() {
  if (g_lpGlobVar == nullptr || g_lpGlobVar->access.empty()) return 0;
  develop::RecordFile* file = g_lpGlobVar->files.File(develop::kAccessDta);
  develop::SetLength(file, kAccessRecordLength);
  if (develop::FileOpen(file, develop::kFileReadWrite, platform::kShareDenyNone) == 0) return 0;
  const uint32_t number = g_lpGlobVar->accessRecordNumber;
  int result = 0;
  // The whole access record is written back under a lock on its own record number; if the lock is
  // refused, the result is 0.
  if (develop::LockRec(file, number) != 0) {
    result = develop::WriteRec(file, number, g_lpGlobVar->access) != nullptr ? 1 : 0;
    develop::UnLockRec(file, number);
  }
  develop::FileClose(file);
  return result;
}

double Round(double value, int places) {
  return develop::Round(value, places);
}

void InitAppBar() {
  ++AppBarCount();
}
int AppBarInitCount() {
  return AppBarCount();
}
void ResetAppBar() {
  AppBarCount() = 0;
}

}  // namespace vl40::host
