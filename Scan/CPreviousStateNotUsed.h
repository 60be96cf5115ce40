#pragma once
#include <cstdint>
#include <string>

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

    // The state is missing while its job's scan left its pending image or store (`strPending`,
    // named by its closing line or store as written by the last good job): that job's backup
    // phase did not promote it. `strPromote` is the command that does ("skerro-admin backup-phase
    // --app 2:17 --level 1").
    void SetUnpromoted(std::string strPending, std::string strPromote);
    // The last good job named has no journal in the agent home: no job of this agent ran as it.
    void SetJobUnknown() { m_bJobUnknown = true; }
    // The job that wrote what is at the path of a pending image or store ("DCTmp.qdf",
    // "DirChangePending.db"); 0 when it names none or cannot be read.
    static int64_t PendingWriter(const std::string& strPending);

    // "<state> <why>: <instead>; items deleted since job <id> are not reported until the next
    // full backup" (since "the last good state" when the job is not known), then what to do: for
    // an unpromoted state, the command that promotes it while the pending one is still the last
    // good job's (read as the text is made), else that it can no longer be promoted; for an
    // unknown job, that it is unknown.
    std::string Text() const;
    // The job event with its arguments.
    CZuError Event() const;

private:
    std::string m_strState;
    std::string m_strWhy;
    std::string m_strInstead;
    int64_t m_llLastGoodJob;
    std::string m_strPending;
    std::string m_strPromote;
    bool m_bJobUnknown = false;
};
