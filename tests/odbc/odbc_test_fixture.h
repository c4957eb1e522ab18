// Shared set-up of the driver's unit tests: a temporary machine root (so the trace
// settings file and the statements' temporary files live in a private folder), a
// fresh trace, and an environment and connection allocated through the entry points.
#pragma once

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "odbc/handles.h"
#include "odbc/trace.h"
#include "platform/machine_root.h"
#include "support/temp_root.h"

namespace vl40::odbc::test {

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text;
  char buffer[4096];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<size_t>(in.gcount()));
  }
  return text;
}

inline void WriteWholeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The names of the files in a folder.
inline std::set<std::string> FilesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Writes "VFXODBC.INI" into the root's Windows folder and makes the trace read it.
inline void UseTraceSettings(const std::string& ini) {
  WriteWholeFile(platform::WindowsFolder() + "/VFXODBC.INI", ini);
  Trace().ResetForTesting();
  Trace().ReadSettings();
}

struct Diagnostic {
  SQLRETURN rc = 0;
  std::string sqlstate;
  std::string message;
  SQLSMALLINT length = -1;
  SQLINTEGER native = -1;
};

inline Diagnostic ReadError(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt) {
  Diagnostic d;
  SQLCHAR state[6] = "XXXXX";
  SQLCHAR text[512] = "garbage";
  d.rc = SQLError(env, dbc, stmt, state, &d.native, text, sizeof text, &d.length);
  d.sqlstate = reinterpret_cast<char*>(state);
  d.message = reinterpret_cast<char*>(text);
  return d;
}

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Trace().ResetForTesting();
    temp_folder_ = root_.path() + "/temp/";
    std::filesystem::create_directories(temp_folder_);
    ASSERT_EQ(SQLAllocEnv(&env_), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocConnect(env_, &dbc_), SQL_SUCCESS);
    FindConnection(dbc_)->temp_folder = temp_folder_;
  }
  void TearDown() override {
    if (FindEnvironment(env_) != nullptr) SQLFreeEnv(env_);
    Trace().ResetForTesting();
  }

  SQLHSTMT NewStatement() {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    EXPECT_EQ(SQLAllocStmt(dbc_, &stmt), SQL_SUCCESS);
    return stmt;
  }

  vl40::test::TempMachineRoot root_;
  std::string temp_folder_;
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
};

}  // namespace vl40::odbc::test
