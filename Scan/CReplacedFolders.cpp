/*
 * Keeps a set of paths in index order behind a reader-writer lock, with an atomic flag that lets
 * queries skip the lock until a first folder is added.
 */
#include "Scan/CReplacedFolders.h"

#include <mutex>

#include "Platform/ScanEngine/CPathCacheRecord.h"

bool CReplacedFolders::SPathOrder::operator()(const std::string& a, const std::string& b) const
{
    return CPathCacheRecord::ComparePaths(a, b) < 0;
}

bool CReplacedFolders::IsAtOrBelowOneLocked(const std::string& strPath, bool bAtToo) const
{
    // upper_bound finds the first folder sorted after the path, so the candidate is the one before
    // it. With /a and /c held, /b/x steps back to /a and the answer is false.
    auto it = m_folders.upper_bound(strPath);
    if (it == m_folders.begin())
        return false;
    --it;
    return bAtToo ? CPathCacheRecord::IsAtOrBelow(strPath, *it) : CPathCacheRecord::IsBelow(strPath, *it);
}

void CReplacedFolders::Add(const std::string& strPath)
{
    std::unique_lock<std::shared_mutex> lock(m_lock);
    // A duplicate also ends here, so the insert below always adds a new element.
    if (IsAtOrBelowOneLocked(strPath, true))
        return;
    // The folders held below it are in its subtree's stretch of the order, just after it.
    auto it = m_folders.insert(strPath).first;
    for (++it; it != m_folders.end() && CPathCacheRecord::IsBelow(*it, strPath);)
        it = m_folders.erase(it);
    m_bAny.store(true, std::memory_order_release);
}

bool CReplacedFolders::IsBelowOne(const std::string& strPath) const
{
    if (!m_bAny.load(std::memory_order_acquire))
        return false;
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return IsAtOrBelowOneLocked(strPath, false);
}
