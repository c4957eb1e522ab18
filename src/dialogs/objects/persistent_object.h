// Persistent objects: a record of a company file held in a buffer and seen through the
// catalog's layout of its table. CDObject holds the context; CDPersistentObject reads,
// locks, saves and deletes the record through the record and index operations, so that
// every workstation sees its locks and changes; CDIndexedPersistentObject addresses its
// record by key through the type's index, CDNonIndexedPersistentObject by record number.
//
// Locks: ReadForUpdate and Lock hold the data file open and lock the record's region
// until AbandonUpdate or UnLock (or the object's end). While one holds them, another
// workstation's lock of the record waits, as the record layer waits, and its saves with
// locks wait too. Regions of one file overlap (a lock covers the next records as well),
// so one process holds one record lock per file at a time: a second object locking a
// record of the same file through the same context is refused at once.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dialogs/host/data_context.h"
#include "dialogs/objects/co_ptr.h"
#include "dialogs/objects/meta_data.h"
#include "dialogs/objects/ref_count.h"

namespace vl40::develop {
struct RecordFile;
}

namespace vl40::host {

// A record number as a key (to tell it from the other keys at construction).
struct CDRecordNumber {
  uint32_t value = 0;
};

class CDObject : public CRefCountObject {
 public:
  explicit CDObject(CDContext context) : context_(context) {}
  const CDContext& GetContext() const { return context_; }

 protected:
  ~CDObject() override = default;

 private:
  CDContext context_;
};

class CDPersistentObject : public CDObject {
 public:
  CDPersistentObject(const CDPersistentObject&) = delete;
  CDPersistentObject& operator=(const CDPersistentObject&) = delete;

  const CDMetaData& MetaData() const { return meta_; }
  // Whether the key resolved to a stored record (or the record has been saved).
  bool IsValid() const { return valid_; }
  // Whether no stored record exists for the object.
  bool IsNew() const { return recNo_ == 0; }
  // Whether the record read was, or has since been, deleted.
  bool IsDeleted() const { return deleted_; }
  // The stored record's number, 0 for a new object.
  uint32_t GetDataRecNo() const { return recNo_; }

  // Reads the stored record of the object's key (record number for a type without an
  // index). False when there is none: the object is then new.
  bool Read();
  // Reads record n. False when it lies beyond the file or is deleted (IsDeleted).
  bool ReadRecNo(uint32_t recordNumber);
  // Locks the stored record and reads it again under the lock, waiting as the record
  // layer waits while another workstation holds it. False for a new object, when the
  // lock is refused or its wait was ended, or when the record is gone meanwhile.
  bool ReadForUpdate();
  // Drops the changes made since the last read (the stored record is read again) and
  // releases the lock. False when no lock was held.
  bool AbandonUpdate();
  bool Lock();
  bool UnLock();
  // For a new object: locks the record number the new record will take, so that other
  // workstations adding records wait until it is saved. Released by UnLock.
  bool LockForNew();
  bool HoldsLock() const { return lockedRecNo_ != 0; }

  // Writes the record: replaces the stored record (refused when another workstation
  // changed it since it was read, or when its key was changed: the index would no longer
  // find it) or adds a new one with its index entry. Fields that postings keep (balances,
  // record chains) are kept as stored. A held lock stays held.
  bool Save();
  // Deletes the stored record (its index entry goes, the record becomes 0xFF bytes) and
  // releases the lock.
  bool Delete();

  // Sets a stored field by its column name; false when the type has no such field or
  // the value does not fit it (nothing changes then).
  bool SetField(std::string_view name, const CDFieldValue& value);
  CDFieldValue GetField(std::string_view name) const;
  // A tax-code column (CDMetaData::TaxCodeField) by its text: "T0" to "T99" store the
  // code's number where the column's rule reads it. False, with nothing changed, for any
  // other text (no leading zeros, no blanks, capital T) or a column that is no tax code.
  bool SetTaxCode(std::string_view name, std::string_view code);
  // The tax-code column's text as the catalog shows it: "T<n>", "" when no code is set
  // (or the column is no tax code).
  std::string GetTaxCode(std::string_view name) const;
  // Whether the record may be saved: the key is usable.
  virtual bool Validate() const;
  // The key column's value; the record number for a type without an index.
  CDFieldValue GetPrimaryKey() const;

  std::span<const uint8_t> Record() const { return record_; }
  // Takes a record read elsewhere (a query) as the stored record n.
  void Attach(uint32_t recordNumber, std::span<const uint8_t> record);

 protected:
  CDPersistentObject(CDContext context, const CDMetaData& meta);
  ~CDPersistentObject() override;

  // Construction: by key (sets the key field and reads), by record number, or from a
  // copy of a record (its stored record found by its key, or by nothing without index).
  void OpenByKey(const CDFieldValue& key);
  void OpenByRecNo(uint32_t recordNumber);
  void OpenByCopy(std::span<const uint8_t> record);

  // Typed access for the data classes; fields named as the catalog names them.
  std::string Text(std::string_view name) const { return GetField(name).AsText(); }
  double Double(std::string_view name) const { return GetField(name).AsDouble(); }
  int64_t Integer(std::string_view name) const { return GetField(name).AsInteger(); }
  // A 32-bit record number stored in a field that is not a column (record chains).
  uint32_t ChainField(std::string_view what) const;

 private:
  develop::RecordFile* DataFile() const;
  develop::RecordFile* IndexFile() const;
  uint32_t Locate() const;
  bool LockNumber(uint32_t recordNumber);
  uint32_t StoreIndexed(bool lock);
  uint32_t StoreByNumber(bool lock);
  bool RemoveIndexed(bool lock);
  bool RemoveByNumber(bool lock);
  void BecomeNew();

  const CDMetaData& meta_;
  std::vector<uint8_t> record_;
  uint32_t recNo_ = 0;
  bool valid_ = false;
  bool deleted_ = false;
  // The key the stored record was read with.
  CDFieldValue storedKey_;
  uint32_t lockedRecNo_ = 0;
};

class CDIndexedPersistentObject : public CDPersistentObject {
 protected:
  CDIndexedPersistentObject(CDContext context, const CDMetaData& meta)
      : CDPersistentObject(context, meta) {}
  CDIndexedPersistentObject(CDContext context, const CDMetaData& meta, const CDFieldValue& key)
      : CDPersistentObject(context, meta) {
    OpenByKey(key);
  }
  CDIndexedPersistentObject(CDContext context, const CDMetaData& meta, CDRecordNumber number)
      : CDPersistentObject(context, meta) {
    OpenByRecNo(number.value);
  }
  CDIndexedPersistentObject(CDContext context, const CDMetaData& meta,
                            std::span<const uint8_t> record)
      : CDPersistentObject(context, meta) {
    OpenByCopy(record);
  }
  ~CDIndexedPersistentObject() override = default;
};

class CDNonIndexedPersistentObject : public CDPersistentObject {
 protected:
  CDNonIndexedPersistentObject(CDContext context, const CDMetaData& meta)
      : CDPersistentObject(context, meta) {}
  CDNonIndexedPersistentObject(CDContext context, const CDMetaData& meta, CDRecordNumber number)
      : CDPersistentObject(context, meta) {
    OpenByRecNo(number.value);
  }
  CDNonIndexedPersistentObject(CDContext context, const CDMetaData& meta,
                               std::span<const uint8_t> record)
      : CDPersistentObject(context, meta) {
    OpenByCopy(record);
  }
  ~CDNonIndexedPersistentObject() override = default;
};

}  // namespace vl40::host
