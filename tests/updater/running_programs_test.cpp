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
#include "support/mutex_holder.h"
#include "support/temp_root.h"

namespace vl40::updater {
namespace {

namespace fs = std::filesystem;

// The accounts box without its answer at the end; the tests append "retry" or "cancel".
const std::string kAccountsBox =
    "box\tVorn Software Update\tCannot continue while Vorn Accounts is still running. Please "
    "close the program and retry.\t";
// The companion box has only an Ok button, so any answer is recorded as "ok".
const std::string kCompanionBox =
    "box\tVorn Software Update\tInstaller has detected that Vorn processes are running on your "
    "PC. Please close all Vorn programs before proceeding.\tok";

// Scripted answers, with something done after the first box is answered (the user
// closing the program before pressing Retry).
class HookedPrompts : public Prompts {
 public:
  // Answers and transcript come from a ScriptedPrompts inside; only the hook is added.
  HookedPrompts(std::vector<std::string> answers, std::function<void()> afterFirstBox)
      : inner_(std::move(answers)), afterFirstBox_(std::move(afterFirstBox)) {}
  BoxButton ShowMessage(const std::string& caption, const std::string& text,
                        BoxStyle style) override {
    const BoxButton button = inner_.ShowMessage(caption, text, style);
    // The transcript size is 1 only right after the first box, so the hook runs once, before the
    // checker looks again.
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
  // Kills and reaps any child still running, and removes the accounts mutex. A failed test then
  // leaves neither behind for the next one.
  void TearDown() override {
    for (pid_t child : children_) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    platform::NamedMutex::Remove(kAccountsMutexName);
  }
  // The machine's processes that are this test or its children.
  ProcessLister OwnProcesses() {
    // The processes are listed when the lister is called, so children started after OwnProcesses()
    // is built are still seen.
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
    // Each copy gets a folder named after the number of children started so far.
    const std::string folder = root_.path() + "/programs/" + std::to_string(children_.size());
    fs::create_directories(folder);
    const std::string path = folder + "/" + name;
    fs::copy_file("/bin/sleep", path);
    // owner_all gives the copy execute rights.
    fs::permissions(path, fs::perms::owner_all);
    const pid_t child = fork();
    if (child == 0) {
      // argv[0] is the chosen name, which is what the wait below looks for in the process list.
      execl(path.c_str(), name.c_str(), "60", static_cast<char*>(nullptr));
      // If exec fails, the child leaves at once instead of returning into the test runner.
      _exit(127);
    }
    if (child < 0) return false;
    children_.insert(child);
    // Polls up to 500 times, 10 ms apart: about 5 seconds before giving up.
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

// With neither program among this test's processes, the check passes without showing a box,
// whether or not Excel is checked. The "cancel" answer stays unused.
TEST_F(RunningProgramsTest, NothingRunningPassesWithoutAQuestion) {
  for (bool checkExcel : {false, true}) {
    SCOPED_TRACE(checkExcel);
    ScriptedPrompts prompts({"cancel"});
    EXPECT_TRUE(CheckRunningPrograms(prompts, checkExcel, OwnProcesses()));
    EXPECT_TRUE(prompts.transcript().empty());
  }
  // A mutex the accounts program held and released is free again.
  {
    // A separate process takes the mutex and then lets go, so the check finds it free.
    test::MutexHolder holder(VL40_HOLDMUTEX_COMMAND, root_.path(), kAccountsMutexName);
    ASSERT_TRUE(holder.WaitFor("holding"));
    ASSERT_TRUE(holder.Release());
  }
  ScriptedPrompts prompts({"cancel"});
  EXPECT_TRUE(CheckRunningPrograms(prompts, true, OwnProcesses()));
  EXPECT_TRUE(prompts.transcript().empty());
}

// Retry checks again, but the mutex is still held, so the box comes back; cancel then refuses. The
// third answer is never used.
TEST_F(RunningProgramsTest, AccountsProgramStillRunningAfterRetryIsRefusedOnCancel) {
  test::MutexHolder holder(VL40_HOLDMUTEX_COMMAND, root_.path(), kAccountsMutexName);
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
  test::MutexHolder holder(VL40_HOLDMUTEX_COMMAND, root_.path(), kAccountsMutexName);
  ASSERT_TRUE(holder.WaitFor("holding"));
  bool released = false;
  // The hook releases the mutex after the first box. The retry then finds it free and no second
  // box is shown.
  HookedPrompts prompts({"retry", "cancel"}, [&] { released = holder.Release(); });
  EXPECT_TRUE(CheckRunningPrograms(prompts, false, OwnProcesses()));
  EXPECT_TRUE(released);
  EXPECT_EQ(prompts.inner().transcript(), (std::vector<std::string>{kAccountsBox + "retry"}));
  EXPECT_EQ(prompts.inner().answersLeft(), 1u);
}

// Each case starts one program and kills it before the next case, so the list holds only that
// case's program.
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

// With no lister given, the check uses the machine's own process list, which includes the child
// started here.
TEST_F(RunningProgramsTest, TheMachinesOwnProcessListFindsTheCompanion) {
  ASSERT_TRUE(StartProgram("KDWDesktop.exe"));
  ScriptedPrompts prompts({"ok"});
  EXPECT_FALSE(CheckRunningPrograms(prompts, false));
  EXPECT_EQ(prompts.transcript(), std::vector<std::string>{kCompanionBox});
}

// The accounts box comes first. Once the mutex is released and the retry passes, the companion is
// found and refuses.
TEST_F(RunningProgramsTest, TheAccountsProgramIsAskedAboutBeforeTheCompanion) {
  test::MutexHolder holder(VL40_HOLDMUTEX_COMMAND, root_.path(), kAccountsMutexName);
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
