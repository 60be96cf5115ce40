#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// What one scan phase did, as the person running it is told afterwards: filled by CFileScan while
// it reports the phase, read by the host once Process has returned. Every count is the one the
// job manager was told (the callback's totals), with the ancestor lines taken out of the items:
// "items" equals the item lines of the phase's collect files (hard-link records included, the
// "?f?" ancestor lines and "%SCFILES%" lines not), "deleted" the deleted-item lines ("??d",
// "??D"), "failures" the failures the job reported (the lines of the failure list, less those
// the error-control rules keep out of the count).
//
// An archive-and-delete job backs nothing up: its summary is what it deleted (the fields of
// SDeleted), not items to back up.
class CScanPhaseSummary
{
public:
    // The job id; 0 until the phase knew its job (nothing to summarise then).
    int64_t llJobId = 0;
    // The backup level the job read ("-f"/"-t"; 1 full, 2 incremental, 4 differential); 0 unknown.
    uint64_t ullBackupLevel = 0;
    // The job's results folder (empty when the job did not get that far).
    std::string strResultsFolder;

    // True when the totals below were counted and reported (the phase got to its report).
    bool bCounted = false;
    int64_t llItems = 0;
    int64_t llDeleted = 0;
    // Folders among the items, and the ancestor folders above the content written besides them.
    uint64_t ullFolders = 0;
    uint64_t ullAncestorFolders = 0;
    uint64_t ullBytes = 0;
    // Streams the job manager was told to use (-1: none was sent).
    int nStreams = -1;

    // True when the job's failure consumer existed, so the failures are known.
    bool bFailuresKnown = false;
    uint64_t ullFailures = 0;
    // Lines of the failure list, and its path.
    uint64_t ullFailureLines = 0;
    std::string strFailureList;

    // The earlier state the job went on without (CPreviousStateNotUsed::Text of each): what it did
    // instead, and since which job deletions go unreported until the next full job.
    std::vector<std::string> previousStateNotUsed;

    // What an archive-and-delete job did.
    struct SDeleted
    {
        // True for an archive-and-delete job; bCounted once its delete logs were totalled.
        bool bDeleteJob = false;
        bool bCounted = false;
        // Regular files this attempt examined.
        int64_t llChecked = 0;
        // Files the job deleted (every attempt of it), those an earlier attempt deleted, and
        // their size on disk.
        int64_t llDeleted = 0;
        int64_t llDeletedEarlier = 0;
        uint64_t ullBytesFreed = 0;
        // Files this attempt examined and kept, per reason.
        std::map<std::string, int64_t> kept;
        // Selected files whose removal failed, and the first failure's text.
        int64_t llFailed = 0;
        std::string strFirstFailure;
        // The folder of the delete logs and how many there are.
        std::string strLogFolder;
        int32_t nLogs = 0;
    };
    SDeleted deleted;
};
