#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>

#include "Base/CZuError.h"
#include "Scan/Brindle/CArchiveDeleteRecord.h"

// Settles what earlier attempts of a job left unfinished in its records (CArchiveDeleteRecord),
// before a new attempt of the same job removes anything.
//
// Each intent of a journal that has no line of its own path in the report (for a report that
// earlier attempts appended to as well, only the lines after the length the journal's first line
// records count) and no kept line was cut off between the intent and its report line. The folder
// the file was judged in is opened by its handle (CArchiveFileHandle), wherever it is now: renamed,
// below a renamed folder, or on its file system mounted again; an intent without one (an older
// agent's, a file system without handles) has its folder looked up as the removal looks it up
// (folders opened from "/" without following a link). In that folder:
//   - At its aside name (in the removal's private folder, or for an older removal's intent in the
//     folder itself), the judged file (see below; its change time moved by the move): it was
//     never removed. It gets its name back (renameat2 RENAME_NOREPLACE). When
//     another file took that name meanwhile, the removal the intent announced is finished
//     (CArchiveLeasedRemoval, eAlreadyAside: the file unchanged since the intent but for the
//     change time the move moved, open in no process, and passing the report's own check,
//     SReport::mayFinish) and recorded as removed under the path judged; a file that fails that
//     is not removed (the code of why) and never stays in the private folder: it goes back into
//     its folder under a new aside name (CHsmAsideFolder::LeaveInFolder), logged at level -1.
//   - At its aside name, another file: the move took a file saved over the name after the last
//     check, and the attempt was cut off before it put that file back: it gets its name back
//     (never over another file; that failing, a new aside name in its folder), and the intent's
//     file counts as replaced (ESTALE), not removed.
//   An empty private folder left by the cut-off attempt is removed.
// Otherwise a removal is recorded only from evidence that it took place, and a removal removes a
// name: the name still leading to the judged file was never removed (Win32 995). The intent's
// moved line (the attempt had the file in its private folder, checked, just before the unlink; no
// other account takes a file out of it, and one given back has a kept line) with the file no
// longer there: removed, with bytes freed 0 when the file, asked by its handle, still has other
// names (a hard link) or that cannot be told. Without a moved line an intent of an agent that
// records the move (one with handles) was not removed (Win32 995), whatever became of the file
// since: the private folder is made before the move, so an empty one proves nothing, and a file
// gone or elsewhere may be its owner's doing. An older intent (no handles, no moved line): gone,
// or another file has its name or even its inode on the same device, it was removed.
//
// The judged file: a device number changes when a volume comes back on another device (a
// remount, a reboot) and is never the only key. On the file system the intent's handle names (its
// f_fsid, from the file system's UUID where it has one) the file is the judged one by its handle
// (its inode and generation, in either of the kernel's generic forms: CHsmFileHandle::SameFile)
// and its identity (CArchiveFileIdentity::IsSameFile) but for the device number; without handles
// on both sides, on the same device by its identity, on another only with every part recorded
// but the device equal (inode, birth time, size, modification and, unless moved by the removal,
// change time). Before an intent counts as removed, a file at its name on another device with its
// inode (and birth time where known) may be it, and it does not.
// An intent with a kept line was never removed (its file gets its name back as above, and is
// never finished). The report gets the line the report's kind makes for it (SReport), appended to
// the report the journal belongs to (made when missing) and brought to disk; a second run finds
// nothing left.
//
// A twin of the volume (CHsmVolumeTwins: another mounted file system with its identity, a copy or a
// snapshot of it, which has the same handles and inodes) leaves the intent unsettled while it is
// mounted, or while whether one is cannot be told: the folder opened may be the copy's, and the
// judged file may lie in the other's private folder. Nothing is given back, finished or recorded
// for it (level -1 line, SSettled::llUnsettled); the next run settles it.
//
// A line cut short (no line feed) is no record: an intent that did not reach the disk whole was
// never acted on.
//
// Runs on the job's thread before the scan.
class CArchiveDeleteRecovery
{
public:
    // The code of a removal an earlier attempt recorded but never carried out: Win32 995
    // (FXWin32::kOperationAborted).
    static int NotRemovedCode();

    struct SSettled
    {
        int64_t llRemoved = 0;
        int64_t llNotRemoved = 0;
        // Intents left as they were, for the next run: a twin of their volume is mounted.
        int64_t llUnsettled = 0;
    };

    // How a report records removals.
    struct SReport
    {
        // The path a report line names; false for a line that records no removal.
        std::function<bool(const std::string& strLine, std::string& strPath)> namesPath;
        // The line for an intent: outcome success when its file is gone, else why it stays (its
        // code is the line's); empty: none.
        std::function<std::string(const CArchiveDeleteRecord::SIntent& intent, const CZuError& outcome)> lineFor;
        // Whether the file an earlier attempt moved aside, opened for the removal that finishes
        // it (descriptor and status), may still be removed as the report's kind removes files; an
        // error keeps it. None: it may.
        std::function<CZuError(int fd, const struct stat& status, const std::string& strPath)> mayFinish;
        // After such a removal, with the descriptor of the removed file's folder, the status of
        // the file taken before it and its path. None: nothing.
        std::function<void(int folder, const struct stat& status, const std::string& strPath)> finished;
    };
    // The delete log: "<path>|<size>|0" for a removal, the code of why it stays for the others
    // (NotRemovedCode, ESTALE, Win32 32, Win32 1920); a file with a seal is not finished.
    static SReport DeleteLog();

    // Settles the folder's records of job llJobId (every "backup_<job id>_<n>.log" with its
    // journal); a record that cannot be read or completed is an error (the job must not delete
    // before it knows what was deleted).
    static CZuError SettleEarlierAttempts(const std::string& strJobFolder, int64_t llJobId, SSettled& settled);
    // Settles one journal against its report.
    static CZuError SettleJournal(const std::string& strJournal, const std::string& strReport, const SReport& report,
                                  SSettled& settled);
};
