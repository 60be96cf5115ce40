/*
 * Stands in for a job's callback and answers from the fixture script of one run. The run object is
 * shared with the job made for the same run and supplies the script, the run number and the
 * scanner options. Some answers also set members inherited from Base (options, file name factory,
 * results path, job control client), which Base's own code can then use. Scripted failures are
 * looked up by run number, so one fixture can let one run fail and another pass.
 */
#pragma once
#include <list>
#include <memory>
#include <string>

#include "Base/CTimeStamp.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/JobManager/QDJobCtrlClient.h"
#include "Platform/ScanEngine/CItemConsumer.h"
#include "Platform/Services/KJJob.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/CScanJobCallback.h"
#include "kinds/CTestKindPostProcessingOptions.h"
#include "kinds/CTestKindRun.h"

// The callback of a test kind: every answer the scan entry and the job's base steps ask for
// comes from the fixture (CTestKindScript). Base is CScanJobCallback or a job kind's callback
// class (the analytics callback), so that the entry sees the class it expects.
template <class Base>
class CTestKindCallbackT : public Base
{
public:
    explicit CTestKindCallbackT(CTestKindRunPtr ptrRun) : m_ptrRun(ptrRun), m_nOptionsCalls(0) {}

    std::string AsString() const override { return "TestKindCallback"; }
    CTestKindRunPtr GetTestRun() const { return m_ptrRun; }
    // Counts the failed and empty answers too, since the counter goes up before the script is
    // consulted.
    int GetOptionsCalls() const { return m_nOptionsCalls; }

    CZuError GetOutputHandler(const std::string& /*strVolume*/, std::shared_ptr<COutputHandler>& /*ptrHandler*/) override
    {
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotSupported, "A test kind scans nothing");
    }

    CZuError GetScanEngineList(std::list<std::shared_ptr<CScanEngine>>& /*listEngines*/) override
    {
        // Success with the list left as the caller passed it.
        return CZuError::Success();
    }

    CZuError GetScannerOptionsInstance(std::shared_ptr<CScannerOptions>& ptrOptions) override
    {
        const CTestKindScript& script = m_ptrRun->Script();
        ++m_nOptionsCalls;
        // Scripted answers start at this call number. With ScannerOptionsFromCall = 3, calls 1 and
        // 2 skip the block and get the run's options, and call 3 is the first that can be empty or
        // fail. The default 1 applies the script from the first call. The counter belongs to this
        // callback, so a new callback starts again at 1.
        if (m_nOptionsCalls >= script.GetNumber("ScannerOptionsFromCall", 1))
        {
            // The key for one run wins over the general one: in run 2 "ScannerOptions.2" is read
            // first, and "ScannerOptions" only serves as its default.
            const std::string strRunKey = "ScannerOptions." + std::to_string(m_ptrRun->GetRun());
            if (script.GetText(strRunKey, script.GetText("ScannerOptions")) == "empty")
            {
                // "empty" is success with a null pointer, a different case from a failure. The
                // member m_ptrScannerOptions keeps what an earlier call stored.
                ptrOptions.reset();
                return CZuError::Success();
            }
            CZuError error = script.GetOutcome("ScannerOptions", m_ptrRun->GetRun()).Apply("GetScannerOptionsInstance");
            if (error.IsError())
                return error;
        }
        ptrOptions = m_ptrRun->GetOptions();
        // The callback base reads its settings from the options it handed out.
        this->m_ptrScannerOptions = ptrOptions;
        return CZuError::Success();
    }

    using Base::GetFileNameFactory;
    std::shared_ptr<CFileNameFactory> GetFileNameFactory(unsigned int uBackupLevel,
                                                         const std::string& strResultsPath) override
    {
        // Each call makes a new factory and replaces the stored one; holders of the earlier
        // pointer keep their own object.
        this->m_ptrFileNameFactory = std::make_shared<CFileNameFactory>(uBackupLevel, strResultsPath);
        // As the product's callbacks do: the job's work files go to this folder.
        this->m_strResultsPath = strResultsPath;
        return this->m_ptrFileNameFactory;
    }

    CZuError CreateStatusFile(const std::string& /*strResultsPath*/) override { return CZuError::Success(); }

    CZuError initJobControl(const std::string& strJobToken) override
    {
        // JobControl counts as true when the fixture leaves it out. When it is false the call
        // still succeeds, but no client is created here.
        if (!m_ptrRun->Script().GetBool("JobControl", true))
            return CZuError::Success();
        std::string strServer;
        CZuError error = KJJob::GetServerName(strServer);
        if (error.IsError())
            return error.Push(FXLOC);
        this->m_ptrJobCtrlClient = std::make_shared<QDJobCtrlClient>(0);
        this->m_ptrJobCtrlClient->Init2(this->GetJobId(), strServer, 1, 4, strJobToken);
        return CZuError::Success();
    }

    CZuError GetPostProcessingOptionsInstance(std::shared_ptr<CPostProcessingOptions>& ptrOptions) override
    {
        ptrOptions = std::make_shared<CTestKindPostProcessingOptions>();
        return CZuError::Success();
    }

    CZuError GetScanFailureConsumer(std::shared_ptr<CItemConsumer>& ptrConsumer) override
    {
        // Cleared first, so that without FailedItems the caller gets null rather than its old
        // pointer. "FailedItems = 0" is a different case: a consumer exists and its count is 0.
        ptrConsumer.reset();
        if (m_ptrRun->Script().Has("FailedItems"))
        {
            ptrConsumer = std::make_shared<CItemConsumer>();
            ptrConsumer->setProcessedItemsCount(m_ptrRun->Script().GetUnsigned("FailedItems"));
        }
        return CZuError::Success();
    }

    std::shared_ptr<CItemConsumer> PeekScanFailureConsumer() override
    {
        std::shared_ptr<CItemConsumer> ptrConsumer;
        // Makes a new consumer through the method above on every call, so a change made to one
        // returned object does not show in the next.
        FXErrorUtil::Ignore(GetScanFailureConsumer(ptrConsumer), FXLOC, "the scripted consumer is made without failing");
        return ptrConsumer;
    }

    int GetNumStreams() override { return int(m_ptrRun->Script().GetNumber("NumStreams", 1)); }

    CZuError GetNextPhaseArguments(std::string& strText, QDJobStrCatAction& action) override
    {
        const CTestKindScript& script = m_ptrRun->Script();
        // A scripted failure comes before BaseNextPhase and returns with strText and action
        // untouched.
        CZuError error = script.GetOutcome("NextPhaseResult", m_ptrRun->GetRun()).Apply("GetNextPhaseArguments");
        if (error.IsError())
            return error;
        if (script.GetBool("BaseNextPhase", false))
            return Base::GetNextPhaseArguments(strText, action);
        // Appended, so text the caller already holds stays in front; action, in contrast, is
        // overwritten.
        strText += script.GetText("NextPhase");
        action = QDJobStrCatAction(script.GetNumber("NextPhaseAction", JMSTRSET));
        return CZuError::Success();
    }

    // Presence alone decides: an OverrideRefTime of 0 still overrides, with Unix time 0. The same
    // 0 is the default below when the key is absent, so ask this method first to tell the two
    // apart.
    bool shouldOverrideScanReftTime() override { return m_ptrRun->Script().Has("OverrideRefTime"); }
    CTimeStamp getScanReftTime() override
    {
        return CTimeStamp::FromUnixTime(m_ptrRun->Script().GetNumber("OverrideRefTime", 0));
    }

private:
    CTestKindRunPtr m_ptrRun;
    int m_nOptionsCalls;
};

typedef CTestKindCallbackT<CScanJobCallback> CTestKindCallback;
