// Runs the SQL scripts of scripts/ against the pinned demo company through the driver
// manager. Script format, one case after another:
//
//   -- a comment line (also names the case in failure messages when it precedes it)
//   SELECT ... ;                 the statement, over one or more lines, ended by ';'
//   ? double 100                 optional parameters in order: ? <type> <value>
//                                (type: text, long, double, date; value NULL for null)
//   ACME001|1800.36              expected rows in order, columns joined by '|',
//                                NULL for a null value; "(no rows)" for none
//   ! 37000 Syntax error: ...    or the expected SQLSTATE and message
//   ~                            optional, before the rows: compare rows as a set
//   @ AGEDDATE 2024-06-30        optional, after the statement: a report value of the
//                                statement (AGEDDATE, BFCFDATE, PYMTDATE as a date or a
//                                day number, UFID as a number), set before it is prepared
//
// Cases are separated by a blank line. Values are read with SQLGetData as SQL_C_CHAR.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mkcompany/company_generator.h"
#include "develop/dates.h"
#include "private_odbc.h"

namespace vl40::integration {
namespace {

struct Parameter {
  std::string type;
  std::string value;
  bool null = false;
};

struct Option {
  SQLUSMALLINT code = 0;
  SQLULEN value = 0;
};

struct Case {
  std::vector<Option> options;
  std::string file;
  int line = 0;
  std::string title;
  std::string sql;
  std::vector<Parameter> parameters;
  std::vector<std::string> rows;
  bool expect_error = false;
  std::string error;  // "SQLSTATE message"
  bool unordered = false;
};

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  const size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// "NAME value": a report value by its statement option (the driver's own options
// 3158-3162); dates as yyyy-mm-dd become day numbers (1 January 1970 is day 1).
Option ParseOption(const std::string& text) {
  std::istringstream fields(text);
  std::string name;
  std::string value;
  fields >> name >> value;
  const struct {
    const char* name;
    SQLUSMALLINT code;
  } names[] = {{"BFCFDATE", 3158}, {"AGEDDATE", 3159}, {"PYMTDATE", 3160}, {"UFID", 3162}};
  Option option;
  for (const auto& n : names) {
    if (name == n.name) option.code = n.code;
  }
  EXPECT_NE(option.code, 0) << "unknown report value " << name;
  int year = 0;
  int month = 0;
  int day = 0;
  if (std::sscanf(value.c_str(), "%d-%d-%d", &year, &month, &day) == 3) {
    const develop::DateComponents parts{static_cast<int16_t>(day), static_cast<int16_t>(month),
                                        static_cast<int16_t>(year)};
    option.value = develop::DateComponentsToNumber(&parts);
  } else {
    option.value = static_cast<SQLULEN>(std::stoul(value));
  }
  return option;
}

std::vector<Case> ReadScript(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<Case> cases;
  Case current;
  bool in_sql = false;
  bool have_sql = false;
  std::string comment;
  std::string raw;
  int number = 0;
  auto finish = [&] {
    if (have_sql) cases.push_back(current);
    current = Case{};
    have_sql = in_sql = false;
  };
  while (std::getline(in, raw)) {
    ++number;
    const std::string line = Trim(raw);
    if (in_sql) {
      current.sql += "\n" + line;
      if (!line.empty() && line.back() == ';') {
        current.sql.pop_back();
        in_sql = false;
      }
      continue;
    }
    if (line.empty()) {
      finish();
      comment.clear();
      continue;
    }
    if (line.rfind("--", 0) == 0) {
      comment = Trim(line.substr(2));
      continue;
    }
    if (!have_sql) {
      current.file = path.filename().string();
      current.line = number;
      current.title = comment;
      current.sql = line;
      have_sql = true;
      if (line.back() == ';')
        current.sql.pop_back();
      else
        in_sql = true;
      continue;
    }
    if (line[0] == '?') {
      std::istringstream fields(line.substr(1));
      Parameter p;
      fields >> p.type;
      std::getline(fields, p.value);
      p.value = Trim(p.value);
      p.null = p.value == "NULL";
      current.parameters.push_back(p);
    } else if (line[0] == '!') {
      current.expect_error = true;
      current.error = Trim(line.substr(1));
    } else if (line == "~") {
      current.unordered = true;
    } else if (line[0] == '@') {
      current.options.push_back(ParseOption(line.substr(1)));
    } else if (line != "(no rows)") {
      current.rows.push_back(raw.substr(raw.find_first_not_of(" \t")));
    }
  }
  finish();
  return cases;
}

std::vector<std::string> ScriptFiles() {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(VL40_SQL_SCRIPTS)) {
    if (entry.path().extension() == ".sql") files.push_back(entry.path().filename().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

class SqlScripts : public ::testing::TestWithParam<std::string> {
 protected:
  static void SetUpTestSuite() {
    Config().UseInThisProcess();
    company::GeneratorOptions options;
    company::GenerateCompany(Config().folder() + "/company", options);
    ASSERT_EQ(SQLAllocEnv(&env_), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocConnect(env_, &dbc_), SQL_SUCCESS);
    ASSERT_TRUE(
        SQL_SUCCEEDED(SQLConnect(dbc_, Text(kDataSource), SQL_NTS, nullptr, 0, nullptr, 0)));
  }
  static void TearDownTestSuite() {
    SQLDisconnect(dbc_);
    SQLFreeConnect(dbc_);
    SQLFreeEnv(env_);
  }

  // The rows a case gives, or "!SQLSTATE message" for an error.
  static std::vector<std::string> Run(const Case& c) {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLAllocStmt(dbc_, &stmt);
    std::vector<std::string> out;
    // Parameter buffers must live until execution.
    std::vector<std::vector<char>> buffers(c.parameters.size(), std::vector<char>(256));
    std::vector<SQLLEN> indicators(c.parameters.size());
    for (const Option& option : c.options) {
      EXPECT_EQ(SQLSetStmtOption(stmt, option.code, option.value), SQL_SUCCESS);
    }
    SQLRETURN rc = SQLPrepare(stmt, Text(c.sql.c_str()), SQL_NTS);
    for (size_t i = 0; SQL_SUCCEEDED(rc) && i < c.parameters.size(); ++i) {
      const Parameter& p = c.parameters[i];
      char* buffer = buffers[i].data();
      SQLSMALLINT c_type = SQL_C_CHAR;
      SQLSMALLINT sql_type = SQL_VARCHAR;
      indicators[i] = p.null ? SQL_NULL_DATA : SQL_NTS;
      if (p.type == "long") {
        const SQLINTEGER v = std::stoi(p.null ? "0" : p.value);
        std::memcpy(buffer, &v, sizeof v);
        c_type = SQL_C_LONG;
        sql_type = SQL_INTEGER;
        if (!p.null) indicators[i] = sizeof v;
      } else if (p.type == "double") {
        const double v = std::stod(p.null ? "0" : p.value);
        std::memcpy(buffer, &v, sizeof v);
        c_type = SQL_C_DOUBLE;
        sql_type = SQL_DOUBLE;
        if (!p.null) indicators[i] = sizeof v;
      } else if (p.type == "date") {
        DATE_STRUCT d{};
        if (!p.null) {
          std::sscanf(p.value.c_str(), "%hd-%hu-%hu", &d.year, &d.month, &d.day);
        }
        std::memcpy(buffer, &d, sizeof d);
        c_type = SQL_C_DATE;
        sql_type = SQL_DATE;
        if (!p.null) indicators[i] = sizeof d;
      } else {
        std::snprintf(buffer, 256, "%s", p.value.c_str());
      }
      rc = SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, c_type,
                            sql_type, 255, 0, buffer, 256, &indicators[i]);
    }
    if (SQL_SUCCEEDED(rc)) rc = SQLExecute(stmt);
    SQLSMALLINT columns = 0;
    if (SQL_SUCCEEDED(rc)) rc = SQLNumResultCols(stmt, &columns);
    while (SQL_SUCCEEDED(rc)) {
      rc = SQLFetch(stmt);
      if (!SQL_SUCCEEDED(rc)) break;
      std::string row;
      for (SQLUSMALLINT col = 1; col <= columns; ++col) {
        char value[1024] = "";
        SQLLEN length = 0;
        rc = SQLGetData(stmt, col, SQL_C_CHAR, value, sizeof value, &length);
        if (!SQL_SUCCEEDED(rc)) break;
        if (col > 1) row += "|";
        row += length == SQL_NULL_DATA ? "NULL" : value;
      }
      if (SQL_SUCCEEDED(rc)) out.push_back(row);
    }
    if (rc == SQL_ERROR) {
      SQLCHAR state[6] = "";
      SQLCHAR text[512] = "";
      SQLINTEGER native = 0;
      SQLSMALLINT length = 0;
      SQLError(SQL_NULL_HENV, SQL_NULL_HDBC, stmt, state, &native, text, sizeof text, &length);
      out.assign(1, std::string("!") + reinterpret_cast<char*>(state) + " " +
                        reinterpret_cast<char*>(text));
    }
    SQLFreeStmt(stmt, SQL_DROP);
    return out;
  }

  static SQLHENV env_;
  static SQLHDBC dbc_;
};

SQLHENV SqlScripts::env_ = SQL_NULL_HENV;
SQLHDBC SqlScripts::dbc_ = SQL_NULL_HDBC;

TEST_P(SqlScripts, GivesItsRows) {
  const std::vector<Case> cases = ReadScript(std::filesystem::path(VL40_SQL_SCRIPTS) / GetParam());
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + ":" + std::to_string(c.line) + " " + c.title + "\n" + c.sql);
    std::vector<std::string> got = Run(c);
    std::vector<std::string> want = c.rows;
    if (c.expect_error) want.assign(1, "!" + c.error);
    if (c.unordered) {
      std::sort(got.begin(), got.end());
      std::sort(want.begin(), want.end());
    }
    EXPECT_EQ(got, want);
  }
}

INSTANTIATE_TEST_SUITE_P(Scripts, SqlScripts, ::testing::ValuesIn(ScriptFiles()),
                         [](const ::testing::TestParamInfo<std::string>& param_info) {
                           std::string name =
                               param_info.param.substr(0, param_info.param.find('.'));
                           for (char& ch : name) {
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace vl40::integration

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
