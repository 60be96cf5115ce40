/*
 * Takes each scanned item through selection, an unlocked walk to its parent folder and, under the
 * record lock, the removal and its outcome line. Every check answers with a CZuError whose code
 * says why the file stays; CountKept later turns that code into a counter, so the codes of the
 * checks and the branches there belong together. The guard carries the stop: a journal or log
 * write that fails stops it, and Process looks at it before each removal. Initialize must have
 * opened the record before the first Process, and Close ends it.
 */
#include "Scan/Brindle/CArchiveDeleteConsumer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Base/CAutoTimeCounter.h"
#include "Base/CLogWriter.h"
#include "Base/CNoLinkPath.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Base/auto_lock.h"
#include "Platform/HSM/CHsmExchangedRecall.h"
#include "Platform/HSM/CHsmStep.h"
#include "Platform/HSM/CHsmInodeLock.h"
#include "Platform/HSM/CHsmRecallFile.h"
#include "Platform/HSM/CHsmRecallTag.h"
#include "Platform/HSM/KJHSMStubData.h"
#include "Platform/HSM/KJHSMStubIdentity.h"
#include "Platform/ScanEngine/CScanPerformanceCounter.h"
#include "Platform/Services/StoreResults.h"
#include "Scan/Brindle/CArchiveLeasedRemoval.h"

namespace
{
const int kCounterRemove = 25;
const int kCounterLogWrite = 28;

// A refusal because the file is not the one the scan saw (or is gone): the file stays, and that
// is no failure.
bool IsChangedSinceScan(const CZuError& error)
{
    // ESTALE comes from the comparisons with the scan's status. The others are what opening or
    // examining a path gives when a component has become a link (ELOOP), is no folder any more
    // (ENOTDIR) or is gone (ENOENT).
    for (int nErr : {ESTALE, ELOOP, ENOTDIR, ENOENT})
        if (FXErrorUtil::IsErrNo(error, nErr))
            return true;
    return false;
}
}  // namespace

// These texts are the keys of the map GetKeptCounts returns; kKeptUnsealedStub and
// kKeptRecallNotFinished also appear inside the error messages of the checks.
const char* const CArchiveDeleteConsumer::kKeptChanged = "changed since the scan";
const char* const CArchiveDeleteConsumer::kKeptAgentFolder = "agent folder";
const char* const CArchiveDeleteConsumer::kKeptStopped = "deleting stopped";
const char* const CArchiveDeleteConsumer::kKeptOpen = "opened since the scan";
const char* const CArchiveDeleteConsumer::kKeptStub = "sealed stub";
const char* const CArchiveDeleteConsumer::kKeptUnsealedStub = "stub data without its seal";
const char* const CArchiveDeleteConsumer::kKeptRecallNotFinished = "recall not finished";

// The guard is made here so that the other methods can use it without a null test; if that
// allocation fails, Initialize reports it as out of memory.
CArchiveDeleteConsumer::CArchiveDeleteConsumer(const CItemEvaluatorPtr& ptrEvaluator)
    : CItemConsumer(0),
      m_ptrEvaluator(ptrEvaluator),
      m_ptrGuard(MakeNoThrow<CArchiveDeleteGuard>()),
      m_llChecked(0),
      m_llFailedRemovals(0),
      m_llKeptChanged(0),
      m_llKeptAgentFolder(0),
      m_llKeptStopped(0),
      m_llKeptOpen(0),
      m_llKeptStub(0),
      m_llKeptUnsealedStub(0),
      m_llKeptRecallNotFinished(0)
{
}

CArchiveDeleteConsumer::~CArchiveDeleteConsumer()
{
    // A destructor can return no error, so a failure to close is dropped here. Whoever needs to
    // know of it calls Close first and looks at the result.
    FXErrorUtil::Ignore(Close(), FXLOC, "the statistics closed the record already when it mattered");
}

void CArchiveDeleteConsumer::SetGuard(const CArchiveDeleteGuardPtr& ptrGuard)
{
    // A null guard leaves the present one in place, so m_ptrGuard does not become null through
    // this call.
    if (ptrGuard)
        m_ptrGuard = ptrGuard;
}

CZuError CArchiveDeleteConsumer::Initialize(unsigned long ulRealmsetId, long long llJobId)
{
    // Catches the failed allocation of the constructor before any method uses the guard.
    if (!m_ptrGuard)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    m_ptrStoreResults = MakeNoThrow<StoreResults>(uint32_t(ulRealmsetId), int64_t(llJobId), false);
    if (!m_ptrStoreResults)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    std::string strPath;
    // The result is an errno value, 0 for success. The path may still be empty after a failure, in
    // which case the advice below names the results folder instead.
    const int nResult = m_ptrStoreResults->openRaw(StoreResults::kBackupResults, strPath);
    if (nResult != 0)
        return FXErrorUtil::ErrorWin32CausedBy(FXLOC, FXWin32::kFunctionFailed, FXErrorUtil::ErrorErrNo(FXLOC, nResult),
                                               "Failed to open results file in [%s]", m_ptrStoreResults->GetFolder().c_str())
            .Advise(EAdvice::eItemWritten, {strPath.empty() ? m_ptrStoreResults->GetFolder() : strPath});
    m_strDeleteLogPath = strPath;
    LOG(0, "Delete log file path [%s]", m_strDeleteLogPath.c_str());
    auto_lock guard(m_csRecord);
    CZuError error = m_record.Open(m_strDeleteLogPath);
    if (error.IsError())
        return error.Push(FXLOC, "open(%s) failed", m_strDeleteLogPath.c_str());
    return CZuError::Success();
}

CZuError CArchiveDeleteConsumer::Close()
{
    // Process holds the same lock from the intent to the outcome line, so closing waits for a
    // removal under way and does not cut its record in two.
    auto_lock guard(m_csRecord);
    CZuError error = m_record.Close();
    // A record that fails only on closing still stops the guard, so the job learns of the cause
    // the same way as for a failed write.
    if (error.IsError())
        RecordFailed(error);
    return error;
}

std::string CArchiveDeleteConsumer::GetFirstFailure() const
{
    // The text is returned as a copy made under the lock, because a scan thread may be setting it
    // at this moment.
    std::lock_guard<std::mutex> guard(m_failureLock);
    return m_strFirstFailure;
}

std::map<std::string, int64_t> CArchiveDeleteConsumer::GetKeptCounts() const
{
    std::map<std::string, int64_t> counts;
    // The pairs hold addresses because an atomic cannot be copied. Reasons with a count of 0 are
    // left out, so the map is empty when nothing was kept. The counters only grow: the second load
    // may be higher than the first, but not 0.
    for (const auto& reason : {std::make_pair(kKeptChanged, &m_llKeptChanged),
                               std::make_pair(kKeptAgentFolder, &m_llKeptAgentFolder),
                               std::make_pair(kKeptStopped, &m_llKeptStopped), std::make_pair(kKeptOpen, &m_llKeptOpen),
                               std::make_pair(kKeptStub, &m_llKeptStub),
                               std::make_pair(kKeptUnsealedStub, &m_llKeptUnsealedStub),
                               std::make_pair(kKeptRecallNotFinished, &m_llKeptRecallNotFinished)})
        if (reason.second->load() > 0)
            counts[reason.first] = reason.second->load();
    return counts;
}

void CArchiveDeleteConsumer::RecordFailed(const CZuError& error)
{
    // The first cause wins: once the guard is stopped, later failures neither replace the cause
    // nor fill the log with followers of the same trouble.
    if (m_ptrGuard->IsStopped())
        return;
    // Works on a copy, since the caller's error is const and Push adds a level to it.
    CZuError cause = error;
    cause.Push(FXLOC, "The deletions cannot be recorded in [%s]; nothing more is deleted", m_strDeleteLogPath.c_str());
    LOG(-1, "%s", cause.AsString().c_str());
    m_ptrGuard->Stop(cause);
}

void CArchiveDeleteConsumer::CountKept(const std::string& strPath, const CZuError& removal)
{
    // Maps the code each check chose to its counter: access denied comes from OpenParentFolder,
    // cannot access file and invalid reparse data from CheckNoSeal, operation in progress from
    // CheckNoStoppedRecall. A new reason for keeping a file needs its own code and a branch here,
    // or it is counted as a failed removal.
    if (FXErrorUtil::IsWin32(removal, FXWin32::kAccessDenied))
        ++m_llKeptAgentFolder;
    else if (CArchiveLeasedRemoval::IsOpenError(removal))
        ++m_llKeptOpen;
    else if (FXErrorUtil::IsWin32(removal, FXWin32::kCannotAccessFile))
        ++m_llKeptStub;
    else if (FXErrorUtil::IsWin32(removal, FXWin32::kInvalidReparseData))
        ++m_llKeptUnsealedStub;
    else if (FXErrorUtil::IsWin32(removal, FXWin32::kOperationInProgress))
        ++m_llKeptRecallNotFinished;
    else if (IsChangedSinceScan(removal))
        ++m_llKeptChanged;
    else
    {
        // What no branch above knows is a real failure, such as an item without a status from the
        // scan or an I/O error. Only the first one's text is kept, the others are just counted and
        // logged.
        ++m_llFailedRemovals;
        // The record lock that Process holds does not help here, since GetFirstFailure reads the
        // text without taking it.
        std::lock_guard<std::mutex> guard(m_failureLock);
        if (m_strFirstFailure.empty())
            m_strFirstFailure = removal.AsString(eErrorOutputText);
    }
    LOG(0, "[%s] not deleted: %s", strPath.c_str(), removal.AsString(eErrorOutputText).c_str());
}

void CArchiveDeleteConsumer::RecordOutcome(const std::string& strPath, uint64_t ullSize, const CZuError& removal)
{
    // Code 0 stands for a removed file in the delete log; a kept file gets the code of the error
    // that kept it.
    const int nCode = removal.IsError() ? int(removal.GetErrorCode()) : 0;
    LOG(3, "DeleteLog [%s]", CArchiveDeleteRecord::OutcomeLine(strPath, ullSize, nCode).c_str());
    CAutoTimeCounter timer(CScanPerformanceCounter::CounterOf(kCounterLogWrite));
    // By now the file may be gone already, so a failed write cannot bring it back; stopping the
    // guard keeps the following files from being deleted without a record.
    CZuError error = m_record.WriteOutcome(strPath, ullSize, nCode);
    if (error.IsError())
    {
        LOG(0, "write(%s) failed, error=%s", m_strDeleteLogPath.c_str(), error.AsString(eErrorOutputText).c_str());
        RecordFailed(error);
    }
}

CZuError CArchiveDeleteConsumer::Process(const CItemPtr& ptrItem)
{
    const std::string& strPath = ptrItem->GetFullyQualifiedItemName();
    if (ptrItem->IsFolder())
    {
        LOG(11, "Ignoring folder [%s]", strPath.c_str());
        return CZuError::Success();
    }
    // Counted before the evaluator is asked, so files it turns down are included.
    if (ptrItem->IsRegularFile())
        ++m_llChecked;
    // The order matters: the type test comes first so that the evaluator sees regular files only.
    // Without an evaluator nothing is selected, and so nothing is deleted.
    if (!ptrItem->IsRegularFile() || !m_ptrEvaluator || !m_ptrEvaluator->IsSelected(ptrItem))
    {
        LOG(5, "Not an archiving candiadate [%s]", strPath.c_str());
        return CZuError::Success();
    }
    // An early look without the lock that spares the walk down the path; the one that counts is
    // repeated under the lock below.
    if (m_ptrGuard->IsStopped())
    {
        ++m_llKeptStopped;
        LOG(3, "Deleting stopped, [%s] is kept", strPath.c_str());
        return CZuError::Success();
    }

    const uint64_t ullSize = ptrItem->GetFileSizeOnDisk();
    LOG(4, "Deleting archiving candidate[%s], filesize[%lld]", strPath.c_str(), (long long)ullSize);
    CAutoTimeCounter timer(CScanPerformanceCounter::CounterOf(kCounterRemove));
    auto_handle folder;
    std::string strName;
    CZuError removal;
    // Stays 0 unless a removal succeeds, so a kept file is recorded with its full size. For a
    // removed file of 4096 bytes that had two names it becomes 1, and the outcome line says 0
    // bytes.
    unsigned long ulLinksLeft = 0;
    // CheckUnchanged compares the file with the scan's status; without one nothing could show that
    // this is still the same file, so it is kept and counted as a failed removal.
    if (!ptrItem->HasStatData())
        removal = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "[%s] has no status from the scan", strPath.c_str());
    else
        removal = OpenParentFolder(strPath, m_ptrGuard.get(), folder, strName);

    // Held to the end of the method, so the intent, removal and outcome of one file are not mixed
    // with those of another thread's file. The slower walk above is done before, in parallel.
    auto_lock guard(m_csRecord);
    // Another thread may have stopped the guard while this one walked or waited for the lock. The
    // result of the walk is then dropped, an error too: the file counts as stopped and gets no
    // outcome line.
    if (m_ptrGuard->IsStopped())
    {
        ++m_llKeptStopped;
        return CZuError::Success();
    }
    if (!removal.IsError())
    {
        bool bStopped = false;
        removal = RemoveOnRecord(*ptrItem, folder.get(), strName, ullSize, bStopped, ulLinksLeft);
        if (bStopped)
        {
            // Without its intent on disk the file stays.
            ++m_llKeptStopped;
            return CZuError::Success();
        }
    }
    if (removal.IsError())
        CountKept(strPath, removal);
    // A name whose file keeps other names frees nothing.
    RecordOutcome(strPath, ulLinksLeft != 0 ? 0 : ullSize, removal);
    CHsmStep::Reached("removal-reported");
    return CZuError::Success();
}

// Judges the file twice: before the intent, to spare the journal files that have plainly changed,
// and again under the lease, because it could change until then. Success with bStopped set means
// that the file stays, so the caller must test bStopped before it takes success for a removal.
CZuError CArchiveDeleteConsumer::RemoveOnRecord(const CItem& item, int nFolder, const std::string& strName, uint64_t ullSize,
                                                bool& bStopped, unsigned long& ulLinksLeft)
{
    bStopped = false;
    ulLinksLeft = 0;
    const std::string& strPath = item.GetFullyQualifiedItemName();
    // A name that no longer leads to the regular file the scan saw is not even opened.
    CZuError error = CheckUnchanged(nFolder, strName, item);
    if (error.IsError())
        return error;
    // This process's own look at the file through another path waits until the removal is done.
    CHsmInodeLock own(item.GetStatData().st_dev, item.GetStatData().st_ino);
    // Declared after the inode lock and therefore destroyed before it: the lock is still held
    // while the removal object cleans up. Swapping the two would reverse that.
    CArchiveLeasedRemoval removal(nFolder, strName, strPath);
    // What the removal takes out of folders is the job's own: not among its failures.
    if (m_ptrGuard)
        removal.SetOwnEntries(&m_ptrGuard->OwnEntries());
    error = removal.Open();
    if (error.IsError())
        return error;
    // The name could have been given to another file between the look at it and the opening, so
    // the file actually opened is compared with the scan's status as well.
    if (!removal.Identity().MatchesStatus(item.GetStatData()))
        return FXErrorUtil::ErrorErrNo(FXLOC, ESTALE, "[%s] changed since the scan; it is kept", strPath.c_str());

    // The identity and handles are those of the opened file, not the scan's, so the journal
    // describes exactly the file about to be moved.
    CArchiveDeleteRecord::SIntent intent;
    intent.strPath = strPath;
    intent.ullSize = ullSize;
    intent.identity = removal.Identity();
    intent.strAside = removal.AsideName();
    intent.handle = removal.Handle();
    intent.folderHandle = removal.FolderHandle();
    // The second argument is the length of the longest outcome line this file can get: -0x7FFFFFFF
    // prints as -2147483647, eleven characters, and no int needs more.
    error = m_record.WriteIntent(intent, CArchiveDeleteRecord::OutcomeLine(strPath, ullSize, -0x7FFFFFFF).size());
    if (error.IsError())
    {
        RecordFailed(error);
        bStopped = true;
        return CZuError::Success();
    }
    LOG(5, "Intent on record [%s]", strPath.c_str());
    CHsmStep::Reached("removal-intent");

    // From here on the lease holds: nothing opens the file unseen until it is gone.
    error = removal.TakeLease();
    // A writer may have been at work between the comparison above and the lease, so the file is
    // compared once more now that the lease is held.
    if (!error.IsError())
        error = removal.CheckUnchanged();
    if (error.IsError())
        return error;
    // Read anew from the descriptor, so the two checks below judge the file as it is under the
    // lease and not as the scan saw it.
    struct stat opened;
    if (fstat(removal.Descriptor(), &opened) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "[%s] cannot be examined; it is kept", strPath.c_str());
    // The seal is asked for first: a file that both checks would refuse is counted as a stub, not
    // as an unfinished recall.
    error = CheckNoSeal(removal.Descriptor(), opened, strPath);
    if (!error.IsError())
        error = CheckNoStoppedRecall(nFolder, strName, removal.Descriptor(), opened, strPath);
    if (error.IsError())
        return error;
    // Each journal write during the removal goes through here. A failure stops the guard for the
    // whole job and is also handed back to Remove, which thus learns that its step is not on
    // record.
    auto recorded = [&](const CZuError& written) {
        if (written.IsError())
            RecordFailed(written);
        return written;
    };
    // The callbacks let the removal write its journal lines at the moments it reaches them: a file
    // that is kept after all, one that was moved, and the folder it uses.
    error = removal.Remove([&]() { return recorded(m_record.WriteKept(intent)); }, [&]() { return recorded(m_record.WriteMoved(intent)); },
                           [&](const CArchiveFileHandle& folder) { return recorded(m_record.WriteFolder(intent, folder)); });
    if (!error.IsError())
    {
        ulLinksLeft = removal.LinksLeft();
        LOG(5, "Removed [%s]", strPath.c_str());
    }
    return error;
}

CZuError CArchiveDeleteConsumer::CheckNoSeal(int fd, const struct stat& status, const std::string& strPath)
{
    // Starts as false, but is looked at only after the lookup succeeded: a failed lookup keeps the
    // file rather than passing for "no seal".
    bool bSealed = false;
    CZuError error = KJHSMStubIdentity::HasSeal(fd, status, bSealed);
    if (error.IsError())
        return error.Push(FXLOC, "Whether [%s] is a stub cannot be told; it is kept", strPath.c_str());
    if (bSealed)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kCannotAccessFile, "[%s] is a stub (it has a seal); it is kept", strPath.c_str());
    // Stub data without a seal of the file: its data may be only in an archive copy that nothing
    // else names (a stub whose seal is lost, a copy of a stub, a stub on a volume whose identity
    // changed: a clone given a new UUID). Only a person can tell.
    std::string blob;
    ReparseData data;
    int errnum = 0;
    // Three outcomes: true means stub data is there; false with errnum 0 means there is none and
    // the file may go; false with another errnum means it could not be read, which keeps the file.
    if (KJHSMStubData::ReadAttribute(fd, blob, data, errnum))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidReparseData, "[%s] carries stub data without its seal (%s): no seal matches this file "
                                       "(a copy, a move, or a stub on a volume whose identity changed); it is kept",
                                       strPath.c_str(), kKeptUnsealedStub);
    if (errnum != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errnum, "Whether [%s] carries stub data cannot be told; it is kept", strPath.c_str());
    return CZuError::Success();
}

CZuError CArchiveDeleteConsumer::CheckNoStoppedRecall(int nFolder, const std::string& strName, int fd, const struct stat& status,
                                                      const std::string& strPath)
{
    // What a recall's exchange took out of the name (under the temporary name, or in the recall's
    // private folder): the stub, or a file saved over the stub's name, which the next recall gives
    // its name back. Only the recall's own temporary file (its tag names the stub's inode) is no
    // such file.
    uint64_t ullInode = 0;
    // Say the temporary name stands for inode 1234: a file whose tag names 1234 is the recall's
    // own and goes on to the next check, while one whose tag names another inode is kept.
    if (CHsmRecallFile::IsStoppedRecallName(strName, ullInode) && CHsmRecallTag::InodeNamed(fd, status) != ullInode)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationInProgress, "[%s] is under the temporary name of a recall that stopped "
                                       "(%s): the next recall gives it its name back, or finishes the recall; it is kept",
                                       strPath.c_str(), kKeptRecallNotFinished);
    // Asked whatever the name is, since after an exchange the recalled data can stand under the
    // file's ordinary name.
    bool bUnsettled = false;
    CZuError error = CHsmExchangedRecall::IsUnsettled(nFolder, fd, status, bUnsettled);
    if (error.IsError())
        return error.Push(FXLOC, "Whether [%s] holds the data of a recall that stopped cannot be told; it is kept", strPath.c_str());
    if (bUnsettled)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationInProgress, "[%s] holds the archived data of a recall that stopped "
                                       "(%s): the next recall of it finishes or undoes it; it is kept", strPath.c_str(),
                                       kKeptRecallNotFinished);
    return CZuError::Success();
}

CZuError CArchiveDeleteConsumer::OpenParentFolder(const std::string& strPath, const CArchiveDeleteGuard* pGuard,
                                                  auto_handle& folder, std::string& strName)
{
    CNoLinkPath::FolderCheck check;
    // With no agent folder recorded the check stays empty, which saves an fstat for every folder
    // on the way.
    if (pGuard && pGuard->FolderCount() != 0)
        check = [&strPath, pGuard](int nFolder, const std::string& strWay) {
            struct stat status;
            // Examines the open descriptor and not the path, so the folder compared is the very
            // one the walk has opened, even if its name is changed meanwhile.
            if (fstat(nFolder, &status) != 0)
                return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Folder [%s] of [%s] cannot be examined", strWay.c_str(),
                                               strPath.c_str());
            // Device and inode are compared, not names, so an agent folder is recognised by
            // whatever path it is reached. The message gives both the recorded path and the way
            // taken.
            if (const std::string* pAgentFolder = pGuard->AgentFolderOf(status.st_dev, status.st_ino))
                return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAccessDenied, "[%s] lies in the agent folder [%s] (reached as [%s]); it is kept",
                                               strPath.c_str(), pAgentFolder->c_str(), strWay.c_str());
            return CZuError::Success();
        };
    return CNoLinkPath::OpenParentFolder(strPath, folder, strName, check);
}

CZuError CArchiveDeleteConsumer::CheckUnchanged(int nFolder, const std::string& strName, const CItem& item)
{
    const std::string& strPath = item.GetFullyQualifiedItemName();
    struct stat now;
    // Without following links: a link put in the file's place is examined itself and fails the
    // regular-file test below. A name that is gone gives ENOENT, which CountKept counts as
    // changed.
    if (fstatat(nFolder, strName.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "[%s] cannot be examined", strPath.c_str());
    const struct stat& seen = item.GetStatData();
    // The change time is what catches a careful rewrite: ten bytes replaced by ten others, with
    // the modification time put back, leave size and mtim equal but move ctim. A mere change of
    // mode or a new hard link moves it too, and also keeps the file.
    if (!S_ISREG(now.st_mode) || now.st_dev != seen.st_dev || now.st_ino != seen.st_ino || now.st_size != seen.st_size ||
        now.st_mtim.tv_sec != seen.st_mtim.tv_sec || now.st_mtim.tv_nsec != seen.st_mtim.tv_nsec ||
        now.st_ctim.tv_sec != seen.st_ctim.tv_sec || now.st_ctim.tv_nsec != seen.st_ctim.tv_nsec)
        return FXErrorUtil::ErrorErrNo(FXLOC, ESTALE, "[%s] changed since the scan; it is kept", strPath.c_str());
    return CZuError::Success();
}
