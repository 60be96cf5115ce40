#include "Platform/Config/CContentLink.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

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

// Where the symbolic link at link points, as the system resolves it: a relative target is taken
// from the link's folder. Empty when the link cannot be read.
std::string TargetOf(const std::string& link)
{
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof(target));
    if (length <= 0 || static_cast<size_t>(length) >= sizeof(target))
        return std::string();
    const std::string text(target, static_cast<size_t>(length));
    if (text[0] == '/')
        return text;
    const size_t slash = link.rfind('/');
    return slash == std::string::npos ? text : link.substr(0, slash) + "/" + text;
}

// Why the symbolic link at path leads to no file or folder: "to <target>, which does not exist"
// (through the links it leads to, the first name missing), or "that loops: ..."; empty when it
// leads to one.
std::string WhyItLeadsNowhere(const std::string& path)
{
    struct stat status;
    if (::stat(path.c_str(), &status) == 0)
        return std::string();
    if (errno == ELOOP)
        return "that loops: following it never reaches a file or folder";
    const int failure = errno;
    std::string hop = path;
    // The system gives up after 40 links; stat has already said the chain is shorter.
    for (int links = 0; links < 40; ++links)
    {
        hop = TargetOf(hop);
        if (hop.empty())
            break;
        if (::lstat(hop.c_str(), &status) != 0)
        {
            const std::string where = (links == 0 ? "to " : "that leads to ") + hop;
            if (errno == ENOENT || errno == ENOTDIR)
                return where + ", which does not exist";
            return where + ", which cannot be reached (" + std::strerror(errno) + ")";
        }
        if (!S_ISLNK(status.st_mode))
            break;
    }
    return std::string("that leads to no file or folder (") + std::strerror(failure) + ")";
}
}  // namespace

std::string CContentLink::NotFollowed(const CServerFixtures::Record& subclient, const std::string& path)
{
    if (subclient.get<std::string>("appType", "") == std::to_string(ApplicationId::kProxyClientAppType))
        return std::string();
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode) || JobsFollowLinks())
        return std::string();
    const std::string nowhere = WhyItLeadsNowhere(path);
    if (!nowhere.empty())
        return "content path [" + path + "] is a symbolic link " + nowhere;
    return "content path [" + path + "] is a symbolic link and jobs do not follow symbolic links";
}

std::string CContentLink::WhatIsBackedUp(const std::string& path)
{
    struct stat status;
    if (::stat(path.c_str(), &status) != 0)
        return "the link itself";
    return S_ISDIR(status.st_mode) ? "the link, not the folder it points to" : "the link, not what it points to";
}

std::string CContentLink::Remedy(const CServerFixtures::Record& subclient, const std::string& path)
{
    const std::string edit = "skerro-admin subclient edit --app " + CShellWord::Quote(AppOf(subclient)) +
                             " --remove content " + CShellWord::Quote(path) + " --add content ";
    struct stat status;
    if (::stat(path.c_str(), &status) != 0)
        return "to back up a folder, mend the link, or give an existing folder as content in its place: " + edit +
               "<folder>";
    const std::string follow = std::string("have every job follow symbolic links: skerro-admin setting set --section ") +
                               kSection + " " + kFollowSetting + "=1";
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr)
        return "to back up what it points to, " + follow;
    return "to back up what it points to, give that as content instead: " + edit + CShellWord::Quote(resolved) +
           "; or " + follow;
}
