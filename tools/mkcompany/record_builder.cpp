// Catalog-driven record building (see record_builder.h).
#include "mkcompany/record_builder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "develop/bytes.h"

namespace vl40::company {

namespace {

// Rules that read a text field as wide as the column itself.
constexpr uint16_t kRuleTrimmedText = 306;
constexpr uint16_t kRuleNoBraces = 398;

// Days from 30 December 1899 to 31 December 1969 (day number 0).
constexpr double kTimestampOfDayZero = 25568.0;

const catalog::CatalogTable& LaidOutTable(std::string_view name) {
  const catalog::CatalogTable* table = catalog::FindTable(catalog::BaseTables(), name, '_');
  if (table == nullptr) table = catalog::FindTable(catalog::RemittanceTables(), name, '_');
  if (table == nullptr || table->columnState != catalog::ColumnListState::kLaidOut)
    throw std::logic_error("no catalog layout for table " + std::string(name));
  return *table;
}

// Fields stored as integers of their width: memo columns hold the 32-bit position of
// their text in the memo file.
bool IsIntegerType(int16_t type) {
  return type == catalog::kSqlInteger || type == catalog::kSqlSmallint ||
         type == catalog::kSqlTinyint || type == catalog::kSqlDate ||
         type == catalog::kSqlLongvarchar;
}

bool IsDoubleType(int16_t type) {
  return type == catalog::kSqlDouble || type == catalog::kSqlTimestamp || type == catalog::kSqlTime;
}

}  // namespace

double TimestampOfDate(uint16_t date, double day_fraction) {
  return kTimestampOfDayZero + date + day_fraction;
}

RecordBuilder::RecordBuilder(std::string_view table) : table_(&LaidOutTable(table)) {
  for (const catalog::CatalogColumn* column : catalog::TableColumns(*table_))
    columns_.emplace(std::string(column->name), column);  // the first entry of a name wins
  bytes_.assign(catalog::LaidOutRecordLength(*table_), 0);
  catalogued_stamps_ = Has("RECORD_CREATE_DATE") && Has("RECORD_MODIFY_DATE");
  if (catalogued_stamps_) {
    create_ = Resolve("RECORD_CREATE_DATE");
    modify_ = Resolve("RECORD_MODIFY_DATE");
  }
}

RecordBuilder::RecordBuilder(size_t record_length) : bytes_(record_length, 0) {}

void RecordBuilder::Clear(uint8_t fill) {
  std::fill(bytes_.begin(), bytes_.end(), fill);
}

Field RecordBuilder::Resolve(std::string_view column, uint16_t source_width) const {
  const auto found = columns_.find(std::string(column));
  if (found == columns_.end())
    throw std::logic_error("no column " + std::string(column) +
                           (table_ ? " in " + std::string(table_->name) : std::string()));
  const catalog::CatalogColumn& c = *found->second;
  Field field{c.offset, catalog::StoredWidth(c), c.sqlType};
  if (c.derivation != 0) {
    if (source_width == 0) source_width = catalog::DerivedSourceWidth(c.derivation);
    // A reference shown trimmed and a text shown without braces read their own width.
    if (source_width == 0 && (c.derivation == kRuleTrimmedText || c.derivation == kRuleNoBraces))
      source_width = catalog::StoredWidth(c);
    if (source_width == 0)
      throw std::logic_error("derived column " + std::string(column) + " needs a source width");
    field.width = source_width;
    // The rule reads a plain field: a text when it is wider than a double, else a number.
    field.sqlType = source_width == 8   ? catalog::kSqlDouble
                    : source_width <= 4 ? catalog::kSqlInteger
                                        : catalog::kSqlVarchar;
  } else if (source_width != 0 && source_width != field.width) {
    throw std::logic_error("stored column " + std::string(column) + " has another width");
  }
  if (static_cast<size_t>(field.offset) + field.width > bytes_.size())
    throw std::logic_error("column " + std::string(column) + " lies beyond the record");
  return field;
}

RecordBuilder& RecordBuilder::Text(const Field& field, std::string_view text) {
  if (field.width == 0) return *this;
  uint8_t* at = bytes_.data() + field.offset;
  std::memset(at, 0, field.width);
  std::memcpy(at, text.data(), std::min<size_t>(text.size(), field.width - 1u));
  return *this;
}

RecordBuilder& RecordBuilder::Number(const Field& field, double value) {
  if (IsDoubleType(field.sqlType)) {
    develop::EncodeDouble(bytes_.data() + field.offset, value);
    return *this;
  }
  return Integer(field, static_cast<int64_t>(value));
}

RecordBuilder& RecordBuilder::Integer(const Field& field, int64_t value) {
  if (!IsIntegerType(field.sqlType) && !IsDoubleType(field.sqlType))
    throw std::logic_error("integer written into a text field");
  if (IsDoubleType(field.sqlType)) return Number(field, static_cast<double>(value));
  uint8_t* at = bytes_.data() + field.offset;
  for (uint16_t i = 0; i < field.width && i < 8; ++i)
    at[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
  return *this;
}

RecordBuilder& RecordBuilder::U8At(size_t offset, uint8_t value) {
  bytes_.at(offset) = value;
  return *this;
}
RecordBuilder& RecordBuilder::U16At(size_t offset, uint16_t value) {
  if (offset + 2 > bytes_.size()) throw std::logic_error("field beyond the record");
  develop::EncodeU16(bytes_.data() + offset, value);
  return *this;
}
RecordBuilder& RecordBuilder::U32At(size_t offset, uint32_t value) {
  if (offset + 4 > bytes_.size()) throw std::logic_error("field beyond the record");
  develop::EncodeU32(bytes_.data() + offset, value);
  return *this;
}
RecordBuilder& RecordBuilder::DoubleAt(size_t offset, double value) {
  if (offset + 8 > bytes_.size()) throw std::logic_error("field beyond the record");
  develop::EncodeDouble(bytes_.data() + offset, value);
  return *this;
}
RecordBuilder& RecordBuilder::TextAt(size_t offset, size_t width, std::string_view text) {
  if (offset + width > bytes_.size() || width == 0)
    throw std::logic_error("field beyond the record");
  std::memset(bytes_.data() + offset, 0, width);
  std::memcpy(bytes_.data() + offset, text.data(), std::min(text.size(), width - 1));
  return *this;
}

RecordBuilder& RecordBuilder::Stamps(uint16_t date, double day_fraction) {
  const double stamp = TimestampOfDate(date, day_fraction);
  if (!catalogued_stamps_) {
    // Layouts outside the catalog, and the catalogued ones that list only a name before
    // the stamps, end the same way: two 8-byte stamps and the deleted byte.
    const size_t n = bytes_.size();
    DoubleAt(n - 17, stamp);
    DoubleAt(n - 9, stamp);
    bytes_[n - 1] = 0;
    return *this;
  }
  for (const Field& field : {create_, modify_}) {
    if (field.sqlType == catalog::kSqlDate)
      Integer(field, date);
    else
      Number(field, stamp);
  }
  bytes_.back() = 0;  // RECORD_DELETED: the record's final byte
  return *this;
}

}  // namespace vl40::company
