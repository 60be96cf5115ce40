/*
 * Judges the files that a volume scan hands over and answers for each whether it should be
 * archived to free space. The constructor turns the settings bag into plain members once, and
 * IsSelected then takes an item through the rules, from settings and metadata already in memory to
 * HSM queries on the file itself. A regular file that fails a rule leaves through Kept, which
 * counts the reason and supplies the false result. The quota is charged as the final step, so a
 * file rejected earlier uses up none of it. What the scan threads share and change is the quota
 * ledger, the kept counts and one process-wide logging flag.
 */
#include "Scan/Brindle/CArchiveEvaluator.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <limits>

#include "Base/CAutoTimeCounter.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/HSM/KJHSMLowLevel.h"
#include "Platform/HSM/KJHSMLowLevelCtx.h"
#include "Platform/HSM/KJHSMMandatoryLock.h"
#include "Platform/HSM/KJHSMStubData.h"
#include "Platform/ScanEngine/CFindFirstItem.h"
#include "Platform/ScanEngine/CScanPerformanceCounter.h"
#include "Platform/Services/CStatsLogWriter.h"
#include "Scan/Brindle/CLinkReachedRemoval.h"
#include "Scan/CScannerOptions.h"
#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

namespace
{
// Indices handed to CScanPerformanceCounter::CounterOf: the first times GetFileInfo, the second
// the vote block of IsSelected.
const int kCounterFileInfo = 9;
const int kCounterVote = 27;

// Whole days from `then` to `now`, truncated toward zero (negative for a time after `now`).
int32_t AgeInDays(const CTimeStamp& now, const CTimeStamp& then)
{
    // 172799 seconds give 1.99 and so 1 day. A file touched one hour after the scan start gives
    // -0.04 and so 0, which still satisfies a rule of 0 days; 25 hours after it gives -1, which
    // does not.
    const double seconds = difftime(time_t(now.AsUnixTime()), time_t(then.AsUnixTime()));
    return int32_t(seconds / 86400.0);
}
}  // namespace

// Shared by the evaluators of all volumes, so the log names only the first volume whose quota is
// met.
std::atomic<bool> CArchiveEvaluator::s_bQuotaMetLogged(false);

// A constructor has no error to return, so trouble is logged and kept as state: broken stub
// filters set a flag that blocks selection, while a report that cannot be created is simply
// absent. tsArchivingRefTime is copied into a member; the caller's object is not changed here.
CArchiveEvaluator::CArchiveEvaluator(const std::shared_ptr<KJHSMLowLevelCtx>& ptrCtx, const std::string& strVolume,
                                     const CTimeStamp& tsScanStart, const CBagPtr& ptrBag, int64_t llBytesToFree,
                                     int32_t nBlockSize, const ContentMapperAPIPtr& ptrContentMapper,
                                     CTimeStamp& tsArchivingRefTime)
    : m_tsScanStart(tsScanStart),
      m_strVolume(strVolume),
      m_bBackupOnlyArchiveCandidate(false),
      // An age rule whose value is missing selects nothing: no file is old enough.
      m_llDaysSinceAccess(std::numeric_limits<int64_t>::max()),
      m_llDaysSinceModification(std::numeric_limits<int64_t>::max()),
      m_bAccessRuleSet(false),
      m_bModifiedRuleSet(false),
      m_ullMinFileSize(0),
      m_ullMaxFileSize(0),
      m_quota(llBytesToFree),
      m_nBlockSize(nBlockSize),
      m_bSkipSmallerFiles(false),
      m_bSkipLockTest(false),
      m_bUseNativeSnap(false),
      m_bHonorArchiveRetention(false),
      m_bTrueUpQualified(false),
      m_uStubPruningOptions(0),
      m_ptrCtx(ptrCtx),
      m_ptrContentMapper(ptrContentMapper),
      m_tsArchivingRefTime(tsArchivingRefTime),
      m_nDistributedAppType(0),
      m_bCountSizeOnDisk(false),
      m_ptrBag(ptrBag)
{
    // A null bag is accepted. Both age flags then stay false, so the vote can never reach 3 and no
    // file is selected.
    if (ptrBag)
    {
        uint64_t ullValue = 0;
        // The flag keeps "no rule" apart from a rule of 0 days, which is a valid setting that
        // accepts files of any non-negative age.
        m_bAccessRuleSet = idBrindleNumDaysAccessed.TryRead(*ptrBag, ullValue);
        if (m_bAccessRuleSet)
            m_llDaysSinceAccess = int64_t(ullValue);
        // ullValue may still hold the access age at this point, so it is copied only when this
        // read succeeds.
        m_bModifiedRuleSet = idNumDaysModified.TryRead(*ptrBag, ullValue);
        if (m_bModifiedRuleSet)
            m_llDaysSinceModification = int64_t(ullValue);
        // A size rule whose value is missing sets no bound (the age rules still decide).
        idMinFileSize.TryRead(*ptrBag, m_ullMinFileSize);
        // A maximum of 0 stands for no upper bound in the size rule of IsSelected.
        idMaxFileSize.TryRead(*ptrBag, m_ullMaxFileSize);
        idSkipSmallerFiles.TryRead(*ptrBag, m_bSkipSmallerFiles);
        idSkipLockTest.TryRead(*ptrBag, m_bSkipLockTest);
        // The job's backup-only mode, as the archiving options write it.
        idBackupOnlyArchive.TryRead(*ptrBag, m_bBackupOnlyArchiveCandidate);
        idUseNativeSnap.TryRead(*ptrBag, m_bUseNativeSnap);
        idHonorArchiveRetentionStubPruning.TryRead(*ptrBag, m_bHonorArchiveRetention);
        // Starts as true: pruning counts as disabled unless the bag says otherwise, and the
        // options then stay 0, which also spares rejected files the stub check in IsSelected.
        bool bDisablePruning = true;
        idDisableStubPruning.TryRead(*ptrBag, bDisablePruning);
        if (!bDisablePruning)
            idStubPruningOptions.TryRead(*ptrBag, m_uStubPruningOptions);
        idArchiveAndDelete.TryRead(*ptrBag, m_bCountSizeOnDisk);

        bool bReport = false;
        idReportStubbingCandidates.TryRead(*ptrBag, bReport);
        if (bReport)
        {
            int64_t llJobId = 0;
            idJobID.TryRead(*ptrBag, llJobId);
            // MakeNoThrow gives null on failure instead of throwing. The report is optional, so
            // the scan goes on and AddToStubbingReport does nothing.
            m_ptrStatsLog = MakeNoThrow<CStatsLogWriter>("ArchiveJobStatistics", llJobId, "FileScan");
            if (!m_ptrStatsLog)
                LOG(0, "Failed to create CArchivingStats, stubbing/non-stubbing candidates will not be reported");
        }
    }
    CZuError error = InitStubFilters();
    if (error.IsError())
    {
        // Without all of its stub filters the evaluator selects nothing (IsFiltered).
        m_bStubFiltersBroken = true;
        LOG(-1, "InitStubFilters failed, no file of volume [%s] is an archiving candidate: %s", m_strVolume.c_str(),
            error.AsString(eErrorOutputText).c_str());
    }
    std::string strExtensions;
    if (ptrBag)
        idExtensionsForDiskCleanup.TryRead(*ptrBag, strExtensions);
    // The order around && matters: the list is parsed only when it is not empty, and error is
    // assigned only in that case.
    if (!strExtensions.empty() && (error = InitExtensionList(strExtensions)).IsError())
        LOG(-1, "InitExtensionList failed: %s", error.AsString(eErrorOutputText).c_str());
    if (ptrBag)
    {
        idTrueUpQualified.TryRead(*ptrBag, m_bTrueUpQualified);
        idDistributedAppType.TryRead(*ptrBag, m_nDistributedAppType);
    }
    // Has to come after both the small-file option and the application type are read, because it
    // overrides the one by the other.
    if (m_bSkipSmallerFiles && m_nDistributedAppType == CScannerOptions::eClusterGluster)
    {
        m_bSkipSmallerFiles = false;
        LOG(0, "Gluster archiving will archive small files too");
    }
    // Names one rule only: when both are missing, the line speaks of the access age.
    if (!m_bAccessRuleSet || !m_bModifiedRuleSet)
        LOG(0, "The %s rule is not set: no file of volume [%s] is an archiving candidate",
            m_bAccessRuleSet ? "modification age" : "access age", m_strVolume.c_str());
}

CArchiveEvaluator::~CArchiveEvaluator() {}

void CArchiveEvaluator::AddToStubbingReport(const std::string& strLine)
{
    if (m_ptrStatsLog)
        m_ptrStatsLog->Log(strLine);
}

void CArchiveEvaluator::Report(int nLevel, const std::string& strLine)
{
    AddToStubbingReport(strLine);
    // The line goes through "%s" because it contains file paths; a percent sign in a name would
    // otherwise be taken as a format directive.
    LOG(nLevel, "%s", strLine.c_str());
}

void CArchiveEvaluator::MarkOffline(const CItemPtr& ptrItem, const char* strCastFailure)
{
    // An item of another type is left unchanged and only logged; the caller's decision does not
    // depend on the cast.
    CFindFirstItem* pItem = dynamic_cast<CFindFirstItem*>(ptrItem.get());
    if (pItem)
        pItem->SetOffline(true);
    else
        LOG(3, "%s", strCastFailure);
}

CArchiveQuotaLedger::ETake CArchiveEvaluator::TakeFromQuota(const CItemPtr& ptrItem)
{
    // With a block of 4096, a file of 10000 bytes counts as 5904, since its stub still occupies
    // one block. A file of 1000 bytes gives -3096, so the subtraction must be signed, and the
    // ledger has to keep such a share from raising the quota.
    const int64_t llShare = m_bCountSizeOnDisk ? int64_t(ptrItem->GetFileSizeOnDisk())
                                               : int64_t(ptrItem->GetFileSize()) - int64_t(m_nBlockSize);
    // The stat data gives the ledger the file's identity, by which it can recognise a file met
    // through a second path. An item without stat data is passed as null, leaving the ledger the
    // name to go by.
    return m_quota.Take(ptrItem->HasStatData() ? &ptrItem->GetStatData() : nullptr, ptrItem->GetLocalFullyQualifiedItemName(),
                        llShare);
}

// Returns true at a single point, after the quota was charged, so a true result always stands for
// a file the ledger has accepted. A false result can still change the item: a stub found on the
// way is marked offline.
bool CArchiveEvaluator::IsSelected(const CItemPtr& ptrItem)
{
    if (!ptrItem)
        return false;
    // A shortcut that spares the remaining tests once the quota is met. It does not settle the
    // matter, since another thread may take the last bytes while this file is being examined;
    // TakeFromQuota decides again at the end.
    if (m_quota.Remaining() < 1)
    {
        // exchange returns the previous value, so among threads arriving together exactly one sees
        // false and writes the line.
        if (!s_bQuotaMetLogged.exchange(true))
            LOG(0, "Required data to archive has been collected for volume [%s]", m_strVolume.c_str());
        return Kept(ptrItem, CArchiveKeptCounts::eQuotaMet);
    }
    const std::string& strPath = ptrItem->GetFullyQualifiedItemName();
    if (ptrItem->IsFolder())
    {
        // The limits are exclusive: a folder path of 959 bytes passes and one of 960 does not. The
        // size counts bytes, so names with multi-byte characters reach it with fewer characters.
        // Folders are left out of the kept counts, hence the plain false.
        if (strPath.size() >= kMaxFolderPath)
            return false;
    }
    else if (strPath.size() >= kMaxFilePath || ptrItem->GetLocalFullyQualifiedParentFolder().size() >= kMaxFolderPath)
        return Kept(ptrItem, CArchiveKeptCounts::ePathTooLong);

    // Costs a system call per file, so it is made for Gluster volumes only.
    if (m_nDistributedAppType == CScannerOptions::eClusterGluster && access(strPath.c_str(), F_OK) != 0)
    {
        LOG(0, "File[%s] doesn't exist", strPath.c_str());
        return Kept(ptrItem, CArchiveKeptCounts::eMissing);
    }
    const uint64_t ullSize = ptrItem->GetFileSize();
    // With a block of 4096, a file of 4095 bytes is dropped and one of 4096 goes on. Both sides
    // are unsigned 64-bit values, which avoids a mixed-sign comparison.
    if (m_bSkipSmallerFiles && ullSize < uint64_t(int64_t(m_nBlockSize)))
    {
        Report(3, FXErrorUtil::Format("File:[%s], Action:[NotArchivingCandidate], Reason:[smaller than file system block "
                                      "size (%lld<=%d)]",
                                      strPath.c_str(), (long long)ullSize, m_nBlockSize));
        return Kept(ptrItem, CArchiveKeptCounts::eSmallerThanBlock);
    }
    // The helper has already reported and counted the file; calling Kept here would count it
    // twice.
    if (RejectedByFilterOrLock(ptrItem, strPath))
        return false;

    // Counts the rules that hold: access age, modification age and size. Only 3 makes a candidate.
    int nVote = 0;
    std::string strSkipReason;
    // Starts with the size rule because that is the only one left to blame when both age rules
    // hold; the branches below replace it otherwise.
    CArchiveKeptCounts::EReason eVoteReason = CArchiveKeptCounts::eSizeRule;
    {
        // The enclosing braces end the timing with the vote, so the stub query that may follow is
        // not included.
        CAutoTimeCounter timer(CScanPerformanceCounter::CounterOf(kCounterVote));
        // Ages are measured from the scan start, not from the current time, so a long scan judges
        // its first and last file against the same moment.
        const int32_t nAccessAge = AgeInDays(m_tsScanStart, ptrItem->GetLastAccessTime());
        const int32_t nModifiedAge = AgeInDays(m_tsScanStart, ptrItem->GetLastWriteTime());
        // The bound is inclusive: with a rule of 90 days, an age of 90 passes and 89 fails.
        const bool bAccessRule = m_bAccessRuleSet && m_llDaysSinceAccess <= int64_t(nAccessAge);
        const bool bModifiedRule = m_bModifiedRuleSet && m_llDaysSinceModification <= int64_t(nModifiedAge);
        nVote = int(bAccessRule) + int(bModifiedRule);
        // Only one reason is counted per file, and the first that applies wins. A file both read
        // and changed recently counts as accessed recently, while the skip text below names both
        // rules.
        if (!m_bAccessRuleSet || !m_bModifiedRuleSet)
            eVoteReason = CArchiveKeptCounts::eAgeRuleNotSet;
        else if (!bAccessRule)
            eVoteReason = CArchiveKeptCounts::eAccessedRecently;
        else if (!bModifiedRule)
            eVoteReason = CArchiveKeptCounts::eModifiedRecently;
        // At this point only the two age rules have voted, so 2 means that neither needs an
        // explanation.
        if (nVote != 2)
        {
            if (!m_bAccessRuleSet)
                strSkipReason += "atime rule not set ";
            else if (!bAccessRule)
                strSkipReason += FXErrorUtil::Format("accessed %d days ago  < %llu days atime rule ", nAccessAge,
                                                     (unsigned long long)m_llDaysSinceAccess);
            if (!m_bModifiedRuleSet)
                strSkipReason += "mtime rule not set ";
            else if (!bModifiedRule)
                strSkipReason += FXErrorUtil::Format("modified %d days ago < %llu days mtime rule ", nModifiedAge,
                                                     (unsigned long long)m_llDaysSinceModification);
        }
        // Both bounds are inclusive: with a minimum of 1000 and a maximum of 5000, sizes 1000 and
        // 5000 pass, 999 and 5001 fail. A non-zero maximum below the minimum lets no file through.
        const bool bSizeRule = m_ullMaxFileSize == 0 ? ullSize >= m_ullMinFileSize
                                                      : (m_ullMinFileSize <= ullSize && ullSize <= m_ullMaxFileSize);
        if (bSizeRule)
            ++nVote;
        else if (m_ullMaxFileSize == 0)
            strSkipReason += FXErrorUtil::Format("size %llu < %llu min size rule", (unsigned long long)ullSize,
                                                 (unsigned long long)m_ullMinFileSize);
        else
        {
            strSkipReason += FXErrorUtil::Format(" %llu set as max size rule and ", (unsigned long long)m_ullMaxFileSize);
            if (ullSize < m_ullMinFileSize)
                strSkipReason += FXErrorUtil::Format("size %llu < %llu min size rule ", (unsigned long long)ullSize,
                                                     (unsigned long long)m_ullMinFileSize);
            else
                strSkipReason += FXErrorUtil::Format("size %llu > %llu max size rule ", (unsigned long long)ullSize,
                                                     (unsigned long long)m_ullMaxFileSize);
        }
    }
    if (nVote < 3)
    {
        // A rejected file may be an existing stub that pruning or a backup-only job still needs to
        // recognise, so it is marked offline although it is no candidate. The query is made only
        // when one of these settings asks for it, and its failure leaves the rejection as it is.
        if (m_bBackupOnlyArchiveCandidate || m_uStubPruningOptions != 0 || m_bHonorArchiveRetention)
        {
            bool bIsStub = false;
            CZuError error = IsStub(ptrItem, bIsStub);
            if (error.IsError())
                LOG(-1, "Whether [%s] is a stub cannot be told; it is kept as a plain file: %s", strPath.c_str(),
                    error.AsString().c_str());
            else if (bIsStub)
                MarkOffline(ptrItem, "Dynamic cast failed CItem->CFindFirstItem, Stub check skipped");
        }
        LOG(3, "Not an archive candidate file [%s], vote=[%d] skip_reason='%s'", strPath.c_str(), nVote,
            strSkipReason.c_str());
        AddToStubbingReport(FXErrorUtil::Format("File:[%s], Action:[NotArchivingCandidate], Reason:[%s]", strPath.c_str(),
                                                strSkipReason.c_str()));
        return Kept(ptrItem, eVoteReason);
    }
    if (!MatchesExtensions(ptrItem))
    {
        Report(3, FXErrorUtil::Format("File:[%s], Action:[NotArchivingCandidate], Reason:[does not match extension rules]",
                                      strPath.c_str()));
        return Kept(ptrItem, CArchiveKeptCounts::eExtension);
    }

    // Comes after the vote and the extension rule, so the open state is queried only for files
    // that would otherwise qualify. The helper has reported or logged the file and counted it.
    if (!PassesFileState(ptrItem, strPath, "file is open or memory-mapped"))
        return false;
    // Through a link a user made, only what that user could remove (it takes no share of the quota).
    const CZuError refused = CLinkReachedRemoval::MayActOn(*ptrItem);
    if (refused.IsError())
    {
        Report(0, FXErrorUtil::Format("File:[%s], Action:[NotArchivingCandidate], Reason:[%s]", strPath.c_str(),
                                      refused.AsString(eErrorOutputText).c_str()));
        return Kept(ptrItem, CArchiveKeptCounts::eOthersThroughLink);
    }
    // Must stay the last test: a file rejected after this point would have used up quota without
    // freeing anything. eMet arises when other threads met the quota since the check at the top;
    // eOtherName is selected just as eTaken is.
    switch (TakeFromQuota(ptrItem))
    {
    case CArchiveQuotaLedger::eMet:
        if (!s_bQuotaMetLogged.exchange(true))
            LOG(0, "Required data to archive has been collected for volume [%s]", m_strVolume.c_str());
        return Kept(ptrItem, CArchiveKeptCounts::eQuotaMet);
    case CArchiveQuotaLedger::eReachedAgain:
        LOG(3, "[%s] was reached before through another path of its file system; it counts once", strPath.c_str());
        return Kept(ptrItem, CArchiveKeptCounts::eReachedAgain);
    case CArchiveQuotaLedger::eTaken:
    case CArchiveQuotaLedger::eOtherName:
        break;
    }
    Report(5, FXErrorUtil::Format("File:[%s], Action:[StubbingCandidate], Reason:[by disk-cleanup rules]", strPath.c_str()));
    return true;
}

bool CArchiveEvaluator::Kept(const CItemPtr& ptrItem, CArchiveKeptCounts::EReason eReason)
{
    // Folders are not counted, so the totals speak of files only. The item is dereferenced without
    // a test, so callers must have ruled out null.
    if (!ptrItem->IsFolder())
        m_kept.Add(eReason);
    return false;
}

// True means rejected here, the opposite of PassesFileState, which is why the result of Kept is
// dropped. The filters go first, so a filtered file costs no lock query.
bool CArchiveEvaluator::RejectedByFilterOrLock(const CItemPtr& ptrItem, const std::string& strPath)
{
    if (IsFiltered(ptrItem))
    {
        Report(3, FXErrorUtil::Format("File:[%s], Action:[NotArchivingCandidate], Reason:[filtered]", strPath.c_str()));
        Kept(ptrItem, CArchiveKeptCounts::eFiltered);
        return true;
    }
    if (IsMandatoryLocked(ptrItem))
    {
        Report(3, FXErrorUtil::Format("File:[%s], Action:[NotArchivingCandidate], Reason:[mandatory lock exists on file]",
                                      strPath.c_str()));
        Kept(ptrItem, CArchiveKeptCounts::eMandatoryLock);
        return true;
    }
    return false;
}

// The order of the checks decides the reason: the open state is meaningful only after a successful
// query, and a stub that is open counts as open and is not marked offline.
bool CArchiveEvaluator::PassesFileState(const CItemPtr& ptrItem, const std::string& strPath, const char* strOpenReason)
{
    bool bIsStub = false;
    int32_t nOpenState = KJHSMLowLevel::kOpenStateNotAsked;
    CZuError error = GetFileInfo(ptrItem, bIsStub, nOpenState);
    if (error.IsError())
    {
        Report(3, FXErrorUtil::Format("File:[%s], Action:[NotArchivingCandidate], Reason:[%s]", strPath.c_str(),
                                      error.AsString().c_str()));
        // A file gone since the scan listed it has no state to tell: it was taken through another
        // path of its file system (and removed there), or it went by another hand.
        if (FXErrorUtil::IsErrNo(error, ENOENT))
            return Kept(ptrItem, m_quota.WasTaken(ptrItem->HasStatData() ? &ptrItem->GetStatData() : nullptr)
                                     ? CArchiveKeptCounts::eReachedAgain
                                     : CArchiveKeptCounts::eMissing);
        // Other failures, such as a denied access, do not show that the file is gone, so it is
        // counted as unknown and not as missing.
        return Kept(ptrItem, CArchiveKeptCounts::eStateUnknown);
    }
    // A file that may be in use is kept as an open one is.
    if (nOpenState == KJHSMLowLevel::kOpenStateUnknown)
    {
        Report(3, FXErrorUtil::Format("File:[%s], Action:[NotArchivingCandidate], Reason:[cannot tell whether the file "
                                      "is open]",
                                      strPath.c_str()));
        return Kept(ptrItem, CArchiveKeptCounts::eStateUnknown);
    }
    if (nOpenState == KJHSMLowLevel::kOpenStateOpen)
    {
        Report(3, FXErrorUtil::Format("File:[%s], Action:[NotArchivingCandidate], Reason:[%s]", strPath.c_str(), strOpenReason));
        return Kept(ptrItem, CArchiveKeptCounts::eOpen);
    }
    if (bIsStub)
    {
        MarkOffline(ptrItem, "Dynamic cast failed CItem->CFindFirstItem");
        LOG(3, "Skipping stub [%s]", strPath.c_str());
        return Kept(ptrItem, CArchiveKeptCounts::eStub);
    }
    return true;
}

CZuError CArchiveEvaluator::GetFileInfo(const CItemPtr& ptrItem, bool& bIsStub, int32_t& nOpenState)
{
    CAutoTimeCounter timer(CScanPerformanceCounter::CounterOf(kCounterFileInfo));
    if (m_bUseNativeSnap)
    {
        // No open state is queried in native snapshot mode. The value 2 matches neither the open
        // nor the unknown state, so PassesFileState goes on to the stub flag alone.
        nOpenState = 2;
        CZuError error = IsSparseFileStub(ptrItem, bIsStub);
        if (error.IsError())
            return error.Push(FXLOC);
        return CZuError::Success();
    }
    bIsStub = false;
    nOpenState = 2;
    const std::string& strPath = ptrItem->GetFullyQualifiedItemName();
    // Without a context nothing can be learned about the file. Returning an error makes the caller
    // keep it; success would pass it off as a plain, closed file.
    if (!m_ptrCtx)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "No HSM context to examine [%s]", strPath.c_str());
    KJHSMLowLevel* pLowLevel = nullptr;
    CZuError error = m_ptrCtx->GetByFileName(strPath, pLowLevel);
    if (error.IsError())
        return error.Push(FXLOC);
    // A separate variable receives the state, so nOpenState remains 2 when the call fails.
    int nState = 2;
    if (pLowLevel->getStubInfo(strPath, bIsStub, nState) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, pLowLevel->getLastErrno(), "%s", pLowLevel->getLastError().c_str());
    nOpenState = nState;
    // An unknown state is no error here: the call succeeds and PassesFileState rejects the file.
    // The cause is logged at this point because the caller has no access to pLowLevel.
    if (nState == KJHSMLowLevel::kOpenStateUnknown)
        LOG(3, "%s", pLowLevel->getLastError().c_str());
    // Stores the data version GUID held in the stub on the item for later steps, even though
    // PassesFileState then rejects the stub as a candidate. A failed backupStub, or a
    // ParseStubData result of 0, only leaves the GUID unset; the stub flag and open state are
    // still returned as valid.
    if (bIsStub && m_bTrueUpQualified)
    {
        std::vector<uint8_t> bytes;
        ReparseData data;
        if (pLowLevel->backupStub(strPath, bytes) >= 0 && ParseStubData(bytes, data) != 0)
            idItemDataVersionGuidForTrueUp.Write(*ptrItem->GetItemBag(), data.dataVersionGUID);
    }
    return CZuError::Success();
}

bool CArchiveEvaluator::IsMandatoryLocked(const CItemPtr& ptrItem)
{
    if (m_bSkipLockTest || m_bUseNativeSnap)
        return false;
    CFindFirstItem* pItem = dynamic_cast<CFindFirstItem*>(ptrItem.get());
    if (!pItem)
    {
        LOG(3, "Dynamic cast failed CItem->CFindFirstItem. Mandatory lock check skipped");
        return false;
    }
    // Works on a copy because the lock query takes a writable pointer; the item's own stat data
    // stays as the scan recorded it.
    struct stat status = *pItem->GetFindFirstRawData();
    const std::string& strPath = ptrItem->GetFullyQualifiedItemName();
    // Three outcomes: 1 is locked, 0 is not locked, and any other value means the question could
    // not be answered.
    const int nLocked = kjhsmIsMandLocked(strPath.c_str(), &status);
    if (nLocked == 1)
    {
        LOG(3, "Skipping locked (mandatory lock) file [%s]", strPath.c_str());
        return true;
    }
    if (nLocked != 0)
    {
        // The lock table could not be read (logged with its cause): a file that may be locked stays.
        LOG(3, "Skipping file [%s]: whether it has a mandatory lock is unknown", strPath.c_str());
        return true;
    }
    return false;
}
