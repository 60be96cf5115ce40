#include "Platform/ScanEngine/CFlatCollectFileWithAncestors.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <vector>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Platform/ScanEngine/CollectLineCodec.h"

namespace
{
std::atomic<uint64_t> g_ullNextCacheKey(1);

// The last parent folder one thread recorded, and for which writer (by cache key).
struct SParentCache
{
    uint64_t ullKey = 0;
    std::string strParent;
};
thread_local SParentCache t_parentCache;

// The parent folder of an absolute path without trailing "/" ("/" for "/a"); false for "/".
bool ParentOf(std::string_view path, std::string_view& parent)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string_view::npos || path.size() == 1)
        return false;
    parent = path.substr(0, slash == 0 ? 1 : slash);
    return true;
}
}  // namespace

CFlatCollectFileWithAncestors::CFlatCollectFileWithAncestors() : m_ullCacheKey(g_ullNextCacheKey.fetch_add(1)) {}

CFlatCollectFileWithAncestors::~CFlatCollectFileWithAncestors() {}

CZuError CFlatCollectFileWithAncestors::Process(const CItemPtr& ptrItem)
{
    if (!ptrItem)
        return CZuError::Success();
    // Views into the item's name: the items of a folder already recorded cost no copy.
    std::string_view path(ptrItem->GetSourceFullyQualifiedItemName());
    if (path.empty() || path[0] != '/')
        return CZuError::Success();
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const bool bFolder = ptrItem->IsFolder();

    std::string_view parent;
    const bool bHasParent = ParentOf(path, parent);
    SParentCache& cache = t_parentCache;
    const uint64_t ullKey = m_ullCacheKey.load();
    if (!bFolder && (!bHasParent || (cache.ullKey == ullKey && cache.strParent == parent)))
        return CZuError::Success();

    if (bFolder)
    {
        SShard& shard = ShardOf(path);
        std::lock_guard<std::mutex> guard(shard.lock);
        shard.folders[std::string(path)] = true;
    }
    if (bHasParent)
        Record(parent);
    if (bHasParent)
    {
        cache.ullKey = ullKey;
        cache.strParent.assign(parent);
    }
    return CZuError::Success();
}

CFlatCollectFileWithAncestors::SShard& CFlatCollectFileWithAncestors::ShardOf(std::string_view folder)
{
    return m_shards[std::hash<std::string_view>()(folder) % kShards];
}

// Inserts the folder and its ancestors up to the first one already present: once every thread
// is done, a present folder has all its ancestors present (a thread that stops at a folder
// another thread has just inserted leaves the ancestors to that thread).
void CFlatCollectFileWithAncestors::Record(std::string_view folder)
{
    for (;;)
    {
        SShard& shard = ShardOf(folder);
        {
            std::lock_guard<std::mutex> guard(shard.lock);
            if (!shard.folders.emplace(std::string(folder), false).second)
                return;
        }
        if (!ParentOf(folder, folder))
            return;
    }
}

size_t CFlatCollectFileWithAncestors::GetRecordedFolderCount() const
{
    size_t count = 0;
    for (const SShard& shard : m_shards)
    {
        std::lock_guard<std::mutex> guard(shard.lock);
        count += shard.folders.size();
    }
    return count;
}

std::string CFlatCollectFileWithAncestors::FormatAncestorName(const std::string& strEncodedPath) const
{
    return "?f?" + strEncodedPath;
}

void CFlatCollectFileWithAncestors::MoveFoldersInto(std::unordered_map<std::string, bool>& mapFolders)
{
    for (SShard& shard : m_shards)
    {
        std::lock_guard<std::mutex> guard(shard.lock);
        mapFolders.merge(shard.folders);
        // What is left was present in both: collected in either means collected.
        for (const auto& entry : shard.folders)
        {
            if (entry.second)
                mapFolders[entry.first] = true;
        }
        shard.folders.clear();
    }
    m_ullCacheKey.store(g_ullNextCacheKey.fetch_add(1));
}

CZuError CFlatCollectFileWithAncestors::Close(
    std::list<std::pair<std::string, std::shared_ptr<CFlatCollectFile>>>& listCollectFiles,
    std::list<std::shared_ptr<CFlatCollectFileWithAncestors>>& listAncestors)
{
    std::unordered_map<std::string, bool> mapFolders;
    std::set<CFlatCollectFileWithAncestors*> setSeen;
    MoveFoldersInto(mapFolders);
    setSeen.insert(this);
    for (const CFlatCollectFileWithAncestorsPtr& ptrWriter : listAncestors)
    {
        if (ptrWriter && setSeen.insert(ptrWriter.get()).second)
            ptrWriter->MoveFoldersInto(mapFolders);
    }

    std::vector<const std::string*> vecAncestors;
    vecAncestors.reserve(mapFolders.size());
    for (const auto& entry : mapFolders)
    {
        if (!entry.second)
            vecAncestors.push_back(&entry.first);
    }
    std::sort(vecAncestors.begin(), vecAncestors.end(),
              [](const std::string* a, const std::string* b) { return *a < *b; });
    LOG(3, "Writing %llu ancestor folders into %llu collect files", (unsigned long long)vecAncestors.size(),
        (unsigned long long)listCollectFiles.size());

    std::string strEncoded;
    for (const std::string* pFolder : vecAncestors)
    {
        CFlatCollectFile* pFile = nullptr;
        for (const auto& pair : listCollectFiles)
        {
            if (pair.second && FXPath::IsAncestorOf(pair.first, *pFolder, true))
            {
                pFile = pair.second.get();
                break;
            }
        }
        if (!pFile)
            return FXErrorUtil::ErrorWin32(FXLOC, 1168, "No collect file holds the ancestor folder [%s]", pFolder->c_str());
        escapeFileName(*pFolder, strEncoded);
        CZuError error = pFile->RawWriteItem(FormatAncestorName(strEncoded), 0);
        if (error.IsError())
            return error.Push(FXLOC, "Writing ancestor folder [%s] into [%s] failed", pFolder->c_str(),
                              pFile->GetFileName().c_str());
        pFile->IncrementProcessedFolderCount();
    }
    return CZuError::Success();
}
