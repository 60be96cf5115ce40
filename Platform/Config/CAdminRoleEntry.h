#pragma once
#include <string>

// What an index backup makes of a subclient's content entry written as a path ("/R1"): it takes
// the entry whole as the name of a role (and "/%R1%" as the role R1). skerro-admin looks the entry
// up among the roles the index server knows ("Server/indexserver.json"), so that a role entry is
// not warned about as a path missing on this host, and an entry that names a role in the path's
// form is said to be read otherwise.
class CAdminRoleEntry
{
public:
    enum EKind
    {
        eNoRole,          // the index server knows no role of it: a path like any other
        eRole,            // the index server knows the role the entry names ("/R1" names "/R1")
        eRoleOfComponent  // the index server knows only the role of its one component ("R1" of "/R1")
    };
    // For an entry without "%"; role is the role of its one component (eRoleOfComponent).
    static EKind Of(const std::string& entry, std::string& role);
};
