// IncrementalDirChange: the dir-change writer of one output group.
#include "Scan/IncrementalDirChange.h"

#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/MakeNoThrow.h"
#include "Platform/JobManager/ISendEventInterface.h"
#include "Platform/ScanEngine/CPathCacheFlatFileIndex.h"
#include "Platform/ScanEngine/CPathCacheFlatFileIndexBuffer.h"
#include "Platform/TrueUp/CTrueUpDirChangeItemDataImpl.h"
#include "Scan/CDirChangeItemInfoImpl.h"
#include "Scan/CDirChangeItemInfoV2Impl.h"
#include "Scan/SXScannerConfigurationBagId.h"

IncrementalDirChange::IncrementalDirChange() : IncrementalDirChange(0, 0, false, false) {}

IncrementalDirChange::IncrementalDirChange(int64_t llJobId, int32_t nCollectFileIndex, bool bTrueUp, bool bSecondVersion)
    : CItemConsumer(llJobId),
      m_llJobId(llJobId),
      m_nCollectFileIndex(nCollectFileIndex),
      m_bTrueUp(bTrueUp),
      m_bSecondVersion(bSecondVersion)
{
    std::shared_ptr<CPathCacheFlatFileIndex> ptrIndex = GetDirChangeIndex();
    if (!ptrIndex)
    {
        LOG(1, "No dir-change index is open: this DirChange writer records nothing");
        return;
    }
    m_ptrBuffer = MakeNoThrow<CPathCacheFlatFileIndexBuffer>(ptrIndex);
    if (!m_ptrBuffer)
        LOG(-1, "Failed to allocate memory for DirChange buffer object (job %lld)", (long long)m_llJobId);
}

IncrementalDirChange::~IncrementalDirChange() {}

std::shared_ptr<CPathCacheFlatFileIndexBuffer> IncrementalDirChange::GetBuffer() const
{
    std::lock_guard<std::mutex> guard(m_bufferLock);
    return m_ptrBuffer;
}

CZuError IncrementalDirChange::MakeItemInfo(const CItemPtr& ptrItem, FVBasePtr& ptrInfo) const
{
    CBagPtr ptrBag = ptrItem->GetItemBag();
    // Most items carry neither key: asking first spares the read its "not found" error.
    uint32_t uFrequency = 0;
    if (ptrBag && ptrBag->Exists(SXScannerConfigurationBagId::idItemDirChangeBackupFrequency))
        ptrBag->Read(SXScannerConfigurationBagId::idItemDirChangeBackupFrequency, uFrequency);
    bool bACLOnly = false;
    if (IsACLOnlyBackupEnabled() && !ptrItem->IsFolder() && ptrBag &&
        ptrBag->Exists(SXScannerConfigurationBagId::idItemDirChangeACLOnly))
        ptrBag->Read(SXScannerConfigurationBagId::idItemDirChangeACLOnly, bACLOnly);
    const eDirChangeItemBackupFrequency eFrequency = static_cast<eDirChangeItemBackupFrequency>(uFrequency & 0xFu);
    if (m_bTrueUp)
    {
        std::string strDataVersion;
        if (ptrBag && ptrBag->Exists(SXScannerConfigurationBagId::idItemDataVersionGuidForTrueUp))
            ptrBag->Read(SXScannerConfigurationBagId::idItemDataVersionGuidForTrueUp, strDataVersion);
        ptrInfo = MakeNoThrow<CTrueUpDirChangeItemDataImpl>(
            ptrItem->GetLastWriteTime(), ptrItem->GetLastChangeTime(), ptrItem->GetFileSize(), ptrItem->isSelected(),
            false, m_nCollectFileIndex, uint32_t(eFrequency), 0, strDataVersion, ptrItem->IsOffline(), bACLOnly);
    }
    else if (m_bSecondVersion)
        ptrInfo = MakeNoThrow<CDirChangeItemInfoV2Impl>(ptrItem->GetLastChangeTime(), ptrItem->isSelected(),
                                                        m_nCollectFileIndex, eFrequency, bACLOnly);
    else
        ptrInfo = MakeNoThrow<CDirChangeItemInfoImpl>(ptrItem->isSelected(), m_nCollectFileIndex, eFrequency, bACLOnly);
    if (!ptrInfo)
        return FXErrorUtil::ErrorWin32(FXLOC, 14);
    return CZuError::Success();
}

CZuError IncrementalDirChange::Process(const CItemPtr& ptrItem)
{
    if (!ptrItem)
        return FXErrorUtil::ErrorWin32(FXLOC, 87, "No item");
    const bool bFolder = ptrItem->IsFolder();
    LOG(7, "Processing DirChange item [%d]", bFolder ? 1 : 0);
    FVBasePtr ptrInfo;
    CZuError error = MakeItemInfo(ptrItem, ptrInfo);
    if (error.IsError())
        return error.Push(FXLOC);
    const std::string& strPath = ptrItem->GetSourceFullyQualifiedItemName();
    LOG(5, "DC:::[%s]", strPath.c_str());
    std::shared_ptr<CPathCacheFlatFileIndexBuffer> ptrBuffer = GetBuffer();
    if (!ptrBuffer)
        return FXErrorUtil::ErrorWin32(FXLOC, 6, "No DirChange buffer for [%s]", strPath.c_str());
    error = bFolder ? ptrBuffer->AddFolder(strPath, FXLOC, "Process", ptrInfo)
                    : ptrBuffer->AddFile(strPath, FXLOC, "Process", ptrInfo);
    if (error.IsError())
    {
        const std::string strFile = ptrBuffer->GetCurrentBackingFilePath();
        CZuError cause = FXErrorUtil::ErrorEventMessage(FXLOC, kEventCannotWriteWorkFile);
        cause << strFile.c_str();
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
    std::shared_ptr<CPathCacheFlatFileIndexBuffer> ptrBuffer = GetBuffer();
    if (!ptrBuffer)
        return FXErrorUtil::ErrorWin32(FXLOC, 6, "No DirChange buffer for [%s]", strPath.c_str());
    return bIsFile ? ptrBuffer->AddFile(strPath, FXLOC, "Process", ptrInfo)
                   : ptrBuffer->AddFolder(strPath, FXLOC, "Process", ptrInfo);
}

CZuError IncrementalDirChange::FlushBuffer()
{
    std::shared_ptr<CPathCacheFlatFileIndexBuffer> ptrBuffer = GetBuffer();
    if (!ptrBuffer)
        return FXErrorUtil::ErrorWin32(FXLOC, 6, "No DirChange buffer to flush");
    CZuError error = ptrBuffer->FlushBuffer();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError IncrementalDirChange::CloseFile()
{
    LOG(7, "Closing DirChange file (buffer object)");
    std::shared_ptr<CPathCacheFlatFileIndexBuffer> ptrBuffer;
    {
        std::lock_guard<std::mutex> guard(m_bufferLock);
        ptrBuffer.swap(m_ptrBuffer);
    }
    if (!ptrBuffer)
        return CZuError::Success();
    // Records added after the last flush (full-only items, items re-fed by the comparison) must
    // reach the image: they are written before the buffer goes.
    CZuError error = ptrBuffer->FlushBuffer();
    if (error.IsError())
        return error.Push(FXLOC, "Failed to write to '%s'", ptrBuffer->GetCurrentBackingFilePath().c_str());
    return CZuError::Success();
}
