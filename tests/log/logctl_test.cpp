// The log-control command, run as a user runs it, against this test's machine root.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "log/log.h"
#include "log_fixture.h"

namespace vl40::log::test {
namespace {

// The status stays -1 when the command could not be started or did not exit normally.
struct Result {
  int status = -1;
  std::string output;
};

class LogctlTest : public LogFixture {
 protected:
  // Runs "vl40-logctl <args>" with this test's machine root; output and errors together.
  Result Run(const std::string& args) {
    // Only the root and the command path are single-quoted; the arguments are left for the shell
    // to split, and 2>&1 merges errors into the output.
    const std::string command =
        "VL40_ROOT='" + root_.path() + "' '" VL40_LOGCTL_PATH "' " + args + " 2>&1";
    Result result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    const int status = pclose(pipe);
    // The command's exit code, or -1 when a signal ended it.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
  }
};

// Create makes the folder and the block, with no file open until the first write; show prints the
// fields; set keeps the open file within the same series but drops it when the base name changes;
// remove deletes both the block and the startup mutex.
TEST_F(LogctlTest, CreateShowSetRemoveRoundTrip) {
  const std::string folder = root_.path() + "/new/logs";
  Result r = Run("create --folder " + folder + " --base odbc --level notice --max-kb 4");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  LogBlock block = Block();
  EXPECT_EQ(block.folder, folder);
  EXPECT_EQ(block.base_name, "odbc");
  EXPECT_EQ(block.level, kLogNotice);
  EXPECT_EQ(block.max_size_kb, 4u);
  EXPECT_EQ(block.file_handle, -1);

  r = Run("show");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("folder:      " + folder + "\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("base name:   odbc\n"), std::string::npos) << r.output;
  // Notice is shown both as its number, 15, and as its name.
  EXPECT_NE(r.output.find("level:       15 (Notice)\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("max size:    4 KiB\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("file open:   no"), std::string::npos) << r.output;

  // This process now logs through the block the command made.
  LogWrite(kLogNotice, __FILE__, __LINE__, "through the command's block");
  // The command's block is used by this process's very next write, which starts file 1.
  EXPECT_TRUE(ReadWhole(LogFileName(folder, "odbc", 1)).ends_with("block\r\n"));
  r = Run("show");
  EXPECT_NE(r.output.find("file number: 1\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("file:        " + LogFileName(folder, "odbc", 1)), std::string::npos)
      << r.output;

  r = Run("set --level 40 --max-kb 8");
  ASSERT_EQ(r.status, 0) << r.output;
  block = Block();
  EXPECT_EQ(block.level, kLogLow);
  EXPECT_EQ(block.max_size_kb, 8u);
  EXPECT_EQ(block.base_name, "odbc");
  EXPECT_NE(block.file_handle, -1);  // same series: the current file stays

  r = Run("set --base dialog");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(Block().file_handle, -1);  // a new series is looked up again

  r = Run("create --folder " + folder + " --base odbc");
  // Exit status 1 marks a failure at run time, as against 2 for wrong usage.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("exists already"), std::string::npos) << r.output;

  r = Run("remove");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(platform::SharedMemory::Exists(kLogSharedMemoryName));
  EXPECT_FALSE(platform::SharedMemory::Exists(kLogStartupMutexName));

  // Once the block is removed, every command that needs it fails with status 1.
  for (const char* command : {"show", "remove", "set --level 10"}) {
    r = Run(command);
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_NE(r.output.find("does not exist"), std::string::npos) << command << ": " << r.output;
  }
}

// Without --max-kb the limit is 1024 KiB, the file number stays 0 until the first write, and 0 is
// accepted as a numeric level.
TEST_F(LogctlTest, CreateDefaultsAndNumericLevels) {
  Result r = Run("create --folder " + folder_ + " --base app --level 0");
  ASSERT_EQ(r.status, 0) << r.output;
  const LogBlock block = Block();
  EXPECT_EQ(block.level, 0);
  EXPECT_EQ(block.max_size_kb, 1024u);
  EXPECT_EQ(block.file_number, 0);
}

// Each usage error exits with 2 and a message naming the problem; none of them leaves a block
// behind, while help exits with 0.
TEST_F(LogctlTest, WrongUsageIsRefusedAndCreatesNothing) {
  const std::string f = "--folder " + folder_;
  const struct {
    std::string args;
    const char* says;
  } cases[] = {
      {"", "usage:"},
      {"bogus", "unknown command"},
      {"create --base app", "needs --folder and --base"},
      {"create " + f, "needs --folder and --base"},
      {"create " + f + " --base", "needs a value"},
      {"create " + f + " --base app --level abc", "--level"},
      {"create " + f + " --base app --max-kb -1", "--max-kb"},
      {"create " + f + " --base app --max-kb 12kb", "--max-kb"},
      {"create " + f + " --base a/b", "--base"},
      {"create " + f + " --base " + std::string(300, 'b'), "--base"},
      {"create " + f + " --base app --number 3", "unknown option"},
      {"set", "at least one option"},
      {"show extra", "takes no options"},
  };
  for (const auto& c : cases) {
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << ": " << r.output;
  }
  EXPECT_FALSE(platform::SharedMemory::Exists(kLogSharedMemoryName));

  const Result help = Run("help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("usage: vl40-logctl"), std::string::npos);
}

// A folder that would lie below a plain file cannot be created, so create fails with 1 and no
// block is made.
TEST_F(LogctlTest, FolderThatCannotBeMadeFails) {
  WriteWhole(root_.path() + "/plain-file", "x");
  const Result r = Run("create --folder " + root_.path() + "/plain-file/logs --base app");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("cannot create the folder"), std::string::npos) << r.output;
  EXPECT_FALSE(platform::SharedMemory::Exists(kLogSharedMemoryName));
}

}  // namespace
}  // namespace vl40::log::test
