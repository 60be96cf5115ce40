#include "CChainModel.h"

#include <algorithm>
#include <set>

namespace
{
bool StartsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// Whether one of the two paths lies at or below the other.
bool OnOneLine(const std::string& a, const std::string& b)
{
    return !a.empty() && !b.empty() && (CChainTreeState::IsAtOrBelow(a, b) || CChainTreeState::IsAtOrBelow(b, a));
}

// Removes `path` and everything below it.
void Erase(CChainTreeState::Items& items, const std::string& path)
{
    items.erase(path);
    const std::string below = path + "/";
    auto it = items.lower_bound(below);
    while (it != items.end() && StartsWith(it->first, below))
        it = items.erase(it);
}

const SChainItem* Find(const CChainTreeState::Items& items, const std::string& path)
{
    const auto it = items.find(path);
    return it == items.end() ? nullptr : &it->second;
}
}  // namespace

bool SChainScope::Keeps(const std::string& path) const
{
    return CChainTreeState::IsAtOrBelowOneOf(path, unread) ||
           (!walked.empty() && !CChainTreeState::IsAtOrBelowOneOf(path, walked));
}

bool CChainModel::InScope(const std::string& path) const
{
    return CChainTreeState::IsAtOrBelow(path, m_root) ||
           (!m_scope.outside.empty() && CChainTreeState::IsAtOrBelow(path, m_scope.outside));
}

std::vector<std::string> CChainModel::Differences(const CChainTreeState::Items& restored,
                                                  const CChainTreeState::Items& tree) const
{
    std::vector<std::string> differences;
    for (const auto& entry : tree)
    {
        const SChainItem* got = Find(restored, entry.first);
        if (!got || !got->SameAs(entry.second))
            differences.push_back(entry.first);
    }
    for (const auto& entry : restored)
        if (!tree.count(entry.first) && !m_scope.Keeps(entry.first) &&
            !(entry.second.kind == 'd' && m_scope.above.count(entry.first)))
            differences.push_back(entry.first);
    return differences;
}

CChainModel::SJob CChainModel::Record(const CChainTreeState::Items& tree, const SChainJobOutput& job,
                                      std::vector<SChainMiss>& misses) const
{
    SJob record;
    auto take = [&](const std::string& path) {
        const SChainItem* item = Find(tree, path);
        if (item)
            record.collected[path] = *item;
        else
            misses.push_back({"collected, not in the tree", path, "", false, "a path the scan cannot have seen"});
    };
    for (const auto& entry : job.collected)
    {
        if (!InScope(entry.first))
            continue;
        take(entry.first);
        if (entry.second != 1)
            misses.push_back({"collected more than once", entry.first, "", false, std::to_string(entry.second) + " lines"});
    }
    for (const std::string& marker : job.markers)
    {
        const std::string path = marker.size() >= 3 ? marker.substr(3) : std::string();
        if (!InScope(path))
            continue;
        if (StartsWith(marker, "??d") || StartsWith(marker, "??D"))
            record.deleted.push_back(path);
        else if (StartsWith(marker, "?f?") && !m_scope.above.count(path))
            take(path);  // an ancestor line: the folder as it is, so that the restore can make it
    }
    return record;
}

void CChainModel::Apply(const SJob& job, CChainTreeState::Items& restored)
{
    for (const std::string& path : job.deleted)
        Erase(restored, path);
    for (const auto& entry : job.collected)
        restored[entry.first] = entry.second;
}

std::vector<SChainMiss> CChainModel::Full(const CChainTreeState::Items& tree, const SChainJobOutput& job)
{
    std::vector<SChainMiss> misses;
    SJob record = Record(tree, job, misses);
    for (const auto& entry : tree)
        if (!record.collected.count(entry.first))
            misses.push_back({"not collected by the full", entry.first, "", false, entry.second.Describe()});
    if (!record.deleted.empty())
        misses.push_back({"deletion named by the full", record.deleted.front(), "", false, ""});
    m_jobs.assign(1, record);
    m_previous = tree;
    m_restored.clear();
    Apply(record, m_restored);
    m_unreadBefore = m_scope.unread;
    return misses;
}

bool CChainModel::UnderNewFolder(const std::string& path, const CChainTreeState::Items& tree) const
{
    for (std::string folder = path; InScope(folder) && folder != m_root && folder != m_scope.outside;
         folder = CChainTreeState::Parent(folder))
    {
        const SChainItem* now = Find(tree, folder);
        const SChainItem* before = Find(m_previous, folder);
        if (now && now->kind == 'd' && (!before || before->kind != 'd' || before->ino != now->ino || before->dev != now->dev))
            return true;
    }
    return false;
}

void CChainModel::Classify(const std::string& path, const CChainTreeState::Items& tree,
                           const std::vector<SChainChange>& changes, SChainMiss& miss) const
{
    const SChainItem* now = Find(tree, path);
    const SChainItem* before = Find(m_previous, path);
    auto sameFile = [&](const std::string& other) {
        for (const CChainTreeState::Items* items : {&tree, &m_previous})
        {
            const SChainItem* mine = items == &tree ? now : before;
            const SChainItem* theirs = Find(*items, other);
            if (mine && theirs && mine->kind == 'f' && theirs->kind == 'f' && mine->ino == theirs->ino && mine->dev == theirs->dev)
                return true;
        }
        return false;
    };
    std::set<std::string> kinds;
    std::string landed;
    for (const SChainChange& change : changes)
    {
        if (!OnOneLine(change.from, path) && !OnOneLine(change.to, path) && !sameFile(change.from) && !sameFile(change.to))
            continue;
        kinds.insert(CChainChanges::Name(change.kind));
        // An item that came, with its times, to a path the last scan held: moved there with its
        // folder, or moved over the path itself.
        if (!before || !landed.empty())
            continue;
        const SChainItem* target = change.to.empty() ? nullptr : Find(m_previous, change.to);
        if (change.kind == EChainChange::eSwapFolders && (CChainTreeState::IsAtOrBelow(path, change.from) ||
                                                          CChainTreeState::IsAtOrBelow(path, change.to)))
            landed = "folders swapped";
        else if (change.kind == EChainChange::eRotateFolders && CChainTreeState::IsAtOrBelow(path, change.to))
            landed = "folder rotated onto a path of the last scan";
        else if (CChainChanges::MovesFolder(change.kind) && target && target->kind == 'd' &&
                 CChainTreeState::IsAtOrBelow(path, change.to))
            landed = "folder moved onto a path of the last scan";
        else if ((change.kind == EChainChange::eReplaceByOlder || change.kind == EChainChange::eRenameFile ||
                  change.kind == EChainChange::eMoveFile || change.kind == EChainChange::eMoveIn) &&
                 change.to == path)
            landed = "file moved onto a path of the last scan";
    }
    std::string list;
    for (const std::string& kind : kinds)
        list += (list.empty() ? "" : " ") + kind;
    // Only a change the scan did not collect is the mover's: a deletion it did not name is not.
    miss.bMovedOntoKnownPath = !landed.empty() && miss.check == "not collected";
    miss.cause = (miss.bMovedOntoKnownPath ? landed : std::string("other")) + " [" + (list.empty() ? "no change touched it" : list) + "]";
}

std::vector<SChainMiss> CChainModel::Incremental(const CChainTreeState::Items& tree, const SChainJobOutput& job,
                                                 const std::vector<SChainChange>& changes, int64_t reference)
{
    std::vector<SChainMiss> misses;
    const SJob record = Record(tree, job, misses);
    std::set<std::string> deletedFolders, deleted;
    for (const std::string& marker : job.markers)
    {
        if (StartsWith(marker, "??D"))
            deletedFolders.insert(marker.substr(3));
        if (StartsWith(marker, "??d") || StartsWith(marker, "??D"))
            deleted.insert(marker.substr(3));
    }
    std::set<std::string> reported;
    auto report = [&](const char* check, const std::string& path, const std::string& detail) {
        SChainMiss miss{check, path, "", false, detail};
        Classify(path, tree, changes, miss);
        misses.push_back(miss);
        reported.insert(path);
    };
    // Every item new or changed since the last scan is collected.
    for (const auto& entry : tree)
    {
        const SChainItem* before = Find(m_previous, entry.first);
        if ((!before || !before->SameAs(entry.second)) && !record.collected.count(entry.first))
            report("not collected", entry.first,
                   (before ? "was " + before->Describe() + "; now " : "new; ") + entry.second.Describe());
    }
    // Every item gone since is named deleted, or lies below a folder named deleted; but for what
    // the job could not read, and a folder above a link's target that the backup keeps.
    for (const auto& entry : m_previous)
    {
        if (tree.count(entry.first) || m_scope.Keeps(entry.first) ||
            (entry.second.kind == 'd' && m_scope.above.count(entry.first)))
            continue;
        bool bNamed = deleted.count(entry.first) > 0;
        for (std::string folder = entry.first; !bNamed && folder.size() > m_root.size();
             folder = folder.substr(0, folder.rfind('/')))
            bNamed = deletedFolders.count(folder) > 0;
        if (!bNamed)
            report("deletion not named", entry.first, "was " + entry.second.Describe());
    }
    // A deletion names a path the last scan held, "??D" a folder and "??d" anything else.
    for (const std::string& marker : job.markers)
    {
        const std::string path = marker.size() > 3 ? marker.substr(3) : std::string();
        if ((!StartsWith(marker, "??d") && !StartsWith(marker, "??D")) || !InScope(path) || reported.count(path))
            continue;
        // A folder the backup kept above a link's target is the backup's too.
        const SChainItem* before = Find(m_previous, path);
        if (!before && !m_scope.outside.empty())
            before = Find(m_restored, path);
        if (!before)
            report("deletion of a path the last scan did not hold", path, marker.substr(0, 3));
        else if ((before->kind == 'd') != (marker[2] == 'D'))
            report("deletion of the wrong kind", path, marker.substr(0, 3) + " for a " + before->Describe());
    }
    // An item the same as at the last scan, the same file, its status older than the reference
    // second and under no new folder, is not collected again.
    for (const auto& entry : record.collected)
    {
        const SChainItem* before = Find(m_previous, entry.first);
        const auto line = job.collected.find(entry.first);
        if (line != job.collected.end() && before && before->SameAs(entry.second) && before->ino == entry.second.ino &&
            entry.second.ctime < reference && !UnderNewFolder(entry.first, tree) && !reported.count(entry.first) &&
            !CChainTreeState::IsAtOrBelowOneOf(entry.first, m_unreadBefore))
            report("collected though unchanged", entry.first, entry.second.Describe());
    }
    // The restore of the last scan's tree with this job gives this tree. Where the job follows
    // links, the chain's restore so far is the start: it keeps folders above the links' targets
    // and what a job could not read, which the last scan's tree does not hold.
    CChainTreeState::Items restored = m_scope.outside.empty() ? m_previous : m_restored;
    Apply(record, restored);
    for (const std::string& path : Differences(restored, tree))
    {
        if (reported.count(path))
            continue;
        const SChainItem* want = Find(tree, path);
        const SChainItem* got = Find(restored, path);
        report("restored wrong", path,
               std::string("restored: ") + (got ? got->Describe() : "missing") + "; tree: " + (want ? want->Describe() : "missing"));
    }
    m_jobs.push_back(record);
    m_previous = tree;
    Apply(record, m_restored);
    m_unreadBefore = m_scope.unread;
    return misses;
}

std::vector<std::string> CChainModel::ReplayDifferences(const CChainTreeState::Items& tree) const
{
    CChainTreeState::Items restored;
    for (const SJob& job : m_jobs)
        Apply(job, restored);
    return Differences(restored, tree);
}
