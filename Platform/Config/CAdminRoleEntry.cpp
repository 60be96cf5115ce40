/*
 * Looks an entry up among the index server's roles twice, first whole and then without its leading
 * "/"; only a match on the second lookup can bring the warning.
 */
#include "Platform/Config/CAdminRoleEntry.h"

#include <sys/stat.h>

#include "Platform/Config/CAdminMissingPath.h"
#include "Platform/IndexServer/CIndexServerFixture.h"

bool CAdminRoleEntry::IsNoted(const std::string& entry, std::ostream& err)
{
    // Without an index server no entry is a role: the subclient is no index backup's.
    CIndexServerFixture fixture;
    if (CIndexServerFixture::Load(fixture).IsError())
        return false;
    if (fixture.FindRole(entry))
        return true;
    // "/R1" gives "R1"; "/" alone or an entry without a leading "/" gives an empty role, and
    // "/a/b" gives "a/b", which the next test turns away.
    const std::string role = entry.size() > 1 && entry[0] == '/' ? entry.substr(1) : std::string();
    if (role.empty() || role.find('/') != std::string::npos || !fixture.FindRole(role))
        return false;
    struct stat status;
    // A dangling symbolic link counts as present here, since lstat does not follow it.
    if (::lstat(entry.c_str(), &status) != 0)
        CAdminMissingPath::WarnThat(err, "content path [" + entry + "] does not exist on this host, and an index backup reads it as "
                                         "the role [" + entry + "], which the index server does not know: its role " + role +
                                         " is written /%" + role + "%",
                                    "the subclient keeps it");
    return true;
}
