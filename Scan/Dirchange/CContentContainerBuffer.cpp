#include "Scan/Dirchange/CContentContainerBuffer.h"

#include "Base/CLogWriter.h"
#include "Base/CTimeStamp.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/FXThread.h"

#include <utility>

std::string CContentContainerBuffer::FolderPath(const std::string& strPath)
{
    std::string strFolder = strPath;
    while (strFolder.size() > 1 && strFolder.back() == '/')
        strFolder.pop_back();
    if (strFolder.empty())
        strFolder = "/";
    return strFolder;
}

CContentContainerBuffer::CContentContainerBuffer(const CContentContainerWriterPtr& ptrWriter)
    : m_ptrWriter(ptrWriter), m_nBatchSize(kBatchSize)
{
}

CContentContainerBuffer::~CContentContainerBuffer() {}

CZuError CContentContainerBuffer::SetFormatter(const IContentContainerFormatterPtr& ptrFormatter)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_ptrFormatter = ptrFormatter;
    return CZuError::Success();
}

CZuError CContentContainerBuffer::Process(const CItemPtr& ptrItem)
{
    return AddItem(ptrItem);
}

CZuError CContentContainerBuffer::AddItem(const CItemPtr& ptrItem)
{
    if (!ptrItem)
        return FXErrorUtil::ErrorWin32(FXLOC, 87, "No item");
    LOG(7, "Dirchange Buffer : Adding Item [%s]", ptrItem->GetSourceFullyQualifiedItemName().c_str());
    KJ::CContentContainer::SRow row;
    CZuError error = MakeRow(ptrItem, row);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot write [%s] to the Dirchange", ptrItem->GetSourceFullyQualifiedItemName().c_str());
    std::lock_guard<std::mutex> lock(m_lock);
    m_pending.push_back(std::move(row));
    if (m_pending.size() < size_t(m_nBatchSize))
        return CZuError::Success();
    error = SubmitLocked();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CContentContainerBuffer::FlushItems()
{
    std::lock_guard<std::mutex> lock(m_lock);
    CZuError error = SubmitLocked();
    if (!error.IsError() && m_ptrWriter)
        error = m_ptrWriter->Flush();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

size_t CContentContainerBuffer::GetPendingCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_pending.size() + (m_ptrWriter ? m_ptrWriter->GetPendingCount() : 0);
}

CZuError CContentContainerBuffer::MakeRow(const CItemPtr& ptrItem, KJ::CContentContainer::SRow& row) const
{
    IContentContainerFormatterPtr ptrFormatter;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        ptrFormatter = m_ptrFormatter;
    }
    if (!ptrFormatter)
        return FXErrorUtil::ErrorWin32(FXLOC, 774, "No SQLiteDirchange Formatter Assigned.");
    row.strParent = FolderPath(ptrItem->GetSourceFullyQualifiedParentFolder());
    CZuError error = ptrFormatter->CreateParentMetadata(ptrItem, row.strParentMetadata);
    if (error.IsError())
        return error.Push(FXLOC);
    row.bFolder = ptrItem->IsFolder();
    if (row.bFolder)
    {
        row.strPath = FolderPath(ptrItem->GetSourceFullyQualifiedItemName());
        // A folder row made earlier as the parent of an item takes the collect mark of a
        // folder the scan selected; anything else stays as it is.
        row.bUpdateIfPresent = ptrItem->isSelected();
        error = ptrFormatter->CreateFolderMetadata(ptrItem, row.strMetadata);
    }
    else
    {
        std::string strFolder;
        FXErrorUtil::Ignore(FXPath::SplitParentPath(ptrItem->GetSourceFullyQualifiedItemName(), strFolder, row.strName),
                            FXLOC, "only the name is used");
        error = ptrFormatter->CreateMetadata(ptrItem, row.strMetadata);
    }
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CContentContainerBuffer::SubmitLocked()
{
    if (!m_ptrWriter)
        return FXErrorUtil::ErrorWin32(FXLOC, 774, "The Dirchange buffer has no container");
    if (m_pending.empty())
        return CZuError::Success();
    LOG(4, "Flushing Items to the Database in thread [%u]", (unsigned)FXThread::GetCurrentThreadId());
    std::vector<KJ::CContentContainer::SRow> batch;
    batch.reserve(size_t(m_nBatchSize));
    batch.swap(m_pending);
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
