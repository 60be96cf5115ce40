#include "Scan/Dirchange/CContentContainerBuffer.h"

#include "Base/CLogWriter.h"
#include "Base/CTimeStamp.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/FXThread.h"

namespace
{
bool IsNotFound(const CZuError& error)
{
    return FXErrorUtil::IsWin32(error, 1168);
}
}  // namespace

std::string CContentContainerBuffer::FolderPath(const std::string& strPath)
{
    std::string strFolder = strPath;
    while (strFolder.size() > 1 && strFolder.back() == '/')
        strFolder.pop_back();
    if (strFolder.empty())
        strFolder = "/";
    return strFolder;
}

CContentContainerBuffer::CContentContainerBuffer(const KJ::CContentContainerPtr& ptrContainer)
    : m_ptrContainer(ptrContainer), m_nBatchSize(kBatchSize)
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
    std::lock_guard<std::mutex> lock(m_lock);
    m_pendingItems.push_back(ptrItem);
    if (m_pendingItems.size() >= size_t(m_nBatchSize))
    {
        CZuError error = FlushLocked();
        if (error.IsError())
            return error.Push(FXLOC);
    }
    return CZuError::Success();
}

CZuError CContentContainerBuffer::FlushItems()
{
    std::lock_guard<std::mutex> lock(m_lock);
    CZuError error = FlushLocked();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

size_t CContentContainerBuffer::GetPendingCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_pendingItems.size();
}

CZuError CContentContainerBuffer::WriteItem(const CItemPtr& ptrItem, int64_t llNow, std::string& strCachedParent,
                                            int64_t& llCachedId)
{
    std::string strDocument;
    const std::string strParent = FolderPath(ptrItem->GetSourceFullyQualifiedParentFolder());
    if (strParent != strCachedParent)
    {
        int64_t llParentId = -1;
        CZuError error = m_ptrContainer->QueryFolderId(strParent, llParentId);
        if (IsNotFound(error))
        {
            error = m_ptrFormatter->CreateParentMetadata(ptrItem, strDocument);
            if (!error.IsError())
                error = m_ptrContainer->InsertFolder(strParent, strDocument, llNow, llParentId);
        }
        if (error.IsError())
            return error.Push(FXLOC);
        strCachedParent = strParent;
        llCachedId = llParentId;
    }
    const std::string strPath = ptrItem->IsFolder() ? FolderPath(ptrItem->GetSourceFullyQualifiedItemName())
                                                    : ptrItem->GetSourceFullyQualifiedItemName();
    if (!ptrItem->IsFolder())
    {
        std::string strFolder, strName;
        FXErrorUtil::Ignore(FXPath::SplitParentPath(strPath, strFolder, strName), FXLOC, "only the name is used");
        CZuError error = m_ptrFormatter->CreateMetadata(ptrItem, strDocument);
        int64_t llId = -1;
        if (!error.IsError())
            error = m_ptrContainer->InsertOrUpdateFile(llCachedId, strName, strDocument, llNow, llId);
        if (error.IsError())
            return error.Push(FXLOC);
        return CZuError::Success();
    }
    int64_t llId = -1;
    CZuError error = m_ptrContainer->QueryFolderId(strPath, llId);
    if (!IsNotFound(error))
    {
        // The row exists (made as the parent of an earlier item): a folder the scan selected
        // gets its collect mark, anything else stays as it is.
        if (!error.IsError() && ptrItem->isSelected())
        {
            error = m_ptrFormatter->CreateFolderMetadata(ptrItem, strDocument);
            if (!error.IsError())
                error = m_ptrContainer->UpdateFolderMetadata(llId, strDocument);
        }
        if (error.IsError())
            return error.Push(FXLOC);
        return CZuError::Success();
    }
    error = m_ptrFormatter->CreateFolderMetadata(ptrItem, strDocument);
    if (!error.IsError())
        error = m_ptrContainer->InsertFolder(strPath, strDocument, llNow, llId);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CContentContainerBuffer::FlushLocked()
{
    LOG(4, "Flushing Items to the Database in thread [%u]", (unsigned)FXThread::GetCurrentThreadId());
    if (!m_ptrContainer)
        return FXErrorUtil::ErrorWin32(FXLOC, 774, "The Dirchange buffer has no container");
    if (!m_ptrFormatter)
        return FXErrorUtil::ErrorWin32(FXLOC, 774, "No SQLiteDirchange Formatter Assigned.");
    const int64_t llNow = CTimeStamp::Now().AsSystemTime();
    FX::CDatabaseTransactionPtr ptrTransaction;
    CZuError error = m_ptrContainer->GetTransaction(ptrTransaction);
    if (error.IsError())
        return error.Push(FXLOC);
    std::string strCachedParent;
    int64_t llCachedId = -1;
    for (const CItemPtr& ptrItem : m_pendingItems)
    {
        error = WriteItem(ptrItem, llNow, strCachedParent, llCachedId);
        if (error.IsError())
            return error.Push(FXLOC, "Cannot write [%s] to the Dirchange", ptrItem->GetSourceFullyQualifiedItemName().c_str());
    }
    error = ptrTransaction->Commit();
    if (error.IsError())
        return error.Push(FXLOC);
    LOG(4, "Flushed %zu Items to the Database", m_pendingItems.size());
    m_pendingItems.clear();
    return CZuError::Success();
}

CZuError CContentContainerBuffer::Close()
{
    std::lock_guard<std::mutex> lock(m_lock);
    CZuError error = FlushLocked();
    if (error.IsError())
        return error.Push(FXLOC);
    error = m_ptrContainer->FlushQueue();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}
