// Named shared memory: names, create/open/remove, and sharing between processes and
// machine roots.
#include "platform/shared_memory.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/machine_root.h"
#include "support/temp_root.h"

namespace vl40::platform {
namespace {

// The Windows-style name keeps its backslash here; PosixObjectName turns it into a dot and adds
// the machine root tag, so each test's TempMachineRoot gets its own object.
constexpr char kName[] = "Global\\VL40_TEST_SHARED_MEMORY";

class SharedMemoryTest : public ::testing::Test {
 protected:
  // Removing in TearDown means each test starts without the object, even when an assertion ended
  // the last one early; the result is ignored because a missing name is expected there.
  void TearDown() override { SharedMemory::Remove(kName); }
  test::TempMachineRoot root_;
};

TEST_F(SharedMemoryTest, PosixNamesCarryTheMachineRootAndNoBackslash) {
  const std::string name = PosixObjectName("Global\\LOGGING_SHARED_MEMORY_NAME");
  EXPECT_EQ(name, "/vl40-" + MachineRootTag() + "-Global.LOGGING_SHARED_MEMORY_NAME");
  // After the leading slash no other one is left: both '/' and '\\' in the given name become '.',
  // as the next check shows.
  EXPECT_EQ(name.find('/', 1), std::string::npos);
  EXPECT_EQ(PosixObjectName("a/b\\c"), "/vl40-" + MachineRootTag() + "-a.b.c");

  // While `other` lives, MachineRootTag changes, so the same Windows name gives a different object
  // name.
  test::TempMachineRoot other;
  EXPECT_NE(PosixObjectName("Global\\LOGGING_SHARED_MEMORY_NAME"), name);
}

TEST_F(SharedMemoryTest, CreateOpenAndRemove) {
  EXPECT_FALSE(SharedMemory::Exists(kName));
  SharedMemory absent;
  // Open on a missing name reports kErrorFileNotFound and leaves the view closed.
  EXPECT_EQ(absent.Open(kName, 16), kErrorFileNotFound);
  EXPECT_FALSE(absent.IsOpen());

  SharedMemory created;
  ASSERT_EQ(created.Create(kName, 541), kErrorSuccess);
  ASSERT_TRUE(created.IsOpen());
  EXPECT_EQ(created.Size(), 541u);
  EXPECT_TRUE(SharedMemory::Exists(kName));
  // A newly created object reads as zeros; the streamed index names the first byte that is not.
  for (size_t i = 0; i < created.Size(); ++i) ASSERT_EQ(created.Data()[i], 0) << i;

  SharedMemory again;
  // Create does not fall back to opening an existing name: it fails and leaves the view closed.
  EXPECT_EQ(again.Create(kName, 541), kErrorAlreadyExists);
  EXPECT_FALSE(again.IsOpen());

  // Asking for more than the object holds would fault on touch: refused instead.
  SharedMemory too_big;
  // 4638 bytes asked of a 541-byte object: Open checks the length against the object and answers
  // kErrorInvalidParameter.
  EXPECT_EQ(too_big.Open(kName, 542 + 4096), kErrorInvalidParameter);

  SharedMemory view;
  ASSERT_EQ(view.Open(kName, 541), kErrorSuccess);
  // Both views map the same bytes, so a write through one shows in the other.
  created.Data()[540] = 0x5A;
  EXPECT_EQ(view.Data()[540], 0x5A);

  // Removing the name leaves mapped views usable; the name is then free again.
  EXPECT_EQ(SharedMemory::Remove(kName), kErrorSuccess);
  // A second Remove gives the same not-found code Open gives for a missing name.
  EXPECT_EQ(SharedMemory::Remove(kName), kErrorFileNotFound);
  EXPECT_FALSE(SharedMemory::Exists(kName));
  view.Data()[0] = 7;
  EXPECT_EQ(created.Data()[0], 7);
  SharedMemory fresh;
  // The new object under the freed name is zeroed; the 7 still visible through the old views is
  // not in it.
  ASSERT_EQ(fresh.Create(kName, 64), kErrorSuccess);
  EXPECT_EQ(fresh.Data()[0], 0);
}

TEST_F(SharedMemoryTest, MovedViewStaysMappedOnce) {
  SharedMemory a;
  ASSERT_EQ(a.Create(kName, 32), kErrorSuccess);
  a.Data()[3] = 9;
  // The move hands over the mapping, and move assignment does the same below.
  SharedMemory b(std::move(a));
  EXPECT_FALSE(a.IsOpen());  // moved-from views are empty, not a second unmap waiting
  ASSERT_TRUE(b.IsOpen());
  EXPECT_EQ(b.Data()[3], 9);
  SharedMemory c;
  c = std::move(b);
  EXPECT_EQ(c.Data()[3], 9);
}

TEST_F(SharedMemoryTest, OtherMachineRootsDoNotSeeTheObject) {
  SharedMemory mine;
  ASSERT_EQ(mine.Create(kName, 16), kErrorSuccess);
  {
    // Under this root the name maps to another object, so Open fails and Create succeeds while
    // `mine` exists; its Remove removes only that object.
    test::TempMachineRoot other;
    SharedMemory theirs;
    EXPECT_EQ(theirs.Open(kName, 16), kErrorFileNotFound);
    ASSERT_EQ(theirs.Create(kName, 16), kErrorSuccess);
    theirs.Data()[0] = 1;
    SharedMemory::Remove(kName);
  }
  // The 1 went to the other root's object, so byte 0 here is still zero.
  EXPECT_EQ(mine.Data()[0], 0);
}

TEST_F(SharedMemoryTest, AnotherProcessSeesTheSameBytes) {
  SharedMemory mine;
  ASSERT_EQ(mine.Create(kName, 128), kErrorSuccess);
  mine.Data()[5] = 0x11;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A fresh open by name, not the inherited mapping.
    SharedMemory view;
    if (view.Open(kName, 128) != kErrorSuccess) _exit(1);
    view.Data()[100] = 0xC3;
    // Exit code 1 means the open failed and 2 means the byte differed. _exit ends the child at
    // once, so it runs neither the rest of the test program nor the fixture's TearDown, which
    // would remove the name the parent still uses.
    _exit(view.Data()[5] == 0x11 ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The child's write is still there after the child ended.
  EXPECT_EQ(mine.Data()[100], 0xC3);
}

}  // namespace
}  // namespace vl40::platform
