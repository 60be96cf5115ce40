#pragma once
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Base/CZuError.h"

#include "Platform/Config/CNMessageBase.h"

// The client-side cache database of snapshot catalogs. Content naming its moniker
// ("%CacheDatabase%", exactly) makes the job a cache-database backup.
//
// A manager holds the cache-database instance list (the management server's message 39/14) and a
// map from text to text; the snapshot catalog's work-unit setup builds and releases one.
//
// The resource file ("CacheDBResources.qdf", kept with the snapshot job's index) lists the paths
// of the cache database, one entry a line: "<type><TAB><absolute path>", the type a word without
// blanks ("JOURNAL", "DATA", ...). Empty lines are skipped; any other line refuses the whole file
// (Win32 13 naming the file and the line).
class CacheDBMgr
{
public:
    CacheDBMgr();
    ~CacheDBMgr();

    static const char* const kMoniker;
    static bool IsCacheDBMoniker(const std::string& path);

    // Reads the resource file (safe-open path); the entries of an earlier read are replaced.
    CZuError ReadCacheDBResourceFile(const std::string& strPath);
    // Every entry's path, in file order.
    CZuError GetContent(std::list<std::string>& listPaths) const;
    // The paths of the entries whose type is one of the given types, in file order.
    CZuError GetContent(std::list<std::string>& listPaths, const std::set<std::string>& setTypes) const;

    CNMessageBase& GetInstances() { return *m_ptrInstances; }
    std::map<std::string, std::string>& GetMap() { return m_map; }

private:
    std::unique_ptr<CNMessageBase> m_ptrInstances;
    std::map<std::string, std::string> m_map;
    // The resource file's entries: type and path.
    std::vector<std::pair<std::string, std::string>> m_vecEntries;
};
