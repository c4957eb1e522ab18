// The running-program check against real processes: vl40-holdmutex holding the accounts
// program's mutex, and copies of sleep running under the desktop companion's name. The
// process list is narrowed to this test's own processes, so that programs of whoever
// else uses the machine cannot change the outcome.
#include "updater/running_programs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "platform/named_mutex.h"
#include "support/temp_root.h"

namespace vl40::updater {
namespace {

namespace fs = std::filesystem;

const std::string kAccountsBox =
    "box\tVorn Software Update\tCannot continue while Vorn Accounts is still running. Please "
    "close the program and retry.\t";
const std::string kCompanionBox =
    "box\tVorn Software Update\tInstaller has detected that Vorn processes are running on your "
    "PC. Please close all Vorn programs before proceeding.\tok";

// vl40-holdmutex holding a mutex of the machine root, until stopped.
class MutexHolder {
 public:
  MutexHolder(const std::string& root, const std::string& name) {
    // Its standard input stays open: the end of it would end the hold.
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      setenv("VL40_ROOT", root.c_str(), 1);
      execl(VL40_HOLDMUTEX_COMMAND, VL40_HOLDMUTEX_COMMAND, name.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  ~MutexHolder() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {stdin_, stdout_})
      if (fd >= 0) close(fd);
  }
  // Reads its output until it holds `text`.
  bool WaitFor(const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (out_.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      pollfd p{stdout_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char buffer[256];
      const ssize_t n = read(stdout_, buffer, sizeof buffer);
      if (n <= 0) return false;
      out_.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }
  // Ends the hold the way a closing program does and waits until it is released.
  bool Release() {
    kill(pid_, SIGTERM);
    const bool released = WaitFor("released");
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return released && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  std::string out_;
};

// Scripted answers, with something done after the first box is answered (the user
// closing the program before pressing Retry).
class HookedPrompts : public Prompts {
 public:
  HookedPrompts(std::vector<std::string> answers, std::function<void()> afterFirstBox)
      : inner_(std::move(answers)), afterFirstBox_(std::move(afterFirstBox)) {}
  BoxButton ShowMessage(const std::string& caption, const std::string& text,
                        BoxStyle style) override {
    const BoxButton button = inner_.ShowMessage(caption, text, style);
    if (inner_.transcript().size() == 1 && afterFirstBox_) afterFirstBox_();
    return button;
  }
  std::optional<std::string> BrowseForFolder(const std::string& title) override {
    return inner_.BrowseForFolder(title);
  }
  const ScriptedPrompts& inner() const { return inner_; }

 private:
  ScriptedPrompts inner_;
  std::function<void()> afterFirstBox_;
};

class RunningProgramsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (pid_t child : children_) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    platform::NamedMutex::Remove(kAccountsMutexName);
  }
  // The machine's processes that are this test or its children.
  ProcessLister OwnProcesses() {
    return [this] {
      std::vector<platform::ProcessEntry> own;
      for (const platform::ProcessEntry& p : platform::EnumerateProcesses()) {
        if (p.pid == static_cast<uint32_t>(getpid()) ||
            children_.count(static_cast<pid_t>(p.pid)) != 0)
          own.push_back(p);
      }
      return own;
    };
  }
  // Starts a copy of sleep named `name`; true once it runs under that name.
  bool StartProgram(const std::string& name) {
    const std::string folder = root_.path() + "/programs/" + std::to_string(children_.size());
    fs::create_directories(folder);
    const std::string path = folder + "/" + name;
    fs::copy_file("/bin/sleep", path);
    fs::permissions(path, fs::perms::owner_all);
    const pid_t child = fork();
    if (child == 0) {
      execl(path.c_str(), name.c_str(), "60", static_cast<char*>(nullptr));
      _exit(127);
    }
    if (child < 0) return false;
    children_.insert(child);
    for (int i = 0; i < 500; ++i) {
      for (const platform::ProcessEntry& p : platform::EnumerateProcesses())
        if (p.pid == static_cast<uint32_t>(child) && p.exe_name == name) return true;
      usleep(10000);
    }
    return false;
  }

  test::TempMachineRoot root_;
  std::set<pid_t> children_;
};

TEST_F(RunningProgramsTest, NothingRunningPassesWithoutAQuestion) {
  for (bool checkExcel : {false, true}) {
    SCOPED_TRACE(checkExcel);
    ScriptedPrompts prompts({"cancel"});
    EXPECT_TRUE(CheckRunningPrograms(prompts, checkExcel, OwnProcesses()));
    EXPECT_TRUE(prompts.transcript().empty());
  }
  // A mutex the accounts program held and released is free again.
  {
    MutexHolder holder(root_.path(), kAccountsMutexName);
    ASSERT_TRUE(holder.WaitFor("holding"));
    ASSERT_TRUE(holder.Release());
  }
  ScriptedPrompts prompts({"cancel"});
  EXPECT_TRUE(CheckRunningPrograms(prompts, true, OwnProcesses()));
  EXPECT_TRUE(prompts.transcript().empty());
}

TEST_F(RunningProgramsTest, AccountsProgramStillRunningAfterRetryIsRefusedOnCancel) {
  MutexHolder holder(root_.path(), kAccountsMutexName);
  ASSERT_TRUE(holder.WaitFor("holding"));
  ScriptedPrompts prompts({"retry", "cancel", "retry"});
  EXPECT_FALSE(CheckRunningPrograms(prompts, true, OwnProcesses()));
  EXPECT_EQ(prompts.transcript(),
            (std::vector<std::string>{kAccountsBox + "retry", kAccountsBox + "cancel"}));
  EXPECT_EQ(prompts.answersLeft(), 1u);

  // Without answers the box is cancelled at once.
  ScriptedPrompts unanswered({});
  EXPECT_FALSE(CheckRunningPrograms(unanswered, false, OwnProcesses()));
  EXPECT_EQ(unanswered.transcript(), (std::vector<std::string>{kAccountsBox + "cancel"}));
}

TEST_F(RunningProgramsTest, AccountsProgramClosedBeforeRetryPasses) {
  MutexHolder holder(root_.path(), kAccountsMutexName);
  ASSERT_TRUE(holder.WaitFor("holding"));
  bool released = false;
  HookedPrompts prompts({"retry", "cancel"}, [&] { released = holder.Release(); });
  EXPECT_TRUE(CheckRunningPrograms(prompts, false, OwnProcesses()));
  EXPECT_TRUE(released);
  EXPECT_EQ(prompts.inner().transcript(), (std::vector<std::string>{kAccountsBox + "retry"}));
  EXPECT_EQ(prompts.inner().answersLeft(), 1u);
}

TEST_F(RunningProgramsTest, DesktopCompanionAnywhereInTheNameRefuses) {
  struct Case {
    const char* name;
    bool refused;
  } cases[] = {
      {"KDWDesktop.exe", true},    {"KDWDesktop.exe.old", true},  // the name merely holds it
      {"OldKDWDesktop.exe", true}, {"kdwdesktop.exe", false},     // case counts
      {"KDWDesktop", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(StartProgram(c.name));
    ScriptedPrompts prompts({"retry"});
    EXPECT_EQ(CheckRunningPrograms(prompts, true, OwnProcesses()), !c.refused);
    EXPECT_EQ(prompts.transcript(),
              c.refused ? std::vector<std::string>{kCompanionBox} : std::vector<std::string>{});
    for (pid_t child : children_) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    children_.clear();
  }
}

TEST_F(RunningProgramsTest, TheMachinesOwnProcessListFindsTheCompanion) {
  ASSERT_TRUE(StartProgram("KDWDesktop.exe"));
  ScriptedPrompts prompts({"ok"});
  EXPECT_FALSE(CheckRunningPrograms(prompts, false));
  EXPECT_EQ(prompts.transcript(), std::vector<std::string>{kCompanionBox});
}

TEST_F(RunningProgramsTest, TheAccountsProgramIsAskedAboutBeforeTheCompanion) {
  MutexHolder holder(root_.path(), kAccountsMutexName);
  ASSERT_TRUE(holder.WaitFor("holding"));
  ASSERT_TRUE(StartProgram("KDWDesktop.exe"));
  bool released = false;
  HookedPrompts prompts({"retry", "ok"}, [&] { released = holder.Release(); });
  EXPECT_FALSE(CheckRunningPrograms(prompts, false, OwnProcesses()));
  EXPECT_TRUE(released);
  EXPECT_EQ(prompts.inner().transcript(),
            (std::vector<std::string>{kAccountsBox + "retry", kCompanionBox}));
}

}  // namespace
}  // namespace vl40::updater
