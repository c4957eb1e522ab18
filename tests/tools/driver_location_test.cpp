// Which driver vl40-odbc registers when not told: the build tree's, unless the command
// runs from the folder it is installed to.
#include "odbc/driver_location.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tools/command_run.h"

namespace vl40::odbc_tool {
namespace {

namespace fs = std::filesystem;

constexpr char kInstalled[] = "/usr/lib/odbc/libvl40odbc.so";
constexpr char kBuilt[] = "/build/src/odbc/libvl40odbc.so";

TEST(DriverLocationTest, InstalledDriverOnlyForACommandInTheInstallFolder) {
  const tools::test::Scratch scratch;
  const std::string root = scratch.path();
  for (const char* folder : {"/usr/bin/sub", "/build/tools/odbc"}) {
    fs::create_directories(root + folder);
  }
  fs::create_directory_symlink(root + "/usr/bin", root + "/bin");
  for (const char* program :
       {"/usr/bin/vl40-odbc", "/usr/bin/sub/vl40-odbc", "/build/tools/odbc/vl40-odbc"}) {
    std::ofstream(root + program) << "program";
  }
  const struct {
    std::string executable;
    std::string bindir;
    const char* driver;
  } kCases[] = {
      {root + "/usr/bin/vl40-odbc", root + "/usr/bin", kInstalled},
      {root + "/usr/bin/vl40-odbc", root + "/usr/bin/", kInstalled},
      {root + "/usr/bin/vl40-odbc", root + "/usr/bin/sub/..", kInstalled},
      {root + "/usr/bin/vl40-odbc", root + "/bin", kInstalled},  // /bin links to /usr/bin
      {root + "/bin/vl40-odbc", root + "/usr/bin", kInstalled},
      {root + "/build/tools/odbc/vl40-odbc", root + "/usr/bin", kBuilt},
      {root + "/usr/bin/sub/vl40-odbc", root + "/usr/bin", kBuilt},  // below it, not in it
      {root + "/usr/bin/vl40-odbc", root + "/usr/bin/sub", kBuilt},
      {root + "/usr/bin/vl40-odbc", root + "/usr/local/bin", kBuilt},  // not there at all
      {root + "/usr/bin/vl40-odbc", "", kBuilt},
      {"", root + "/usr/bin", kBuilt},  // the program's own file could not be read
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(DefaultDriverFile(c.executable, c.bindir, kInstalled, kBuilt), c.driver)
        << c.executable << " with the install folder " << c.bindir;
  }
}

TEST(DriverLocationTest, RunningExecutableIsThisTestProgram) {
  const fs::path self = RunningExecutable();
  ASSERT_FALSE(self.empty());
  EXPECT_TRUE(self.is_absolute()) << self;
  EXPECT_EQ(self.filename(), "tools_tests");
  EXPECT_TRUE(fs::is_regular_file(self)) << self;
}

}  // namespace
}  // namespace vl40::odbc_tool
