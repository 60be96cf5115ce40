// CScanJobSnapCatalog: the mount-path records of the collect files, the reuse file
// "reusecollect.qdf" and the DC-freeze state of the snapshot job.
#include <cerrno>
#include <cstring>

#include "Base/CAtomicFileWriter.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/Index/CJobInfoMetadataReaderManager.h"
#include "Platform/ScanEngine/CBasicPathEnumerator.h"
#include "Platform/ScanEngine/CFlatCollectFile.h"
#include "Platform/ScanEngine/CFlatCollectFileWithAncestors.h"
#include "Platform/ScanEngine/CItemConsumerChain.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/COutputResources.h"
#include "Scan/CPostProcessingOptions.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/CScanJobSnapCatalog.h"
#include "Scan/CSnapReuseFile.h"
#include "Scan/DummyItem.h"
#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

namespace
{
// The source mount path of the snapshot that holds a local path: of the mounts whose local path
// holds it, the one with the longest local path (nested mounts: the deepest holds the volume).
bool FindHoldingMount(const KhSnapBackupManager::StringMap& mapMounts, const std::string& strLocalPath,
                      std::string& strSourceMount)
{
    size_t nBest = 0;
    bool bFound = false;
    for (const auto& entry : mapMounts)
    {
        if (!FXPath::IsDescendantOf(strLocalPath, entry.second, true))
            continue;
        if (!bFound || entry.second.size() > nBest)
        {
            strSourceMount = entry.first;
            nBest = entry.second.size();
            bFound = true;
        }
    }
    return bFound;
}
}  // namespace

CZuError CScanJobSnapCatalog::AddAncestorsToArchiveCollectFile()
{
    return AddAncestorsToArchiveCollectFile(false);
}

CZuError CScanJobSnapCatalog::AddAncestorsToArchiveCollectFile(bool bRealRecords)
{
    if (!m_ptrScanJobCallback || !m_ptrSnapBackupManager)
        return CZuError::Success();
    std::shared_ptr<CFlatCollectFileWithAncestors> ptrAncestors = m_ptrScanJobCallback->GetAncestorConsumer();
    const KhSnapBackupManager::StringMap& mapMounts = m_ptrSnapBackupManager->GetMountPathMap();
    for (const COutputResources& group : m_ptrScanJobCallback->GetListOutputGroupsRef())
    {
        LOG(2, "Prepare mount path entry for collect file %d (%s).", group.m_nIndex, group.m_strSourceVolume.c_str());
        const std::string strLocal = LocalPathOf(group.m_strSourceVolume);
        std::string strMount;
        if (!FindHoldingMount(mapMounts, strLocal, strMount))
        {
            LOG(-1, "Can't find volume for S:%s L:%s", group.m_strSourceVolume.c_str(), strLocal.c_str());
            continue;
        }
        std::shared_ptr<CFlatCollectFile> ptrCollect = getItemConsumerInstanceOf<CFlatCollectFile>(group.m_ptrCollectConsumer);
        if (!ptrCollect)
        {
            LOG(-1, "Can't find CFlatCollectFile interface of collect %d for '%s'", group.m_nIndex, strMount.c_str());
            continue;
        }
        // A record that cannot be written would leave the copy without the volume's mount path.
        // The mount path in the name encoding, as every collect line holds a path: a mount point
        // made with a line break in its name stays one record.
        const std::string strEncodedMount = escapeFileName(strMount);
        CZuError error = ptrCollect->RawWriteItem(bRealRecords ? strEncodedMount : "?F?" + strEncodedMount, 0);
        if (error.IsError())
        {
            SendJobEvent(FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kWorkFileUnusable) << ptrCollect->GetFileName().c_str());
            return error.Push(FXLOC, "Writing the mount-path record of [%s] failed", strMount.c_str());
        }
        if (bRealRecords)
        {
            LOG(2, "Added REAL record for mount path %s", strMount.c_str());
            continue;
        }
        LOG(2, "Added record for mount path %s", strMount.c_str());
        if (!ptrAncestors)
            continue;
        // The ancestor writer records the mount path and every folder above it. A block-level
        // volume's mount path is its image file, an item and no folder: the writer gets the image,
        // so that only the folders above it are recorded.
        CItemPtr ptrItem;
        CBasicPathEnumerator enumerator;
        std::string strPath = strMount;
        if (enumerator.GetItemByPath(strMount, strMount, ptrItem).IsError() || !ptrItem || ptrItem->IsFolder())
        {
            ptrItem.reset();
            FXPath::Append(strPath, "content");
            if (enumerator.GetItemByPath(strPath, strPath, ptrItem).IsError() || !ptrItem)
                ptrItem = std::make_shared<DummyItem>(strPath, false);
        }
        FXErrorUtil::Ignore(ptrAncestors->Process(ptrItem), FXLOC, "the writer records folders of any item it gets");
        LOG(2, "added item to process ancestor %s for %s", strPath.c_str(), strMount.c_str());
    }
    return CZuError::Success();
}

CZuError CScanJobSnapCatalog::SaveSnapInformation()
{
    if (!m_ptrScanJobCallback || !m_ptrFileNameFactory || !m_ptrSnapBackupManager)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "The job has no callback, file names or snapshot backup manager");
    const std::string strFile = m_ptrFileNameFactory->GetSnapInformation();
    int nStreams = m_ptrScanJobCallback->GetNumStreams();
    if (nStreams < 1)
    {
        std::shared_ptr<CPostProcessingOptions> ptrPostOptions;
        if (!m_ptrScanJobCallback->GetPostProcessingOptionsInstance(ptrPostOptions).IsError() && ptrPostOptions)
            nStreams = ptrPostOptions->getNumberOfStreamsConfigured();
        if (nStreams < 1)
            nStreams = 1;
    }
    int nGroups = 0, nCollectFiles = 0;
    long long llItems = 0, llDeleted = 0;
    unsigned long long ullBytes = 0, ullFolders = 0;
    CZuError error = m_ptrScanJobCallback->GetScanStats(nGroups, nCollectFiles, llItems, ullBytes, ullFolders, llDeleted);
    if (error.IsError())
        return error.Push(FXLOC);

    CSnapReuseFile reuse;
    reuse.nStreams = nStreams;
    reuse.nNextCollectFileNum = nGroups;
    reuse.nSkipCol = 0;
    reuse.llSizeOfBackup = int64_t(llItems);
    for (const COutputResources& group : m_ptrScanJobCallback->GetListOutputGroupsRef())
    {
        uint64_t ullArchiveFileId = 0;
        error = m_ptrSnapBackupManager->GetArchvieIDForSourcePath(group.m_strSourceVolume, ullArchiveFileId);
        if (FXErrorUtil::IsWin32(error, FXWin32::kNotFound))
        {
            LOG(-1, "ArhciveID not found for source path [%s] collect file %d", group.m_strSourceVolume.c_str(), group.m_nIndex);
            continue;
        }
        if (error.IsError())
        {
            LOG(-1, "GetArchvieIDForSourcePath fail for source path [%s] collect file %d : %s", group.m_strSourceVolume.c_str(),
                group.m_nIndex, error.AsString().c_str());
            continue;
        }
        LOG(2, "For collect [%d] with sourcePath [%s] archiveID is %lld", group.m_nIndex, group.m_strSourceVolume.c_str(),
            static_cast<long long>(ullArchiveFileId));
        reuse.collectArchiveIds.emplace_back(group.m_nIndex, ullArchiveFileId);
    }
    // The copy of the snapshot job reads the file back by its own rule: values it would refuse
    // are not written, and the catalog fails naming them.
    std::string strText;
    error = reuse.Format(strText);
    if (error.IsError())
    {
        SendJobEvent(FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kWorkFileUnusable) << strFile.c_str());
        return error.Push(FXLOC, "Fail to write SNAP information file [%s]", strFile.c_str());
    }

    // Written whole or not at all: a copy never reads a cut-short file.
    CAtomicFileWriter writer(strFile, 0640);
    error = writer.Open();
    if (error.IsError())
    {
        SendJobEvent(FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kWorkFileUnusable) << strFile.c_str());
        return error.Push(FXLOC, "Fail to open SNAP information file [%s]", strFile.c_str());
    }
    error = writer.Write(strText);
    if (!error.IsError())
        error = writer.Commit();
    if (error.IsError())
    {
        writer.Abort();
        SendJobEvent(FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kWorkFileUnusable) << strFile.c_str());
        return error.Push(FXLOC, "Fail to write SNAP information file [%s]", strFile.c_str());
    }

    error = m_ptrSnapBackupManager->SaveSnapInfo(m_ptrFileNameFactory);
    if (error.IsError())
    {
        LOG(-1, "Fail to save SNAP information:%s", error.AsString().c_str());
        return error.Push(FXLOC);
    }
    return CZuError::Success();
}

CZuError CScanJobSnapCatalog::GetDCFreezeForSnapJob()
{
    if (!m_ptrScannerOptions)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed);
    std::shared_ptr<CJobInfoMetadataReaderManager> ptrReaders = MakeNoThrow<CJobInfoMetadataReaderManager>(
        m_strStowkeepName, m_llJobId, m_llSnapJobId, m_uRealmsetId, m_uApplicationNumber,
        uint32_t(m_nRefTime), 0);
    if (!ptrReaders)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    bool bFreezed = false;
    CZuError error = ptrReaders->GetValueForKey(std::string(), idDCFreezeDoneByQDFSSnap.Text(), bFreezed, 0);
    if (error.IsError() && !FXErrorUtil::IsWin32(error, FXWin32::kNotFound))
    {
        LOG(-1, "Couldn't get idDCFreezeDoneByQDFSSnap option, likely it is not set");
        return error.Push(FXLOC);
    }
    if (bFreezed != m_bDCFreezed)
    {
        m_bDCFreezed = bFreezed;
        CBagPtr ptrBag = GetOptionsBag();
        if (ptrBag)
            idDCFreezeDoneByQDFSSnap.Write(*ptrBag, m_bDCFreezed);
        LOG(0, "DC freeze is set to: %s", m_bDCFreezed ? "True" : "False");
    }
    return CZuError::Success();
}
