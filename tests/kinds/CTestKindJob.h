#pragma once
#include <memory>
#include <string>

#include "Base/CLogWriter.h"
#include "Platform/JobManager/CJobScript.h"
#include "Scan/CScanJob.h"
#include "Scan/CScanJobCallback.h"
#include "kinds/CTestKindRun.h"

// The job of a test kind: its identity, result folders and configuration come from the real
// job base; its steps answer what the fixture says, and its run leaves the state the fixture
// describes (complete in scan, content failed, total size, incomplete-files query, quit flag,
// the retry request). Base is CScanJob or a job kind's class (the analytics job).
template <class Base>
class CTestKindJobT : public Base
{
public:
    explicit CTestKindJobT(CTestKindRunPtr ptrRun) : m_ptrRun(ptrRun) {}

    std::string AsString() const override { return "TestKindJob"; }
    CTestKindRunPtr GetTestRun() const { return m_ptrRun; }

    CZuError ProcessCommandLine(std::shared_ptr<CCommandLineArguments> ptrArgs) override
    {
        CZuError error = Step("ProcessCommandLine");
        if (error.IsError())
            return error;
        error = CScanJob::ProcessCommandLine(ptrArgs);
        if (error.IsError())
            return error;
        for (const CTestKindScript::SBagEntry& entry : m_ptrRun->Script().GetBagEntries())
            CTestKindScript::WriteBagEntry(*m_ptrRun->GetBag(), entry);
        return CZuError::Success();
    }

    CZuError Configure() override
    {
        CZuError error = Step("Configure");
        if (error.IsError())
            return error;
        return CScanJob::Configure();
    }

    CZuError Prepare() override { return Step("Prepare"); }

    CZuError Run() override
    {
        const CTestKindScript& script = m_ptrRun->Script();
        const int nRun = m_ptrRun->GetRun();
        CBagPtr ptrBag = m_ptrRun->GetBag();
        bool bTrueUp = false;
        bool bRetry = false;
        ptrBag->TryRead("SC::FileServerTrueUp", bTrueUp);
        ptrBag->TryRead("SC:RetryScanAttempt", bRetry);
        LOG(0, "Test kind run %d: SC::FileServerTrueUp=%d SC:RetryScanAttempt=%d", nRun, int(bTrueUp), int(bRetry));

        std::shared_ptr<CScanJobCallback> ptrCallback = this->GetScanJobCallback();
        if (ptrCallback)
        {
            ptrCallback->SetSCContentFailed(script.GetBool("ContentFailed"));
            ptrCallback->TotalSizeOfBackup = script.GetUnsigned("TotalSize");
            ptrCallback->SetQueryIndexForIncompleteFilesStatus(script.GetBool("IncompleteFilesQuery"));
        }
        this->m_bCompleteJobNow = script.GetBool("CompleteInScan");
        if (script.AsksForRestart(nRun))
            ptrBag->Write("SC:RestartScanForFileServerTrueUp", true);
        if (script.GetBool("Quit"))
        {
            CZuError quit = CJobScript::RaiseQuit(this->GetJobId());
            if (quit.IsError())
                return quit.Push(FXLOC);
        }
        return Step("Run");
    }

    CZuError Cleanup() override
    {
        CZuError error = CScanJob::Cleanup();
        if (error.IsError())
            return error;
        return Step("Cleanup");
    }

private:
    CZuError Step(const char* name)
    {
        return m_ptrRun->Script().GetOutcome(name, m_ptrRun->GetRun()).Apply(name);
    }

    CTestKindRunPtr m_ptrRun;
};

typedef CTestKindJobT<CScanJob> CTestKindJob;
