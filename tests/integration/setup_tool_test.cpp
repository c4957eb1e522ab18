// vl40-odbc, the command that registers the driver and manages data sources, in a
// private configuration: what it writes to odbcinst.ini and odbc.ini (data sources go
// through SQLConfigDataSource into the driver's ConfigDSN), and that isql then
// connects through the data source it made.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "private_odbc.h"
#include "support/company_fixture.h"

namespace vl40::integration {
namespace {

// Each test gets its own temporary folder: the tool's configuration goes in its "cfg" subfolder,
// tests put companies beside it, and TearDown removes the whole folder.
class SetupTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, so the string's own buffer must be writable;
    // if it fails, the ASSERT ends SetUp and the test body does not run.
    std::string pattern = (std::filesystem::temp_directory_path() / "vl40-tool-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // The folder handed to the tool with --config; Isql points ODBCSYSINI at it and ODBCINI at its
  // odbc.ini, so isql reads exactly what the tool wrote.
  std::string Config() const { return folder_ + "/cfg"; }

  // Arguments are appended unquoted, so callers quote folder paths themselves; leak detection is
  // turned off for the tool's run.
  CommandResult Tool(const std::string& arguments) const {
    return RunCommand("env ASAN_OPTIONS=detect_leaks=0 " + std::string(VL40_TOOL_FILE) +
                      " --config '" + Config() + "' " + arguments);
  }

  // Returns only the output, not the status, so callers look for "Connected!"; the ASan runtime is
  // preloaded only when VL40_ASAN_RUNTIME is non-empty, and </dev/null ends isql's prompt at once.
  std::string Isql(const std::string& dsn) const {
    std::string env = "env ODBCSYSINI='" + Config() + "' ODBCINI='" + Config() +
                      "/odbc.ini' VL40_ROOT='" + folder_ + "/root'";
    if (std::string(VL40_ASAN_RUNTIME).size() > 0) {
      env += std::string(" LD_PRELOAD='") + VL40_ASAN_RUNTIME + "' ASAN_OPTIONS=detect_leaks=0";
    }
    return RunCommand(env + " /usr/bin/isql -v " + dsn + " </dev/null").output;
  }

  std::string folder_;
};

TEST_F(SetupTool, RegistersTheDriverAndAddsADataSourceThatConnects) {
  vl40::test::CompanyFolder company(folder_ + "/company");
  const CommandResult registered = Tool("register");
  ASSERT_EQ(registered.status, 0) << registered.output;
  const std::string odbcinst = ReadWholeFile(Config() + "/odbcinst.ini");
  EXPECT_NE(odbcinst.find("[VL40]"), std::string::npos) << odbcinst;
  EXPECT_NE(odbcinst.find(std::string("Driver=") + VL40_DRIVER_FILE), std::string::npos);
  EXPECT_NE(odbcinst.find(std::string("Setup=") + VL40_DRIVER_FILE), std::string::npos);

  // add writes the folder as the section's DataPathname and writes no UseDataPath key, since no
  // option was given.
  const CommandResult added = Tool("add Books '" + company.folder() + "'");
  ASSERT_EQ(added.status, 0) << added.output;
  const std::string odbc = ReadWholeFile(Config() + "/odbc.ini");
  EXPECT_NE(odbc.find("[Books]"), std::string::npos) << odbc;
  EXPECT_NE(odbc.find("DataPathname=" + company.folder()), std::string::npos) << odbc;
  EXPECT_EQ(odbc.find("UseDataPath"), std::string::npos) << odbc;  // not given

  EXPECT_NE(Isql("Books").find("Connected!"), std::string::npos);
}

TEST_F(SetupTool, ConfigureKeepsTheOtherKeysAndRemoveRemoves) {
  ASSERT_EQ(Tool("register").status, 0);
  ASSERT_EQ(Tool("add Books /nowhere").status, 0);
  // The keys land at the end of the file, inside the Books section the tool just wrote, so
  // configure must keep them while it changes the folder and UseDataPath.
  std::ofstream(Config() + "/odbc.ini", std::ios::app) << "TempPathname=/var/tmp\nUseIndex=No\n";

  vl40::test::CompanyFolder company(folder_ + "/company");
  const CommandResult configured =
      Tool("configure Books --folder '" + company.folder() + "' --use-data-path yes");
  ASSERT_EQ(configured.status, 0) << configured.output;
  const std::string odbc = ReadWholeFile(Config() + "/odbc.ini");
  EXPECT_NE(odbc.find("DataPathname=" + company.folder()), std::string::npos) << odbc;
  // The old folder must be replaced, not left beside the new one.
  EXPECT_EQ(odbc.find("/nowhere"), std::string::npos) << odbc;
  EXPECT_NE(odbc.find("UseDataPath=Yes"), std::string::npos) << odbc;
  EXPECT_NE(odbc.find("TempPathname=/var/tmp"), std::string::npos) << odbc;
  EXPECT_NE(odbc.find("UseIndex=No"), std::string::npos) << odbc;
  // Only after configure points Books at a real company can isql connect; /nowhere holds none.
  EXPECT_NE(Isql("Books").find("Connected!"), std::string::npos);

  ASSERT_EQ(Tool("remove Books").status, 0);
  EXPECT_EQ(ReadWholeFile(Config() + "/odbc.ini").find("[Books]"), std::string::npos);
}

// Four refusals with a nonzero status: add before any register, add without a folder, an unknown
// command, and register with a driver library that does not exist.
TEST_F(SetupTool, DataSourcesNeedARegisteredDriverAndWordsInPlace) {
  const CommandResult unregistered = Tool("add Books /x");
  EXPECT_NE(unregistered.status, 0) << unregistered.output;
  EXPECT_NE(Tool("add Books").status, 0);
  EXPECT_NE(Tool("frobnicate").status, 0);
  EXPECT_NE(Tool("register --driver /no/such/library.so").status, 0);
}

}  // namespace
}  // namespace vl40::integration
