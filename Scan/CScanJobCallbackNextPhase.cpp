// CScanJobCallback: the arguments of the phases that follow the scan, and the requests for
// post-operation phases.
#include <cstdarg>
#include <memory>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Platform/JobManager/JMBkpOps.h"
#include "Platform/JobManager/JMBkpOpsFactory.h"
#include "Platform/JobManager/QDBkpJobClient.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/CScannerOptions.h"
#include "Scan/SXScannerConfigurationBagId.h"

namespace
{
// These values are passed unchanged to requestPostOpsPhase, so they must match the kinds it
// expects and cannot be renumbered here alone.
const int kPostOpsLocal = 4;
const int kPostOpsDistributed = 2;
const int kPostOpsSubclientDirCleanup = 3;

// Declared separately to carry the attribute, which lets the compiler check the arguments against
// the format string: argument 1 is the format and the values start at argument 2.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = FXErrorUtil::FormatV(format, args);
    va_end(args);
    return text;
}

// Asks for one post-operation phase and tells the job manager about it.
CZuError RequestPostOpsPhase(const std::shared_ptr<JMBkpOps>& ptrOps, const std::shared_ptr<CBackupJobClient>& ptrClient,
                             int nKind)
{
    // Without an ops object the request is skipped but the client is still updated; with neither,
    // the function simply succeeds.
    if (ptrOps)
        ptrOps->requestPostOpsPhase(nKind);
    // The cast is not checked at run time: the client passed in must really be a QDBkpJobClient.
    if (ptrClient && !static_cast<QDBkpJobClient&>(*ptrClient).updateInfo(false, nullptr))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Failed to update JobManager that Post op phase needs to run");
    return CZuError::Success();
}
}  // namespace

// Builds the argument text by running the steps one after the other, each appending its own
// switches. The text is not cleared first, so whatever the caller passed stays in front. The first
// failing step ends the run, and the pieces appended until then remain in strText. The action is
// set once here; the steps leave it alone.
CZuError CScanJobCallback::GetNextPhaseArguments(std::string& strText, QDJobStrCatAction& action)
{
    action = JMSTRSET;
    typedef CZuError (CScanJobCallback::*Step)(std::string&, QDJobStrCatAction&);
    // The table order is the order of the switches in the text. PostOps looks for an existing
    // "-pkg" in what has been built so far, so a step that adds one has to come before it. A new
    // step runs only if it is listed here.
    static const Step steps[] = {
        &CScanJobCallback::GetNextPhaseArguments_Misc,           &CScanJobCallback::GetNextPhaseArguments_UpdateStats,
        &CScanJobCallback::GetNextPhaseArguments_UpdateIncImage, &CScanJobCallback::GetNextPhaseArguments_AddHocBackup,
        &CScanJobCallback::GetNextPhaseArguments_UpdateRefTime,  &CScanJobCallback::GetNextPhaseArguments_DistributedApps,
        &CScanJobCallback::GetNextPhaseArguments_FileServerClient, &CScanJobCallback::GetNextPhaseArguments_TrueUp,
        &CScanJobCallback::GetNextPhaseArguments_PostOps};
    for (Step step : steps)
    {
        CZuError error = (this->*step)(strText, action);
        if (error.IsError())
            return error.Push(FXLOC);
    }
    return CZuError::Success();
}

CZuError CScanJobCallback::GetNextPhaseArguments_Misc(std::string& strText, QDJobStrCatAction& /*action*/)
{
    if (m_bSCContentFailed)
        strText += " -scfail ";
    if (m_bScanError)
        strText += " -ScanError ";
    bool bUseArchiveBit = false;
    SXScannerConfigurationBagId::idUseArchiveBit.TryRead(GetOptionsBag(), bUseArchiveBit);
    // Written in both cases, as 1 or 0, while the two failure switches above appear only when
    // their flag is set.
    strText += Format(" -ab %d ", bUseArchiveBit ? 1 : 0);
    return CZuError::Success();
}

// Turns the collected statistics into switches and also keeps the data size in TotalSizeOfBackup.
// If collecting fails, neither the text nor that member changes.
CZuError CScanJobCallback::GetNextPhaseArguments_UpdateStats(std::string& strText, QDJobStrCatAction& /*action*/)
{
    ScanStats stats;
    CZuError error = CollectScanStats(stats);
    if (error.IsError())
        return error.Push(FXLOC);
    LOG(0, "Total Collect Files=[%d], Total Data Size=[%llu], Total items to Backup=[%lld], Total Folder to backup=[%lld]",
        stats.nCollectFiles, stats.ullDataSize, stats.llItems, (long long)stats.ullFolders);
    TotalSizeOfBackup = stats.ullDataSize;
    // The item count goes to -c and the number of collect files to -numcol. With 500 items, 4
    // resources, 3 collect files and 40 folders the text is "-parent 1 -c 500 -maxcolnum 4 -numcol
    // 3 -numfolder 40".
    strText += Format(" -parent 1 -c %llu -maxcolnum %d -numcol %d -numfolder %llu ", (unsigned long long)stats.llItems,
                      stats.nResources, stats.nCollectFiles, stats.ullFolders);
    return CZuError::Success();
}

// Incremental image mode can come from the member flag or from the settings. The settings are
// consulted only when scanner options exist; without them the member flag alone decides.
CZuError CScanJobCallback::GetNextPhaseArguments_UpdateIncImage(std::string& strText, QDJobStrCatAction& /*action*/)
{
    const std::string strImage = m_bIncrImageMode ? " -incimage " : "";
    strText += Format(" %s ", strImage.c_str());
    if (m_ptrScannerOptions)
    {
        bool bIndexV2 = false;
        SXScannerConfigurationBagId::idIndexV2.TryRead(GetOptionsBag(), bIndexV2);
        // Index V2 brings -incimage with it, whatever the incremental image settings say, so
        // idIncrImageMode is not read in this case.
        if (bIndexV2)
        {
            strText += " -incimage -idx2 ";
        }
        else if (strImage.empty())
        {
            // Reached only when the member flag is off, so the setting cannot add the switch a
            // second time.
            bool bIncrImageMode = false;
            SXScannerConfigurationBagId::idIncrImageMode.TryRead(GetOptionsBag(), bIncrImageMode);
            if (bIncrImageMode)
                strText += " -incimage ";
        }
    }
    return CZuError::Success();
}

// For ad-hoc jobs, passes on the reference time stored for the previous on-demand job, together
// with -adhoc. If no time is read, the value sent is 0.
CZuError CScanJobCallback::GetNextPhaseArguments_AddHocBackup(std::string& strText, QDJobStrCatAction& /*action*/)
{
    if (!IsAdHocBackupJob())
        return CZuError::Success();
    int64_t llPrevReferenceTime = 0;
    SXScannerConfigurationBagId::idOnDemandPrevJobReferenceTime.TryRead(GetOptionsBag(), llPrevReferenceTime);
    LOG(2, "Setting reference time as %lld", (long long)llPrevReferenceTime);
    strText += Format(" -r %lld ", (long long)llPrevReferenceTime);
    LOG(0, "enabling phase param \"-adhoc\" for adhoc backups");
    strText += " -adhoc ";
    return CZuError::Success();
}

// Sends the newest file ctime as the reference time, but only if it lies before the start of the
// scan. The adjustment is made on the member itself, so getScanReftTime returns the changed value
// afterwards.
CZuError CScanJobCallback::GetNextPhaseArguments_UpdateRefTime(std::string& strText, QDJobStrCatAction& /*action*/)
{
    if (!m_bUseLargestFileCTime)
        return CZuError::Success();
    int64_t llScanStartTime = 0;
    SXScannerConfigurationBagId::idScanStartTime.TryRead(GetOptionsBag(), llScanStartTime);
    // With a scan start of 1000, a largest ctime of 1000 or more adds no switch. A value of 950 is
    // sent as 949, or as 950 if that is the job's reference time.
    if (m_llLargestFileCTime >= llScanStartTime)
        return CZuError::Success();
    // A file changed in the same second as the newest one seen may have been missed: step back
    // one second unless the value is the job's own reference time; never send 0.
    if (m_llLargestFileCTime != 0 && m_llLargestFileCTime != m_llReferenceTime)
        --m_llLargestFileCTime;
    // Covers both a ctime that was 0 from the start and a 1 that the step above has just lowered
    // to 0.
    if (m_llLargestFileCTime == 0)
        m_llLargestFileCTime = 1;
    LOG(0, "Setting reference time from file ctime as %lld", (long long)m_llLargestFileCTime);
    strText += Format(" -r %lld ", (long long)m_llLargestFileCTime);
    return CZuError::Success();
}

// Adds switches only in distributed mode, so the auto-mount switch at the end also depends on that
// mode and not on its own setting alone.
CZuError CScanJobCallback::GetNextPhaseArguments_DistributedApps(std::string& strText, QDJobStrCatAction& /*action*/)
{
    bool bDistributedMode = false;
    SXScannerConfigurationBagId::idDistributedFSMode.TryRead(GetOptionsBag(), bDistributedMode);
    if (!bDistributedMode)
        return CZuError::Success();
    int32_t nAppType = 0;
    SXScannerConfigurationBagId::idDistributedAppType.TryRead(GetOptionsBag(), nAppType);
    if (nAppType == CScannerOptions::eClusterLustre)
    {
        LOG(0, "Adding arguments -lustre for subsequent phases of Lustre Distributed Apps Subclient");
        strText += " -lustre";
    }
    else if (nAppType == CScannerOptions::eClusterGluster)
    {
        LOG(0, "Adding arguments -gluster for subsequent phases of Gluster Distributed Apps Subclient");
        strText += " -gluster";
    }
    // Stands outside the two named cases on purpose: Lustre and Gluster get it besides their own
    // switch, and any other nonzero type is passed on by number only.
    if (nAppType != 0)
        strText += Format(" -dct %d", nAppType);
    bool bAutoMount = false;
    SXScannerConfigurationBagId::idAutoMountRequired.TryRead(GetOptionsBag(), bAutoMount);
    if (bAutoMount)
        strText += " -amr ";
    return CZuError::Success();
}

// Adds nothing unless the client type counts as a file server. ShouldLaunchLocalPostOps uses the
// same test, so these switches and the local post-operation phase go together.
CZuError CScanJobCallback::GetNextPhaseArguments_FileServerClient(std::string& strText, QDJobStrCatAction& /*action*/)
{
    int32_t nClientAppType = 0;
    SXScannerConfigurationBagId::idClientAppType.TryRead(GetOptionsBag(), nClientAppType);
    if (!IsFileServerClientScan(nClientAppType))
        return CZuError::Success();
    strText += Format(" -cat %d", nClientAppType);
    bool bFSIScanEngine = false;
    SXScannerConfigurationBagId::idFSIScanEngine.TryRead(GetOptionsBag(), bFSIScanEngine);
    if (bFSIScanEngine)
        strText += " -dcdiscard";
    // Nutanix Files is the one file-server type that goes without -FSC; -nsnap below is added for
    // it as well.
    if (nClientAppType != CScannerOptions::eClientNutanixFiles)
        strText += " -FSC";
    strText += " -nsnap";
    return CZuError::Success();
}

// Three separate cases decide on -TJ: the job's own true-up flag, the enable setting at level 1,
// and the laptop first-phase setting at other levels. Only the first also passes the item count
// and the last synthetic full job.
CZuError CScanJobCallback::GetNextPhaseArguments_TrueUp(std::string& strText, QDJobStrCatAction& /*action*/)
{
    if (GetTrueUpFlag())
    {
        strText += " -TJ ";
        // A zero count or a zero job id is left out and not sent as 0.
        if (m_llTrueUpItemCount != 0)
            strText += Format(" -TJC %lld ", (long long)m_llTrueUpItemCount);
        int64_t llLastSynthFullJobId = 0;
        SXScannerConfigurationBagId::idLastSynthFullJobID.TryRead(GetOptionsBag(), llLastSynthFullJobId);
        if (llLastSynthFullJobId != 0)
            strText += Format(" -ls %lld ", (long long)llLastSynthFullJobId);
    }
    else if (m_uBackupLevel == 1)
    {
        // This setting matters only at level 1 and only when the true-up flag is off.
        bool bTrueUpEnabled = false;
        SXScannerConfigurationBagId::idTrueUpEnabled.TryRead(GetOptionsBag(), bTrueUpEnabled);
        if (bTrueUpEnabled)
            strText += " -TJ ";
    }
    else
    {
        bool bLaptopFirstPhase = false;
        SXScannerConfigurationBagId::idTrueUpLaptopFirstPhase.TryRead(GetOptionsBag(), bLaptopFirstPhase);
        if (bLaptopFirstPhase)
            strText += " -TJ ";
    }
    return CZuError::Success();
}

// Requests the post-operation phases that apply and adds the matching switches. The three requests
// are independent tests, and a failing one returns at once, so later phases are then not
// requested.
CZuError CScanJobCallback::GetNextPhaseArguments_PostOps(std::string& strText, QDJobStrCatAction& /*action*/)
{
    std::shared_ptr<CBackupJobClient> ptrClient = CBackupJobClient::instance();
    std::shared_ptr<JMBkpOps> ptrOps;
    // The ops object needs both clients. If one is missing, ptrOps stays null, which
    // RequestPostOpsPhase accepts.
    if (ptrClient && m_ptrJobCtrlClient)
        ptrOps = JMBkpOpsFactory::allocObj(0, ptrClient, m_ptrJobCtrlClient);

    bool bLocal = false;
    bool bDistributed = false;
    // The local phase depends on the client type and the distributed one on the cluster type.
    // These are separate settings, so one job can ask for both.
    if (ShouldLaunchLocalPostOps())
    {
        bLocal = true;
        CZuError error = RequestPostOpsPhase(ptrOps, ptrClient, kPostOpsLocal);
        if (error.IsError())
            return error;
    }
    if (ShouldLaunchDistributedPostOps())
    {
        bDistributed = true;
        CZuError error = RequestPostOpsPhase(ptrOps, ptrClient, kPostOpsDistributed);
        if (error.IsError())
            return error;
    }
    if (IsAutoSubclientDirCleanupEnabled())
    {
        // Added before the request is made, so -CLN is already in the text if the request fails.
        strText += " -CLN ";
        CZuError error = RequestPostOpsPhase(ptrOps, ptrClient, kPostOpsSubclientDirCleanup);
        if (error.IsError())
            return error;
    }
    // Comes last because it needs to know which of the two phases were requested.
    UpdateDistributedClientArguments(strText, bDistributed, bLocal);
    return CZuError::Success();
}

// The combined case is tested first and wins. Otherwise -bypass is added only for a distributed
// phase without a local one; with both requested, or neither, nothing is added.
void CScanJobCallback::UpdateDistributedClientArguments(std::string& strText, bool bDistributed, bool bLocal)
{
    if (ShouldLaunchLocalAndDistributedPostOps())
    {
        strText += " -ELD ";
        UpdateDistributedFSPkgInfo(strText);
    }
    else if (bDistributed && !bLocal)
    {
        strText += " -bypass";
    }
}

// Adds the default package only if the text names none. The search covers the whole text,
// including what the caller passed in, so an earlier -pkg is kept.
void CScanJobCallback::UpdateDistributedFSPkgInfo(std::string& strText)
{
    if (strText.find("-pkg") == std::string::npos)
        strText += " -pkg uxfs";
}

bool CScanJobCallback::IsFileServerClientScan(int nClientAppType)
{
    return CScannerOptions::IsFileServerClientType(nClientAppType);
}

bool CScanJobCallback::IsClusterTypeIsLustreFSOrGlusterFS()
{
    int32_t nAppType = 0;
    SXScannerConfigurationBagId::idDistributedAppType.TryRead(GetOptionsBag(), nAppType);
    return CScannerOptions::IsGlusterOrLustre(nAppType);
}

bool CScanJobCallback::ShouldLaunchDistributedPostOps()
{
    return IsClusterTypeIsLustreFSOrGlusterFS();
}

bool CScanJobCallback::ShouldLaunchLocalPostOps()
{
    int32_t nClientAppType = 0;
    SXScannerConfigurationBagId::idClientAppType.TryRead(GetOptionsBag(), nClientAppType);
    return IsFileServerClientScan(nClientAppType);
}

// True when the cluster is neither Lustre nor Gluster, the job is a file-server or
// distributed-mode scan, and directory cleanup is enabled. Cleanup itself requires a distributed
// app type of 0, so distributed mode with any other type gives false here.
bool CScanJobCallback::ShouldLaunchLocalAndDistributedPostOps()
{
    // Those two clusters have their own distributed phase through ShouldLaunchDistributedPostOps,
    // so they are ruled out before the other settings are read.
    if (IsClusterTypeIsLustreFSOrGlusterFS())
        return false;
    bool bDistributedMode = false;
    int32_t nClientAppType = 0;
    SXScannerConfigurationBagId::idDistributedFSMode.TryRead(GetOptionsBag(), bDistributedMode);
    SXScannerConfigurationBagId::idClientAppType.TryRead(GetOptionsBag(), nClientAppType);
    // Either condition is enough: a file-server client qualifies without distributed mode, and
    // distributed mode qualifies with any client type.
    if (!(IsFileServerClientScan(nClientAppType) || bDistributedMode))
        return false;
    return IsAutoSubclientDirCleanupEnabled();
}
