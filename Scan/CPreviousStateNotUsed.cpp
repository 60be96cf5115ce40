/*
 * Builds the notice that a job went on without its earlier state, as readable text and as a job
 * event. The constructor takes the fixed parts, the setters add circumstances, and Text and Event
 * only read them, so the setters have to be called first. PendingWriter stands apart: it finds out
 * which job wrote a pending image and touches no member.
 */
#include "Scan/CPreviousStateNotUsed.h"

#include <utility>

#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Platform/ScanEngine/CPathCacheSortedFile.h"

// A zero or negative job id is stored as 0, the one value the methods below treat as an unknown
// job.
CPreviousStateNotUsed::CPreviousStateNotUsed(std::string strState, std::string strWhy, std::string strInstead,
                                             int64_t llLastGoodJob)
    : m_strState(std::move(strState)),
      m_strWhy(std::move(strWhy)),
      m_strInstead(std::move(strInstead)),
      m_llLastGoodJob(llLastGoodJob > 0 ? llLastGoodJob : 0)
{
}

CZuError CPreviousStateNotUsed::PendingWriter(const std::string& strPending, int64_t& llJobId)
{
    std::string strSubclient;
    CZuError error = CPathCacheSortedFile::ReadImageWriter(strPending, llJobId, strSubclient);
    // Zeroed before the error is sorted out, so that a missing image and an unreadable one both
    // leave 0 in the caller's variable.
    if (error.IsError())
        llJobId = 0;
    if (FXErrorUtil::IsFileNotFound(error))
        return CZuError::Success();
    if (error.IsError())
        return error.Push(FXLOC, "The job that wrote the pending dir-change image [%s] cannot be read", strPending.c_str());
    return CZuError::Success();
}

std::string CPreviousStateNotUsed::Text(bool bPhaseFailed) const
{
    const std::string strJob = "job " + std::to_string(m_llLastGoodJob);
    const std::string strSince = m_llLastGoodJob > 0 ? strJob : std::string("the last good state");
    // SetUnpromoted alone is not enough: the sentence names the job, so the job must be given and
    // known to this agent.
    const bool bUnpromoted = m_bUnpromoted && !m_bJobUnknown && m_llLastGoodJob > 0;
    std::string strText = m_strState + " " + m_strWhy;
    // What happened to it: the job's backup phase was missed, and this job's scan took the place of
    // the pending state that phase would have promoted (no command promotes it now).
    if (bUnpromoted)
        strText += ": the backup phase of " + strJob + " did not run after its scan, and this job's scan replaced its pending " +
                   m_strPendingKind;
    // The unpromoted sentence has already used the colon, so what follows it is joined with a
    // semicolon.
    const char* pszAfterWhy = bUnpromoted ? "; " : ": ";
    // The order of the branches is their priority: found against another state, nothing earlier,
    // unpromoted, then the plain case. With job 12 and no setter called, the plain case ends in
    // "items deleted since job 12 are not reported until the next full backup". A failed phase
    // takes none of them.
    if (!bPhaseFailed && !m_strDeletedFoundAgainst.empty())
        strText += pszAfterWhy + m_strInstead + "; deleted items are found against " + m_strDeletedFoundAgainst +
                   ", so items deleted since " +
                   (m_llDeletedSince > 0 ? "job " + std::to_string(m_llDeletedSince) : std::string("that job")) +
                   " are reported";
    else if (!bPhaseFailed && m_bNothingEarlier)
        strText += pszAfterWhy + m_strInstead + "; there is no earlier state to compare with, so no item is named deleted";
    else if (!bPhaseFailed && bUnpromoted)
        strText += pszAfterWhy + m_strInstead + "; items deleted since " + strSince + " are not reported: a full backup reports them";
    else if (!bPhaseFailed)
        strText += pszAfterWhy + m_strInstead + "; items deleted since " + strSince + " are not reported until the next full backup";
    // Added for a failed phase too, as is the remedy below.
    if (m_bJobUnknown && m_llLastGoodJob > 0)
        strText += "; " + strJob + " is unknown to this agent";
    if (!m_strRemedy.empty())
        strText += "; " + m_strRemedy;
    return strText;
}

CZuError CPreviousStateNotUsed::Event() const
{
    CZuError event = FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kPreviousStateNotUsed);
    const std::string strJob = m_llLastGoodJob > 0 ? "job " + std::to_string(m_llLastGoodJob) : std::string("unknown");
    // The arguments go in as state, reason, substitute and job. What the setters added appears
    // only in Text.
    event << m_strState.c_str() << m_strWhy.c_str() << m_strInstead.c_str() << strJob.c_str();
    return event;
}
