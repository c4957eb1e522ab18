// Whether the updater runs with the rights it needs to change the installed program.
// The Windows rule is membership of the local Administrators group; here it is the
// superuser, or a member of the group "sudo" (the group Debian gives administrators).
#pragma once

namespace vl40::updater {

// True when the effective user id is 0, or the group "sudo" is one of the process's
// groups (its supplementary groups or its effective group). False when the group does
// not exist or cannot be looked up.
bool IsUserAdministrator();

}  // namespace vl40::updater
