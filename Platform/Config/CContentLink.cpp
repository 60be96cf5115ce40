#include "Platform/Config/CContentLink.h"

#include <sys/stat.h>

#include "Base/CShellWord.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/CConfigEntity.h"

namespace
{
std::string AppOf(const CServerFixtures::Record& subclient)
{
    return subclient.get<std::string>("realmset", "") + ":" + subclient.get<std::string>("appNumber", "");
}
}  // namespace

std::string CContentLink::NotFollowed(const CServerFixtures::Record& subclient, const std::string& path)
{
    if (subclient.get<std::string>("appType", "") == std::to_string(ApplicationId::kProxyClientAppType) ||
        CConfigEntity::IsYesText(subclient.get<std::string>("options.followSymLinks", "no")))
        return std::string();
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
        return std::string();
    return "content path [" + path + "] is a symbolic link and subclient " + AppOf(subclient) +
           " does not follow symbolic links";
}

std::string CContentLink::WhatIsBackedUp(const std::string& path)
{
    struct stat status;
    const bool bFolder = ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    return bFolder ? "the link, not the folder it points to" : "the link, not what it points to";
}

std::string CContentLink::Remedy(const CServerFixtures::Record& subclient)
{
    return "to back up what it points to, have the subclient follow symbolic links: skerro-admin subclient option --app " +
           CShellWord::Quote(AppOf(subclient)) + " followSymLinks=yes";
}
