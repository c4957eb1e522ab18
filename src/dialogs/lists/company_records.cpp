/*
 * Serves the list rows' derivation reads from one company's file set. Each file operation looks
 * the file up, needs a path and a positive record length, opens the file for reading for that call
 * and closes it afterwards. The setup record, the counter record and each control account code are
 * read at most once per object and then kept. A failed or empty read is kept too and is not
 * retried. Control account codes are found through record numbers held in the counter record,
 * which point at nominal records whose leading bytes hold the code.
 */
#include "dialogs/lists/company_records.h"

#include <algorithm>

#include "develop/bytes.h"
#include "develop/dates.h"
#include "develop/index_file.h"
#include "develop/keys.h"
#include "develop/record_file.h"

namespace vl40::dialogs {
namespace {

// The texts the ledgers give their transactions when the program's settings name none.
constexpr std::string_view kLedgerTexts[] = {"Invoice", "Credit", "Discount", "Payment"};
// Only this many leading bytes of a nominal record are taken as its code, before FieldText trims
// them.
constexpr size_t kControlCodeWidth = 9;

// Opens a file for the length of one operation, joining an open the caller holds.
class ScopedOpen {
 public:
  // open_ is true only when FileOpen returned 1. The destructor closes only in that case, so a
  // failed open is never closed.
  explicit ScopedOpen(develop::RecordFile* file)
      : file_(file),
        open_(file != nullptr &&
              develop::FileOpen(file, develop::kFileRead, platform::kShareDenyNone) == 1) {}
  ~ScopedOpen() {
    if (open_) develop::FileClose(file_);
  }
  ScopedOpen(const ScopedOpen&) = delete;
  ScopedOpen& operator=(const ScopedOpen&) = delete;
  bool ok() const { return open_; }

 private:
  develop::RecordFile* file_;
  bool open_;
};

}  // namespace

// A zero date is resolved once, here, so Today() keeps the same value for the life of the object.
CompanyRecords::CompanyRecords(develop::CompanyFileSet& files, uint16_t today)
    : files_(files), today_(today != 0 ? today : develop::LocalTimeNumber()) {}

// A file with no path or with a record length of 0 or less comes back as null, so every method
// below treats it as absent.
develop::RecordFile* CompanyRecords::File(int16_t file) {
  develop::RecordFile* f = files_.File(file);
  return f != nullptr && !f->path.empty() && f->record_length > 0 ? f : nullptr;
}

// The flag is set before the attempt. A missing file or a failed read of record 1 leaves the
// cached record empty, and later calls return that empty span without reading again.
void CompanyRecords::ReadFirstRecord(int16_t file, std::vector<uint8_t>& record, bool& read) {
  if (read) return;
  read = true;
  record.clear();
  develop::RecordFile* f = File(file);
  if (f == nullptr) return;
  std::vector<uint8_t> bytes(static_cast<size_t>(f->record_length));
  if (ReadRecord(file, 1, bytes)) record = std::move(bytes);
}

std::span<const uint8_t> CompanyRecords::SetupRecord() {
  ReadFirstRecord(develop::kSetupDta, setup_, setupRead_);
  return setup_;
}

std::span<const uint8_t> CompanyRecords::AccountRecord() {
  ReadFirstRecord(develop::kAccountDta, account_, accountRead_);
  return account_;
}

// Any index outside 0..3 gives an empty view, not a text.
std::string_view CompanyRecords::LedgerText(int which) {
  return which >= 0 && which < 4 ? kLedgerTexts[which] : std::string_view();
}

// The slot is the enum's value, and an out-of-range account gives an empty code. Otherwise a
// 4-byte record number is taken at the account's offset in the counter record. The code stays
// empty when that record is too short, the number is 0, or the nominal read fails, and it is
// cached empty because controlRead_ was set first.
std::string_view CompanyRecords::ControlAccountCode(catalog::ControlAccount account) {
  const size_t slot = static_cast<size_t>(account);
  if (slot >= controls_.size()) return {};
  if (!controlRead_[slot]) {
    controlRead_[slot] = true;
    const std::span<const uint8_t> counters = AccountRecord();
    const size_t at = catalog::ControlAccountOffset(account);
    if (counters.size() >= at + 4) {
      const uint32_t record = develop::DecodeU32(counters.data() + at);
      develop::RecordFile* nominal = File(develop::kNominalDta);
      if (record != 0 && nominal != nullptr) {
        std::vector<uint8_t> bytes(static_cast<size_t>(nominal->record_length));
        if (ReadRecord(develop::kNominalDta, record, bytes)) {
          // The code is cut to min(9, record size) bytes. For example, a 256-byte nominal record
          // yields its first 9 bytes.
          const std::string_view raw(reinterpret_cast<const char*>(bytes.data()),
                                     std::min(kControlCodeWidth, bytes.size()));
          controls_[slot] = std::string(develop::FieldText(raw));
        }
      }
    }
  }
  return controls_[slot];
}

int CompanyRecords::VatMode() {
  return catalog::VatCalculationMode(SetupRecord(), 0, false);
}

int CompanyRecords::ProgramSetting(std::string_view, std::string_view, int fallback) {
  return fallback;
}

// Record numbers start at 1, so 0 is refused. The buffer must hold at least one whole record: with
// record_length 256, a 200-byte span returns false without opening the file.
bool CompanyRecords::ReadRecord(int16_t file, uint32_t record, std::span<uint8_t> out) {
  develop::RecordFile* f = File(file);
  if (f == nullptr || record == 0 || out.size() < static_cast<size_t>(f->record_length)) {
    return false;
  }
  ScopedOpen open(f);
  return open.ok() && develop::ReadRec(f, record, out) != nullptr;
}

uint32_t CompanyRecords::RecordCount(int16_t file) {
  develop::RecordFile* f = File(file);
  if (f == nullptr) return 0;
  ScopedOpen open(f);
  return open.ok() ? develop::RecCount(f) : 0;
}

int32_t CompanyRecords::RecordLength(int16_t file) {
  develop::RecordFile* f = File(file);
  return f != nullptr ? f->record_length : 0;
}

// Only indexes keyed by text are searched. The key is built to the index's record length, and a 0
// result means not found as well as unusable.
uint32_t CompanyRecords::FindText(int16_t index, std::string_view text) {
  develop::RecordFile* f = File(index);
  if (f == nullptr || f->key_type != develop::kKeyText) return 0;
  std::vector<uint8_t> key = develop::TextKey(text, f->record_length);
  if (key.empty()) return 0;
  ScopedOpen open(f);
  return open.ok() ? develop::FindKey(f, key, nullptr) : 0;
}

// The key's encoding follows the index's own key type. An empty key, meaning the value could not
// be encoded, returns 0 without opening the file.
uint32_t CompanyRecords::FindNumber(int16_t index, uint32_t value) {
  develop::RecordFile* f = File(index);
  if (f == nullptr) return 0;
  std::vector<uint8_t> key = develop::NumberKey(f->key_type, value, f->record_length);
  if (key.empty()) return 0;
  ScopedOpen open(f);
  return open.ok() ? develop::FindKey(f, key, nullptr) : 0;
}

// Returns the count of bytes read, which is 0 for an absent file or a failed open.
size_t CompanyRecords::ReadBytes(int16_t file, uint64_t position, std::span<uint8_t> out) {
  develop::RecordFile* f = File(file);
  if (f == nullptr) return 0;
  ScopedOpen open(f);
  return open.ok() ? develop::ReadAvailable(f, out, position) : 0;
}

}  // namespace vl40::dialogs
