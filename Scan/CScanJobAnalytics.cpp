/*
 * Runs a file-system scan as an analytics job by wrapping the base steps with index work.
 * Configure fills the options bag before and after the base configuration, and the scan and its
 * callback take their settings from that bag. The callback owns the start of the index
 * transmitter, so Run can fetch it only after the base scan, and Cleanup stops it before the
 * totals are reported. The job shares a few members across steps: m_nRefTime, which a command-line
 * value or the reanalyze option sets to 0, m_ptrTransmitter, and m_bDirChangeRenamed, which keeps
 * the final renaming from running twice.
 */
#include "Scan/CScanJobAnalytics.h"
#include "Scan/CloseGroupDirChangeFiles.h"

#include <cstdlib>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Base/QDDebugFunction.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/CCommandLineArguments.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/IndexTransmitter/CSolrTransmitter.h"
#include "Platform/IndexTransmitter/CSolrTransmitterInit.h"
#include "Platform/JobManager/EvTask.h"
#include "Platform/ScanEngine/CScanPerformanceCounter.h"
#include "Scan/CBagJobType.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/CScanContentConfiguration.h"
#include "Scan/CScanJobAnalyticsCallback.h"
#include "Scan/CScannerOptions.h"
#include "Scan/CSubClientContentAnalytics.h"
#include "Scan/IncrementalDirChange.h"
#include "Scan/SXScannerConfigurationBagId.h"

namespace Id = SXScannerConfigurationBagId;

namespace
{
const char* const kSettingsSection = "FileSystemAgent";
// Starting value for the interval Configure publishes. The callback has its own constant of 1000
// for the same setting, so a change here does not reach that one.
const uint32_t kDefaultItemCountUpdateInterval = 1000;
}  // namespace

CScanJobAnalytics::CScanJobAnalytics() : m_uAnalyticsBackupType(0), m_bDirChangeRenamed(false) {}

// Releases this job's reference before the base class is torn down; the transmitter itself lives
// on while the callback or a consumer still holds it.
CScanJobAnalytics::~CScanJobAnalytics()
{
    m_ptrTransmitter.reset();
}

std::string CScanJobAnalytics::AsString() const
{
    return "ScanJob/FileSystem/Analytics";
}

// Null when the job has no callback or one of another kind. Callers test for that and leave out
// their analytics step instead of failing.
std::shared_ptr<CScanJobAnalyticsCallback> CScanJobAnalytics::AnalyticsCallback() const
{
    return std::dynamic_pointer_cast<CScanJobAnalyticsCallback>(m_ptrScanJobCallback);
}

// The base parses first, so a reference time it may set cannot overwrite the 0 written here. A
// missing "-fat" is no error and leaves the backup type at 0.
CZuError CScanJobAnalytics::ProcessCommandLine(std::shared_ptr<CCommandLineArguments> ptrArgs)
{
    CZuError error = CScanJobFileSystem::ProcessCommandLine(ptrArgs);
    if (error.IsError())
        return error.Push(FXLOC);
    std::string strValue;
    if (!ptrArgs || ptrArgs->GetOption("fat", strValue).IsError())
        return CZuError::Success();
    // Base 0 lets strtoull take decimal as well as 0x notation: "8388608" and "0x800000" both
    // match kAnalyticsNoReference. Text without a leading number gives 0, which matches neither
    // constant and is ignored.
    const uint32_t uValue = uint32_t(std::strtoull(strValue.c_str(), nullptr, 0));
    if (uValue == kAnalyticsNoReference)
    {
        m_uAnalyticsBackupType = uValue;
        m_nRefTime = 0;
    }
    else if (uValue == kAnalyticsKeepReference)
        m_uAnalyticsBackupType = uValue;
    return CZuError::Success();
}

// The order matters: the scanner options come from the callback, the analytics marks go into their
// bag, then the base configures itself from it, and the client and subclient identities follow
// last. The first failing step ends the configuration.
CZuError CScanJobAnalytics::Configure()
{
    QDDebugFunction trace(2, "CScanJobAnalytics::Configure()");
    if (!m_ptrScanJobCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "ScanJobCallback not set for %s", AsString().c_str());
    CZuError error = m_ptrScanJobCallback->GetScannerOptionsInstance(m_ptrScannerOptions);
    if (error.IsError())
        return error.Push(FXLOC);
    CBagPtr ptrBag = GetOptionsBag();
    if (!ptrBag)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "ScannerOptions not provided by %s", AsString().c_str());
    // Has to be in the bag before the base Configure below, because the switch to the "Analytics"
    // results sub-folder depends on this mark.
    Id::idAnalyticsJob.Write(*ptrBag, true);
    Id::idAnalyticsBackupType.Write(*ptrBag, m_uAnalyticsBackupType);

    bool bReanalyze = false;
    EvTask task(m_llJobId, 0, 0, false);
    CZuError taskError = task.getOptionBool(kReanalyzeTaskOption, bReanalyze, nullptr);
    if (taskError.IsError())
    {
        // Without the option the job does not reanalyse; an option that cannot be read says why.
        if (!FXErrorUtil::IsWin32(taskError, FXWin32::kNotFound))
            LOG(-1, "Cannot read the reanalyze option; not reanalysing: %s", taskError.AsString().c_str());
        // Set again because a failed read gives no promise about what it left in the variable.
        bReanalyze = false;
    }
    if (bReanalyze)
    {
        LOG(0, "Resetting reference time for analytics job as reanalyze option is selected");
        // Must happen before the base Configure, so that it works with the cleared time. The 0 is
        // looked at again in Cleanup_RenameDCAndOtherImportantFiles, where it decides on an extra
        // copy for backup type 2.
        m_nRefTime = 0;
    }
    Id::idReanalyzeData.Write(*ptrBag, bReanalyze);
    Id::idJobToken.Write(*ptrBag, m_strJobToken);

    error = CScanJobFileSystem::Configure();
    if (error.IsError())
        return error.Push(FXLOC);

    uint64_t ullSubclientId = 0;
    error = PublishClientAndSubclient(*ptrBag, ullSubclientId);
    if (error.IsError())
        return error.Push(FXLOC);
    uint32_t uInterval = kDefaultItemCountUpdateInterval;
    // The result is not checked: uInterval starts at the default, so the bag receives a usable
    // interval even when the agent has no such setting.
    QDPlatformInfo().getNumber(kSettingsSection, "nItemCountUpdateInterval", uInterval);
    Id::idItemCountUpdateInterval.Write(*ptrBag, uInterval);
    return CZuError::Success();
}

// The client and the subclient are required, while a GUID or an ACL setting that cannot be read
// falls back to empty or off. The client id is written before the subclient is looked up, so a
// failure there leaves "ClientID" in the bag without the other values.
CZuError CScanJobAnalytics::PublishClientAndSubclient(CBag& bag, uint64_t& ullSubclientId)
{
    ApplicationId appId(m_strApplicationId);
    QDClient* pClient = appId.getClient();
    int64_t llClientId = 0;
    if (!pClient)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Error getting client id: no client (status %u)",
                                       appId.getLastError());
    CZuError clientError = pClient->getClientId(llClientId);
    if (clientError.IsError())
        return FXErrorUtil::ErrorWin32CausedBy(FXLOC, FXWin32::kErrorsEncountered, clientError, "Error getting client id");
    Id::idClientID.Write(bag, uint64_t(llClientId));
    Subclient* pSubclient = appId.getSubclient();
    if (!pSubclient)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "getSubclient failed");
    std::string strGuid;
    if (pSubclient->getGUIDStr(strGuid) != 0)
        strGuid.clear();  // a subclient without a GUID gives its documents an empty one
    bool bSecurity = false;
    if (pSubclient->isACLCollectionEnabled(bSecurity) != 0)
        bSecurity = false;
    ullSubclientId = uint64_t(pSubclient->getSubclientId());
    Id::idAppIdGUID.Write(bag, strGuid);
    Id::idAppId.Write(bag, uint32_t(ullSubclientId));
    Id::idSecurityInfoVal.Write(bag, bSecurity);
    return CZuError::Success();
}

// The callback is dereferenced without a test, so it must be set; the caller in
// Cleanup_RenameDCAndOtherImportantFiles checks it first. The leading :: picks the free function,
// which this method's own name would otherwise hide.
void CScanJobAnalytics::CloseGroupDirChangeFiles()
{
    FXErrorUtil::Ignore(::CloseGroupDirChangeFiles(m_ptrScanJobCallback->GetListOutputGroupsRef()), FXLOC,
                        "each failure is logged; the consolidated image is judged by its rename");
}

// Replaces the base decision without calling it. The bit is used just for a setting of exactly 1;
// 0, 2 or any other number leaves it off. The callback's DecideTimeChecks reads the published
// value and leaves the change-time choice alone when the bit is in use.
CZuError CScanJobAnalytics::Configure_ArchiveBit()
{
    m_bUseArchiveBit = false;
    uint64_t ullValue = 0;
    if (QDPlatformInfo().getNumber(kSettingsSection, "nUseArchiveBit", ullValue) != 0 && ullValue == 1)
        m_bUseArchiveBit = true;
    LOG(0, " Use ArchiveBit = %d", int(m_bUseArchiveBit));
    CBagPtr ptrBag = GetOptionsBag();
    if (ptrBag)
        Id::idUseArchiveBit.Write(*ptrBag, m_bUseArchiveBit);
    return CZuError::Success();
}

// MakeNoThrow reports a failed allocation as a null pointer, which becomes an error code here so
// that no exception crosses the configuration steps.
CZuError CScanJobAnalytics::Configure_InitializeSubclientContent(CTimeStamp tsReferenceTime)
{
    m_ptrSubclientContent = MakeNoThrow<CSubClientContentAnalytics>(m_strApplicationId, m_strClientName, tsReferenceTime);
    if (!m_ptrSubclientContent)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    return CZuError::Success();
}

// Needs the content object made by Configure_InitializeSubclientContent, which is used here
// without a null test. It then copies job-level values into the content's own bag, since the two
// bags are separate.
CZuError CScanJobAnalytics::Configure_SubclientContentParameters()
{
    CZuError error = CScanJobFileSystem::Configure_SubclientContentParameters();
    if (error.IsError())
        return error.Push(FXLOC);
    CScanContentConfigurationPtr ptrConfiguration = m_ptrSubclientContent->GetConfiguration();
    CBagPtr ptrContentBag = ptrConfiguration ? ptrConfiguration->ContentBag : CBagPtr();
    CBagPtr ptrBag = GetOptionsBag();
    if (!ptrContentBag || !ptrBag)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Content or job configuration bag is missing");
    Id::idAnalyticsBackupType.Write(*ptrContentBag, m_uAnalyticsBackupType);
    // Copied only when present, so the content bag is never given a job type that the job itself
    // does not have.
    if (Id::idJobType.Exists(*ptrBag))
        CBagJobType::Write(*ptrContentBag, CBagJobType::Read(*ptrBag));
    return CZuError::Success();
}

CZuError CScanJobAnalytics::Prepare()
{
    // The earlier job's index documents go with its collect files (removed by the base Prepare):
    // a job stopped anywhere never leaves them beside collect files they do not describe. The
    // transmitter puts this job's in place when it stops.
    if (m_strResultFolderForSubclient.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "The job has no results folder");
    // A copy, because Append changes its argument in place and the results folder must stay as it
    // is for the later steps.
    std::string strDocuments = m_strResultFolderForSubclient;
    FXPath::Append(strDocuments, CSolrTransmitterInit::kDocumentFile, 0);
    CZuError error = FXFile::RemoveFile(strDocuments);
    // A first job has no earlier document file, so "not found" counts as done. Any other error
    // stops the job before the base Prepare removes the collect files.
    if (error.IsError() && !FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound))
        return error.Push(FXLOC, "Failed to remove the earlier index document file");
    error = CScanJobFileSystem::Prepare();
    if (error.IsError())
        return error.Push(FXLOC);
    error = AppendSolrFailuresToFailures();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

// The transmitter is created while the scan asks the callback for output handlers, so it is
// fetched after the base Run; before that there would be nothing to take. It stays null when no
// handler was requested. Failed items are sent only after a successful scan.
CZuError CScanJobAnalytics::Run()
{
    CZuError error = CScanJobFileSystem::Run();
    // The transmitter is the job's whatever the scan's outcome: the cleanup stops it.
    std::shared_ptr<CScanJobAnalyticsCallback> ptrCallback = AnalyticsCallback();
    if (ptrCallback)
        m_ptrTransmitter = ptrCallback->GetSolrTransmitter();
    if (error.IsError())
        return error.Push(FXLOC);
    if (ptrCallback)
    {
        error = ptrCallback->ProcessFailures();
        if (error.IsError())
            return error.Push(FXLOC);
    }
    return CZuError::Success();
}

CZuError CScanJobAnalytics::Cleanup()
{
    CZuError error = CScanJobFileSystem::Cleanup();
    // The transmitter is stopped on every path, so none of its threads outlives the job; the
    // first error is the cleanup's.
    CZuError stopError = StopSolrTransmitter();
    if (error.IsError())
    {
        if (stopError.IsError())
            LOG(-1, "Failed to stop the index transmitter: %s", stopError.AsString().c_str());
        return error.Push(FXLOC);
    }
    // A failed stop fails an otherwise successful cleanup, and the totals are then not reported.
    if (stopError.IsError())
        return stopError.Push(FXLOC);
    std::shared_ptr<CScanJobAnalyticsCallback> ptrCallback = AnalyticsCallback();
    if (ptrCallback && m_ptrTransmitter)
    {
        // Comes after the stop because the count of failed documents is final only once the
        // transmitter's threads have ended.
        error = ptrCallback->UpdateJMWithScanStats();
        if (error.IsError())
            return error.Push(FXLOC);
    }
    return CZuError::Success();
}

// Counts before the base post-processing, so the figures come from the collect files as the scan
// left them. UpdateJMWithScanStats needs them at the end of Cleanup.
CZuError CScanJobAnalytics::Cleanup_PostProcessCollectFiles()
{
    std::shared_ptr<CScanJobAnalyticsCallback> ptrCallback = AnalyticsCallback();
    if (ptrCallback)
    {
        CZuError error = ptrCallback->PostScanCountItems();
        if (error.IsError())
            return error.Push(FXLOC);
    }
    CZuError error = CScanJobFileSystem::Cleanup_PostProcessCollectFiles();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CScanJobAnalytics::Cleanup_RenameDCAndOtherImportantFiles()
{
    // Reached from the scan-marking step and again from the post-cleanup: the files are closed
    // and moved once.
    if (m_bDirChangeRenamed || !m_ptrFileNameFactory || !m_ptrScanJobCallback)
        return CZuError::Success();
    // Set before the work starts, so a move or copy that fails is logged and not tried again. A
    // call that returned above for want of a factory or callback leaves the flag clear, and a
    // later call can still do the work.
    m_bDirChangeRenamed = true;
    // The files are closed before the move and the copy below, so that neither acts on a file
    // still open for writing.
    CloseGroupDirChangeFiles();
    const std::string strConsolidated = m_ptrFileNameFactory->ConsolidatedDirChange(uint32_t(GetBackupType()));
    std::shared_ptr<CScanJobAnalyticsCallback> ptrCallback = AnalyticsCallback();
    if (ptrCallback)
    {
        FXErrorUtil::Ignore(ptrCallback->ShouldCompleteInScan(m_bCompleteJobNow), FXLOC,
                            "the answer stays as the callback left it");
        // The flag is the job's own member, so the callback's answer is also what
        // isCompleteJobNowSet returns after the run.
        if (m_bCompleteJobNow)
        {
            const std::string strTemp = m_ptrFileNameFactory->ConsolidatedDirChangeTemp();
            CZuError error = FXFile::QDMoveFileEx(strTemp, strConsolidated, 1);
            if (error.IsError())
                LOG(-1, "Rename [%s] to [%s] failed. Error %s", strTemp.c_str(), strConsolidated.c_str(),
                    error.AsString().c_str());
        }
    }
    // With type 2 and no reference time, the file named for type 2 is also stored under the name
    // for type 1. This has to follow the move above, which may be what creates the source file.
    if (GetBackupType() == 2 && m_nRefTime == 0)
    {
        const std::string strFull = m_ptrFileNameFactory->ConsolidatedDirChange(1);
        LOG(0, "Copy [%s] to [%s]", strConsolidated.c_str(), strFull.c_str());
        CZuError error = FXFile::QDCopyFile(strConsolidated, strFull, 1);
        if (error.IsError())
            LOG(-1, "Copy from [%s] to [%s] failed. Error %s", strConsolidated.c_str(), strFull.c_str(),
                error.AsString().c_str());
    }
    return CZuError::Success();
}

// The renaming is a no-op here if the scan-marking step already did it. A failed copy of the scan
// failures is logged and does not fail the job.
CZuError CScanJobAnalytics::Cleanup_PostCleanup()
{
    CScanPerformanceCounter::LogAllPerformanceCounters(false);
    CZuError error = Cleanup_RenameDCAndOtherImportantFiles();
    if (error.IsError())
        return error.Push(FXLOC);
    error = CopyScanFailuresToFailures();
    if (error.IsError())
        LOG(-1, "Failed to copy scan failures to failures file, error=%s", error.AsString().c_str());
    return CZuError::Success();
}

// Overrides the base step with nothing to do, so the base version does not run for this job kind.
CZuError CScanJobAnalytics::Cleanup_MarkTrueUpComplete()
{
    return CZuError::Success();
}
