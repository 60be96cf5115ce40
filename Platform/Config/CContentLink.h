#pragma once
#include <string>

#include "Platform/Config/CServerFixtures.h"

// One rule for a content path of a subclient that is a symbolic link on this host. A subclient
// that follows symbolic links (option followSymLinks) backs up what the link points to; one that
// does not backs up the link itself and nothing under the folder it points to. That is kept, and
// said: skerro-admin when the path is stored, skerro when a job of the subclient runs.
class CContentLink
{
public:
    // "content path [<path>] is a symbolic link and subclient <realmset>:<app> does not follow
    // symbolic links" when path is a link on this host and the subclient does not follow links;
    // empty otherwise (not a link, links followed, or the content of a proxy client's subclient,
    // whose paths are the client's).
    static std::string NotFollowed(const CServerFixtures::Record& subclient, const std::string& path);
    // What a job of the subclient backs up instead: "the link, not the folder it points to" (or
    // "not what it points to" when that is no folder).
    static std::string WhatIsBackedUp(const std::string& path);
    // The command that has the subclient follow symbolic links.
    static std::string Remedy(const CServerFixtures::Record& subclient);
};
