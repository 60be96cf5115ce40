/*
 * Connects the index scan workers with their output and with the index server. StartCloudBackup
 * starts the backup of a role and fills the map of nodes and collections. GetOutputHandler then
 * creates one numbered output group, made of a dir-change consumer and a collect file, and enters
 * the file in the collect-files information. The list of groups is shared between threads under
 * m_csOutputResources, and after the scan the post-process step takes a copy of it to close the
 * files.
 */
#include "Scan/Solr/SolrCloud/CScanJobCallbackSolrCloud.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Base/auto_lock.h"
#include "Platform/Config/FileScanCollect.h"
#include "Platform/Config/FileScanSolrCloudEntity.h"
#include "Platform/IndexServer/CCollectFilesInfoSolrCloud.h"
#include "Platform/ScanEngine/CBasicCollectFileSolr.h"
#include "Platform/ScanEngine/CConsumerOutputHandler.h"
#include "Platform/ScanEngine/CDirChangeCollectItemConsumer.h"
#include "Platform/ScanEngine/CItemEvaluator.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/EScanJobType.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Solr/SolrCloud/CPostProcessCollectFilesSolrCloud.h"
#include "Scan/Solr/SolrCloud/CSolrCloudCollectConsumer.h"
#include "Scan/Solr/SolrCloud/CSolrCloudScanEngine.h"

namespace
{
// "AnalyticsBackupType" when it asks for a full collect file at reference time 0, and its default.
const uint64_t kFullAtZeroReference = 0x1000000;
// Stands when the bag holds no value. As it differs from the constant above, a missing option
// never forces a full collect file.
const uint64_t kDefaultAnalyticsBackupType = 0x800000;
}  // namespace

CScanJobCallbackSolrCloud::CScanJobCallbackSolrCloud()
{
    // The failure is only logged, since a constructor cannot return it. GetOutputHandler reports
    // it later, when its cast finds no information object.
    CZuError error = CCollectFilesInfoSolrCloud::CreateCollectFileInfo(m_ptrCollectFilesInfo);
    if (error.IsError())
        LOG(-1, "Failed to create CollectFilesInfoSolrCloud, error=%s", error.AsString().c_str());
}

CScanJobCallbackSolrCloud::~CScanJobCallbackSolrCloud() {}

std::string CScanJobCallbackSolrCloud::AsString() const
{
    return "CScanJobCallbackSolrCloud";
}

CZuError CScanJobCallbackSolrCloud::GetScanEngineList(std::list<std::shared_ptr<CScanEngine>>& listEngines)
{
    // This engine carries no role, node or collection; the workers make their own engines and set
    // those values there.
    std::shared_ptr<CSolrCloudScanEngine> ptrEngine = MakeNoThrow<CSolrCloudScanEngine>();
    if (!ptrEngine)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    listEngines.push_back(ptrEngine);
    return CZuError::Success();
}

std::shared_ptr<ISplitCollectFiles> CScanJobCallbackSolrCloud::GetSplitCollectFileInterface()
{
    // The null pointer means that this callback offers no splitting of collect files.
    return std::shared_ptr<ISplitCollectFiles>();
}

std::shared_ptr<IPostProcessCollectFiles> CScanJobCallbackSolrCloud::GetPostProcessCollectFilesInterface()
{
    // The step copies the list while the lock is held, so a group added at the same moment cannot
    // disturb the copy. The consumers themselves are shared, which is why closing them through the
    // copy closes the real files.
    auto_lock guard(m_csOutputResources);
    return MakeNoThrow<CPostProcessCollectFilesSolrCloud>(m_listOutputResources);
}

// Failures come back in two ways, and a caller has to look at both. A missing bag, client id,
// collection name or server URL is returned as an error. If only StartBackup itself fails, the
// call returns success and puts the error in pStartFailure, so that the other roles can still be
// planned.
CZuError CScanJobCallbackSolrCloud::StartCloudBackup(const std::string& strRole, MAP_NODE_TO_COLLECTION& mapNodes,
                                                     CZuError* pStartFailure)
{
    uint32_t uClientId = 0;
    CBagPtr ptrBag = GetOptionsBag();
    if (!ptrBag)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Cannot read solr cloud client id: no configuration bag");
    CZuError error = SXScannerConfigurationBagId::idSolrCloudClientID.Read(*ptrBag, uClientId);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot read solr cloud client id");
    // Made for the first role and then kept. Later calls reuse the object with its first client id
    // and pass their own role through GetCollectionName.
    if (!m_ptrSolrApi)
    {
        m_ptrSolrApi = MakeNoThrow<CSolrCloudApi>(uClientId, strRole, m_ptrJobCtrlClient.get());
        if (!m_ptrSolrApi)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    }
    error = m_ptrSolrApi->GetCollectionName(strRole);
    if (error.IsError())
        return error.Push(FXLOC);
    error = m_ptrSolrApi->GetSolrUrl(m_strServerUrl);
    if (error.IsError())
        return error.Push(FXLOC);
    // Written before the start, so the bag holds the URL even when StartBackup fails.
    SXScannerConfigurationBagId::idSolrServerUrl.Write(*ptrBag, m_strServerUrl);
    error = m_ptrSolrApi->StartBackup(mapNodes);
    if (error.IsError())
    {
        LOG(-1, "Failed to start solr cloud backup for role [%s], error=%s", strRole.c_str(), error.AsString().c_str());
        if (pStartFailure)
            *pStartFailure = error.Push(FXLOC, "Failed to start solr cloud backup for role [%s]", strRole.c_str());
    }
    return CZuError::Success();
}

CZuError CScanJobCallbackSolrCloud::GetOutputHandler(const std::string& strRole, const std::string& strCollection,
                                                     const std::string& strClient, std::shared_ptr<COutputHandler>& ptrHandler)
{
    std::shared_ptr<CCollectFilesInfoSolrCloud> ptrInfo =
        std::dynamic_pointer_cast<CCollectFilesInfoSolrCloud>(m_ptrCollectFilesInfo);
    if (!ptrInfo)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "CollectFilesInfo is not initialized");
    std::shared_ptr<CItemConsumer> ptrDirChange;
    std::shared_ptr<CItemConsumer> ptrCollect;
    // From here on the group is in the list. If a later step fails, its collect file is still
    // closed by the post-process step.
    CZuError error = GetDirChangeAndCollectBySourceVolumeName(strRole, strCollection, strClient, ptrDirChange, ptrCollect);
    if (error.IsError())
        return error.Push(FXLOC);
    std::shared_ptr<CItemEvaluator> ptrEvaluator = MakeNoThrow<CItemEvaluator>();
    // The same evaluator serves both consumers. Each allocation is tried only if the one before it
    // succeeded, so the single null check on ptrOutput covers all three objects.
    std::shared_ptr<CDirChangeCollectItemConsumer> ptrCombined =
        ptrEvaluator ? MakeNoThrow<CDirChangeCollectItemConsumer>(0, ptrEvaluator, ptrDirChange, ptrEvaluator, ptrCollect)
                     : nullptr;
    std::shared_ptr<CConsumerOutputHandler> ptrOutput = ptrCombined ? MakeNoThrow<CConsumerOutputHandler>() : nullptr;
    if (!ptrOutput)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    ptrOutput->SetItemConsumer(ptrCombined);

    // The backup phase reads only the collect files the information names: an entry that cannot
    // be added fails the worker rather than leave its file unread.
    if (CBasicCollectConsumer* pCollect = dynamic_cast<CBasicCollectConsumer*>(ptrCollect.get()))
    {
        // The file name goes into both records and is what links them: the entity adds the client,
        // role and collection the file was scanned from.
        const std::string strFile = pCollect->GetCollectFileName();
        FileScan::Collect collect;
        FileScan::SolrCloudEntity entity;
        // A setter returns nonzero on failure, and the chain stops at the first one.
        if (collect.setstring(1, 1, strFile, FileScan::Collect::kMessageId, FileScan::Collect::kCollectFileId) != 0 ||
            entity.setstring(1, 1, strFile, FileScan::SolrCloudEntity::kMessageId, FileScan::SolrCloudEntity::kCollectFileId) != 0 ||
            entity.setstring(2, 5, strClient, FileScan::SolrCloudEntity::kMessageId, FileScan::SolrCloudEntity::kNodeClientNameId) != 0 ||
            entity.setstring(3, 9, strRole, FileScan::SolrCloudEntity::kMessageId, FileScan::SolrCloudEntity::kRoleNameId) != 0 ||
            entity.setstring(4, 13, strCollection, FileScan::SolrCloudEntity::kMessageId,
                             FileScan::SolrCloudEntity::kCollectionNameId) != 0)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "Cannot describe collect file [%s]", strFile.c_str());
        // The entity is added only after the collect entry was accepted, so no entity refers to a
        // file that has no entry.
        error = ptrInfo->AddCollectEntry(strRole, collect, 1);
        if (!error.IsError())
            error = ptrInfo->AddSolrCloudEntity(entity);
        if (error.IsError())
            return error.Push(FXLOC, "Collect file [%s] cannot be described for the backup", strFile.c_str());
    }
    // Set as the last step, so a failed call leaves the caller's handler unchanged.
    ptrHandler = ptrOutput;
    return CZuError::Success();
}

CZuError CScanJobCallbackSolrCloud::GetDirChangeAndCollectBySourceVolumeName(
    const std::string& strRole, const std::string& strCollection, const std::string& strClient,
    std::shared_ptr<CItemConsumer>& ptrDirChange, std::shared_ptr<CItemConsumer>& ptrCollect)
{
    // Cleared first, so that consumers from an earlier call cannot be taken for those of a call
    // that failed.
    ptrDirChange.reset();
    ptrCollect.reset();
    // Held from the numbering to the entry in the list. Two workers asking at once get different
    // numbers, and the list stays in number order; the price is that collect files are opened one
    // at a time.
    auto_lock guard(m_csOutputResources);
    // The number is used up even if the group fails. When group 5 cannot open its file, the next
    // group is 6 and the list has no 5.
    const int32_t nNumber = ++m_nOutputResourcesCount;
    ptrDirChange = CreateDirChangeConsumer(nNumber, false, false);
    if (!ptrDirChange)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "No dir-change consumer for output group %d", nNumber);
    CZuError error = GetCollectConsumer(ptrCollect, nNumber);
    if (error.IsError())
        return error.Push(FXLOC);
    COutputResources record;
    record.m_nIndex = nNumber;
    record.m_strSourceVolume = strRole + strCollection + strClient;
    record.m_ptrDirChangeConsumer = ptrDirChange;
    record.m_ptrCollectConsumer = ptrCollect;
    m_listOutputResources.push_back(record);
    return CZuError::Success();
}

CZuError CScanJobCallbackSolrCloud::GetCollectConsumer(std::shared_ptr<CItemConsumer>& ptrConsumer, int32_t nNumber)
{
    // Without the factory there is no path for the collect file, so nothing is created.
    if (!m_ptrFileNameFactory)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "FileNameFactory not provided by %s", AsString().c_str());
    std::shared_ptr<CBasicCollectFileSolr> ptrFile = MakeNoThrow<CBasicCollectFileSolr>();
    if (!ptrFile)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    // The path is derived from the group number, so groups with different numbers can write side
    // by side.
    ptrFile->SetOutputFilePath(m_ptrFileNameFactory->WorkUnitCollect(nNumber));
    ptrFile->SetIsFullBackup(m_uBackupLevel == 1);
    uint64_t ullAnalyticsType = kDefaultAnalyticsBackupType;
    SXScannerConfigurationBagId::idAnalyticsBackupType.TryRead(GetOptionsBag(), ullAnalyticsType);
    // Raises a backup of another level to full. At level 2 and reference time 0, the value
    // 0x1000000 marks the file as full, while the default 0x800000 leaves it as set above. The
    // test is for equality, not for a bit, so 0x1800000 would not count. Level 1 is full already.
    if (ullAnalyticsType == kFullAtZeroReference && m_llReferenceTime == 0)
    {
        ptrFile->SetIsFullBackup(true);
        LOG(1, "Setting is full backup in collect file as reference time is zero");
    }
    ptrFile->SetPathMaximumLength(0);
    // A new, empty file: every group writes its own.
    CZuError error = ptrFile->OpenOutputFile(true);
    if (error.IsError())
        return error.Push(FXLOC, "Failed to open collect file[%s] for writing", ptrFile->GetOutputFilePath().c_str());
    LOG(1, "Opened Collect file, FileName=[%s]", ptrFile->GetOutputFilePath().c_str());
    // The single-node callback inherits this method, so its collect files are set up with the
    // cloud job type as well.
    std::shared_ptr<CStartCharacterCommonInfo> ptrCommon =
        MakeNoThrow<CStartCharacterCommonInfo>(int32_t(EScanJobType::eSolrCloud), false);
    if (!ptrCommon)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    // The consumer shares the open file, which stays open for the worker's items until the
    // post-process step closes it.
    std::shared_ptr<CSolrCloudCollectConsumer> ptrCollect =
        MakeNoThrow<CSolrCloudCollectConsumer>(m_llJobId, ptrFile, ptrCommon);
    if (!ptrCollect)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    // Both options stay false when the bag does not hold them.
    bool bUseArchiveBit = false;
    bool bRootIsMountPoint = false;
    SXScannerConfigurationBagId::idUseArchiveBit.TryRead(GetOptionsBag(), bUseArchiveBit);
    SXScannerConfigurationBagId::idRootIsMountPoint.TryRead(GetOptionsBag(), bRootIsMountPoint);
    ptrCollect->SetUseArchiveBit(bUseArchiveBit);
    ptrCollect->SetAlwaysMountPointChild(bRootIsMountPoint);
    // Handed out only when the file is open and the options are set, so the caller never gets a
    // half-prepared consumer.
    ptrConsumer = ptrCollect;
    return CZuError::Success();
}
