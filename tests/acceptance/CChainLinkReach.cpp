#include "CChainLinkReach.h"

#include <sys/stat.h>

#include <cerrno>
#include <deque>

bool CChainLinkReach::Follows(uid_t jobUid, uid_t linkUid, uid_t targetUid)
{
    (void)jobUid;
    return linkUid == 0 || linkUid == targetUid;
}

bool CChainLinkReach::MayRead(uid_t jobUid, const SChainItem& item)
{
    if (jobUid == 0 || item.kind == 'l')
        return true;
    // The model's users own what their jobs read: the owner's bits decide.
    const mode_t need = item.kind == 'd' ? 0500 : 0400;
    return item.uid == jobUid && (item.mode & need) == need;
}

bool CChainLinkReach::Read(const std::string& content, const std::string& outside, uid_t jobUid, SReach& reach,
                           std::string& problem)
{
    reach = SReach();
    if (!CChainTreeState::Read(content, reach.items, problem))
        return false;
    std::deque<std::string> links;
    for (const auto& entry : reach.items)
        if (entry.second.kind == 'l')
            links.push_back(entry.first);
    while (!links.empty())
    {
        const std::string link = links.front();
        links.pop_front();
        const SChainItem& linkItem = reach.items.at(link);
        const std::string& text = linkItem.data;
        const std::string target = !text.empty() && text[0] == '/' ? text : CChainTreeState::Parent(link) + "/" + text;
        struct stat st = {};
        if (::lstat(target.c_str(), &st) != 0)
        {
            // Another error (a name too long) is a failure that may hide what lies behind it.
            if (errno == ENOENT || errno == ENOTDIR)
                reach.dangling.insert(link);
            else
            {
                reach.unread.insert(target);
                reach.bHides = true;
            }
            continue;
        }
        // A link not followed is a failure of the job, wherever it leads (the content is walked
        // anyway).
        const bool bInContent = CChainTreeState::IsAtOrBelow(target, content);
        if (!Follows(jobUid, linkItem.uid, st.st_uid))
        {
            if (!bInContent)
                reach.unread.insert(target);
            reach.bHides = true;
            continue;
        }
        // A target reached already is walked once.
        if (bInContent || reach.items.count(target) || !CChainTreeState::IsAtOrBelow(target, outside) ||
            CChainTreeState::IsAtOrBelowOneOf(target, reach.unread))
            continue;
        // The way to the target: each folder on it must let the job through.
        bool bWay = true;
        for (std::string folder = CChainTreeState::Parent(target); bWay && CChainTreeState::IsAtOrBelow(folder, outside);
             folder = CChainTreeState::Parent(folder))
        {
            struct stat way = {};
            bWay = ::lstat(folder.c_str(), &way) == 0 &&
                   (jobUid == 0 || (way.st_uid == jobUid && (way.st_mode & 0100) != 0));
        }
        if (!bWay)
        {
            reach.unread.insert(target);
            reach.bHides = true;
            continue;
        }
        CChainTreeState::Items subtree;
        if (!CChainTreeState::Read(target, subtree, problem))
            return false;
        reach.roots.insert(target);
        for (std::string folder = CChainTreeState::Parent(target); CChainTreeState::IsAtOrBelow(folder, outside);
             folder = CChainTreeState::Parent(folder))
            reach.above.insert(folder);
        // What a folder the job may not list holds is unread (the folder is an item still), and a
        // file it may not read.
        std::string closed;
        for (const auto& entry : subtree)
        {
            if (!closed.empty() && CChainTreeState::IsAtOrBelow(entry.first, closed))
            {
                if (CChainTreeState::Parent(entry.first) == closed)
                    reach.unread.insert(entry.first);
                continue;
            }
            if (!MayRead(jobUid, entry.second) && entry.second.kind != 'd')
            {
                reach.unread.insert(entry.first);
                continue;
            }
            if (!MayRead(jobUid, entry.second))
            {
                closed = entry.first;
                reach.bHides = true;
            }
            // Reached by two links: the walk delivers it once.
            if (!reach.items.emplace(entry.first, entry.second).second)
                continue;
            if (entry.second.kind == 'l')
                links.push_back(entry.first);
        }
    }
    // A folder some walk read is no folder only above a target.
    for (auto it = reach.above.begin(); it != reach.above.end();)
        it = reach.items.count(*it) ? reach.above.erase(it) : std::next(it);
    return true;
}
