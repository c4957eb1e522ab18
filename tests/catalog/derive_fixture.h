// A company held in memory for the tests of the derivation rules: records of any file,
// index lookups, the setup and counter records, report dates and settings; plus small
// helpers to build records and to read a derived value back as text or number.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog/derive.h"
#include "develop/bytes.h"

namespace vl40::catalog::testing {

// A record of fixed length, written field by field (little-endian, like the files).
class Record {
 public:
  explicit Record(size_t length, uint8_t fill = 0) : bytes_(length, fill) {}
  Record& U8(size_t offset, uint8_t v) {
    bytes_.at(offset) = v;
    return *this;
  }
  Record& U16(size_t offset, uint16_t v) {
    develop::EncodeU16(&bytes_.at(offset + 1) - 1, v);
    return *this;
  }
  Record& U32(size_t offset, uint32_t v) {
    develop::EncodeU32(&bytes_.at(offset + 3) - 3, v);
    return *this;
  }
  Record& Double(size_t offset, double v) {
    develop::EncodeDouble(&bytes_.at(offset + 7) - 7, v);
    return *this;
  }
  // Text NUL-terminated within `width` bytes (cut to width - 1).
  Record& Text(size_t offset, std::string_view text, size_t width) {
    const size_t n = std::min(text.size(), width - 1);
    std::memcpy(&bytes_.at(offset + width - 1) - (width - 1), text.data(), n);
    std::memset(&bytes_[offset + n], 0, width - n);
    return *this;
  }
  std::vector<uint8_t>& Bytes() { return bytes_; }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  size_t size() const { return bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
};

class FakeSource : public DeriveSource {
 public:
  std::vector<uint8_t> setup = std::vector<uint8_t>(14496, 0);
  std::vector<uint8_t> account = std::vector<uint8_t>(11383, 0);
  ReportDates dates;
  uint16_t today = 20000;
  std::string ledgerTexts[4] = {"Invoice", "Credit", "Discount", "Payment"};
  std::map<ControlAccount, std::string> controlCodes;
  int vatMode = 0;
  std::map<std::string, int> settings;  // "SECTION/Key"
  // Company files: record length and records (record 1 first).
  struct File {
    int32_t length = 0;
    std::vector<std::vector<uint8_t>> records;
    std::vector<uint8_t> bytes;  // memo files: raw bytes
  };
  std::map<int16_t, File> files;
  // Index lookups: text key (trimmed) or number -> data record number.
  std::map<int16_t, std::map<std::string, uint32_t>> textIndexes;
  std::map<int16_t, std::map<uint32_t, uint32_t>> numberIndexes;
  int reads = 0;  // ReadRecord calls, for tests of lookups that must not read

  // Appends a record to a file; returns its record number.
  uint32_t Add(int16_t file, const Record& record) {
    File& f = files[file];
    if (f.length == 0) f.length = static_cast<int32_t>(record.size());
    f.records.push_back(record.Bytes());
    f.records.back().resize(static_cast<size_t>(f.length), 0);
    return static_cast<uint32_t>(f.records.size());
  }

  std::span<const uint8_t> SetupRecord() override { return setup; }
  std::span<const uint8_t> AccountRecord() override { return account; }
  ReportDates Dates() override { return dates; }
  uint16_t Today() override { return today; }
  std::string_view LedgerText(int which) override {
    return which >= 0 && which < 4 ? std::string_view(ledgerTexts[which]) : std::string_view();
  }
  std::string_view ControlAccountCode(ControlAccount account_) override {
    auto it = controlCodes.find(account_);
    return it != controlCodes.end() ? std::string_view(it->second) : std::string_view();
  }
  int VatMode() override { return vatMode; }
  int ProgramSetting(std::string_view section, std::string_view key, int fallback) override {
    auto it = settings.find(std::string(section) + "/" + std::string(key));
    return it != settings.end() ? it->second : fallback;
  }
  bool ReadRecord(int16_t file, uint32_t record, std::span<uint8_t> out) override {
    ++reads;
    auto it = files.find(file);
    if (it == files.end() || record == 0 || record > it->second.records.size()) return false;
    const std::vector<uint8_t>& r = it->second.records[record - 1];
    std::memcpy(out.data(), r.data(), std::min(out.size(), r.size()));
    return true;
  }
  uint32_t RecordCount(int16_t file) override {
    auto it = files.find(file);
    return it != files.end() ? static_cast<uint32_t>(it->second.records.size()) : 0;
  }
  int32_t RecordLength(int16_t file) override {
    auto it = files.find(file);
    return it != files.end() ? it->second.length : 0;
  }
  uint32_t FindText(int16_t index, std::string_view text) override {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    auto it = textIndexes.find(index);
    if (it == textIndexes.end()) return 0;
    auto hit = it->second.find(std::string(text));
    return hit != it->second.end() ? hit->second : 0;
  }
  uint32_t FindNumber(int16_t index, uint32_t value) override {
    auto it = numberIndexes.find(index);
    if (it == numberIndexes.end()) return 0;
    auto hit = it->second.find(value);
    return hit != it->second.end() ? hit->second : 0;
  }
  size_t ReadBytes(int16_t file, uint64_t position, std::span<uint8_t> out) override {
    auto it = files.find(file);
    if (it == files.end() || position >= it->second.bytes.size()) return 0;
    const size_t n = std::min<size_t>(out.size(), it->second.bytes.size() - position);
    std::memcpy(out.data(), it->second.bytes.data() + position, n);
    return n;
  }
};

// A column entry for a rule test.
inline CatalogColumn Column(int16_t type, int16_t length, uint16_t derivation, uint16_t offset,
                            uint16_t tableId = 0) {
  return CatalogColumn{"C", type, length, 0, 0, tableId, derivation, offset, ""};
}

// A table entry for a row kind (the id decides the kind).
inline CatalogTable Table(uint16_t tableId, uint16_t recordLength, int16_t dataFile = 0) {
  return CatalogTable{
      "T", dataFile, 0, {}, recordLength, 0, tableId, "T", ColumnListState::kLaidOut};
}

// A table of the real catalog, and one of its columns after its table-id filter.
inline const CatalogTable& TableNamed(std::string_view name) {
  const CatalogTable* table = FindTable(BaseTables(), name, '_');
  if (table == nullptr) throw std::logic_error("no table " + std::string(name));
  return *table;
}
inline const CatalogColumn& ColumnOf(std::string_view table, std::string_view column) {
  const CatalogColumn* found = FindColumn(TableNamed(table), column, '_');
  if (found == nullptr) throw std::logic_error("no column " + std::string(column));
  return *found;
}

// A derived value read back.
struct Value {
  bool null = true;
  std::string text;   // text columns
  double number = 0;  // numeric columns (integers widened, dates as day numbers)
};

inline Value Derive(const CatalogColumn& column, DerivedRow& row, DeriveSource& source) {
  // The type is read once, so that the buffer's size and the decoding below follow the
  // same type: read again after DeriveColumnValue, which is handed the column, it could
  // (as far as the compiler can tell) pick a wider decoding than the buffer holds.
  const int16_t type = column.sqlType;
  const size_t size =
      type == kSqlVarchar || type == kSqlChar ? static_cast<size_t>(column.length) : 8;
  std::vector<uint8_t> bytes(size, 0);
  DerivedValue out(type, bytes);
  DeriveColumnValue(column, row, source, out);
  Value v;
  v.null = out.IsNull();
  if (v.null) return v;
  switch (type) {
    case kSqlVarchar:
    case kSqlChar:
      v.text = std::string(reinterpret_cast<const char*>(bytes.data()),
                           strnlen(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      break;
    case kSqlDouble:
    case kSqlTimestamp:
      v.number = develop::DecodeDouble(bytes.data());
      break;
    case kSqlInteger:
    case kSqlLongvarchar:
      v.number = static_cast<int32_t>(develop::DecodeU32(bytes.data()));
      break;
    case kSqlSmallint:
      v.number = static_cast<int16_t>(develop::DecodeU16(bytes.data()));
      break;
    case kSqlDate:
      v.number = develop::DecodeU16(bytes.data());
      break;
    case kSqlTinyint:
      v.number = bytes[0];
      break;
    default:
      break;
  }
  return v;
}

// A row over a record of a table, prepared as the engine prepares it.
struct PreparedRow {
  CatalogTable table;
  std::vector<uint8_t> buffer;
  DerivedRow row;
  uint32_t rows = 0;

  PreparedRow(const PreparedRow&) = delete;
  PreparedRow& operator=(const PreparedRow&) = delete;
  PreparedRow(uint16_t tableId, const Record& record, DeriveSource& source,
              uint32_t recordNumber = 1)
      : table(Table(tableId, static_cast<uint16_t>(record.size()))), buffer(record.Bytes()) {
    row.Reset(&table, buffer);
    row.recordNumber = recordNumber;
    rows = PrepareDerivedRecord(row, source);
  }
};

}  // namespace vl40::catalog::testing
