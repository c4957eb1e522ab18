// Starting the programs an update names: Windows command lines split as a Windows program
// would see them, programs found under the machine root, and started without a shell.
#include "updater/launcher.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/file_contents.h"
#include "support/temp_root.h"

namespace vl40::updater {
namespace {

namespace fs = std::filesystem;

TEST(SplitWindowsCommandLine, FollowsTheWindowsRules) {
  struct Case {
    const char* line;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"prog", {"prog"}},
      {"  prog  a   b ", {"prog", "a", "b"}},
      // The program name: quotes delimit it, backslashes stand for themselves.
      {"\"C:\\Program Files\\Vorn\\run.exe\" x", {"C:\\Program Files\\Vorn\\run.exe", "x"}},
      {"C:\\dir\\p.exe\\ a", {"C:\\dir\\p.exe\\", "a"}},
      // Arguments: quoted parts, escapes before quotes, backslashes elsewhere literal.
      {"p \"a b\" c", {"p", "a b", "c"}},
      {"p a\"b c\"d", {"p", "ab cd"}},
      {"p \\\"a", {"p", "\"a"}},          // \"   -> "
      {"p \\\\\"a b\"", {"p", "\\a b"}},  // \\"  -> \ and a quoted part
      {"p \\\\\\\"a", {"p", "\\\"a"}},    // \\\" -> \"
      {"p C:\\a\\b\\ c", {"p", "C:\\a\\b\\", "c"}},
      {"p \"a \"\"b\"\" c\"", {"p", "a \"b\" c"}},  // "" inside quotes -> "
      {"p \"\"", {"p", ""}},
      {"p \"unterminated arg", {"p", "unterminated arg"}},
      {"p\ta\tb", {"p", "a", "b"}},
      {"p $(x) `y` a;b |c", {"p", "$(x)", "`y`", "a;b", "|c"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitWindowsCommandLine(c.line), c.args) << "line: " << c.line;
  }
}

// A machine root with a package folder and a script that records its arguments.
class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_.path() + "/drive_c/Package");
    fs::create_directories(root_.path() + "/windows/system32");
    record_ = root_.path() + "/recorded";
    WriteScript(root_.path() + "/drive_c/Package/Record.exe");
    WriteScript(root_.path() + "/windows/system32/helper.cmd");
    search_.folders = {"C:\\Package", "C:\\Windows\\system32", "C:\\Windows"};
  }

  // A program that writes each argument on a line of its own into record_.
  void WriteScript(const std::string& path) {
    std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                        << record_ << "'\nexit 3\n";
    chmod(path.c_str(), 0755);
  }

  test::TempMachineRoot root_;
  std::string record_;
  ProgramSearch search_;
};

TEST_F(LauncherTest, FindsProgramsByWindowsPathOrInTheSearchFolders) {
  struct Case {
    const char* name;
    const char* found;  // relative to the root; null: not found
  };
  const Case cases[] = {
      {"C:\\Package\\Record.exe", "/drive_c/Package/Record.exe"},
      {"c:\\PACKAGE\\record.EXE", "/drive_c/Package/Record.exe"},
      {"C:\\Package\\Record", "/drive_c/Package/Record.exe"},  // ".exe" added
      {"Record.exe", "/drive_c/Package/Record.exe"},
      {"record", "/drive_c/Package/Record.exe"},
      {"helper.cmd", "/windows/system32/helper.cmd"},
      {"Package\\Record.exe", nullptr},  // relative names are below the package folder only
      {"..\\Package\\Record.exe", nullptr},
      {"C:\\Package\\..\\Package\\Record.exe", nullptr},
      {"C:\\Package", nullptr},  // a folder is no program
      {"missing.exe", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    std::string error;
    const std::optional<std::string> path = FindProgram(c.name, search_, &error);
    if (c.found == nullptr) {
      EXPECT_FALSE(path) << c.name << " found as " << path.value_or("");
      EXPECT_FALSE(error.empty()) << c.name;
    } else {
      ASSERT_TRUE(path) << c.name << ": " << error;
      EXPECT_EQ(fs::weakly_canonical(*path), fs::weakly_canonical(root_.path() + c.found))
          << c.name;
    }
  }
}

TEST_F(LauncherTest, WaitedProgramGetsItsArgumentsLiterallyAndReportsItsExitCode) {
  const StartResult result = StartCommandLine(
      "Record.exe \"two words\" a;b $(touch x) `id` >out \"q\\\"uote\"", search_, true);
  ASSERT_TRUE(result.started) << result.error;
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(test::FileContents(record_), "two words\na;b\n$(touch\nx)\n`id`\n>out\nq\"uote\n");
  // Nothing a shell would have made of the line exists.
  EXPECT_FALSE(fs::exists("x"));
  EXPECT_FALSE(fs::exists("out"));
}

TEST_F(LauncherTest, UnwaitedProgramRunsOnAndLeavesNoChildBehind) {
  const StartResult result = StartCommandLine("C:\\Package\\Record.exe done", search_, false);
  ASSERT_TRUE(result.started) << result.error;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (test::FileContents(record_) != "done\n" && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(test::FileContents(record_), "done\n");
  // The program is not this process's child: there is nothing to wait for.
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(LauncherTest, ProgramsThatCannotStartSayWhy) {
  // Not executable: found, but the start fails, waited for or not.
  const std::string plain = root_.path() + "/drive_c/Package/Plain.exe";
  std::ofstream(plain) << "MZ not a program here\n";
  chmod(plain.c_str(), 0644);
  for (bool wait : {true, false}) {
    const StartResult result = StartCommandLine("Plain.exe", search_, wait);
    EXPECT_FALSE(result.started);
    EXPECT_NE(result.error.find("cannot be started"), std::string::npos) << result.error;
  }
  const StartResult missing = StartCommandLine("\"C:\\No Such\\p.exe\" a", search_, false);
  EXPECT_FALSE(missing.started);
  EXPECT_NE(missing.error.find("C:\\No Such\\p.exe"), std::string::npos) << missing.error;
  const StartResult empty = StartCommandLine("   ", search_, false);
  EXPECT_FALSE(empty.started);
  EXPECT_FALSE(empty.error.empty());
}

}  // namespace
}  // namespace vl40::updater
