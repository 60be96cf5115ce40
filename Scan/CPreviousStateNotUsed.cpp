#include "Scan/CPreviousStateNotUsed.h"

#include <utility>

#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"

CPreviousStateNotUsed::CPreviousStateNotUsed(std::string strState, std::string strWhy, std::string strInstead,
                                             int64_t llLastGoodJob)
    : m_strState(std::move(strState)),
      m_strWhy(std::move(strWhy)),
      m_strInstead(std::move(strInstead)),
      m_llLastGoodJob(llLastGoodJob > 0 ? llLastGoodJob : 0)
{
}

std::string CPreviousStateNotUsed::Text() const
{
    const std::string strSince =
        m_llLastGoodJob > 0 ? "job " + std::to_string(m_llLastGoodJob) : std::string("the last good state");
    return m_strState + " " + m_strWhy + ": " + m_strInstead + "; items deleted since " + strSince +
           " are not reported until the next full backup";
}

CZuError CPreviousStateNotUsed::Event() const
{
    CZuError event = FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kPreviousStateNotUsed);
    const std::string strJob = m_llLastGoodJob > 0 ? "job " + std::to_string(m_llLastGoodJob) : std::string("unknown");
    event << m_strState.c_str() << m_strWhy.c_str() << m_strInstead.c_str() << strJob.c_str();
    return event;
}
