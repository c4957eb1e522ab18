// What the data framework knows of a record type, all of it from the catalog and the
// company file table: the table's record layout (fields by name with offset, width and
// type), its data file and index, the key column, and the ledger type under which the
// record layer saves and deletes it. Also the field values that objects are read and
// changed through (CDFieldValue), and the filters and orders of queries built from them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "catalog/catalog.h"

namespace vl40::host {

// A field's value: nothing, an integer (every integer, date and byte field), a double
// (amounts, timestamps) or a text (up to the field's terminating NUL).
class CDFieldValue {
 public:
  CDFieldValue() = default;
  CDFieldValue(int64_t value) : value_(value) {}                        // NOLINT: values convert
  CDFieldValue(int value) : value_(int64_t{value}) {}                   // NOLINT
  CDFieldValue(uint32_t value) : value_(int64_t{value}) {}              // NOLINT
  CDFieldValue(double value) : value_(value) {}                         // NOLINT
  CDFieldValue(std::string value) : value_(std::move(value)) {}         // NOLINT
  CDFieldValue(std::string_view value) : value_(std::string(value)) {}  // NOLINT
  CDFieldValue(const char* value) : value_(std::string(value)) {}       // NOLINT

  bool IsNull() const { return std::holds_alternative<std::monostate>(value_); }
  bool IsText() const { return std::holds_alternative<std::string>(value_); }
  bool IsNumber() const { return !IsNull() && !IsText(); }
  // The integer (a double cut towards zero; 0 for text or nothing).
  int64_t AsInteger() const;
  double AsDouble() const;
  // The text; numbers are not written out.
  const std::string& AsText() const;

  // Numbers compare by value, texts byte-wise with trailing blanks ignored (stored texts
  // and keys are often blank-padded); a number never equals a text. Nothing sorts first.
  int Compare(const CDFieldValue& other) const;
  bool operator==(const CDFieldValue& other) const { return Compare(other) == 0; }

 private:
  std::variant<std::monostate, int64_t, double, std::string> value_;
};

// One record type.
class CDMetaData {
 public:
  // The catalog table by name and the ledger type under which SaveRecord and DeleteRecord
  // keep the data file, its index and the record counters in step (0: the type is saved
  // through the record and index operations directly, without a record counter).
  CDMetaData(std::string_view tableName, int32_t ledgerType);

  const catalog::CatalogTable& Table() const { return *table_; }
  int32_t DataFile() const { return table_->dataFile; }
  // The index keyed by the key column; 0 when the type is addressed by record number.
  int32_t IndexFile() const { return indexFile_; }
  int32_t LedgerType() const { return ledgerType_; }
  // Bytes of one record of the data file.
  int32_t RecordLength() const { return recordLength_; }
  // The key column, null for a type addressed by record number.
  const catalog::CatalogColumn* KeyColumn() const { return keyColumn_; }

  // A stored field of the record by column name (derived columns are computed by the
  // driver, not stored, and are not fields here); null when there is none.
  const catalog::CatalogColumn* Field(std::string_view name) const;
  // The offset of a field that is not a column of its own (record chains, update
  // counters), named as the catalog names it; nullopt when the catalog has none.
  std::optional<uint16_t> RuleFieldOffset(std::string_view what) const;
  // A tax-code column by name: a derived column shown as "T<n>" (derivation 110) whose
  // 16-bit code number is stored at the column's offset; null for any other column.
  const catalog::CatalogColumn* TaxCodeField(std::string_view name) const;

  // The index key of a key value (text, or a number for number keys); empty when the
  // value cannot be a key of this index (wrong kind, too long, out of range).
  std::vector<uint8_t> MakeKey(const CDFieldValue& value) const;

 private:
  const catalog::CatalogTable* table_ = nullptr;
  int32_t ledgerType_ = 0;
  int32_t indexFile_ = 0;
  int32_t recordLength_ = 0;
  const catalog::CatalogColumn* keyColumn_ = nullptr;
};

// Reads a stored field from a record; nothing when the record is too short.
CDFieldValue ReadField(const catalog::CatalogColumn& column, std::span<const uint8_t> record);
// Writes a value into a stored field. False, with the record unchanged, when the value
// does not fit: a text longer than the field (it is never cut), a number out of the
// field's range, a text for a number field or a number for a text field.
bool WriteField(const catalog::CatalogColumn& column, std::span<uint8_t> record,
                const CDFieldValue& value);

// A field of a record type, as filters and orders name it.
class CDFieldMetaData {
 public:
  CDFieldMetaData(const CDMetaData& meta, std::string_view name)
      : meta_(&meta), column_(meta.Field(name)) {}
  const CDMetaData& Meta() const { return *meta_; }
  // Null when the record type has no such stored field.
  const catalog::CatalogColumn* Column() const { return column_; }

 private:
  const CDMetaData* meta_;
  const catalog::CatalogColumn* column_;
};

// A condition on records: all of its terms hold. A term on a field the type does not
// have never holds.
class CDFilter {
 public:
  enum class Test : uint8_t { kEqual, kGreater };
  struct Term {
    const catalog::CatalogColumn* column;
    Test test;
    CDFieldValue value;
  };

  CDFilter() = default;  // holds for every record
  explicit CDFilter(Term term) { terms_.push_back(std::move(term)); }
  bool Matches(std::span<const uint8_t> record) const;
  const std::vector<Term>& Terms() const { return terms_; }
  friend CDFilter operator&(CDFilter a, const CDFilter& b) {
    a.terms_.insert(a.terms_.end(), b.terms_.begin(), b.terms_.end());
    return a;
  }

 private:
  std::vector<Term> terms_;
};

inline CDFilter operator==(const CDFieldMetaData& field, CDFieldValue value) {
  return CDFilter({field.Column(), CDFilter::Test::kEqual, std::move(value)});
}
inline CDFilter operator>(const CDFieldMetaData& field, CDFieldValue value) {
  return CDFilter({field.Column(), CDFilter::Test::kGreater, std::move(value)});
}

// The order of a query: one field, ascending or descending. Unset: the order of the
// type's index, or record order for a type without one.
class CDOrder {
 public:
  enum EOrder : uint8_t { kAscending, kDescending };
  void Set(const CDFieldMetaData& field, EOrder order) {
    column_ = field.Column();
    order_ = order;
    set_ = true;
  }
  bool IsSet() const { return set_; }
  const catalog::CatalogColumn* Column() const { return column_; }
  EOrder Order() const { return order_; }

 private:
  const catalog::CatalogColumn* column_ = nullptr;
  EOrder order_ = kAscending;
  bool set_ = false;
};

}  // namespace vl40::host
