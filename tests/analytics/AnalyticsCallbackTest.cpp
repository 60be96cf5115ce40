// The analytics callback's own decisions: one transmitter start per job (a failed one is not
// tried again), the phase arguments, and totals that never go below 0.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "Base/CBag.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/IndexTransmitter/CAnalyticsItemUnix.h"
#include "Platform/IndexTransmitter/CSolrTransmitter.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Scan/CScanJobAnalyticsCallback.h"
#include "Scan/CScannerOptions.h"
#include "support/CLogCapture.h"
#include "support/CTempAgentHome.h"

namespace
{
// Exercises the analytics callback without a scan. A subclass opens its counts, transmitter and
// push flag to the tests, while a log capture and the job's journal show what the callback did.
// Two tests ask GetOutputHandler for a handler whose transmitter cannot start. The totals test
// instead hands over a transmitter that really ran and failed, then reads back the calls
// UpdateJMWithScanStats made to the job client. That client is one instance for the process, so
// the fixture resets it before and after each test.
const int64_t kJobId = 6464;

class CTestAnalyticsCallback : public CScanJobAnalyticsCallback
{
public:
    void SetCounts(int64_t files, int64_t folders, int64_t deleted)
    {
        m_llFileCount = files;
        m_llFolderCount = folders;
        m_llDeletedItemCount = deleted;
    }
    void SetTransmitter(const std::shared_ptr<CSolrTransmitter>& ptr) { m_ptrTransmitter = ptr; }
    void SetPushItemsInScan(bool b) { m_bPushItemsInScan = b; }
};

class AnalyticsCallbackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_home.Path().empty());
        CBackupJobClient::resetInstance();
        std::shared_ptr<CScannerOptions> options;
        ASSERT_FALSE(m_callback->GetScannerOptionsInstance(options).IsError());
        // The bag belongs to the callback's own options, so what a test writes here is what the
        // callback reads when it starts the transmitter.
        m_bag = options->GetConfigurationBag();
    }
    void TearDown() override { CBackupJobClient::resetInstance(); }

    // Compares the name together with the space after it, so "setFiles" would not match
    // "setFilesSoFar 0", and a line holding a bare name is not counted.
    std::vector<std::string> Calls(const std::string& call) const
    {
        std::vector<std::string> calls;
        for (const std::string& line : CJobJournal::ReadLines(kJobId))
            if (line.compare(0, call.size() + 1, call + " ") == 0)
                calls.push_back(line);
        return calls;
    }

    // Declared before the callback, so the home is made first and goes away last.
    CTempAgentHome m_home{"skerro_analytics_cb"};
    std::shared_ptr<CTestAnalyticsCallback> m_callback = std::make_shared<CTestAnalyticsCallback>();
    CBagPtr m_bag;
};
}  // namespace

TEST_F(AnalyticsCallbackTest, AFailedStartIsKeptAndNotTriedAgain)
{
    // This text has to come back through GetSolrInitFailureReason below.
    ASSERT_EQ(0, QDPlatformInfo().setString("IndexTransmitter", "sFailStart", "Index engine unreachable"));
    // Without this id the start fails earlier and for another reason, as the next test shows.
    m_bag->Write("realmsetId", uint64_t(2));
    CLogCapture log;
    std::shared_ptr<COutputHandler> handler;
    // Three volumes ask in turn. Each gets the same error and no handler, but the log lines
    // counted below appear once, so the second and third answers come from the kept failure.
    for (const char* volume : {"/", "/data", "/home"})
    {
        CZuError error = m_callback->GetOutputHandler(volume, handler);
        EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kServerUnavailable)) << error.AsString();
        EXPECT_FALSE(handler);
    }
    EXPECT_EQ(1u, log.Count("Initializing Solr transmitter..."));
    EXPECT_EQ(1u, log.Count("Index transmitter for application"));
    EXPECT_TRUE(m_callback->IsSolrInitFailure());
    EXPECT_NE(std::string::npos, m_callback->GetSolrInitFailureReason().find("Index engine unreachable"));
    EXPECT_FALSE(m_callback->GetSolrTransmitter());
    CZuError error = m_callback->ProcessFailures();
    EXPECT_NE(std::string::npos, error.AsString().find("Solr transmitter object not initialized")) << error.AsString();
}

// A missing id is an error to the caller but does not set the init-failure flag, so
// IsSolrInitFailure() being false does not mean that a transmitter exists.
TEST_F(AnalyticsCallbackTest, WithoutADeploymentIdTheStartFailsWithoutAFailureText)
{
    std::shared_ptr<COutputHandler> handler;
    CLogCapture log;
    EXPECT_TRUE(m_callback->GetOutputHandler("/", handler).IsError());
    EXPECT_TRUE(log.Has(1, "Failed to get realmsetId from configuration bag")) << log.Dump();
    EXPECT_FALSE(m_callback->IsSolrInitFailure());
    EXPECT_EQ("", m_callback->GetSolrInitFailureReason());
}

TEST_F(AnalyticsCallbackTest, PhaseArgumentsEndInFlaAlsoWhenTheBaseFails)
{
    std::string text;
    QDJobStrCatAction action = JMSTRSET;
    FXErrorUtil::Ignore(m_callback->GetNextPhaseArguments(text, action), FXLOC,
                        "the base's outcome depends on the job's state; the text is what counts here");
    // Must stay fatal: for a shorter text, size() - 6 would wrap to a huge position and substr
    // would throw.
    ASSERT_GE(text.size(), 6u);
    EXPECT_EQ(" -fla ", text.substr(text.size() - 6));
}

TEST_F(AnalyticsCallbackTest, TotalsNeverGoBelowZero)
{
    ASSERT_TRUE(CBackupJobClient::createInstance("keyhub", kJobId, 0, 4, false, "tok"));
    CSolrTransmitter::SScript script;
    // Fails every document, so the three items below give the failure count of 3.
    script.failEvery = 1;
    auto transmitter = std::make_shared<CSolrTransmitter>(1);
    transmitter->SetScript(script);
    transmitter->SetDocumentFile(m_home.Path() + "/docs.json");
    ASSERT_FALSE(transmitter->Start().IsError());
    for (const char* path : {"/f1", "/f2", "/f3"})
    {
        auto item = std::make_shared<CItem>(std::make_shared<CBag>(), path);
        item->AddInterface(CAnalyticsItemUnix::kDocumentInterfaceId, new CAnalyticsItemUnix(item));
        ASSERT_FALSE(transmitter->AddItem(item).IsError());
    }
    // The failure count is read only after the stop, when the transmitter has finished with the
    // items.
    ASSERT_FALSE(transmitter->Stop().IsError());
    ASSERT_EQ(3, transmitter->GetFailedItemCount());
    m_callback->SetTransmitter(transmitter);
    // One file against three failures: taking the failures off would give 1 - 3 = -2, which has to
    // reach the job client as 0.
    m_callback->SetCounts(1, 0, 1);
    m_callback->SetPushItemsInScan(false);
    ASSERT_FALSE(m_callback->UpdateJMWithScanStats().IsError());
    EXPECT_EQ(std::vector<std::string>{"addContentIdxFileFailures 3"}, Calls("addContentIdxFileFailures"));
    EXPECT_EQ(std::vector<std::string>{"setFilesSoFar 0"}, Calls("setFilesSoFar"));
    EXPECT_EQ(std::vector<std::string>{"addFilesIndexed 0"}, Calls("addFilesIndexed"));
    EXPECT_EQ(2u, Calls("updateInfo").size());
}
