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

    // "<state> <why>: <instead>; items deleted since job <id> are not reported until the next
    // full backup" (since "the last good state" when the job is not known).
    std::string Text() const;
    // The job event with its arguments.
    CZuError Event() const;

private:
    std::string m_strState;
    std::string m_strWhy;
    std::string m_strInstead;
    int64_t m_llLastGoodJob;
};
