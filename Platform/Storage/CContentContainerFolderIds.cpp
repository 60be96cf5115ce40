/*
 * Maps folder paths to row ids in two generations. Insert fills the newer one and, once that is
 * full, makes it the older, whose former ids are let go. Find moves an id it meets in the older
 * one to the newer, so ids in use outlast idle ones.
 */
#include "Platform/Storage/CContentContainerFolderIds.h"

#include <utility>

namespace KJ
{
CContentContainerFolderIds::CContentContainerFolderIds(size_t nBound) : m_nBound(nBound ? nBound : 1), m_bDropped(false) {}

bool CContentContainerFolderIds::Find(const std::string& strPath, int64_t& llId)
{
    const auto newer = m_newer.find(strPath);
    if (newer != m_newer.end())
    {
        llId = newer->second;
        return true;
    }
    const auto older = m_older.find(strPath);
    if (older == m_older.end())
        return false;
    llId = older->second;
    // Used again: kept with the newer ids (the older generation may go before it is used next).
    m_older.erase(older);
    // Works only after the erase, since Insert refuses a path that either map holds.
    Insert(strPath, llId);
    return true;
}

bool CContentContainerFolderIds::Insert(const std::string& strPath, int64_t llId)
{
    if (m_newer.count(strPath) != 0 || m_older.count(strPath) != 0)
        return false;
    if (m_newer.size() >= m_nBound)
    {
        // With a bound of 2, a and b fill the newer map, c moves them to the older, and e, after
        // d, lets both go.
        if (!m_older.empty())
            m_bDropped = true;
        m_older = std::move(m_newer);
        m_newer = std::unordered_map<std::string, int64_t>();
        m_newer.reserve(m_nBound);
    }
    m_newer.emplace(strPath, llId);
    return true;
}

void CContentContainerFolderIds::Erase(const std::string& strPath)
{
    m_newer.erase(strPath);
    m_older.erase(strPath);
}

void CContentContainerFolderIds::Clear()
{
    m_newer = std::unordered_map<std::string, int64_t>();
    m_older = std::unordered_map<std::string, int64_t>();
    m_bDropped = false;
}

void CContentContainerFolderIds::SetBound(size_t nBound)
{
    // A lower bound trims nothing here; it takes hold when Insert next adds a path.
    m_nBound = nBound ? nBound : 1;
}
}  // namespace KJ
