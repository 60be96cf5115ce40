#include "Platform/Config/CAdminRoleEntry.h"

#include "Platform/IndexServer/CIndexServerFixture.h"

CAdminRoleEntry::EKind CAdminRoleEntry::Of(const std::string& entry, std::string& role)
{
    // Without an index server no entry is a role: the subclient is no index backup's.
    CIndexServerFixture fixture;
    if (CIndexServerFixture::Load(fixture).IsError())
        return eNoRole;
    if (fixture.FindRole(entry))
        return eRole;
    const std::string component = entry.size() > 1 && entry[0] == '/' ? entry.substr(1) : std::string();
    if (component.empty() || component.find('/') != std::string::npos || !fixture.FindRole(component))
        return eNoRole;
    role = component;
    return eRoleOfComponent;
}
