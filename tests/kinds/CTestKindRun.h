#pragma once
#include <memory>

#include "kinds/CTestKindOptions.h"
#include "kinds/CTestKindScript.h"

// What the test job and test callback of one run share: the fixture, the run's number (1 for
// the first run) and the run's scanner options with their fresh configuration bag.
class CTestKindRun
{
public:
    CTestKindRun(std::shared_ptr<const CTestKindScript> ptrScript, int nRun)
        : m_ptrScript(ptrScript), m_nRun(nRun), m_ptrOptions(std::make_shared<CTestKindOptions>())
    {
    }

    const CTestKindScript& Script() const { return *m_ptrScript; }
    int GetRun() const { return m_nRun; }
    std::shared_ptr<CTestKindOptions> GetOptions() const { return m_ptrOptions; }
    CBagPtr GetBag() const { return m_ptrOptions->GetConfigurationBag(); }

private:
    std::shared_ptr<const CTestKindScript> m_ptrScript;
    int m_nRun;
    std::shared_ptr<CTestKindOptions> m_ptrOptions;
};

typedef std::shared_ptr<CTestKindRun> CTestKindRunPtr;
