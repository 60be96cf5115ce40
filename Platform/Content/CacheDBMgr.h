#pragma once
#include <map>
#include <memory>
#include <string>

#include "Platform/Config/CNMessageBase.h"

// The client-side cache database of snapshot catalogs. Content naming its moniker
// ("%CacheDatabase%", exactly) makes the job a cache-database backup.
//
// A manager holds the cache-database instance list (the management server's message 39/14) and a
// map from text to text; the snapshot catalog's work-unit setup builds and releases one.
class CacheDBMgr
{
public:
    CacheDBMgr();
    ~CacheDBMgr();

    static const char* const kMoniker;
    static bool IsCacheDBMoniker(const std::string& path);

    CNMessageBase& GetInstances() { return *m_ptrInstances; }
    std::map<std::string, std::string>& GetMap() { return m_map; }

private:
    std::unique_ptr<CNMessageBase> m_ptrInstances;
    std::map<std::string, std::string> m_map;
};
