#pragma once
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "Base/CZuError.h"
#include "Scan/Brindle/CArchiveDeleteRecord.h"
#include "Scan/Brindle/CArchiveDeleteRecovery.h"

// The record of a job's stub pruning, shared by the pruners of all its volumes: the job's
// pruned-stub list "PrunedStubList_<job id>.qdf" (one line "Stub '<path, name-encoded>' pruned,
// reason [<reason>]" per pruned stub, appended to across attempts of the job) with the intent
// journal of the attempt beside it ("PrunedStubList_<job id>.qdf.intent"), kept by
// CArchiveDeleteRecord: each removal's intent is on disk before the stub is removed, its list line
// follows. Open first settles what an earlier attempt of the job left (CArchiveDeleteRecovery: a
// stub an interrupted attempt removed gets its list line; one it moved aside gets its name back)
// and removes that journal; only then is the new journal made. A clean Close removes the journal
// of the attempt, whose every intent then has its list line or its kept line.
//
// Once a line cannot be written (or the record cannot be opened), the record is stopped with the
// cause: no pruner removes anything more, and the job fails with that cause.
//
// Threads: the pruners hold Lock() over a whole removal (intent, removal, list line).
class CArchiveStubPruningRecord
{
public:
    CArchiveStubPruningRecord();
    ~CArchiveStubPruningRecord();

    // Settles an earlier attempt's journal, then opens the list and a new journal. An error means
    // nothing may be pruned (the record is stopped with it).
    CZuError Open(const std::string& strListPath);
    // Brings the files to disk and closes them; the journal is removed when the record never
    // failed. Answers the record's failure, if any. A second call does nothing more.
    CZuError Close();

    std::mutex& Lock() { return m_lock; }
    // Under Lock().
    CArchiveDeleteRecord& Record() { return m_record; }
    // Stops all pruning of the job; the first cause is kept.
    void Fail(const CZuError& cause);
    bool IsStopped() const;
    CZuError GetCause() const;
    const std::string& GetListPath() const { return m_strListPath; }
    const CArchiveDeleteRecovery::SSettled& GetSettled() const { return m_settled; }

    static std::string PrunedLine(const std::string& strPath, const std::string& strReason);
    // The path of a list line; false for a line that is none.
    static bool ParsePrunedLine(const std::string& strLine, std::string& strPath);
    // The list's kind of report, for settling: a removal that took place gets a line with this
    // reason; one that did not gets none.
    static CArchiveDeleteRecovery::SReport PrunedList();
    static const char* const kSettledReason;

    // Settles the journal of an earlier attempt against the list, then removes it (a missing
    // journal: nothing to do).
    static CZuError SettleEarlierAttempt(const std::string& strListPath, CArchiveDeleteRecovery::SSettled& settled);
    // Settles, as above, the lists of the subclient's other jobs whose journals are still there (a
    // journal is taken away once its job's list names every stub it pruned): a job killed while
    // it pruned is settled by whichever job of the subclient comes next, not only by its rerun.
    // listOf gives the list of a job id (its folder holds every job's list).
    static CZuError SettleEarlierJobs(const std::function<std::string(int64_t)>& listOf, int64_t llOwnJobId,
                                      CArchiveDeleteRecovery::SSettled& settled);

private:
    std::mutex m_lock;
    mutable std::mutex m_causeLock;
    CArchiveDeleteRecord m_record;
    std::string m_strListPath;
    CZuError m_cause;
    bool m_bStopped = false;
    bool m_bClosed = false;
    CArchiveDeleteRecovery::SSettled m_settled;
};

typedef std::shared_ptr<CArchiveStubPruningRecord> CArchiveStubPruningRecordPtr;
