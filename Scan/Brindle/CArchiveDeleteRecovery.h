#pragma once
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
// records count) and no kept line was cut off between the intent and its report line: the file is
// looked up as the removal looks it up (folders opened from "/" without following a link).
//   - At its aside name, the same file (CArchiveFileIdentity::IsSameFile, its change time moved
//     by the move): it was never removed. It gets its name back (renameat2 RENAME_NOREPLACE; a
//     name taken meanwhile leaves it aside, logged at level -1).
//   - At its name, the same file: it was never removed.
//   - Otherwise (gone, or another file has its name or even its inode): it was removed.
// An intent with a kept line was never removed (its file gets its name back as above). The
// report gets the line the report's kind makes for it (SReport), appended to the report the
// journal belongs to (made when missing) and brought to disk; a second run finds nothing left.
//
// A line cut short (no line feed) is no record: an intent that did not reach the disk whole was
// never acted on.
//
// Runs on the job's thread before the scan.
class CArchiveDeleteRecovery
{
public:
    // The code of a removal an earlier attempt recorded but never carried out.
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
        // The line for an intent an earlier attempt carried out (bRemoved) or not; empty: none.
        std::function<std::string(const CArchiveDeleteRecord::SIntent& intent, bool bRemoved)> lineFor;
    };
    // The delete log: "<path>|<size>|0" for a removal, the code NotRemovedCode for the others.
    static SReport DeleteLog();

    // Settles the folder's records of job llJobId (every "backup_<job id>_<n>.log" with its
    // journal); a record that cannot be read or completed is an error (the job must not delete
    // before it knows what was deleted).
    static CZuError SettleEarlierAttempts(const std::string& strJobFolder, int64_t llJobId, SSettled& settled);
    // Settles one journal against its report.
    static CZuError SettleJournal(const std::string& strJournal, const std::string& strReport, const SReport& report,
                                  SSettled& settled);
};
