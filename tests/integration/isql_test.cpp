// isql, unixODBC's command-line client, connecting to the driver's data source: the
// connection fails (connecting is not built) and isql shows the driver's own error.
#include <gtest/gtest.h>

#include <string>

#include "private_odbc.h"

namespace vl40::integration {
namespace {

TEST(Isql, ShowsTheDriversErrorForTheDataSource) {
  PrivateOdbc config;
  const CommandResult isql = RunCommand(config.EnvironmentForCommand() + " /usr/bin/isql -v " +
                                        kDataSource + " </dev/null");
  EXPECT_NE(isql.status, 0) << isql.output;
  EXPECT_NE(isql.output.find("[S1C00]"), std::string::npos) << isql.output;
  EXPECT_NE(isql.output.find("Driver not capable"), std::string::npos) << isql.output;
  EXPECT_NE(isql.output.find("Could not SQLConnect"), std::string::npos) << isql.output;
  // The driver ran in isql's process: its trace shows the connect attempt.
  EXPECT_NE(ReadWholeFile(config.TraceFile()).find("\r\n{SQLConnect }"), std::string::npos);
}

TEST(Isql, UnknownDataSourceNeverReachesTheDriver) {
  // The contrast case: an error from the driver manager, not the driver.
  PrivateOdbc config;
  const CommandResult isql =
      RunCommand(config.EnvironmentForCommand() + " /usr/bin/isql -v NoSuchSource </dev/null");
  EXPECT_NE(isql.status, 0) << isql.output;
  EXPECT_EQ(isql.output.find("Driver not capable"), std::string::npos) << isql.output;
  EXPECT_EQ(ReadWholeFile(config.TraceFile()), "");
}

}  // namespace
}  // namespace vl40::integration
