/*
 * Drives the real CScanJob from command line to finished configuration, using recording
 * collaborators and a temporary home. ProcessCommandLine must come first, since Configure builds
 * the focus, folders and bag from the values it read. The fixture shares one journal between its
 * callback and options, so the exact order of calls can be compared with FullConfigure. Other
 * tests break one option, one collaborator or one folder at a time and check where the job stops,
 * which error comes out and which bag keys had been written by then.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "Base/CAgentHome.h"
#include "Base/FXErrorPrivate.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/CCommandLineArguments.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Scan/CScanJob.h"
#include "tests/jobbase/JobbaseFixtures.h"
#include "tests/jobbase/ScanJobDoubles.h"
#include "support/TestNames.h"

using namespace jobbase;

namespace
{
std::shared_ptr<CCommandLineArguments> Args(const std::vector<std::string>& tokens)
{
    return std::make_shared<CCommandLineArguments>(tokens);
}

// A complete, valid command line. The value 2:17 splits into realmset 2 and application number 17
// and leads to the folder 2_17; 0x2 is read as hexadecimal, giving backup type 2.
const std::vector<std::string> kStandardArgs = {"-j",  "1234",    "-jt", "tok-1",  "-a",  "2:17",
                                                "-cn", "client1", "-f",  "0x2",    "-vm", "Instance001"};

// Appends to its own copy. To replace an option, remove it with Without first, as the cases below
// do; otherwise the command line would hold it twice.
std::vector<std::string> With(std::vector<std::string> tokens, const std::vector<std::string>& more)
{
    tokens.insert(tokens.end(), more.begin(), more.end());
    return tokens;
}

// Drops the option together with the token after it, so it suits options that take a value. Used
// on a bare switch such as -snaptape it would swallow the next option.
std::vector<std::string> Without(const std::vector<std::string>& tokens, const std::string& option)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < tokens.size(); ++i)
    {
        if (tokens[i] == "-" + option)
        {
            ++i;  // its value too
            continue;
        }
        out.push_back(tokens[i]);
    }
    return out;
}

// The last frame that carries a text.
std::string OuterText(const CZuError& error)
{
    // Frames lists the innermost text first, so the search runs backwards; frames that carry just
    // a location have an empty text and are passed over.
    std::vector<std::string> texts = Frames(error);
    for (auto it = texts.rbegin(); it != texts.rend(); ++it)
        if (!it->empty())
            return *it;
    return std::string();
}

// Compares whole texts, so a longer message that merely contains the wanted one does not count.
bool HasFrameText(const CZuError& error, const std::string& text)
{
    for (const std::string& frame : Frames(error))
        if (frame == text)
            return true;
    return false;
}

// A job whose accessors to the protected fields are open to the tests.
class OpenJob : public CScanJob
{
public:
    bool HadoopScan() const { return m_bHadoopScan; }
    bool SnapTape() const { return m_bSnapTape; }
    bool PrevJobValid() const { return m_bIsPrevJobValid; }
    // The tests give the last job id directly, before Process, and then expect it in the bag under
    // LastJobID.
    void SetLastJobId(int64_t id) { m_llLastJobId = id; }
    std::shared_ptr<CPostProcessingOptions> PostProcessingOptions() const { return m_ptrPostProcessingOptions; }
};

class ScanJobTest : public ::testing::Test
{
protected:
    ScanJobTest() : journal(std::make_shared<Journal>()), callback(std::make_shared<TestCallback>(journal))
    {
        // A placeholder instance: a complete command line replaces it with the -vm value, and a
        // command line that fails leaves it in place.
        job.SetInstance("FromFactory");
        job.SetScanJobCallback(callback);
    }

    std::string SubclientFolder() const { return CAgentHome::JobResultsRoot() + "/2_17"; }
    // Named after the job id given with -j. This is the job's own folder, separate from the
    // subclient folder that the factory and the bag keys use.
    std::string JobFolder() const { return CAgentHome::JobResultsRoot() + "/jobs/1234"; }
    // The bag that the job itself fills; the job later hands this same object to the callback.
    CBagPtr Bag() const { return callback->options->GetConfigurationBag(); }

    // The calls of a full, successful Configure step for this folder.
    std::vector<std::string> FullConfigure(const std::string& folder, const std::string& level = "2") const
    {
        // The order matters to the job: the status file and job control come before the settings
        // are loaded, and the post-processing options are asked for once the callback has the bag.
        // Level and folder are parameters because they show up in the entries.
        return {"GetScannerOptionsInstance",
                "GetFileNameFactory " + level + " " + folder,
                "CreateStatusFile " + folder,
                "initJobControl tok-1 job 1234",
                "LoadConfiguration 2:17",
                "GetPostProcessingOptionsInstance with bag",
                "PostProcessing.LoadConfiguration Instance001 2:17"};
    }

    // Declared first, so it is set up before the job and its collaborators and torn down after
    // them.
    TempHome home;
    // Must stay above the callback: members are initialised in declaration order, and the
    // callback's initialiser already uses this pointer.
    JournalPtr journal;
    std::shared_ptr<TestCallback> callback;
    OpenJob job;
};
}  // namespace

// Follows one successful job from end to end: the parsed values, the order of calls, the folders
// on disk, and every bag key with its kind and value.
TEST_F(ScanJobTest, CommandLineAndProcessFormFoldersAndPublishTheIdentity)
{
    LogCapture log(1);
    testing::internal::CaptureStdout();
    // Adds a package name that marks a Hadoop scan, a switch without a value, and -pcs 0, which
    // marks the previous job as valid.
    CZuError error = job.ProcessCommandLine(Args(With(kStandardArgs, {"-pkg", "Hadoop", "-snaptape", "-pcs", "0"})));
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_FALSE(error.IsError()) << error.AsString();
    // Nothing on standard output; the level goes to the log, the token nowhere.
    EXPECT_EQ("", out);
    EXPECT_TRUE(log.Has(0, "BackupType=2")) << log.Dump();
    EXPECT_EQ(0u, log.Count("tok-1")) << log.Dump();
    EXPECT_EQ("Instance001", job.GetInstance());
    EXPECT_EQ("client1", job.GetClientName());
    EXPECT_EQ("2:17", job.GetApplicationId());
    // Both numbers come out of the single value 2:17, the part before the colon and the part after
    // it.
    EXPECT_EQ(2u, job.GetRealmsetId());
    EXPECT_EQ(17u, job.GetApplicationNumber());
    EXPECT_EQ(1234, job.GetJobId());
    EXPECT_TRUE(log.Has(0, "DistributedPkgType Hadoop"));

    // Set after the command line has been read and before Process, because Configure writes it
    // into the bag.
    job.SetLastJobId(1200);
    error = job.Process();
    ASSERT_FALSE(error.IsError()) << error.AsString();
    EXPECT_FALSE(job.isFailPhaseSet());
    EXPECT_FALSE(job.isFailJobSet());
    EXPECT_FALSE(job.isCompleteJobNowSet());

    // Comparing the whole list also proves that nothing was called twice or in addition.
    EXPECT_EQ(FullConfigure(SubclientFolder()), journal->calls);
    EXPECT_EQ(JobFolder(), job.GetResultFolderForJob());
    EXPECT_EQ(SubclientFolder(), job.GetResultFolderForSubclient());
    struct stat st;
    ASSERT_EQ(0, ::stat(JobFolder().c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    ASSERT_EQ(0, ::stat(SubclientFolder().c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The extra folder level belongs to analytics jobs alone, and this bag has no AnalyticsJob
    // key.
    EXPECT_FALSE(Exists(SubclientFolder() + "/Analytics"));
    EXPECT_TRUE(log.Has(0, "ResultPathJob=" + JobFolder()));
    EXPECT_TRUE(log.Has(0, "ResultPathSubclient=" + SubclientFolder()));

    ASSERT_TRUE(job.GetFileNameFactory());
    // Shows that the factory was built on the subclient folder and not on the job's own folder.
    EXPECT_EQ(SubclientFolder() + "/DCInc.qdf", job.GetFileNameFactory()->ConsolidatedDirChange(0));
    EXPECT_TRUE(job.GetScannerOptions() == callback->options);
    EXPECT_TRUE(job.PostProcessingOptions());
    // Compares pointers: the callback must share the options' bag, so that later changes are
    // visible to both.
    EXPECT_TRUE(callback->GetScannerConfigurationBag() == Bag());
    EXPECT_EQ(1234, callback->GetJobId());

    // Keys 2 to 5 were in the bag when the settings were loaded; 6 to 13 were not.
    const std::vector<std::string>& atLoad = callback->options->keysAtLoad;
    for (const char* key : {"SC:idHadoopScan", "LastJobID", "snaptape", "IsPrevJobValid"})
        EXPECT_NE(atLoad.end(), std::find(atLoad.begin(), atLoad.end(), key)) << key;
    for (const char* key : {"instance", "backupType", "JR:subclient", "JR:job", "jobid", "appId", "RealmsetId",
                            "JR:client"})
        EXPECT_EQ(atLoad.end(), std::find(atLoad.begin(), atLoad.end(), key)) << key;

    // Every key with its kind and value.
    CBagPtr bag = Bag();
    // Kinds are checked apart from values, because a read into another integer type can succeed
    // and would hide a key written with the wrong type.
    struct KindCase
    {
        const char* key;
        CBag::EKind kind;
    };
    const KindCase kinds[] = {{"SC:idHadoopScan", CBag::eBool}, {"LastJobID", CBag::eInt64},
                              {"snaptape", CBag::eBool},        {"IsPrevJobValid", CBag::eBool},
                              {"instance", CBag::eString},      {"backupType", CBag::eUInt32},
                              {"JR:subclient", CBag::eString},  {"JR:job", CBag::eString},
                              {"jobid", CBag::eInt64},          {"appId", CBag::eUInt32},
                              {"RealmsetId", CBag::eUInt64},    {"JR:client", CBag::eString}};
    for (const KindCase& k : kinds)
    {
        CBag::EKind kind;
        ASSERT_TRUE(bag->GetKind(k.key, kind)) << k.key;
        EXPECT_EQ(k.kind, kind) << k.key;
    }
    bool b = false;
    int64_t i64 = 0;
    uint32_t u32 = 0;
    std::string s;
    EXPECT_FALSE(bag->Read("SC:idHadoopScan", b).IsError());
    EXPECT_TRUE(b);
    EXPECT_FALSE(bag->Read("LastJobID", i64).IsError());
    EXPECT_EQ(1200, i64);
    EXPECT_FALSE(bag->Read("snaptape", b).IsError());
    EXPECT_TRUE(b);
    EXPECT_FALSE(bag->Read("IsPrevJobValid", b).IsError());
    EXPECT_TRUE(b);
    EXPECT_FALSE(bag->Read("instance", s).IsError());
    EXPECT_EQ("Instance001", s);  // written after the loading: wins over its value
    EXPECT_FALSE(bag->Read("backupType", u32).IsError());
    EXPECT_EQ(2u, u32);
    EXPECT_FALSE(bag->Read("JR:subclient", s).IsError());
    EXPECT_EQ(SubclientFolder(), s);
    EXPECT_FALSE(bag->Read("JR:job", s).IsError());
    EXPECT_EQ(SubclientFolder(), s);  // the subclient folder, not the job's own folder
    // Loading wrote -5 under this key, so 1234 shows that the job's own write came later.
    EXPECT_FALSE(bag->Read("jobid", i64).IsError());
    EXPECT_EQ(1234, i64);
    EXPECT_FALSE(bag->Read("appId", u32).IsError());
    EXPECT_EQ(17u, u32);
    // Stored as a 64-bit number but read here into 32 bits; the bag converts, and the value 2
    // fits.
    EXPECT_FALSE(bag->Read("RealmsetId", u32).IsError());
    EXPECT_EQ(2u, u32);
    // The parent of both result folders, not a folder of this job or subclient.
    EXPECT_FALSE(bag->Read("JR:client", s).IsError());
    EXPECT_EQ(CAgentHome::JobResultsRoot(), s);
}

// The flag is read from the options' bag, so the options must be obtained before the folder is
// final. The factory, the status file and both JR folder keys then use the Analytics folder, while
// the job's own folder stays where it was.
TEST_F(ScanJobTest, AnalyticsJobMovesTheSubclientFolderToItsAnalyticsSubFolder)
{
    // The second round creates the folder beforehand: one that already exists must be accepted
    // just like one the job creates.
    for (bool exists : {false, true})
    {
        // The round has its own home, journal and callback, so neither folders nor journal entries
        // of the first round can help the second one pass.
        TempHome innerHome;
        JournalPtr innerJournal = std::make_shared<Journal>();
        auto innerCallback = std::make_shared<TestCallback>(innerJournal);
        CScanJob analytics;
        analytics.SetScanJobCallback(innerCallback);
        // Has to be written before Process. The options object and its bag exist as soon as the
        // callback does.
        innerCallback->options->GetConfigurationBag()->Write("AnalyticsJob", true);
        const std::string analyticsFolder = CAgentHome::JobResultsRoot() + "/2_17/Analytics";
        if (exists)
        {
            ASSERT_FALSE(CAgentHome::EnsureFolder(analyticsFolder).IsError());
        }

        LogCapture log(1);
        testing::internal::CaptureStdout();
        ASSERT_FALSE(analytics.ProcessCommandLine(Args(kStandardArgs)).IsError());
        testing::internal::GetCapturedStdout();
        CZuError error = analytics.Process();
        ASSERT_FALSE(error.IsError()) << error.AsString();

        EXPECT_EQ(analyticsFolder, analytics.GetResultFolderForSubclient());
        EXPECT_EQ(CAgentHome::JobResultsRoot() + "/jobs/1234", analytics.GetResultFolderForJob());
        struct stat st;
        ASSERT_EQ(0, ::stat(analyticsFolder.c_str(), &st));
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(FullConfigure(analyticsFolder), innerJournal->calls);
        EXPECT_TRUE(log.Has(1, "Using updated job results as this is Analytics job [" + analyticsFolder + "]"));

        std::string subclient, jobKey;
        CBagPtr bag = innerCallback->options->GetConfigurationBag();
        bag->TryRead("JR:subclient", subclient);
        bag->TryRead("JR:job", jobKey);
        EXPECT_EQ(analyticsFolder, subclient);
        EXPECT_EQ(analyticsFolder, jobKey);
        // The file name is formed below the moved folder too, so the factory was created after the
        // move.
        EXPECT_EQ(analyticsFolder + "/split_config", analytics.GetFileNameFactory()->SplitCollect(0, 0));
    }
}

// A symbolic link in place of the Analytics folder must stop the job, even though it leads to a
// real directory.
TEST_F(ScanJobTest, AnalyticsFolderPlantedAsLinkOrFileFailsTheConfiguration)
{
    Bag()->Write("AnalyticsJob", true);
    const std::string folder = CAgentHome::JobResultsRoot() + "/2_17";
    // The parent must exist before the link can be placed in it.
    ASSERT_FALSE(CAgentHome::EnsureFolder(folder).IsError());
    const std::string elsewhere = home.Folder("elsewhere");
    ASSERT_EQ(0, ::symlink(elsewhere.c_str(), (folder + "/Analytics").c_str()));

    testing::internal::CaptureStdout();
    ASSERT_FALSE(job.ProcessCommandLine(Args(kStandardArgs)).IsError());
    testing::internal::GetCapturedStdout();
    CZuError error = job.Process();
    ASSERT_TRUE(error.IsError());
    EXPECT_TRUE(HasFrameText(error, "Failed to configure scan job; terminating, ScanJob=ScanJob"));
    // The options had to be asked for, since the analytics flag comes from their bag. The list
    // ends there, so no file name factory or status file was made for the linked folder.
    EXPECT_EQ(std::vector<std::string>{"GetScannerOptionsInstance"}, journal->calls);
    EXPECT_TRUE(job.isFailPhaseSet());
}

namespace
{
// A command line that lacks one option or holds a bad value for it, with the outermost text of the
// resulting error.
struct MissingOptionCase
{
    std::vector<std::string> args;
    const char* text;
    // True only when reading got past the backup type, whose value is logged on the way.
    bool levelLogged;
};

// Lets the test framework print a case by its text. It must stay in the same namespace as the
// struct to be found.
std::ostream& operator<<(std::ostream& out, const MissingOptionCase& c) { return out << c.text; }

// The order of reading shows in the last column: with -vm missing, the backup type has already
// been logged, while the other failures come before that. A value that cannot be read, such as x12
// for the job id or 2x17 without a colon, ends with the same text as a missing option.
const MissingOptionCase kMissingOptionCases[] = {
    {Without(kStandardArgs, "j"), "GetJobId failed", false},
    {With(Without(kStandardArgs, "j"), {"-j", "x12"}), "GetJobId failed", false},
    {Without(kStandardArgs, "jt"), "GetOption failed, Option=jt", false},
    {Without(kStandardArgs, "a"), "GetApplicationId failed", false},
    {With(Without(kStandardArgs, "a"), {"-a", "2x17"}), "GetApplicationId failed", false},
    {Without(kStandardArgs, "cn"), "GetClientName failed", false},
    {Without(kStandardArgs, "f"), "GetOption failed, Option=f/t", false},
    {Without(kStandardArgs, "vm"), "GetOption failed, Option=vm", true},
};

class CommandLineFailure : public ScanJobTest, public ::testing::WithParamInterface<MissingOptionCase>
{
};
}  // namespace

// Uses a plain job of its own without a callback, since reading the command line needs none.
TEST_P(CommandLineFailure, StopsAtTheMissingOption)
{
    const MissingOptionCase& c = GetParam();
    CScanJob failing;
    failing.SetInstance("FromFactory");
    LogCapture log(0);
    testing::internal::CaptureStdout();
    CZuError error = failing.ProcessCommandLine(Args(c.args));
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(error.IsError()) << c.text;
    EXPECT_EQ(c.text, OuterText(error));
    EXPECT_EQ("", out) << c.text;
    // The job token must not reach the log on failure either, not even when a later option is the
    // one that is missing.
    EXPECT_EQ(0u, log.Count("tok-1")) << c.text << log.Dump();
    EXPECT_EQ(c.levelLogged, log.Has(0, "BackupType=2")) << c.text;
    EXPECT_EQ("FromFactory", failing.GetInstance()) << c.text;  // "vm" is read last
}

// The texts repeat, for example "GetJobId failed" for a missing and for an unreadable id, so the
// index goes into the name to keep test names unique.
INSTANTIATE_TEST_SUITE_P(ScanJob, CommandLineFailure, ::testing::ValuesIn(kMissingOptionCases),
                         [](const ::testing::TestParamInfo<MissingOptionCase>& info) {
                             return TestNames::Numbered(info.param.text, info.index);
                         });

// Covers the conversions by example: number bases, which of two options wins, and which spellings
// switch a flag on.
TEST_F(ScanJobTest, CommandLineValuesFollowTheirConversionRules)
{
    struct Case
    {
        std::vector<std::string> extra;  // replaces "-f 0x2" and adds options
        uint64_t backupType;
        const char* logged;
        bool hadoop;
        bool snapTape;
        bool prevValid;
    };
    // The prefix picks the base, so 010 is octal and gives 8, and text without digits gives 0.
    // Option -t counts only when -f is absent. In the same way -pcs alone decides when present:
    // with -pcs 1 and -pbs 0 the previous job is not valid. The package name must be spelled
    // Hadoop exactly to set the flag.
    const Case cases[] = {
        {{"-f", "0x2"}, 2, "BackupType=2", false, false, false},
        {{"-f", "010"}, 8, "BackupType=8", false, false, false},
        {{"-f", "abc"}, 0, "BackupType=0", false, false, false},
        {{"-t", "4"}, 4, "BackupType=4", false, false, false},
        {{"-f", "1", "-t", "4"}, 1, "BackupType=1", false, false, false},
        {{"-f", "4294967298"}, 4294967298ull, "BackupType=4294967298", false, false, false},
        {{"-f", "1", "-pkg", "hadoop"}, 1, "BackupType=1", false, false, false},
        {{"-f", "1", "-pkg", "Hadoop", "-snaptape"}, 1, "BackupType=1", true, true, false},
        {{"-f", "1", "-pcs", "0"}, 1, "BackupType=1", false, false, true},
        {{"-f", "1", "-pcs", "0x0"}, 1, "BackupType=1", false, false, true},
        {{"-f", "1", "-pcs", "1", "-pbs", "0"}, 1, "BackupType=1", false, false, false},
        {{"-f", "1", "-pbs", "0"}, 1, "BackupType=1", false, false, true},
        {{"-f", "1", "-pbs", "3"}, 1, "BackupType=1", false, false, false},
        {{"-f", "1", "-pcs", "abc"}, 1, "BackupType=1", false, false, false},  // no digits: not valid
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.logged + std::string(" ") + c.extra.back());
        // A new job for each case, so that a flag set by one command line cannot carry over into
        // the next.
        OpenJob open;
        LogCapture log(0);
        testing::internal::CaptureStdout();
        CZuError error = open.ProcessCommandLine(Args(With(Without(kStandardArgs, "f"), c.extra)));
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_FALSE(error.IsError()) << c.logged << error.AsString();
        EXPECT_EQ("", out);
        EXPECT_TRUE(log.Has(0, c.logged)) << log.Dump();
        // The job keeps all 64 bits: 4294967298, which is 2 to the power 32 plus 2, comes back
        // unchanged and is cut only later, during Configure.
        EXPECT_EQ(c.backupType, open.GetBackupType()) << c.logged;
        EXPECT_EQ(c.hadoop, open.HadoopScan()) << c.logged;
        EXPECT_EQ(c.snapTape, open.SnapTape()) << c.logged;
        EXPECT_EQ(c.prevValid, open.PrevJobValid()) << c.extra.back();
    }
    // The lower-case package name is still logged.
    OpenJob open;
    LogCapture log(0);
    testing::internal::CaptureStdout();
    ASSERT_FALSE(open.ProcessCommandLine(Args(With(kStandardArgs, {"-pkg", "hadoop"}))).IsError());
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(log.Has(0, "DistributedPkgType hadoop"));
}

// The value 4294967297 is 2 to the power 32 plus 1, so its low 32 bits are 1. Both the bag and the
// factory must see that 1, although the job itself holds the longer number.
TEST_F(ScanJobTest, BackupTypeKeepsItsLow32BitsInTheBagAndTheFactory)
{
    testing::internal::CaptureStdout();
    ASSERT_FALSE(job.ProcessCommandLine(Args(With(Without(kStandardArgs, "f"), {"-f", "4294967297"}))).IsError());
    testing::internal::GetCapturedStdout();
    ASSERT_FALSE(job.Process().IsError());
    uint32_t backupType = 0;
    EXPECT_FALSE(Bag()->Read("backupType", backupType).IsError());
    EXPECT_EQ(1u, backupType);
    // Entry 0 is the request for the scanner options, so the factory request is entry 1.
    EXPECT_EQ("GetFileNameFactory 1 " + SubclientFolder(), journal->calls.at(1));
    EXPECT_EQ(SubclientFolder() + "/NumColTot3.qdf", job.GetFileNameFactory()->WorkUnitCollect(3));
}

namespace
{
// One way for the configuration to break, and how far it gets before that.
struct FailingStepCase
{
    const char* failing;      // the journal entry that fails
    uint32_t win32;           // number of the returned error
    const char* text;         // innermost text of the returned error
    size_t calls;             // how many journal entries were made
};

std::ostream& operator<<(std::ostream& out, const FailingStepCase& c) { return out << c.failing; }

// Number 31 comes from the doubles. The other numbers belong to errors the job raises itself, when
// a call seemed to succeed or could report no error but left nothing usable behind. The count
// includes the failing call. DropBag has the same count as LoadConfiguration because both happen
// within that one call.
const FailingStepCase kFailingStepCases[] = {
    {"GetScannerOptionsInstance", 31, "GetScannerOptionsInstance broke", 1},
    {"GetFileNameFactory", 995, "FileNameFactory not provided by TestCallback", 2},
    {"CreateStatusFile", 31, "CreateStatusFile broke", 3},
    {"initJobControl", 31, "initJobControl broke", 4},
    {"LoadConfiguration", 31, "LoadConfiguration broke", 5},
    {"DropBag", 995, "Bag is not initialized by ScannerOptions", 5},
    {"GetPostProcessingOptionsInstance", 31, "GetPostProcessingOptionsInstance broke", 6},
    {"EmptyPostProcessingOptions", 14, "PostProcessingOptions not provided by TestCallback", 6},
    {"PostProcessing.LoadConfiguration", 31, "PostProcessing.LoadConfiguration broke", 7},
};

class FailingConfigurationStep : public ScanJobTest, public ::testing::WithParamInterface<FailingStepCase>
{
};
}  // namespace

// Whichever collaborator fails, the job must make no further calls, keep the original error as the
// innermost frame, wrap it in the configure text and mark the phase as failed.
TEST_P(FailingConfigurationStep, StopsWithItsText)
{
    const FailingStepCase& c = GetParam();
    JournalPtr failingJournal = std::make_shared<Journal>();
    // The journal must know the failing name before Process runs; the options inside the callback
    // consult the same object.
    failingJournal->failing.insert(c.failing);
    auto failingCallback = std::make_shared<TestCallback>(failingJournal);
    CScanJob failing;
    failing.SetScanJobCallback(failingCallback);
    testing::internal::CaptureStdout();
    ASSERT_FALSE(failing.ProcessCommandLine(Args(kStandardArgs)).IsError());
    testing::internal::GetCapturedStdout();

    LogCapture log(0);
    CZuError error = failing.Process();
    ASSERT_TRUE(error.IsError()) << c.failing;
    // The number must survive the wrapping, so callers can still tell the cause after Process has
    // added its own frames.
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, c.win32)) << c.failing << " " << error.AsString();
    const std::vector<std::string> frames = Frames(error);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(c.text, frames.front()) << c.failing;
    EXPECT_TRUE(HasFrameText(error, "Failed to configure scan job; terminating, ScanJob=ScanJob")) << c.failing;
    EXPECT_EQ("", frames.back()) << c.failing;  // one more location, no text
    EXPECT_EQ(c.calls, failingJournal->calls.size()) << c.failing;
    const std::vector<std::string> expected = FullConfigure(CAgentHome::JobResultsRoot() + "/2_17");
    // Checks that the calls made are the beginning of the full sequence. This form of std::equal
    // needs the second list to be at least as long as the first; it has seven entries, and no case
    // expects more than seven calls.
    EXPECT_TRUE(std::equal(failingJournal->calls.begin(), failingJournal->calls.end(), expected.begin()))
        << c.failing;
    EXPECT_TRUE(failing.isFailPhaseSet()) << c.failing;
    EXPECT_TRUE(log.HasPart(-1, "Error=")) << c.failing;

    // Keys 2 to 5 go in before the loading, 6 to 13 only after it succeeded; "JR:client" last.
    CBagPtr bag = failingCallback->options->GetConfigurationBag();
    // In the DropBag case the options no longer have a bag, so there are no keys to look at.
    if (!bag)
        return;
    // The sixth call is the request for the post-processing options, which is made only after the
    // settings were loaded and a bag was found.
    const bool loaded = c.calls >= 6;
    EXPECT_EQ(c.calls >= 5, bag->Exists("IsPrevJobValid")) << c.failing;
    EXPECT_EQ(loaded, bag->Exists("JR:job")) << c.failing;
    // The hand-over to the callback follows the same boundary as the later keys: no bag is passed
    // on unless the loading succeeded.
    EXPECT_EQ(loaded, bool(failingCallback->GetScannerConfigurationBag())) << c.failing;
    EXPECT_FALSE(bag->Exists("JR:client")) << c.failing;
}

// Each failing name occurs once, so no index is needed, but the text has to be turned into a valid
// test name because one of them contains a dot.
INSTANTIATE_TEST_SUITE_P(ScanJob, FailingConfigurationStep, ::testing::ValuesIn(kFailingStepCases),
                         [](const ::testing::TestParamInfo<FailingStepCase>& info) {
                             return TestNames::FromText(info.param.failing);
                         });

// Three problems that stop the job before it has called a single collaborator. The first two call
// Configure directly, so the error is checked without the frames and the cleanup that Process
// adds.
TEST_F(ScanJobTest, ConfigurationFailsOnPlatformFolderAndFocusProblems)
{
    // No command line read: the client name is empty, so the focus cannot be set.
    {
        CZuError error = job.Configure();
        ASSERT_TRUE(error.IsError());
        EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidParameter));
        // An empty journal proves that the focus is set before the options are requested.
        EXPECT_TRUE(journal->calls.empty());
    }
    // The subclient folder's name is taken by a file.
    {
        testing::internal::CaptureStdout();
        ASSERT_FALSE(job.ProcessCommandLine(Args(kStandardArgs)).IsError());
        testing::internal::GetCapturedStdout();
        // Creates just the parent, so that the name 2_17 is still free for the file written next.
        ASSERT_FALSE(CAgentHome::EnsureFolder(CAgentHome::JobResultsRoot()).IsError());
        WriteFile(SubclientFolder(), "not a folder");
        CZuError error = job.Configure();
        ASSERT_TRUE(error.IsError());
        EXPECT_TRUE(journal->calls.empty());
    }
    // A job without a callback fails instead of crashing.
    {
        // This job has no client name either, yet the error is kOperationAborted and not the
        // kInvalidParameter of the first block, so the callback is checked before the focus.
        CScanJob lonely;
        CZuError error = lonely.Process();
        ASSERT_TRUE(error.IsError());
        EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kOperationAborted));
        EXPECT_TRUE(lonely.isFailPhaseSet());
    }
}
