#pragma once
#include <string>
#include <vector>

#include "Scan/CScanPhaseSummary.h"

// The short summary a host program prints on standard error after a scan phase, as a backup tool
// closes a run: the job and its level, then one line per total ("  <label>  <value>"): items to
// back up, deleted items, folders, bytes, what the job kind counts besides (documents sent,
// extents and their bytes, collections backed up; a copy of a snapshot job counts the items of
// its collect files, a block-level copy extents in place of items), that an incremental without
// reference time collected everything, the mount points inside the content a job that does not
// follow mount points left out (the first few, then how many more; their files, but where a followed link
// leads, count as deleted against an earlier backup that had them), failures (with the failure list when the job wrote one,
// else that the lines below name them, as many as the phase met itself; the first few failures
// by path and cause, and where the rest are), streams, one "earlier state" line for each state of an earlier job
// the phase went on without (what it did instead, and since which job deletions go unreported
// until the next full job), elapsed time, the folder the job wrote its work files to, one line
// per work file it wrote there (with its lines) and the options the next job of its kind takes
// ("-r <seconds> -lf <job>", "... -li <job>", "-pcj <job>" ..., CNextJobOptions) as one line to copy. A phase
// that failed shows what is known: its failures, time, folder and files, and that it hands
// nothing on.
//
// An archive-and-delete job backs nothing up; its summary says what it did: files checked, files
// deleted (by every attempt of the job), bytes freed, files kept with the count per reason,
// failures (removals that failed, with the first one's text, and items that could not be read),
// elapsed time and the folder of the delete logs; also when the job failed after deleting.
class CHostPhaseSummary
{
public:
    // Nothing when the phase never knew its job (job id 0).
    static std::vector<std::string> Lines(const char* program, const CScanPhaseSummary& summary, double dSeconds,
                                          bool bFailed);
    // The delete job's own lines (between the heading and the elapsed time).
    static std::vector<std::string> DeleteJobLines(const CScanPhaseSummary& summary);
    static void Print(const char* program, const CScanPhaseSummary& summary, double dSeconds, bool bFailed);

    // "full scan", "incremental scan", "differential scan", "level <n> scan" ("scan" when unknown).
    static std::string LevelName(uint64_t ullLevel);
    // The value of the failures line: the count, and the failure list that holds them; when the
    // job kept no list, that the lines below name them (all, or the first few) or that nothing
    // names them.
    static std::string Failures(const CScanPhaseSummary& summary);
    // The first failures of the list the job wrote ("    <path>: <cause>", a few), then where
    // the rest are; nothing without a list.
    static std::vector<std::string> FailureSample(const CScanPhaseSummary& summary);
    // The "mounts skipped" line and the first mount points it names ("    <path>", a few, then how
    // many more); nothing when the job left none out.
    static std::vector<std::string> MountsNotScanned(const CScanPhaseSummary& summary);
    // The value of the folders line: the folders among the items, then the ancestor folders
    // listed besides them, those above the content apart from those within it (unchanged
    // folders on the way to a changed item), or all together when the content is not known.
    static std::string Folders(const CScanPhaseSummary& summary);
    // One "work file" line per file the phase wrote in its folder, with its lines.
    static std::vector<std::string> WorkFileLines(const CScanPhaseSummary& summary);
    // A byte count with its binary unit: "13 bytes", "129441234 bytes (123.4 MiB)".
    static std::string Bytes(uint64_t ullBytes);
};
