// Record types from the catalog, field values read and written at the catalog's offsets,
// keys built with the index's own key helpers, and the terms of query filters.
#include "dialogs/objects/meta_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "develop/bytes.h"
#include "develop/company_file_table.h"
#include "develop/keys.h"

namespace vl40::host {
namespace {

// The catalog's rule that shows a stored 16-bit tax code number as "T<n>".
constexpr uint16_t kTaxCodeDerivation = 110;

// These three SQL types are stored as NUL-padded bytes and are read and written as text, whatever
// their width.
bool IsTextType(int16_t type) {
  return type == catalog::kSqlVarchar || type == catalog::kSqlChar || type == catalog::kSqlBinary;
}

// Any eight-byte field counts as a double even if the catalog types it otherwise, besides DOUBLE
// and TIMESTAMP of any width.
bool IsDoubleField(const catalog::CatalogColumn& column) {
  return column.sqlType == catalog::kSqlDouble || column.sqlType == catalog::kSqlTimestamp ||
         catalog::StoredWidth(column) == 8;
}

// Integer fields read unsigned: bytes, dates, and a SMALLINT stored in one byte.
bool IsUnsignedField(const catalog::CatalogColumn& column) {
  // Only two-byte fields are affected, since one-byte fields always read unsigned. A two-byte date
  // holding 0xC000 reads 49152, while a signed SMALLINT holding it reads -16384.
  return catalog::StoredWidth(column) == 1 || column.sqlType == catalog::kSqlDate;
}

// Only spaces are removed: "AB  " becomes "AB", an all-blank text becomes empty, and NULs or tabs
// stay.
std::string_view TrimmedRight(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Base tables are searched before remittance tables, and the first exact name match wins.
const catalog::CatalogTable* FindCatalogTable(std::string_view name) {
  for (auto list : {catalog::BaseTables(), catalog::RemittanceTables()}) {
    for (const catalog::CatalogTable& table : list) {
      if (table.name == name) return &table;
    }
  }
  return nullptr;
}

// AsText returns a reference, so non-text values need a string that outlives the call.
const std::string kNoText;

}  // namespace

// ---------------------------------------------------------------------------
// Field values

int64_t CDFieldValue::AsInteger() const {
  if (const auto* i = std::get_if<int64_t>(&value_)) return *i;
  if (const auto* d = std::get_if<double>(&value_)) {
    // NaN and infinities give 0. The clamp keeps the value inside the int64 range so the cast is
    // defined, and the cast cuts toward zero, so -2.7 becomes -2.
    if (!std::isfinite(*d)) return 0;
    return static_cast<int64_t>(std::clamp(*d, -9.2e18, 9.2e18));
  }
  return 0;
}

double CDFieldValue::AsDouble() const {
  if (const auto* i = std::get_if<int64_t>(&value_)) return static_cast<double>(*i);
  if (const auto* d = std::get_if<double>(&value_)) return *d;
  return 0.0;
}

const std::string& CDFieldValue::AsText() const {
  if (const auto* s = std::get_if<std::string>(&value_)) return *s;
  return kNoText;
}

int CDFieldValue::Compare(const CDFieldValue& other) const {
  // Null ranks 0, numbers 1 and texts 2, so nothing sorts before any number and every number sorts
  // before any text.
  const auto rank = [](const CDFieldValue& v) { return v.IsNull() ? 0 : v.IsText() ? 2 : 1; };
  const int a = rank(*this);
  const int b = rank(other);
  if (a != b) return a < b ? -1 : 1;
  if (a == 0) return 0;
  if (a == 2) {
    // "AB  " and "AB" compare equal; otherwise bytes decide, and a shorter prefix sorts first.
    const std::string_view x = TrimmedRight(AsText());
    const std::string_view y = TrimmedRight(other.AsText());
    const int c = x.compare(y);  // char_traits<char> compares as unsigned char
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  // Two integers compare exactly; through double, integers above 2^53 could compare equal when
  // they differ.
  if (std::holds_alternative<int64_t>(value_) && std::holds_alternative<int64_t>(other.value_)) {
    const int64_t x = AsInteger();
    const int64_t y = other.AsInteger();
    return x < y ? -1 : x > y ? 1 : 0;
  }
  const double x = AsDouble();
  const double y = other.AsDouble();
  return x < y ? -1 : x > y ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Record types

CDMetaData::CDMetaData(std::string_view tableName, int32_t ledgerType)
    : table_(FindCatalogTable(tableName)), ledgerType_(ledgerType) {
  // An unknown table name throws at construction, so every constructed CDMetaData has a table.
  if (table_ == nullptr) throw std::logic_error("no catalog table " + std::string(tableName));
  // The record length comes from the company file table row of the data file, not from the catalog
  // columns.
  recordLength_ = develop::CompanyFileTableRow(table_->dataFile).record_length;
  // The key is the first non-derived column on the table's index. If none is found, indexFile_
  // stays 0 and the type is treated as addressed by record number.
  if (table_->indexFile > 0) {
    for (const catalog::CatalogColumn* column : catalog::TableColumns(*table_)) {
      if (column->keyIndex == table_->indexFile && column->derivation == 0) {
        keyColumn_ = column;
        indexFile_ = table_->indexFile;
        break;
      }
    }
  }
}

const catalog::CatalogColumn* CDMetaData::Field(std::string_view name) const {
  const catalog::CatalogColumn* column = catalog::FindColumn(*table_, name, '_');
  // Derived columns and columns reaching past the record length are refused, so a field found here
  // always lies within RecordLength bytes.
  if (column == nullptr || column->derivation != 0) return nullptr;
  if (column->offset + catalog::StoredWidth(*column) > recordLength_) return nullptr;
  return column;
}

std::optional<uint16_t> CDMetaData::RuleFieldOffset(std::string_view what) const {
  for (const catalog::RuleField& field : catalog::RuleFields()) {
    // A linear search that must match both the table name and the catalog's exact description.
    if (field.table == table_->name && field.what == what) return field.offset;
  }
  return std::nullopt;
}

const catalog::CatalogColumn* CDMetaData::TaxCodeField(std::string_view name) const {
  const catalog::CatalogColumn* column = catalog::FindColumn(*table_, name, '_');
  if (column == nullptr || column->derivation != kTaxCodeDerivation) return nullptr;
  // The bound uses the width of the derivation's stored source, not the column's stored width.
  if (column->offset + catalog::DerivedSourceWidth(column->derivation) > recordLength_)
    return nullptr;
  return column;
}

std::vector<uint8_t> CDMetaData::MakeKey(const CDFieldValue& value) const {
  if (indexFile_ == 0 || keyColumn_ == nullptr) return {};
  const develop::CompanyFileRow& index = develop::CompanyFileTableRow(indexFile_);
  // The key helpers build keys sized to the index's own record length.
  const int32_t length = index.record_length;
  switch (index.key_type) {
    case develop::kKeyText: {
      if (value.IsText()) {
        // Trailing blanks are dropped first, so "AB  " and "AB" give the same key. An empty or
        // all-blank text, one longer than the key width, or one holding a NUL gives no key.
        const std::string_view text = TrimmedRight(value.AsText());
        // A key is never cut to fit: the cut key would name another record.
        if (text.empty() || std::ssize(text) > develop::TextKeyWidth(length) ||
            text.find('\0') != std::string_view::npos) {
          return {};
        }
        return develop::TextKey(text, length);
      }
      // Document numbers keyed as seven-digit texts.
      if (value.IsNumber() && value.AsInteger() > 0 &&
          value.AsInteger() <= develop::kMaxDocumentNumber) {
        return develop::DocumentNumberKey(static_cast<uint32_t>(value.AsInteger()), length);
      }
      return {};
    }
    case develop::kKeyUInt32:
      // Accepts 0 to 0xFFFFFFFE; 0xFFFFFFFF itself gives no key, as does 0xFFFF in the 16-bit case
      // below.
      if (value.IsNumber() && value.AsInteger() >= 0 && value.AsInteger() < 0xFFFFFFFFll) {
        return develop::UInt32Key(static_cast<uint32_t>(value.AsInteger()), length);
      }
      return {};
    case develop::kKeyUInt16:
      if (value.IsNumber() && value.AsInteger() >= 0 && value.AsInteger() < 0xFFFF) {
        return develop::UInt16Key(static_cast<uint16_t>(value.AsInteger()), length);
      }
      return {};
    default:
      return {};
  }
}

// ---------------------------------------------------------------------------
// Fields

CDFieldValue ReadField(const catalog::CatalogColumn& column, std::span<const uint8_t> record) {
  const size_t width = catalog::StoredWidth(column);
  // A field that would run past the record gives nothing rather than reading short.
  if (column.offset + width > record.size()) return {};
  const uint8_t* p = record.data() + column.offset;
  if (IsTextType(column.sqlType)) {
    const auto* text = reinterpret_cast<const char*>(p);
    // strnlen stops at the first NUL or at the width, so a field filled to its width with no NUL
    // still reads whole.
    return CDFieldValue(std::string(text, strnlen(text, width)));
  }
  // Doubles are decoded before the width switch, so an eight-byte field never reaches it.
  if (IsDoubleField(column)) return CDFieldValue(develop::DecodeDouble(p));
  const bool unsigned_field = IsUnsignedField(column);
  switch (width) {
    case 1:
      return CDFieldValue(int64_t{p[0]});
    case 2:
      // A stored 0xFFFF reads 65535 in an unsigned field and -1 in a signed one.
      return unsigned_field ? CDFieldValue(int64_t{develop::DecodeU16(p)})
                            : CDFieldValue(int64_t{static_cast<int16_t>(develop::DecodeU16(p))});
    case 4:
      // Four-byte fields always read signed, dates included.
      return CDFieldValue(int64_t{develop::DecodeI32(p)});
    default:
      return {};
  }
}

bool WriteField(const catalog::CatalogColumn& column, std::span<uint8_t> record,
                const CDFieldValue& value) {
  const size_t width = catalog::StoredWidth(column);
  // A null value is refused like any other misfit, leaving the record unchanged.
  if (column.offset + width > record.size() || value.IsNull()) return false;
  uint8_t* p = record.data() + column.offset;
  if (IsTextType(column.sqlType)) {
    if (!value.IsText()) return false;
    const std::string& text = value.AsText();
    // The field keeps its terminating NUL.
    if (text.size() >= width || text.find('\0') != std::string::npos) return false;
    // Zeroing the whole field first clears the old text's tail; a field of width 8 holds at most 7
    // characters.
    std::memset(p, 0, width);
    std::memcpy(p, text.data(), text.size());
    return true;
  }
  if (!value.IsNumber()) return false;
  if (IsDoubleField(column)) {
    develop::EncodeDouble(p, value.AsDouble());
    return true;
  }
  // An integer field takes whole numbers in its range only.
  const double d = value.AsDouble();
  // 2.5 is refused here, and so is NaN, which never equals its floor.
  if (d != std::floor(d)) return false;
  const int64_t v = value.AsInteger();
  const bool unsigned_field = IsUnsignedField(column);
  switch (width) {
    case 1:
      if (v < 0 || v > 0xFF) return false;
      p[0] = static_cast<uint8_t>(v);
      return true;
    case 2:
      // 40000 fits an unsigned two-byte field but not a signed one; -1 fits only the signed one.
      if (unsigned_field ? (v < 0 || v > 0xFFFF) : (v < INT16_MIN || v > INT16_MAX)) return false;
      develop::EncodeU16(p, static_cast<uint16_t>(v));
      return true;
    case 4:
      if (v < INT32_MIN || v > INT32_MAX) return false;
      develop::EncodeI32(p, static_cast<int32_t>(v));
      return true;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
// Filters

bool CDFilter::Matches(std::span<const uint8_t> record) const {
  for (const Term& term : terms_) {
    // A term built on a field the type lacks carries a null column and fails every record.
    if (term.column == nullptr) return false;
    const CDFieldValue field = ReadField(*term.column, record);
    // A missing field or a kind mismatch fails, so a number term never matches a text field even
    // when the text holds digits.
    if (field.IsNull() || field.IsText() != term.value.IsText()) return false;
    const int c = field.Compare(term.value);
    // kEqual needs Compare to give 0; kGreater needs the field to sort strictly above the term's
    // value.
    if (term.test == Test::kEqual ? c != 0 : c <= 0) return false;
  }
  // With no terms the loop never runs, so an empty filter matches every record.
  return true;
}

}  // namespace vl40::host
