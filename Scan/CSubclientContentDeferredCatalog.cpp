/*
 * Builds a job's subclient content from the configuration in force when a given snapshot job
 * started. The configuration load has to run first: it looks up that start time and keeps it in a
 * member, and the new-content request later sends the same value as the time to look back to. An
 * unknown start is kept as a clear time stamp and becomes 0 wherever seconds are needed.
 */
#include "Scan/CSubclientContentDeferredCatalog.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/QDDate.h"
#include "Base/QDDebugFunction.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/Subclient.h"
#include "Platform/JobManager/CJobClientHelper.h"
#include "Platform/Services/QDPI_PlatformBase.h"

CSubclientContentDeferredCatalog::CSubclientContentDeferredCatalog(const std::string& strApplicationId, int64_t llSnapJobId,
                                                                   bool bLoadSystemFilters)
    : CSubclientContent(strApplicationId, std::string(), CTimeStamp()),
      m_llSnapJobId(llSnapJobId),
      m_llBaselineJobId(0),
      m_bLoadSystemFilters(bLoadSystemFilters)
{
}

CSubclientContentDeferredCatalog::CSubclientContentDeferredCatalog(const std::string& strApplicationId,
                                                                   const CTimeStamp& tsReferenceTime, int64_t llSnapJobId,
                                                                   int64_t llBaselineJobId)
    : CSubclientContent(strApplicationId, std::string(), CTimeStamp()),
      m_llSnapJobId(llSnapJobId),
      m_llBaselineJobId(llBaselineJobId),
      m_bLoadSystemFilters(true)
{
    // The base class was constructed with an empty time stamp, so the job's reference time is
    // handed over here. The base LoadNewContent tests it, while the override in this class goes by
    // the baseline job instead.
    SetJobReferenceTime(tsReferenceTime);
}

CSubclientContentDeferredCatalog::~CSubclientContentDeferredCatalog() {}

CZuError CSubclientContentDeferredCatalog::LoadSubClientConfiguration()
{
    CZuError error = CSubclientContent::LoadSubClientConfiguration();
    if (error.IsError())
        return error.Push(FXLOC);
    QDPI_PlatformBase platform;
    const char* pszHost = platform.getKeyhubHostName();
    LOG(1, "Using snap job-id[%lld] for collecting subclient contents", static_cast<long long>(m_llSnapJobId));
    error = CJobClientHelper::GetJobStartTimeByJobId(pszHost ? pszHost : "", m_llSnapJobId, m_tsSnapJobStartTime);
    if (error.IsError())
    {
        LOG(-1, "GetJobStartTimeByJobId failed, JobId=%lld, error=%s", static_cast<long long>(m_llSnapJobId),
            error.AsString().c_str());
        // Whatever the failed call left in the member is dropped, so this method and
        // LoadNewContent both see a clear stamp and use 0. The load goes on.
        m_tsSnapJobStartTime = CTimeStamp();
    }
    const int64_t llStart = m_tsSnapJobStartTime.IsClear() ? 0 : m_tsSnapJobStartTime.AsUnixTime();
    error = LoadSubClientConfigurationAsOf(llStart);
    if (error.IsError())
        return error.Push(FXLOC);
    Subclient* pSubclient = m_ptrApplicationId ? m_ptrApplicationId->getSubclient(nullptr) : nullptr;
    if (!pSubclient)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Error getting sub-client");
    // Keeps the subclient object on the same date as the configuration loaded above; with an
    // unknown start both get 0.
    pSubclient->setDate(QDDate(llStart));
    return CZuError::Success();
}

CZuError CSubclientContentDeferredCatalog::LoadNewContent()
{
    // No baseline job: the catalog takes the content as it was, nothing added since.
    QDDebugFunction trace(2, __PRETTY_FUNCTION__);
    if (m_llBaselineJobId <= 0)
        return CZuError::Success();
    // The helper has already logged a null subclient; the job goes on without new content.
    if (!SubclientForNewContent())
        return CZuError::Success();
    const int64_t llStart = m_tsSnapJobStartTime.IsClear() ? 0 : m_tsSnapJobStartTime.AsUnixTime();
    // Backup type 0 keeps that member out of the request. The baseline id is positive at this
    // point, which makes a failed server call an error here instead of a logged loss of new
    // content.
    return RequestNewContent(uint32_t(llStart), 0, m_llBaselineJobId);
}

CZuError CSubclientContentDeferredCatalog::LoadSystemFilters()
{
    // Success without calling the base leaves the system filters out of the job. Only the
    // constructor that takes the flag can turn them off.
    if (!m_bLoadSystemFilters)
        return CZuError::Success();
    return CSubclientContent::LoadSystemFilters();
}
