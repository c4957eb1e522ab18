// Shared set-up of the execution tests: the pinned demo company generated once per
// test program in a private machine root (with two customers' country codes rewritten
// in other letter cases, "gb" for ZULU001 and "Gb" for MIXED01, so that text
// comparison and grouping without regard to case can be seen), a data source on it in
// an in-memory installer, and a connection made through the driver's entry points.
// Rows are read back as the SQL scripts read them: SQLGetData as SQL_C_CHAR, columns
// joined by '|', NULL for a null value, "!SQLSTATE message" for an error.
#pragma once

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mkcompany/company_generator.h"
#include "develop/record_file.h"
#include "odbc/fake_installer.h"
#include "odbc/handles.h"
#include "odbc/installer.h"
#include "odbc/trace.h"
#include "support/temp_root.h"

namespace vl40::odbc::test {

inline SQLCHAR* SqlText(const char* text) {
  return const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>(text));
}

// "SQLSTATE message" of a statement's error.
inline std::string StatementError(SQLHSTMT stmt) {
  SQLCHAR state[6] = "";
  SQLCHAR text[512] = "";
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  SQLError(SQL_NULL_HENV, SQL_NULL_HDBC, stmt, state, &native, text, sizeof text, &length);
  return std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(text);
}

// Every remaining row of an executed statement.
inline std::vector<std::string> FetchAll(SQLHSTMT stmt) {
  std::vector<std::string> rows;
  SQLSMALLINT columns = 0;
  if (!SQL_SUCCEEDED(SQLNumResultCols(stmt, &columns))) return {"!" + StatementError(stmt)};
  while (true) {
    const SQLRETURN rc = SQLFetch(stmt);
    if (rc == SQL_NO_DATA_FOUND) break;
    if (!SQL_SUCCEEDED(rc)) return {"!" + StatementError(stmt)};
    std::string row;
    for (SQLUSMALLINT col = 1; col <= static_cast<SQLUSMALLINT>(columns); ++col) {
      char value[1024] = "";
      SQLLEN length = 0;
      if (!SQL_SUCCEEDED(SQLGetData(stmt, col, SQL_C_CHAR, value, sizeof value, &length))) {
        return {"!" + StatementError(stmt)};
      }
      if (col > 1) row += "|";
      row += length == SQL_NULL_DATA ? "NULL" : value;
    }
    rows.push_back(row);
  }
  return rows;
}

// Where a test program keeps its company: one machine root for the whole program.
class CompanyHome {
 public:
  static CompanyHome& Get() {
    static CompanyHome home;
    return home;
  }
  const std::string& root() const { return root_.path(); }

 private:
  CompanyHome() = default;
  vl40::test::TempMachineRoot root_;
};

// Rewrites one text field of one record of a company file.
inline void PatchText(const std::string& path, int32_t record_length, uint32_t record,
                      size_t offset, const std::string& text) {
  develop::RecordFile file;
  develop::InitialiseFile(&file);
  develop::SetPathName(&file, path);
  develop::SetLength(&file, record_length);
  std::vector<uint8_t> bytes(static_cast<size_t>(record_length));
  ASSERT_NE(develop::ReadRec(&file, record, bytes), nullptr) << path;
  std::memcpy(bytes.data() + offset, text.c_str(), text.size() + 1);
  ASSERT_NE(develop::WriteRec(&file, record, bytes), nullptr) << path;
}

class CompanyTest : public ::testing::Test {
 protected:
  // The demo company, or a generated one of `scale` splits.
  static std::string MakeCompany(const std::string& name, uint64_t scale) {
    const std::string folder = CompanyHome::Get().root() + "/" + name;
    company::GeneratorOptions options;
    options.scale = scale;
    company::GenerateCompany(folder, options);
    return folder;
  }

  void Connect(const std::string& folder) {
    Trace().ResetForTesting();
    previous_installer_ = SetInstaller(&installer_);
    installer_.Set("Co", "Driver", "VL40");
    installer_.Set("Co", "DataPathname", folder);
    const std::string temp = CompanyHome::Get().root() + "/temp/";
    std::filesystem::create_directories(temp);
    ASSERT_EQ(SQLAllocEnv(&env_), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocConnect(env_, &dbc_), SQL_SUCCESS);
    FindConnection(dbc_)->temp_folder = temp;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLConnect(dbc_, SqlText("Co"), SQL_NTS, nullptr, 0, nullptr, 0)));
  }

  void TearDown() override {
    if (FindEnvironment(env_) != nullptr) SQLFreeEnv(env_);
    if (previous_installer_ != nullptr) SetInstaller(previous_installer_);
    Trace().ResetForTesting();
  }

  SQLHSTMT NewStatement() {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    EXPECT_EQ(SQLAllocStmt(dbc_, &stmt), SQL_SUCCESS);
    return stmt;
  }

  // The rows of a statement executed directly on a new statement handle.
  std::vector<std::string> Query(const std::string& sql) {
    SQLHSTMT stmt = NewStatement();
    std::vector<std::string> rows;
    if (SQLExecDirect(stmt, SqlText(sql.c_str()), SQL_NTS) != SQL_SUCCESS) {
      rows.push_back("!" + StatementError(stmt));
    } else {
      rows = FetchAll(stmt);
    }
    SQLFreeStmt(stmt, SQL_DROP);
    return rows;
  }

  FakeInstaller installer_;
  OdbcInstaller* previous_installer_ = nullptr;
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
};

// The demo company of the README, with the two country codes rewritten.
class DemoCompanyTest : public CompanyTest {
 protected:
  static const std::string& Folder() {
    static const std::string folder = [] {
      const std::string made = MakeCompany("demo", 0);
      // SALES.DTA: 3683-byte records, COUNTRY_CODE at 2632; MIXED01 is record 5,
      // ZULU001 record 6.
      PatchText(made + "/SALES.DTA", 3683, 5, 2632, "Gb");
      PatchText(made + "/SALES.DTA", 3683, 6, 2632, "gb");
      return made;
    }();
    return folder;
  }
  void SetUp() override { Connect(Folder()); }
};

}  // namespace vl40::odbc::test
