// StatementSource (see derive_source.h).
#include "odbc/engine/derive_source.h"

#include <algorithm>
#include <cstring>

#include "develop/bytes.h"
#include "develop/dates.h"
#include "develop/index_file.h"
#include "develop/keys.h"
#include "develop/record_file.h"
#include "odbc/odbcconn.h"
#include "platform/profile.h"
#include "platform/user_locale.h"

namespace vl40::odbc {

namespace {

// Lookup files are small; a file of more records than this is read, not kept.
constexpr uint32_t kKeptFileRecords = 4096;
// At most this many records and keys are kept; past it the kept ones are let go.
constexpr size_t kKeptLookups = 8192;

// The control account code: the first 9 characters of the nominal record, trimmed.
constexpr size_t kCodeWidth = 9;

}  // namespace

// Drops every cached value so the next call reads the files and settings again: the setup and
// account records, the control account codes, the VAT mode, today's date, the program settings,
// and the kept records and keys. A vat_mode_ of -1 and a today_ of 0 are the "not yet read"
// markers that VatMode and Today test.
void StatementSource::Refresh() {
  setup_read_ = account_read_ = false;
  control_read_.fill(false);
  vat_mode_ = -1;
  today_ = 0;
  settings_.clear();
  ForgetLookups();
}

void StatementSource::ForgetLookups() {
  records_.clear();
  keys_.clear();
}

// Gives a company file only when a connection exists, the number lies in 0..kCompanyFileSetSize-1,
// and the file has a positive record length and a non-empty path. Every reader below treats
// nullptr as "no file" and then returns 0, false or an empty value.
develop::RecordFile* StatementSource::File(int16_t file) {
  if (stmt_.connection == nullptr || file < 0 || file >= develop::kCompanyFileSetSize) {
    return nullptr;
  }
  develop::RecordFile* f = stmt_.connection->file_set.File(file);
  return f != nullptr && f->record_length > 0 && !f->path.empty() ? f : nullptr;
}

// Reads record 1 at most once, because `read` is set before the attempt. A missing file or a
// failed read leaves an empty record, and it is not read again until Refresh clears the flag.
void StatementSource::ReadSettingRecord(int16_t file, std::vector<uint8_t>& record, bool& read) {
  if (read) return;
  read = true;
  record.clear();
  develop::RecordFile* f = File(file);
  if (f == nullptr) return;
  record.assign(static_cast<size_t>(f->record_length), 0);
  if (develop::ReadRec(f, 1, record) == nullptr) record.clear();
}

std::span<const uint8_t> StatementSource::SetupRecord() {
  ReadSettingRecord(catalog::files::kSetup, setup_, setup_read_);
  return setup_;
}

std::span<const uint8_t> StatementSource::AccountRecord() {
  ReadSettingRecord(catalog::files::kAccount, account_, account_read_);
  return account_;
}

catalog::ReportDates StatementSource::Dates() {
  return {stmt_.connect_values.aged_date, stmt_.connect_values.bfcf_date,
          stmt_.connect_values.pymt_date};
}

// Zero doubles as "not yet read", so the local time number is taken once per Refresh.
uint16_t StatementSource::Today() {
  if (today_ == 0) today_ = develop::LocalTimeNumber();
  return today_;
}

std::string_view StatementSource::LedgerText(int which) {
  if (stmt_.connection == nullptr || which < 0 ||
      static_cast<size_t>(which) >= stmt_.connection->ledger_texts.size()) {
    return {};
  }
  return stmt_.connection->ledger_texts[static_cast<size_t>(which)];
}

// Looks up each control account's code once. The account record holds a 4-byte nominal record
// number at the account's offset. That nominal record's first kCodeWidth characters, cut at a NUL
// and stripped of trailing spaces, form the code. A short account record, a zero record number or
// a failed read leave an empty code, and that empty code stays cached.
std::string_view StatementSource::ControlAccountCode(catalog::ControlAccount account) {
  const auto slot = static_cast<size_t>(account);
  if (slot >= controls_.size()) return {};
  if (!control_read_[slot]) {
    control_read_[slot] = true;
    controls_[slot].clear();
    const std::span<const uint8_t> counters = AccountRecord();
    const size_t at = catalog::ControlAccountOffset(account);
    develop::RecordFile* nominal = File(catalog::files::kNominal);
    if (at + 4 <= counters.size() && nominal != nullptr) {
      const uint32_t record = develop::DecodeU32(counters.data() + at);
      scratch_.assign(static_cast<size_t>(nominal->record_length), 0);
      if (record != 0 && develop::ReadRec(nominal, record, scratch_) != nullptr &&
          scratch_.size() >= kCodeWidth) {
        const auto* text = reinterpret_cast<const char*>(scratch_.data());
        size_t n = 0;
        while (n < kCodeWidth && text[n] != '\0') ++n;
        while (n > 0 && text[n - 1] == ' ') --n;
        controls_[slot].assign(text, n);
      }
    }
  }
  return controls_[slot];
}

// vat_mode_ stays -1 until it is first computed. The result combines the setup record, the
// VATCashCalculation setting (default 1) and whether the user locale is English (Ireland).
int StatementSource::VatMode() {
  if (vat_mode_ < 0) {
    const int cash = ProgramSetting("VL40", "VATCashCalculation", 1);
    vat_mode_ =
        catalog::VatCalculationMode(SetupRecord(), cash, platform::UserLocaleIsEnglishIreland());
  }
  return vat_mode_;
}

// Settings are cached under "section/key", so the profile is read once per key until Refresh. The
// fallback passed on that first call is the value cached when the profile lacks the key.
int StatementSource::ProgramSetting(std::string_view section, std::string_view key, int fallback) {
  std::string name(section);
  name += '/';
  name += key;
  auto it = settings_.find(name);
  if (it != settings_.end()) return it->second;
  const int value =
      platform::GetProfileInt(kVornIni, std::string(section), std::string(key), fallback);
  settings_.emplace(std::move(name), value);
  return value;
}

// Record ids pack the file number into the high 32 bits and the record number into the low 32
// bits. For example, file 3, record 10 gives 0x30000000A.
bool StatementSource::ReadRecord(int16_t file, uint32_t record, std::span<uint8_t> out) {
  develop::RecordFile* f = File(file);
  if (f == nullptr || record == 0) return false;
  const auto length = static_cast<size_t>(f->record_length);
  const uint64_t id = (static_cast<uint64_t>(static_cast<uint16_t>(file)) << 32) | record;
  const auto kept = records_.find(id);
  // A kept copy is copied into out, truncated or zero-padded to out's size.
  if (kept != records_.end()) {
    const std::vector<uint8_t>& bytes = kept->second;
    const size_t n = std::min(out.size(), bytes.size());
    std::memcpy(out.data(), bytes.data(), n);
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(n), out.end(), uint8_t{0});
    return true;
  }
  // Records are kept only for files with stamp_known and at most 4096 records. Once 8192 records
  // are held, the whole cache is emptied before the new one is added.
  if (f->stamp_known && develop::RecCount(f) <= kKeptFileRecords) {
    if (records_.size() >= kKeptLookups) records_.clear();
    std::vector<uint8_t> bytes(length, 0);
    if (develop::ReadRec(f, record, bytes) == nullptr) return false;
    const size_t n = std::min(out.size(), bytes.size());
    std::memcpy(out.data(), bytes.data(), n);
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(n), out.end(), uint8_t{0});
    records_.emplace(id, std::move(bytes));
    return true;
  }
  // For an uncached file, the record is read straight into out when it fits, and the tail is
  // zero-filled. A smaller out is read through scratch_, and only its first out.size() bytes are
  // taken.
  if (out.size() >= length) {
    if (develop::ReadRec(f, record, out.first(length)) == nullptr) return false;
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(length), out.end(), uint8_t{0});
    return true;
  }
  scratch_.assign(length, 0);
  if (develop::ReadRec(f, record, scratch_) == nullptr) return false;
  std::memcpy(out.data(), scratch_.data(), out.size());
  return true;
}

uint32_t StatementSource::RecordCount(int16_t file) {
  develop::RecordFile* f = File(file);
  return f != nullptr ? develop::RecCount(f) : 0;
}

int32_t StatementSource::RecordLength(int16_t file) {
  develop::RecordFile* f = File(file);
  return f != nullptr ? f->record_length : 0;
}

// Key cache ids are the raw bytes of the index number followed by the text. Only text-keyed files
// are searched. Whatever FindKey returns, including a miss, is kept when the file has stamp_known.
uint32_t StatementSource::FindText(int16_t index, std::string_view text) {
  develop::RecordFile* f = File(index);
  if (f == nullptr || f->key_type != develop::kKeyText) return 0;
  std::string id(reinterpret_cast<const char*>(&index), sizeof index);
  id.append(text);
  const auto kept = keys_.find(id);
  if (kept != keys_.end()) return kept->second;
  std::vector<uint8_t> key = develop::TextKey(text, f->record_length);
  if (key.empty()) return 0;
  const uint32_t record = develop::FindKey(f, key, nullptr);
  if (f->stamp_known) {
    if (keys_.size() >= kKeptLookups) keys_.clear();
    keys_.emplace(std::move(id), record);
  }
  return record;
}

// Number lookups are not cached; each call builds the key from the file's key type and record
// length, then searches.
uint32_t StatementSource::FindNumber(int16_t index, uint32_t value) {
  develop::RecordFile* f = File(index);
  if (f == nullptr) return 0;
  std::vector<uint8_t> key = develop::NumberKey(f->key_type, value, f->record_length);
  if (key.empty()) return 0;
  return develop::FindKey(f, key, nullptr);
}

// Returns the byte count that ReadAvailable reports, or 0 when the file is absent.
size_t StatementSource::ReadBytes(int16_t file, uint64_t position, std::span<uint8_t> out) {
  develop::RecordFile* f = File(file);
  return f != nullptr ? develop::ReadAvailable(f, out, position) : 0;
}

}  // namespace vl40::odbc
