#pragma once
#include <sys/types.h>

#include <mutex>
#include <set>
#include <string>
#include <utility>

// The folders a job's walk covers already, by identity: its content folders, the mounted file
// systems it walks in passes of their own, and the link targets it followed. A followed link whose target lies in one of them (a link to "." or "..", to a content
// folder, or back into a target followed before) leads to nothing new; walking it again would
// collect the same files twice and, for a link in its own target, queue it again on every pass
// until the job gives up. The identities live for one job only.
class CFollowedLinkTargets
{
public:
    // A content folder the walk starts from; a content path that is itself a link is not one (its
    // target is followed through the link queue).
    void AddContentFolder(const std::string& strPath);

    // Whether the folder strTarget lies in a folder covered already, or the link strTarget was met
    // before; when not, it is from now on. A file, or a target that cannot be opened, is not
    // covered (the walk takes or reports it).
    bool CoveredElseAdd(const std::string& strTarget);

private:
    using SIdentity = std::pair<dev_t, ino_t>;
    std::mutex m_lock;
    std::set<SIdentity> m_folders;
    std::set<SIdentity> m_links;  // links met as targets of links
};
