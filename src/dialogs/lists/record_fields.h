// Fields of a company record read by column name through the catalog's layouts: the
// stored value at the column's offset, or the value its derivation rule computes (the
// same rule the driver applies, so that a list shows what a query shows). A name the
// table does not have is a programming error and throws std::logic_error.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/derive.h"

namespace vl40::dialogs {

// The catalog table of a name; throws std::logic_error for a name the catalog lacks.
const catalog::CatalogTable& CatalogTableNamed(std::string_view table);
// The column of a table; throws std::logic_error when the table has no such column.
const catalog::CatalogColumn& CatalogColumnNamed(const catalog::CatalogTable& table,
                                                 std::string_view column);

class RecordFields {
 public:
  // `record` is the record as read (it is copied: derivation rules may prepare their
  // buffer); `recordNumber` its number in its data file. The source serves what the rules
  // read beside the record; it may be null when only stored fields are read.
  RecordFields(std::string_view table, std::span<const uint8_t> record, uint32_t recordNumber,
               catalog::DeriveSource* source);

  const catalog::CatalogTable& Table() const { return *table_; }

  // Stored fields. Text: up to the first NUL, trailing blanks removed (the bytes as
  // stored, in the company's code page). A field that passes the end of the record
  // reads as empty or 0.
  std::string Text(std::string_view column) const;
  double Double(std::string_view column) const;
  // Integers of the field's width (1, 2 or 4 bytes), unsigned below 4 bytes.
  int64_t Integer(std::string_view column) const;
  uint16_t Date(std::string_view column) const;

  // Derived columns (and stored ones) as the driver gives them: text, or a number. A rule
  // that gives NULL reads as empty or 0.
  std::string DerivedText(std::string_view column);
  double DerivedNumber(std::string_view column);

 private:
  const catalog::CatalogColumn& Column(std::string_view column) const;
  std::span<const uint8_t> Field(const catalog::CatalogColumn& column, size_t width) const;
  bool Derive(const catalog::CatalogColumn& column, std::vector<uint8_t>& value);

  const catalog::CatalogTable* table_;
  std::vector<uint8_t> record_;
  uint32_t recordNumber_;
  catalog::DeriveSource* source_;
};

// The live record of a catalogued table whose integer column `idColumn` holds `id`: the
// record the table's unique id index names when it names one with that id, otherwise the
// first such record of the data file read in order (the tables looked up so are small,
// and an index that lacks the entry must not hide the record). Empty for id 0 (no id)
// and when there is none; `number` receives the record number.
std::vector<uint8_t> FindRecordById(catalog::DeriveSource& reader, std::string_view table,
                                    std::string_view idColumn, int16_t uniqueIndex, uint32_t id,
                                    uint32_t* number = nullptr);

// Texts as the lists show them: a date number as "dd/mm/yyyy" (0: empty); an amount
// rounded to `places` as "%.*f" (never "-0.00"); "Y" or "N".
std::string DateText(uint16_t date);
std::string AmountText(double value, int places = 2);
std::string_view YesNo(bool value);

}  // namespace vl40::dialogs
