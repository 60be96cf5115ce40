#pragma once
#include <atomic>
#include <set>
#include <shared_mutex>
#include <string>

// The folders a scan found replaced: at each path the previous image records a folder, and
// another folder stands there now (its identity differs). Everything below such a folder counts
// as new. Scan threads add and ask at once; while none was added an answer costs one atomic
// load.
//
// Only the topmost are kept: a folder below one already held is not added (nothing more below
// it is new), and one added above held ones takes their place. So the held folder nearest
// before a path in the index's path order (a folder's subtree follows it without a gap) is the
// only one the path can lie below.
class CReplacedFolders
{
public:
    void Add(const std::string& strPath);
    // Whether the path lies strictly below a folder held.
    bool IsBelowOne(const std::string& strPath) const;
    bool IsEmpty() const { return !m_bAny.load(std::memory_order_acquire); }

private:
    struct SPathOrder
    {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    // Under a shared lock of m_lock.
    bool IsAtOrBelowOneLocked(const std::string& strPath, bool bAtToo) const;

    std::atomic<bool> m_bAny{false};
    mutable std::shared_mutex m_lock;
    std::set<std::string, SPathOrder> m_folders;
};
