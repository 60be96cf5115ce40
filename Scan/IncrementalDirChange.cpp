// IncrementalDirChange: the dir-change writer of one output group.
#include "Scan/IncrementalDirChange.h"

#include <string.h>

#include <algorithm>
#include <atomic>

#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/JobManager/ISendEventInterface.h"
#include "Platform/ScanEngine/CPathCacheFlatFileIndex.h"
#include "Platform/ScanEngine/CPathCacheFlatFileIndexBuffer.h"
#include "Platform/ScanEngine/CScanThreads.h"
#include "Platform/TrueUp/CTrueUpDirChangeItemDataImpl.h"
#include "Scan/CDirChangeItemInfoImpl.h"
#include "Scan/CDirChangeItemInfoV2Impl.h"
#include "Scan/SXScannerConfigurationBagId.h"

IncrementalDirChange::IncrementalDirChange() : IncrementalDirChange(0, 0, false, false) {}

IncrementalDirChange::IncrementalDirChange(int64_t llJobId, int32_t nCollectFileIndex, bool bTrueUp, bool bSecondVersion)
    : CItemConsumer(llJobId),
      m_ptrIndex(GetDirChangeIndex()),
      m_bClosed(false),
      m_llJobId(llJobId),
      m_nCollectFileIndex(nCollectFileIndex),
      m_bTrueUp(bTrueUp),
      m_bSecondVersion(bSecondVersion)
{
    if (!m_ptrIndex)
        LOG(1, "No dir-change index is open: this DirChange writer records nothing");
}

IncrementalDirChange::~IncrementalDirChange() {}

CZuError IncrementalDirChange::Add(const std::string& strPath, const FVBasePtr& ptrInfo, bool bIsFile,
                                   std::string& strBackingFile)
{
    // A quarter of the default record limit (the buffers of four threads hold what one buffer
    // did), and half its bytes, so that buffers of ordinary paths fill by their record count.
    static const size_t kThreadMaxRecords = CPathCacheFlatFileIndexBuffer::kMaxRecords / 4;
    static const size_t kThreadMaxBytes = CPathCacheFlatFileIndexBuffer::kMaxBytes / 2;
    SThreadBuffer& slot = m_buffers.Get();
    std::lock_guard<std::mutex> guard(slot.lock);
    if (!slot.ptrBuffer)
    {
        bool bClosed = false;
        {
            std::lock_guard<std::mutex> closing(m_bufferLock);
            bClosed = m_bClosed;
        }
        if (m_ptrIndex && !bClosed)
        {
            slot.ptrBuffer = MakeNoThrow<CPathCacheFlatFileIndexBuffer>(m_ptrIndex, kThreadMaxRecords, kThreadMaxBytes);
            if (!slot.ptrBuffer)
                LOG(-1, "Failed to allocate memory for DirChange buffer object (job %lld)", (long long)m_llJobId);
        }
        if (!slot.ptrBuffer)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidHandle, "No DirChange buffer for [%s]", strPath.c_str());
    }
    // The item is named by the line that records it: the buffer's error adds no text of its own.
    CZuError error = bIsFile ? slot.ptrBuffer->AddFile(strPath, FXLOC, nullptr, ptrInfo)
                             : slot.ptrBuffer->AddFolder(strPath, FXLOC, nullptr, ptrInfo);
    if (error.IsError())
        strBackingFile = slot.ptrBuffer->GetCurrentBackingFilePath();
    return error;
}

CZuError IncrementalDirChange::MakeItemInfo(const CItemPtr& ptrItem, FVBasePtr& ptrInfo) const
{
    // Most items carry no bag and neither key: none is made and no error is built for them.
    const CBagPtr ptrBag = ptrItem->PeekItemBag();
    int32_t nFrequency = 0;
    bool bACLOnly = false;
    if (ptrBag)
    {
        SXScannerConfigurationBagId::idItemDirChangeBackupFrequency.TryRead(*ptrBag, nFrequency);
        if (IsACLOnlyBackupEnabled() && !ptrItem->IsFolder())
            SXScannerConfigurationBagId::idItemDirChangeACLOnly.TryRead(*ptrBag, bACLOnly);
    }
    const eDirChangeItemBackupFrequency eFrequency =
        CDirChangeItemInfo::FrequencyOfBagValue(nFrequency < 0 ? 0u : uint32_t(nFrequency));
    // A folder's record keeps the folder's identity, so that the next job tells another folder
    // moved to its path from the one recorded there (from the status the walk read); a file's
    // record where the job records files' identities. Not of an item read through a snapshot or
    // another mapping: a snapshot's items keep their inode numbers from one snapshot to the next
    // only where the snapshot provider keeps them. A file's identity comes with its size: a file
    // rewritten in place with its older times put back keeps its identity.
    CDirChangeItemIdentity identity =
        (ptrItem->IsFolder() || m_bFileIdentity) && ptrItem->GetFileId() != 0 && ptrItem->IsReadAtSourcePath()
            ? CDirChangeItemIdentity(ptrItem->GetDeviceId(), ptrItem->GetFileId())
            : CDirChangeItemIdentity();
    if (identity.IsSet() && !ptrItem->IsFolder())
        identity.SetSize(ptrItem->GetFileSize());
    if (m_bTrueUp)
    {
        std::string strDataVersion;
        if (ptrBag)
            SXScannerConfigurationBagId::idItemDataVersionGuidForTrueUp.TryRead(*ptrBag, strDataVersion);
        std::shared_ptr<CTrueUpDirChangeItemDataImpl> ptrTrueUp = MakeNoThrow<CTrueUpDirChangeItemDataImpl>(
            ptrItem->GetLastWriteTime(), ptrItem->GetLastChangeTime(), ptrItem->GetFileSize(), ptrItem->isSelected(),
            false, m_nCollectFileIndex, uint32_t(eFrequency), 0, strDataVersion, ptrItem->IsOffline(), bACLOnly);
        if (ptrTrueUp)
            ptrTrueUp->SetIdentity(identity);
        ptrInfo = ptrTrueUp;
    }
    else if (!m_bSecondVersion)
    {
        // The information only lives while its record is formatted: a thread fills its one object
        // again unless someone still holds it.
        thread_local std::shared_ptr<CDirChangeItemInfoImpl> t_ptrInfo;
        if (t_ptrInfo && t_ptrInfo.use_count() == 1)
        {
            t_ptrInfo->SetIsSelected(ptrItem->isSelected());
            t_ptrInfo->SetCollectFileId(m_nCollectFileIndex);
            t_ptrInfo->SetBackupFrequency(eFrequency);
            t_ptrInfo->SetACLOnly(bACLOnly);
            t_ptrInfo->SetIsDeleted(false);
        }
        else
            t_ptrInfo = MakeNoThrow<CDirChangeItemInfoImpl>(ptrItem->isSelected(), m_nCollectFileIndex, eFrequency, bACLOnly);
        if (t_ptrInfo)
            t_ptrInfo->SetIdentity(identity);
        ptrInfo = t_ptrInfo;
    }
    else
    {
        std::shared_ptr<CDirChangeItemInfoV2Impl> ptrV2 = MakeNoThrow<CDirChangeItemInfoV2Impl>(
            ptrItem->GetLastChangeTime(), ptrItem->isSelected(), m_nCollectFileIndex, eFrequency, bACLOnly);
        if (ptrV2)
            ptrV2->SetIdentity(identity);
        ptrInfo = ptrV2;
    }
    if (!ptrInfo)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    return CZuError::Success();
}

CZuError IncrementalDirChange::Process(const CItemPtr& ptrItem)
{
    if (!ptrItem)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No item");
    const bool bFolder = ptrItem->IsFolder();
    LOG(7, "Processing DirChange item [%d]", bFolder ? 1 : 0);
    if (!bFolder && IsFoldersOnly())
    {
        bool bInclude = false;
        CBagPtr ptrItemBag = ptrItem->PeekItemBag();
        if (!ptrItemBag || !SXScannerConfigurationBagId::idItemIncludeFiles.TryRead(*ptrItemBag, bInclude) || !bInclude)
            return CItemConsumer::Process(ptrItem);
    }
    FVBasePtr ptrInfo;
    CZuError error = MakeItemInfo(ptrItem, ptrInfo);
    if (error.IsError())
        return error.Push(FXLOC);
    const std::string& strPath = ptrItem->GetSourceFullyQualifiedItemName();
    LOG(5, "DC:::[%s]", strPath.c_str());
    std::string strFile;
    error = Add(strPath, ptrInfo, !bFolder, strFile);
    if (error.IsError())
    {
        if (strFile.empty())
            return error; // no buffer to write to
        // A path the image may not hold (the next job could not load it) is refused before
        // anything of it is written: the item fails, the image stays whole.
        if (FXErrorUtil::IsWin32(error, FXWin32::kInvalidParameter))
            return error.Push(FXLOC, "The item is not recorded in the dir-change image");
        CZuError cause = FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kWorkFileWriteFailed);
        cause << strFile.c_str();
        // A failure of the system (a full disk) adds its errno text.
        if (FXErrorUtil::IsErrNo(error))
            cause << strerror(FXErrorUtil::GetErrNo(error));
        std::shared_ptr<ISendEventInterface> ptrEvents = ISendEventInterface::GetInstance();
        if (ptrEvents)
            ptrEvents->SetPendingCause(cause, 0);
        return error.Push(FXLOC, "Failed to write to '%s'", strFile.c_str());
    }
    error = CItemConsumer::Process(ptrItem);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError IncrementalDirChange::AddItem(const std::string& strPath, const FVBasePtr& ptrInfo, bool bIsFile)
{
    std::string strFile;
    return Add(strPath, ptrInfo, bIsFile, strFile);
}

CZuError IncrementalDirChange::FlushBuffer()
{
    {
        std::lock_guard<std::mutex> closing(m_bufferLock);
        if (!m_ptrIndex || m_bClosed)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidHandle, "No DirChange buffer to flush");
    }
    std::vector<std::shared_ptr<CPathCacheFlatFileIndexBuffer>> buffers;
    for (SThreadBuffer* pSlot : m_buffers.All())
    {
        std::lock_guard<std::mutex> guard(pSlot->lock);
        if (pSlot->ptrBuffer)
            buffers.push_back(pSlot->ptrBuffer);
    }
    CZuError error = FlushSideBySide(buffers);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError IncrementalDirChange::FlushSideBySide(const std::vector<std::shared_ptr<CPathCacheFlatFileIndexBuffer>>& buffers)
{
    // Each thread's buffer is sorted and written by a thread of its own: the scan threads'
    // buffers are flushed when the scan has ended, on the job's thread otherwise alone. The runs
    // are left unmerged: writing the image (or comparing) merges them all once.
    static const size_t kMaxFlushThreads = 16;
    std::atomic<size_t> next(0);
    std::mutex lock;
    CZuError first;
    auto flush = [&]() {
        for (size_t i; (i = next.fetch_add(1)) < buffers.size();)
        {
            CZuError error = buffers[i]->FlushBufferWithoutMerge();
            std::lock_guard<std::mutex> guard(lock);
            if (error.IsError() && !first.IsError())
                first = error;
        }
    };
    const int nThreads = int(std::min(buffers.size(), kMaxFlushThreads));
    CZuError error = nThreads > 1 ? CScanThreads::Run(nThreads, flush, CScanThreads::FailureHandler()) : CZuError();
    if (nThreads <= 1)
        flush();
    if (error.IsError())
        return error.Push(FXLOC);
    return first;
}

CZuError IncrementalDirChange::CloseFile()
{
    LOG(7, "Closing DirChange file (buffer object)");
    {
        std::lock_guard<std::mutex> closing(m_bufferLock);
        m_bClosed = true;
    }
    std::vector<std::shared_ptr<CPathCacheFlatFileIndexBuffer>> buffers;
    for (SThreadBuffer* pSlot : m_buffers.All())
    {
        std::lock_guard<std::mutex> guard(pSlot->lock);
        if (pSlot->ptrBuffer)
            buffers.push_back(std::move(pSlot->ptrBuffer));
    }
    // Records added after the last flush (full-only items, items re-fed by the comparison) must
    // reach the image: they are written before the buffers go.
    CZuError error = FlushSideBySide(buffers);
    if (error.IsError())
        return error.Push(FXLOC, "Failed to write to '%s'", buffers.front()->GetCurrentBackingFilePath().c_str());
    return CZuError::Success();
}
