// The file-system job's configuration sequence and its own sub-steps (content steps apart).
#include "Scan/CScanJobFileSystem.h"

#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/Subclient.h"
#include "Scan/CFileSystemAgentSetting.h"
#include "Scan/CFileSystemSendEvents.h"
#include "Platform/JobManager/ISendEventInterface.h"
#include "Platform/ScanEngine/CScanPerformanceCounter.h"
#include "Platform/ScanEngine/CScanVolumePerformanceCounter.h"
#include "Platform/Services/KJJob.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/CScanJobFileSystemPrivate.h"
#include "Scan/CScannerOptions.h"
#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

namespace
{
// Sets the job up in one pass: a preparation, the base class's configuration, then a table of
// steps run in order until one fails. The steps share the options bag, members such as
// m_bIncrImageMode and a reference time that one step fills and another reads. Agent settings are
// laid over the values already held, and the outcome is written back to the bag for later readers.
// Platform-dependent work goes to m_ptrPrivate, which is therefore demanded before anything else.
const char* const kDisableCompleteEmptyJobInScan = "bDisableCompleteEmptyJobInScan";
// The lookup uses this exact spelling, so changing it would make settings already in place go
// unnoticed.
const char* const kForceInsensitiveFilters = "nForceInsesetiveFiltersForWildcard";
const char* const kFileNameDebugEnabled = "nFileNameDebugEnabled";
const char* const kUseArchiveBit = "nUseArchiveBit";
const char* const kUseIncrementalImageMode = "UseIncrementalImageMode";

// Job types whose platform half configures a true-up.
bool SupportsTrueUp(uint32_t jobType)
{
    return jobType == 3 || jobType == 5 || jobType == 42;
}
}  // namespace

// RequirePrivate comes first because later steps use m_ptrPrivate without testing it.
// Configure_PreConfig comes before the base class so that the scanner options and the event sink
// are in place by then.
CZuError CScanJobFileSystem::Configure()
{
    CZuError error = RequirePrivate(FXLOC);
    if (error.IsError())
        return error;

    error = Configure_PreConfig();
    if (error.IsError())
        return error.Push(FXLOC, "Preconfiguration failed");

    error = CScanJob::Configure();
    if (error.IsError())
        return error.Push(FXLOC);

    // Filled by Configure_JobReferenceTime and read by Configure_InitializeSubclientContent. The
    // lambdas capture it by reference, so the second sees what the first stored; swapping the two
    // would pass on an unset time.
    CTimeStamp tsReferenceTime;
    // The order of the entries is the order of execution. Configure_PostConfig starts the alive
    // thread, so a step placed after it, as Configure_ExtentLevelBackup is, runs with that thread
    // already started.
    const struct
    {
        std::function<CZuError()> step;
    } steps[] = {
        {[&] { return Configure_JobReferenceTime(tsReferenceTime); }},
        {[&] { return Configure_ImpersonateOption(); }},
        {[&] { return Configure_ArchiveBit(); }},
        {[&] { return Configure_PreformanceCouters(); }},
        {[&] { return Configure_InitializeSubclientContent(tsReferenceTime); }},
        {[&] { return Configure_SubclientContentParameters(); }},
        {[&] { return Configure_Profile(); }},
        {[&] { return Configure_SubclientContent(); }},
        {[&] { return Configure_FileServerScan(); }},
        {[&] { return Configure_MigrationAssistant(); }},
        {[&] { return Configure_SyncContent(); }},
        {[&] { return Configure_LaptopClient(); }},
        {[&] { return Configure_IncrImageMode(); }},
        {[&] { return Configure_TrueUpJob(); }},
        {[&] { return Configure_PostConfig(); }},
        {[&] { return Configure_ExtentLevelBackup(); }},
    };
    for (const auto& entry : steps)
    {
        error = entry.step();
        if (error.IsError())
            return error.Push(FXLOC);
    }
    return CZuError::Success();
}

// Obtains the scanner options from the callback and stores the job's basic choices in the bag. A
// missing callback or bag is an error here, whereas several later steps test for the bag and go on
// without it.
CZuError CScanJobFileSystem::Configure_PreConfig()
{
    CZuError error = KJJob::SetFocusClientName(m_strClientName);
    if (error.IsError())
        return error.Push(FXLOC);

    if (!m_ptrScanJobCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "ScanJobCallback not set for %s", AsString().c_str());
    error = m_ptrScanJobCallback->GetScannerOptionsInstance(m_ptrScannerOptions);
    if (error.IsError())
        return error.Push(FXLOC);
    CBagPtr ptrBag = GetOptionsBag();
    if (!ptrBag)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "ScannerOptions not provided by %s",
                                       m_ptrScanJobCallback->AsString().c_str());

    idFollowMount.Write(*ptrBag, m_bFollowMountPoints);
    idReferenceTime.Write(*ptrBag, m_nRefTime);

    uint64_t value = 0;
    if (CFileSystemAgentSetting::ReadNumber(kDisableCompleteEmptyJobInScan, value))
    {
        // The setting disables and the member enables, so the sense is turned round: 1 gives
        // false, while 0 or 5 gives true. Without the setting the member keeps its value.
        // Cleanup_ScanMarkingJob relies on it to decide whether an empty job may end in the scan
        // phase.
        m_bSkipEmptyIncremental = value != 1;
        LOG(0, "Registry key exist, %s=[%s]", kDisableCompleteEmptyJobInScan, value == 1 ? "true" : "false");
    }
    idSkipEmptyIncrementalBackup.Write(*ptrBag, m_bSkipEmptyIncremental);

    // The variable is shared by the three reads and is reset so that a missing setting writes
    // false and not the previous setting's value. For this setting and the next, a value other
    // than 0 counts as true.
    value = 0;
    if (CFileSystemAgentSetting::ReadNumber(kForceInsensitiveFilters, value))
        LOG(0, "Registry key exist, %s=[%s]", kForceInsensitiveFilters, value != 0 ? "true" : "false");
    idWildCardISC.Write(*ptrBag, value != 0);

    value = 0;
    if (CFileSystemAgentSetting::ReadNumber(kFileNameDebugEnabled, value))
        LOG(0, "Registry key exist, %s=[%s]", kFileNameDebugEnabled, value != 0 ? "true" : "false");
    idFileScanDebugEnabled.Write(*ptrBag, value != 0);

    return InstallEventSink();
}

CZuError CScanJobFileSystem::InstallEventSink()
{
    // The job's own event sink replaces the scan entry's for the rest of the process.
    std::shared_ptr<ISendEventInterface> ptrSink = MakeNoThrow<CFileSystemSendEvents>(m_llJobId);
    if (!ptrSink)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    // From here on ISendEventInterface::GetInstance(), as used in Cleanup_ProcessCommitFiles,
    // gives the sink made for this job id.
    ISendEventInterface::SetInstance(ptrSink);
    return CZuError::Success();
}

// Derives the time from which new content is looked for. Incremental image mode clears it, so a
// job with reference time 1000 queries for new content in normal mode but not in image mode. The
// mode is read into a local variable; the member is settled later by Configure_IncrImageMode.
CZuError CScanJobFileSystem::Configure_JobReferenceTime(CTimeStamp& tsReferenceTime)
{
    tsReferenceTime = CTimeStamp::FromUnixTime(m_nRefTime);
    bool bIncrImageMode = false;
    CBagPtr ptrBag = GetOptionsBag();
    if (ptrBag)
        idIncrImageMode.TryRead(*ptrBag, bIncrImageMode);
    if (bIncrImageMode)
        tsReferenceTime.Clear();

    if (!bIncrImageMode && !tsReferenceTime.IsClear())
        LOG(0, "This backup will query for new subclient contents");
    else
        LOG(0, "%s will not query for new subclient content",
            m_nRefTime == 0 ? "Full backup" : "Backup with Incremental Image Mode");
    return CZuError::Success();
}

CZuError CScanJobFileSystem::Configure_ImpersonateOption()
{
    CZuError error = m_ptrPrivate->ImpersonateUser();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

// Settles the archive bit in three layers, the later one winning: the subclient's property, the
// agent setting, then a file-server client scan, which forces it off. With the property on and the
// setting at 0 the result is false; with the setting at 1 in a file-server client scan it is false
// too.
CZuError CScanJobFileSystem::Configure_ArchiveBit()
{
    ApplicationId appId(m_strApplicationId);
    Subclient* pSubclient = appId.getSubclient();
    // Without a subclient object the application id's last error takes the place of the status. On
    // a nonzero status the member is set to false explicitly, so nothing a failed call may have
    // stored is kept.
    const int status = pSubclient ? pSubclient->isUseArchiveBit(m_bUseArchiveBit) : int(appId.getLastError());
    if (status != 0)
    {
        LOG(-1, "Error [%d] returned from isUseArchiveBit, defaulting to false", status);
        m_bUseArchiveBit = false;
    }

    uint64_t value = 0;
    // A setting that is present decides in both directions: 1 turns the bit on, and another value
    // turns it off even if the subclient asks for it.
    if (CFileSystemAgentSetting::ReadNumber(kUseArchiveBit, value))
        m_bUseArchiveBit = value == 1;

    int32_t nClientAppType = 0;
    CBagPtr ptrBag = GetOptionsBag();
    if (ptrBag)
        idClientAppType.TryRead(*ptrBag, nClientAppType);
    if (m_ptrScanJobCallback && m_ptrScanJobCallback->IsFileServerClientScan(nClientAppType))
        m_bUseArchiveBit = false;

    LOG(0, "ArchiveBit=[%d]", int(m_bUseArchiveBit));
    if (ptrBag)
        idUseArchiveBit.Write(*ptrBag, m_bUseArchiveBit);
    return CZuError::Success();
}

// Installs two shared counter objects. The general one is also initialized, and its failure fails
// the configuration; the volume one is just created and installed.
CZuError CScanJobFileSystem::Configure_PreformanceCouters()
{
    std::shared_ptr<CScanPerformanceCounter> ptrCounters = MakeNoThrow<CScanPerformanceCounter>();
    if (!ptrCounters)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    CScanPerformanceCounter::SetInstance(ptrCounters);
    CZuError error = ptrCounters->Initialize();
    if (error.IsError())
        return error.Push(FXLOC);

    std::shared_ptr<CScanVolumePerformanceCounter> ptrVolumeCounters = MakeNoThrow<CScanVolumePerformanceCounter>();
    if (!ptrVolumeCounters)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    CScanVolumePerformanceCounter::SetInstance(ptrVolumeCounters);
    return CZuError::Success();
}

// The mode can be switched on here but not off. If the member is already true, both lookups are
// skipped; otherwise the bag or a nonzero setting turns it on and the callback is told. The bag is
// written only when the mode is on, so it then agrees with the member whichever source decided.
CZuError CScanJobFileSystem::Configure_IncrImageMode()
{
    CBagPtr ptrBag = GetOptionsBag();
    if (!m_bIncrImageMode)
    {
        if (ptrBag)
            idIncrImageMode.TryRead(*ptrBag, m_bIncrImageMode);
        if (m_bIncrImageMode && m_ptrScanJobCallback)
            m_ptrScanJobCallback->SetIncrImageMode(true);

        uint64_t value = 0;
        if (CFileSystemAgentSetting::ReadNumber(kUseIncrementalImageMode, value) && value != 0)
        {
            m_bIncrImageMode = true;
            LOG(0, "Incremental image mode is enabled via registry");
            if (m_ptrScanJobCallback)
                m_ptrScanJobCallback->SetIncrImageMode(true);
        }
    }
    if (m_bIncrImageMode && ptrBag)
        idIncrImageMode.Write(*ptrBag, true);
    return CZuError::Success();
}

// An ad hoc job leaves before its job type is read. Type 42, for example, goes on to the platform
// half, while type 4 is logged and counts as success, since lacking true-up support is no error.
CZuError CScanJobFileSystem::Configure_TrueUpJob()
{
    if (m_bAdHocJob)
        return CZuError::Success();
    const uint32_t uJobType = ReadJobType();
    if (SupportsTrueUp(uJobType))
    {
        CZuError error = m_ptrPrivate->Configure_TrueUpJob();
        if (error.IsError())
            return error.Push(FXLOC);
        return CZuError::Success();
    }
    LOG(1, "JobType [%u] doesn't support TrueUp", uJobType);
    return CZuError::Success();
}

// The ctime option is settled before the platform half does its own post-configuration. The alive
// thread starts last, so an error in either part returns without having started it.
CZuError CScanJobFileSystem::Configure_PostConfig()
{
    CZuError error = PostConfig_MaxFileCTimeOption();
    if (error.IsError())
        return error.Push(FXLOC);
    error = m_ptrPrivate->Configure_PostConfig();
    if (error.IsError())
        return error.Push(FXLOC);
    StartAliveThread();
    return CZuError::Success();
}

// Keeps the largest-file-ctime option just for job types 3 and 5, and there only if the job is not
// ad hoc, distributed, GPFS or using the data classification scanner. A plain type 3 job keeps it;
// type 42 loses it.
CZuError CScanJobFileSystem::PostConfig_MaxFileCTimeOption()
{
    if (!m_ptrScanJobCallback || !m_ptrScanJobCallback->IsUseLargestFileCTime())
        return CZuError::Success();

    CBagPtr ptrBag = GetOptionsBag();
    const uint32_t uJobType = ReadJobType();
    if (uJobType == 3 || uJobType == 5)
    {
        // Without a bag both stay false, and the decision rests on the ad hoc and distributed
        // checks alone.
        bool bScanner = false;
        bool bGpfs = false;
        if (ptrBag)
        {
            idDataClassificationScanner.TryRead(*ptrBag, bScanner);
            idGpfsScan.TryRead(*ptrBag, bGpfs);
        }
        if (bScanner || bGpfs || m_bAdHocJob || IsDistributedBackupJob())
        {
            m_ptrScanJobCallback->SetUseLargestFileCTime(false);
            LOG(0, "disabling nUseFileCtimeAsRefTime as this is a distributed job or GPFS or AdHoc or Scan "
                   "Optimization is enabled");
        }
    }
    else
    {
        m_ptrScanJobCallback->SetUseLargestFileCTime(false);
        LOG(0, "disabling nUseFileCtimeAsRefTime as it is not a regular FS backup");
    }

    // Asked again because the block above may have just switched it off. If it is still on, a job
    // other than type 1 starts from its reference time; if it is off, the bag is changed to match
    // the callback.
    if (m_ptrScanJobCallback->IsUseLargestFileCTime())
    {
        if (GetBackupType() != 1)
            m_ptrScanJobCallback->SetLargestFileCTime(int64_t(m_nRefTime));
    }
    else if (ptrBag)
        idUseFileCtimeAsRefTime.Write(*ptrBag, false);
    return CZuError::Success();
}

CZuError CScanJobFileSystem::Configure_ExtentLevelBackup()
{
    CZuError error = m_ptrPrivate->Configure_ExtentLevelBackup();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

// Relies on m_ptrPrivate having been checked in Configure, as it is used here without a test. The
// platform half's error is returned as it is, with no location added.
CZuError CScanJobFileSystem::Prepare_TrueUpBrowseIndex()
{
    return m_ptrPrivate->Prepare_TrueUpBrowseIndex();
}
