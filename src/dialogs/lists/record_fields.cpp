/*
 * Reads named fields out of a raw company record using the catalog layout of its table.
 * RecordFields copies the record and pads it to the table's laid-out length. It then either
 * decodes a stored column at the column's offset and width, or runs the column's derivation rule
 * on a further copy through a DeriveSource. Table and column names are checked against the catalog
 * on every read, so a wrong name throws instead of reading the wrong bytes. The free functions
 * find a record by an integer id, trying the index first and then scanning the file, and format
 * dates, amounts and flags as the lists show them.
 */
#include "dialogs/lists/record_fields.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "develop/bytes.h"
#include "develop/dates.h"

namespace vl40::dialogs {

// Table names are looked up in the catalog's base tables with '_' as the separator passed to
// FindTable.
const catalog::CatalogTable& CatalogTableNamed(std::string_view table) {
  const catalog::CatalogTable* found = catalog::FindTable(catalog::BaseTables(), table, '_');
  if (found == nullptr) throw std::logic_error("no catalog table " + std::string(table));
  return *found;
}

const catalog::CatalogColumn& CatalogColumnNamed(const catalog::CatalogTable& table,
                                                 std::string_view column) {
  const catalog::CatalogColumn* found = catalog::FindColumn(table, column, '_');
  if (found == nullptr) {
    throw std::logic_error("no column " + std::string(column) + " in " + std::string(table.name));
  }
  return *found;
}

RecordFields::RecordFields(std::string_view table, std::span<const uint8_t> record,
                           uint32_t recordNumber, catalog::DeriveSource* source)
    : table_(&CatalogTableNamed(table)),
      record_(record.begin(), record.end()),
      recordNumber_(recordNumber),
      source_(source) {
  // Rules may read anywhere in the laid-out record: a short record reads as zeros there.
  const size_t laidOut = catalog::LaidOutRecordLength(*table_);
  // Because of this padding, a column inside the layout always reads, as zeros when the stored
  // record was short; only a column past the laid-out length reads as empty.
  if (record_.size() < laidOut) record_.resize(laidOut, 0);
}

const catalog::CatalogColumn& RecordFields::Column(std::string_view column) const {
  return CatalogColumnNamed(*table_, column);
}

std::span<const uint8_t> RecordFields::Field(const catalog::CatalogColumn& column,
                                             size_t width) const {
  // A field running past the end of the padded record gives an empty span, which each reader turns
  // into "" or 0.
  if (column.offset + width > record_.size()) return {};
  return std::span<const uint8_t>(record_).subspan(column.offset, width);
}

std::string RecordFields::Text(std::string_view name) const {
  const catalog::CatalogColumn& column = Column(name);
  const std::span<const uint8_t> field = Field(column, catalog::StoredWidth(column));
  const std::string_view raw(reinterpret_cast<const char*>(field.data()), field.size());
  return std::string(develop::FieldText(raw));
}

double RecordFields::Double(std::string_view name) const {
  // Doubles are always read as 8 bytes, whatever the column's stored width.
  const std::span<const uint8_t> field = Field(Column(name), 8);
  return field.empty() ? 0.0 : develop::DecodeDouble(field.data());
}

int64_t RecordFields::Integer(std::string_view name) const {
  const catalog::CatalogColumn& column = Column(name);
  const uint16_t width = catalog::StoredWidth(column);
  const std::span<const uint8_t> field = Field(column, width);
  if (field.empty()) return 0;
  // Widths 1 and 2 are read unsigned, so a 2-byte 0xFFFF gives 65535, while 4-byte fields are read
  // signed.
  switch (width) {
    case 1:
      return field[0];
    case 2:
      return develop::DecodeU16(field.data());
    default:
      return develop::DecodeI32(field.data());
  }
}

uint16_t RecordFields::Date(std::string_view name) const {
  // Dates are 2-byte numbers; a field past the record gives 0, which DateText shows as empty.
  const std::span<const uint8_t> field = Field(Column(name), 2);
  return field.empty() ? 0 : develop::DecodeU16(field.data());
}

bool RecordFields::Derive(const catalog::CatalogColumn& column, std::vector<uint8_t>& value) {
  // A column without a rule (derivation 0) gives its stored bytes and needs no source.
  if (column.derivation == 0) {
    const std::span<const uint8_t> field = Field(column, catalog::StoredWidth(column));
    value.assign(field.begin(), field.end());
    return !field.empty();
  }
  // Derived reads need the source given to the constructor; objects built with nullptr may only
  // read stored fields.
  if (source_ == nullptr) throw std::logic_error("derived column read without a source");
  // The rule works on a row of its own over a copy of the record, so that the fields read
  // here stay as stored.
  std::vector<uint8_t> buffer = record_;
  catalog::DerivedRow row;
  row.Reset(table_, buffer);
  row.recordNumber = recordNumber_;
  // The output buffer is the column's length or 16 bytes, whichever is larger, and zero-filled; a
  // negative length counts as 0.
  value.assign(std::max<size_t>(static_cast<size_t>(std::max<int16_t>(column.length, 0)), 16), 0);
  catalog::DerivedValue out(column.sqlType, value);
  catalog::DeriveColumnValue(column, row, *source_, out);
  // A rule that produces NULL makes this return false, which the callers read as "" or 0.
  return !out.IsNull();
}

std::string RecordFields::DerivedText(std::string_view name) {
  const catalog::CatalogColumn& column = Column(name);
  std::vector<uint8_t> value;
  if (!Derive(column, value)) return std::string();
  // Char columns are trimmed like stored text, and dates and doubles are formatted as the lists
  // show them, doubles to 2 places. Every other type goes through DerivedNumber, which derives the
  // column a second time.
  switch (column.sqlType) {
    case catalog::kSqlChar:
    case catalog::kSqlVarchar: {
      const std::string_view raw(reinterpret_cast<const char*>(value.data()), value.size());
      return std::string(develop::FieldText(raw));
    }
    case catalog::kSqlDate:
      return DateText(develop::DecodeU16(value.data()));
    case catalog::kSqlDouble:
      return AmountText(develop::DecodeDouble(value.data()), 2);
    default:
      return std::to_string(static_cast<long long>(DerivedNumber(name)));
  }
}

double RecordFields::DerivedNumber(std::string_view name) {
  const catalog::CatalogColumn& column = Column(name);
  std::vector<uint8_t> value;
  if (!Derive(column, value) || value.empty()) return 0;
  // The value is padded to 8 bytes so every decode below has bytes to read, even when the rule's
  // buffer came back shorter.
  value.resize(std::max<size_t>(value.size(), 8), 0);
  switch (column.sqlType) {
    case catalog::kSqlDouble:
      return develop::DecodeDouble(value.data());
    case catalog::kSqlInteger:
      return develop::DecodeI32(value.data());
    case catalog::kSqlSmallint:
    case catalog::kSqlDate:
      // Smallints and dates are read as signed 16-bit here, so a stored 65535 gives -1, unlike
      // Integer.
      return static_cast<int16_t>(develop::DecodeU16(value.data()));
    case catalog::kSqlTinyint:
      return value[0];
    // Other types are read as text and parsed by strtod, which gives 0 for text that is not a
    // number.
    default:
      return std::strtod(
          std::string(develop::FieldText(std::string_view(
                          reinterpret_cast<const char*>(value.data()), value.size())))
              .c_str(),
          nullptr);
  }
}

std::vector<uint8_t> FindRecordById(catalog::DeriveSource& reader, std::string_view table,
                                    std::string_view idColumn, int16_t uniqueIndex, uint32_t id,
                                    uint32_t* number) {
  // Id 0 means no id and is never searched for.
  if (id == 0) return {};
  const catalog::CatalogTable& t = CatalogTableNamed(table);
  const int16_t file = t.dataFile;
  const int32_t length = reader.RecordLength(file);
  if (length <= 0) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  // `bytes` is reused for every read, so when a match returns it holds the matched record. A
  // deleted record, or one whose id differs, is rejected even when the index named it.
  const auto matches = [&](uint32_t record) {
    if (record == 0 || !reader.ReadRecord(file, record, bytes)) return false;
    if (std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; })) return false;
    if (static_cast<uint32_t>(RecordFields(table, bytes, record, nullptr).Integer(idColumn)) !=
        id) {
      return false;
    }
    if (number != nullptr) *number = record;
    return true;
  };
  if (matches(reader.FindNumber(uniqueIndex, id))) return bytes;
  // If the index gives no match, every record from 1 to the file's count is read in turn and the
  // first match is returned.
  const uint32_t count = reader.RecordCount(file);
  for (uint32_t record = 1; record <= count; ++record)
    if (matches(record)) return bytes;
  return {};
}

std::string DateText(uint16_t date) {
  if (date == 0) return std::string();
  develop::DateComponents parts;
  develop::DateNumberToComponents(date, &parts);
  char text[32];
  // The year component counts from 1900, so 1900 is added before printing.
  std::snprintf(text, sizeof text, "%02d/%02d/%04d", parts.day, parts.month, parts.year + 1900);
  return text;
}

std::string AmountText(double value, int places) {
  double rounded = develop::Round(value, places);
  // Rounding can turn a small negative such as -0.004 into -0.0, which compares equal to 0 and is
  // replaced by +0; NaN also prints as 0.
  if (rounded == 0 || std::isnan(rounded)) rounded = 0;  // never "-0.00"
  // Room for the largest double written in full.
  char text[400];
  // Places outside 0 to 10 are clamped for printing only; the rounding above uses `places` as
  // given.
  std::snprintf(text, sizeof text, "%.*f", std::clamp(places, 0, 10), rounded);
  return text;
}

std::string_view YesNo(bool value) {
  return value ? "Y" : "N";
}

}  // namespace vl40::dialogs
