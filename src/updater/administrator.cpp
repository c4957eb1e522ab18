// The administrator check (see administrator.h).
#include "updater/administrator.h"

#include <grp.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

namespace vl40::updater {

namespace {

constexpr char kAdministratorsGroup[] = "sudo";

// getgrnam_r, so that another thread's group look-up cannot change the answer.
std::optional<gid_t> GroupId(const char* name) {
  std::vector<char> buffer(1024);
  for (;;) {
    group entry{};
    group* found = nullptr;
    const int rc = getgrnam_r(name, &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr) return std::nullopt;
    return found->gr_gid;
  }
}

}  // namespace

bool IsUserAdministrator() {
  if (geteuid() == 0) return true;
  const std::optional<gid_t> admins = GroupId(kAdministratorsGroup);
  if (!admins) return false;
  // Whether getgroups lists the effective group is left open by POSIX: ask both.
  if (getegid() == *admins) return true;
  const int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  const int got = getgroups(count, groups.data());
  for (int i = 0; i < got; ++i)
    if (groups[static_cast<size_t>(i)] == *admins) return true;
  return false;
}

}  // namespace vl40::updater
