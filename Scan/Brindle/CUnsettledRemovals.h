#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Base/CZuError.h"

// Which jobs of a subclient may have left removals unsettled: a job that removes files (the delete
// job, the stub pruner) marks itself in the subclient's results folder before its first removal
// and takes the mark away once every removal it made is in its report. A job killed in between
// (its file moved aside under ".skerro-removing.<hex>", or gone without a report line) keeps its
// mark, so the next job of the subclient that removes files settles it (CArchiveDeleteRecovery)
// whatever its own job id, not only a rerun of the same job.
//
// A mark is an empty file "<kFilePrefix><kind>.<job id>" (hidden, 0600, made without following a
// link), brought to disk with its folder before the job removes anything. Only the holder of the
// subclient's scan lock reads or writes marks. The marks belong to the folder, not to a job's work
// files (CSubclientScanLock::BelongsToFolder).
class CUnsettledRemovals
{
public:
    static const char* const kFilePrefix;

    enum EKind
    {
        eDeleteJob,   // "delete": the job's delete logs and journals in its own job folder
        eStubPruning  // "prune": the job's pruned-stub list and journal in the subclient folder
    };

    // Marks the job (again, after an earlier attempt: nothing changes) and brings the mark to disk.
    static CZuError Mark(const std::string& strFolder, EKind kind, int64_t llJobId);
    // Takes the job's mark away; a mark already gone is no error.
    static CZuError Unmark(const std::string& strFolder, EKind kind, int64_t llJobId);
    // The marked jobs of the kind other than llOwnJobId, in the order of their ids. A name that is
    // no mark of the kind is left alone.
    static CZuError Others(const std::string& strFolder, EKind kind, int64_t llOwnJobId, std::vector<int64_t>& jobs);
    // The job id a name part spells as a job's work file names spell it (std::to_string of a
    // positive 64-bit id: digits only, no leading zero, any length up to the largest id).
    static bool ParseJobId(const std::string& strDigits, int64_t& llJobId);

private:
    static std::string NameOf(EKind kind, int64_t llJobId);
    static const char* KindName(EKind kind);
};
