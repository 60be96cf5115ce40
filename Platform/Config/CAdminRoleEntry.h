#pragma once
#include <iosfwd>
#include <string>

// What an index backup makes of a subclient's content entry written as a path ("/R1"): it takes
// the entry whole as the name of a role (and "/%R1%" as the role R1). skerro-admin looks the entry
// up among the roles the index server knows ("Server/indexserver.json"), so that a role entry is
// not warned about as a path missing on this host, and an entry that names a role in the path's
// form is said to be read otherwise.
class CAdminRoleEntry
{
public:
    // For a content entry written as a path (without "%"): true when the index server knows the
    // role it names, or the role of its one component ("R1" of "/R1"; then, unless the path is on
    // this host, the warning on `err` says how the entry is read and how the role is written);
    // false for an entry that names no role, a path like any other.
    static bool IsNoted(const std::string& entry, std::ostream& err);
};
