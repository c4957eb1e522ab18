// isql, unixODBC's command-line client, connecting through the driver: to a data
// source on a company folder, with a connection string without a data source, and
// to a data source whose folder holds no company (the driver's own error shown).
#include <gtest/gtest.h>

#include <string>

#include "private_odbc.h"
#include "support/company_fixture.h"

namespace vl40::integration {
namespace {

TEST(Isql, ConnectsToTheCompanyOfTheDataSource) {
  PrivateOdbc config;
  vl40::test::CompanyFolder company(config.folder() + "/company");
  const CommandResult isql = RunCommand(config.EnvironmentForCommand() + " /usr/bin/isql -v " +
                                        kDataSource + " </dev/null");
  EXPECT_EQ(isql.status, 0) << isql.output;
  EXPECT_NE(isql.output.find("Connected!"), std::string::npos) << isql.output;
  // isql connects with SQLConnect and null user and password: the built-in logon.
  const std::string trace = ReadWholeFile(config.TraceFile());
  EXPECT_NE(trace.find("\r\n{SQLConnect }"), std::string::npos) << trace;
  EXPECT_NE(trace.find(" InternalConnect}\r\n"), std::string::npos) << trace;
}

TEST(Isql, ConnectsWithADriverAndAFolderOnly) {
  PrivateOdbc config;
  vl40::test::CompanyFolder company(config.folder() + "/elsewhere");
  const CommandResult isql = RunCommand(config.EnvironmentForCommand() +
                                        " /usr/bin/isql -v -k 'DRIVER=" + VL40_DRIVER_FILE +
                                        ";DIR=" + company.folder() + "' </dev/null");
  EXPECT_EQ(isql.status, 0) << isql.output;
  EXPECT_NE(isql.output.find("Connected!"), std::string::npos) << isql.output;
}

TEST(Isql, ShowsTheDriversErrorForAFolderWithoutCompany) {
  PrivateOdbc config;
  const CommandResult isql = RunCommand(config.EnvironmentForCommand() + " /usr/bin/isql -v " +
                                        kDataSource + " </dev/null");
  EXPECT_NE(isql.status, 0) << isql.output;
  EXPECT_NE(isql.output.find("[08001]"), std::string::npos) << isql.output;
  EXPECT_NE(isql.output.find("Cannot find all files in data path"), std::string::npos)
      << isql.output;
  EXPECT_NE(isql.output.find("Could not SQLConnect"), std::string::npos) << isql.output;
  EXPECT_NE(ReadWholeFile(config.TraceFile()).find("InitVornFiles failed}"), std::string::npos);
}

TEST(Isql, UnknownDataSourceNeverReachesTheDriver) {
  // The contrast case: an error from the driver manager, not the driver.
  PrivateOdbc config;
  const CommandResult isql =
      RunCommand(config.EnvironmentForCommand() + " /usr/bin/isql -v NoSuchSource </dev/null");
  EXPECT_NE(isql.status, 0) << isql.output;
  EXPECT_EQ(isql.output.find("Cannot find all files"), std::string::npos) << isql.output;
  EXPECT_EQ(ReadWholeFile(config.TraceFile()), "");
}

}  // namespace
}  // namespace vl40::integration
