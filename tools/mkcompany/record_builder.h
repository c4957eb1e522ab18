// Builds one fixed-length record of a catalogued table by column name: the catalog says
// where each column lives and how wide it is, so no offset of a catalogued field is typed
// here a second time. Fields that are not columns of their own (record chains, the fields
// derivation rules read) are placed by the named offsets of company_layout.h.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalog/catalog.h"

namespace vl40::company {

// A resolved column: where it is and how many bytes its stored field takes.
struct Field {
  uint16_t offset = 0;
  uint16_t width = 0;
  int16_t sqlType = 0;
};

class RecordBuilder {
 public:
  // The table's catalog entry must be laid out; `table` is its catalog name. The record
  // is as long as the records the table's columns lay out (a few tables are read from
  // files whose records are longer or shorter than the catalog record). Throws
  // std::logic_error for an unknown or not yet laid-out table.
  explicit RecordBuilder(std::string_view table);
  // A table without a catalog layout: only the offset setters can be used.
  explicit RecordBuilder(size_t record_length);

  std::span<uint8_t> bytes() { return bytes_; }
  std::span<const uint8_t> bytes() const { return bytes_; }
  size_t size() const { return bytes_.size(); }
  void Clear(uint8_t fill = 0);

  // The column's field. Stored columns give their stored width; a derived column gives
  // the field its rule starts from at the column's offset, `source_width` bytes wide
  // (a derived column has no stored width of its own; 0 takes the width the catalog
  // knows for the rule, when it knows one). Throws for an unknown column.
  Field Resolve(std::string_view column, uint16_t source_width = 0) const;
  bool Has(std::string_view column) const { return columns_.contains(std::string(column)); }

  // Text, NUL-terminated within the field (cut to width - 1 characters). The bytes are
  // written as given: the company's code page (0xA3 is the pound sign).
  RecordBuilder& Text(const Field& field, std::string_view text);
  // A number in the field's stored type: a double (timestamps and times too), or an
  // integer of the field's width (dates are 16-bit day numbers, memo columns 32-bit
  // positions in their memo file).
  RecordBuilder& Number(const Field& field, double value);
  RecordBuilder& Integer(const Field& field, int64_t value);

  RecordBuilder& Text(std::string_view column, std::string_view text) {
    return Text(Resolve(column), text);
  }
  RecordBuilder& Number(std::string_view column, double value) {
    return Number(Resolve(column), value);
  }
  RecordBuilder& Integer(std::string_view column, int64_t value) {
    return Integer(Resolve(column), value);
  }

  // Fields placed by offset (record chains and rule fields, see company_layout.h).
  RecordBuilder& U8At(size_t offset, uint8_t value);
  RecordBuilder& U16At(size_t offset, uint16_t value);
  RecordBuilder& U32At(size_t offset, uint32_t value);
  RecordBuilder& DoubleAt(size_t offset, double value);
  RecordBuilder& TextAt(size_t offset, size_t width, std::string_view text);

  // The stamps every record ends with: creation and modification (timestamps, or a date
  // number where the layout has a date) and the deleted byte (0). `date` is a day number,
  // `day_fraction` the time of day. Records whose stamps are not catalogued (a name and
  // the stamps) keep them in their last 17 bytes all the same.
  RecordBuilder& Stamps(uint16_t date, double day_fraction);

 private:
  const catalog::CatalogTable* table_ = nullptr;
  Field create_{}, modify_{};  // the stamps, resolved once (every record writes them)
  bool catalogued_stamps_ = false;
  std::unordered_map<std::string, const catalog::CatalogColumn*> columns_;
  std::vector<uint8_t> bytes_;
};

// Days since 30 December 1899 (the timestamp form) of a day number (1 = 1 January 1970).
double TimestampOfDate(uint16_t date, double day_fraction);

}  // namespace vl40::company
