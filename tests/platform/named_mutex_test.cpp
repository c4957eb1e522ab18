// Named mutex: creation by racing processes, exclusion across processes, time-outs,
// recursion, and recovery when a holder dies.
#include "platform/named_mutex.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "platform/clock.h"
#include "platform/shared_memory.h"
#include "support/spawn.h"
#include "support/temp_root.h"

namespace vl40::platform {
namespace {

constexpr char kName[] = "Global\\VL40_TEST_MUTEX";
constexpr char kCounterName[] = "Global\\VL40_TEST_MUTEX_COUNTER";

using vl40::test::ExitStatus;
using vl40::test::Spawn;

// A one-byte signal between processes: the child says "I hold it", the parent says "go".
class Pipe {
 public:
  Pipe() {
    if (pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
  }
  ~Pipe() {
    for (int fd : fds_)
      if (fd >= 0) close(fd);
  }
  bool Signal() { return write(fds_[1], "x", 1) == 1; }
  bool Wait() {
    char c;
    return read(fds_[0], &c, 1) == 1;
  }

 private:
  int fds_[2];
};

class NamedMutexTest : public ::testing::Test {
 protected:
  void TearDown() override {
    NamedMutex::Remove(kName);
    SharedMemory::Remove(kCounterName);
  }
  test::TempMachineRoot root_;
};

TEST_F(NamedMutexTest, FirstOpenCreatesLaterOpensJoin) {
  NamedMutex first;
  bool created = false;
  ASSERT_EQ(first.Open(kName, &created), kErrorSuccess);
  EXPECT_TRUE(created);
  NamedMutex second;
  ASSERT_EQ(second.Open(kName, &created), kErrorSuccess);
  EXPECT_FALSE(created);
  EXPECT_TRUE(SharedMemory::Exists(kName));
  EXPECT_EQ(NamedMutex::Remove(kName), kErrorSuccess);
  EXPECT_FALSE(SharedMemory::Exists(kName));
}

TEST_F(NamedMutexTest, MisuseIsReportedNotIgnored) {
  NamedMutex closed;
  EXPECT_EQ(closed.Lock(0), kErrorInvalidHandle);
  EXPECT_EQ(closed.Unlock(), kErrorNotLocked);
  NamedMutex open;
  ASSERT_EQ(open.Open(kName), kErrorSuccess);
  EXPECT_EQ(open.Unlock(), kErrorNotLocked);
}

TEST_F(NamedMutexTest, OwnerMayTakeItAgainAndCountsAcquisitions) {
  NamedMutex mutex;
  ASSERT_EQ(mutex.Open(kName), kErrorSuccess);
  const uint64_t before = NamedMutexAcquisitions();
  ASSERT_EQ(mutex.Lock(0), kErrorSuccess);
  ASSERT_EQ(mutex.Lock(0), kErrorSuccess);  // recursive, as on the original platform
  EXPECT_EQ(NamedMutexAcquisitions(), before + 2);
  EXPECT_EQ(mutex.Unlock(), kErrorSuccess);
  EXPECT_EQ(mutex.Unlock(), kErrorSuccess);
  EXPECT_EQ(mutex.Unlock(), kErrorNotLocked);
  EXPECT_EQ(NamedMutexAcquisitions(), before + 2);
}

TEST_F(NamedMutexTest, HolderInAnotherProcessMakesWaitersTimeOut) {
  {
    NamedMutex create;
    ASSERT_EQ(create.Open(kName), kErrorSuccess);
  }
  Pipe held;
  Pipe release;
  const pid_t child = Spawn([&] {
    NamedMutex mutex;
    if (mutex.Open(kName) != kErrorSuccess || mutex.Lock(1000) != kErrorSuccess) return 1;
    held.Signal();
    release.Wait();
    return mutex.Unlock() == kErrorSuccess ? 0 : 2;
  });
  ASSERT_GT(child, 0);
  ASSERT_TRUE(held.Wait());

  NamedMutex mutex;
  ASSERT_EQ(mutex.Open(kName), kErrorSuccess);
  const uint64_t before = NamedMutexAcquisitions();
  EXPECT_EQ(mutex.Lock(0), kErrorTimeout);
  EXPECT_EQ(mutex.Lock(20), kErrorTimeout);
  EXPECT_EQ(NamedMutexAcquisitions(), before);

  release.Signal();
  EXPECT_EQ(ExitStatus(child), 0);
  bool abandoned = true;
  EXPECT_EQ(mutex.Lock(10000, &abandoned), kErrorSuccess);
  EXPECT_FALSE(abandoned);
  EXPECT_EQ(mutex.Unlock(), kErrorSuccess);
}

// A holder that dies, whether killed or by leaving without releasing, hands the mutex
// to the next waiter, marked abandoned; after that it works normally again.
TEST_F(NamedMutexTest, HolderThatDiesDoesNotBlockOthers) {
  struct Case {
    const char* how;
    bool kill;
  } cases[] = {{"killed", true}, {"exited", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    Pipe held;
    const pid_t child = Spawn([&] {
      NamedMutex mutex;
      if (mutex.Open(kName) != kErrorSuccess || mutex.Lock(1000) != kErrorSuccess) return 1;
      held.Signal();
      if (c.kill) pause();
      _exit(0);  // no destructors: the hold is never released
    });
    ASSERT_GT(child, 0);
    ASSERT_TRUE(held.Wait());
    if (c.kill) kill(child, SIGKILL);
    const int status = ExitStatus(child);
    EXPECT_EQ(status, c.kill ? 1000 + SIGKILL : 0);

    NamedMutex mutex;
    ASSERT_EQ(mutex.Open(kName), kErrorSuccess);
    bool abandoned = false;
    ASSERT_EQ(mutex.Lock(10000, &abandoned), kErrorSuccess);
    EXPECT_TRUE(abandoned);
    ASSERT_EQ(mutex.Unlock(), kErrorSuccess);
    ASSERT_EQ(mutex.Lock(0, &abandoned), kErrorSuccess);
    EXPECT_FALSE(abandoned);
    ASSERT_EQ(mutex.Unlock(), kErrorSuccess);
  }
}

// A process that died between creating the mutex's block and making the mutex ready
// leaves a block that never becomes ready: the next open replaces it instead of failing
// for ever.
TEST_F(NamedMutexTest, HalfMadeMutexOfADeadCreatorIsReplaced) {
  SharedMemory half_made;
  ASSERT_EQ(half_made.Create(kName, 64), kErrorSuccess);  // all zero: never made ready
  FakeClock clock;
  ScopedClock use_clock(&clock);
  NamedMutex mutex;
  bool created = false;
  ASSERT_EQ(mutex.Open(kName, &created), kErrorSuccess);
  EXPECT_TRUE(created);
  EXPECT_GT(clock.Sleeps(), 0u);  // it did give the creator time first
  ASSERT_EQ(mutex.Lock(0), kErrorSuccess);
  EXPECT_EQ(mutex.Unlock(), kErrorSuccess);
  NamedMutex other;
  ASSERT_EQ(other.Open(kName, &created), kErrorSuccess);
  EXPECT_FALSE(created);
}

// Several processes open a mutex that does not exist yet at the same moment (one
// creates, the others must wait for it to be ready) and then increment a shared
// counter under it with a read-modify-write that loses updates without exclusion.
TEST_F(NamedMutexTest, RacingCreatorsShareOneWorkingMutex) {
  constexpr int kChildren = 4;
  constexpr int kRounds = 500;
  SharedMemory counter;
  ASSERT_EQ(counter.Create(kCounterName, sizeof(uint32_t)), kErrorSuccess);
  Pipe start;
  std::vector<pid_t> children;
  for (int i = 0; i < kChildren; ++i) {
    children.push_back(Spawn([&] {
      if (!start.Wait()) return 3;
      NamedMutex mutex;
      if (mutex.Open(kName) != kErrorSuccess) return 1;
      for (int round = 0; round < kRounds; ++round) {
        if (mutex.Lock(10000) != kErrorSuccess) return 2;
        volatile uint8_t* bytes = counter.Data();
        uint32_t value = 0;
        for (int b = 0; b < 4; ++b) value |= static_cast<uint32_t>(bytes[b]) << (8 * b);
        if (round % 7 == 0) usleep(1);  // widen the window a lost update needs
        ++value;
        for (int b = 0; b < 4; ++b) bytes[b] = static_cast<uint8_t>(value >> (8 * b));
        mutex.Unlock();
      }
      return 0;
    }));
    ASSERT_GT(children.back(), 0);
  }
  for (int i = 0; i < kChildren; ++i) start.Signal();
  for (pid_t child : children) EXPECT_EQ(ExitStatus(child), 0);
  uint32_t total = 0;
  for (int b = 0; b < 4; ++b) total |= static_cast<uint32_t>(counter.Data()[b]) << (8 * b);
  EXPECT_EQ(total, static_cast<uint32_t>(kChildren * kRounds));
}

}  // namespace
}  // namespace vl40::platform
