#pragma once
#include <cstdint>
#include <string>
#include <utility>

#include "Base/CZuError.h"

// A job whose earlier state (the image, store, snapshot or catalog an earlier job of the subclient
// left it) is missing, incomplete, damaged or not its own, and that goes on without it where its
// kind has such a way: every item counted as new, or the path walked whole. Nothing new is missed
// then, but what was deleted since the last good state goes unreported until the next full job,
// so the person running the job is told: a log line, the job event kEventPreviousStateNotUsed
// and a line in the phase's summary. Where the job manager names the job that wrote the last
// good state (its last full or incremental job), the notice names that job.
class CPreviousStateNotUsed
{
public:
    CPreviousStateNotUsed(std::string strState, std::string strWhy, std::string strInstead, int64_t llLastGoodJob);

    // The state is missing while the last good job's scan left its pending one (strPendingKind:
    // "image" or "store"): that job's backup phase did not run to promote it, and this job's scan
    // takes its place, so it can no longer be.
    void SetUnpromoted(std::string strPendingKind)
    {
        m_bUnpromoted = true;
        m_strPendingKind = std::move(strPendingKind);
    }
    // No earlier job left a state (the job manager named no last full job): nothing was deleted
    // since one, so nothing is said to go unreported.
    void SetNothingEarlier() { m_bNothingEarlier = true; }
    // The last good job named has no journal in the agent home: no job of this agent ran as it.
    void SetJobUnknown() { m_bJobUnknown = true; }
    // The deleted items are found after all, against another job's state: strState names it
    // ("the image of the last full job 1001 [...]"), llJob is the job it is of. Said instead of
    // their going unreported.
    void SetDeletedFoundAgainst(std::string strState, int64_t llJob)
    {
        m_strDeletedFoundAgainst = std::move(strState);
        m_llDeletedSince = llJob > 0 ? llJob : 0;
    }
    // Where the state is to be had after all and how ("the SQLite change store [...] holds it: ...;
    // set ... again"), said last.
    void SetRemedy(std::string strRemedy) { m_strRemedy = std::move(strRemedy); }
    // The job that wrote the pending image at the path ("DCTmp.qdf"), in llJobId; 0 when there is
    // no such image or it names none. An image that cannot be read: the read's error.
    static CZuError PendingWriter(const std::string& strPending, int64_t& llJobId);

    // "<state> <why>: <instead>; items deleted since job <id> are not reported until the next
    // full backup" (since "the last good state" when the job is not known; that there is no earlier
    // state to compare with when no job left one), or, when they are found
    // against another state, "deleted items are found against <state>, so items deleted since job
    // <id> are reported". For an unpromoted state, what happened comes after why (the job's backup
    // phase was missed and this job's scan replaced its pending state), and the items deleted
    // since it are those a full backup reports. For an unknown job, that it is unknown; then the
    // remedy. Of a phase that failed, which counted no item and reported nothing: the state, why,
    // and what to do.
    std::string Text(bool bPhaseFailed = false) const;
    // The job event with its arguments.
    CZuError Event() const;

private:
    std::string m_strState;
    std::string m_strWhy;
    std::string m_strInstead;
    int64_t m_llLastGoodJob;
    bool m_bUnpromoted = false;
    std::string m_strPendingKind;
    bool m_bJobUnknown = false;
    bool m_bNothingEarlier = false;
    std::string m_strRemedy;
    std::string m_strDeletedFoundAgainst;
    int64_t m_llDeletedSince = 0;
};
