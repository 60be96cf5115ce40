#include "Scan/Dirchange/CContentContainerBuffer.h"

#include "Base/CLogWriter.h"
#include "Base/CTimeStamp.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXThread.h"
#include "Base/FXWin32Error.h"

#include <atomic>
#include <utility>

namespace
{
// Each thread adds to the shard of its slot, so scan threads seldom wait for one another.
size_t ShardOfThisThread(size_t nShards)
{
    static std::atomic<size_t> s_nextSlot(0);
    static thread_local const size_t t_slot = s_nextSlot.fetch_add(1, std::memory_order_relaxed);
    return t_slot % nShards;
}

// The last name of the path (trailing "/" left out); the root and an empty path have none.
void AssignName(const std::string& strPath, std::string& strName)
{
    size_t end = strPath.size();
    while (end > 1 && strPath[end - 1] == '/')
        --end;
    if (end == 0 || strPath.compare(0, end, "/") == 0)
    {
        strName.clear();
        return;
    }
    const size_t slash = strPath.rfind('/', end - 1);
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    strName.assign(strPath, start, end - start);
}
}  // namespace

std::string CContentContainerBuffer::FolderPath(std::string strPath)
{
    while (strPath.size() > 1 && strPath.back() == '/')
        strPath.pop_back();
    if (strPath.empty())
        strPath = "/";
    return strPath;
}

CContentContainerBuffer::CContentContainerBuffer(const CContentContainerWriterPtr& ptrWriter)
    : m_ptrWriter(ptrWriter), m_nBatchSize(kBatchSize / int32_t(kShards))
{
}

CContentContainerBuffer::~CContentContainerBuffer() {}

CZuError CContentContainerBuffer::SetFormatter(const IContentContainerFormatterPtr& ptrFormatter)
{
    std::atomic_store(&m_ptrFormatter, ptrFormatter);
    return CZuError::Success();
}

CZuError CContentContainerBuffer::Process(const CItemPtr& ptrItem)
{
    return AddItem(ptrItem);
}

CZuError CContentContainerBuffer::AddItem(const CItemPtr& ptrItem)
{
    if (!ptrItem)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No item");
    LOG(7, "Dirchange Buffer : Adding Item [%s]", ptrItem->GetSourceFullyQualifiedItemName().c_str());
    const IContentContainerFormatterPtr ptrFormatter = std::atomic_load(&m_ptrFormatter);
    if (!ptrFormatter)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "No SQLiteDirchange Formatter Assigned.");
    KJ::CContentContainer::SRow row;
    CZuError error = MakeRow(*ptrFormatter, ptrItem, row);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot write [%s] to the Dirchange", ptrItem->GetSourceFullyQualifiedItemName().c_str());
    SShard& shard = m_shards[ShardOfThisThread(kShards)];
    std::vector<KJ::CContentContainer::SRow> batch;
    {
        std::lock_guard<std::mutex> lock(shard.lock);
        // The folder's document goes with the first of its rows in a batch only: the rows of a
        // batch are written in order, so the rows after it find the folder's row made.
        if (shard.pending.empty() || shard.pending.back().strParent != row.strParent)
        {
            error = ptrFormatter->CreateParentMetadata(ptrItem, row.strParentMetadata);
            if (error.IsError())
                return error.Push(FXLOC, "Cannot write [%s] to the Dirchange",
                                  ptrItem->GetSourceFullyQualifiedItemName().c_str());
        }
        if (shard.pending.capacity() == 0)
            shard.pending.reserve(size_t(m_nBatchSize));
        shard.pending.push_back(std::move(row));
        if (shard.pending.size() < size_t(m_nBatchSize))
            return CZuError::Success();
        batch.swap(shard.pending);
    }
    // A full batch is handed over outside the lock: while the writer has no room for it, the
    // other threads go on filling the next one.
    error = Submit(std::move(batch));
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CContentContainerBuffer::FlushItems()
{
    CZuError error = CZuError::Success();
    for (SShard& shard : m_shards)
    {
        std::lock_guard<std::mutex> lock(shard.lock);
        error = SubmitLocked(shard);
        if (error.IsError())
            break;
    }
    if (!error.IsError() && m_ptrWriter)
        error = m_ptrWriter->Flush();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

size_t CContentContainerBuffer::GetPendingCount() const
{
    size_t nRows = m_ptrWriter ? m_ptrWriter->GetPendingCount() : 0;
    for (const SShard& shard : m_shards)
    {
        std::lock_guard<std::mutex> lock(shard.lock);
        nRows += shard.pending.size();
    }
    return nRows;
}

CZuError CContentContainerBuffer::MakeRow(const IContentContainerFormatter& formatter, const CItemPtr& ptrItem,
                                          KJ::CContentContainer::SRow& row) const
{
    row.strParent = FolderPath(ptrItem->GetSourceFullyQualifiedParentFolder());
    row.bFolder = ptrItem->IsFolder();
    CZuError error = CZuError::Success();
    if (row.bFolder)
    {
        row.strPath = FolderPath(ptrItem->GetSourceFullyQualifiedItemName());
        // A folder row made earlier as the parent of an item takes the collect mark of a
        // folder the scan selected, and the folder's own document where it records the folder's
        // device (the parent's document made from an item cannot: see CreateParentMetadata).
        row.bUpdateIfPresent = ptrItem->isSelected() || (ptrItem->GetFileId() != 0 && ptrItem->IsReadAtSourcePath());
        error = formatter.CreateFolderMetadata(ptrItem, row.strMetadata);
    }
    else
    {
        AssignName(ptrItem->GetSourceFullyQualifiedItemName(), row.strName);
        error = formatter.CreateMetadata(ptrItem, row.strMetadata);
    }
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CContentContainerBuffer::SubmitLocked(SShard& shard)
{
    if (shard.pending.empty())
        return CZuError::Success();
    std::vector<KJ::CContentContainer::SRow> batch;
    batch.swap(shard.pending);
    CZuError error = Submit(std::move(batch));
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CContentContainerBuffer::Submit(std::vector<KJ::CContentContainer::SRow>&& batch)
{
    if (!m_ptrWriter)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "The Dirchange buffer has no container");
    LOG(4, "Flushing Items to the Database in thread [%u]", (unsigned)FXThread::GetCurrentThreadId());
    // The writer keeps the batch, written or not.
    CZuError error = m_ptrWriter->Submit(std::move(batch));
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CContentContainerBuffer::Close()
{
    CZuError error = FlushItems();
    if (error.IsError())
        return error.Push(FXLOC);
    error = m_ptrWriter->GetContainer()->FlushQueue();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}
