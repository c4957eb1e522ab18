// Reading, locking, saving and deleting one record through the record and index
// operations. Ledger types go through SaveRecord and DeleteRecord, which keep the data
// file, its index and the record counters in step and refuse a save over a record that
// another workstation changed since it was read (its update counter moved); other indexed
// types are written and indexed here in the same way without a counter, and types
// without an index are written by record number.
#include "dialogs/objects/persistent_object.h"

#include <algorithm>

#include "develop/bytes.h"
#include "develop/company_file_set.h"
#include "develop/index_file.h"
#include "develop/keys.h"
#include "develop/record_file.h"

namespace vl40::host {
namespace {

using develop::RecordFile;

bool AllBytes(std::span<const uint8_t> bytes, uint8_t value) {
  return std::all_of(bytes.begin(), bytes.end(), [value](uint8_t b) { return b == value; });
}

// Holds a file open for the scope (FileOpen's count), closing it at the end.
class HeldOpen {
 public:
  HeldOpen(RecordFile* file, uint32_t access, uint32_t share)
      : file_(file), open_(file != nullptr && develop::FileOpen(file, access, share) == 1) {}
  ~HeldOpen() {
    if (open_) develop::FileClose(file_);
  }
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;
  bool ok() const { return open_; }

 private:
  RecordFile* file_;
  bool open_;
};

}  // namespace

CDPersistentObject::CDPersistentObject(CDContext context, const CDMetaData& meta)
    : CDObject(context), meta_(meta), record_(static_cast<size_t>(meta.RecordLength()), 0) {}

CDPersistentObject::~CDPersistentObject() {
  UnLock();
}

RecordFile* CDPersistentObject::DataFile() const {
  develop::CompanyFileSet* set = GetContext().FileTable();
  return set != nullptr ? set->File(meta_.DataFile()) : nullptr;
}

RecordFile* CDPersistentObject::IndexFile() const {
  develop::CompanyFileSet* set = GetContext().FileTable();
  return set != nullptr && meta_.IndexFile() != 0 ? set->File(meta_.IndexFile()) : nullptr;
}

// ---------------------------------------------------------------------------
// Construction

void CDPersistentObject::OpenByKey(const CDFieldValue& key) {
  if (meta_.KeyColumn() == nullptr || !WriteField(*meta_.KeyColumn(), record_, key)) return;
  Read();
}

void CDPersistentObject::OpenByRecNo(uint32_t recordNumber) {
  ReadRecNo(recordNumber);
}

void CDPersistentObject::OpenByCopy(std::span<const uint8_t> record) {
  std::copy_n(record.begin(), std::min(record.size(), record_.size()), record_.begin());
  if (meta_.IndexFile() == 0) return;
  const uint32_t found = Locate();
  if (found == 0) return;
  recNo_ = found;
  valid_ = true;
  storedKey_ = GetPrimaryKey();
}

void CDPersistentObject::Attach(uint32_t recordNumber, std::span<const uint8_t> record) {
  std::fill(record_.begin(), record_.end(), 0);
  std::copy_n(record.begin(), std::min(record.size(), record_.size()), record_.begin());
  recNo_ = recordNumber;
  valid_ = recordNumber != 0;
  deleted_ = false;
  storedKey_ = GetPrimaryKey();
}

void CDPersistentObject::BecomeNew() {
  recNo_ = 0;
  valid_ = false;
  storedKey_ = CDFieldValue();
}

// ---------------------------------------------------------------------------
// Reading

uint32_t CDPersistentObject::Locate() const {
  if (meta_.IndexFile() == 0) return recNo_;
  std::vector<uint8_t> key = meta_.MakeKey(GetPrimaryKey());
  RecordFile* index = IndexFile();
  if (key.empty() || index == nullptr) return 0;
  HeldOpen held(index, develop::kFileRead, platform::kShareDenyNone);
  if (!held.ok()) return 0;
  return develop::FindKey(index, key, nullptr);
}

bool CDPersistentObject::Read() {
  if (meta_.IndexFile() == 0) {
    if (recNo_ == 0) return false;
    return ReadRecNo(recNo_);
  }
  const uint32_t found = Locate();
  if (found == 0) {
    BecomeNew();
    return false;
  }
  std::vector<uint8_t> stored(record_.size());
  if (develop::ReadRec(DataFile(), found, stored) == nullptr || AllBytes(stored, 0xFF)) {
    BecomeNew();
    return false;
  }
  record_ = std::move(stored);
  recNo_ = found;
  valid_ = true;
  deleted_ = false;
  storedKey_ = GetPrimaryKey();
  return true;
}

bool CDPersistentObject::ReadRecNo(uint32_t recordNumber) {
  if (recordNumber == 0) return false;
  std::vector<uint8_t> stored(record_.size());
  if (develop::ReadRec(DataFile(), recordNumber, stored) == nullptr) return false;
  record_ = std::move(stored);
  if (AllBytes(record_, 0xFF)) {
    deleted_ = true;
    BecomeNew();
    return false;
  }
  recNo_ = recordNumber;
  valid_ = true;
  deleted_ = false;
  storedKey_ = GetPrimaryKey();
  return true;
}

// ---------------------------------------------------------------------------
// Locks

bool CDPersistentObject::LockNumber(uint32_t recordNumber) {
  if (lockedRecNo_ != 0) return lockedRecNo_ == recordNumber;
  RecordFile* data = DataFile();
  if (data == nullptr || recordNumber == 0) return false;
  // The lock lives as long as this open: a region is locked through an open file.
  if (!develop::FileOpen(data, develop::kFileReadWrite, platform::kShareDenyNone)) return false;
  if (develop::LockRec(data, recordNumber) != 1) {
    develop::FileClose(data);
    return false;
  }
  lockedRecNo_ = recordNumber;
  return true;
}

bool CDPersistentObject::Lock() {
  if (recNo_ == 0) return false;
  return LockNumber(recNo_);
}

bool CDPersistentObject::UnLock() {
  if (lockedRecNo_ == 0) return false;
  RecordFile* data = DataFile();
  develop::UnLockRec(data, lockedRecNo_);
  develop::FileClose(data);
  lockedRecNo_ = 0;
  return true;
}

bool CDPersistentObject::LockForNew() {
  if (recNo_ != 0 || lockedRecNo_ != 0) return false;
  uint32_t fresh = 0;
  if (RecordFile* index = IndexFile()) {
    HeldOpen held(index, develop::kFileRead, platform::kShareDenyNone);
    if (held.ok()) fresh = develop::FindNewRecNo(index);
  } else if (RecordFile* data = DataFile()) {
    HeldOpen held(data, develop::kFileRead, platform::kShareDenyNone);
    if (held.ok()) fresh = develop::RecCount(data) + 1;
  }
  return fresh != 0 && LockNumber(fresh);
}

bool CDPersistentObject::ReadForUpdate() {
  if (recNo_ == 0 && !(meta_.IndexFile() != 0 && Read())) return false;
  const CDFieldValue key = storedKey_;
  if (!Lock()) return false;
  // Read again under the lock: the record may have changed while we waited, or been
  // deleted and its number given to another record.
  std::vector<uint8_t> stored(record_.size());
  if (develop::ReadRec(DataFile(), recNo_, stored) == nullptr || AllBytes(stored, 0xFF)) {
    UnLock();
    if (AllBytes(stored, 0xFF)) {
      deleted_ = true;
      BecomeNew();
    }
    return false;
  }
  std::vector<uint8_t> previous = std::move(record_);
  record_ = std::move(stored);
  if (meta_.IndexFile() != 0 && !(GetPrimaryKey() == key)) {
    record_ = std::move(previous);
    UnLock();
    BecomeNew();
    return false;
  }
  valid_ = true;
  deleted_ = false;
  return true;
}

bool CDPersistentObject::AbandonUpdate() {
  if (lockedRecNo_ == 0) return false;
  if (recNo_ != 0) ReadRecNo(recNo_);
  return UnLock();
}

// ---------------------------------------------------------------------------
// Saving and deleting

bool CDPersistentObject::Save() {
  if (!Validate()) return false;
  // A changed key would leave the index pointing at the old one.
  if (recNo_ != 0 && meta_.IndexFile() != 0 && !(GetPrimaryKey() == storedKey_)) return false;
  // A held lock covers the write; otherwise the record layer locks around it.
  const bool lock = lockedRecNo_ == 0;
  const uint32_t saved = meta_.IndexFile() != 0 ? StoreIndexed(lock) : StoreByNumber(lock);
  if (saved == 0) return false;
  recNo_ = saved;
  valid_ = true;
  deleted_ = false;
  storedKey_ = GetPrimaryKey();
  return true;
}

uint32_t CDPersistentObject::StoreIndexed(bool lock) {
  develop::CompanyFileSet* set = GetContext().FileTable();
  std::vector<uint8_t> key = meta_.MakeKey(GetPrimaryKey());
  if (set == nullptr || key.empty()) return 0;
  if (develop::FindLedgerRecordFacts(meta_.LedgerType()) != nullptr) {
    std::vector<uint8_t> counter(
        static_cast<size_t>(std::max(set->File(develop::kAccountDta)->record_length, 0)));
    // Merge mode: a record changed elsewhere since it was read (or added elsewhere while
    // this object was new) is not overwritten.
    return develop::SaveRecord(set, counter, meta_.LedgerType(), true, key, record_, nullptr, lock,
                               false);
  }
  RecordFile* index = IndexFile();
  RecordFile* data = DataFile();
  HeldOpen heldIndex(index, develop::kFileReadWrite, platform::kShareExclusive);
  if (!heldIndex.ok()) return 0;
  HeldOpen heldData(data, develop::kFileReadWrite, platform::kShareDenyNone);
  if (!heldData.ok()) return 0;
  const uint32_t found = develop::FindKey(index, key, nullptr);
  // A new object whose key another workstation has just added, or a stored record that
  // another workstation has deleted, is not written.
  if ((found == 0) != (recNo_ == 0) || (found != 0 && found != recNo_)) return 0;
  const uint32_t target = found != 0 ? found : develop::FindNewRecNo(index);
  if (target == 0 || (lock && develop::LockRec(data, target) != 1)) return 0;
  bool ok = develop::WriteRec(data, target, record_) != nullptr;
  if (ok && found == 0) ok = develop::AddKey(index, key, target, nullptr, lock) == 1;
  if (lock) develop::UnLockRec(data, target);
  return ok ? target : 0;
}

uint32_t CDPersistentObject::StoreByNumber(bool lock) {
  RecordFile* data = DataFile();
  HeldOpen held(data, develop::kFileReadWrite, platform::kShareDenyNone);
  if (!held.ok()) return 0;
  const bool fresh = recNo_ == 0;
  // A new record goes at the end, under the lock of its number (held since LockForNew or
  // taken now), so that another workstation's new record cannot take the same number.
  const uint32_t target = fresh ? develop::RecCount(data) + 1 : recNo_;
  if (fresh && lockedRecNo_ != 0 && lockedRecNo_ != target) return 0;
  if (lock && develop::LockRec(data, target) != 1) return 0;
  // Another workstation may have appended while this one waited for the lock.
  const bool ok = (!fresh || develop::RecCount(data) + 1 == target) &&
                  develop::WriteRec(data, target, record_) != nullptr;
  if (lock) develop::UnLockRec(data, target);
  return ok ? target : 0;
}

bool CDPersistentObject::Delete() {
  if (recNo_ == 0) return false;
  const bool lock = lockedRecNo_ == 0;
  const bool removed = meta_.IndexFile() != 0 ? RemoveIndexed(lock) : RemoveByNumber(lock);
  if (!removed) return false;
  UnLock();
  deleted_ = true;
  BecomeNew();
  return true;
}

bool CDPersistentObject::RemoveIndexed(bool lock) {
  develop::CompanyFileSet* set = GetContext().FileTable();
  std::vector<uint8_t> key = meta_.MakeKey(storedKey_);
  if (set == nullptr || key.empty()) return false;
  if (develop::FindLedgerRecordFacts(meta_.LedgerType()) != nullptr) {
    std::vector<uint8_t> counter(
        static_cast<size_t>(std::max(set->File(develop::kAccountDta)->record_length, 0)));
    return develop::DeleteRecord(set, counter, meta_.LedgerType(), key, nullptr, lock) == 1;
  }
  RecordFile* index = IndexFile();
  RecordFile* data = DataFile();
  HeldOpen heldIndex(index, develop::kFileReadWrite, platform::kShareExclusive);
  if (!heldIndex.ok()) return false;
  HeldOpen heldData(data, develop::kFileReadWrite, platform::kShareDenyNone);
  if (!heldData.ok()) return false;
  if (develop::FindKey(index, key, nullptr) != recNo_) return false;
  // In an index with duplicate keys the entry is the one carrying this record's number.
  develop::SetEntryRecordNumber(key, index->record_length, recNo_);
  if (develop::DeleteKey(index, key, nullptr, lock) != 1) return false;
  if (lock && develop::LockRec(data, recNo_) != 1) return false;
  const std::vector<uint8_t> erased(record_.size(), 0xFF);
  const bool ok = develop::WriteRec(data, recNo_, erased) != nullptr;
  if (lock) develop::UnLockRec(data, recNo_);
  return ok;
}

bool CDPersistentObject::RemoveByNumber(bool lock) {
  RecordFile* data = DataFile();
  HeldOpen held(data, develop::kFileReadWrite, platform::kShareDenyNone);
  if (!held.ok()) return false;
  if (lock && develop::LockRec(data, recNo_) != 1) return false;
  const std::vector<uint8_t> erased(record_.size(), 0xFF);
  const bool ok = develop::WriteRec(data, recNo_, erased) != nullptr;
  if (lock) develop::UnLockRec(data, recNo_);
  return ok;
}

// ---------------------------------------------------------------------------
// Fields

bool CDPersistentObject::SetField(std::string_view name, const CDFieldValue& value) {
  const catalog::CatalogColumn* column = meta_.Field(name);
  return column != nullptr && WriteField(*column, record_, value);
}

CDFieldValue CDPersistentObject::GetField(std::string_view name) const {
  const catalog::CatalogColumn* column = meta_.Field(name);
  return column != nullptr ? ReadField(*column, record_) : CDFieldValue();
}

namespace {

constexpr int kTaxCodes = 100;           // T0 to T99
constexpr uint16_t kNoTaxCode = 0xFFFF;  // stored where no code is set

// The number of "T<n>", n from 0 to 99 written without leading zeros; -1 otherwise.
int TaxCodeNumber(std::string_view code) {
  if (code.size() < 2 || code.size() > 3 || code[0] != 'T') return -1;
  const std::string_view digits = code.substr(1);
  if (digits.size() > 1 && digits[0] == '0') return -1;
  int number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return -1;
    number = number * 10 + (c - '0');
  }
  return number < kTaxCodes ? number : -1;
}

}  // namespace

bool CDPersistentObject::SetTaxCode(std::string_view name, std::string_view code) {
  const catalog::CatalogColumn* column = meta_.TaxCodeField(name);
  const int number = TaxCodeNumber(code);
  if (column == nullptr || number < 0) return false;
  develop::EncodeU16(record_.data() + column->offset, static_cast<uint16_t>(number));
  return true;
}

std::string CDPersistentObject::GetTaxCode(std::string_view name) const {
  const catalog::CatalogColumn* column = meta_.TaxCodeField(name);
  if (column == nullptr) return {};
  const uint16_t number = develop::DecodeU16(record_.data() + column->offset);
  return number == kNoTaxCode ? std::string() : "T" + std::to_string(number);
}

bool CDPersistentObject::Validate() const {
  if (meta_.IndexFile() == 0) return true;
  return !meta_.MakeKey(GetPrimaryKey()).empty();
}

CDFieldValue CDPersistentObject::GetPrimaryKey() const {
  if (meta_.KeyColumn() == nullptr) return CDFieldValue(recNo_);
  return ReadField(*meta_.KeyColumn(), record_);
}

uint32_t CDPersistentObject::ChainField(std::string_view what) const {
  const std::optional<uint16_t> offset = meta_.RuleFieldOffset(what);
  if (!offset || *offset + 4u > record_.size()) return 0;
  return develop::DecodeU32(record_.data() + *offset);
}

}  // namespace vl40::host
