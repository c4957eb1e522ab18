// A company whose files were damaged (by a crash mid-write, a bad copy or another program's
// fault) must never crash the driver, make it loop without end or write to the company: each
// query ends with rows or an error. Each case damages a fresh demo company one way, then
// reads every table of the catalog and the joins and derived columns that follow chains,
// with the report dates that make rules walk the allocations; the company's files must be
// byte for byte what they were after the damage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/execution_fixture.h"
#include "catalog/catalog.h"
#include "develop/bytes.h"
#include "develop/company_file_table.h"

namespace vl40::odbc::test {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Every file of the folder with its bytes.
std::map<std::string, std::vector<uint8_t>> Snapshot(const std::string& folder) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file()) files[entry.path().filename().string()] = ReadFile(entry.path());
  }
  return files;
}

// The company files the catalog's tables read, by name with their record length.
std::vector<std::pair<std::string, int32_t>> DataFiles() {
  std::vector<std::pair<std::string, int32_t>> files;
  for (const catalog::CatalogTable& table : catalog::BuildConnectionTables(18)) {
    for (const int16_t number : {table.dataFile, table.indexFile}) {
      if (number <= 0 && !(number == 0 && table.dataFile == 0)) continue;
      const develop::CompanyFileRow& row = develop::CompanyFileTableRow(number);
      if (row.name == nullptr) continue;
      const std::pair<std::string, int32_t> file{row.name, row.record_length};
      if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
    }
  }
  return files;
}

// Applies `damage` to every record of every data and index file that the catalog reads.
void EachRecord(const std::string& folder,
                const std::function<void(const std::string& name, std::vector<uint8_t>& record,
                                         uint32_t number)>& damage) {
  for (const auto& [name, length] : DataFiles()) {
    const fs::path path = fs::path(folder) / name;
    if (!fs::exists(path) || length <= 0) continue;
    std::vector<uint8_t> bytes = ReadFile(path);
    const size_t records = bytes.size() / static_cast<size_t>(length);
    for (size_t r = 0; r < records; ++r) {
      std::vector<uint8_t> record(bytes.begin() + static_cast<std::ptrdiff_t>(r * length),
                                  bytes.begin() + static_cast<std::ptrdiff_t>((r + 1) * length));
      const std::vector<uint8_t> original = record;
      damage(name, record, static_cast<uint32_t>(r + 1));
      if (name == "SETUP.DTA") {
        // What logon checks stays as it was, so that the damaged company can be opened: the
        // data version, the password and the access-control flag.
        for (const auto& [from, to] : {std::pair<size_t, size_t>{0, 2}, {397, 430}, {1056, 1058}}) {
          std::copy(original.begin() + static_cast<std::ptrdiff_t>(from),
                    original.begin() + static_cast<std::ptrdiff_t>(to),
                    record.begin() + static_cast<std::ptrdiff_t>(from));
        }
      }
      std::copy(record.begin(), record.end(),
                bytes.begin() + static_cast<std::ptrdiff_t>(r * length));
    }
    WriteFile(path, bytes);
  }
}

void Put32(std::vector<uint8_t>& record, size_t offset, uint32_t value) {
  if (offset + 4 <= record.size()) develop::EncodeU32(record.data() + offset, value);
}
void Put16(std::vector<uint8_t>& record, size_t offset, uint16_t value) {
  if (offset + 2 <= record.size()) develop::EncodeU16(record.data() + offset, value);
}

struct Damage {
  const char* what;
  std::function<void(const std::string& folder)> apply;
};

const Damage kDamages[] = {
    {"every record of every file random bytes",
     [](const std::string& folder) {
       std::mt19937 random(20261213);
       EachRecord(folder, [&](const std::string&, std::vector<uint8_t>& record, uint32_t) {
         for (uint8_t& b : record) b = static_cast<uint8_t>(random());
       });
     }},
    {"a few bytes of every record random (fields half right)",
     [](const std::string& folder) {
       std::mt19937 random(7);
       EachRecord(folder, [&](const std::string&, std::vector<uint8_t>& record, uint32_t) {
         for (int k = 0; k < 8 && !record.empty(); ++k) {
           record[random() % record.size()] = static_cast<uint8_t>(random());
         }
       });
     }},
    {"every chain links each record to itself and every number is -1",
     [](const std::string& folder) {
       EachRecord(
           folder, [](const std::string& name, std::vector<uint8_t>& record, uint32_t number) {
             if (name == "HEADER.DTA") {
               Put32(record, 204, number);  // first split: a header, not a split
               Put32(record, 224, number);  // the next of its group: itself
             } else if (name == "SPLITS.DTA") {
               Put32(record, 179, number);
               Put32(record, 187, 1);
               Put32(record, 175, number);
               Put32(record, 115, 0xFFFFFFFF);  // tax code -1
             } else if (name == "USAGE.DTA") {
               Put32(record, 168, number);
             } else if (name == "STOCK.DTA") {
               Put32(record, 5367, 1);
             } else if (name == "STKTRANS.DTA") {
               Put32(record, 167, number);
             } else if (name == "INVOICE.DTA" || name == "SAORDER.DTA" || name == "PUORDER.DTA") {
               Put32(record, 1383, 2);
             } else if (name == "INVITEM.DTA" || name == "SAOITEM.DTA" || name == "PUOITEM.DTA") {
               Put32(record, 398, number);
               Put16(record, 392, 30000);       // a tax code past the table
               Put32(record, 312, 0x7FFFFFF0);  // a memo far past the memo file
               record[311] = 1;                 // a service line
             } else if (name == "BKSTLN.DTA") {
               Put32(record, 13, 1);
               Put16(record, 17, 1);
             }
           });
     }},
    {"a bill of materials that contains itself and memo lengths with the top bit set",
     [](const std::string& folder) {
       EachRecord(folder, [](const std::string& name, std::vector<uint8_t>& record, uint32_t) {
         if (name == "STOCK.DTA") {
           // Every product's components: its own code, then the first product's.
           const std::string own(record.begin(), record.begin() + 31);
           std::copy(own.begin(), own.end(), record.begin() + 153);
           std::copy(own.begin(), own.end(), record.begin() + 153 + 31);
           record[3870] = 0;
         }
       });
       const fs::path memo = fs::path(folder) / "SRVTEXT.DTA";
       std::vector<uint8_t> bytes = ReadFile(memo);
       for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
         develop::EncodeU16(bytes.data() + at + 2, 0xFFF0);
       }
       WriteFile(memo, bytes);
     }},
    {"every file cut in the middle of a record",
     [](const std::string& folder) {
       for (const auto& [name, length] : DataFiles()) {
         const fs::path path = fs::path(folder) / name;
         if (!fs::exists(path) || length <= 1) continue;
         const auto size = fs::file_size(path);
         if (size > static_cast<uintmax_t>(length)) fs::resize_file(path, size - length / 2);
       }
     }},
};

class DamagedCompanyTest : public CompanyTest, public ::testing::WithParamInterface<size_t> {
 protected:
  // Reads what the statement gives, whatever it is: rows or an error.
  void Read(const std::string& sql, uint16_t payment_date = 0) {
    SQLHSTMT stmt = NewStatement();
    SQLSetStmtOption(stmt, 3160, payment_date);
    SQLSetStmtOption(stmt, 3158, 19000);
    if (SQLExecDirect(stmt, SqlText(sql.c_str()), SQL_NTS) == SQL_SUCCESS) {
      const std::vector<std::string> rows = FetchAll(stmt);
      ++rows_;
      if (!rows.empty() && rows.front().rfind('!', 0) == 0) ++errors_;
    } else {
      ++errors_;
    }
    SQLFreeStmt(stmt, SQL_DROP);
  }

  size_t rows_ = 0;
  size_t errors_ = 0;
};

TEST_P(DamagedCompanyTest, EveryQueryEndsWithRowsOrAnErrorAndNothingIsWritten) {
  const Damage& damage = kDamages[GetParam()];
  SCOPED_TRACE(damage.what);
  const std::string folder = MakeCompany("damaged-" + std::to_string(GetParam()), 0);
  damage.apply(folder);
  const auto before = Snapshot(folder);
  Connect(folder);

  for (const catalog::CatalogTable& table : catalog::BuildConnectionTables(18)) {
    Read("SELECT * FROM " + std::string(table.name));
  }
  const char* joins[] = {
      "SELECT * FROM INVOICE, INVOICE_ITEM WHERE INVOICE.INVOICE_NUMBER = "
      "INVOICE_ITEM.INVOICE_NUMBER",
      "SELECT * FROM AUDIT_HEADER, AUDIT_JOURNAL WHERE AUDIT_HEADER.HEADER_NUMBER = "
      "AUDIT_JOURNAL.HEADER_NUMBER",
      "SELECT * FROM AUDIT_SPLIT, AUDIT_USAGE WHERE AUDIT_SPLIT.SPLIT_NUMBER = "
      "AUDIT_USAGE.SPLIT_NUMBER",
      "SELECT * FROM STOCK, STOCK_TRAN WHERE STOCK.STOCK_CODE = STOCK_TRAN.STOCK_CODE",
      "SELECT * FROM CHART_LIST, CAT_TITLE, CATEGORY WHERE CHART_LIST.CHART = CAT_TITLE.CHART "
      "AND CAT_TITLE.CHART = CATEGORY.CHART AND CAT_TITLE.CATEGORY = CATEGORY.CATEGORY",
      "SELECT ACCOUNT_REF, SUM(OUTSTANDING), SUM(AGED_90) FROM AUDIT_HEADER WHERE OUTSTANDING "
      "<> 0 GROUP BY ACCOUNT_REF ORDER BY 3 DESC",
  };
  for (const char* sql : joins) Read(sql);
  // With a payment cut-off, aging walks every split's allocations.
  Read("SELECT * FROM AUDIT_HEADER", 20000);
  Read("SELECT * FROM AUDIT_SPLIT", 20000);

  EXPECT_GT(rows_ + errors_, 0u);
  SQLDisconnect(dbc_);
  const auto after = Snapshot(folder);
  ASSERT_EQ(before.size(), after.size()) << "files were added to or removed from the company";
  for (const auto& [name, bytes] : before) {
    const auto it = after.find(name);
    ASSERT_NE(it, after.end()) << name;
    EXPECT_TRUE(it->second == bytes) << name << " was written";
  }
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedCompanyTest,
                         ::testing::Range<size_t>(0, std::size(kDamages)));

}  // namespace
}  // namespace vl40::odbc::test
