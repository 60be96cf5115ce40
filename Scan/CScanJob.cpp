#include "Scan/CScanJob.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "Base/CAgentHome.h"
#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/CStateFileSet.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Base/QDDebugFunction.h"
#include "Platform/Config/CArguments.h"
#include "Platform/Config/CCommandLineArguments.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/JobManager/ISendEventInterface.h"
#include "Platform/Services/CGrantJournal.h"
#include "Platform/Services/CUserAccessGrants.h"
#include "Platform/Services/KJJob.h"
#include "Platform/Services/QDPI_FileSystemAgent.h"
#include "Platform/Services/QDPI_Focus.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/CPostProcessingOptions.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/CScannerOptions.h"
#include "Scan/SXScannerConfigurationBagId.h"

namespace
{
const char* const kAnalyticsFolder = "Analytics";
const char* const kSettingsSection = "FileSystemAgent";
const char* const kDebugFailScan = "DEBUG_FAIL_SCAN";

// Unsigned conversion in automatic base (decimal, 0x hexadecimal, leading-zero octal).
// digits is false when the text starts with no number at all.
uint64_t AutoBaseNumber(const std::string& text, bool* digits = nullptr)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    const uint64_t value = std::strtoull(begin, &end, 0);
    if (digits)
        *digits = end != begin;
    return value;
}
}  // namespace

// A log line that carries this job's id whatever the writer's current job id is.
#define JOBLOG(level, ...)                                                                                            \
    do                                                                                                                \
    {                                                                                                                 \
        CLogWriter* jobLog_ = g_ptrLogWriter.get();                                                                   \
        if (jobLog_ && jobLog_->IsEnabled(level))                                                                     \
            jobLog_->Write((level), __PRETTY_FUNCTION__, __LINE__, m_llJobId, __VA_ARGS__);                          \
    } while (0)

CScanJob::CScanJob()
    : m_llJobId(0),
      m_ulBackupType(0),
      m_uRealmsetId(0),
      m_uApplicationNumber(0),
      m_bFailJob(false),
      m_bFailPhase(false),
      m_bCompleteJobNow(false),
      m_bIncrImageMode(false),
      m_bHadoopScan(false),
      m_llLastJobId(0),
      m_bSnapTape(false),
      m_bIsPrevJobValid(false)
{
    if (g_ptrLogWriter && g_ptrLogWriter->GetLevel() >= 2)
        m_ptrTrace = std::make_shared<QDDebugFunction>(3, "CScanJob::CScanJob()", "0x%p", static_cast<void*>(this));
}

CScanJob::~CScanJob()
{
    m_ptrTrace.reset();
}

std::string CScanJob::AsString() const
{
    return "ScanJob";
}

CZuError CScanJob::ProcessCommandLine(std::shared_ptr<CCommandLineArguments> ptrArgs)
{
    CZuError error = CArguments::GetJobId(ptrArgs, m_llJobId);
    if (error.IsError())
        return error.Push(FXLOC, "GetJobId failed");

    if (!ptrArgs)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No command line");

    std::string value;
    error = ptrArgs->GetOption("jt", value);
    if (error.IsError())
        return error.Push(FXLOC, "GetOption failed, Option=jt");
    // The token is a secret: it is kept for the job-manager calls and never printed or logged.
    m_strJobToken = value;

    error = CArguments::GetApplicationId(ptrArgs, m_strApplicationId, m_uRealmsetId, m_uApplicationNumber);
    if (error.IsError())
        return error.Push(FXLOC, "GetApplicationId failed");

    error = CArguments::GetClientName(ptrArgs, m_strClientName);
    if (error.IsError())
        return error.Push(FXLOC, "GetClientName failed");

    error = ptrArgs->GetOption("f", value);
    if (error.IsError())
    {
        error = ptrArgs->GetOption("t", value);
        if (error.IsError())
            return error.Push(FXLOC, "GetOption failed, Option=f/t");
    }
    m_ulBackupType = AutoBaseNumber(value);
    JOBLOG(0, "BackupType=%lu", (unsigned long)m_ulBackupType);

    error = ptrArgs->GetOption("vm", m_strInstance);
    if (error.IsError())
        return error.Push(FXLOC, "GetOption failed, Option=vm");

    if (!ptrArgs->GetOption("pkg", value).IsError())
    {
        JOBLOG(0, "DistributedPkgType %s", value.c_str());
        if (value == "Hadoop")
            m_bHadoopScan = true;
    }

    if (!ptrArgs->GetOption("snaptape").IsError())
        m_bSnapTape = true;

    // The previous job is valid when its status is 0; a status without digits is not.
    bool havePrevious = !ptrArgs->GetOption("pcs", value).IsError();
    if (!havePrevious)
        havePrevious = !ptrArgs->GetOption("pbs", value).IsError();
    if (havePrevious)
    {
        bool digits = false;
        const uint64_t status = AutoBaseNumber(value, &digits);
        m_bIsPrevJobValid = digits && status == 0;
    }
    return CZuError::Success();
}

CZuError CScanJob::Process()
{
    CZuError stepError;
    // Before the job reads any agent folder: what an earlier job gave a user and did not take
    // back (it was killed) is taken back, and what the user left in those folders is removed.
    // Where that cannot be done the job does nothing.
    CGrantJournal::SetJobId(m_llJobId);
    CZuError error = CUserAccessGrants::TakeBackAbandoned();
    if (error.IsError())
    {
        m_bFailPhase = true;
        error.Push(FXLOC, "Failed to start scan job; terminating, ScanJob=%s", AsString().c_str());
        JOBLOG(-1, "Error=%s", error.AsString().c_str());
        return error;
    }
    // The state files handed on to the next job (true-up state, filter record) are written
    // together with the work files the cleanup finishes, once the walk is over; written before
    // the walk, their syncs held it back.
    CStateFileSet::Begin();
    error = Configure();
    if (error.IsError() && m_subclientLock.WasRefused())
    {
        CStateFileSet::Discard();
        // Another scan of the subclient runs (or its lock cannot be taken): this job did nothing,
        // and a cleanup would remove or write files of the folder the other scan is using.
        m_bFailPhase = true;
        error.Push(FXLOC, "Failed to configure scan job; terminating, ScanJob=%s", AsString().c_str());
        JOBLOG(-1, "Error=%s", error.AsString().c_str());
        return error;
    }
    if (error.IsError())
        stepError = error.Push(FXLOC, "Failed to configure scan job; terminating, ScanJob=%s", AsString().c_str());
    else
    {
        error = Prepare();
        if (error.IsError())
            stepError = error.Push(FXLOC, "Failed to prepare scan job; terminating, ScanJob=%s", AsString().c_str());
        else
        {
            error = Run();
            if (error.IsError())
                stepError = error.Push(FXLOC, "Failed to run scan job; terminating, ScanJob=%s", AsString().c_str());
        }
    }

    // A file that cannot be put in place fails the job with its cause.
    const auto commitStateFiles = [this, &stepError]() {
        CZuError stateError = CStateFileSet::Commit();
        if (!stateError.IsError())
            return;
        stateError.Push(FXLOC, "Failed to write the job's state files, ScanJob=%s", AsString().c_str());
        JOBLOG(-1, "Error=%s", stateError.AsString().c_str());
        m_bFailPhase = true;
        if (!stepError.IsError())
            stepError = stateError;
    };
    // A job whose cleanup decides its outcome (and lets go of what the next job would fall back
    // on) finds its state files in place and a failure to write them already counted.
    if (!CommitsStateFilesInCleanup())
        commitStateFiles();

    if (stepError.IsError())
    {
        JOBLOG(-1, "Error=%s", stepError.AsString().c_str());
        m_bFailPhase = true;
    }

    // A file-system job's set stays open through its cleanup, whose steps finish more work
    // files: the cleanup puts them all in place together before the results folder's last use;
    // what is still held afterwards is written here.
    CZuError cleanupError = Cleanup();
    commitStateFiles();
    // A job that succeeded removes what a killed run of the subclient left half-written, whatever
    // file it was writing: a target not written again under that name would keep it for ever.
    // Still under the lock, so that no other scan's file being written is taken for one.
    if (!cleanupError.IsError() && !stepError.IsError() && !m_bFailPhase && !m_bFailJob && m_subclientLock.IsHeld())
    {
        std::vector<std::string> vecRemoved;
        CZuError sweepError = m_subclientLock.RemoveStaleTemporaries(vecRemoved);
        // Such a file only takes space: the job's outcome stands, and the next job tries again.
        if (sweepError.IsError())
            JOBLOG(0, "Stale temporary files stay in the results folder: %s", sweepError.AsString().c_str());
    }
    // The next scan of the subclient may start now, also the entry's repeated run in this process.
    m_subclientLock.Release();
    if (cleanupError.IsError())
        return cleanupError.Push(FXLOC, "Failed to cleanup scan job; terminating, ScanJob=%s", AsString().c_str());
    if (stepError.IsError())
        return stepError.Push(FXLOC);
    return CZuError::Success();
}

CZuError CScanJob::Configure()
{
    if (!m_ptrScanJobCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "ScanJobCallback not set for %s", AsString().c_str());

    CZuError error = KJJob::SetFocusClientName(m_strClientName);
    if (error.IsError())
        return error.Push(FXLOC);

    error = KJJob::GetFileSystemResultPathForJobFromApplicationId(m_strApplicationId, m_llJobId,
                                                                  m_strResultFolderForJob);
    if (error.IsError())
        return error.Push(FXLOC);

    error = KJJob::GetFileSystemResultPathForSubclient(m_uRealmsetId, m_uApplicationNumber,
                                                       m_strResultFolderForSubclient);
    if (error.IsError())
        return error.Push(FXLOC);

    error = m_ptrScanJobCallback->GetScannerOptionsInstance(m_ptrScannerOptions);
    if (error.IsError())
        return error.Push(FXLOC);
    if (!m_ptrScannerOptions)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "ScannerOptions not provided by %s",
                                       m_ptrScanJobCallback->AsString().c_str());

    error = UseAnalyticsResultFolder();
    if (error.IsError())
        return error.Push(FXLOC);

    // From here on the folder is this job's alone, until Process has run the cleanup.
    error = m_subclientLock.Take(m_strResultFolderForSubclient, m_llJobId);
    if (error.IsError())
        return error.Push(FXLOC);
    m_strLockedSubclientFolder = m_strResultFolderForSubclient;
    if (m_bWorkFilesInJobFolder)
    {
        m_strResultFolderForSubclient = m_strResultFolderForJob;
        JOBLOG(0, "The job keeps its work files in its own job folder [%s]", m_strResultFolderForJob.c_str());
    }

    JOBLOG(0, "ResultPathJob=%s", m_strResultFolderForJob.c_str());
    JOBLOG(0, "ResultPathSubclient=%s", m_strResultFolderForSubclient.c_str());

    m_ptrFileNameFactory =
        m_ptrScanJobCallback->GetFileNameFactory(uint32_t(m_ulBackupType), m_strResultFolderForSubclient);
    if (!m_ptrFileNameFactory)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "FileNameFactory not provided by %s",
                                       m_ptrScanJobCallback->AsString().c_str());

    error = m_ptrScanJobCallback->CreateStatusFile(m_strResultFolderForSubclient);
    if (error.IsError())
        return error.Push(FXLOC);

    m_ptrScanJobCallback->SetJobId(m_llJobId);

    error = m_ptrScanJobCallback->initJobControl(m_strJobToken);
    if (error.IsError())
        return error.Push(FXLOC);

    // Written before the settings are loaded, so that the loading can read them.
    CBagPtr ptrBag = m_ptrScannerOptions->GetConfigurationBag();
    if (ptrBag)
    {
        SXScannerConfigurationBagId::idHadoopScan.Write(*ptrBag, m_bHadoopScan);
        SXScannerConfigurationBagId::idLastJobID.Write(*ptrBag, m_llLastJobId);
        SXScannerConfigurationBagId::idSnapTape.Write(*ptrBag, m_bSnapTape);
        SXScannerConfigurationBagId::idIsPrevJobValid.Write(*ptrBag, m_bIsPrevJobValid);
    }

    error = m_ptrScannerOptions->LoadConfiguration(m_strApplicationId);
    if (error.IsError())
        return error.Push(FXLOC);

    ptrBag = m_ptrScannerOptions->GetConfigurationBag();
    if (!ptrBag)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "Bag is not initialized by ScannerOptions");

    // Written after the loading, so they win over anything it wrote under the same names.
    SXScannerConfigurationBagId::idInstance.Write(*ptrBag, m_strInstance);
    SXScannerConfigurationBagId::idBackupType.Write(*ptrBag, uint32_t(m_ulBackupType));
    SXScannerConfigurationBagId::idJobResultsSubclient.Write(*ptrBag, m_strResultFolderForSubclient);
    SXScannerConfigurationBagId::idJobResultsJob.Write(*ptrBag, m_strResultFolderForSubclient);
    SXScannerConfigurationBagId::idJobID.Write(*ptrBag, m_llJobId);
    SXScannerConfigurationBagId::idAppId.Write(*ptrBag, m_uApplicationNumber);
    SXScannerConfigurationBagId::idRealmsetId.Write(*ptrBag, m_uRealmsetId);

    error = m_ptrScanJobCallback->SetScannerConfigurationBag(ptrBag);
    if (error.IsError())
        return error.Push(FXLOC);

    error = m_ptrScanJobCallback->GetPostProcessingOptionsInstance(m_ptrPostProcessingOptions);
    if (error.IsError())
        return error.Push(FXLOC);
    if (!m_ptrPostProcessingOptions)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "PostProcessingOptions not provided by %s",
                                       m_ptrScanJobCallback->AsString().c_str());

    error = m_ptrPostProcessingOptions->LoadConfiguration(m_strInstance, m_strApplicationId);
    if (error.IsError())
        return error.Push(FXLOC);

    SetJobResultsDir();
    return CZuError::Success();
}

std::string CScanJob::GetWorkFolder() const
{
    return m_strResultFolderForSubclient.empty() ? m_strResultFolderForJob : m_strResultFolderForSubclient;
}

CZuError CScanJob::UseAnalyticsResultFolder()
{
    bool bAnalytics = false;
    CBagPtr ptrBag = m_ptrScannerOptions ? m_ptrScannerOptions->GetConfigurationBag() : CBagPtr();
    if (ptrBag)
        SXScannerConfigurationBagId::idAnalyticsJob.TryRead(*ptrBag, bAnalytics);
    if (!bAnalytics)
        return CZuError::Success();

    FXPath::Append(m_strResultFolderForSubclient, kAnalyticsFolder, 0);
    JOBLOG(1, "Using updated job results as this is Analytics job [%s]", m_strResultFolderForSubclient.c_str());
    // Created 0750 when missing; a symbolic link or a file planted in its place is refused.
    CZuError error = CAgentHome::EnsureFolder(m_strResultFolderForSubclient);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CScanJob::Prepare()
{
    return CZuError::Success();
}

CZuError CScanJob::Run()
{
    return CZuError::Success();
}

CZuError CScanJob::Cleanup()
{
    std::string value;
    QDPlatformInfo platformInfo;
    if (platformInfo.getString(kSettingsSection, kDebugFailScan, value) && !value.empty() &&
        std::tolower(static_cast<unsigned char>(value[0])) == 'y')
    {
        m_bFailPhase = true;
        JOBLOG(0, "!!!!!!!! WILL FAIL PHASE DUE TO REG.KEY ~FileSystemAgent/DEBUG_FAIL_SCAN is set to: %s",
               value.c_str());
    }
    return CZuError::Success();
}

void CScanJob::SetInstance(const std::string& strInstance)
{
    m_strInstance = strInstance;
}

void CScanJob::SetScanJobCallback(std::shared_ptr<CScanJobCallback> ptrCallback)
{
    m_ptrScanJobCallback = ptrCallback;
}

void CScanJob::SetJobResultsDir()
{
    CBagPtr ptrBag = m_ptrScannerOptions ? m_ptrScannerOptions->GetConfigurationBag() : CBagPtr();
    if (!ptrBag)
        return;
    QDPI_FileSystemAgent agent;
    const char* folder = agent.getJobResultsDirectory(QDPI_Focus::getFocusClientName(true));
    if (!folder)
    {
        JOBLOG(-1, "The client's job results directory is not known");
        return;
    }
    SXScannerConfigurationBagId::idJobResultsClient.Write(*ptrBag, std::string(folder));
}

void CScanJob::NotePreviousStateNotUsed(const CPreviousStateNotUsed& notice, bool bRaiseEvent)
{
    LOG(-1, "%s", notice.Text().c_str());
    if (bRaiseEvent)
    {
        ISendEventInterfacePtr ptrEvents = ISendEventInterface::GetInstance();
        if (ptrEvents)
            ptrEvents->SendMinorEvent(notice.Event(), m_llJobId, 0);
        else
            LOG(-1, "No event sink: event 0x%08x is not raised", FXEventId::kPreviousStateNotUsed);
    }
    std::lock_guard<std::mutex> lock(m_mutexNotices);
    m_vecPreviousStateNotUsed.push_back(notice);
}

std::vector<CPreviousStateNotUsed> CScanJob::GetPreviousStateNotUsed() const
{
    std::lock_guard<std::mutex> lock(m_mutexNotices);
    return m_vecPreviousStateNotUsed;
}
