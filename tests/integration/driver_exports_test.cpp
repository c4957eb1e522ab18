// The driver's dynamic symbol table holds exactly its export list (40 names): the
// ODBC 2.x functions the driver manager looks up, the setup entry points, and nothing else
// (no C++ internals, no ODBC 3 functions that would change how the driver manager
// treats the driver).
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "private_odbc.h"

namespace vl40::integration {
namespace {

const std::set<std::string> kExports = {
    "SQLAllocConnect",
    "SQLAllocEnv",
    "SQLAllocStmt",
    "SQLBindCol",
    "SQLCancel",
    "SQLColAttributes",
    "SQLConnect",
    "SQLDescribeCol",
    "SQLDisconnect",
    "SQLError",
    "SQLExecDirect",
    "SQLExecute",
    "SQLFetch",
    "SQLFreeConnect",
    "SQLFreeEnv",
    "SQLFreeStmt",
    "SQLNumResultCols",
    "SQLPrepare",
    "SQLRowCount",
    "SQLColumns",
    "SQLDriverConnect",
    "SQLGetConnectOption",
    "SQLGetData",
    "SQLGetInfo",
    "SQLGetStmtOption",
    "SQLGetTypeInfo",
    "SQLSetConnectOption",
    "SQLSetStmtOption",
    "SQLSpecialColumns",
    "SQLStatistics",
    "SQLTables",
    "SQLExtendedFetch",
    "SQLMoreResults",
    "SQLNumParams",
    "SQLBindParameter",
    // Clients commit (pyodbc and Perl DBI turn autocommit off); without it the driver
    // manager answers IM001.
    "SQLTransact",
    "ConfigDSN",
    "ConfigDlgProc",
    "FDriverConnectProc",
    "LoadByOrdinal",
};

// Every defined dynamic symbol as "name" -> nm's type letter.
std::multimap<std::string, std::string> DefinedDynamicSymbols() {
  const CommandResult nm =
      RunCommand(std::string("nm -D --defined-only '") + VL40_DRIVER_FILE + "'");
  EXPECT_EQ(nm.status, 0) << nm.output;
  std::multimap<std::string, std::string> symbols;
  std::istringstream lines(nm.output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (fields >> address >> type >> name) symbols.emplace(name, type);
  }
  return symbols;
}

TEST(DriverExports, ExactlyTheExportList) {
  const auto symbols = DefinedDynamicSymbols();
  std::set<std::string> names;
  for (const auto& [name, type] : symbols) {
    names.insert(name);
    EXPECT_EQ(type, "T") << name << " is not a function";
  }
  EXPECT_EQ(symbols.size(), kExports.size()) << "a name is defined twice";
  EXPECT_EQ(names, kExports);
}

TEST(DriverExports, FunctionsOfTheDriverManagerAreNotExported) {
  // A driver exporting these would be taken for an ODBC 3 driver, or would offer
  // functions the driver does not have.
  const auto symbols = DefinedDynamicSymbols();
  for (const char* name : {"SQLAllocHandle", "SQLFreeHandle", "SQLGetDiagRec", "SQLEndTran",
                           "SQLSetPos", "SQLSetScrollOptions", "SQLGetFunctions"}) {
    EXPECT_EQ(symbols.count(name), 0u) << name;
  }
}

}  // namespace
}  // namespace vl40::integration
