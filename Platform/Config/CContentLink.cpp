#include "Platform/Config/CContentLink.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include "Base/CShellWord.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/QDPlatformInfo.h"

namespace
{
std::string AppOf(const CServerFixtures::Record& subclient)
{
    return subclient.get<std::string>("realmset", "") + ":" + subclient.get<std::string>("appNumber", "");
}

// The setting the file-system job reads to follow symbolic links.
bool JobsFollowLinks()
{
    uint64_t follow = 0;
    return QDPlatformInfo().getNumber(CContentLink::kSection, CContentLink::kFollowSetting, follow) && follow != 0;
}
}  // namespace

std::string CContentLink::NotFollowed(const CServerFixtures::Record& subclient, const std::string& path)
{
    if (subclient.get<std::string>("appType", "") == std::to_string(ApplicationId::kProxyClientAppType))
        return std::string();
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode) || JobsFollowLinks())
        return std::string();
    return "content path [" + path + "] is a symbolic link and jobs do not follow symbolic links";
}

std::string CContentLink::WhatIsBackedUp(const std::string& path)
{
    struct stat status;
    const bool bFolder = ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    return bFolder ? "the link, not the folder it points to" : "the link, not what it points to";
}

std::string CContentLink::Remedy(const CServerFixtures::Record& subclient, const std::string& path)
{
    const std::string follow = std::string("have every job follow symbolic links: skerro-admin setting set --section ") +
                               kSection + " " + kFollowSetting + "=1";
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr)
        return "to back up what it points to, " + follow;
    return "to back up what it points to, give that as content instead: skerro-admin subclient edit --app " +
           CShellWord::Quote(AppOf(subclient)) + " --remove content " + CShellWord::Quote(path) + " --add content " +
           CShellWord::Quote(resolved) + "; or " + follow;
}
