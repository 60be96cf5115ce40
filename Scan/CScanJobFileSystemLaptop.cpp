// Laptop, sync-content and migration-assistant steps of the file-system job: the laptop's
// job-status reports, the expanded sync folders saved for the next job and the changed ones
// reported, and the migration-assistant content backed up by the interval rule.
#include <errno.h>
#include <unistd.h>

#include <vector>

#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/CTimeStamp.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/Config/Subclient.h"
#include "Platform/Content/WellKnownFolder.h"
#include "Platform/Content/WellKnownFolderImpl.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Platform/Services/ICache.h"
#include "Scan/CClientCacheLoader.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/CProcessMigrationAssistantContent.h"
#include "Scan/CScanContentConfiguration.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/CScanJobFileSystem.h"
#include "Scan/CScanJobFileSystemPrivate.h"
#include "Scan/CSubclientContent.h"
#include "Scan/CSyncContent.h"
#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

namespace
{
// Runs the laptop-related stages of a file-system scan job as Configure, Prepare and Cleanup
// steps, which return success at once when the job's flags or options do not ask for them.
// Configuring expands the sync folders into a shared object that preparation later saves and hands
// to the scan callback; cleanup then asks that callback which folders changed and tells the job
// manager. The job-status control is started during configuration and gets its totals and phase
// end during cleanup. Migration-assistant content is held back at configuration and may be let in
// again at cleanup, using a last-backup time kept in a client cache that is loaded on first need.
const char* const kProcessName = "skerro";
// Client-cache entry: Unix time of the last migration-assistant backup of a cloud laptop.
const uint32_t kCacheItemLastMigrationAssistantBackup = 39;
const char* const kIntervalSetting = "MigrationAssistantBackupIntervalInDays";
// Used when the setting gives no number: 7 days become 7 * 86400 = 604800 seconds.
const uint64_t kDefaultIntervalDays = 7;
const uint64_t kSecondsPerDay = 86400;

}  // namespace

// A factory, when one is set, takes precedence over the built-in type. The result can be null,
// which Configure_SyncContent reports as out of memory, so another caller has to check it too.
std::shared_ptr<CSyncContent> CScanJobFileSystem::CreateSyncContent()
{
    if (m_syncContentFactory)
        return m_syncContentFactory(m_strApplicationId);
    return MakeNoThrow<CSyncContent>(m_strApplicationId);
}

// Sets the starting position that ShouldProcessMigrationAssistant works from at cleanup: the
// ignore flag raised here is lowered there for a true-up job or when the cloud-laptop interval has
// run out. A full job, or the first after a synthetic full, never has it raised here.
CZuError CScanJobFileSystem::Configure_MigrationAssistant()
{
    if (m_bAdHocJob || !idCollectMAUserSettings.ReadOr(GetOptionsBag(), false))
        return CZuError::Success();
    CZuError error = RequirePrivate(FXLOC);
    if (error.IsError())
        return error;
    // Incrementals leave the migration-assistant content out unless the cleanup decides otherwise.
    if (m_ptrScanJobCallback && GetBackupType() != 1 && !m_bAfterSynthFull)
        m_ptrScanJobCallback->SetIgnoreFullOnlyItems(true);
    error = m_ptrPrivate->Configure_MigrationAssistant();
    if (error.IsError())
        return error.Push(FXLOC);
    LOG(0, "Configured MigrationAssistant");
    return CZuError::Success();
}

// Has to run before Prepare_SyncContent, which does nothing and still returns success while
// m_ptrSyncContent is null.
CZuError CScanJobFileSystem::Configure_SyncContent()
{
    if (!m_bLaptopClient)
        return CZuError::Success();
    // The callback is not used in this method, but Prepare_SyncContent fills its folder table, so
    // a job without one fails here already.
    if (!m_ptrFileNameFactory || !m_ptrSubclientContent || !m_ptrScanJobCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Sync content needs a configured job");

    m_ptrSyncContent = CreateSyncContent();
    if (!m_ptrSyncContent)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    CZuError error = m_ptrSyncContent->Process();
    if (error.IsError())
        return error.Push(FXLOC);

    // Null is allowed: the user mapping is then skipped, and the expansion below is called with
    // the null pointer.
    std::shared_ptr<WellKnownFolderImpl> ptrWellKnown = m_ptrSubclientContent->GetWellKnownFolderImpl();
    if (ptrWellKnown)
    {
        WellKnownFolder::CleanupMappingFile(m_ptrFileNameFactory->WorkUnitMonikerMapFolder(), m_llLastJobId);
        const std::string strMapping = m_ptrFileNameFactory->WorkUnitMonikerMapTemp();
        error = ptrWellKnown->GenerateUserMonikerToActualMapping(strMapping);
        if (error.IsError())
        {
            // The job manager is told the reason when there is a client, otherwise only the log
            // is. Both ways the method goes on to return an error that carries the original cause,
            // so the sync content is not expanded without its mapping.
            std::shared_ptr<CBackupJobClient> ptrClient = CBackupJobClient::instance();
            if (ptrClient)
            {
                *ptrClient << "FileScan initialization failed. Failed to generate users' home path mapping";
                ptrClient->setPendingCauseAndCriticalEvent(
                    FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kFailedWithText), 0, false, EV_MESSAGE_TYPE_SCAN,
                    false, 0, 0, 0, 0);
            }
            else
                LOG(-1, "No job-manager client; pending cause 0x%08X not set", FXEventId::kFailedWithText);
            return FXErrorUtil::ErrorWin32CausedBy(FXLOC, FXWin32::kErrorsEncountered, error,
                                                   "Failed to generate user moniker absolute path mapping to file [%s]",
                                                   strMapping.c_str());
        }
    }

    const std::string strMonikers = m_ptrFileNameFactory->MonikerHookFile();
    error = FXFile::RemoveFile(strMonikers);
    // Having no file to delete is the normal case and may come back as a Win32 or an errno code,
    // so both are tested. Other failures are logged and do not stop the expansion.
    if (error.IsError() && !FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound) && !FXErrorUtil::IsErrNo(error, ENOENT))
        LOG(-1, "Failed to delete %s, error=%s", strMonikers.c_str(), error.AsString().c_str());

    error = m_ptrSyncContent->ExpandSyncContent(ptrWellKnown);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CScanJobFileSystem::Prepare_SyncContent()
{
    // Saved once the job is not refused: the sync content pending under the same name is an
    // earlier scan's until its backup phase promotes it.
    if (!m_bLaptopClient || !m_ptrSyncContent)
        return CZuError::Success();
    if (!m_ptrFileNameFactory || !m_ptrScanJobCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Sync content needs a configured job");
    // The name only gains a suffix, so the file without ".tmp" is not the one written here. A
    // failed save returns before the callback's folder table is touched.
    CZuError error = m_ptrSyncContent->SaveToFile(uint64_t(m_llJobId), m_ptrFileNameFactory->SyncContentFile() + ".tmp");
    if (error.IsError())
        return error.Push(FXLOC);
    m_ptrScanJobCallback->GetSyncFolderTableRef() = m_ptrSyncContent->GetExpandedSyncFolderList();
    return CZuError::Success();
}

// Status reporting is a side service: when the subclient, its number or the status control cannot
// be had, the job goes on and success is returned.
CZuError CScanJobFileSystem::Configure_LaptopClient()
{
    if (!m_bLaptopClient)
        return CZuError::Success();
    ApplicationId appId(m_strApplicationId);
    Subclient* pSubclient = appId.getSubclient();
    uint32_t uAppId = 0;
    if (!pSubclient || appId.getAppId(uAppId) != 0)
        return CZuError::Success();

    LOG(0, "Initialize Laptop2JobStatus");
    std::string strSubclientName;
    pSubclient->getSubclientName(strSubclientName);
    // The phase is started only after a successful initialize.
    // Cleanup_UpdateJobStatusForLaptopClient reports its end.
    if (m_laptopJobStatus.initialize(uAppId, uint32_t(m_llJobId), uint32_t(::getpid()), kProcessName,
                                     strSubclientName))
        m_laptopJobStatus.startJobPhaseV2(1, 0);
    else
        LOG(0, "Couldn't initialize Laptop2JobStatus control: %s", m_laptopJobStatus.getLastErrorMsg().c_str());
    return CZuError::Success();
}

CZuError CScanJobFileSystem::Cleanup_ProcessFilesForMigrationAssistant()
{
    // The order of the two tests matters: ShouldProcessMigrationAssistant changes the callback's
    // ignore flag and records the backup time, so it must not run for a job that does not collect
    // this content.
    if (!idCollectMAUserSettings.ReadOr(GetOptionsBag(), false) || !ShouldProcessMigrationAssistant())
        return CZuError::Success();
    std::shared_ptr<CProcessMigrationAssistantContent> ptrProcessor =
        m_ptrScanJobCallback ? m_ptrScanJobCallback->GetProcessMigrationAssistantContent() : nullptr;
    if (!ptrProcessor)
        return CZuError::Success();
    CZuError error = ptrProcessor->Run(m_ptrScanJobCallback, m_ptrSubclientContent);
    // A failed run is only logged, so the migration-assistant content cannot fail the rest of the
    // job.
    if (error.IsError())
        LOG(0, "Processing Migration Assistant content failed. Error %s", error.AsString().c_str());
    return CZuError::Success();
}

// Not a plain query: a true answer also records the backup time for a cloud laptop, so call it
// once per job. The first matching case decides, and the interval is looked at only when neither a
// full nor a true-up has settled it.
bool CScanJobFileSystem::ShouldProcessMigrationAssistant()
{
    bool bProcess = false;
    // No flag needs lowering here, since Configure_MigrationAssistant raises it for neither of
    // these two cases.
    if (GetBackupType() == 1 || m_bAfterSynthFull)
        bProcess = true;
    else if (m_ptrScanJobCallback && m_ptrScanJobCallback->GetTrueUpFlag() && m_ptrSubclientContent &&
             m_ptrSubclientContent->GetConfiguration() &&
             m_ptrSubclientContent->GetConfiguration()->MigrationAssistantInContent)
    {
        LOG(5, "Processing Migration Assistant content on trueup job");
        // Undoes what Configure_MigrationAssistant set for this incremental, so that the items are
        // no longer left out.
        m_ptrScanJobCallback->SetIgnoreFullOnlyItems(false);
        bProcess = true;
    }
    else if (CloudLaptopBackup_ShouldProcessMigrationAssistant())
    {
        if (m_ptrScanJobCallback)
            m_ptrScanJobCallback->SetIgnoreFullOnlyItems(false);
        bProcess = true;
    }
    // The time is recorded before the content is processed, whatever the processing gives.
    if (bProcess)
        UpdateCloudLaptopMigrationAssistantTime();
    return bProcess;
}

// Leans towards taking the content: beyond the option being off, it answers false only when a last
// time is known, is not after the reference time, and the interval since then has not been
// exceeded.
bool CScanJobFileSystem::CloudLaptopBackup_ShouldProcessMigrationAssistant()
{
    if (!idCloudLaptopBackup.ReadOr(GetOptionsBag(), false))
        return false;
    // The option was tested first because InitializeClientCache also returns success, without
    // loading a cache, when it is off; the pointer is used right below.
    CZuError error = InitializeClientCache();
    if (error.IsError())
    {
        // Without the time of the last one the content is taken: a backup too many rather than
        // one missed.
        LOG(-1, "Processing Migration Assistant content: the client cache cannot be read (%s)", error.AsString().c_str());
        return true;
    }
    uint64_t ullLastTime = 0;
    error = m_ptrClientCache->GetValue(kCacheItemLastMigrationAssistantBackup, ullLastTime);
    if (error.IsError())
    {
        FXErrorUtil::Ignore(error, FXLOC, "a cache without the time: the assistant's backup was never run");
        ullLastTime = 0;
    }
    // Zero covers both an unreadable entry and a zero stored by
    // UpdateCloudLaptopMigrationAssistantTime when the scan had no positive start time.
    if (ullLastTime == 0)
    {
        LOG(0, "Migration assistant backup was never run on this subclient, enabling Migration assistant backup");
        return true;
    }
    // The reference time is never negative (the command line refuses a sign).
    if (uint64_t(m_nRefTime) < ullLastTime)
    {
        LOG(0, "Migration assistant backup time is greater than the reference time [%llu > %lld], enabling Migration "
               "assistant backup",
            (unsigned long long)ullLastTime, (long long)m_nRefTime);
        return true;
    }
    uint64_t ullInterval = 0;
    error = CloudLaptopBackup_GetMigrationAssistantBackupInterval(ullInterval);
    if (error.IsError())
    {
        // Without an interval the content is taken: a backup too many rather than one missed.
        LOG(0, "Processing Migration Assistant content: no backup interval (%s)", error.AsString().c_str());
        return true;
    }
    const int64_t llNow = CTimeStamp::Now().AsUnixTime();
    // The middle test keeps the unsigned subtraction from wrapping when the clock is behind the
    // recorded time. The interval must be exceeded, not just reached: with a last time of 1000000
    // and 604800 seconds, 1604800 is not yet due and 1604801 is. An interval of UINT64_MAX can
    // never be exceeded.
    if (llNow > 0 && uint64_t(llNow) > ullLastTime && uint64_t(llNow) - ullLastTime > ullInterval)
    {
        LOG(0, "Processing Migration Assistant content. Last MA backup time [%llu], interval [%llu]",
            (unsigned long long)ullLastTime, (unsigned long long)ullInterval);
        return true;
    }
    return false;
}

// Returns success whether or not the setting is found. A setting of 0 days gives 0 seconds, which
// makes the content due as soon as the clock is one second past the last time.
CZuError CScanJobFileSystem::CloudLaptopBackup_GetMigrationAssistantBackupInterval(uint64_t& ullSeconds)
{
    uint64_t ullDays = kDefaultIntervalDays;
    QDPlatformInfo platformInfo;
    if (platformInfo.getNumber("FileSystemAgent", kIntervalSetting, ullDays))
        LOG(0, "Additional setting [%s] found with value [%lu]", kIntervalSetting, (unsigned long)ullDays);
    // A number of days too large for seconds means "never by the interval".
    ullSeconds = ullDays > UINT64_MAX / kSecondsPerDay ? UINT64_MAX : ullDays * kSecondsPerDay;
    return CZuError::Success();
}

// Called for each positive decision, so a full or true-up job of a cloud laptop restarts the
// interval as well. Failures are logged only and do not change the decision already made.
void CScanJobFileSystem::UpdateCloudLaptopMigrationAssistantTime()
{
    CBagPtr ptrBag = GetOptionsBag();
    if (!idCloudLaptopBackup.ReadOr(ptrBag, false))
        return;
    CZuError error = InitializeClientCache();
    if (error.IsError())
    {
        LOG(-1, "Unable to initialize client cache manager. Error [%s]", error.AsString().c_str());
        return;
    }
    const int64_t llScanStart = idScanStartTime.ReadOr(*ptrBag, 0);
    // The interval counts from the start of the scan, not from this moment. A missing or negative
    // start becomes 0, which the next check reads as "never run", so the content is taken again.
    const uint64_t ullScanStart = llScanStart > 0 ? uint64_t(llScanStart) : 0;
    error = m_ptrClientCache->SetValue(kCacheItemLastMigrationAssistantBackup, ullScanStart);
    if (error.IsError())
    {
        LOG(-1, "Unable to update last MA backup time for cloud laptop. Error [%s]", error.AsString().c_str());
        return;
    }
    LOG(0, "Updated last MA backup time for cloud laptop to %llu", (unsigned long long)ullScanStart);
}

// Loads the cache once and keeps it for later calls, so the check and the update of the backup
// time share one object. With the option off it succeeds and leaves the pointer as it was.
CZuError CScanJobFileSystem::InitializeClientCache()
{
    if (!idCloudLaptopBackup.ReadOr(GetOptionsBag(), false) || m_ptrClientCache)
        return CZuError::Success();

    CZuError error = CClientCacheLoader::Load(GetApplicationNumber(), m_ptrClientCache);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CScanJobFileSystem::Cleanup_UpdateSyncFolder()
{
    if (!m_ptrScannerOptions || !idLaptopClient.ReadOr(GetOptionsBag(), false) || !m_ptrScanJobCallback)
        return CZuError::Success();

    std::vector<uint64_t> vecChanged;
    m_ptrScanJobCallback->GetChangedSyncFolders(vecChanged);
    if (vecChanged.empty())
    {
        LOG(0, "There are no changed sync folders in this job");
        return CZuError::Success();
    }
    std::shared_ptr<CBackupJobClient> ptrClient = CBackupJobClient::instance();
    // A nonzero result means the notification was accepted. A missing client ends in the same log
    // line as a refusal, and neither fails the job.
    if (ptrClient && ptrClient->setWebFoldersForSync(vecChanged) != 0)
        LOG(0, "Job manager notified about [%zu] changed sync folders", vecChanged.size());
    else
        LOG(0, "Job manager could not be notified about [%zu] changed sync folders", vecChanged.size());
    return CZuError::Success();
}

CZuError CScanJobFileSystem::Cleanup_UpdateJobStatusForLaptopClient()
{
    if (!m_ptrScannerOptions || !idLaptopClient.ReadOr(GetOptionsBag(), false) || !m_ptrScanJobCallback)
        return CZuError::Success();

    int nResources = 0, nCollectFiles = 0;
    long long llItems = 0, llDeleted = 0;
    unsigned long long ullDataSize = 0, ullFolders = 0;
    CZuError error =
        m_ptrScanJobCallback->GetScanStats(nResources, nCollectFiles, llItems, ullDataSize, ullFolders, llDeleted);
    if (error.IsError())
        return error.Push(FXLOC);

    // Totals are sent only when neither the job nor the phase is marked failed; the end of the
    // phase is reported below in either case.
    if (!isFailJobSet() && !isFailPhaseSet())
    {
        LOG(0, "Setting Total size and Total file count for Laptop2JobStatus");
        if (!m_laptopJobStatus.setTotalByteCount(ullDataSize))
            LOG(0, "Setting Total size failed for Laptop2JobStatus");
        // A negative count is sent as 0, since casting -1 to unsigned would report
        // 18446744073709551615 files.
        if (!m_laptopJobStatus.setTotalFileCount(uint64_t(llItems < 0 ? 0 : llItems)))
            LOG(0, "Setting Total files failed for Laptop2JobStatus");
    }
    if (!m_laptopJobStatus.endJobPhase(false, !isFailPhaseSet(), 0, 0))
        LOG(0, "Couldn't report phase completion status to Laptop2JobStatus: %s",
            m_laptopJobStatus.getLastErrorMsg().c_str());
    return CZuError::Success();
}
