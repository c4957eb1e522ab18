// The driver's dynamic symbol table holds exactly its export list: the ODBC 2.x
// functions the driver manager looks up, the ODBC 3 functions that make it take the
// driver for an ODBC 3 one (and so hand SQL_C_WCHAR to SQLGetData), the setup entry
// points, and nothing else (no C++ internals, no further ODBC 3 functions that would
// change how the driver manager treats the driver).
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
    // An ODBC 3 driver for the driver manager: SQLAllocHandle decides it; the others
    // are what it then no longer does for the driver (odbc3_exports.cpp).
    "SQLAllocHandle",
    "SQLFreeHandle",
    "SQLSetStmtAttr",
    "SQLGetStmtAttr",
    "SQLFetchScroll",
    // Without them the driver manager refuses the connection attributes outside 101-112
    // itself: pyodbc's connection timeout, the statement options a connection carries.
    "SQLSetConnectAttr",
    "SQLGetConnectAttr",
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
  // A driver exporting these would change what the driver manager does for it
  // (SQLSetEnvAttr: the environment's version and with it the connect warning;
  // SQLGetDiagRec: diagnostics read later instead of through SQLError; a wide function:
  // a Unicode driver), or would offer functions the driver does not have.
  const auto symbols = DefinedDynamicSymbols();
  for (const char* name :
       {"SQLSetEnvAttr", "SQLGetEnvAttr", "SQLGetDiagRec", "SQLGetDiagField", "SQLEndTran",
        "SQLSetPos", "SQLSetScrollOptions", "SQLGetFunctions", "SQLDescribeColW"}) {
    EXPECT_EQ(symbols.count(name), 0u) << name;
  }
}

}  // namespace
}  // namespace vl40::integration
