#include "Scan/CScanJobCallback.h"

#include "Base/CLogWriter.h"
#include "Base/CTimeStamp.h"
#include "Base/FXErrorUtil.h"
#include "Base/auto_lock.h"

namespace
{
CZuError NotBuilt(const FXCodeLocation& location, const char* operation)
{
    return FXErrorUtil::ErrorWin32(location, 120, "CScanJobCallback::%s not built yet (subsystem 2)", operation);
}
}  // namespace

CScanJobCallback::CScanJobCallback()
    : m_bCriteriaBasedAdHocBackupJob(false),
      m_bIncrImageMode(false),
      m_uBackupLevel(0),
      m_llReferenceTime(0),
      m_llJobId(0),
      TotalSizeOfBackup(0),
      m_nOutputResourcesCount(0),
      m_bSCContentFailed(false),
      m_bTrueUp(false),
      m_llTrueUpItemCount(0),
      m_bUseLargestFileCTime(false),
      m_llLargestFileCTime(0),
      m_bScanError(false),
      m_bIsAlive(false),
      m_bIgnoreFullOnlyItems(false),
      m_bQueryIndexForIncompleteFilesSucceeded(false)
{
    m_ptrLongPathQueue = std::make_shared<QdFIFO<std::string>>(std::string());
    m_mapSyncFolders.clear();
    m_ptrNewMountPathQueue = std::make_shared<QdFIFO<std::string>>(std::string());
}

CScanJobCallback::~CScanJobCallback()
{
}

bool CScanJobCallback::IsAborted()
{
    SetIsAlive();
    return CScannerCallback::IsAborted();
}

std::string CScanJobCallback::AsString() const
{
    return "/CScanJobCallback";
}

CZuError CScanJobCallback::GetPostProcessingOptionsInstance(std::shared_ptr<CPostProcessingOptions>& /*ptrOptions*/)
{
    return NotBuilt(FXLOC, "GetPostProcessingOptionsInstance");
}

CZuError CScanJobCallback::GetScanFailureConsumer(std::shared_ptr<CItemConsumer>& /*ptrConsumer*/)
{
    return NotBuilt(FXLOC, "GetScanFailureConsumer");
}

CZuError CScanJobCallback::initJobControl(const std::string& /*strJobToken*/)
{
    return NotBuilt(FXLOC, "initJobControl");
}

bool CScanJobCallback::IsFileServerClientScan(int /*nClientAppType*/)
{
    LOG(-1, "CScanJobCallback::IsFileServerClientScan not built yet (subsystem 2)");
    return false;
}

bool CScanJobCallback::ShouldLaunchDistributedPostOps()
{
    LOG(-1, "CScanJobCallback::ShouldLaunchDistributedPostOps not built yet (subsystem 2)");
    return false;
}

std::shared_ptr<CFileNameFactory> CScanJobCallback::GetFileNameFactory()
{
    return m_ptrFileNameFactory;
}

void CScanJobCallback::SetReferenceTime(unsigned int uSeconds)
{
    m_llReferenceTime = int64_t(uSeconds);
}

std::shared_ptr<IPostProcessCollectFiles> CScanJobCallback::GetPostProcessCollectFilesInterface()
{
    return std::shared_ptr<IPostProcessCollectFiles>();
}

std::shared_ptr<IPostProcessDirChange> CScanJobCallback::GetPostProcessDirChangeInterface()
{
    LOG(-1, "CScanJobCallback::GetPostProcessDirChangeInterface not built yet (subsystem 2)");
    return std::shared_ptr<IPostProcessDirChange>();
}

bool CScanJobCallback::SupportPostProcessDirChangeInterface() const
{
    return false;
}

CZuError CScanJobCallback::GetDeletedItemsCollectFile(std::shared_ptr<CIncrFlatCollectFile>& /*ptrCollectFile*/)
{
    return NotBuilt(FXLOC, "GetDeletedItemsCollectFile");
}

std::shared_ptr<ISplitCollectFiles> CScanJobCallback::GetSplitCollectFileInterface()
{
    return std::shared_ptr<ISplitCollectFiles>();
}

std::shared_ptr<IPostProcessResultFolder> CScanJobCallback::GetPostProcessResultFolderInterface()
{
    return std::shared_ptr<IPostProcessResultFolder>();
}

std::shared_ptr<IPostProcessConsumerInterface> CScanJobCallback::GetPostProcessConsumerInterface()
{
    return std::shared_ptr<IPostProcessConsumerInterface>();
}

std::shared_ptr<IProcessContentFile> CScanJobCallback::GetProcessFailedFiles()
{
    LOG(-1, "CScanJobCallback::GetProcessFailedFiles not built yet (subsystem 2)");
    return std::shared_ptr<IProcessContentFile>();
}

std::shared_ptr<IProcessContentFile> CScanJobCallback::GetProcessCommitFiles()
{
    return std::shared_ptr<IProcessContentFile>();
}

std::shared_ptr<CProcessMigrationAssistantContent> CScanJobCallback::GetProcessMigrationAssistantContent()
{
    return std::shared_ptr<CProcessMigrationAssistantContent>();
}

CZuError CScanJobCallback::Compact()
{
    return CZuError::Success();
}

CZuError CScanJobCallback::GetScanStats(int& /*nStreams*/, int& /*nFailedItems*/, long long& /*llItems*/,
                                        unsigned long long& /*ullBytes*/, unsigned long long& /*ullFolders*/,
                                        long long& /*llReserved*/)
{
    return NotBuilt(FXLOC, "GetScanStats");
}

CZuError CScanJobCallback::GetNextPhaseArguments(std::string& /*strText*/, QDJobStrCatAction& /*action*/)
{
    return NotBuilt(FXLOC, "GetNextPhaseArguments");
}

CZuError CScanJobCallback::CreateStatusFile(const std::string& /*strResultsPath*/)
{
    return CZuError::Success();
}

CZuError CScanJobCallback::SaveStatus()
{
    return CZuError::Success();
}

std::shared_ptr<IDirChange> CScanJobCallback::GetPreviousDirChangeInterface()
{
    return m_ptrPreviousDirChange;
}

void CScanJobCallback::CleanupPreviousDirChangeInterface()
{
    LOG(-1, "CScanJobCallback::CleanupPreviousDirChangeInterface not built yet (subsystem 2)");
}

int CScanJobCallback::GetNumStreams()
{
    LOG(-1, "CScanJobCallback::GetNumStreams not built yet (subsystem 2)");
    return -1;
}

CZuError CScanJobCallback::ShouldCompleteInScan(bool& /*bComplete*/)
{
    return NotBuilt(FXLOC, "ShouldCompleteInScan");
}

CZuError CScanJobCallback::CreateMountConfigFile()
{
    return CZuError::Success();
}

CZuError CScanJobCallback::CreateAncestorConsumer(std::shared_ptr<CFlatCollectFileWithAncestors>& /*ptrConsumer*/)
{
    return CZuError::Success();
}

std::shared_ptr<CFlatCollectFileWithAncestors> CScanJobCallback::GetAncestorConsumer()
{
    return std::shared_ptr<CFlatCollectFileWithAncestors>();
}

void CScanJobCallback::GetChangedSyncFolders(std::vector<uint64_t>& /*vecIds*/)
{
    LOG(-1, "CScanJobCallback::GetChangedSyncFolders not built yet (subsystem 2)");
}

CZuError CScanJobCallback::ProcessEmptyScanContent(std::list<std::string>& /*listContent*/)
{
    return CZuError::Success();
}

CZuError CScanJobCallback::ProcessGpfsFileSets(std::list<std::string>& /*listFileSets*/, const bool& /*bUseSnapshot*/)
{
    return CZuError::Success();
}

CZuError CScanJobCallback::ProcessIPhoto(const bool& /*bEnable*/)
{
    return CZuError::Success();
}

CZuError CScanJobCallback::ReportScanFailure(const std::shared_ptr<CItem>& /*ptrItem*/, const CZuError& /*error*/)
{
    return NotBuilt(FXLOC, "ReportScanFailure");
}

void CScanJobCallback::ConfigureScanFailureConsumerErrorCtrl(const std::string& /*strApplicationId*/)
{
    LOG(-1, "CScanJobCallback::ConfigureScanFailureConsumerErrorCtrl not built yet (subsystem 2)");
}

CZuError CScanJobCallback::FlushBuffer()
{
    return NotBuilt(FXLOC, "FlushBuffer");
}

std::shared_ptr<CPathEnumerator> CScanJobCallback::GetPathEnumertor()
{
    LOG(-1, "CScanJobCallback::GetPathEnumertor not built yet (subsystem 2)");
    return std::shared_ptr<CPathEnumerator>();
}

CZuError CScanJobCallback::OnNewMountPath(std::shared_ptr<CItem> /*ptrItem*/)
{
    return NotBuilt(FXLOC, "OnNewMountPath");
}

CZuError CScanJobCallback::GetBackupJobTypeEvaluator(std::shared_ptr<CVolumeBackupStatusData> /*ptrStatus*/,
                                                     std::shared_ptr<CBackupJobTypeEvaluator>& /*ptrEvaluator*/)
{
    return NotBuilt(FXLOC, "GetBackupJobTypeEvaluator");
}

CZuError CScanJobCallback::CreateAndAddAdHocConsumer(std::shared_ptr<CItemConsumer>& /*ptrChainHead*/)
{
    return NotBuilt(FXLOC, "CreateAndAddAdHocConsumer");
}

CZuError CScanJobCallback::CreateAndAddFileCTimeConsumer(std::shared_ptr<CItemConsumer>& /*ptrChainHead*/)
{
    return NotBuilt(FXLOC, "CreateAndAddFileCTimeConsumer");
}

bool CScanJobCallback::shouldOverrideScanReftTime()
{
    return false;
}

CTimeStamp CScanJobCallback::getScanReftTime()
{
    return CTimeStamp();
}

CZuError CScanJobCallback::OnSymLink(std::shared_ptr<CItem> /*ptrItem*/)
{
    return NotBuilt(FXLOC, "OnSymLink");
}

CZuError CScanJobCallback::OnLongPath(std::shared_ptr<CItem> /*ptrItem*/, std::string /*strSourceVolume*/)
{
    return NotBuilt(FXLOC, "OnLongPath");
}

CZuError CScanJobCallback::GetItemFromSymLink(const std::shared_ptr<CItem>& /*ptrLink*/, std::shared_ptr<CItem>& /*ptrTarget*/)
{
    return CZuError::Success();
}

std::shared_ptr<CProcessFailedFilesFromIndex> CScanJobCallback::GetProcessFailedFilesFromIndex()
{
    LOG(-1, "CScanJobCallback::GetProcessFailedFilesFromIndex not built yet (subsystem 2)");
    return std::shared_ptr<CProcessFailedFilesFromIndex>();
}

void CScanJobCallback::SetAdHocContentAndFilter(std::shared_ptr<CFilterSet> ptrContentFilter, std::shared_ptr<CFilterSet> ptrFilter,
                                                const std::list<std::string>& listContent)
{
    m_ptrAdHocContentFilter = ptrContentFilter;
    m_ptrAdHocFilter = ptrFilter;
    m_listAdHocContent = listContent;
}

bool CScanJobCallback::IsIgnoreFullOnlyItems()
{
    return m_bIgnoreFullOnlyItems;
}

void CScanJobCallback::SetIgnoreFullOnlyItems(bool bIgnore)
{
    m_bIgnoreFullOnlyItems = bIgnore;
}

CZuError CScanJobCallback::PrepareNutanixAFSBackup(std::list<std::string>& /*listScanPaths*/,
                                                   std::list<std::string>& /*listDiscoveredPaths*/,
                                                   ContentMapperAPIPtr& /*ptrContentMapper*/)
{
    return NotBuilt(FXLOC, "PrepareNutanixAFSBackup");
}

CZuError CScanJobCallback::GetListOfMountPoints(const std::list<std::string>& /*listScanPaths*/,
                                                std::list<std::string>& /*listMountPoints*/)
{
    return NotBuilt(FXLOC, "GetListOfMountPoints");
}

CZuError CScanJobCallback::PrepareFileServerScan(std::list<std::string>& /*listScanPaths*/,
                                                 std::list<std::string>& /*listDiscoveredPaths*/,
                                                 ContentMapperAPIPtr& /*ptrContentMapper*/,
                                                 const std::list<std::string>& /*listFirst*/,
                                                 const std::list<std::string>& /*listSecond*/)
{
    return NotBuilt(FXLOC, "PrepareFileServerScan");
}

CZuError CScanJobCallback::ProcessFileServerShareList(const std::list<std::string>& /*listScanPaths*/,
                                                      std::set<std::string>& /*setShares*/,
                                                      std::map<std::string, std::list<std::string>>& /*mapSharePaths*/)
{
    return NotBuilt(FXLOC, "ProcessFileServerShareList");
}

CZuError CScanJobCallback::RepopulateFileServerContentMap(ContentMapperAPIPtr& /*ptrContentMapper*/)
{
    return NotBuilt(FXLOC, "RepopulateFileServerContentMap");
}

CZuError CScanJobCallback::DeleteSnapshotsForShares(const std::list<std::string>& /*listShares*/)
{
    return NotBuilt(FXLOC, "DeleteSnapshotsForShares");
}

std::shared_ptr<CStubbingFilterInterface> CScanJobCallback::GetStubbingFilterInterface(std::string /*strName*/)
{
    return m_ptrStubbingFilter;
}

#define SKERRO_NEXT_PHASE_STEP(name)                                                                   \
    CZuError CScanJobCallback::name(std::string& /*strText*/, QDJobStrCatAction& /*action*/)         \
    {                                                                                                  \
        return NotBuilt(FXLOC, #name);                                                                 \
    }

SKERRO_NEXT_PHASE_STEP(GetNextPhaseArguments_Misc)
SKERRO_NEXT_PHASE_STEP(GetNextPhaseArguments_UpdateStats)
SKERRO_NEXT_PHASE_STEP(GetNextPhaseArguments_UpdateIncImage)
SKERRO_NEXT_PHASE_STEP(GetNextPhaseArguments_AddHocBackup)
SKERRO_NEXT_PHASE_STEP(GetNextPhaseArguments_UpdateRefTime)
SKERRO_NEXT_PHASE_STEP(GetNextPhaseArguments_DistributedApps)
SKERRO_NEXT_PHASE_STEP(GetNextPhaseArguments_FileServerClient)
SKERRO_NEXT_PHASE_STEP(GetNextPhaseArguments_TrueUp)
SKERRO_NEXT_PHASE_STEP(GetNextPhaseArguments_PostOps)

#undef SKERRO_NEXT_PHASE_STEP

void CScanJobCallback::SetIsAlive()
{
    if (m_bIsAlive.load(std::memory_order_relaxed))
        return;
    auto_lock guard(m_mtxAlive);
    m_bIsAlive.store(true, std::memory_order_relaxed);
}

bool CScanJobCallback::GetIsAlive()
{
    auto_lock guard(m_mtxAlive);
    return m_bIsAlive.load(std::memory_order_relaxed);
}

void CScanJobCallback::ResetIsAlive()
{
    auto_lock guard(m_mtxAlive);
    m_bIsAlive.store(false, std::memory_order_relaxed);
}

void CScanJobCallback::ResetOutputGroupsCount()
{
    auto_lock guard(m_csOutputResources);
    m_nOutputResourcesCount = int32_t(m_listOutputResources.size());
}
