// The analytics job in this process over a private agent home: its command line, the keys it
// publishes in the configuration bag, the archive-bit rule, the reanalyze option, the failure
// lists and the transmitter stop on a failed cleanup.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "Base/CBag.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/CCommandLineArguments.h"
#include "Platform/Config/CServerAdmin.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/IndexTransmitter/CSolrTransmitter.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Platform/JobManager/ISendEventInterface.h"
#include "Platform/ScanEngine/CScanPerformanceCounter.h"
#include "Platform/ScanEngine/CScanVolumePerformanceCounter.h"
#include "Scan/CBagJobType.h"
#include "Scan/CScanContentConfiguration.h"
#include "Scan/CScanJobAnalytics.h"
#include "Scan/CScanJobAnalyticsCallback.h"
#include "Scan/CScannerOptions.h"
#include "Scan/CSubclientContent.h"
#include "support/CLogCapture.h"
#include "support/CTempAgentHome.h"

namespace
{
// Runs the analytics job inside the test process, from its command line through Configure to the
// cleanup steps, without scanning. The fixture registers a client and a subclient in a private
// agent home, and Start builds a new job and callback on them and parses the options. The tests
// then look at the configuration bag, the files in the Analytics result folder and the captured
// log. The job client, event interface, performance counters and failure note are shared by the
// process, so they are reset around each test and between the cases of a loop.
const int64_t kJobId = 5353;
const int64_t kRef = 1700000000;

// Needed between two jobs in one test as well as between tests, because Start creates a new job
// client and the counters would otherwise carry over.
void ResetProcessWide()
{
    CBackupJobClient::resetInstance();
    ISendEventInterface::SetInstance(nullptr);
    CScanPerformanceCounter::SetInstance(nullptr);
    CScanVolumePerformanceCounter::SetInstance(nullptr);
    CScanJobFileSystem::ResetScanFailureNote();
}

// The job with a cleanup whose first step can fail and a transmitter that can be handed over.
class CTestAnalyticsJob : public CScanJobAnalytics
{
public:
    // Replaces one step of the base cleanup, so a test can make Cleanup() fail at a known point
    // with a known error.
    CZuError Cleanup_FlushDirchangeToDisk() override
    {
        if (bFailFlush)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kWriteFault, "flush refused");
        return CScanJobAnalytics::Cleanup_FlushDirchangeToDisk();
    }
    void SetTransmitter(const std::shared_ptr<CSolrTransmitter>& ptr) { m_ptrTransmitter = ptr; }
    bool bFailFlush = false;
};

class AnalyticsJobTest : public ::testing::Test
{
protected:
    // The order matters: the home has to exist before the admin commands run, and the client
    // before the subclient that names it. The log capture comes last, so the setup's own messages
    // stay out of it.
    void SetUp() override
    {
        m_home.reset(new CTempAgentHome("skerro_analytics_job", "home"));
        ASSERT_FALSE(m_home->Path().empty());
        m_tree = m_home->Path() + "/tree";
        std::filesystem::create_directories(m_tree + "/docs");
        CTempAgentHome::WriteFile(m_tree + "/docs/report.pdf", "report");
        ResetProcessWide();
        ASSERT_EQ(0, Admin({"client", "add", "--name", "c1"}));
        // The app "2:17" ties three places together: this registration, the "-a" option in Start
        // and the result folder "2_17".
        ASSERT_EQ(0, Admin({"subclient", "add", "--client", "c1", "--app", "2:17", "--content", m_tree}));
        m_log.reset(new CLogCapture(10));
    }
    // The job and its callback are released before the shared instances are reset, and the home
    // goes last, so nothing still in use loses its folder.
    void TearDown() override
    {
        m_job.reset();
        m_callback.reset();
        m_log.reset();
        ResetProcessWide();
        m_home.reset();
    }

    // Gives the command an empty input and drops its output; only the exit code comes back, 0 for
    // success.
    static int Admin(const std::vector<std::string>& arguments)
    {
        std::istringstream in;
        std::ostringstream out, err;
        return CServerAdmin::Run(arguments, in, out, err);
    }
    // A failed ASSERT leaves only this helper, not the test that called it, so the test goes on
    // without the setting.
    static void Setting(const std::string& name, const std::string& value)
    {
        ASSERT_EQ(0, QDPlatformInfo().setString("FileSystemAgent", name, value));
    }

    // Makes the job and its callback as the scan entry does and reads the command line.
    CZuError Start(const std::vector<std::string>& more = {}, const std::string& level = "1")
    {
        // Each call replaces the job and callback of the call before, which lets a test run
        // several cases in one home.
        m_job = std::make_shared<CTestAnalyticsJob>();
        m_job->SetInstance("Instance001");
        m_callback = std::make_shared<CScanJobAnalyticsCallback>();
        m_job->SetScanJobCallback(m_callback);
        std::shared_ptr<CScannerOptions> options;
        CZuError error = m_callback->GetScannerOptionsInstance(options);
        if (error.IsError())
            return error;
        // The job type and app type go into the callback's options before the command line is
        // parsed; the job later reads them from the same bag.
        CBagJobType::Write(*options->GetConfigurationBag(), EScanJobType::FromNumber(32));
        options->GetConfigurationBag()->Write("appType", uint64_t(29));
        if (!CBackupJobClient::createInstance("keyhub", kJobId, 0, 4, false, "tok:1:4"))
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "no job-manager client");
        // The token matches the one given to the job client above. Its third field, 4, is the
        // attempt number.
        std::vector<std::string> tokens = {"-vm", "Instance001", "-j", std::to_string(kJobId), "-jt", "tok:1:4", "-cn",
                                           "c1", "-a", "2:17", "-f", level, "-fla"};
        // Extra options follow the fixed ones, so a test adds to the command line without
        // repeating it.
        tokens.insert(tokens.end(), more.begin(), more.end());
        // The capture has to be closed before returning, whatever the parse result, because the
        // test framework allows one stdout capture at a time. That is why the error is kept in a
        // variable first.
        testing::internal::CaptureStdout();
        CZuError parsed = m_job->ProcessCommandLine(std::make_shared<CCommandLineArguments>(tokens));
        testing::internal::GetCapturedStdout();
        return parsed;
    }
    // Valid only after Start, which creates the callback. The bag is the one the job publishes its
    // keys in.
    CBagPtr Bag() const
    {
        std::shared_ptr<CScannerOptions> options;
        FXErrorUtil::Ignore(m_callback->GetScannerOptionsInstance(options), FXLOC, "the options exist once started");
        return options->GetConfigurationBag();
    }
    std::string Analytics() const { return m_home->Home() + "/JobResults/2_17/Analytics"; }

    // Held by pointer so that TearDown can choose when the home goes.
    std::unique_ptr<CTempAgentHome> m_home;
    std::string m_tree;
    std::unique_ptr<CLogCapture> m_log;
    std::shared_ptr<CTestAnalyticsJob> m_job;
    std::shared_ptr<CScanJobAnalyticsCallback> m_callback;
};
}  // namespace

// Two values are accepted, in decimal or hex: 8388608 (0x800000) also clears the reference time,
// 16777216 (0x1000000) leaves it. Any other value or text gives type 0 and keeps the reference
// time. 4303355904 is 4294967296 + 8388608, so its low 32 bits are the first value.
TEST_F(AnalyticsJobTest, FatOptionSetsTheAnalyticsTypeAndMayClearTheReferenceTime)
{
    struct Case
    {
        const char* fat;  // "" absent
        uint32_t type;
        int64_t reference;
    } cases[] = {
        {"", 0, kRef},
        {"8388608", 8388608, 0},
        {"0x800000", 8388608, 0},
        {"16777216", 16777216, kRef},
        {"0x1000000", 16777216, kRef},
        {"5", 0, kRef},
        {"not a number", 0, kRef},
        {"4303355904", 8388608, 0},  // only the low 32 bits count: 0x100800000
    };
    for (const Case& c : cases)
    {
        // A reference time is passed in each case, so a 0 afterwards can only come from the "-fat"
        // option.
        std::vector<std::string> more = {"-r", std::to_string(kRef)};
        if (*c.fat)
            more.insert(more.end(), {"-fat", c.fat});
        ASSERT_FALSE(Start(more, "2").IsError()) << c.fat;
        EXPECT_EQ(c.type, m_job->GetAnalyticsBackupType()) << c.fat;
        EXPECT_EQ(c.reference, m_job->GetJobReferenceTime()) << c.fat;
        ResetProcessWide();
    }
}

// Follows values from their sources into the bag: the subclient option, the agent setting, the
// command line and the registered ids.
TEST_F(AnalyticsJobTest, ConfigurePublishesTheJobAndSubclientIdentities)
{
    ASSERT_EQ(0, Admin({"subclient", "option", "--app", "2:17", "aclCollection=true"}));
    // Set before Configure, which has to publish it as ItemCountUpdateInterval.
    Setting("nItemCountUpdateInterval", "25");
    ASSERT_FALSE(Start({"-fat", "16777216"}).IsError());
    CZuError error = m_job->Configure();
    ASSERT_FALSE(error.IsError()) << error.AsString();
    CBagPtr bag = Bag();
    // The starting values are the opposite of what is expected, or out of range, so a key that is
    // read without being filled in fails its check.
    bool bAnalytics = false, bReanalyze = true, bSecurity = false;
    uint32_t uType = 0, uInterval = 0;
    uint64_t ullAppId = 0;
    int64_t llClientId = -1;
    std::string strToken, strGuid;
    EXPECT_TRUE(bag->TryRead("AnalyticsJob", bAnalytics) && bAnalytics);
    EXPECT_TRUE(bag->TryRead("AnalyticsBackupType", uType) && uType == 16777216u);
    EXPECT_TRUE(bag->TryRead("ReanalyzeData", bReanalyze) && !bReanalyze);
    EXPECT_TRUE(bag->TryRead("jobToken", strToken) && strToken == "tok:1:4");
    EXPECT_TRUE(bag->TryRead("ClientID", llClientId) && llClientId > 0) << llClientId;
    // Only the presence of the key is checked, as the value is not known in advance.
    EXPECT_TRUE(bag->TryRead("SC:AppIdGUID", strGuid));
    // 17 is the second half of the app "2:17".
    EXPECT_TRUE(bag->TryRead("appId", ullAppId) && ullAppId == 17u) << ullAppId;
    EXPECT_TRUE(bag->TryRead("SecurityInfoVal", bSecurity) && bSecurity);
    EXPECT_TRUE(bag->TryRead("ItemCountUpdateInterval", uInterval) && uInterval == 25u);
    // The subclient's content has a bag of its own, so the analytics type and the job type must be
    // there as well as in the options bag.
    CBagPtr contentBag = m_job->GetSubclientContent()->GetConfiguration()->ContentBag;
    // Cleared because it still holds 16777216 from the first bag, which would hide a missing value
    // in this one.
    uType = 0;
    EXPECT_TRUE(contentBag->TryRead("AnalyticsBackupType", uType) && uType == 16777216u);
    EXPECT_EQ(32u, CBagJobType::ReadNumber(*contentBag));
    EXPECT_EQ(m_home->Home() + "/JobResults/2_17/Analytics", m_job->GetResultFolderForSubclient());
    FXErrorUtil::Ignore(m_job->Cleanup(), FXLOC, "a job that never ran has no image to close: only its resources go back");
}

// The "-ab" option has no say in either direction: "1" does not switch the bit on and "0" does not
// switch it off. Of the settings tried, 1 turns it on, while 2 and an absent value do not.
TEST_F(AnalyticsJobTest, ArchiveBitComesFromTheAgentSettingAlone)
{
    struct Case
    {
        const char* ab;       // option "-ab", "" absent
        const char* setting;  // "nUseArchiveBit", "" absent
        bool used;
    } cases[] = {{"1", "", false}, {"", "2", false}, {"0", "1", true}, {"", "", false}};
    for (const Case& c : cases)
    {
        QDPlatformInfo settings;
        // The home is shared by the cases, so the setting of the case before has to be removed or
        // it would apply to this one.
        ASSERT_EQ(0, settings.deleteValue("FileSystemAgent", "nUseArchiveBit"));
        if (*c.setting)
            Setting("nUseArchiveBit", c.setting);
        std::vector<std::string> more;
        if (*c.ab)
            more = {"-ab", c.ab};
        ASSERT_FALSE(Start(more).IsError());
        // Drops the lines of earlier cases, so the message found below belongs to this Configure.
        m_log->Clear();
        ASSERT_FALSE(m_job->Configure().IsError());
        // Starts as the wrong answer, so the comparison fails unless the bag supplies the value.
        bool bUsed = !c.used;
        EXPECT_TRUE(Bag()->TryRead("JO:UseArchiveBit", bUsed));
        EXPECT_EQ(c.used, bUsed) << c.ab << "/" << c.setting;
        EXPECT_TRUE(m_log->Has(0, std::string(" Use ArchiveBit = ") + (c.used ? "1" : "0"))) << m_log->Dump();
        ResetProcessWide();
    }
}

TEST_F(AnalyticsJobTest, ReanalyzeTaskOptionClearsTheReferenceTime)
{
    std::filesystem::create_directories(m_home->Home() + "/Server/tasks");
    // The task file is named after the job id and must be in place before Configure.
    CTempAgentHome::WriteFile(m_home->Home() + "/Server/tasks/" + std::to_string(kJobId) + ".json",
                              "{\"options\": {\"747575566\": \"1\"}}");
    ASSERT_FALSE(Start({"-r", std::to_string(kRef)}, "2").IsError());
    // Parsing alone leaves the reference time as given; the reset happens in Configure.
    ASSERT_EQ(kRef, m_job->GetJobReferenceTime());
    CZuError error = m_job->Configure();
    ASSERT_FALSE(error.IsError()) << error.AsString();
    EXPECT_EQ(0, m_job->GetJobReferenceTime());
    bool bReanalyze = false;
    EXPECT_TRUE(Bag()->TryRead("ReanalyzeData", bReanalyze) && bReanalyze);
    EXPECT_TRUE(m_log->Has(0, "Resetting reference time for analytics job as reanalyze option is selected"));
    FXErrorUtil::Ignore(m_job->Cleanup(), FXLOC, "a job that never ran has no image to close: only its resources go back");
}

// The order of the two calls gives the order of the list: AppendSolrFailuresToFailures puts in the
// scan side's lines and then the backup side's, and CopyScanFailuresToFailures adds the converted
// scan failures after them.
TEST_F(AnalyticsJobTest, FailuresListTakesTheIndexSideListsThenTheScanFailures)
{
    ASSERT_FALSE(Start().IsError());
    ASSERT_FALSE(m_job->Configure().IsError());
    const std::string folder = Analytics();
    // The carriage return and the blank line must both be gone from the result.
    CTempAgentHome::WriteFile(folder + "/SolrScanFailures.qdf", "/s/one:5\r\n\n/s/two:6\n");
    CTempAgentHome::WriteFile(folder + "/SolrBackupFailures.qdf", "/b/three:7\n");
    ASSERT_FALSE(m_job->AppendSolrFailuresToFailures().IsError());
    // The two index-side lists are used up by the append, so a second call cannot list the same
    // failures twice. The scan's own list is only copied and stays, as checked further down.
    EXPECT_FALSE(CTempAgentHome::Exists(folder + "/SolrScanFailures.qdf"));
    EXPECT_FALSE(CTempAgentHome::Exists(folder + "/SolrBackupFailures.qdf"));
    CTempAgentHome::WriteFile(folder + "/scan_Failures.qdf",
                              "FILE /x:5\n\tdetail\n\nfolder  /y:7\nfolder filestore:1\nfile /a:b:13\n");
    ASSERT_FALSE(m_job->CopyScanFailuresToFailures().IsError());
    // Seven lines remain: the detail line with its tab and the blank lines add nothing, and
    // "/a:b:13" keeps the colon inside its path.
    EXPECT_EQ((std::vector<std::string>{"/s/one:5", "/s/two:6", "/b/three:7", "/x:5", "/y:7", "filestore:1", "/a:b:13"}),
              CTempAgentHome::ReadLines(folder + "/Failures.qdf"));
    EXPECT_TRUE(CTempAgentHome::Exists(folder + "/scan_Failures.qdf"));

    // Only the backup side's list: its lines, and the scan side's absence is logged.
    CTempAgentHome::WriteFile(folder + "/Failures.qdf", "");
    CTempAgentHome::WriteFile(folder + "/SolrBackupFailures.qdf", "/b/four:8\n");
    m_log->Clear();
    // A missing scan-side list is no error; the backup side's lines still arrive.
    ASSERT_FALSE(m_job->AppendSolrFailuresToFailures().IsError());
    EXPECT_EQ(std::vector<std::string>{"/b/four:8"}, CTempAgentHome::ReadLines(folder + "/Failures.qdf"));
    EXPECT_TRUE(m_log->HasPart(0, "There is no solr scan failure file[")) << m_log->Dump();
    FXErrorUtil::Ignore(m_job->Cleanup(), FXLOC, "a job that never ran has no image to close: only its resources go back");
}

// The cleanup must stop the transmitter even when the base part returns early with an error, and
// must still hand that error back to the caller.
TEST_F(AnalyticsJobTest, TransmitterStopsAlsoWhenTheBaseCleanupFails)
{
    ASSERT_FALSE(Start().IsError());
    ASSERT_FALSE(m_job->Configure().IsError());
    auto transmitter = std::make_shared<CSolrTransmitter>(1);
    transmitter->SetDocumentFile(m_home->Path() + "/docs.json");
    ASSERT_FALSE(transmitter->Start().IsError());
    // Handed over already started, so that there is something for the cleanup to stop.
    m_job->SetTransmitter(transmitter);
    m_job->bFailFlush = true;
    CZuError error = m_job->Cleanup();
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kWriteFault)) << error.AsString();
    // Shows that the stop took place: a transmitter that has stopped refuses new items with this
    // error.
    EXPECT_TRUE(FXErrorUtil::IsWin32(transmitter->AddItem(std::make_shared<CItem>(std::make_shared<CBag>(), "/x")), FXWin32::kOperationAborted));
    // Stopping in the cleanup counts neither as an abort nor as a failed push, although the
    // cleanup itself failed.
    EXPECT_FALSE(m_job->IsSolrTransmitterAborted());
    EXPECT_FALSE(m_job->IfPushDataToSolrFailed());
}

// The work image DCTmp.qdf becomes DCTot.qdf at level 1 and DCInc.qdf at levels 2 and 4. At level
// 2 no "-r" is given, so the image is also copied to DCTot.qdf; level 4 gets a reference time and
// is not copied.
TEST_F(AnalyticsJobTest, ImageIsRenamedOnceAndAnIncrementalWithoutReferenceAlsoBecomesTheFull)
{
    struct Case
    {
        const char* level;
        const char* consolidated;
        bool copiedToFull;
    } cases[] = {{"1", "DCTot.qdf", false}, {"2", "DCInc.qdf", true}, {"4", "DCInc.qdf", false}};
    for (const Case& c : cases)
    {
        std::vector<std::string> more;
        if (std::string(c.level) == "4")
            more = {"-r", std::to_string(kRef)};
        ASSERT_FALSE(Start(more, c.level).IsError());
        ASSERT_FALSE(m_job->Configure().IsError());
        const std::string folder = Analytics();
        // Images of the case before would spoil the checks: the DCTot.qdf copied at level 2 would
        // look like a copy made at level 4. Removing a file that is not there is no error.
        std::filesystem::remove(folder + "/DCTot.qdf");
        std::filesystem::remove(folder + "/DCInc.qdf");
        CTempAgentHome::WriteFile(folder + "/DCTmp.qdf", "image");
        m_log->Clear();
        ASSERT_FALSE(m_job->Cleanup_RenameDCAndOtherImportantFiles().IsError());
        EXPECT_EQ("image", CTempAgentHome::ReadFile(folder + "/" + c.consolidated)) << c.level;
        EXPECT_FALSE(CTempAgentHome::Exists(folder + "/DCTmp.qdf")) << c.level;
        // At level 1 DCTot.qdf is the renamed image itself, so its presence does not count as a
        // copy.
        EXPECT_EQ(c.copiedToFull, CTempAgentHome::Exists(folder + "/DCTot.qdf") && std::string(c.consolidated) != "DCTot.qdf")
            << c.level;
        // The post-cleanup's pass does nothing more: a later image stays where it is.
        CTempAgentHome::WriteFile(folder + "/DCTmp.qdf", "later");
        // The job remembers that the rename is done. Without that, this pass would put the later
        // image over the one just consolidated.
        ASSERT_FALSE(m_job->Cleanup_PostCleanup().IsError());
        EXPECT_EQ("later", CTempAgentHome::ReadFile(folder + "/DCTmp.qdf")) << c.level;
        EXPECT_EQ(0u, m_log->Count("Rename [")) << m_log->Dump();
        FXErrorUtil::Ignore(m_job->Cleanup(), FXLOC, "a job that never ran has no image to close: only its resources go back");
        // The next case starts a job of its own and needs the shared instances empty again.
        ResetProcessWide();
    }
}
