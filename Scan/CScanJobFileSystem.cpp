/*
 * Reads the command line of a file system scan into member fields and into the configuration bag
 * held by the callback's scanner options. The constructor creates the Unix half.
 * ProcessCommandLine runs the base job first, then needs that half and a callback that was set
 * beforehand, and works out the reference time and the last-job IDs. A malformed number read
 * through CJobNumberOption ends it with an error, and what was stored up to that point stays
 * stored.
 */
#include "Scan/CScanJobFileSystem.h"

#include <cstdlib>

#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/Config/CCommandLineArguments.h"
#include "Platform/JobManager/Laptop2JobStatus.h"
#include "Platform/Services/ICache.h"
#include "Platform/Storage/ScanCommitJobs.h"
#include "Scan/CBagJobType.h"
#include "Scan/CJobNumberOption.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/CScannerOptions.h"
#include "Scan/CSyncContent.h"
#include "Scan/CTrueUpJobHandle.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Unix/CScanJobFileSystemUnix.h"

using namespace SXScannerConfigurationBagId;

namespace
{
const uint64_t kAppTypeKeyhubDR = 1000;

// A job id option ("lf", "li", "ls"): 0 when absent, refused when it is not a number its entry
// of the option list takes (reference times and job ids are signed 64-bit everywhere they go:
// bag keys, callback, next-phase text).
CZuError ReadJobIdOption(const std::shared_ptr<CCommandLineArguments>& ptrArgs, const char* option, int64_t& llJobId)
{
    llJobId = 0;
    if (ptrArgs->GetOption(option).IsError())
        return CZuError::Success();
    CZuError error = CJobNumberOption::GetSigned(ptrArgs, option, llJobId);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

// Signed decimal number.
int64_t DecimalNumber(const std::string& text)
{
    // Text without a leading number gives 0, and what follows the digits is ignored, so "5x" gives
    // 5.
    return std::strtoll(text.c_str(), nullptr, 10);
}
}  // namespace

const char* const CScanJobFileSystem::kNoContentScanned = "No content could be scanned";

// Overrides in a derived class cannot be reached while this constructor runs, so a derived job
// that needs another platform half has to install it after construction.
CScanJobFileSystem::CScanJobFileSystem()
    : m_nRefTime(0),
      m_bUseArchiveBit(false),
      m_bFollowMountPoints(false),
      m_bUseMTime(true),
      m_bUseCTime(true),
      m_bAfterSynthFull(false),
      m_bPreceedingJobFull(false),
      m_bCommitJob(false),
      m_bSkipEmptyIncremental(true),
      m_bLastJobFull(false),
      m_bStopAliveThread(false),
      m_bDistributedBackup(false),
      m_bLaptopClient(false),
      m_bOnDemandTrueUp(false),
      m_llCommitJobId(0),
      m_llCommitJobBackupLevel(0),
      m_llPhaseElapsedTime(0),
      m_bAdHocJob(false),
      m_bCriteriaBasedAdHoc(false),
      m_aliveEvent(2)
{
    // This class's own platform half; a failure is reported by the first step that needs it.
    FXErrorUtil::Ignore(CScanJobFileSystem::InitializePrivate(), FXLOC,
                        "a missing platform half fails the first step (RequirePrivate)");
}

CScanJobFileSystem::~CScanJobFileSystem()
{
    // Done in the destructor body because the members, m_aliveEvent among them, still exist here;
    // they are destroyed after it.
    EndAliveThread();
}

CZuError CScanJobFileSystem::InitializePrivate()
{
    // The platform half gets a bare pointer to this job, so the job has to outlive it.
    m_ptrPrivate = MakeNoThrow<CScanJobFileSystemUnix>(this);
    if (!m_ptrPrivate)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    return CZuError::Success();
}

// Has to work without a platform half, because RequirePrivate uses this name in its message when
// that half is missing.
std::string CScanJobFileSystem::AsString() const
{
    return CScanJob::AsString() + "/FileSystem" + (m_ptrPrivate ? m_ptrPrivate->AsString() : std::string());
}

// Empty as long as no scanner options are set, so a caller has to test the result, as ReadJobType
// does.
CBagPtr CScanJobFileSystem::GetOptionsBag() const
{
    return m_ptrScannerOptions ? m_ptrScannerOptions->GetConfigurationBag() : CBagPtr();
}

// Takes the caller's location so that the error points to the step that needed the platform half
// and not to this helper.
CZuError CScanJobFileSystem::RequirePrivate(const FXCodeLocation& location) const
{
    if (m_ptrPrivate)
        return CZuError::Success();
    return FXErrorUtil::ErrorWin32(location, FXWin32::kOutOfMemory, "Platform part of %s could not be created", AsString().c_str());
}

uint32_t CScanJobFileSystem::ReadJobType() const
{
    CBagPtr ptrBag = GetOptionsBag();
    return ptrBag ? CBagJobType::ReadNumber(*ptrBag) : 0;
}

// With this answer ProcessCommandLine leaves client application types 3 and 5 out of the bag.
CZuError CScanJobFileSystem::IsNASSnapScanSupported(std::shared_ptr<CCommandLineArguments>, uint32_t, bool& bSupported)
{
    bSupported = false;
    return CZuError::Success();
}

// The steps depend on each other. The bag has to be at hand before the ad-hoc test, which reads
// the application type from it, and that test comes before the reference time, because it helps
// decide whether the time is used. After an error the job is only partly set up.
CZuError CScanJobFileSystem::ProcessCommandLine(std::shared_ptr<CCommandLineArguments> ptrArgs)
{
    CZuError error = CScanJob::ProcessCommandLine(ptrArgs);
    if (error.IsError())
        return error.Push(FXLOC);
    error = RequirePrivate(FXLOC);
    if (error.IsError())
        return error;

    std::string value;
    m_bUseArchiveBit = false;
    uint64_t ullValue = 0;
    bool bPresent = false;
    error = CJobNumberOption::GetIfGiven(ptrArgs, "ab", bPresent, ullValue);
    if (error.IsError())
        return error.Push(FXLOC);
    // The option has to be given with a nonzero value: "-ab 0" leaves the archive bit unused, just
    // like no option.
    m_bUseArchiveBit = bPresent && ullValue != 0;

    std::shared_ptr<CScannerOptions> ptrOptions;
    if (!m_ptrScanJobCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "ScanJobCallback not set for %s", AsString().c_str());
    error = m_ptrScanJobCallback->GetScannerOptionsInstance(ptrOptions);
    if (error.IsError())
        return error.Push(FXLOC);
    CBagPtr ptrBag = ptrOptions ? ptrOptions->GetConfigurationBag() : CBagPtr();
    if (!ptrBag)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "ScannerOptions not provided by %s",
                                       m_ptrScanJobCallback->AsString().c_str());
    // Without an application type in the bag this stays 0, and the adhoc option alone decides.
    uint64_t ullAppType = 0;
    idAppType.TryRead(*ptrBag, ullAppType);
    const bool bAdHoc = !ptrArgs->GetOption("adhoc").IsError() || ullAppType == kAppTypeKeyhubDR;

    // A full job takes no reference time; an ad-hoc job keeps the one given as the previous
    // job's. Either way a given value is read whole, and one that is used must not lie after the
    // scan's start (every change before it would be taken for older than the last backup).
    bool bHaveRef = false;
    int64_t llGivenRefTime = 0;
    error = ReadReferenceTime(ptrArgs, ptrBag, bAdHoc || GetBackupType() != 1, bHaveRef, llGivenRefTime);
    if (error.IsError())
        return error.Push(FXLOC);
    // With "-r 5000" an incremental job gets m_nRefTime 5000 and a full job 0, while
    // m_bReferenceTimeGiven is true for both. The flag thus keeps what the zeroed time no longer
    // shows.
    m_nRefTime = bHaveRef && GetBackupType() != 1 ? llGivenRefTime : 0;
    m_bReferenceTimeGiven = bHaveRef && llGivenRefTime > 0;

    if (bAdHoc)
    {
        m_bAdHocJob = true;
        const int64_t llPreviousRefTime = bHaveRef ? llGivenRefTime : 0;
        // Replaces the value set above: an ad-hoc job given 5000 has m_nRefTime 0, and the 5000
        // goes into the bag as the previous job's time.
        m_nRefTime = 0;
        idOnDemandAdHocBackup.Write(*ptrBag, true);
        idOnDemandPrevJobReferenceTime.Write(*ptrBag, llPreviousRefTime);
        LOG(0, "=== JOB PreViousRefrence time %s ===", CTimeStamp::FromUnixTime(llPreviousRefTime).AsLocalDateTimeString().c_str());
        LOG(0, "================= %s JOB =====================", ullAppType == kAppTypeKeyhubDR ? "KH DR" : "adhoc");
    }

    LOG(0, "=== JOB REFERENCE TIME is %s ===", CTimeStamp::FromUnixTime(m_nRefTime).AsLocalDateTimeString().c_str());

    error = m_ptrPrivate->FollowMountPoints(ptrArgs);
    if (error.IsError())
        return error.Push(FXLOC);
    LOG(0, "FollowMountPoints=[%d]", int(m_bFollowMountPoints));

    if (!ptrArgs->GetOption("seb").IsError())
    {
        m_bSkipEmptyIncremental = true;
        LOG(0, "Will skip incremental backup if there is no content to backup");
    }

    if (!ptrArgs->GetOption("aftersynth").IsError())
    {
        m_bAfterSynthFull = true;
        idAfterSynthFull.Write(*ptrBag, true);
        LOG(0, "This job running after synthetic full job");
    }

    if (!ptrArgs->GetOption("incimage").IsError())
    {
        m_bIncrImageMode = true;
        LOG(0, "incremental image mode is set in command line");
    }

    if (!ptrArgs->GetOption("CommitJobID").IsError())
        LOG(0, "CommitJobID is set");
    std::string strCommitJob;
    std::string strCommitLevel;
    // A commit job needs both the ID and the backup level. With one of them the job runs as an
    // ordinary one and no error is raised; with both, a malformed number in either refuses the
    // command line. m_bCommitJob is set after both were read, so true means that the two fields
    // are filled.
    if (!ptrArgs->GetOption("CommitJobID", strCommitJob).IsError() &&
        !ptrArgs->GetOption("CommitJobBkupLevel", strCommitLevel).IsError())
    {
        uint64_t ullCommitLevel = 0;
        error = CJobNumberOption::GetSigned(ptrArgs, "CommitJobID", m_llCommitJobId);
        if (!error.IsError())
            error = CJobNumberOption::Get(ptrArgs, "CommitJobBkupLevel", ullCommitLevel);
        if (error.IsError())
            return error.Push(FXLOC);
        m_llCommitJobBackupLevel = int64_t(ullCommitLevel);
        LOG(0, "CommitJobID is also set = %lld, backup type = %ld", (long long)m_llCommitJobId,
            (long)m_llCommitJobBackupLevel);
        m_bCommitJob = true;
    }
    else
        m_bCommitJob = false;

    if (!ptrArgs->GetOption("cat", value).IsError())
    {
        const int32_t nClientAppType = int32_t(DecimalNumber(value));
        // Types 3 and 5 are written once the support check agrees, other numbers at once. A check
        // that fails or says no is not fatal: the bag entry is not written and processing goes on.
        if (nClientAppType != 3 && nClientAppType != 5)
            idClientAppType.Write(*ptrBag, nClientAppType);
        else
        {
            bool bSupported = false;
            error = IsNASSnapScanSupported(ptrArgs, CBagJobType::ReadNumber(*ptrBag), bSupported);
            if (error.IsError())
                LOG(-1, "Not using NAS scan method, %s", error.AsString().c_str());
            else if (bSupported)
            {
                LOG(0, "This is NAS/Network Share client [%d]. Will launch NAS Scan Engine", nClientAppType);
                idClientAppType.Write(*ptrBag, nClientAppType);
            }
        }
    }

    if ((error = CJobNumberOption::GetIfGiven(ptrArgs, "jilf", bPresent, ullValue)).IsError())
        return error.Push(FXLOC);
    // Logged as given; the value was read from that text.
    if (bPresent && !ptrArgs->GetOption("jilf", value).IsError())
    {
        idLastJobWithIncompleteFiles.Write(*ptrBag, ullValue);
        LOG(3, "Last job with incomplete large file was [%s].", value.c_str());
    }

    // Job ids keep all 64 bits: an id above 2^32 must still compare and report correctly. A
    // malformed id would silently make the last job a different one: it is refused.
    int64_t llLastFullJobId = 0;
    int64_t llLastIncrJobId = 0;
    int64_t llLastSynthFullJobId = 0;
    // The reads stop at the first malformed ID, and the bag is written after all three succeeded,
    // so it does not receive a part of them.
    error = ReadJobIdOption(ptrArgs, "lf", llLastFullJobId);
    if (!error.IsError())
        error = ReadJobIdOption(ptrArgs, "li", llLastIncrJobId);
    if (!error.IsError())
        error = ReadJobIdOption(ptrArgs, "ls", llLastSynthFullJobId);
    if (error.IsError())
        return error.Push(FXLOC);
    idLastFullJobID.Write(*ptrBag, llLastFullJobId);
    idLastIncrJobID.Write(*ptrBag, llLastIncrJobId);
    idLastSynthFullJobID.Write(*ptrBag, llLastSynthFullJobId);

    m_llLastFullJobId = llLastFullJobId;
    // An ID of 0 can mean no lf option or an explicit "-lf 0"; this flag is true for the second
    // case alone.
    m_bLastFullGivenAsZero = llLastFullJobId == 0 && !ptrArgs->GetOption("lf").IsError();
    m_llLastIncrJobId = llLastIncrJobId;
    // The higher ID is taken as the later job. With lf 120 and li 115 the last job is full and its
    // ID 120; with lf 120 and li 130 it is not full and the ID is 130. Equal IDs, or none given,
    // count as not full. The synthetic full ID takes no part in this.
    m_bLastJobFull = llLastIncrJobId < llLastFullJobId;
    m_llLastJobId = m_bLastJobFull ? llLastFullJobId : llLastIncrJobId;
    idLastSuccessfulJobID.Write(*ptrBag, m_llLastJobId);

    if (!ptrArgs->GetOption("diDAFS").IsError())
    {
        LOG(0, "This is a Distributed(Multi-Node) backup job");
        m_bDistributedBackup = true;
        error = m_ptrScanJobCallback->GetScannerOptionsInstance(ptrOptions);
        if (error.IsError())
            return error.Push(FXLOC);
        // A missing bag is passed over here, though the first fetch above refuses it. This block
        // has to stay after the comparison of the job IDs, because it copies m_bLastJobFull into
        // the bag.
        CBagPtr ptrDistributedBag = ptrOptions ? ptrOptions->GetConfigurationBag() : CBagPtr();
        if (ptrDistributedBag)
        {
            idDistributedFSMode.Write(*ptrDistributedBag, true);
            idIsLastJobFull.Write(*ptrDistributedBag, m_bLastJobFull);
        }
    }

    // Cleared first, so that a second call without TrueUp does not keep the earlier answer.
    m_bOnDemandTrueUp = false;
    if (!ptrArgs->GetOption("TrueUp").IsError())
    {
        m_bOnDemandTrueUp = true;
        LOG(2, "This job is TrueUp on-demand");
    }

    // An empty value is passed over like an absent option and does not reach the number parser;
    // other text has to be a valid number.
    if (!ptrArgs->GetOption("et", value).IsError() && !value.empty())
    {
        error = CJobNumberOption::GetSigned(ptrArgs, "et", m_llPhaseElapsedTime);
        if (error.IsError())
            return error.Push(FXLOC);
        LOG(0, "Phase elapsed time=[%lld]", (long long)m_llPhaseElapsedTime);
    }
    return CZuError::Success();
}

// Success with bGiven false means that neither option was there. The outputs are cleared first, so
// after an error they still read as not given. bUsed governs just the comparison with the start
// time; the number is parsed either way.
CZuError CScanJobFileSystem::ReadReferenceTime(const std::shared_ptr<CCommandLineArguments>& ptrArgs,
                                               const CBagPtr& ptrBag, bool bUsed, bool& bGiven, int64_t& llRefTime)
{
    bGiven = false;
    llRefTime = 0;
    const char* option = nullptr;
    // "r" is looked up first, so when both are given the value of "ref" is neither read nor
    // checked.
    for (const char* name : {"r", "ref"})
        if (!ptrArgs->GetOption(name).IsError())
        {
            option = name;
            break;
        }
    if (!option)
        return CZuError::Success();
    int64_t llValue = 0;
    CZuError error = CJobNumberOption::GetSigned(ptrArgs, option, llValue);
    if (error.IsError())
        return error.Push(FXLOC);

    // The scan starts now, unless the entry was handed its start time already.
    int64_t llStartTime = 0;
    // A start time from the bag is preferred because the clock has moved on since then. With a
    // stored start of 1000 and the clock at 1060, a reference time of 1030 is refused, though the
    // clock alone would let it pass.
    if (!ptrBag || !idScanStartTime.TryRead(*ptrBag, llStartTime))
        llStartTime = CTimeStamp::Now().AsUnixTime();
    // A time equal to the start is accepted: 1000 passes against a start of 1000, and 1001 does
    // not. When bUsed is false the later time is handed back without complaint.
    if (bUsed && llValue > llStartTime)
    {
        const std::string strGiven = CTimeStamp::FromUnixTime(llValue).AsLocalDateTimeString();
        const std::string strStart = CTimeStamp::FromUnixTime(llStartTime).AsLocalDateTimeString();
        LOG(-1, "The reference time given with -%s [%lld, %s] is later than the scan's start time [%lld, %s]", option,
            (long long)llValue, strGiven.c_str(), (long long)llStartTime, strStart.c_str());
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter,
                                       "Option -%s has an invalid value [%lld]: the reference time [%lld, %s] is later "
                                       "than the scan's start time [%lld, %s]",
                                       option, (long long)llValue, (long long)llValue, strGiven.c_str(),
                                       (long long)llStartTime, strStart.c_str());
    }
    // Both outputs are set at the end, so bGiven is true just for a number that was accepted.
    bGiven = true;
    llRefTime = llValue;
    return CZuError::Success();
}
