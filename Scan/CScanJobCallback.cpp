/*
 * Provides the behaviour that scan jobs share: the stop test that scan threads poll, the
 * connection to the job manager, and default answers that a job kind can override. initJobControl
 * connects a client and keeps it in a process-wide slot, from which a retry of the same job takes
 * it again. IsAborted asks that client for quit requests, next to signals and the base class's
 * aborted flag. The job id and the scanner options must be set before initJobControl, which reads
 * the retry flag from the options and uses the id both to connect and to find the kept client.
 */
#include "Scan/CScanJobCallback.h"

#include <mutex>

#include "Base/CLogWriter.h"
#include "Base/CTimeStamp.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/auto_lock.h"
#include "Platform/JobManager/CJobInterrupt.h"
#include "Platform/JobManager/QDJobCtrlClient.h"
#include "Platform/Services/KJJob.h"
#include "Platform/Services/QDPI_Keyclient.h"
#include "Scan/CMaxFileCTimeConsumer.h"
#include "Scan/CScannerOptions.h"
#include "Scan/SXScannerConfigurationBagId.h"

namespace
{

// The job-control client that the first run of this process connected. A repeated run of the
// job (file-server true-up) cannot connect again, so it reuses this one and keeps seeing the
// job manager's quit requests.
std::mutex g_jobControlLock;
std::shared_ptr<QDJobCtrlClient> g_ptrConnectedJobControl;

std::shared_ptr<QDJobCtrlClient> ConnectedJobControl(int64_t llJobId)
{
    std::lock_guard<std::mutex> guard(g_jobControlLock);
    // The slot holds a single client, so the id has to match: a client kept for job 7 is not given
    // to job 8, which gets an empty pointer.
    if (g_ptrConnectedJobControl && g_ptrConnectedJobControl->GetJobId() == llJobId)
        return g_ptrConnectedJobControl;
    return std::shared_ptr<QDJobCtrlClient>();
}

void KeepConnectedJobControl(const std::shared_ptr<QDJobCtrlClient>& ptrClient)
{
    std::lock_guard<std::mutex> guard(g_jobControlLock);
    // Replaces the client kept before; a callback that still holds that one keeps it alive through
    // its own reference.
    g_ptrConnectedJobControl = ptrClient;
}

// The agent's temporary folder, which names the path queues.
std::string AgentTempFolder()
{
    QDPI_Keyclient platform;
    const char* folder = platform.getPumbrelTempDirectory();
    // The text is copied while platform still exists, so the result does not depend on that
    // object's lifetime. Null becomes an empty string.
    return folder ? std::string(folder) : std::string();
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
    // The long-path and mount-point queues exist from construction on, so their getters need no
    // lock to create them.
    m_ptrLongPathQueue = std::make_shared<QdFIFO<std::string>>(AgentTempFolder());
    m_mapSyncFolders.clear();
    m_ptrNewMountPathQueue = std::make_shared<QdFIFO<std::string>>(AgentTempFolder());
}

CScanJobCallback::~CScanJobCallback()
{
}

bool CScanJobCallback::IsAborted()
{
    // Comes before any return, so a poll that answers true is a sign of life too.
    SetIsAlive();
    // A signal stops the job also before its job control is connected.
    if (CJobInterrupt::IsRaised() || (m_ptrJobCtrlClient && m_ptrJobCtrlClient->checkQuitFlag() != 0))
        return true;
    // Also without a job-control client the aborted flag counts, so Abort stops every scan.
    return CScannerCallback::IsAborted();
}

// Pure virtual in the header yet defined here, so a derived class must override it but can still
// call this body by its qualified name.
std::string CScanJobCallback::AsString() const
{
    return "/CScanJobCallback";
}

CZuError CScanJobCallback::initJobControl(const std::string& strJobToken)
{
    bool bRetryAttempt = false;
    SXScannerConfigurationBagId::idRetryScanAttempt.TryRead(GetOptionsBag(), bRetryAttempt);
    if (bRetryAttempt)
    {
        LOG(0, "This is a retry attempt, Hence not initalizing the job control again as it will fail");
        // The lookup goes by m_llJobId, so a retry with another id finds nothing even if a client
        // is kept.
        m_ptrJobCtrlClient = ConnectedJobControl(m_llJobId);
        if (!m_ptrJobCtrlClient)
        {
            LOG(-1, "No connected job control of job [%lld] to reuse; quit requests are not seen in this run",
                (long long)m_llJobId);
            // An unconnected client is set so that the pointer is not null in this run. The job
            // can still be stopped by a signal or through the aborted flag, which IsAborted tests
            // as well.
            m_ptrJobCtrlClient = std::make_shared<QDJobCtrlClient>(0);
        }
        return CZuError::Success();
    }

    // The log shows whether a token was given, not its text.
    LOG(2, "Initializing Job Manager interface using token '%s'", strJobToken.empty() ? "" : "*");
    m_ptrJobCtrlClient = std::make_shared<QDJobCtrlClient>(0);

    std::string strServerName;
    CZuError error = KJJob::GetServerName(strServerName);
    if (error.IsError())
        return error.Push(FXLOC);

    if (!m_ptrJobCtrlClient->Init2(m_llJobId, strServerName, 1, 4, strJobToken, nullptr))
        return FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kJobControlInitFailed);
    // Kept after Init2 succeeded, so a retry cannot pick up a client that failed to connect.
    KeepConnectedJobControl(m_ptrJobCtrlClient);
    return CZuError::Success();
}

std::shared_ptr<CFileNameFactory> CScanJobCallback::GetFileNameFactory()
{
    return m_ptrFileNameFactory;
}

void CScanJobCallback::SetReferenceTime(int64_t llSeconds)
{
    m_llReferenceTime = llSeconds;
}

bool CScanJobCallback::SupportPostProcessDirChangeInterface() const
{
    return false;
}

// The steps from here to ProcessIPhoto do nothing and report success, which lets a job call them
// whatever its kind; a kind that needs one overrides it.
CZuError CScanJobCallback::Compact()
{
    return CZuError::Success();
}

CZuError CScanJobCallback::CreateStatusFile(const std::string& /*strResultsPath*/)
{
    return CZuError::Success();
}

CZuError CScanJobCallback::SaveStatus()
{
    return CZuError::Success();
}

CZuError CScanJobCallback::CreateMountConfigFile()
{
    return CZuError::Success();
}

// Success does not mean that a consumer was made: the caller's pointer is left as it was and must
// be tested before use.
CZuError CScanJobCallback::CreateAncestorConsumer(std::shared_ptr<CFlatCollectFileWithAncestors>& /*ptrConsumer*/)
{
    return CZuError::Success();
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

bool CScanJobCallback::IsIgnoreFullOnlyItems()
{
    return m_bIgnoreFullOnlyItems;
}

void CScanJobCallback::SetIgnoreFullOnlyItems(bool bIgnore)
{
    m_bIgnoreFullOnlyItems = bIgnore;
}

// The name is ignored: all names get the same filter, which is empty as long as none was set.
std::shared_ptr<CStubbingFilterInterface> CScanJobCallback::GetStubbingFilterInterface(std::string /*strName*/)
{
    return m_ptrStubbingFilter;
}

void CScanJobCallback::SetIsAlive()
{
    // The atomic test keeps the hot path free of the mutex while the flag stays set.
    if (m_bIsAlive.load(std::memory_order_acquire))
        return;
    // Several threads may pass the test together; storing true more than once does no harm.
    auto_lock guard(m_mtxAlive);
    m_bIsAlive.store(true, std::memory_order_release);
}

bool CScanJobCallback::GetIsAlive()
{
    auto_lock guard(m_mtxAlive);
    return m_bIsAlive.load(std::memory_order_acquire);
}

void CScanJobCallback::ResetIsAlive()
{
    auto_lock guard(m_mtxAlive);
    // Once cleared, the flag sends the next IsAborted past the quick test to set it again, so a
    // flag found false later means no poll has come since.
    m_bIsAlive.store(false, std::memory_order_release);
}

void CScanJobCallback::ResetOutputGroupsCount()
{
    // The list and the counter are guarded by the same lock, so the new count matches the list at
    // that moment: with 3 entries in the list, a counter of 5 becomes 3.
    auto_lock guard(m_csOutputResources);
    m_nOutputResourcesCount = int32_t(m_listOutputResources.size());
}

bool CScanJobCallback::RaiseLargestFileCTime(int64_t llCTime, int64_t llUpperLimit)
{
    // Test and store happen under one lock, so a thread with a smaller time cannot overwrite a
    // larger one stored in between. Both limits are strict: with 100 stored and a limit of 200,
    // 150 is taken, while 100 and 200 are refused.
    auto_lock guard(g_FileCTimeLock);
    if (llCTime > m_llLargestFileCTime && llCTime < llUpperLimit)
    {
        m_llLargestFileCTime = llCTime;
        return true;
    }
    return false;
}

CBagPtr CScanJobCallback::GetOptionsBag() const
{
    // Gives an empty pointer when no options are set, so a caller has to test it before
    // dereferencing, as InitializeSolrTransmitter does.
    return m_ptrScannerOptions ? m_ptrScannerOptions->GetConfigurationBag() : CBagPtr();
}
