#pragma once
#include <memory>
#include <string>

#include "Scan/Unix/Brindle/CUnixScanJobFileSystemBrindle.h"
#include "kinds/CTestKindRun.h"

// The archiving job of a test kind ("job = archiving"): the real job of type 42 and its steps,
// except that Configure leaves out the platform refusal and hands the callback the job's HSM
// context, made with the fixture's "HsmDriverMode" (default 2), and writes the fixture's
// "bag.<key>" entries once the options have loaded the job's settings (for example
// "Client:IndexV2" false, as for an application admitted without index version 2).
// "FailAfterRun" fails the job once its real Run has returned, so that its cleanup takes the
// failure branch.
class CTestKindArchivingJob : public CUnixScanJobFileSystemBrindle
{
public:
    static const int kDefaultDriverMode = 2;

    explicit CTestKindArchivingJob(CTestKindRunPtr ptrRun) : m_ptrRun(ptrRun) {}

    CZuError Configure() override;
    CZuError Run() override;

private:
    CTestKindRunPtr m_ptrRun;
};
