#pragma once
#include <cstdint>
#include <string>

#include "Base/CZuError.h"

// Settles what earlier attempts of an archive-and-delete job left unfinished, before a new
// attempt of the same job (same job id, same job folder) deletes anything.
//
// Every intent journal of the job's folder ("intent_<job id>_<n>.journal") is read with its
// delete log ("backup_<job id>_<n>.log"). An intent that has no outcome line of its own path in
// that log was cut off between the intent and the outcome: the file is looked up by its path and
// identity. Gone (or its name taken by another file) means the earlier attempt removed it: an
// outcome line with code 0 is appended, so that it counts among the job's deletions once. Still
// there with the recorded device and inode means it was not removed: the line gets the code of
// errno ECANCELED (NotRemovedCode). Lines are appended to the delete log the intent belongs to (made when it is
// missing) and brought to disk; a second run finds nothing left to settle.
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

    // Settles the folder's records of job llJobId; a record that cannot be read or completed
    // is an error (the job must not delete before it knows what was deleted).
    static CZuError SettleEarlierAttempts(const std::string& strJobFolder, int64_t llJobId, SSettled& settled);

private:
    static CZuError SettleJournal(const std::string& strJournal, const std::string& strDeleteLog, SSettled& settled);
};
