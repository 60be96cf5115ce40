#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Scan/CScanJobFactory.h"
#include "kinds/CTestKindRun.h"
#include "kinds/CTestKindScript.h"

// A job factory whose job and callback objects are test kinds scripted by a fixture
// (CTestKindScript); identification stays the factory's own. Job type 32 gets the analytics
// test classes, every other type the plain ones; "job"/"callback" = "placeholder" hands out
// the factory's own classes, "none" nothing. Every object handed out is kept, so that a test
// can look at each run's job, callback and bag afterwards.
class CTestKindFactory : public CScanJobFactory
{
public:
    CTestKindFactory(const std::string& strInstance, std::shared_ptr<const CTestKindScript> ptrScript);
    ~CTestKindFactory() override;

    // Each call starts a run: a new run number and new scanner options with a new bag.
    CScanJobPtr CreateScanJob(EScanJobType type) override;
    CScanJobCallbackPtr CreateScanJobCallback(EScanJobType type) override;

    int GetRunCount() const;
    std::vector<CScanJobPtr> GetJobs() const;
    std::vector<CScanJobCallbackPtr> GetCallbacks() const;
    // The bag of each run, first run first.
    std::vector<CBagPtr> GetBags() const;

private:
    std::shared_ptr<const CTestKindScript> m_ptrScript;
    mutable std::mutex m_mutex;
    std::vector<CTestKindRunPtr> m_runs;
    std::vector<CScanJobPtr> m_jobs;
    std::vector<CScanJobCallbackPtr> m_callbacks;
};

typedef std::shared_ptr<CTestKindFactory> CTestKindFactoryPtr;
