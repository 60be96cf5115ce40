#pragma once
#include <cstdint>
#include <string>

#include "Scan/EScanJobType.h"

// What the next job of a kind takes from a job that succeeded, which the phase's summary gives as
// one line of options to copy ("next incremental"). The job kind decides it, here alone:
//  - a file-system backup (an on-demand, laptop, proxy-client or index backup too): this job's
//    reference time and image, "-r <seconds> -lf <job>" after a full, "-r <seconds> -lf <full>
//    -li <job>" after the other levels;
//  - a snapshot catalog (deferred, block-level or direct-index too): its image alone, "-lf <job>"
//    or "-lf <full> -li <job>"; the next catalog's reference time is its own snapshot's
//    (--snapRefTime);
//  - a SnapDiff catalog: the snapshot job it cataloged, "-pcj <snapshot job>", whose snapshot the
//    array compares the next one with;
//  - a backup copy with scan: this job's reference time, "-pbr <seconds>", since which the next
//    copy collects;
//  - nothing after an ad-hoc job (it backs up the paths named for it alone), a content store (the
//    subclient's lastBackupStartTime chooses its documents), a deduplication database (it lists
//    nothing), a copy of a snapshot job (the next one copies its own snapshot job, -sjid) or VM
//    content indexing.
class CNextJobOptions
{
public:
    enum EFollow
    {
        eNothing,
        eReferenceAndImage,
        eImage,
        ePreviousCatalog,
        ePreviousBackupTime
    };

    // bBackupCopy: the job copies a snapshot job ("-snaptape"), as a SnapDiff backup copy with scan does.
    static EFollow Of(EScanJobType type, bool bAdHoc, bool bBackupCopy);

    // What the line is made of: the reference time handed on, this job, its level, the last full
    // it followed (empty when none is known) and the snapshot job it cataloged.
    struct SJob
    {
        std::string strReference;
        int64_t llJob = 0;
        uint64_t ullLevel = 0;
        std::string strLastFull;
        int64_t llSnapJob = 0;
    };
    // The options as one line; empty when the next job takes nothing of this one.
    static std::string Line(EFollow follow, const SJob& job);
};
