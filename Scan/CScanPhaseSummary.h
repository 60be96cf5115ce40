#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Scan/CPreviousStateNotUsed.h"

// What one scan phase did, as the person running it is told afterwards: filled by CFileScan while
// it reports the phase, read by the host once Process has returned. Every count is the one the
// job manager was told (the callback's totals), except those the phase's collect files hold:
// items, deleted items and ancestor folders are counted from the collect files it wrote, by the
// one rule of CPhaseWorkFiles::CountCollectFiles (hard-link records are items, marker lines such
// as "?F?" and "%SCFILES%" lines are not), and so are a content store's folders. "failures" are
// the failures the job reported (the lines of the failure list, less those the error-control
// rules keep out of the count).
//
// An archive-and-delete job backs nothing up: its summary is what it deleted (the fields of
// SDeleted), not items to back up.
class CScanPhaseSummary
{
public:
    // The width of the label column of the summary's lines ("  <label>  <value>"): every value
    // starts in the same column.
    static constexpr size_t kLabelWidth = 17;

    // The job id; 0 until the phase knew its job (nothing to summarise then).
    int64_t llJobId = 0;
    // The backup level the job read ("-f"/"-t"; 1 full, 2 incremental, 4 differential); 0 unknown.
    uint64_t ullBackupLevel = 0;
    // The job kind the summary's title names when it is not the scan of a backup level
    // ("archiving scan", "snapshot catalog"); empty for the file-system scans.
    std::string strKind;
    // The folder the job wrote its work files to (empty when the job did not get that far): the
    // subclient's results folder, or the job's own folder for the kinds that work there.
    std::string strResultsFolder;
    // The results folder was the job's own, made by this failed run and left empty: it was removed.
    bool bResultsFolderRemoved = false;
    // The regular files of that folder this phase wrote (changed since it began), by name, with
    // their lines; bWorkFilesListed once the folder was read.
    struct SWorkFile
    {
        std::string strName;
        uint64_t ullLines = 0;
        // A file that holds a NUL byte (a database, a table of records) is told by its size.
        bool bBinary = false;
        uint64_t ullBytes = 0;
    };
    bool bWorkFilesListed = false;
    std::vector<SWorkFile> workFiles;
    // What the job kind does besides the callback's totals, each as a summary line with a count
    // ("documents sent", "extents", "collections"; "bytes" is a byte count), in the order printed.
    // A label is at most kLabelWidth characters long.
    std::vector<std::pair<std::string, std::string>> kindCounts;
    // True for a kind whose work is counted by kindCounts alone, in place of the callback's
    // items, folders and bytes: a copy of a snapshot job counts the items of its collect files, a
    // block-level copy its extents and their bytes.
    bool bKindCountsOnly = false;

    // True when the totals below were counted and reported (the phase got to its report).
    bool bCounted = false;
    int64_t llItems = 0;
    int64_t llDeleted = 0;
    // Folders among the items, and the ancestor folders written besides them ("?f?" lines): those
    // above the content and those at or below a content root (unchanged folders on the way to a
    // changed item). bContentKnown is false when the phase wrote no record of its content: the
    // ancestors are then all in ullAncestorFolders, not told apart.
    uint64_t ullFolders = 0;
    uint64_t ullAncestorFolders = 0;
    uint64_t ullAncestorsWithin = 0;
    bool bContentKnown = true;
    uint64_t ullBytes = 0;
    // Streams the job manager was told to use (-1: none was sent).
    int nStreams = -1;

    // True when the job's failure consumer existed, so the failures are known.
    bool bFailuresKnown = false;
    uint64_t ullFailures = 0;
    // Lines of the failure list, and its path (empty when the job wrote none; the failures
    // were then counted only, and firstFailureLines names those the phase met).
    uint64_t ullFailureLines = 0;
    std::string strFailureList;
    // The first lines the failure consumer wrote, in the list's format, kept in memory: what names
    // the failures when no list was put in place (the phase failed before it was).
    std::vector<std::string> firstFailureLines;
    // A job whose scan ran elsewhere (IOwnFailureReport): where, and the content paths it could
    // not read there (empty when it read them all).
    std::string strScannedOn;
    std::vector<std::string> contentNotRead;

    // A job that succeeded: the options the next job of its kind takes from it, as one line to
    // copy ("-r <seconds> -lf <job>" after a full file-system job, "-pcj <job>" after a SnapDiff
    // catalog ..., CNextJobOptions); empty for a kind whose next job takes nothing of this one.
    std::string strNextIncremental;
    // An incremental or differential file-system job given no reference time ("-r"): it
    // collected every item of the content.
    bool bWithoutReferenceTime = false;

    // The mount points inside the content a job that does not follow mount points
    // ("-skipMountPath") left unscanned, in the order met.
    std::vector<std::string> mountsNotScanned;

    // The earlier state the job went on without: what it did instead, and since which job
    // deletions go unreported until the next full job (said by CPreviousStateNotUsed::Text).
    std::vector<CPreviousStateNotUsed> previousStateNotUsed;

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
