/*
 * Stores pairs of path and kind and answers whether exactly that pair was added. Additions take
 * the lock exclusively while lookups share it, so lookups do not hold each other up. Adding a pair
 * twice changes nothing.
 */
#pragma once
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <utility>

#include "Scan/IDirChange.h"

// A previous dir change held in memory: lookups run concurrently with additions.
class CMemoryDirChange : public IDirChange
{
public:
    void Add(const std::string& strPath, int nKind)
    {
        std::unique_lock<std::shared_mutex> lock(m_lock);
        m_entries.insert(std::make_pair(strPath, nKind));
    }
    bool IsPresent(const std::string& strPath, int nKind) const override
    {
        std::shared_lock<std::shared_mutex> lock(m_lock);
        return m_entries.count(std::make_pair(strPath, nKind)) != 0;
    }

private:
    mutable std::shared_mutex m_lock;
    std::set<std::pair<std::string, int>> m_entries;
};
