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
//     folder itself), the same file (CArchiveFileIdentity::IsSameFile, its change time moved by
//     the move): it was never removed. It gets its name back (renameat2 RENAME_NOREPLACE). When
//     another file took that name meanwhile, the removal the intent announced is finished
//     (CArchiveLeasedRemoval, eAlreadyAside: the file unchanged since the intent but for the
//     change time the move moved, open in no process, and passing the report's own check,
//     SReport::mayFinish) and recorded as removed under the path judged; a file that fails that
//     stays under the aside name, logged at level -1, with the code of why.
//   - At its aside name, another file: the move took a file saved over the name after the last
//     check, and the attempt was cut off before it put that file back: it gets its name back
//     (never over another file), and the intent's file counts as replaced (ESTALE), not removed.
//   An empty private folder left by the cut-off attempt is removed.
// Otherwise the file itself is asked, by its handle: gone from its file system, or with no name
// left, it was removed; still there under any name, in any folder, it was not (Win32 995); not
// found where the intent says and not known to be gone (its file system not mounted where it
// was, no privilege to open by handle), it is never counted as removed (ENOENT). An intent without
// a handle is judged by its name: the same file there was never removed; gone, or another file
// has its name or even its inode, it was removed.
// An intent with a kept line was never removed (its file gets its name back as above, and is
// never finished). The report gets the line the report's kind makes for it (SReport), appended to
// the report the journal belongs to (made when missing) and brought to disk; a second run finds
// nothing left.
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
        // After such a removal, with the removed file's descriptor (open still) and the status
        // taken before it. None: nothing.
        std::function<void(int fd, const struct stat& status)> finished;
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
