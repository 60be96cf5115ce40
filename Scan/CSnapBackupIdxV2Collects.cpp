// CSnapBackupIdxV2: the collect files made from the snapshot job's index, and the download of
// ready-made collect files from the job's metadata.
#include <set>
#include <vector>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/BackupSet.h"
#include "Platform/Config/Instance.h"
#include "Platform/Config/QDClient.h"
#include "Platform/Index/CIndexToCollectFile.h"
#include "Platform/ScanEngine/CFlatCollectFile.h"
#include "Platform/ScanEngine/CItemConsumerChain.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/COutputResources.h"
#include "Scan/CScanJobSnapBackupCallback.h"
#include "Scan/CSnapBackupIdxV2.h"
#include "Scan/ISplitCollectFiles.h"

namespace
{
// The ids of the application record the index conversion is told.
struct SApplicationIds
{
    // Zero stands for an id that could not be found; the conversion is still started with it.
    uint64_t ullClientId = 0;
    uint64_t ullInstanceId = 0;
    uint64_t ullBackupSetId = 0;
    uint64_t ullAppType = 0;
};

// Looks up each id on its own, so a missing client, instance or backup set leaves its field at 0
// and does not stop the others. No error reaches the caller; only a failed client id is logged.
SApplicationIds ReadApplicationIds(const std::string& strApplicationId)
{
    SApplicationIds ids;
    ApplicationId applicationId(strApplicationId);
    // Here a nonzero return means failure, and the type is put back to 0 in case the call had
    // already written to it.
    if (applicationId.getAppType(ids.ullAppType) != 0)
        ids.ullAppType = 0;
    if (QDClient* pClient = applicationId.getClient())
    {
        CZuError clientError = pClient->getClientId(ids.ullClientId);
        if (clientError.IsError())
        {
            LOG(-1, "No client id for the index collects: %s", clientError.AsString().c_str());
            ids.ullClientId = 0;
        }
    }
    if (Instance* pInstance = applicationId.getInstance())
        ids.ullInstanceId = pInstance->getId();
    if (BackupSet* pBackupSet = applicationId.getBackupSet())
        ids.ullBackupSetId = pBackupSet->getId();
    return ids;
}

// Ties a volume to its collect file. The volume id is derived from the same mount path, so
// "/data/" and "/data" get the same id, while m_strSourceVolume keeps the path as given. A null
// writer is stored as it is.
COutputResources MakeGroup(int32_t nIndex, const std::string& strVolume, const std::shared_ptr<CFlatCollectFile>& ptrWriter)
{
    COutputResources group;
    group.m_nIndex = nIndex;
    group.m_strSourceVolume = strVolume;
    group.m_strVolumeId = CSnapBackupIdxV2::SnappedVolumeId(strVolume);
    group.m_ptrCollectConsumer = ptrWriter;
    return group;
}
}  // namespace

// Wraps the index route so that its start and end are both logged, also when it fails; the error
// is looked at only after the closing log line.
CZuError CSnapBackupIdxV2::GenerateCollects()
{
    LOG(2, "GenerateCollects entered");
    CZuError error = GenerateCollectsFromIndex();
    LOG(2, "GenerateCollects left");
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

// Builds one output group per collect file in the callback's list, lets the converter fill them
// from the index, appends the ancestor lines to group 1, and then has the groups split. The order
// matters: the converter needs all groups before it runs, and the final counts are taken after the
// split.
CZuError CSnapBackupIdxV2::GenerateCollectsFromIndex()
{
    LOG(0, "Scan will use index to create collect files.");
    std::shared_ptr<CScanJobSnapBackupCallback> ptrCallback = std::dynamic_pointer_cast<CScanJobSnapBackupCallback>(m_ptrCallback);
    if (!ptrCallback)
        return WrongCallbackError(FXLOC);
    std::shared_ptr<CFileNameFactory> ptrNames = ptrCallback->GetFileNameFactory(uint32_t(m_nBackupType), m_strResultsFolder);
    if (!ptrNames)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "No file-name factory for [%s]", m_strResultsFolder.c_str());
    // A reference to the callback's own list, so groups added here are seen by the callback, and
    // what the splitter does to that list shows in the sizes read afterwards.
    std::list<COutputResources>& groups = ptrCallback->GetListOutputGroupsRef();

    // File 1 is opened even when "/" was not snapped, because the ancestor lines of the other
    // volumes go into it.
    std::shared_ptr<CFlatCollectFile> ptrRootCollect = MakeNoThrow<CFlatCollectFile>(0, ptrNames->WorkUnitCollect(1), "w");
    if (!ptrRootCollect)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    // The constructor cannot return an error, so a failed open has to be asked for before the file
    // is put in a group.
    CZuError openError = ptrRootCollect->GetOpenError();
    if (openError.IsError())
        return openError.Push(FXLOC, "Cannot create [%s]", ptrRootCollect->GetFileName().c_str());
    groups.push_back(MakeGroup(1, "/", ptrRootCollect));

    bool bRootSnapped = false;
    std::set<std::string> ancestors;
    for (const IdxMetadata::FsSnapMountData& volume : m_listVolumes)
    {
        // The root already has group 1, so it adds only its ancestor line and the flag for the
        // converter; a second group would cover "/" twice.
        if (volume.mountPath == "/")
        {
            bRootSnapped = true;
            ancestors.insert("/");
            continue;
        }
        // Numbers follow the list size: with "/" in the list, "/data" becomes 2 and "/home" 3,
        // which also selects their work unit file names.
        const int32_t nIndex = int32_t(groups.size()) + 1;
        std::shared_ptr<CFlatCollectFile> ptrWriter;
        CZuError error = GetCollectFileWriter(ptrNames->WorkUnitCollect(nIndex), ptrWriter);
        if (error.IsError())
            return error.Push(FXLOC);
        groups.push_back(MakeGroup(nIndex, volume.mountPath, ptrWriter));
        LOG(0, "will add snap ancestors for [%s]", volume.mountPath.c_str());
        // Climbs from the mount path to the root. For "/data/db" the set receives "/data/db",
        // "/data" and "/". The test for "/" ends the climb, as the root has no parent to go on to,
        // and a path that cannot be split ends it too.
        for (std::string strPath = volume.mountPath; !strPath.empty();)
        {
            LOG(0, "adding snap ancestor [%s]", strPath.c_str());
            // A set, because volumes share parents: "/data/a" and "/data/b" both bring "/data",
            // which must be written once.
            ancestors.insert(strPath);
            std::string strParent, strName;
            if (strPath == "/" || FXPath::SplitParentPath(strPath, strParent, strName).IsError())
                break;
            strPath = strParent;
        }
    }
    for (const COutputResources& group : groups)
    {
        std::shared_ptr<CFlatCollectFile> ptrCollect = getItemConsumerInstanceOf<CFlatCollectFile>(group.m_ptrCollectConsumer);
        LOG(3, "Volume[%s], ResourceIndex[%d], CollectFile[%s], open=[%s]", group.m_strSourceVolume.c_str(), group.m_nIndex,
            ptrCollect ? ptrCollect->GetFileName().c_str() : "N/A", ptrCollect ? (ptrCollect->IsOpen() ? "Yes" : "No") : "N/A");
    }

    std::shared_ptr<CIndexToCollectFile> ptrConverter = MakeNoThrow<CIndexToCollectFile>();
    if (!ptrConverter)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    // The snapshot job's time frame, from its index metadata; none recorded: the whole index. A
    // metadata that cannot be read is no "none recorded": the catalog would take in the whole index.
    int64_t llFrom = 0, llTo = 0;
    // Each bound is read by itself into its own variable, so a missing start does not discard an
    // end that is recorded. Only the not-found error counts as missing.
    for (const auto& bound : {std::make_pair("timeFrameStart", &llFrom), std::make_pair("timeFrameEnd", &llTo)})
    {
        CZuError frameError = m_ptrMetadataManager->GetValueForKey("", bound.first, *bound.second, 1);
        if (FXErrorUtil::IsWin32(frameError, FXWin32::kNotFound))
            *bound.second = 0;
        else if (frameError.IsError())
            return frameError.Push(FXLOC, "The time frame of the snapshot job cannot be read");
    }
    const SApplicationIds ids = ReadApplicationIds(m_strApplicationId);
    // The groups go in by list order, the root first, each with the flat collect file behind its
    // consumer.
    for (const COutputResources& group : groups)
        ptrConverter->AddGroup(group.m_strSourceVolume, getItemConsumerInstanceOf<CFlatCollectFile>(group.m_ptrCollectConsumer));
    ptrConverter->setFromAndToTime(llFrom, llTo);
    ptrConverter->setJobId(m_llJobId);
    ptrConverter->setInstanceId(ids.ullInstanceId);
    ptrConverter->setClientId(ids.ullClientId);
    ptrConverter->setSubclientId(m_uAppNumber);
    ptrConverter->setRealmsetId(m_uRealmsetId);
    ptrConverter->setBackupsetId(ids.ullBackupSetId);
    ptrConverter->setApplicationId(ids.ullAppType);
    // Tells the converter whether "/" is itself a snapped volume, since group 1 exists in both
    // cases and its presence proves nothing.
    ptrConverter->setRootVolumeSnapped(bRootSnapped);
    ptrConverter->setSnapshotJobId(m_llSnapJobId);
    ptrConverter->setWriterFactoryObject(ptrCallback->GetSnapCollectWriterFactoryObject(ids.ullClientId));
    CZuError error = ptrConverter->Run();
    if (error.IsError())
        return error.Push(FXLOC);

    // Written after the conversion has run, so these lines follow whatever it put into collect
    // file 1. The set is empty when no volumes were listed.
    if (!ancestors.empty())
    {
        std::shared_ptr<CFlatCollectFile> ptrFirst;
        for (const COutputResources& group : groups)
            if (group.m_nIndex == 1)
                ptrFirst = getItemConsumerInstanceOf<CFlatCollectFile>(group.m_ptrCollectConsumer);
        if (!ptrFirst)
            LOG(-1, "can't find resource with index 1");
        else
            for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it)
            {
                LOG(3, "writing ancestor [%s], to collect[%s]", it->c_str(), ptrFirst->GetFileName().c_str());
                error = WriteAncestor(ptrFirst, *it);
                if (error.IsError())
                {
                    // The pending cause is recorded with the file name before returning, so that
                    // the job shows which work file could not be used.
                    SetJobPendingCause(m_llJobId, FXEventId::kWorkFileUnusable, ptrFirst->GetFileName());
                    return error.Push(FXLOC, "Failed to write ancestors");
                }
            }
    }

    LOG(0, "Split %llu groups", static_cast<unsigned long long>(groups.size()));
    // Taken before the split. With groups for "/", "/data" and "/home" the size is 3, so the next
    // file number is 4 and the stream count 2; the root group is left out of the streams.
    nextCollectFileNum = int32_t(groups.size()) + 1;
    m_iNumStreams = int32_t(groups.size()) - 1;
    ptrCallback->ResetOutputGroupsCount();
    std::shared_ptr<ISplitCollectFiles> ptrSplitter = ptrCallback->GetSplitCollectFileInterface();
    // The splitter is optional: without one the groups stay one per volume.
    if (ptrSplitter)
    {
        error = ptrSplitter->Run();
        if (error.IsError())
            return error.Push(FXLOC);
    }
    // The size is read again here, because the splitter works between the earlier count and this
    // one. With 5 groups in the list the next number is 6 and the total 5.
    ptrCallback->SetNextCollectFileNumber(int(groups.size()) + 1);
    ptrCallback->SetTotalCountOfCollectFiles(int(groups.size()));
    return CZuError::Success();
}

// Fetches ready-made files from two containers in turn, "Collect" and then "Dirchange". Both are
// required: a failed download or an empty list in either ends the call with an error, and files
// already fetched stay in the results folder.
CZuError CSnapBackupIdxV2::DownloadCollectsFromRFC()
{
    // Run normally makes the manager; this lets the method be called without Run before it, and
    // keeps an existing manager.
    if (!m_ptrMetadataManager)
    {
        m_ptrMetadataManager = MakeNoThrow<CJobInfoMetadataReaderManager>(m_strStowkeepName, m_llJobId, m_llSnapJobId,
                                                                           m_uRealmsetId, m_uAppNumber, 0, 0);
        if (!m_ptrMetadataManager)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    }
    for (const char* strContainer : {"Collect", "Dirchange"})
    {
        std::list<std::string> listFiles;
        CZuError error = m_ptrMetadataManager->DownloadFiles(strContainer, listFiles, m_strResultsFolder, 0);
        if (error.IsError())
            return error.Push(FXLOC);
        CJobInfoMetadataReaderPtr ptrReader = m_ptrMetadataManager->GetActiveMetadataReader();
        if (!ptrReader)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Failed to create metadata file download object for container [%s]",
                                           strContainer);
        // An empty list is treated as a failure even though the download reported success, since
        // going on would leave the copy with no files to work from.
        if (listFiles.empty())
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "No collect file entries returned for container [%s]", strContainer);
        for (const std::string& strName : listFiles)
        {
            std::string strLocal = m_strResultsFolder;
            FXPath::Append(strLocal, strName);
            error = ptrReader->DownloadFile(strContainer, strName, strLocal);
            if (error.IsError())
                return error.Push(FXLOC);
        }
        // Only the collect files set the numbering; "Dirchange" files are not counted. Four
        // collect files give a total of 4 and a next number of 5.
        if (std::string(strContainer) == "Collect")
        {
            std::shared_ptr<CScanJobSnapBackupCallback> ptrCallback =
                std::dynamic_pointer_cast<CScanJobSnapBackupCallback>(m_ptrCallback);
            if (!ptrCallback)
                return WrongCallbackError(FXLOC);
            ptrCallback->SetNextCollectFileNumber(int(listFiles.size()) + 1);
            ptrCallback->SetTotalCountOfCollectFiles(int(listFiles.size()));
        }
    }
    return CZuError::Success();
}
