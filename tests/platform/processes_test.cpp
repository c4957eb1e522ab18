// Process listing: a child started from an executable with a long Windows-style name is
// found under its whole name, ignoring case, and no longer once it has ended.
#include "platform/processes.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cctype>

#include <filesystem>
#include <string>

#include "support/temp_root.h"

namespace vl40::platform {
namespace {

namespace fs = std::filesystem;

// Runs a copy of sleep under the given file name with the given argv[0].
pid_t StartSleeper(const std::string& program, const std::string& argv0) {
  const pid_t child = fork();
  if (child == 0) {
    execl(program.c_str(), argv0.c_str(), "60", static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}

void Stop(pid_t child) {
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

std::string NameOf(pid_t pid) {
  for (const ProcessEntry& p : EnumerateProcesses())
    if (p.pid == static_cast<uint32_t>(pid)) return p.exe_name;
  return {};
}

// Waits until the child has replaced itself with the program (the exe link changes).
bool WaitForExec(pid_t pid, const std::string& name) {
  for (int i = 0; i < 500; ++i) {
    if (NameOf(pid) == name) return true;
    usleep(10000);
  }
  return false;
}

class ProcessesTest : public ::testing::Test {
 protected:
  std::string CopyOfSleep(const std::string& name) {
    const std::string path = root_.path() + "/" + name;
    fs::copy_file("/bin/sleep", path);
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
  test::TempMachineRoot root_;
};

// The names carry this test program's process id: tests run side by side, and a name
// another test (or program) runs must not decide the answers here.
TEST_F(ProcessesTest, FindsALongExecutableNameIgnoringCase) {
  const std::string stem = "LongDesktop-" + std::to_string(getpid()) + ".exe";
  const std::string name = stem + "-with-a-long-name";
  ASSERT_FALSE(IsProcessRunning(name));
  // argv[0] says something else: the executable's own name is what counts.
  const pid_t child = StartSleeper(CopyOfSleep(name), "sleep");
  ASSERT_GT(child, 0);
  ASSERT_TRUE(WaitForExec(child, name));
  EXPECT_TRUE(IsProcessRunning(name));
  std::string other_case = name;
  for (char& c : other_case) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(IsProcessRunning(other_case));
  EXPECT_FALSE(IsProcessRunning(stem));  // whole names only
  EXPECT_FALSE(IsProcessRunning(name.substr(0, 15)));
  Stop(child);
  EXPECT_FALSE(IsProcessRunning(name));
}

TEST_F(ProcessesTest, AnExecutableRemovedSinceItStartedKeepsItsName) {
  const std::string name = "Removed-" + std::to_string(getpid()) + ".exe";
  const std::string path = CopyOfSleep(name);
  const pid_t child = StartSleeper(path, name);
  ASSERT_GT(child, 0);
  ASSERT_TRUE(WaitForExec(child, name));
  fs::remove(path);
  EXPECT_EQ(NameOf(child), name);
  EXPECT_TRUE(IsProcessRunning("removed-" + std::to_string(getpid()) + ".EXE"));
  Stop(child);
}

TEST(ProcessListTest, ListsThisProcessInPidOrder) {
  const auto processes = EnumerateProcesses();
  ASSERT_FALSE(processes.empty());
  EXPECT_EQ(NameOf(getpid()), fs::read_symlink("/proc/self/exe").filename().string());
  for (size_t i = 1; i < processes.size(); ++i) EXPECT_LT(processes[i - 1].pid, processes[i].pid);
}

}  // namespace
}  // namespace vl40::platform
