// vl40-holdmutex as another process: while it says "holding" nobody else gets the mutex;
// each way of ending it releases the mutex properly (not as an abandoned one); it waits
// for a mutex held elsewhere; usage errors go to standard error.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/named_mutex.h"
#include "platform/win_error.h"
#include "support/temp_root.h"

namespace vl40::platform {
namespace {

// The mutex name shared by every test here: each holder is started with it as its only argument,
// and the tests open the same name to check who holds it.
constexpr char kName[] = "VornLumo40V6";

// The command with pipes on its standard input, output and error.
class Holder {
 public:
  // If any pipe2 call fails the constructor returns before forking, leaving pid_ at -1 and the
  // descriptors at -1, so the destructor has nothing to kill or close.
  Holder(const std::string& root, const std::vector<std::string>& args) {
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
      return;
    pid_ = fork();
    if (pid_ == 0) {
      // dup2 gives the child's standard streams copies without O_CLOEXEC, so they survive execv
      // while every original pipe end, opened with O_CLOEXEC, is closed by it.
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      dup2(err[1], STDERR_FILENO);
      // The child alone gets VL40_ROOT, pointing the command at this test's temporary root.
      setenv("VL40_ROOT", root.c_str(), 1);
      std::vector<char*> argv{const_cast<char*>(VL40_HOLDMUTEX_COMMAND)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      // Reached only when execv fails; 127 then shows up as the exit code from Wait.
      _exit(127);
    }
    // The parent must close the child's ends, or reading stdout_ or stderr_ would never see end of
    // file after the command exits, and ReadUntil would run to its limit instead.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    stderr_ = err[0];
  }
  ~Holder() {
    // Kills only a child that Wait has not reaped, so a test that fails early still leaves no
    // process running or holding the mutex.
    if (pid_ > 0 && status_ == -1) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {stdin_, stdout_, stderr_})
      if (fd >= 0) close(fd);
  }

  // Reads standard output until it holds `text` or `limit` passes.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds limit) {
    return ReadUntil(stdout_, &out_, text, limit);
  }
  bool WaitForError(const std::string& text, std::chrono::milliseconds limit) {
    return ReadUntil(stderr_, &err_, text, limit);
  }
  void CloseInput() {
    // Closing the write end gives the command end of file on its standard input, which the first
    // test uses as one way to end a holder.
    close(stdin_);
    stdin_ = -1;
  }
  void Signal(int signal) { kill(pid_, signal); }
  // The exit code (1000 + signal), after reading what is left of the output.
  int Wait() {
    // ReadUntil stops only when its text appears, the pipe reaches end of file or the limit passes
    // (5 s here, then 1 s), so this drains what the command wrote before it is reaped.
    ReadUntil(stdout_, &out_, "\x01", std::chrono::milliseconds(5000));
    ReadUntil(stderr_, &err_, "\x01", std::chrono::milliseconds(1000));
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) return -1;
    // A signal death maps above any exit status: killed by SIGKILL (9) gives 1009, while a normal
    // exit 2 stays 2.
    status_ = WIFSIGNALED(status) ? 1000 + WTERMSIG(status) : WEXITSTATUS(status);
    return status_;
  }
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  static bool ReadUntil(int fd, std::string* into, const std::string& text,
                        std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // Text already read in an earlier call counts, so asking twice for the same line returns true
    // at once.
    while (into->find(text) == std::string::npos) {
      // The time left is worked out again on each pass: with a 10000 ms limit and 3000 ms already
      // spent, poll waits at most 7000 ms.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd, POLLIN, 0};
      // A poll timeout or error ends the wait with false rather than retrying.
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char buffer[256];
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) return false;  // the command closed it: nothing more will come
      into->append(buffer, static_cast<size_t>(n));
    }
    return true;
  }

  pid_t pid_ = -1;
  int status_ = -1;
  int stdin_ = -1, stdout_ = -1, stderr_ = -1;
  std::string out_, err_;
};

// Generous bound for the command to start and print; tests pass as soon as the text shows up, so
// it costs time only on failure.
constexpr auto kLimit = std::chrono::milliseconds(10000);

class HoldMutexTest : public ::testing::Test {
 protected:
  // Runs after every test, passed or failed, so the shared name is handed to NamedMutex::Remove
  // each time.
  void TearDown() override { NamedMutex::Remove(kName); }
  // Its path becomes VL40_ROOT for every command started by these tests.
  test::TempMachineRoot root_;
};

TEST_F(HoldMutexTest, HoldsUntilEndedEachWayThenReleases) {
  enum class End { kTerm, kInt, kInputEnd };
  for (End how : {End::kTerm, End::kInt, End::kInputEnd}) {
    // Traces the ending as its index: 0 for SIGTERM, 1 for SIGINT, 2 for end of input.
    SCOPED_TRACE(static_cast<int>(how));
    Holder holder(root_.path(), {kName});
    ASSERT_TRUE(holder.WaitForOutput(std::string("holding ") + kName + "\n", kLimit))
        << holder.err();
    {
      // Scoped so this handle is gone before the holder is ended and the mutex is opened afresh
      // below.
      NamedMutex mutex;
      ASSERT_EQ(mutex.Open(kName), kErrorSuccess);
      // A zero wait must time out while the other process still holds it.
      EXPECT_EQ(mutex.Lock(0), kErrorTimeout);
    }
    if (how == End::kTerm) holder.Signal(SIGTERM);
    if (how == End::kInt) holder.Signal(SIGINT);
    if (how == End::kInputEnd) holder.CloseInput();
    EXPECT_EQ(holder.Wait(), 0) << holder.err();
    EXPECT_NE(holder.out().find(std::string("released ") + kName), std::string::npos);
    NamedMutex mutex;
    ASSERT_EQ(mutex.Open(kName), kErrorSuccess);
    // Starts true so the check below proves Lock wrote false, not that the flag was left alone.
    bool abandoned = true;
    EXPECT_EQ(mutex.Lock(0, &abandoned), kErrorSuccess);
    EXPECT_FALSE(abandoned);  // released, not left behind by a dead holder
    mutex.Unlock();
  }
}

// The test's own lock is taken first, so the command must report waiting on standard error and
// print nothing to standard output until Unlock.
TEST_F(HoldMutexTest, WaitsWhileAnotherProcessHoldsTheMutex) {
  NamedMutex mine;
  ASSERT_EQ(mine.Open(kName), kErrorSuccess);
  ASSERT_EQ(mine.Lock(0), kErrorSuccess);
  Holder holder(root_.path(), {kName});
  ASSERT_TRUE(holder.WaitForError("waiting", kLimit));
  EXPECT_EQ(holder.out().find("holding"), std::string::npos);
  ASSERT_EQ(mine.Unlock(), kErrorSuccess);
  ASSERT_TRUE(holder.WaitForOutput("holding", kLimit)) << holder.err();
  // Now the command holds it, so the test's zero wait fails until SIGTERM ends the holder.
  EXPECT_EQ(mine.Lock(0), kErrorTimeout);
  holder.Signal(SIGTERM);
  EXPECT_EQ(holder.Wait(), 0);
  EXPECT_EQ(mine.Lock(0), kErrorSuccess);
  mine.Unlock();
}

TEST_F(HoldMutexTest, EndedWhileWaitingFailsWithoutHolding) {
  NamedMutex mine;
  ASSERT_EQ(mine.Open(kName), kErrorSuccess);
  ASSERT_EQ(mine.Lock(0), kErrorSuccess);
  Holder holder(root_.path(), {kName});
  ASSERT_TRUE(holder.WaitForError("waiting", kLimit));
  holder.Signal(SIGTERM);
  // Exit status 1, not 0, tells a holder ended while waiting apart from one that held and
  // released.
  EXPECT_EQ(holder.Wait(), 1);
  EXPECT_EQ(holder.out().find("holding"), std::string::npos);
  mine.Unlock();
}

TEST_F(HoldMutexTest, UsageHelpAndVersion) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* out;  // expected in standard output (nullptr: empty)
    const char* err;  // expected in standard error (nullptr: empty)
  } cases[] = {
      {{}, 2, nullptr, "missing"},
      {{"a", "b"}, 2, nullptr, "too many"},
      {{"--frobnicate"}, 2, nullptr, "unknown option"},
      {{"--help"}, 0, "usage: vl40-holdmutex NAME", nullptr},
      {{"--version"}, 0, "vl40-holdmutex ", nullptr},
  };
  // Each case checks the exit status and where the text goes, for example no arguments gives 2
  // with "missing" on standard error and nothing on standard output.
  for (const Case& c : cases) {
    Holder holder(root_.path(), c.args);
    // Closing input at once means a command that did start holding would end at end of input
    // rather than keep Wait reading until its limit.
    holder.CloseInput();
    EXPECT_EQ(holder.Wait(), c.status) << c.args.size();
    // find("") is 0, so for a null entry this check always passes and the next check demands the
    // stream be empty.
    EXPECT_NE(holder.out().find(c.out ? c.out : ""), std::string::npos) << holder.out();
    if (c.out == nullptr) {
      EXPECT_EQ(holder.out(), "");
    }
    EXPECT_NE(holder.err().find(c.err ? c.err : ""), std::string::npos) << holder.err();
    if (c.err == nullptr) {
      EXPECT_EQ(holder.err(), "");
    }
  }
}

}  // namespace
}  // namespace vl40::platform
