/*
 * Makes the jobs and callbacks of a test kind and keeps them for later inspection. Each
 * CreateScanJob call opens a new numbered run, and CreateScanJobCallback attaches its callback to
 * the latest run, so a job must be created before its callback for both to share one run. The
 * mutex guards the three lists, and the getters return copies taken under it.
 */
#include "kinds/CTestKindFactory.h"

#include "Base/CLogWriter.h"
#include "kinds/CTestKindAnalyticsCallback.h"
#include "kinds/CTestKindAnalyticsJob.h"
#include "kinds/CTestKindArchivingJob.h"
#include "kinds/CTestKindCallback.h"
#include "kinds/CTestKindJob.h"

CTestKindFactory::CTestKindFactory(const std::string& strInstance, std::shared_ptr<const CTestKindScript> ptrScript)
    : CScanJobFactory(strInstance), m_ptrScript(ptrScript)
{
}

CTestKindFactory::~CTestKindFactory()
{
}

CScanJobPtr CTestKindFactory::CreateScanJob(EScanJobType type)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // Runs count from 1. Number and push_back need the same lock, or two callers could get the
    // same number.
    const int nRun = int(m_runs.size()) + 1;
    CTestKindRunPtr ptrRun = std::make_shared<CTestKindRun>(m_ptrScript, nRun);
    m_runs.push_back(ptrRun);

    const std::string strKind = m_ptrScript->GetText("job", "test");
    const int64_t nNoJobFrom = m_ptrScript->GetNumber("NoJobFromRun", 0);
    CScanJobPtr ptrJob;
    // With NoJobFromRun = 2, run 1 gets a job and run 2 onwards gets null; 0 turns this off. The
    // run is recorded even when no job is made.
    if (strKind == "none" || (nNoJobFrom > 0 && nRun >= nNoJobFrom))
        LOG(0, "Test kind: no job object in run %d", nRun);
    else if (strKind == "placeholder")
        ptrJob = CScanJobFactory::CreateScanJob(type);
    else if (strKind == "archiving")
    {
        ptrJob = std::make_shared<CTestKindArchivingJob>(ptrRun);
        ptrJob->SetInstance(GetInstance());
    }
    else
    {
        if (type == EScanJobType::eFileAnalytics)
            ptrJob = std::make_shared<CTestKindAnalyticsJob>(ptrRun);
        else
            ptrJob = std::make_shared<CTestKindJob>(ptrRun);
        ptrJob->SetInstance(GetInstance());
    }
    // Null is stored as well, which keeps one entry for each CreateScanJob call.
    m_jobs.push_back(ptrJob);
    return ptrJob;
}

CScanJobCallbackPtr CTestKindFactory::CreateScanJobCallback(EScanJobType type)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // A callback asked for before any job opens run 1 itself; a CreateScanJob that follows then
    // becomes run 2.
    if (m_runs.empty())
        m_runs.push_back(std::make_shared<CTestKindRun>(m_ptrScript, 1));
    CTestKindRunPtr ptrRun = m_runs.back();

    // The archiving job runs with the real archiving callback unless the fixture says otherwise.
    const bool bArchiving = m_ptrScript->GetText("job", "test") == "archiving";
    // Any value other than "placeholder" or "test" leaves the pointer null, and that null is
    // stored and returned.
    const std::string strKind = m_ptrScript->GetText("callback", bArchiving ? "placeholder" : "test");
    CScanJobCallbackPtr ptrCallback;
    if (strKind == "placeholder")
        ptrCallback = CScanJobFactory::CreateScanJobCallback(type);
    else if (strKind == "test")
    {
        if (type == EScanJobType::eFileAnalytics)
            ptrCallback = std::make_shared<CTestKindAnalyticsCallback>(ptrRun);
        else
            ptrCallback = std::make_shared<CTestKindCallback>(ptrRun);
    }
    m_callbacks.push_back(ptrCallback);
    return ptrCallback;
}

int CTestKindFactory::GetRunCount() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return int(m_runs.size());
}

std::vector<CScanJobPtr> CTestKindFactory::GetJobs() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_jobs;
}

std::vector<CScanJobCallbackPtr> CTestKindFactory::GetCallbacks() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_callbacks;
}

std::vector<CBagPtr> CTestKindFactory::GetBags() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    std::vector<CBagPtr> bags;
    // One entry per run in run order, including runs that got no job.
    for (const CTestKindRunPtr& ptrRun : m_runs)
        bags.push_back(ptrRun->GetBag());
    return bags;
}
