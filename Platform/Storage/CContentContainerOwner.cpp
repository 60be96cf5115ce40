/*
 * Decides whether a job may take an existing change store as its previous one, by comparing the
 * writer recorded in the store with the subclient and job range held here. The constructors set
 * the expectation and Check tests it without changing the object. Nothing is cached, so each Check
 * reads the store's record anew.
 */
#include "Platform/Storage/CContentContainerOwner.h"

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Storage/CContentContainer.h"

namespace KJ
{
// The range from 1 to 0 is empty: no job id is at least 1 and at most 0, so the range test in
// Check cannot succeed.
CContentContainerOwner::CContentContainerOwner() : m_llFirstJobId(1), m_llLastJobId(0), m_strWhich("no job") {}

CContentContainerOwner::CContentContainerOwner(const std::string& strSubclient, int64_t llFirstJobId,
                                               int64_t llLastJobId, const std::string& strWhich)
    : m_strSubclient(strSubclient), m_llFirstJobId(llFirstJobId), m_llLastJobId(llLastJobId), m_strWhich(strWhich)
{
}

CZuError CContentContainerOwner::Check(const std::string& strPath) const
{
    std::string strSubclient;
    int64_t llJobId = 0;
    CZuError error = CContentContainer::ReadWriter(strPath, strSubclient, llJobId);
    if (error.IsError())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "The SQLite change store [%s] names no subclient and job that wrote it: %s",
                                       strPath.c_str(), error.AsString(eErrorOutputText).c_str());
    // The subclient is compared before the job, so a store of another subclient is refused even
    // when its job id lies in the range.
    if (strSubclient != m_strSubclient)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "The SQLite change store [%s] was written for subclient %s, not for subclient %s",
                                       strPath.c_str(), strSubclient.empty() ? "(none)" : strSubclient.c_str(),
                                       m_strSubclient.c_str());
    // Both ends belong to the range: with 10 to 12, jobs 10, 11 and 12 pass, while 9 and 13 go on
    // to the refusals below, which differ only in how they word the expectation.
    if (llJobId >= m_llFirstJobId && llJobId <= m_llLastJobId)
        return CZuError::Success();
    if (m_llFirstJobId > m_llLastJobId)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData,
                                       "The SQLite change store [%s] was written by job %lld, but no earlier job is named "
                                       "whose store this job may take",
                                       strPath.c_str(), (long long)llJobId);
    if (m_llFirstJobId == m_llLastJobId)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "The SQLite change store [%s] was written by job %lld, not by job %lld",
                                       strPath.c_str(), (long long)llJobId, (long long)m_llFirstJobId);
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData,
                                   "The SQLite change store [%s] was written by job %lld, not by a job from %lld to %lld",
                                   strPath.c_str(), (long long)llJobId, (long long)m_llFirstJobId,
                                   (long long)m_llLastJobId);
}
}  // namespace KJ
