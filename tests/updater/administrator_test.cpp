// The administrator check in processes of different users: the superuser is one, an
// ordinary user is one only while the group "sudo" is among its groups.
#include "updater/administrator.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "support/spawn.h"

namespace vl40::updater {
namespace {

constexpr uid_t kNobody = 65534;

// In a child: becomes the user "nobody" with exactly `groups` as supplementary groups
// and `gid` as its own group, then checks. Exit 1 administrator, 0 not, 2 cannot switch.
int CheckAs(std::vector<gid_t> groups, gid_t gid) {
  return test::ExitStatus(test::Spawn([&] {
    if (setgroups(groups.size(), groups.data()) != 0 || setgid(gid) != 0 || setuid(kNobody) != 0)
      return 2;
    return IsUserAdministrator() ? 1 : 0;
  }));
}

TEST(AdministratorTest, SuperuserAndMembersOfSudo) {
  if (geteuid() != 0) {
    EXPECT_EQ(CheckAs({}, getegid()), 2);  // cannot become another user either
    GTEST_SKIP() << "switching users needs the superuser";
  }
  EXPECT_TRUE(IsUserAdministrator());
  EXPECT_EQ(CheckAs({}, kNobody), 0);
  const group* sudo = getgrnam("sudo");
  if (sudo == nullptr) GTEST_SKIP() << "no group sudo here";
  const gid_t admins = sudo->gr_gid;
  EXPECT_EQ(CheckAs({kNobody, admins}, kNobody), 1);  // a supplementary group
  EXPECT_EQ(CheckAs({}, admins), 1);                  // its own group
  EXPECT_EQ(CheckAs({kNobody, admins + 1}, kNobody), 0);
}

}  // namespace
}  // namespace vl40::updater
