#include "Platform/JobManager/CBackupPhaseStandIn.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <vector>

#include "Base/CAgentHome.h"
#include "Base/CAtomicFileWriter.h"
#include "Base/CLogWriter.h"
#include "Base/CTrustedPath.h"
#include "Base/FXCodeLocation.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Base/auto_handle.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/JobManager/CSubclientLastScan.h"
#include "Platform/ScanEngine/CPathCacheSortedFile.h"
#include "Platform/Services/KJJob.h"
#include "Platform/Storage/CContentContainer.h"

namespace
{
std::mutex g_takerLock;
CBackupPhaseStandIn::ScanLockTaker g_taker;

// Whether two files hold the same bytes; a missing `second` holds other bytes.
CZuError SameBytes(const std::string& first, const std::string& second, bool& bSame)
{
    bSame = false;
    auto_handle firstFd, secondFd;
    struct stat firstStat, secondStat;
    CZuError error = FXFile::OpenForReading(second, FXFile::eReadCollectFile, secondFd, secondStat);
    if (error.IsError() && FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound))
        return CZuError::Success();
    if (error.IsError())
        return error.Push(FXLOC);
    error = FXFile::OpenForReading(first, FXFile::eReadCollectFile, firstFd, firstStat);
    if (error.IsError())
        return error.Push(FXLOC);
    if (firstStat.st_size != secondStat.st_size)
        return CZuError::Success();
    char firstBlock[65536], secondBlock[65536];
    for (;;)
    {
        const ssize_t got = ::read(firstFd.get(), firstBlock, sizeof(firstBlock));
        if (got < 0)
            return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot read [%s]", first.c_str());
        ssize_t gotSecond = 0;
        while (gotSecond < got)
        {
            const ssize_t more = ::read(secondFd.get(), secondBlock + gotSecond, size_t(got - gotSecond));
            if (more < 0)
                return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot read [%s]", second.c_str());
            if (more == 0)
                return CZuError::Success();
            gotSecond += more;
        }
        if (got == 0)
        {
            bSame = ::read(secondFd.get(), secondBlock, 1) == 0;
            return CZuError::Success();
        }
        if (memcmp(firstBlock, secondBlock, size_t(got)) != 0)
            return CZuError::Success();
    }
}

// The one of `names` in `strFolder` changed last (empty when none is there).
std::string NewestOf(const std::string& strFolder, std::initializer_list<const char*> names)
{
    std::string strNewest;
    struct timespec newest = {0, 0};
    for (const char* pszName : names)
    {
        std::string strPath = strFolder;
        FXPath::Append(strPath, pszName);
        struct stat status;
        if (::lstat(strPath.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        const struct timespec& at = status.st_mtim;
        if (strNewest.empty() || at.tv_sec > newest.tv_sec || (at.tv_sec == newest.tv_sec && at.tv_nsec > newest.tv_nsec))
        {
            strNewest = strPath;
            newest = at;
        }
    }
    return strNewest;
}

// Renames a work file of the results folder to its promoted name. The headline names both paths,
// so a refused rename adds only the system's answer (the whole error stays in the log).
CZuError Promote(const std::string& strFrom, const std::string& strTo)
{
    CZuError e = FXFile::QDMoveFileEx(strFrom, strTo, FXFile::kMoveReplaceExisting);
    if (!e.IsError())
        return e;
    LOG(-1, "Cannot promote [%s] to [%s]: %s", strFrom.c_str(), strTo.c_str(), e.AsString().c_str());
    if (FXErrorUtil::IsErrNo(e))
        return FXErrorUtil::ErrorErrNo(FXLOC, FXErrorUtil::GetErrNo(e), "Cannot promote [%s] to [%s]", strFrom.c_str(), strTo.c_str());
    return e.Push(FXLOC, "Cannot promote [%s] to [%s]", strFrom.c_str(), strTo.c_str());
}
// The refusal when what a scan leaves is not there and `strPromoted` holds what was promoted last:
// when its writer is the subclient's last scan, which did not fail, that scan's work was promoted
// already; otherwise the last scan left nothing (a scan that fails leaves the promoted work as it
// was).
CZuError NothingLeftToPromote(const char* pszPending, const std::string& strPending, const char* pszPromotedWhat,
                              const std::string& strPromoted, int64_t llWriter, uint32_t uRealmset, uint32_t uApp)
{
    const std::string strSubclient = std::to_string(uRealmset) + ":" + std::to_string(uApp);
    int64_t llLastScan = 0;
    bool bFailed = false;
    if (llWriter > 0 && CSubclientLastScan::Find(strSubclient, llLastScan, bFailed) && !bFailed && llLastScan == llWriter)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFileNotFound,
                                       "No %s [%s] to promote: job %lld's %s was promoted already to [%s], and no "
                                       "scan of subclient %s ran since; run a scan of the subclient first",
                                       pszPending, strPending.c_str(), (long long)llWriter, pszPromotedWhat,
                                       strPromoted.c_str(), strSubclient.c_str());
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFileNotFound,
                                   "No %s [%s] to promote: the last scan of subclient %s left nothing to promote (it "
                                   "failed or was not run; a scan that fails leaves the %s promoted before it, [%s], as "
                                   "it was); run a scan of the subclient first",
                                   pszPending, strPending.c_str(), strSubclient.c_str(), pszPromotedWhat, strPromoted.c_str());
}
}  // namespace

void CBackupPhaseStandIn::SetScanLockTaker(const ScanLockTaker& taker)
{
    std::lock_guard<std::mutex> guard(g_takerLock);
    g_taker = taker;
}

bool CBackupPhaseStandIn::OnlyAgentCanChange(const std::string& strStore, std::string& strReason)
{
    if (!CTrustedPath::CheckParentOf(strStore, strReason))
        return false;
    struct stat status;
    if (::lstat(strStore.c_str(), &status) != 0)
    {
        strReason = FXErrorUtil::Format("[%s] cannot be examined: %s", strStore.c_str(), strerror(errno));
        return false;
    }
    strReason = CTrustedPath::WhyUntrustedFile(status);
    return strReason.empty();
}

CZuError CBackupPhaseStandIn::CheckStore(const std::string& strStore)
{
    // A scan writes the completion mark only after every row is synced into the file
    // (CContentContainer::MarkCompleteAndClose), and the next scan checks the pages of the store
    // it compares with before it uses them. A store that only root or the agent's account can
    // have changed since is whole when it carries the mark. A store file someone else could have
    // written to is refused (CheckComplete); its pages are read here when a folder above it would
    // have let someone else put it there.
    std::string strReason;
    const bool bTrusted = OnlyAgentCanChange(strStore, strReason);
    if (!bTrusted)
        LOG(1, "The change store [%s] is checked page by page before it is promoted: %s", strStore.c_str(),
            strReason.c_str());
    CZuError error = KJ::CContentContainer::CheckComplete(strStore, !bTrusted);
    if (error.IsError() && FXErrorUtil::IsWin32(error, FXWin32::kAccessDenied))
        return error.Push(FXLOC, "Nothing was promoted");
    if (error.IsError())
        return error.Push(FXLOC, "The change store [%s] is not promoted: no scan finished it", strStore.c_str());
    return CZuError::Success();
}

CZuError CBackupPhaseStandIn::CheckImage(const std::string& strImage)
{
    std::shared_ptr<CPathCacheSortedFile> ptrImage;
    bool bInOrder = true;
    CZuError error = CPathCacheSortedFile::OpenImage(strImage, ptrImage, bInOrder);
    if (error.IsError() && FXErrorUtil::IsWin32(error, FXWin32::kAccessDenied))
        return error.Push(FXLOC, "Nothing was promoted");
    if (error.IsError())
        return error.Push(FXLOC, "The dir-change image [%s] is not promoted: no scan finished it", strImage.c_str());
    return CZuError::Success();
}

namespace
{
std::string PromotedRecord(const std::string& strPendingStore) { return strPendingStore + ".promoted"; }
}  // namespace

CZuError CBackupPhaseStandIn::PromotedStoreJob(const std::string& strPendingStore, int64_t& llJobId)
{
    llJobId = 0;
    const std::string strRecord = PromotedRecord(strPendingStore);
    std::string strText;
    CZuError error = FXFile::ReadWholeFile(strRecord, strText, FXFile::eReadSmallFile);
    if (FXErrorUtil::IsFileNotFound(error))
        return CZuError::Success();
    if (error.IsError())
        return error.Push(FXLOC, "The record [%s] of the store's promotion cannot be read", strRecord.c_str());
    int64_t llRecorded = 0;
    size_t i = 0;
    for (; i < strText.size() && i < 19 && strText[i] >= '0' && strText[i] <= '9'; ++i)
        llRecorded = llRecorded * 10 + (strText[i] - '0');
    if (i == 0 || strText.compare(i, std::string::npos, "\n") != 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData,
                                       "The record [%s] of the store's promotion is damaged: it names no job", strRecord.c_str());
    llJobId = llRecorded;
    return CZuError::Success();
}

int CBackupPhaseStandIn::LevelOfJob(int64_t llJobId)
{
    // The level of the job's last run that could have left work files to promote: a run that told
    // the job manager it failed (a rerun refused while another scan ran, say) left none, and its
    // command line says nothing of what is pending.
    std::vector<std::string> lines;
    CZuError error = CJobJournal::ReadAllLines(llJobId, lines);
    if (error.IsError())
        LOG(-1, "Cannot read the journal of job %lld: %s", (long long)llJobId, error.AsString(eErrorOutputText).c_str());
    int nLevel = 0;
    int nRunLevel = 0;
    bool bRunFailed = false;
    auto closeRun = [&]() {
        if (nRunLevel != 0 && !bRunFailed)
            nLevel = nRunLevel;
    };
    for (const std::string& line : lines)
    {
        if (CJobJournal::IsRunHeader(line))
        {
            closeRun();
            nRunLevel = 0;
            bRunFailed = false;
            std::vector<std::string> fields;
            if (!CJobJournal::SplitFields(line, fields))
                continue;
            for (size_t i = 0; i + 1 < fields.size() && nRunLevel == 0; ++i)
                if ((fields[i] == "-f" || fields[i] == "-t") &&
                    (fields[i + 1] == "1" || fields[i + 1] == "2" || fields[i + 1] == "4"))
                    nRunLevel = fields[i + 1][0] - '0';
        }
        else if (line.compare(0, 11, "complete 2 ") == 0)
            bRunFailed = true;
    }
    closeRun();
    return nLevel;
}

CZuError CBackupPhaseStandIn::CheckWriterFinished(const char* pszWhat, const std::string& strPath, int64_t llJobId)
{
    if (llJobId <= 0)
        return CZuError::Success();
    // The scan writes its image or marks its store before it finishes its collect files and sends
    // its outcome: a run killed in between leaves a whole image or store whose items were never
    // collected. The next scan would take them as backed up.
    struct stat status;
    if (::lstat(strPath.c_str(), &status) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "[%s] cannot be examined; nothing was promoted", strPath.c_str());
    const std::string strWritten = CJobJournal::RunTime(status.st_mtim);
    std::vector<std::string> lines;
    CZuError error = CJobJournal::ReadAllLines(llJobId, lines);
    if (error.IsError())
        return error.Push(FXLOC, "The %s [%s] is not promoted: the journal of job %lld, which wrote it, cannot be read",
                          pszWhat, strPath.c_str(), (long long)llJobId);
    enum EOutcome
    {
        eNone,      // no outcome sent: killed, or still running
        eSent,      // success, or success with errors
        eFailed,    // the run told the job manager it failed
        eRefused    // the job manager did not take the outcome
    };
    bool bRun = false;
    std::string strStarted;
    EOutcome outcome = eNone;
    for (const std::string& line : lines)
    {
        std::vector<std::string> fields;
        if (CJobJournal::IsRunHeader(line))
        {
            // Run headers carry the time each run started, written as strWritten is: a run that
            // started after the file was written did not write it (a rerun refused before it
            // scanned leaves the earlier run's work as it was).
            const bool bFields = CJobJournal::SplitFields(line, fields) && fields.size() >= 2;
            if (bRun && bFields && fields[1] > strWritten)
                break;
            bRun = true;
            strStarted = bFields ? fields[1] : std::string("an unknown time");
            outcome = eNone;
        }
        else if (bRun && line.compare(0, 9, "complete ") == 0 && CJobJournal::SplitFields(line, fields) && fields.size() >= 2)
        {
            const bool bRefused = fields.size() >= 3 && fields[fields.size() - 2] == "=>" && fields.back() == "false";
            outcome = bRefused ? eRefused : (fields[1] == "1" || fields[1] == "3") ? eSent : eFailed;
        }
    }
    if (!bRun)
    {
        LOG(0, "No journal shows job %lld, which wrote [%s]; it is taken as finished", (long long)llJobId, strPath.c_str());
        return CZuError::Success();
    }
    if (outcome == eSent)
        return CZuError::Success();
    const std::string strWhy =
        outcome == eFailed    ? "it failed (its run that started at " + strStarted + " told the job manager so)"
        : outcome == eRefused ? "the job manager did not take the outcome of its run that started at " + strStarted
                              : "its run that started at " + strStarted +
                                    " sent the job manager no outcome (it was killed, or it is still running)";
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData,
                                   "The %s [%s] was written by job %lld, whose scan did not finish: %s; nothing was "
                                   "promoted. Run the scan again, then its backup phase",
                                   pszWhat, strPath.c_str(), (long long)llJobId, strWhy.c_str());
}

CZuError CBackupPhaseStandIn::CheckLevel(const std::string& strImage, const std::string& strExpectedSubclient,
                                         uint32_t uBackupLevel)
{
    int64_t llJobId = 0;
    std::string strSubclient;
    CZuError error = CPathCacheSortedFile::ReadImageWriter(strImage, llJobId, strSubclient);
    if (error.IsError())
        return error.Push(FXLOC, "The dir-change image [%s] is not promoted: its writer cannot be read", strImage.c_str());
    if (!strSubclient.empty() && strSubclient != strExpectedSubclient)
        return OtherSubclient("dir-change image", strImage, strSubclient, strExpectedSubclient);
    const int nLevel = llJobId > 0 ? LevelOfJob(llJobId) : 0;
    if (nLevel == 0)
    {
        // No journal names the job's level (an image no job of this agent home wrote): the
        // level given is taken as it is.
        LOG(0, "The level of job %lld, which wrote [%s], is not known; --level %u is taken as given", (long long)llJobId,
            strImage.c_str(), uBackupLevel);
        return CZuError::Success();
    }
    return SameLevel("dir-change image", strImage, llJobId, nLevel, uBackupLevel);
}

CZuError CBackupPhaseStandIn::OtherSubclient(const char* pszWhat, const std::string& strPath, const std::string& strWriter,
                                             const std::string& strExpected)
{
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData,
                                   "The %s [%s] was written for subclient %s, not for subclient %s; nothing was promoted",
                                   pszWhat, strPath.c_str(), strWriter.c_str(), strExpected.c_str());
}

CZuError CBackupPhaseStandIn::CheckOwner(const std::string& strPath)
{
    // What a scan leaves is the agent's own: a file another account owns was put there by it, and
    // one another account could write to (or a second name of it) may hold what it chose.
    struct stat status;
    if (::lstat(strPath.c_str(), &status) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "[%s] cannot be examined; nothing was promoted", strPath.c_str());
    if (!CTrustedPath::IsTrustedOwner(status.st_uid))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAccessDenied,
                                       "[%s] is owned by %s, not by the agent: no scan of the agent wrote it; nothing "
                                       "was promoted",
                                       strPath.c_str(), CTrustedPath::Account(status.st_uid).c_str())
            .Advise(EAdvice::eEarlierStateUntrusted, {strPath});
    // (What is not a regular file is told by the reader that refuses it.)
    if (!S_ISREG(status.st_mode))
        return CZuError::Success();
    CZuError error = CTrustedPath::RefuseUntrustedFile(FXLOC, "The pending file", strPath, status, CTrustedPath::eEarlierState);
    if (error.IsError())
        return error.Push(FXLOC, "Nothing was promoted");
    return CZuError::Success();
}

CZuError CBackupPhaseStandIn::SameLevel(const char* pszWhat, const std::string& strPath, int64_t llJobId, int nLevel,
                                        uint32_t uBackupLevel)
{
    if (uint32_t(nLevel) == uBackupLevel)
        return CZuError::Success();
    static const char* const names[] = {"", "a full", "an incremental", "", "a differential"};
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter,
                                   "The %s [%s] was written by job %lld, %s (level %d): its backup phase "
                                   "takes --level %d, not %u; nothing was promoted",
                                   pszWhat, strPath.c_str(), (long long)llJobId, names[nLevel], nLevel, nLevel, uBackupLevel);
}

CZuError CBackupPhaseStandIn::CheckStoreLevel(const std::string& strStore, const std::string& strExpectedSubclient,
                                              uint32_t uBackupLevel)
{
    std::string strSubclient;
    int64_t llJobId = 0;
    CZuError error = KJ::CContentContainer::ReadWriter(strStore, strSubclient, llJobId);
    // A store of an older version names no writer: the level given is taken as it is.
    if (FXErrorUtil::IsWin32(error, FXWin32::kNotFound))
    {
        LOG(0, "The writer of [%s] is not known (%s); --level %u is taken as given", strStore.c_str(),
            error.AsString(eErrorOutputText).c_str(), uBackupLevel);
        return CZuError::Success();
    }
    if (error.IsError())
        return error.Push(FXLOC, "The change store [%s] is not promoted: the job that wrote it cannot be read",
                          strStore.c_str());
    if (!strSubclient.empty() && strSubclient != strExpectedSubclient)
        return OtherSubclient("SQLite change store", strStore, strSubclient, strExpectedSubclient);
    int nLevel = 0;
    error = KJ::CContentContainer::ReadLevel(strStore, nLevel);
    if (error.IsError())
        return error.Push(FXLOC, "The change store [%s] is not promoted: the level of the job that wrote it cannot be read",
                          strStore.c_str());
    // A store that does not record its level (an older version's) is known by its job's journal,
    // as the image is.
    if (nLevel == 0 && llJobId > 0)
        nLevel = LevelOfJob(llJobId);
    if (nLevel == 0)
    {
        LOG(0, "The level of job %lld, which wrote [%s], is not known; --level %u is taken as given", (long long)llJobId,
            strStore.c_str(), uBackupLevel);
        return CZuError::Success();
    }
    return SameLevel("SQLite change store", strStore, llJobId, nLevel, uBackupLevel);
}

CZuError CBackupPhaseStandIn::PendingJob(const std::string& strStore, bool bStore, const std::string& strImage, bool bImage,
                                         int64_t& llJobId)
{
    llJobId = 0;
    std::string strSubclient;
    CZuError error;
    // A store of an older version names no writer: the image's, when there is one, stands.
    if (bStore)
        error = KJ::CContentContainer::ReadWriter(strStore, strSubclient, llJobId);
    if (error.IsError() && !FXErrorUtil::IsWin32(error, FXWin32::kNotFound))
        return error.Push(FXLOC, "The SQLite change store [%s] is not promoted: the job that wrote it cannot be read",
                          strStore.c_str());
    if (llJobId > 0)
        return CZuError::Success();
    llJobId = 0;
    if (bImage && (error = CPathCacheSortedFile::ReadImageWriter(strImage, llJobId, strSubclient)).IsError())
    {
        llJobId = 0;
        return error.Push(FXLOC, "The dir-change image [%s] is not promoted: the job that wrote it cannot be read",
                          strImage.c_str());
    }
    return CZuError::Success();
}

CZuError CBackupPhaseStandIn::CheckSyncContent(const std::string& strSync, int64_t llPendingJob)
{
    // Read as every file of the agent: never through a link in its place, a regular file only.
    std::string strText;
    CZuError error = FXFile::ReadWholeFile(strSync, strText, FXFile::eReadSmallFile);
    if (error.IsError())
        return error.Push(FXLOC, "The sync content [%s] is not promoted: it cannot be read as the scan wrote it",
                          strSync.c_str());
    // "#<job id>" on its first line (CSyncContent::SaveToFile).
    const std::string strFirst = strText.substr(0, strText.find('\n'));
    int64_t llJobId = 0;
    bool bNumber = strFirst.size() > 1 && strFirst.size() <= 19 && strFirst[0] == '#';
    for (size_t i = 1; bNumber && i < strFirst.size(); ++i)
    {
        bNumber = strFirst[i] >= '0' && strFirst[i] <= '9';
        llJobId = llJobId * 10 + (strFirst[i] - '0');
    }
    if (!bNumber)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData,
                                       "The sync content [%s] is not promoted: its first line names no job; nothing was "
                                       "promoted",
                                       strSync.c_str());
    if (llPendingJob > 0 && llJobId != llPendingJob)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData,
                                       "The sync content [%s] was written by job %lld, not by job %lld, whose scan is "
                                       "promoted; nothing was promoted",
                                       strSync.c_str(), (long long)llJobId, (long long)llPendingJob);
    return CZuError::Success();
}

CZuError CBackupPhaseStandIn::Finish(uint32_t uRealmset, uint32_t uApp, uint32_t uBackupLevel, std::string& strDone)
{
    // Without the subclient's results folder no scan ran: there is nothing to promote, and
    // nothing (no agent home, no folder, no lock file) is made to say so.
    std::string strFolder = KJJob::FileSystemResultPathForSubclient(uRealmset, uApp);
    struct stat folderStat;
    if (::lstat(strFolder.c_str(), &folderStat) != 0 && errno == ENOENT)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFileNotFound,
                                       "No dir-change image [%s/DCTmp.qdf] to promote: no scan of subclient %u:%u "
                                       "wrote its results folder",
                                       strFolder.c_str(), uRealmset, uApp);
    // Something else at the place of the results folder holds nothing to promote: it is said so,
    // and nothing is made.
    if (::lstat(strFolder.c_str(), &folderStat) == 0 && !S_ISDIR(folderStat.st_mode))
        return FXErrorUtil::ErrorErrNo(FXLOC, ENOTDIR, "The subclient's results folder [%s] is not a folder", strFolder.c_str())
            .Advise(EAdvice::eItemRead, {strFolder});
    // A results folder this user cannot look into holds what is to promote all the same: it is
    // said so, and nothing is made.
    if ((::lstat(strFolder.c_str(), &folderStat) != 0 || ::access(strFolder.c_str(), R_OK | X_OK) != 0) && errno != ENOENT)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno,
                                       "The subclient's results folder [%s] cannot be read",
                                       strFolder.c_str())
            .Advise(EAdvice::eItemRead, {strFolder + "/"});
    CZuError e = KJJob::GetFileSystemResultPathForSubclient(uRealmset, uApp, strFolder);
    if (e.IsError())
        return e;
    ScanLockTaker taker;
    {
        std::lock_guard<std::mutex> guard(g_takerLock);
        taker = g_taker;
    }
    if (!taker)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotSupported, "This program cannot take the scan lock of [%s]: nothing is promoted",
                                       strFolder.c_str());
    // No scan of the subclient may write or remove the files while they are checked and promoted.
    std::shared_ptr<void> ptrLock;
    e = taker(strFolder, ptrLock);
    // Only a lock a scan holds means a scan uses the files; a lock that cannot be made or opened
    // says why (a read-only agent home, say).
    if (e.IsError() && FXErrorUtil::IsWin32(e, FXWin32::kLockViolation))
        return e.Push(FXLOC, "The subclient's work files in [%s] are not promoted while a scan uses them",
                      strFolder.c_str());
    // The lock's own failure says the file system is read-only, and the advice what to do: the
    // cause is not said again here.
    if (e.IsError() && FXErrorUtil::IsErrNo(e, EROFS))
        return e.Push(FXLOC, "The subclient's work files in [%s] cannot be promoted; nothing was changed", strFolder.c_str());
    if (e.IsError())
        return e.Push(FXLOC, "The subclient's work files are not promoted: its scan lock cannot be taken");

    // The SQLite change store of the scan (settings "nUseSQLiteDirchange" = 1) is copied to the
    // previous store's name; the pending store stays as the scan left it.
    std::string strStore = strFolder, strStoreTarget = strFolder;
    FXPath::Append(strStore, "DirChangePending.db");
    FXPath::Append(strStoreTarget, uBackupLevel == 1 ? "DirChangeFull.db" : "DirChangeIncremental.db");
    std::string strSource = strFolder, strTarget = strFolder;
    FXPath::Append(strSource, "DCTmp.qdf");
    FXPath::Append(strTarget, uBackupLevel == 1 ? "DCTot.qdf" : "DCInc.qdf");
    bool bStore = FXFile::DoesFileExist(strStore);
    const bool bImage = FXPath::DoesPathExist(strSource);
    // The SQLite road copies its store, so the scan's store stays after its promotion: the same
    // bytes in either promoted store mean no scan wrote it since (a rerun of a job writes a new
    // one, and a scan that fails leaves the one before). That is known before the level asked is
    // looked at: a promoted store is not the last scan's work at any level, and beside an image
    // (the flat road's scan after a SQLite one) it is passed by and the image is promoted.
    std::string strStorePromoted;
    for (const char* pszName : {"DirChangeFull.db", "DirChangeIncremental.db"})
    {
        std::string strPromotedStore = strFolder;
        FXPath::Append(strPromotedStore, pszName);
        bool bSame = false;
        if (bStore && strStorePromoted.empty() && (e = SameBytes(strStore, strPromotedStore, bSame)).IsError())
            return e.Push(FXLOC, "Cannot compare the change store [%s] with the promoted one [%s]; nothing was promoted",
                          strStore.c_str(), strPromotedStore.c_str());
        if (bSame)
            strStorePromoted = strPromotedStore;
    }
    if (!strStorePromoted.empty())
    {
        LOG(0, "The change store [%s] was promoted already to [%s]: it is not the last scan's and is passed by",
            strStore.c_str(), strStorePromoted.c_str());
        bStore = false;
    }
    // A store promoted already beside no image while the settings take the flat road: the last
    // scan went that road and would have left an image, so the image is what is missing.
    uint64_t ullSQLite = 0;
    const bool bFlatRoad =
        !(QDPlatformInfo().getNumber("FileSystemAgent", "nUseSQLiteDirchange", ullSQLite) != 0 && ullSQLite == 1);
    if (!bImage && !strStorePromoted.empty() && bFlatRoad)
    {
        const std::string strSubclient = std::to_string(uRealmset) + ":" + std::to_string(uApp);
        int64_t llLastScan = 0;
        bool bFailed = false;
        const std::string strWhy =
            CSubclientLastScan::Find(strSubclient, llLastScan, bFailed) && bFailed
                ? FXErrorUtil::Format("its last scan, job %lld, failed", (long long)llLastScan)
                : std::string("its last scan failed or was not run");
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFileNotFound,
                                       "No dir-change image [%s] to promote: %s on the flat road the settings take "
                                       "(nUseSQLiteDirchange is not 1); the change store [%s] is an earlier scan's, "
                                       "promoted already to [%s]; run a scan of the subclient first",
                                       strSource.c_str(), strWhy.c_str(), strStore.c_str(), strStorePromoted.c_str());
    }
    if (!bImage && !strStorePromoted.empty())
    {
        std::string strWriterSubclient;
        int64_t llWriter = 0;
        const CZuError writer = KJ::CContentContainer::ReadWriter(strStore, strWriterSubclient, llWriter);
        if (writer.IsError())
        {
            LOG(1, "The writer of [%s] is not known: %s", strStore.c_str(), writer.AsString(eErrorOutputText).c_str());
            llWriter = 0;
        }
        return NothingLeftToPromote("change store", strStore, "store", strStorePromoted, llWriter, uRealmset, uApp);
    }
    // An image promoted since the last scan is said so when its writer is that scan's job; a scan
    // that failed leaves the one promoted before it as it was. The newest promoted file whatever
    // the level asked, so that every level says the same.
    const std::string strPromoted = NewestOf(strFolder, {"DCTot.qdf", "DCInc.qdf", "DirChangeFull.db", "DirChangeIncremental.db"});
    if (!bStore && !bImage && !strPromoted.empty())
    {
        const bool bPromotedStore = strPromoted.size() > 3 && strPromoted.compare(strPromoted.size() - 3, 3, ".db") == 0;
        std::string strWriterSubclient;
        int64_t llWriter = 0;
        const CZuError writer = bPromotedStore ? KJ::CContentContainer::ReadWriter(strPromoted, strWriterSubclient, llWriter)
                                               : CPathCacheSortedFile::ReadImageWriter(strPromoted, llWriter, strWriterSubclient);
        if (writer.IsError())
        {
            LOG(1, "The writer of [%s] is not known: %s", strPromoted.c_str(), writer.AsString(eErrorOutputText).c_str());
            llWriter = 0;
        }
        return NothingLeftToPromote("dir-change image", strSource, bPromotedStore ? "store" : "image", strPromoted,
                                    llWriter, uRealmset, uApp);
    }
    if (!bStore && !bImage)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFileNotFound,
                                       "No dir-change image [%s] to promote: the last scan of subclient %u:%u left "
                                       "nothing to promote (it failed or was not run); run a scan of the subclient first",
                                       strSource.c_str(), uRealmset, uApp);
    // Both are checked before either is promoted: a refusal changes nothing.
    const std::string strSubclient = std::to_string(uRealmset) + ":" + std::to_string(uApp);
    if (bStore && ((e = CheckOwner(strStore)).IsError() || (e = CheckStore(strStore)).IsError()))
        return e;
    int64_t llPending = 0;
    if (bStore && ((e = PendingJob(strStore, true, strSource, false, llPending)).IsError() ||
                   (e = CheckWriterFinished("SQLite change store", strStore, llPending)).IsError()))
        return e;
    if (bStore && (e = CheckStoreLevel(strStore, strSubclient, uBackupLevel)).IsError())
        return e;
    if (bImage && ((e = CheckOwner(strSource)).IsError() || (e = CheckImage(strSource)).IsError()))
        return e;
    if (bImage && ((e = PendingJob(strStore, false, strSource, true, llPending)).IsError() ||
                   (e = CheckWriterFinished("dir-change image", strSource, llPending)).IsError()))
        return e;
    if (bImage && (e = CheckLevel(strSource, strSubclient, uBackupLevel)).IsError())
        return e;
    // A laptop scan's sync content ("SyncContent.qdf.tmp") becomes the one the next job reads,
    // when it is the promoted scan's own.
    std::string strSync = strFolder, strSyncTarget = strFolder;
    FXPath::Append(strSync, "SyncContent.qdf.tmp");
    FXPath::Append(strSyncTarget, "SyncContent.qdf");
    struct stat syncStat;
    const bool bSync = ::lstat(strSync.c_str(), &syncStat) == 0;
    if (!bSync && errno != ENOENT)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "The sync content [%s] cannot be examined; nothing was promoted",
                                       strSync.c_str());
    if (bSync && ((e = CheckOwner(strSync)).IsError() ||
                  (e = PendingJob(strStore, bStore, strSource, bImage, llPending)).IsError() ||
                  (e = CheckSyncContent(strSync, llPending)).IsError()))
        return e;
    if (bStore)
    {
        e = FXFile::QDCopyFile(strStore, strStoreTarget);
        if (e.IsError())
            return e.Push(FXLOC, "Cannot copy [%s] to [%s]", strStore.c_str(), strStoreTarget.c_str());
        strDone = strStore + " -> " + strStoreTarget;
        // The store stays where the scan left it: the record beside it tells the next scan that
        // its job's backup phase ran, whatever becomes of the promoted store since.
        std::string strSubclientWriter;
        int64_t llWriter = 0;
        if (!KJ::CContentContainer::ReadWriter(strStore, strSubclientWriter, llWriter).IsError() && llWriter > 0)
        {
            e = CAtomicFileWriter::WriteWholeFile(PromotedRecord(strStore), std::to_string(llWriter) + "\n");
            if (e.IsError())
                LOG(-1, "The record that [%s] was promoted cannot be written: %s", strStore.c_str(),
                    e.AsString(eErrorOutputText).c_str());
        }
    }
    std::string strFileSetsDone;
    // The fileset list of a distributed GPFS subclient is handed on the same way: copied to the
    // full's or the incremental's name, the scan's list kept; before the image, so that a copy
    // that fails leaves the image where the scan put it.
    std::string strFileSets = strFolder, strFileSetsTarget = strFolder;
    FXPath::Append(strFileSets, "FileSetTmp.qdf");
    FXPath::Append(strFileSetsTarget, uBackupLevel == 1 ? "FileSetTot.qdf" : "FileSetInc.qdf");
    if (FXFile::DoesFileExist(strFileSets))
    {
        e = FXFile::QDCopyFile(strFileSets, strFileSetsTarget);
        if (e.IsError())
            return e.Push(FXLOC, "Cannot copy [%s] to [%s]", strFileSets.c_str(), strFileSetsTarget.c_str());
        strFileSetsDone = strFileSets + " -> " + strFileSetsTarget;
    }
    // Before the image, as the fileset list: a rename that fails leaves the image where the scan
    // put it.
    if (bSync)
    {
        e = Promote(strSync, strSyncTarget);
        if (e.IsError())
            return e;
        strFileSetsDone += (strFileSetsDone.empty() ? "" : "\n") + strSync + " -> " + strSyncTarget;
    }
    if (bImage)
    {
        e = Promote(strSource, strTarget);
        if (e.IsError())
            return e;
        strDone = (bStore ? strDone + "\n" : std::string()) + strSource + " -> " + strTarget;
    }
    if (!strFileSetsDone.empty())
        strDone += "\n" + strFileSetsDone;
    return CZuError();
}
