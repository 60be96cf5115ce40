/*
 * Keeps the list of pruned stubs truthful across interrupted attempts. Open settles the journal
 * left beside the list and only then opens the record; SettleEarlierJobs does the same settling
 * for other job ids found in the folder. PrunedList supplies the callbacks that the settling uses
 * to read and write list lines and to decide whether a stub set aside may still go. A failure in
 * Open or Close ends in Fail, which keeps the first cause for IsStopped and GetCause. Two locks
 * are used: m_lock for the record and m_causeLock for the cause, taken in that order.
 */
#include "Scan/Brindle/CArchiveStubPruningRecord.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Platform/HSM/KJHSMStubIdentity.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Platform/HSM/CHsmVolumeTwins.h"
#include "Scan/Brindle/CUnsettledRemovals.h"

namespace
{
const char* const kLineStart = "Stub '";
const char* const kLineMiddle = "' pruned, reason [";
}  // namespace

const char* const CArchiveStubPruningRecord::kSettledReason =
    "removed by an earlier attempt of the job, which stopped before it could list the stub";

CArchiveStubPruningRecord::CArchiveStubPruningRecord() {}

CArchiveStubPruningRecord::~CArchiveStubPruningRecord()
{
    // After an explicit Close this second call only returns the stored cause, so ignoring it loses
    // nothing that the first call did not report.
    FXErrorUtil::Ignore(Close(), FXLOC, "the job's cleanup closed the record already when it mattered");
}

std::string CArchiveStubPruningRecord::PrunedLine(const std::string& strPath, const std::string& strReason)
{
    return kLineStart + escapeFileName(strPath) + kLineMiddle + strReason + "]\n";
}

bool CArchiveStubPruningRecord::ParsePrunedLine(const std::string& strLine, std::string& strPath)
{
    const std::string strStart = kLineStart;
    // A name may hold the middle text; a reason never does.
    const size_t nMiddle = strLine.rfind(kLineMiddle);
    // For "Stub 'a' pruned, reason [x]" the start is 6 characters long and the middle is found at
    // 7, so the path is the one character between. An empty name puts the middle at 6 and the line
    // is refused.
    if (strLine.compare(0, strStart.size(), strStart) != 0 || nMiddle == std::string::npos || nMiddle <= strStart.size())
        return false;
    strPath = decodeFileName(strLine.substr(strStart.size(), nMiddle - strStart.size()));
    return true;
}

CArchiveDeleteRecovery::SReport CArchiveStubPruningRecord::PrunedList()
{
    CArchiveDeleteRecovery::SReport report;
    report.namesPath = ParsePrunedLine;
    // An outcome that is an error means the stub was not removed; the empty string then stands for
    // no line.
    report.lineFor = [](const CArchiveDeleteRecord::SIntent& intent, const CZuError& outcome) {
        return outcome.IsError() ? std::string() : PrunedLine(intent.strPath, kSettledReason);
    };
    // A stub left aside is pruned only while it is still the stub its seal records, and no
    // stubbing or recall run is at work on it.
    report.mayFinish = [](int fd, const struct stat& status, const std::string& strPath) {
        KJHSMStubIdentity::EState eState = KJHSMStubIdentity::eNoMark;
        std::string strBlob, strWhy;
        ReparseData data;
        CZuError error = KJHSMStubIdentity::OfOpenFile(fd, status, eState, strBlob, data, strWhy);
        if (error.IsError())
            return error.Push(FXLOC, "Whether [%s] is still a stub cannot be told; it is kept", strPath.c_str());
        if (eState != KJHSMStubIdentity::eMatches)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Stub '%s' is no stub any more, kept: %s", strPath.c_str(),
                                           eState == KJHSMStubIdentity::eNoMark ? "it carries no stub data" : strWhy.c_str());
        // LOCK_NB makes a held lock an immediate refusal instead of a wait. On success the lock is
        // not released here: it belongs to the open file behind fd and outlasts this callback, so
        // the stub stays reserved while the removal goes on.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Stub '%s' is being stubbed or recalled, kept", strPath.c_str());
        return CZuError::Success();
    };
    report.finished = [](int folder, const struct stat& status, const std::string& strPath) {
        std::string strStays;
        // The stub is already gone at this point, so a seal that cannot be removed is logged and
        // does not turn the removal into a failure.
        CZuError error = KJHSMStubIdentity::Unseal(folder, status, &strStays);
        if (error.IsError())
            LOG(0, "The seal of the pruned stub '%s' cannot be removed: %s", strPath.c_str(), error.AsString(eErrorOutputText).c_str());
        else if (!strStays.empty())
            LOG(0, "Stub '%s' is pruned; %s", strPath.c_str(), strStays.c_str());
    };
    return report;
}

// The order matters: the list is completed from the journal first, and the journal is removed only
// when nothing in it is left unsettled. Removing it sooner would lose the only trace of stubs that
// were pruned but not listed.
CZuError CArchiveStubPruningRecord::SettleEarlierAttempt(const std::string& strListPath, CArchiveDeleteRecovery::SSettled& settled)
{
    const std::string strJournal = CArchiveDeleteRecord::IntentJournalOf(strListPath);
    CZuError error = CArchiveDeleteRecovery::SettleJournal(strJournal, strListPath, PrunedList(), settled);
    if (error.IsError())
        return error.Push(FXLOC, "What an earlier attempt of the job pruned cannot be settled");
    // The journal stays for a later run; no stub is pruned before it is settled.
    if (settled.llUnsettled != 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed,
                                       "%lld stubs an earlier attempt of the job was about to prune are not settled (%s, or whether one is cannot be told): "
                                       "their journal [%s] stays, and no stub is pruned",
                                       (long long)settled.llUnsettled, CHsmVolumeTwins::kTwinMounted, strJournal.c_str());
    if (unlink(strJournal.c_str()) != 0)
    {
        // No journal means no earlier attempt left one behind, so there is neither a result to log
        // nor a folder change to sync.
        if (errno == ENOENT)
            return CZuError::Success();
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "The settled intent journal [%s] cannot be removed", strJournal.c_str());
    }
    if (settled.llRemoved != 0 || settled.llNotRemoved != 0)
        LOG(0, "An earlier attempt of the job pruned %lld stubs it did not list; %lld more it was about to prune are still there",
            (long long)settled.llRemoved, (long long)settled.llNotRemoved);
    // The removal of the journal is a change to its folder, so the folder is synced for the
    // removal to survive a crash.
    return CArchiveDeleteRecord::SyncFolderOf(strJournal);
}

CZuError CArchiveStubPruningRecord::SettleEarlierJobs(const std::function<std::string(int64_t)>& listOf, int64_t llOwnJobId,
                                                      CArchiveDeleteRecovery::SSettled& settled)
{
    // The list of job 0 gives where every job's list is and how its name is made around the id.
    const std::string strListOfNone = listOf(0);
    // With "/r/PrunedStubList_0.qdf" the folder is "/r" and the start is "PrunedStubList_". The
    // last '0' is taken as the id, so the text after the id must hold no '0' of its own. A '0'
    // found only in the folder part is refused.
    const size_t nSlash = strListOfNone.rfind('/');
    const size_t nId = strListOfNone.rfind('0');
    if (nSlash == std::string::npos || nId == std::string::npos || nId < nSlash)
        return FXErrorUtil::ErrorErrNo(FXLOC, EINVAL, "No job id in the pruned-stub list name [%s]", strListOfNone.c_str());
    const std::string strFolder = strListOfNone.substr(0, nSlash);
    const std::string strStart = strListOfNone.substr(nSlash + 1, nId - nSlash - 1);
    std::list<std::string> candidates;
    CZuError error = FXFile::GetMatchingFiles(strFolder, strStart + "*", candidates);
    if (error.IsError())
        return error.Push(FXLOC, "The pruned-stub journals of earlier jobs in [%s] cannot be listed", strFolder.c_str());
    for (const std::string& strPath : candidates)
    {
        // Index of the first digit of the id, counting on candidates that begin with the folder as
        // given: for "/r" and "PrunedStubList_" it is 2 + 1 + 15 = 18.
        const size_t nDigits = strFolder.size() + 1 + strStart.size();
        const size_t nEnd = strPath.find_first_not_of("0123456789", nDigits);
        int64_t llJobId = 0;
        if (nEnd == std::string::npos || !CUnsettledRemovals::ParseJobId(strPath.substr(nDigits, nEnd - nDigits), llJobId))
            continue;
        // The names are built back from the parsed id, because the pattern also matches the lists
        // themselves and other files that merely start alike.
        const std::string strList = listOf(llJobId);
        // Only a journal, and only another job's: the own list is settled by Open.
        if (llJobId == llOwnJobId || CArchiveDeleteRecord::IntentJournalOf(strList) != strPath)
            continue;
        CArchiveDeleteRecovery::SSettled ofJob;
        error = SettleEarlierAttempt(strList, ofJob);
        // The first job that cannot be settled ends the loop; the totals of the jobs before it
        // stay in settled. Unsettled stubs need no total, since SettleEarlierAttempt answers them
        // with an error.
        if (error.IsError())
            return error.Push(FXLOC, "What job %lld of the subclient pruned cannot be settled", (long long)llJobId);
        LOG(0, "Job %lld of the subclient stopped while it pruned stubs; its list [%s] is settled", (long long)llJobId,
            strList.c_str());
        settled.llRemoved += ofJob.llRemoved;
        settled.llNotRemoved += ofJob.llNotRemoved;
    }
    return CZuError::Success();
}

CZuError CArchiveStubPruningRecord::Open(const std::string& strListPath)
{
    // The mutex is not recursive, so a caller that holds Lock() must not call Open or Close. Fail
    // may be called under it, since it takes only m_causeLock.
    std::lock_guard<std::mutex> guard(m_lock);
    m_strListPath = strListPath;
    // An empty path becomes an error here and goes through Fail like the others, so the record is
    // stopped and not just unopened.
    CZuError error = strListPath.empty() ? FXErrorUtil::ErrorErrNo(FXLOC, ENOENT, "The job has no results folder for its pruned-stub list")
                                         : SettleEarlierAttempt(strListPath, m_settled);
    if (!error.IsError())
        error = m_record.OpenReport(strListPath, CArchiveDeleteRecord::IntentJournalOf(strListPath));
    if (error.IsError())
    {
        error.Push(FXLOC, "The pruned stubs cannot be recorded in [%s]; no stub is pruned", strListPath.c_str());
        Fail(error);
        return error;
    }
    return CZuError::Success();
}

CZuError CArchiveStubPruningRecord::Close()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_bClosed)
        return GetCause();
    m_bClosed = true;
    // The path and the open state are read before the record is closed, so the decision below
    // rests on what was in use until then.
    const std::string strJournal = m_record.GetIntentJournalPath();
    const bool bWasOpen = m_record.IsOpen();
    CZuError error = m_record.Close();
    if (error.IsError())
        Fail(error.Push(FXLOC, "The pruned-stub list [%s] cannot be brought to disk", m_strListPath.c_str()));
    else if (bWasOpen && !IsStopped())
    {
        // Every intent of this attempt has its line: the journal has nothing left to settle.
        if (unlink(strJournal.c_str()) != 0 && errno != ENOENT)
            LOG(0, "The intent journal [%s] cannot be removed (errno %d); the next attempt of the job settles it", strJournal.c_str(),
                errno);
    }
    return GetCause();
}

void CArchiveStubPruningRecord::Fail(const CZuError& cause)
{
    std::lock_guard<std::mutex> guard(m_causeLock);
    // Later failures are dropped without a log line, so GetCause keeps naming what stopped the
    // pruning first.
    if (m_bStopped)
        return;
    m_bStopped = true;
    m_cause = cause;
    LOG(-1, "%s", cause.AsString().c_str());
}

bool CArchiveStubPruningRecord::IsStopped() const
{
    std::lock_guard<std::mutex> guard(m_causeLock);
    return m_bStopped;
}

CZuError CArchiveStubPruningRecord::GetCause() const
{
    std::lock_guard<std::mutex> guard(m_causeLock);
    return m_cause;
}
