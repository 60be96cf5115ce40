/*
 * Prepares a block-level backup from snapshots: it mounts them, reads the subclient's stream,
 * reader, engine and true-up settings, and has a plug-in library create the collect files. The
 * phases hand their results on through members, and the arguments, the source-to-snapshot map, the
 * stream count and the true-up decision meet in the single library call of
 * GenerateCollectFileFromBitMap. Run fixes the order of the later steps. A failing step there
 * fails the job with an event, except the true-up check, after which the job goes on without a
 * true-up.
 */
#include "Scan/BlockLevel/CScanJobSnapBackupBlockLevel.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

#include "Base/CAtomicFileWriter.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/AutoStreamHandler.h"
#include "Platform/Config/CCommandLineArguments.h"
#include "Platform/Config/DatabaseDataStreams.h"
#include "Platform/Config/QDClient.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/Config/Subclient.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Platform/JobManager/JMBkpOps.h"
#include "Platform/JobManager/JMBkpOpsFactory.h"
#include "Platform/JobManager/QDBkpJobClient.h"
#include "Platform/Loadable/Interface/QdBlkLvl.h"
#include "Platform/PluginHost/CPluginHost.h"
#include "Platform/Services/StoreResults.h"
#include "Scan/CJobNumberOption.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/CScannerOptions.h"
#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

namespace
{
// Database subclients whose streams and readers follow the database's own settings.
bool IsDatabaseStreamsType(uint32_t uAppType)
{
    // LoadSubClientConfiguration uses the answer twice, for the stream count and for the rule on
    // multiple readers. Types 22 and 80 are also named in its true-up branch, so a change here may
    // concern that test as well.
    return uAppType == 125 || uAppType == 104 || uAppType == 22 || uAppType == 80;
}

const int kPostOpsTrueUp = 1;
}  // namespace

CScanJobSnapBackupBlockLevel::CScanJobSnapBackupBlockLevel()
    : m_bHookFileNameSet(false), m_uExtentCount(0), m_nStreams(0), m_nEngineType(0), m_bAllowMultipleReaders(false),
      m_nStarvationFactor(0), m_nSnapClientId(0), m_nClientId(0), m_bTrueUpOption(false), m_bTrueUpJob(false),
      m_bAfterSynthFull(false), m_bBitmapsReset(false), m_nTrueUpDays(0), m_nTrueUpJobs(0), m_ullLastTrueUpTime(0)
{
}

CScanJobSnapBackupBlockLevel::~CScanJobSnapBackupBlockLevel() {}

std::string CScanJobSnapBackupBlockLevel::AsString() const
{
    return "BlockLevelBackup";
}

// Without options, without a bag or with an unreadable value the answer is false, and
// CheckIfTrueUpEnabled then makes no true-up job.
bool CScanJobSnapBackupBlockLevel::IsIndexV2Enabled()
{
    if (!m_ptrScannerOptions || !m_ptrScannerOptions->GetConfigurationBag())
        return false;
    bool bIndexV2 = false;
    CZuError error = idIndexV2.Read(*m_ptrScannerOptions->GetConfigurationBag(), bIndexV2);
    if (error.IsError())
    {
        LOG(-1, "Failed to read Indexing version from internal bag, error=%s", error.AsString().c_str());
        return false;
    }
    return bIndexV2;
}

CZuError CScanJobSnapBackupBlockLevel::ProcessCommandLine(std::shared_ptr<CCommandLineArguments> ptrArgs)
{
    CZuError error = CScanJobSnapBackup::ProcessCommandLine(ptrArgs);
    if (error.IsError())
        return error.Push(FXLOC);
    // The arguments are kept in full because the library receives them later. Clearing first keeps
    // a second call from listing them twice.
    m_vecArguments.clear();
    std::string strArgument;
    // The count is not asked for; the first index that GetArgument refuses ends the loop.
    for (int i = 0; !ptrArgs->GetArgument(i, strArgument).IsError(); ++i)
        m_vecArguments.push_back(strArgument);
    // Only the presence of the option matters; no value is read from it.
    if (!ptrArgs->GetOption("aftersynth").IsError())
    {
        m_bAfterSynthFull = true;
        LOG(0, "This job running after synthetic full job");
    }
    bool bPresent = false;
    uint64_t ullTime = 0;
    error = CJobNumberOption::GetIfGiven(ptrArgs, "ltr", bPresent, ullTime);
    if (error.IsError())
        return error.Push(FXLOC);
    // When the option is absent the member keeps its 0, which CheckIfTrueUpEnabled takes as a last
    // true-up at the start of Unix time.
    if (bPresent)
    {
        m_ullLastTrueUpTime = ullTime;
        LOG(0, "Last TrueUp Job Time[%lu]", static_cast<unsigned long>(m_ullLastTrueUpTime));
    }
    return CZuError::Success();
}

CZuError CScanJobSnapBackupBlockLevel::Configure()
{
    CZuError error = CScanJobSnapBackup::Configure();
    if (error.IsError())
        return error.Push(FXLOC);
    m_ptrSnapBackupManager->SetJobId(m_llJobId);
    error = m_ptrSnapBackupManager->MountSnapshots();
    if (error.IsError())
        return error.Push(FXLOC);
    // Taken after mounting; GenerateCollectFileFromBitMap later turns each entry into a source and
    // snapshot pair for the library.
    m_mapSourceToSnap = m_ptrSnapBackupManager->GetSourceToSnapMap();
    if (!m_strJobToken.empty())
    {
        const size_t first = m_strJobToken.find(':');
        if (first != std::string::npos && m_ptrScannerOptions && m_ptrScannerOptions->GetConfigurationBag())
        {
            const size_t second = m_strJobToken.find(':', first + 1);
            // The phase is the field between the first and second colon, or the rest when there is
            // no second. For "7:3:12" the colons are at 1 and 3, so one character from position 2
            // is taken, "3". A token without a colon writes nothing to the bag, and atoi gives 0
            // for a field that does not begin with a number.
            const std::string field = m_strJobToken.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
            idBlockScanPhaseId.Write(*m_ptrScannerOptions->GetConfigurationBag(), int32_t(std::atoi(field.c_str())));
        }
    }
    return CZuError::Success();
}

CZuError CScanJobSnapBackupBlockLevel::Prepare()
{
    StoreResults results(m_uRealmsetId, m_llJobId, false);
    LOG(0, "Setting up Backup results");
    std::string strResultsFile;
    // The results are opened first, and a failure ends the phase before the marker below is
    // touched.
    if (results.openRaw(StoreResults::kBackupResults, strResultsFile) != 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Failed to open backup results for Job=%lld", static_cast<long long>(m_llJobId));
    LOG(0, "Setting up Backup results file '%s'", strResultsFile.c_str());
    // The name contains only the job id, so an earlier attempt of the same job can have left this
    // file. Failing to delete it is logged and does not stop the job.
    const std::string strMarker = results.GetFolder() + "/" + std::to_string(m_llJobId) + "_PSnapADone.qdf";
    CZuError error = FXFile::RemoveFile(strMarker);
    if (error.IsError())
        LOG(-1, "Delete [%s] error:[%s]", strMarker.c_str(), error.AsString().c_str());
    else
        LOG(0, "Deleted [%s]", strMarker.c_str());
    // The call names CScanJob directly, so it does not go through CScanJobSnapBackup as
    // ProcessCommandLine, Configure and Run do.
    error = CScanJob::Prepare();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

// Returns the given error unchanged, which lets Run fail the job, report and return in one
// statement. The job is failed before the client is looked up, so a missing job-manager client
// costs only the event.
CZuError CScanJobSnapBackupBlockLevel::FailWithEvent(const CZuError& error, uint32_t uEvent)
{
    FailJob();
    std::shared_ptr<CBackupJobClient> ptrJobClient = CBackupJobClient::instance();
    if (ptrJobClient)
        ptrJobClient->setPendingCauseAndCriticalEvent(FXErrorUtil::ErrorEventMessage(FXLOC, uEvent), 0, false, 300, false, 0, 0, 0, 0);
    else
        LOG(-1, "No job-manager client: event 0x%08x is not reported", uEvent);
    return error;
}

CZuError CScanJobSnapBackupBlockLevel::Run()
{
    CZuError error = CScanJobSnapBackup::Run();
    if (error.IsError())
        return FailWithEvent(error.Push(FXLOC), FXEventId::kRebuildFailed);
    error = LoadSubClientConfiguration();
    if (error.IsError())
        return FailWithEvent(error.Push(FXLOC), FXEventId::kContentLoadFailed);
    // Must come after the configuration, which supplies the option and the number of days, and
    // before the collect files, whose creation takes the decision. Its one error path has already
    // cleared m_bTrueUpJob, so the job can continue as an ordinary backup.
    error = CheckIfTrueUpEnabled();
    if (error.IsError())
        LOG(-1, "CheckIfTrueUpEnabled failed. Continuing the job .... %s", error.AsString().c_str());
    error = LoadBackupLib();
    if (error.IsError())
        return FailWithEvent(error.Push(FXLOC), FXEventId::kLibraryFailed);
    if (m_ulBackupType == 1)
        LOG(0, "FULL job not checking for unmaterialised snap jobs");
    else
    {
        LOG(0, "Non-Full BlockLevel TapeCopy job, will check for unmaterialised snap jobs, if any");
        error = DownloadAndMergeUnmaterialzedBitmaps();
        if (error.IsError())
            return FailWithEvent(error.Push(FXLOC), FXEventId::kMergeFailed);
    }
    error = GenerateCollectFileFromBitMap();
    if (error.IsError())
    {
        // ENODATA only adds a clearer log line; the job fails as for other errors.
        if (FXErrorUtil::IsErrNo(error, ENODATA))
            LOG(-1, "There is nothing written to collect(s)");
        LOG(-1, "Failed to create collects from bitmap, error=%s", error.AsString().c_str());
        return FailWithEvent(error.Push(FXLOC), FXEventId::kCollectsFailed);
    }
    if (m_ptrScannerOptions && m_ptrScannerOptions->GetConfigurationBag())
    {
        // The bag receives the configured option, not this job's own decision, which is in
        // m_bTrueUpJob. Both values are written only after the collect files were created.
        idBlockLevelTrueUpEnabled.Write(*m_ptrScannerOptions->GetConfigurationBag(), m_bTrueUpOption);
        idBlockTotalExtentsToBackup.Write(*m_ptrScannerOptions->GetConfigurationBag(), uint32_t(m_uExtentCount));
    }
    LOG(0, "Total %u extents to backup", m_uExtentCount);
    return CZuError::Success();
}

CZuError CScanJobSnapBackupBlockLevel::LoadSubClientConfiguration()
{
    ApplicationId applicationId(m_strApplicationId);
    Subclient* pSubclient = applicationId.getSubclient();
    if (!pSubclient)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "Failed to get subclient object");
    // The getters of the subclient used here return 0 for success. A failure is tolerated and
    // leaves m_nStreams at its present value.
    if (AutoStreamHandler::GetMaxNumberOfStreams(pSubclient, m_nStreams, false, 0, 0, nullptr) != 0)
        LOG(-1, "The subclient's stream count could not be read; keeping %d", m_nStreams);
    uint32_t uAppType = 0;
    // An unreadable type becomes 0, which is in none of the type lists below, so the subclient is
    // handled as a non-database one.
    if (applicationId.getAppType(uAppType) != 0)
        uAppType = 0;
    const bool bDatabase = IsDatabaseStreamsType(uAppType);
    if (bDatabase)
    {
        // A failing reader leaves the stream planner's count (it is not overwritten).
        int nDatabaseStreams = 0;
        if (int status = ReadDatabaseDataStreams(pSubclient, nDatabaseStreams))
            LOG(-1, "The database streams of application type %u could not be read (status %d); keeping %d streams", uAppType,
                status, m_nStreams);
        else
            m_nStreams = nDatabaseStreams;
    }
    LOG(0, "The number of subclient streams to use is [%d]", m_nStreams);

    // Both values are set anew here, so nothing from an earlier pass survives in them.
    m_nStarvationFactor = 1;
    m_bAllowMultipleReaders = false;
    if (bDatabase)
    {
        int32_t nDisable = 0;
        QDPlatformInfo settings;
        // Unlike the subclient getters, getNumber is taken as successful when it returns non-zero.
        // Multiple readers are therefore switched off only if the setting was found and equals 1.
        const bool bDisabled = settings.getNumber("Plowmate", "nDisableMultiStreamWithinDriveForDB", nDisable) != 0 && nDisable == 1;
        // One stream leaves nothing to share out. With 4 streams and the setting absent the result
        // is true, and the starvation factor below becomes 2; with 1 stream it is false and the
        // factor stays 1.
        m_bAllowMultipleReaders = m_nStreams > 1 && !bDisabled;
    }
    else if (pSubclient->isMultipleReadersPerDiskAllowed(m_bAllowMultipleReaders) != 0)
        m_bAllowMultipleReaders = false;
    if (m_bAllowMultipleReaders)
    {
        LOG(0, "Allowing multiple readers within mount point set in GUI, collect files will be split further");
        m_nStarvationFactor = 2;
        LOG(0, "Starvation factor set to 2");
    }
    else
        LOG(0, "Multiple readers within mount point are not allowed as per user choice, collect files not be split further");

    // No default engine is assumed: the value goes straight to the library, so a failure to read
    // it ends the job.
    if (pSubclient->getBlockLevelEngineType(m_nEngineType) != 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kUnknown, "Failed to get Engine Type for BlockLevel Backup");
    LOG(0, "Using Configured Engine = %d", m_nEngineType);

    int status = 0;
    // These two types have an option and a number of days but no number of jobs, so this branch
    // leaves m_nTrueUpJobs alone. The days are read only if the option could be read, which keeps
    // the first failure in status.
    if (uAppType == 22 || uAppType == 80)
    {
        status = pSubclient->isTrueUpOptionEnabled(m_bTrueUpOption);
        if (status == 0)
            status = pSubclient->getRunTrueUpJobAfterDays(m_nTrueUpDays);
    }
    else
        status = pSubclient->getTrueUpOptionsForFS(m_bTrueUpOption, m_nTrueUpDays, m_nTrueUpJobs);
    if (status != 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kUnknown, "Failed to get TrueUp options for BlockLevel Backup");
    LOG(0, "TrueUp Config: enabled[%s] Days[%d] Jobs[%d]", m_bTrueUpOption ? "TRUE" : "FALSE", m_nTrueUpDays, m_nTrueUpJobs);

    QDClient* pClient = applicationId.getClient();
    if (!pClient)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "Failed to get QDClient object");
    // A missing client object is an error, but an unreadable id is only logged and replaced by 0,
    // since the id is used here just for the log.
    CZuError clientError = pClient->getClientId(m_nClientId);
    if (clientError.IsError())
    {
        LOG(-1, "No client id for the block-level backup: %s", clientError.AsString().c_str());
        m_nClientId = 0;
    }
    return CZuError::Success();
}

// Decides whether this job is a true-up job. A disabled option or an older index ends the check
// early with success. Otherwise a full backup, a run after a synthetic full or an elapsed waiting
// time each sets the flag, and the decision stands only if the job manager accepts the extra
// phase.
CZuError CScanJobSnapBackupBlockLevel::CheckIfTrueUpEnabled()
{
    if (!m_bTrueUpOption)
        return CZuError::Success();
    if (!IsIndexV2Enabled())
    {
        LOG(0, "TrueUp is enabled for this subcleint, however not running TrueJob due to client at Indexing V1");
        return CZuError::Success();
    }
    // The waiting-time test below still runs for a full job, but it can only set the flag and does
    // not take it back.
    if (m_ulBackupType == 1)
    {
        LOG(0, "TrueUp is enabled for this subcleint, however FULL backup job");
        m_bTrueUpJob = true;
    }
    if (m_bAfterSynthFull)
    {
        LOG(0, "TrueUp is enabled for this subclient and this job is running after synthfull, so converting this to a TrueUp job");
        m_bTrueUpJob = true;
    }
    else
    {
        const uint64_t ullNow = uint64_t(std::time(nullptr));
        // Days become seconds, the unit of both times: 30 days are 2592000.
        const uint64_t ullWindow = uint64_t(int64_t(m_nTrueUpDays)) * 86400;
        LOG(0, "m_lLastTrueUpJobTime[%lu] CurrentTime[%lu] UserSetting[%lu]", static_cast<unsigned long>(m_ullLastTrueUpTime),
            static_cast<unsigned long>(ullNow), static_cast<unsigned long>(ullWindow));
        // With a last true-up at 1700000000 and 30 days, jobs from 1702592000 on qualify, that
        // second included. A last time of 0 puts the limit decades back for usual settings, so a
        // job without a known true-up qualifies.
        if (m_ullLastTrueUpTime + ullWindow <= ullNow)
        {
            m_bTrueUpJob = true;
            LOG(0, "TrueUp is enabled and this job qualifies as true up job. LastJobTime[%lu] DaysSetByUser[%d]",
                static_cast<unsigned long>(m_ullLastTrueUpTime), m_nTrueUpDays);
        }
        else
            LOG(0, "TrueUp is enabled But this job does not qualify to be a true up job. LastJobTime[%lu] DaysSetByUser[%d]",
                static_cast<unsigned long>(m_ullLastTrueUpTime), m_nTrueUpDays);
    }
    if (!m_bTrueUpJob)
        return CZuError::Success();
    // Without the post-operation phase there is no true-up: the decision is cleared when the job
    // manager cannot be told.
    std::shared_ptr<JMBkpOps> ptrOps =
        JMBkpOpsFactory::allocObj(0, CBackupJobClient::instance(), m_ptrScanJobCallback ? m_ptrScanJobCallback->GetJobCtrlClient() : nullptr);
    std::shared_ptr<CBackupJobClient> ptrClient = CBackupJobClient::instance();
    // The order matters: the phase is requested before the update is sent, and the client is
    // tested before it is dereferenced. The cast is not checked at run time and relies on the
    // instance being a QDBkpJobClient.
    if (!ptrOps || !ptrOps->requestPostOpsPhase(kPostOpsTrueUp) || !ptrClient ||
        !static_cast<QDBkpJobClient&>(*ptrClient).updateInfo(false, nullptr))
    {
        m_bTrueUpJob = false;
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Failed to update JobManager that Post op phase needs to run");
    }
    return CZuError::Success();
}

CZuError CScanJobSnapBackupBlockLevel::LoadBackupLib()
{
    // A library loaded by an earlier call is used again.
    if (m_ptrLibrary && m_ptrLibrary->IsLoaded())
        return CZuError::Success();
    std::shared_ptr<CZuLibrary> ptrLibrary = std::make_shared<CZuLibrary>(true);
    CZuError error = ptrLibrary->Load(CZuLibrary::GetLibraryNameForName(QdBlkLvl::kLibraryName), true);
    if (error.IsError())
        return error.Push(FXLOC, "Load Library failed");
    if ((error = CPluginHost::Attach(*ptrLibrary)).IsError())
        return error.Push(FXLOC, "Load Library failed");
    // The member is set only after both loading and attaching succeeded, so a failed attempt
    // cannot be taken for a usable library by the test at the top or by
    // GenerateCollectFileFromBitMap.
    m_ptrLibrary = ptrLibrary;
    return CZuError::Success();
}

CZuError CScanJobSnapBackupBlockLevel::GenerateCollectFileFromBitMap()
{
    std::list<ScanObjects_t> listPairs;
    for (const auto& entry : m_mapSourceToSnap)
    {
        LOG(5, "Source-snap   first[%s]  second[%s]", entry.first.c_str(), entry.second.c_str());
        listPairs.push_back(ScanObjects_t{entry.first, entry.second});
    }
    if (!m_ptrLibrary)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "The block-level library is not loaded");
    void* pAddress = nullptr;
    CZuError error = m_ptrLibrary->GetAddress(QdBlkLvl::kCreateCollects, pAddress);
    if (error.IsError())
        return error.Push(FXLOC);
    // A lookup that reports success may still give a null address, and calling through it would
    // crash.
    if (!pAddress)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kProcNotFound, "%s has no address", QdBlkLvl::kCreateCollects);
    // The hook file marks the collect generation: without a name for it, nothing is generated.
    if (GetCollectsCreatedHookFileName().empty())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Illegal JobResults directory [%s]", m_strResultFolderForJob.c_str());
    LOG(0, "Generating collect from bitmap using SnapClientID=[%d], ClientID=[%d], NumStreams=[%d], JobResults=[%s], EngineType=[%d], "
           "AllowMultipleReader=[%s]",
        m_nSnapClientId, m_nClientId, m_nStreams, m_strResultFolderForJob.c_str(), m_nEngineType, m_bAllowMultipleReaders ? "yes" : "no");
    // The compiler cannot check the cast address against the library, so a change to the
    // parameters has to be made on both sides together. The extent count passed last is the one
    // Run later logs and writes to the bag.
    error = CPluginHost::FromPluginError(reinterpret_cast<QdBlkLvl::PFN_CreateBlkLevelCollectFiles>(pAddress)(
                                             m_vecArguments, m_nSnapClientId, listPairs, m_nStreams, m_nEngineType,
                                             m_strResultFolderForJob, m_bAllowMultipleReaders, m_nStarvationFactor, m_bTrueUpJob,
                                             m_uExtentCount),
                                         FXLOC);
    // No further Push is needed, as FromPluginError was already given this location.
    if (error.IsError())
        return error;
    // Reached only after the library succeeded, so the hook file does not appear for a generation
    // that failed.
    CreateCollectComplete();
    return CZuError::Success();
}

// The name is worked out once and then reused, an empty result included. m_strResultFolderForJob
// must therefore be set before the first call, since a later change to it has no effect here.
const std::string& CScanJobSnapBackupBlockLevel::GetCollectsCreatedHookFileName()
{
    if (m_bHookFileNameSet)
        return m_strHookFileName;
    // Set before the folder is checked, so an unusable folder is logged once and not on each call.
    m_bHookFileNameSet = true;
    LOG(1, "JobResults dir = %s", m_strResultFolderForJob.c_str());
    if (m_strResultFolderForJob.find('/') == std::string::npos)
    {
        // Never a fixed name in the shared temporary folder.
        LOG(-1, "Illegal JobResults directory [%s]: no collect hook file", m_strResultFolderForJob.c_str());
        return m_strHookFileName;
    }
    m_strHookFileName = m_strResultFolderForJob;
    // back() needs a non-empty string, which the slash found above guarantees. Both "/r/7" and
    // "/r/7/" end up as "/r/7/CollectCreateDone.qdf".
    if (m_strHookFileName.back() != '/')
        m_strHookFileName += "/";
    m_strHookFileName += "CollectCreateDone.qdf";
    LOG(0, "Collect File hook file name set to [%s]", m_strHookFileName.c_str());
    return m_strHookFileName;
}

void CScanJobSnapBackupBlockLevel::CreateCollectComplete()
{
    const std::string& strName = GetCollectsCreatedHookFileName();
    // The file is empty because its existence is the whole message.
    CZuError error = strName.empty() ? FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No hook file name")
                                     : CAtomicFileWriter::WriteWholeFile(strName, "", 0640);
    // The failure is logged and not returned: the collect files exist and this run can go on, and
    // only a restarted phase has to create them again.
    if (error.IsError())
    {
        LOG(-1, "Failed to create [%s] errno %d, %s", strName.c_str(), FXErrorUtil::GetErrNo(error), error.AsString().c_str());
        LOG(-1, "Collect files will be re-generated in a phase restart attempt");
        return;
    }
    LOG(0, "File %s to indicate collect file generation done created", strName.c_str());
}

CZuError CScanJobSnapBackupBlockLevel::Cleanup()
{
    // Snapshots are unmounted here only when the job or phase failed; after a success this method
    // leaves them mounted. The manager is tested because a job can fail before there is one.
    if (m_ptrSnapBackupManager && (m_bFailJob || m_bFailPhase))
    {
        CZuError error = m_ptrSnapBackupManager->UnmountSnapshots();
        // An unmount error is only logged, so the base cleanup still runs and its result is what
        // the caller gets.
        if (error.IsError())
            LOG(-1, "Failed to unmount snapshot(s) error: %s", error.AsString().c_str());
    }
    return CScanJob::Cleanup();
}
