#pragma once
#include <string>

#include "Platform/Config/CServerFixtures.h"

// One rule for a content path of a subclient that is a symbolic link on this host. A job follows
// symbolic links only when the agent's setting nBackupSymLinkData (section FileSystemAgent) is on;
// otherwise it backs up the link itself and nothing under the folder it points to (the subclient's
// option followSymLinks records where links lead; it does not make a job follow them). That is
// kept, and said: skerro-admin when the path is stored, skerro when a job of the subclient runs.
class CContentLink
{
public:
    static constexpr const char* kSection = "FileSystemAgent";
    static constexpr const char* kFollowSetting = "nBackupSymLinkData";

    // "content path [<path>] is a symbolic link and jobs do not follow symbolic links" when path
    // is a link on this host and the agent's jobs do not follow links; for a link that leads to
    // no file or folder, what is wrong with it instead: "... is a symbolic link to <target>, which
    // does not exist" or "... is a symbolic link that loops: ...". Empty otherwise (not a link,
    // links followed, or the content of a proxy client's subclient, whose paths are the client's).
    static std::string NotFollowed(const CServerFixtures::Record& subclient, const std::string& path);
    // What a job of the subclient backs up instead: "the link, not the folder it points to" (or
    // "not what it points to" when that is no folder; "the link itself" when it leads nowhere).
    static std::string WhatIsBackedUp(const std::string& path);
    // What to do: give the folder the link leads to as content (when it can be resolved), or have
    // every job follow symbolic links; for a link that leads nowhere, which neither mends, mend the
    // link or give an existing folder as content in its place.
    static std::string Remedy(const CServerFixtures::Record& subclient, const std::string& path);
};
