#include "Scan/Brindle/CArchiveDeleteRecovery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <list>
#include <map>
#include <utility>
#include <vector>

#include "Base/CFileLineReader.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Base/auto_handle.h"
#include "Scan/Brindle/CArchiveDeleteConsumer.h"
#include "Platform/HSM/CHsmAsideFolder.h"
#include "Platform/HSM/CHsmVolumeTwins.h"
#include "Scan/Brindle/CArchiveLeasedRemoval.h"

namespace
{
typedef CArchiveDeleteRecord::SIntent SIntent;

// The whole lines of a record file from byte llFrom on (a last line without its line feed is left
// out, and bCutShort tells of it); a missing file has none.
CZuError ReadWholeLines(const std::string& strPath, off_t llFrom, std::vector<std::string>& lines, bool& bCutShort)
{
    bCutShort = false;
    CFileLineReader reader;
    CZuError error = reader.Open(strPath, FXFile::eReadCollectFile);
    if (error.IsError())
        return FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound) ? CZuError::Success() : error.Push(FXLOC);
    std::string strLine;
    off_t llAt = 0;
    while (reader.Next(strLine))
    {
        bCutShort = !reader.LastLineEnded();
        const off_t llStart = llAt;
        llAt += off_t(strLine.size()) + (bCutShort ? 0 : 1);
        if (!bCutShort && llStart >= llFrom)
            lines.push_back(strLine);
    }
    if (reader.Failed())
        return FXErrorUtil::ErrorErrNo(FXLOC, reader.ReadErrNo(), "read(%s) failed", strPath.c_str());
    return CZuError::Success();
}

bool SameTime(const struct timespec& a, const struct timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// The file folder/name, looked at through a path descriptor (no link followed): its identity and
// its handle. bThere false when there is no such name.
CZuError FileAt(int nFolder, const std::string& strName, const std::string& strPath, CArchiveFileIdentity& identity,
                CArchiveFileHandle& handle, bool& bThere)
{
    bThere = false;
    auto_handle file(openat(nFolder, strName.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!file.is_valid() && errno == ENOENT)
        return CZuError::Success();
    CZuError error = file.is_valid() ? CArchiveFileIdentity::Of(file.get(), std::string(), identity)
                                     : FXErrorUtil::ErrorErrNo(FXLOC, errno, "openat(%s) failed", strName.c_str());
    if (!error.IsError())
        error = CArchiveFileHandle::Of(file.get(), handle, nFolder);
    if (error.IsError())
        return error.Push(FXLOC, "Whether [%s] was removed by an earlier attempt cannot be told", strPath.c_str());
    bThere = true;
    return CZuError::Success();
}

// Whether `now` (with its handle) is the file the intent judged: IsSameFile, or with bUnchanged
// IsUnchanged (bMovedByUs: the removal moved it since). A device number changes when the volume
// comes back on another device (a remount, a reboot), so it is never the only key: the volume is
// known by the handles' volume (CHsmVolume: the file system's UUID where it has one; f_fsid for
// handles of the earlier form), and on that volume the file by its handle (the inode with its
// generation, in whichever form the file system gives it now: CHsmFileHandle::SameFile) and its
// identity but for the device number. Without that on both sides, the same device number tells
// the volume; another device number is the judged file's only with every part recorded but the
// device equal (inode, birth time, size, modification time and, unless the removal moved it,
// change time), and the handle too where both have one.
bool IsJudgedFile(const SIntent& intent, const CArchiveFileIdentity& now, const CArchiveFileHandle& nowHandle, bool bMovedByUs,
                  bool bUnchanged)
{
    const bool bHandles = intent.handle.IsKnown() && nowHandle.IsKnown();
    if (bHandles && !intent.handle.file.SameFile(nowHandle.file))
        return false;
    CArchiveFileIdentity judged = intent.identity;
    if (judged.dev != now.dev)
    {
        const bool bSameVolume = bHandles && intent.handle.SameFileSystem(nowHandle);
        judged.dev = now.dev;
        if (!bSameVolume && (judged.bOnlyInode || !judged.IsUnchanged(now, bMovedByUs)))
            return false;
    }
    return bUnchanged ? judged.IsUnchanged(now, bMovedByUs) : judged.IsSameFile(now, bMovedByUs);
}

// Whether `now` may be the file the intent judged, so that the intent is never counted as removed:
// the judged file, or on another device number (its volume mounted again) a file with its inode,
// with its birth time where both have one, and with its handle's bytes where both have one.
bool MayBeJudgedFile(const SIntent& intent, const CArchiveFileIdentity& now, const CArchiveFileHandle& nowHandle)
{
    if (IsJudgedFile(intent, now, nowHandle, false, false))
        return true;
    if (now.dev == intent.identity.dev || now.ino != intent.identity.ino)
        return false;
    if (intent.handle.IsKnown() && nowHandle.IsKnown())
        return intent.handle.file.SameFile(nowHandle.file);
    return !intent.identity.bBirth || !now.bBirth || SameTime(intent.identity.btime, now.btime);
}

// Finishes the removal an earlier attempt announced of the file it moved aside and left there,
// whose name another file took since: the file is removed as every removal removes it
// (CArchiveLeasedRemoval: lease or look for an opener), once it is the intent's file unchanged
// but for the change time the move moved, and passes the report's own check. The error keeps it
// under the aside name.
CZuError FinishAside(int nFolder, const SIntent& intent, const CArchiveDeleteRecovery::SReport& report)
{
    CArchiveLeasedRemoval removal(nFolder, intent.strAside, intent.strPath, CArchiveLeasedRemoval::eAlreadyAside);
    CZuError error = removal.Open();
    if (!error.IsError() && (intent.identity.bOnlyInode || !IsJudgedFile(intent, removal.Identity(), removal.Handle(), true, true)))
        error = FXErrorUtil::ErrorErrNo(FXLOC, ESTALE, "[%s] changed since an earlier attempt of the job moved it aside; it is kept",
                                        intent.strPath.c_str());
    if (!error.IsError())
        error = removal.TakeLease();
    if (!error.IsError())
        error = removal.CheckUnchanged();
    struct stat status = {};
    if (!error.IsError() && fstat(removal.Descriptor(), &status) != 0)
        error = FXErrorUtil::ErrorErrNo(FXLOC, errno, "[%s] cannot be examined", intent.strPath.c_str());
    if (!error.IsError() && report.mayFinish)
        error = report.mayFinish(removal.Descriptor(), status, intent.strPath);
    if (!error.IsError())
        error = removal.Remove([]() { return CZuError::Success(); });
    if (error.IsError())
        return error;
    if (report.finished)
        report.finished(nFolder, status, intent.strPath);
    return CZuError::Success();
}

// What became of the file the intent names, when it is not at its aside name. A removal is
// recorded only from evidence that it took place. A removal removes a name: its name in its folder
// leading to the judged file (or, on another device number, maybe to it: MayBeJudgedFile) was not
// removed. With bMoved (the attempt recorded the file in its private folder, checked, just before
// the unlink; no other account can take a file out of that folder, and one given back has a kept
// line) it was removed there, and bNamesLeft when the file, asked by its handle, still has other
// names (no bytes freed) or whether it has cannot be told. Without it an intent of an agent that
// records the move (bRecordsMove) was not removed, whatever became of the file since: the private
// folder is made before the move, so an empty one proves nothing, and a file gone, or elsewhere,
// may be its owner's doing. An older intent (no handles, no private folder, no moved line) counts
// a name that leads nowhere or to another file as removed.
CZuError SettleByFile(const SIntent& intent, int nFolder, const std::string& strName, bool bMoved, const CZuError& notRemoved,
                      CZuError& outcome, bool& bNamesLeft)
{
    outcome = CZuError::Success();
    bNamesLeft = false;
    if (nFolder >= 0)
    {
        CArchiveFileIdentity now;
        CArchiveFileHandle nowHandle;
        bool bFound = false;
        CZuError error = FileAt(nFolder, strName, intent.strPath, now, nowHandle, bFound);
        if (error.IsError())
            return error;
        if (bFound && MayBeJudgedFile(intent, now, nowHandle))
        {
            outcome = notRemoved;
            return CZuError::Success();
        }
    }
    if (!bMoved)
    {
        if (intent.bRecordsMove)
            outcome = notRemoved;
        return CZuError::Success();
    }
    // Whether the file moved in has other names: no bytes are counted freed unless it is known gone.
    bNamesLeft = true;
    if (!intent.handle.IsKnown())
        return CZuError::Success();
    auto_handle file;
    struct stat status;
    CZuError opened = intent.handle.Open(intent.strPath, O_PATH | O_NOFOLLOW, file);
    if (CArchiveFileHandle::IsGone(opened))
    {
        FXErrorUtil::Ignore(opened, FXLOC, "the file is gone: the name removed was its last");
        bNamesLeft = false;
    }
    else if (opened.IsError())
        LOG(3, "Whether [%s] had other names cannot be told: %s", intent.strPath.c_str(), opened.AsString(eErrorOutputText).c_str());
    else
        bNamesLeft = fstat(file.get(), &status) != 0 || status.st_nlink != 0;
    return CZuError::Success();
}

// The file found at its aside name (nAsideFolder: the private folder, or the folder itself for an
// older removal's file) gets its name back in its folder, or its removal is finished (see
// SettleJournal's class). bSettled: the file at the aside name settled the intent.
CZuError SettleAside(const SIntent& intent, bool bKept, const CArchiveDeleteRecovery::SReport& report, int nFolder,
                     int nAsideFolder, const std::string& strName, const CZuError& notRemoved, CZuError& outcome, bool& bSettled)
{
    bSettled = false;
    CArchiveFileIdentity now;
    CArchiveFileHandle nowHandle;
    bool bFound = false;
    CZuError error = FileAt(nAsideFolder, intent.strAside, intent.strPath, now, nowHandle, bFound);
    if (error.IsError() || !bFound)
        return error;
    bSettled = true;
    if (!IsJudgedFile(intent, now, nowHandle, true, false))
    {
        // The move took a file saved over the name after the last check, and the attempt was
        // cut off before it gave that file its name back: it gets it now. The file judged was
        // replaced, not removed.
        CZuError back = CHsmAsideFolder::PutBack(nAsideFolder, intent.strAside, nFolder, strName, intent.strPath);
        if (back.IsError() && nAsideFolder != nFolder)
            back = CHsmAsideFolder::LeaveInFolder(nAsideFolder, intent.strAside, nFolder, intent.strPath);
        if (back.IsError())
            LOG(-1, "A file that took the name of [%s] was moved aside as [%s] by an earlier attempt of the job: %s",
                intent.strPath.c_str(), intent.strAside.c_str(), back.AsString(eErrorOutputText).c_str());
        else
            LOG(0, "A file that took the name of [%s] was moved aside as [%s] by an earlier attempt of the job and gets the "
                   "name back", intent.strPath.c_str(), intent.strAside.c_str());
        outcome = FXErrorUtil::ErrorErrNo(FXLOC, ESTALE, "[%s] was replaced just before its removal; it was not removed",
                                          intent.strPath.c_str());
        return CZuError::Success();
    }
    outcome = notRemoved;
    CZuError back = CHsmAsideFolder::PutBack(nAsideFolder, intent.strAside, nFolder, strName, intent.strPath);
    if (!back.IsError())
    {
        LOG(0, "[%s] was moved aside as [%s] by an earlier attempt of the job and gets its name back", intent.strPath.c_str(),
            intent.strAside.c_str());
        return CZuError::Success();
    }
    if (!bKept && FXErrorUtil::IsErrNo(back, EEXIST))
    {
        // Another file has its name: the removal the intent announced is finished, and recorded
        // under the path it judged.
        CZuError finished = FinishAside(nFolder, intent, report);
        if (!finished.IsError())
        {
            LOG(0, "[%s] was moved aside as [%s] by an earlier attempt of the job and another file took its name "
                   "since: its removal is finished",
                intent.strPath.c_str(), intent.strAside.c_str());
            outcome = CZuError::Success();
            return CZuError::Success();
        }
        outcome = finished;
    }
    // Never left in the private folder, out of its owner's reach.
    CZuError left = nAsideFolder != nFolder ? CHsmAsideFolder::LeaveInFolder(nAsideFolder, intent.strAside, nFolder, intent.strPath)
                                            : back;
    LOG(-1, "[%s] was moved aside as [%s] by an earlier attempt of the job and was not removed (%s): %s", intent.strPath.c_str(),
        intent.strAside.c_str(), outcome.AsString(eErrorOutputText).c_str(), left.AsString(eErrorOutputText).c_str());
    return CZuError::Success();
}

// The private folder of the intent whose aside name in its folder leads to none: when the attempt
// recorded the folder with its handle (asideFolder), it is found by that handle wherever
// someone renamed it to, and checked to be a private folder still (CHsmAsideFolder), open as
// aside. Not valid: the folder is gone (removed by the attempt once empty), or cannot be found;
// bUnknown: it may still be there (it cannot be opened by its handle, or is no private folder any
// more), and what it holds cannot be told.
void FindRenamedAsideFolder(const SIntent& intent, const CArchiveFileHandle& asideFolder, auto_handle& aside, bool& bUnknown)
{
    aside.reset();
    bUnknown = false;
    if (!asideFolder.IsKnown())
        return;
    CZuError opened = asideFolder.Open(intent.strPath.substr(0, intent.strPath.rfind('/')), O_RDONLY | O_DIRECTORY | O_NONBLOCK, aside);
    struct stat status;
    if (!opened.IsError() && (fstat(aside.get(), &status) != 0 || !CHsmAsideFolder::IsPrivate(status)))
        opened = FXErrorUtil::ErrorErrNo(FXLOC, EPERM, "The folder found by the handle of the private folder [%s] is no private folder",
                                         intent.strAside.c_str());
    if (opened.IsError())
    {
        aside.reset();
        bUnknown = !CArchiveFileHandle::IsGone(opened);
        if (bUnknown)
            LOG(0, "The private folder [%s] of the removal of [%s] is not found by its handle: %s", intent.strAside.c_str(),
                intent.strPath.c_str(), opened.AsString(eErrorOutputText).c_str());
        return;
    }
    LOG(0, "The private folder [%s] of the removal of [%s] was renamed; it is found by its handle", intent.strAside.c_str(),
        intent.strPath.c_str());
}

// Why an intent whose folder is open is not settled now: another mounted file system has the
// identity of the folder's (CHsmVolumeTwins), which holds the same handles and inodes, or whether
// one does cannot be told. Empty: it may be settled.
std::string TwinOfVolume(int nFolder)
{
    bool bTwin = false;
    std::string strWhere;
    CZuError error = CHsmVolumeTwins::Find(nFolder, bTwin, strWhere);
    if (error.IsError())
        return error.AsString(eErrorOutputText);
    return bTwin ? std::string(CHsmVolumeTwins::kTwinMounted) + ", mounted at " + strWhere : std::string();
}

// What became of the file the intent names. Its folder is the one it was judged in, opened by its
// handle wherever it is now (renamed, or below a renamed folder, or on its file system mounted
// again); an older intent's folder is looked up as the removal looks it up (folders opened from
// "/" without following a link), so a link planted in its way afterwards leads nowhere else.
// outcome: success when it is gone (removed by the earlier attempt, or now, finishing it); else
// why it stays. A file found at its aside name gets its name back, and the intent's own file is
// removed there when its name is taken. With bKept the attempt recorded that it kept the file: only
// the aside name is looked at; bMoved: it recorded the file in its private folder (SettleByFile).
// asideFolder: the private folder's handle its folder line records (unknown without).
// bNamesLeft: removed, and the file may still have other names (no bytes freed). strUnsettled: why it is left for the next run (TwinOfVolume), nothing done. The
// error: what became of it cannot be told.
CZuError Settle(const SIntent& intent, bool bKept, bool bMoved, const CArchiveFileHandle& asideFolder,
                const CArchiveDeleteRecovery::SReport& report, CZuError& outcome, bool& bNamesLeft, std::string& strUnsettled)
{
    bNamesLeft = false;
    strUnsettled.clear();
    const CZuError notRemoved = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted,
                                                        "[%s] was not removed: an earlier attempt of the job was cut off first",
                                                        intent.strPath.c_str());
    outcome = bKept ? notRemoved : CZuError::Success();
    auto_handle folder;
    std::string strName = intent.strPath.substr(intent.strPath.rfind('/') + 1);
    if (intent.folderHandle.IsKnown())
    {
        CZuError opened = intent.folderHandle.Open(intent.strPath.substr(0, intent.strPath.rfind('/')),
                                                   O_RDONLY | O_DIRECTORY | O_NONBLOCK, folder);
        if (opened.IsError())
            LOG(3, "The folder of [%s] is not found by its handle: %s", intent.strPath.c_str(), opened.AsString(eErrorOutputText).c_str());
    }
    else
    {
        CZuError walk = CArchiveDeleteConsumer::OpenParentFolder(intent.strPath, nullptr, folder, strName);
        // No such folder, or a folder on the way is no folder (any more): the file is not there.
        const int nErr = walk.IsError() ? FXErrorUtil::GetErrNo(walk) : 0;
        if (walk.IsError() && nErr != ENOENT && nErr != ENOTDIR && nErr != ELOOP)
            return walk.Push(FXLOC, "Whether [%s] was removed by an earlier attempt cannot be told", intent.strPath.c_str());
    }
    if (folder.is_valid() && !(strUnsettled = TwinOfVolume(folder.get())).empty())
        return CZuError::Success();
    if (folder.is_valid() && !intent.strAside.empty())
    {
        auto_handle aside;
        CZuError opened = CHsmAsideFolder::Open(folder.get(), intent.strAside, aside);
        if (opened.IsError())
            LOG(0, "%s", opened.AsString(eErrorOutputText).c_str());
        // A private folder the attempt made and recorded is looked for wherever it is now.
        const bool bRenamed = !aside.is_valid() && asideFolder.IsKnown();
        bool bUnknown = false;
        if (bRenamed)
            FindRenamedAsideFolder(intent, asideFolder, aside, bUnknown);
        // The file may still lie in it: not removed, the safe side; nothing is touched.
        if (bUnknown)
        {
            outcome = notRemoved;
            return CZuError::Success();
        }
        bool bSettled = false;
        // A name in the folder that is another account's folder is not looked into.
        CZuError error = opened.IsError() && !aside.is_valid()
                             ? CZuError::Success()
                             : SettleAside(intent, bKept, report, folder.get(), aside.is_valid() ? aside.get() : folder.get(),
                                              strName, notRemoved, outcome, bSettled);
        // A renamed private folder is left where it is, empty: its name is not known.
        if (aside.is_valid() && !bRenamed)
            CHsmAsideFolder::Remove(folder.get(), intent.strAside, aside.get());
        if (error.IsError() || bSettled)
            return error;
    }
    if (bKept)
        return CZuError::Success();
    return SettleByFile(intent, folder.is_valid() ? folder.get() : -1, strName, bMoved, notRemoved, outcome, bNamesLeft);
}
}  // namespace

int CArchiveDeleteRecovery::NotRemovedCode()
{
    return int(FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted).GetErrorCode());
}

CArchiveDeleteRecovery::SReport CArchiveDeleteRecovery::DeleteLog()
{
    SReport report;
    report.namesPath = [](const std::string& strLine, std::string& strPath) {
        uint64_t ullSize = 0;
        int nCode = 0;
        return CArchiveDeleteRecord::ParseOutcome(strLine, strPath, ullSize, nCode);
    };
    report.lineFor = [](const SIntent& intent, const CZuError& outcome) {
        return CArchiveDeleteRecord::OutcomeLine(intent.strPath, intent.ullSize, outcome.IsError() ? int(outcome.GetErrorCode()) : 0);
    };
    // A file with a seal is a stub: never removed as data.
    report.mayFinish = [](int fd, const struct stat& status, const std::string& strPath) {
        return CArchiveDeleteConsumer::CheckNoSeal(fd, status, strPath);
    };
    return report;
}

CZuError CArchiveDeleteRecovery::SettleEarlierAttempts(const std::string& strJobFolder, int64_t llJobId, SSettled& settled)
{
    // Each attempt's delete log is made before its intent journal, so the logs lead to every journal.
    std::list<std::string> logs;
    CZuError error = CArchiveDeleteRecord::DeleteLogsOf(strJobFolder, llJobId, logs);
    if (error.IsError())
        return error.Push(FXLOC, "The records of earlier attempts in [%s] cannot be listed", strJobFolder.c_str());
    for (const std::string& strLog : logs)
    {
        error = SettleJournal(CArchiveDeleteRecord::IntentJournalOf(strLog), strLog, DeleteLog(), settled);
        if (error.IsError())
            return error.Push(FXLOC);
    }
    if (settled.llRemoved != 0 || settled.llNotRemoved != 0 || settled.llUnsettled != 0)
        LOG(0, "Earlier attempts of job %lld: %lld interrupted removals took place, %lld did not, %lld are not settled", (long long)llJobId,
            (long long)settled.llRemoved, (long long)settled.llNotRemoved, (long long)settled.llUnsettled);
    return CZuError::Success();
}

CZuError CArchiveDeleteRecovery::SettleJournal(const std::string& strJournal, const std::string& strReport,
                                               const SReport& report, SSettled& settled)
{
    std::vector<std::string> lines;
    bool bCutShort = false;
    CZuError error = ReadWholeLines(strJournal, 0, lines, bCutShort);
    if (error.IsError())
        return error.Push(FXLOC, "The intent journal [%s] cannot be read", strJournal.c_str());
    off_t llReportFrom = 0;
    std::vector<SIntent> intents;
    std::map<std::pair<std::string, std::string>, int64_t> kept;
    std::map<std::pair<std::string, std::string>, int64_t> moved;
    // The private folder's handle of each folder line.
    std::map<std::pair<std::string, std::string>, std::vector<CArchiveFileHandle>> folders;
    for (size_t n = 0; n < lines.size(); ++n)
    {
        SIntent intent;
        std::string strPath, strAside;
        CArchiveFileHandle asideFolder;
        if (CArchiveDeleteRecord::ParseIntent(lines[n], intent))
            intents.push_back(intent);
        else if (CArchiveDeleteRecord::ParseKept(lines[n], strPath, strAside))
            ++kept[std::make_pair(strPath, strAside)];
        else if (CArchiveDeleteRecord::ParseMoved(lines[n], strPath, strAside))
            ++moved[std::make_pair(strPath, strAside)];
        else if (CArchiveDeleteRecord::ParseFolder(lines[n], strPath, strAside, asideFolder))
            folders[std::make_pair(strPath, strAside)].push_back(asideFolder);
        else if (n != 0 || !CArchiveDeleteRecord::ParseReportStart(lines[n], llReportFrom))
            LOG(0, "Ignoring invalid intent line [%s] of [%s]", lines[n].c_str(), strJournal.c_str());
    }
    if (intents.empty())
        return CZuError::Success();

    lines.clear();
    error = ReadWholeLines(strReport, llReportFrom, lines, bCutShort);
    if (error.IsError())
        return error.Push(FXLOC, "The record [%s] cannot be read", strReport.c_str());
    std::map<std::string, int64_t> outcomes;
    for (const std::string& strLine : lines)
    {
        std::string strPath;
        if (report.namesPath(strLine, strPath))
            ++outcomes[strPath];
    }

    std::string strMissing;
    for (const SIntent& intent : intents)
    {
        int64_t& llOutcomes = outcomes[intent.strPath];
        if (llOutcomes > 0)
        {
            --llOutcomes;
            continue;
        }
        int64_t& llKept = kept[std::make_pair(intent.strPath, intent.strAside)];
        const bool bKept = llKept > 0;
        if (bKept)
            --llKept;
        int64_t& llMoved = moved[std::make_pair(intent.strPath, intent.strAside)];
        const bool bMoved = llMoved > 0;
        if (bMoved)
            --llMoved;
        // Aside names are random: a folder line belongs to its intent alone.
        std::vector<CArchiveFileHandle>& folderLines = folders[std::make_pair(intent.strPath, intent.strAside)];
        CArchiveFileHandle asideFolder;
        if (!folderLines.empty())
        {
            asideFolder = folderLines.back();
            folderLines.pop_back();
        }
        CZuError outcome;
        bool bNamesLeft = false;
        std::string strUnsettled;
        error = Settle(intent, bKept, bMoved, asideFolder, report, outcome, bNamesLeft, strUnsettled);
        if (error.IsError())
            return error;
        if (!strUnsettled.empty())
        {
            LOG(-1, "The removal of [%s] that an earlier attempt of the job announced is not settled: %s. The next run settles it",
                intent.strPath.c_str(), strUnsettled.c_str());
            ++settled.llUnsettled;
            continue;
        }
        LOG(0, "[%s] %s by an earlier attempt of the job", intent.strPath.c_str(), outcome.IsError() ? "was kept" : "was removed");
        ++(outcome.IsError() ? settled.llNotRemoved : settled.llRemoved);
        // A name removed from a file that has others frees no bytes, as the removal records it.
        SIntent recorded = intent;
        if (bNamesLeft && !outcome.IsError())
            recorded.ullSize = 0;
        strMissing += report.lineFor(recorded, outcome);
    }
    if (strMissing.empty())
        return CZuError::Success();

    auto_handle log;
    error = FXFile::OpenForAppend(strReport, log);
    if (error.IsError())
        return error.Push(FXLOC, "The record [%s] cannot be completed", strReport.c_str());
    // A line the earlier attempt could only write in part is ended first, so it stays on its own.
    if (bCutShort)
        strMissing.insert(0, "\n");
    error = CArchiveDeleteRecord::AppendAll(log.get(), strMissing, strReport);
    if (!error.IsError() && fdatasync(log.get()) != 0)
        error = FXErrorUtil::ErrorErrNo(FXLOC, errno, "fdatasync(%s) failed", strReport.c_str());
    if (error.IsError())
        return error.Push(FXLOC, "The record [%s] cannot be completed", strReport.c_str());
    return CZuError::Success();
}
