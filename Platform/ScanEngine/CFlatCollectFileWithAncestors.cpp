#include "Platform/ScanEngine/CFlatCollectFileWithAncestors.h"

#include <algorithm>
#include <set>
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
bool ParentOf(const std::string& strPath, std::string& strParent)
{
    const size_t slash = strPath.find_last_of('/');
    if (slash == std::string::npos || strPath.size() == 1)
        return false;
    strParent.assign(strPath, 0, slash == 0 ? 1 : slash);
    return true;
}

// The path without trailing "/" (the root stays "/").
std::string WithoutTrailingDelimiter(const std::string& strPath)
{
    size_t end = strPath.size();
    while (end > 1 && strPath[end - 1] == '/')
        --end;
    return strPath.substr(0, end);
}
}  // namespace

CFlatCollectFileWithAncestors::CFlatCollectFileWithAncestors() : m_ullCacheKey(g_ullNextCacheKey.fetch_add(1)) {}

CFlatCollectFileWithAncestors::~CFlatCollectFileWithAncestors() {}

CZuError CFlatCollectFileWithAncestors::Process(const CItemPtr& ptrItem)
{
    if (!ptrItem)
        return CZuError::Success();
    const std::string& strName = ptrItem->GetSourceFullyQualifiedItemName();
    if (strName.empty() || strName[0] != '/')
        return CZuError::Success();
    const std::string strPath = WithoutTrailingDelimiter(strName);
    const bool bFolder = ptrItem->IsFolder();

    std::string strParent;
    const bool bHasParent = ParentOf(strPath, strParent);
    SParentCache& cache = t_parentCache;
    const uint64_t ullKey = m_ullCacheKey.load();
    if (!bFolder && (!bHasParent || (cache.ullKey == ullKey && cache.strParent == strParent)))
        return CZuError::Success();

    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (bFolder)
            m_mapFolders[strPath] = true;
        if (bHasParent)
            RecordLocked(strParent);
    }
    if (bHasParent)
    {
        cache.ullKey = ullKey;
        cache.strParent.swap(strParent);
    }
    return CZuError::Success();
}

// Inserts the folder and its ancestors up to the first one already present: a present folder
// always has all its ancestors present.
void CFlatCollectFileWithAncestors::RecordLocked(const std::string& strParent)
{
    std::string strFolder = strParent;
    for (;;)
    {
        if (!m_mapFolders.emplace(strFolder, false).second)
            return;
        std::string strUp;
        if (!ParentOf(strFolder, strUp))
            return;
        strFolder.swap(strUp);
    }
}

size_t CFlatCollectFileWithAncestors::GetRecordedFolderCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_mapFolders.size();
}

std::string CFlatCollectFileWithAncestors::FormatAncestorName(const std::string& strEncodedPath) const
{
    return "?f?" + strEncodedPath;
}

void CFlatCollectFileWithAncestors::MoveFoldersInto(std::unordered_map<std::string, bool>& mapFolders)
{
    std::lock_guard<std::mutex> guard(m_lock);
    mapFolders.merge(m_mapFolders);
    // What is left was present in both: collected in either means collected.
    for (const auto& entry : m_mapFolders)
    {
        if (entry.second)
            mapFolders[entry.first] = true;
    }
    m_mapFolders.clear();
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
