/*
 * Runs the configuration of a file-system scan job on a test double and checks which sub-steps
 * ran, what they left in the job's property bag and where a failure cut the run short. Some tests
 * call Configure for the whole sequence, others parse the arguments, run Configure_PreConfig and
 * then call the one step they are about. Job, callback, log and settings belong to the fixture, so
 * the table tests build a new job for each row, and state from one row does not decide the next.
 * Settings, arguments and bag keys have to be in place before the step that reads them.
 */
#include "Base/FXErrorUtil.h"
#include "Scan/CBagJobType.h"
#include "fsjob/FsJobFixture.h"

using namespace fsjob;

namespace
{
// Callers mostly pass the opposite of the value they expect, so a key that was not written fails
// the check instead of passing by luck. With "JO:FollowMount" expected false, for example, the
// fallback is true, and a missing key would come back as true.
template <typename T>
T BagValue(const CBagPtr& bag, const char* key, T fallback)
{
    T value = fallback;
    bag->TryRead(key, value);
    return value;
}

// The complete order of calls in a successful Configure, compared as a whole and also cut short by
// Prefix. A sub-step that is added, removed or moved needs the same change here. The strings have
// to match the recorded names letter for letter, including their odd spellings.
const std::vector<std::string> kSequence = {
    "Configure_PreConfig",
    "Configure_JobReferenceTime",
    "Configure_ImpersonateOption",
    "Private.ImpersonateUser",
    "Configure_ArchiveBit",
    "Configure_PreformanceCouters",
    "Configure_InitializeSubclientContent",
    "Configure_SubclientContentParameters",
    "Configure_Profile",
    "Configure_SubclientContent",
    "Configure_FileServerScan",
    "Configure_MigrationAssistant",
    "Configure_SyncContent",
    "Configure_LaptopClient",
    "Configure_IncrImageMode",
    "Configure_TrueUpJob",
    "Private.Configure_TrueUpJob",
    "Configure_PostConfig",
    "Private.Configure_PostConfig",
    "Configure_ExtentLevelBackup",
    "Private.Configure_ExtentLevelBackup",
};

// The result includes the failing step, because the double records a call even when that call then
// fails. For "Private.ImpersonateUser" it is the first four names of kSequence. A name that is not
// in the list gives back the whole list, so a misspelt case would expect a full run.
std::vector<std::string> Prefix(const std::vector<std::string>& all, const std::string& last)
{
    std::vector<std::string> out;
    for (const std::string& name : all)
    {
        out.push_back(name);
        if (name == last)
            break;
    }
    return out;
}
}  // namespace

class ConfigureTest : public FsJobTest
{
protected:
    void SetUp() override
    {
        // The content steps take their result from this hook, so Configure can reach its last step
        // although no subclient content is set up here.
        job->contentHook = [](const std::string&) { return CZuError::Success(); };
        Bag()->Write("SC:ClientAppType", int32_t(0));
        // Type 5 is one of those that reach the platform part of true-up. With a type such as 15,
        // "Private.Configure_TrueUpJob" would be missing from the record and kSequence would no
        // longer match.
        CBagJobType::Write(*Bag(), EScanJobType::FromNumber(5));
    }
};

TEST_F(ConfigureTest, RunsEverySubStepInOrderAndStartsTheAliveThreadLast)
{
    // Both options must show up in the bag further down: -skipMountPath turns "JO:FollowMount" to
    // false and -r 1234 becomes "ReferenceTime".
    ASSERT_FALSE(Parse(Standard({"-r", "1234", "-skipMountPath"})).IsError());
    CZuError error = job->Configure();
    ASSERT_FALSE(error.IsError()) << error.AsString();
    // Comparing the whole vector catches an extra, missing, repeated or swapped call, which single
    // lookups would miss.
    EXPECT_EQ(kSequence, job->Record()->Calls());

    CBagPtr bag = Bag();
    EXPECT_FALSE(BagValue(bag, "JO:FollowMount", true));
    EXPECT_EQ(1234u, BagValue(bag, "ReferenceTime", uint32_t(0)));
    EXPECT_TRUE(BagValue(bag, "JO:SkipEmptyIncrementalBackup", false));
    EXPECT_FALSE(BagValue(bag, "SC::WildCardISC", true));
    EXPECT_FALSE(BagValue(bag, "FileScanDebugEnabled", true));
    EXPECT_FALSE(BagValue(bag, "JO:UseArchiveBit", true));
    EXPECT_TRUE(ISendEventInterface::GetInstance());
    EXPECT_TRUE(CScanPerformanceCounter::GetInstance());
    EXPECT_TRUE(CScanPerformanceCounter::GetInstance()->GetCounter(CScanPerformanceCounter::eSubclientContent));
    EXPECT_TRUE(CScanVolumePerformanceCounter::GetInstance());
    EXPECT_TRUE(job->IsAliveThreadRunning());

    // A cleanup that ends early still stops the alive thread: the test's callback hands out no
    // file-name factory, so the failed-files step fails the cleanup.
    const CZuError cleanup = job->Cleanup();
    EXPECT_TRUE(cleanup.IsError());
    EXPECT_FALSE(job->IsAliveThreadRunning());
}

TEST_F(ConfigureTest, FailingStepStopsTheSequence)
{
    // The last two rows pin down where the alive thread starts. A failure in
    // "Private.Configure_PostConfig" leaves it stopped, while one in
    // "Private.Configure_ExtentLevelBackup", the last name in kSequence, finds it already running.
    struct Case
    {
        std::string failing;
        std::string text;      // pushed by Configure, when any
        bool aliveStarted;
    } cases[] = {
        {"Configure_PreConfig", "Preconfiguration failed", false},
        {"Private.ImpersonateUser", "", false},
        {"Configure_ArchiveBit", "", false},
        {"Configure_SubclientContent", "", false},
        {"Private.Configure_TrueUpJob", "", false},
        {"Private.Configure_PostConfig", "", false},
        {"Private.Configure_ExtentLevelBackup", "", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.failing);
        // SetUp prepared only the first job. The callback, the content hook and the job type are
        // therefore set again for each new one, before Configure runs.
        callback = std::make_shared<FsCallback>(journal);
        job = std::make_shared<CTestKindFileSystemJob>();
        job->SetScanJobCallback(callback);
        job->contentHook = [](const std::string&) { return CZuError::Success(); };
        CBagJobType::Write(*Bag(), EScanJobType::FromNumber(5));
        // The double looks up step names in this set, so the name has to be there before Configure
        // is called.
        job->Record()->failing.insert(c.failing);
        ASSERT_FALSE(Parse(Standard()).IsError());

        CZuError error = job->Configure();
        ASSERT_TRUE(error.IsError());
        // The code 31 of the failing step has to reach the caller in every row, also in the one
        // where Configure puts its own text on the error.
        EXPECT_TRUE(FXErrorUtil::IsWin32(error, 31));
        if (!c.text.empty())
        {
            EXPECT_NE(std::string::npos, error.AsString().find(c.text)) << error.AsString();
        }
        // Nothing may run after the failing step. For "Configure_ArchiveBit" the record must hold
        // exactly the first five names.
        EXPECT_EQ(Prefix(kSequence, c.failing), job->Record()->Calls());
        EXPECT_EQ(c.aliveStarted, job->IsAliveThreadRunning());
        // The destructor stops a thread the cleanup never reached.
        job.reset();
    }
}

TEST_F(ConfigureTest, SettingsDecideEmptyIncrementalsAndFilterFlags)
{
    // Empty incrementals are skipped by default, and the row that combines the setting 1 with -seb
    // is the one that turns this off; the values 0 and 2 leave it on. For the wildcard filter
    // setting 3 counts as true, so it is tested for being nonzero, not for being 1.
    struct Case
    {
        std::string settings;
        std::vector<std::string> options;
        bool skip;
        bool wildcard;
        bool debug;
    } cases[] = {
        {"", {}, true, false, false},
        {"bDisableCompleteEmptyJobInScan=1\n", {"-seb"}, false, false, false},
        {"bDisableCompleteEmptyJobInScan=2\n", {}, true, false, false},
        {"bDisableCompleteEmptyJobInScan=0\nnForceInsesetiveFiltersForWildcard=3\nnFileNameDebugEnabled=1\n", {}, true,
         true, true},
        {"nForceInsesetiveFiltersForWildcard=0\nnFileNameDebugEnabled=0\n", {}, true, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.settings);
        // Configure_PreConfig turns these settings into bag values, so they must be written before
        // it runs.
        Settings(c.settings);
        callback = std::make_shared<FsCallback>(journal);
        job = std::make_shared<CTestKindFileSystemJob>();
        job->SetScanJobCallback(callback);
        ASSERT_FALSE(Parse(Standard(c.options)).IsError());
        ASSERT_FALSE(job->Configure_PreConfig().IsError());
        EXPECT_EQ(c.skip, job->SkipEmptyIncremental());
        EXPECT_EQ(c.skip, BagValue(Bag(), "JO:SkipEmptyIncrementalBackup", !c.skip));
        EXPECT_EQ(c.wildcard, BagValue(Bag(), "SC::WildCardISC", !c.wildcard));
        EXPECT_EQ(c.debug, BagValue(Bag(), "FileScanDebugEnabled", !c.debug));
    }
    // The log is not cleared inside the loop, so the line from the fourth row can still be found
    // here. It shows the setting 3 logged as the flag [true], not as the number.
    EXPECT_TRUE(log.Has(0, "Registry key exist, nForceInsesetiveFiltersForWildcard=[true]"));
}

TEST_F(ConfigureTest, ArchiveBitFollowsSubclientSettingAndClientType)
{
    // Three inputs are applied in turn. The subclient option gives the first value, the setting
    // overrides it in either direction, and client types 3 and 10 force the result to false
    // whatever came before. The row "true", "1", 3 thus ends as false, while type 7 changes
    // nothing. Here only the setting 1 means true, so 2 switches the archive bit off just as 0
    // does.
    struct Case
    {
        const char* subclient;  // "useArchiveBit" of the subclient, nullptr: no subclient
        const char* setting;    // "nUseArchiveBit", nullptr: absent
        int32_t clientAppType;
        bool expected;
    } cases[] = {
        {"true", nullptr, 0, true},   {"false", nullptr, 0, false}, {nullptr, nullptr, 0, false},
        {"false", "1", 0, true},      {"true", "0", 0, false},      {"true", "2", 0, false},
        {"true", "1", 3, false},      {"true", nullptr, 10, false}, {"true", nullptr, 7, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.subclient ? c.subclient : "none") + "/" + (c.setting ? c.setting : "none") + "/" +
                     std::to_string(c.clientAppType));
        // The row without a subclient comes after rows that wrote one. Without this removal it
        // would read their file and never take the default.
        std::filesystem::remove_all(CAgentHome::ServerDirectory());
        if (c.subclient)
            ServerFile("subclients/2_17.json", std::string("{\"realmset\":\"2\",\"appNumber\":\"17\",\"client\":\"client1\","
                                                           "\"options\":{\"useArchiveBit\":\"") +
                                                   c.subclient + "\"}}");
        // A row without a setting writes an empty text, which removes the override of the row
        // before.
        Settings(c.setting ? std::string("nUseArchiveBit=") + c.setting + "\n" : std::string());
        callback = std::make_shared<FsCallback>(journal);
        job = std::make_shared<CTestKindFileSystemJob>();
        job->SetScanJobCallback(callback);
        ASSERT_FALSE(Parse(Standard({"-ab", "1"})).IsError());
        ASSERT_FALSE(job->Configure_PreConfig().IsError());
        Bag()->Write("SC:ClientAppType", c.clientAppType);
        // From here on the log holds only what Configure_ArchiveBit writes, so lines from the
        // preparation cannot satisfy the checks below.
        log.Clear();
        ASSERT_FALSE(job->Configure_ArchiveBit().IsError());
        EXPECT_EQ(c.expected, job->UseArchiveBit());
        EXPECT_EQ(c.expected, BagValue(Bag(), "JO:UseArchiveBit", !c.expected));
        EXPECT_TRUE(log.Has(0, std::string("ArchiveBit=[") + (c.expected ? "1" : "0") + "]"));
        if (!c.subclient)
        {
            EXPECT_TRUE(log.HasPart(-1, "returned from isUseArchiveBit, defaulting to false"));
        }
    }
}

// An override that is set but not a number is left out as before, but never unseen: the log
// names the setting and its text.
TEST_F(ConfigureTest, SettingThatIsNoNumberIsLoggedAndLeftOut)
{
    // Text with anything left over after the number, such as "0 1" or "1x", is refused as a whole:
    // it is logged and the subclient's true stands. Blanks around a number are allowed and
    // hexadecimal is read, so " 0x0 " is a valid 0 and turns the bit off without a log line. A
    // value made of blanks only counts as not set and is not logged.
    struct Case
    {
        const char* setting;  // "nUseArchiveBit"
        bool expected;        // the subclient says "true"
        bool logged;
    } cases[] = {
        {"yes", true, true}, {"0 1", true, true}, {"1x", true, true},
        {" 0x0 ", false, false}, {"", true, false}, {"  ", true, false},
    };
    // The subclient says true for every row, so a false result can only come from the setting.
    ServerFile("subclients/2_17.json", "{\"realmset\":\"2\",\"appNumber\":\"17\",\"client\":\"client1\","
                                       "\"options\":{\"useArchiveBit\":\"true\"}}");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string("[") + c.setting + "]");
        Settings(std::string("nUseArchiveBit=") + c.setting + "\n");
        callback = std::make_shared<FsCallback>(journal);
        job = std::make_shared<CTestKindFileSystemJob>();
        job->SetScanJobCallback(callback);
        ASSERT_FALSE(Parse(Standard({"-ab", "1"})).IsError());
        ASSERT_FALSE(job->Configure_PreConfig().IsError());
        log.Clear();
        ASSERT_FALSE(job->Configure_ArchiveBit().IsError());
        EXPECT_EQ(c.expected, job->UseArchiveBit());
        EXPECT_EQ(c.logged, log.HasPart(-1, std::string("Agent setting [nUseArchiveBit] of [FileSystemAgent] is [") +
                                                c.setting + "], not a number"))
            << log.Dump();
    }
}

TEST_F(ConfigureTest, ReferenceTimeAndImageModeDecideTheContentQuery)
{
    // The content query has no time when there is no -r, or when the bag already holds image mode
    // before Configure; clearTime expects this. Image mode that comes from -incimage or from the
    // setting 1 still reaches the bag, but the query keeps the time 1234. The callback flag
    // differs again: the bag value and the setting raise it, -incimage alone does not.
    struct Case
    {
        std::vector<std::string> options;
        bool bagImageMode;      // "SC:IncrImageMode" as loaded before the step
        const char* setting;    // "UseIncrementalImageMode"
        std::string line;
        bool clearTime;
        bool imageMode;
        bool callbackFlag;
    } cases[] = {
        {{}, false, nullptr, "Full backup will not query for new subclient content", true, false, false},
        {{"-r", "1234"}, false, nullptr, "This backup will query for new subclient contents", false, false, false},
        {{"-r", "1234"}, true, nullptr, "Backup with Incremental Image Mode will not query for new subclient content",
         true, true, true},
        // The option and the setting alone leave the query time at the reference time.
        {{"-r", "1234", "-incimage"}, false, nullptr, "This backup will query for new subclient contents", false, true,
         false},
        {{"-r", "1234"}, false, "1", "This backup will query for new subclient contents", false, true, true},
        {{"-r", "1234"}, false, "0", "This backup will query for new subclient contents", false, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line + (c.setting ? c.setting : ""));
        Settings(c.setting ? std::string("UseIncrementalImageMode=") + c.setting + "\n" : std::string());
        callback = std::make_shared<FsCallback>(journal);
        job = std::make_shared<CTestKindFileSystemJob>();
        job->SetScanJobCallback(callback);
        job->contentHook = [](const std::string&) { return CZuError::Success(); };
        ASSERT_FALSE(Parse(Standard(c.options)).IsError());
        if (c.bagImageMode)
            Bag()->Write("SC:IncrImageMode", true);
        log.Clear();
        ASSERT_FALSE(job->Configure().IsError());
        EXPECT_TRUE(log.Has(0, c.line)) << log.Dump();
        EXPECT_EQ(c.clearTime, job->contentTime.IsClear());
        EXPECT_EQ(c.imageMode, BagValue(Bag(), "SC:IncrImageMode", false));
        // The key is written only for image mode on. When it is off the key has to be absent, not
        // stored as false, so code that merely tests for its existence also gets the right answer.
        EXPECT_EQ(c.imageMode, Bag()->Exists("SC:IncrImageMode"));
        EXPECT_EQ(c.callbackFlag, callback->IsIncrImageMode());
    }
}

TEST_F(ConfigureTest, TrueUpIsConfiguredOnlyForItsJobTypes)
{
    // Types 3, 5 and 42 reach the platform step, and 15 and 0 do not. An ad hoc job is turned away
    // even with type 5, so the type alone does not decide.
    struct Case
    {
        uint32_t jobType;
        bool adHoc;
        bool platform;
    } cases[] = {{3, false, true}, {5, false, true}, {42, false, true}, {5, true, false}, {15, false, false}, {0, false, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.jobType);
        job = std::make_shared<CTestKindFileSystemJob>();
        job->SetScanJobCallback(callback);
        ASSERT_FALSE(Parse(Standard(c.adHoc ? std::vector<std::string>{"-adhoc"} : std::vector<std::string>{})).IsError());
        ASSERT_FALSE(job->Configure_PreConfig().IsError());
        CBagJobType::Write(*Bag(), EScanJobType::FromNumber(c.jobType));
        log.Clear();
        ASSERT_FALSE(job->Configure_TrueUpJob().IsError());
        // The record also holds the earlier Configure_PreConfig call, so the test searches for one
        // name instead of comparing the whole list.
        const std::vector<std::string> calls = job->Record()->Calls();
        EXPECT_EQ(c.platform, std::find(calls.begin(), calls.end(), "Private.Configure_TrueUpJob") != calls.end());
        // The log line about the job type is expected only where the type is the reason. The ad
        // hoc row has a supported type and is turned away for another one.
        if (!c.platform && !c.adHoc)
        {
            EXPECT_TRUE(log.Has(1, "JobType [" + std::to_string(c.jobType) + "] doesn't support TrueUp"));
        }
    }
}

TEST_F(ConfigureTest, FileChangeTimeReferenceOnlyForPlainFileSystemJobs)
{
    // The option survives only for type 5 with no special scanner and no distributed job. Where it
    // survives, the level decides about the start value: level "2" takes over the 1234 from -r,
    // while level "1" leaves -1. In the other rows the step switches the option off and the time
    // stays at -1.
    struct Case
    {
        uint32_t jobType;
        const char* flagKey;   // a bag key set true, or nullptr
        bool distributed;
        std::string level;
        bool stays;
        int64_t seeded;        // the callback's scan reference time afterwards
    } cases[] = {
        {5, nullptr, false, "2", true, 1234},
        {5, nullptr, false, "1", true, -1},
        {3, "RegKey:GpfsScan", false, "2", false, -1},
        {5, "DataClassification:Scanner", false, "2", false, -1},
        {5, nullptr, true, "2", false, -1},
        {32, nullptr, false, "2", false, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.jobType) + (c.flagKey ? c.flagKey : ""));
        callback = std::make_shared<FsCallback>(journal);
        job = std::make_shared<CTestKindFileSystemJob>();
        job->SetScanJobCallback(callback);
        std::vector<std::string> options = {"-r", "1234"};
        if (c.distributed)
            options.push_back("-diDAFS");
        ASSERT_FALSE(Parse(Standard(options, c.level)).IsError());
        ASSERT_FALSE(job->Configure_PreConfig().IsError());
        CBagJobType::Write(*Bag(), EScanJobType::FromNumber(c.jobType));
        if (c.flagKey)
            Bag()->Write(c.flagKey, true);
        // The option starts switched on and the time at -1, so a false flag or a 1234 afterwards
        // can only be the work of the step under test.
        callback->SetUseLargestFileCTime(true);
        callback->SetLargestFileCTime(-1);
        ASSERT_FALSE(job->PostConfig_MaxFileCTimeOption().IsError());
        EXPECT_EQ(c.stays, callback->IsUseLargestFileCTime());
        EXPECT_EQ(c.seeded, callback->GetLargestFileCTime());
        // The bag key appears exactly when the step has switched the option off; if the option
        // stays, nothing is written.
        EXPECT_EQ(!c.stays, Bag()->Exists("UseFileCtimeAsRefTime"));
    }
}
