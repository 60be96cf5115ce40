#include "Platform/ScanEngine/CFlatCollectFileWithAncestors.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Platform/ScanEngine/SpinningLock.h"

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
    bool bCached = bHasParent && cache.ullKey == ullKey && cache.strParent == parent;
    if (!bFolder && (!bHasParent || bCached))
        return CZuError::Success();

    {
        // Scan threads come here for every folder: a short wait is spun out, not slept.
        std::unique_lock<std::mutex> guard = SpinningLock::Lock(m_lock);
        // A parent remembered from before the marks were handed over is recorded again.
        bCached = bCached && m_ullCacheKey.load() == ullKey;
        if (!bHasParent)
        {
            RecordLocked(guard, path, true);
            return CZuError::Success();
        }
        if (!bCached)
            RecordLocked(guard, parent, false);
        if (bFolder)
            RecordLocked(guard, path, true);
    }
    if (!bCached)
    {
        cache.ullKey = ullKey;
        cache.strParent.assign(parent);
    }
    return CZuError::Success();
}

void CFlatCollectFileWithAncestors::RecordLocked(std::unique_lock<std::mutex>& guard, std::string_view path,
                                                 bool bCollected)
{
    m_marks.Record(path, bCollected);
    if (!m_marks.IsBufferFull())
        return;
    // Sorted without the lock, so that the other scan threads go on recording.
    const uint64_t ullKey = m_ullCacheKey.load();
    CFolderMarks::SBuffer buffer = m_marks.TakeBuffer();
    guard.unlock();
    CFolderMarks::SRun run = CFolderMarks::Sort(std::move(buffer));
    guard.lock();
    // Marks taken before the writer handed its marks over belong to nothing any more.
    if (m_ullCacheKey.load() == ullKey)
        m_marks.AddRun(std::move(run));
}

size_t CFlatCollectFileWithAncestors::GetRecordedFolderCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_marks.RecordedCount();
}

std::string CFlatCollectFileWithAncestors::FormatAncestorName(const std::string& strEncodedPath) const
{
    return "?f?" + strEncodedPath;
}

void CFlatCollectFileWithAncestors::TakeMarks(CFolderMarks& marks)
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::swap(marks, m_marks);
    m_marks.Clear();
    m_ullCacheKey.store(g_ullNextCacheKey.fetch_add(1));
}

CZuError CFlatCollectFileWithAncestors::Close(
    std::list<std::pair<std::string, std::shared_ptr<CFlatCollectFile>>>& listCollectFiles,
    std::list<std::shared_ptr<CFlatCollectFileWithAncestors>>& listAncestors)
{
    std::vector<CFlatCollectFileWithAncestors*> vecWriters{this};
    for (const CFlatCollectFileWithAncestorsPtr& ptrWriter : listAncestors)
    {
        if (ptrWriter && std::find(vecWriters.begin(), vecWriters.end(), ptrWriter.get()) == vecWriters.end())
            vecWriters.push_back(ptrWriter.get());
    }
    // The folders some writer recorded only as an ancestor; one that any writer collected itself
    // needs no line. The writers' marks are merged once, each folder coming out once.
    std::vector<CFolderMarks> vecMarks(vecWriters.size());
    std::vector<CFolderMarks*> vecSets;
    for (size_t i = 0; i < vecWriters.size(); ++i)
    {
        vecWriters[i]->TakeMarks(vecMarks[i]);
        vecSets.push_back(&vecMarks[i]);
    }
    std::vector<std::string> vecAncestors;
    CFolderMarks::ForEachNotCollected(vecSets, [&](const std::string& strFolder) { vecAncestors.push_back(strFolder); });
    vecMarks.clear();
    std::sort(vecAncestors.begin(), vecAncestors.end());
    LOG(3, "Writing %llu ancestor folders into %llu collect files", (unsigned long long)vecAncestors.size(),
        (unsigned long long)listCollectFiles.size());

    std::string strEncoded;
    for (const std::string& strFolder : vecAncestors)
    {
        CFlatCollectFile* pFile = nullptr;
        for (const auto& pair : listCollectFiles)
        {
            if (pair.second && FXPath::IsAncestorOf(pair.first, strFolder, true))
            {
                pFile = pair.second.get();
                break;
            }
        }
        if (!pFile)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "No collect file holds the ancestor folder [%s]", strFolder.c_str());
        escapeFileName(strFolder, strEncoded);
        CZuError error = pFile->RawWriteItem(FormatAncestorName(strEncoded), 0);
        if (error.IsError())
            return error.Push(FXLOC, "Writing ancestor folder [%s] into [%s] failed", strFolder.c_str(),
                              pFile->GetFileName().c_str());
        pFile->IncrementProcessedFolderCount();
        ++m_ullWrittenLines;
    }
    return CZuError::Success();
}
