// The host programs as their own processes: skerro-test (the host with scripted test kinds)
// for every exit code and message, the product skerro for what it leaves out and for the first
// run of a new user, and skerro-admin for its messages.
#include "EntryFixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ostream>

#include "Platform/Config/CServerFixtures.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/JobManager/CJobScript.h"

#if !defined(SKERRO_HOST_PROGRAM) || !defined(SKERRO_PRODUCT_PROGRAM) || !defined(SKERRO_ADMIN_PROGRAM)
#error "SKERRO_HOST_PROGRAM (skerro-test), SKERRO_PRODUCT_PROGRAM (skerro) and SKERRO_ADMIN_PROGRAM name the programs"
#endif

namespace entry
{
namespace
{
const char* const kOutcome = "skerro-test: scan phase finished; outcome sent to the job manager\n";

class EntryHostTest : public EntryFixture
{
protected:
    int Run(const char* program, const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return RunProgram(argv, m_out, m_err);
    }
    int Skerro(const std::vector<std::string>& arguments) { return Run(SKERRO_HOST_PROGRAM, arguments); }

    std::string Fixture(const std::string& text)
    {
        const std::string path = m_home->Path() + "/kind.txt";
        CTempAgentHome::WriteFile(path, text);
        return path;
    }

    std::vector<std::string> Job(const std::string& extra = "") const
    {
        return Split(std::string(kCommandLine) + extra);
    }

    std::string m_out;
    std::string m_err;
};

std::vector<std::string> Concat(std::vector<std::string> first, const std::vector<std::string>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST_F(EntryHostTest, HelpListsOptionsAndExitCodes)
{
    EXPECT_EQ(0, Skerro({"--help"}));
    for (const char* text : {"-vm <instance>", "-j <job id>", "-jt <token>", "-cn <client>", "-a <realmset>:<number>",
                             "-f <level>", "-r <seconds>", "-lf <job id>", "-li <job id>", "-ls <job id>", "-incimage ",
                             "-skipMountPath", "-snaptape", "Any other option is refused",
                             "skerro-test -vm Instance001 -j 1001 -jt <token> -cn demo -a 2:17 -f 1\n",
                             "skerro-test -vm Instance001 -j 1002 -jt <token> -cn demo -a 2:17 -f 2 -incimage -r <seconds> -lf 1001\n",
                             "--log-file <path>", "--log-level <n>", "--test-kind <fixture>",
                             "Exit codes:", "  0  ", "  1  ", "  2  ", "  3  "})
        EXPECT_TRUE(Contains(m_out, text)) << text;
}

// The product program ships no test code: no test kinds in its usage, none on its command line.
TEST_F(EntryHostTest, ProductKnowsNoTestKinds)
{
    EXPECT_EQ(0, Run(SKERRO_PRODUCT_PROGRAM, {"--help"}));
    EXPECT_TRUE(Contains(m_out, "Usage: skerro [host options]")) << m_out;
    EXPECT_TRUE(Contains(m_out, "Exit codes:"));
    EXPECT_FALSE(Contains(m_out, "test")) << m_out;
    EXPECT_EQ(2, Run(SKERRO_PRODUCT_PROGRAM, Concat({"--test-kind", Fixture("")}, Job())));
    EXPECT_EQ("skerro: unknown option --test-kind (see --help)\n", m_err);
    EXPECT_TRUE(Journal().empty());
}

// Tried as a new user would: a subclient made by skerro-admin reaches the engine and its outcome
// is printed and reported.
TEST_F(EntryHostTest, NewSubclientIsScannedByTheProduct)
{
    const std::string tree = m_home->Path() + "/tree";
    ASSERT_EQ(0, ::mkdir(tree.c_str(), 0750));
    CTempAgentHome::WriteFile(tree + "/file", "data");
    ASSERT_EQ(0, Admin({"client", "add", "--name", "c2"}));
    ASSERT_EQ(0, Admin({"subclient", "add", "--client", "c2", "--app", "2:30", "--content", tree}));
    EXPECT_EQ(0, Run(SKERRO_PRODUCT_PROGRAM, Split("-vm inst1 -j 4711 -jt tok -cn c2 -a 2:30 -f 1"))) << m_err;
    EXPECT_TRUE(Contains(m_out, "skerro: scan phase finished; outcome sent to the job manager")) << m_out << m_err;
    const std::vector<std::string> journal = Journal();
    ASSERT_GE(journal.size(), 2u);
    EXPECT_EQ(Complete(1, 1), journal[journal.size() - 2]) << ::testing::PrintToString(journal);
    const std::string collect = CTempAgentHome::ReadFile(m_home->Path() + "/JobResults/2_30/CollectTot1.qdf");
    // The split has taken the sizes off the lines.
    EXPECT_TRUE(Contains(collect, "*??" + tree + "/file\n")) << collect;
}

TEST_F(EntryHostTest, SucceedingTestKindPrintsItsValuesAndTheOutcome)
{
    const std::string kind = Fixture(Fixed("FailedItems = 2\nNumStreams = 3\nTotalSize = 512\nNextPhase = \" -ab 0 \"\n"));
    // Two items could not be read: a success of its own code.
    ASSERT_EQ(5, Skerro(Concat({"--test-kind", kind}, Job()))) << m_err;
    // Standard output has the outcome alone (no token, no instance); the summary closes the run on
    // standard error with what the job manager was told.
    EXPECT_EQ("skerro-test: scan phase finished; some items could not be read (see the failures below); outcome sent "
              "to the job manager\n",
              m_out);
    const std::string summary = "skerro-test: summary of job 4711 (incremental scan)\n"
                                "  items to back up  0\n"
                                "  deleted items     0\n"
                                "  folders           0\n"
                                "  bytes             512 bytes\n"
                                "  failures          2 (no failure list; the job counted them without naming them)\n"
                                "  streams           3\n"
                                "  elapsed           ";
    EXPECT_EQ(0u, m_err.find(summary)) << m_err;
    EXPECT_TRUE(Contains(m_err, "\n  results folder    " + m_home->Path() + "/JobResults/2_17\n")) << m_err;
    const std::vector<std::string> expected = {kCheckIn,
                                               kCreate,
                                               kInit,
                                               "addScanFileFailures 2",
                                               "setNumStreams 3",
                                               "setUncompBytesToXfer 512",
                                               kUpdate,
                                               PhaseText(" -ab 0 -r 1700000000"),
                                               kUpdate,
                                               Complete(1, 1),
                                               kFinished};
    EXPECT_EQ(expected, Journal());
    // The log goes to the agent's log folder by default.
    const std::string log = CTempAgentHome::ReadFile(m_home->Path() + "/Log/skerro.log");
    EXPECT_TRUE(Contains(log, "Running ScanType - [TestKindJob] CallbackType - [TestKindCallback]"));
}

TEST_F(EntryHostTest, HostOptionsAreRemovedAndTheLogGoesWhereAsked)
{
    const std::string kind = Fixture(Fixed(""));
    const std::string logFile = m_home->Path() + "/own.log";
    ASSERT_EQ(0, Skerro(Concat({"--log-level", "2", "--test-kind", kind, "--log-file", logFile}, Job()))) << m_err;
    const std::string log = CTempAgentHome::ReadFile(logFile);
    EXPECT_TRUE(Contains(log, "Process (0)"));                 // level 2
    EXPECT_FALSE(Contains(log, "unused arguments")) << log;  // no "--" option reached the job
}

// Every exit code of --help, with what the program says.
struct ExitCase
{
    const char* name;
    const char* fixture;               // test-kind fixture (after the fixed start time)
    std::vector<std::string> admin;    // extra management-server fixture
    const char* failCall;              // job-manager call scripted to fail, or null
    std::vector<std::string> arguments;
    int exitCode;
    std::vector<std::string> err;      // standard error holds each
    bool journalEmpty;
    const char* out = nullptr;         // standard output holds it
    const char* home = nullptr;        // SKERRO_HOME made refusable: "relative" or "world-writable"
};

void PrintTo(const ExitCase& c, std::ostream* os)
{
    *os << c.name;
}

class EntryHostExitTest : public EntryHostTest, public ::testing::WithParamInterface<ExitCase>
{
};

TEST_P(EntryHostExitTest, ExitCodeAndMessageMatchTheUsage)
{
    const ExitCase& c = GetParam();
    if (!c.admin.empty())
    {
        ASSERT_EQ(0, Admin(c.admin));
    }
    if (c.failCall)
    {
        ASSERT_FALSE(CJobScript::ScriptFailure(kJobId, c.failCall, 9, "job manager gone").IsError());
    }
    std::vector<std::string> arguments = {"--test-kind", Fixture(Fixed(c.fixture))};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const std::string home = m_home->Home();
    struct stat before = {};
    ASSERT_EQ(0, stat(home.c_str(), &before));
    if (c.home && std::string(c.home) == "relative")
    {
        setenv("SKERRO_HOME", "relative/home", 1);
    }
    else if (c.home)
    {
        ASSERT_EQ(0, chmod(home.c_str(), 0777));
    }
    EXPECT_EQ(c.exitCode, Skerro(arguments)) << m_err;
    setenv("SKERRO_HOME", home.c_str(), 1);
    chmod(home.c_str(), before.st_mode & 07777);
    if (c.home)
    {
        // A refused home gets nothing made in it.
        struct stat made;
        EXPECT_NE(0, lstat((home + "/Log/skerro-test.log").c_str(), &made)) << home;
        EXPECT_NE(0, lstat((home + "/Log/skerro.log").c_str(), &made)) << home;
        EXPECT_NE(0, lstat((home + "/Jobs/4711").c_str(), &made)) << home;
    }
    for (const std::string& part : c.err)
        EXPECT_TRUE(Contains(m_err, part)) << "missing [" << part << "] in\n" << m_err;
    // Causes are texts, never code locations or signatures.
    EXPECT_FALSE(Contains(m_err, ".cpp:")) << m_err;
    EXPECT_FALSE(Contains(m_err, "CZuError ")) << m_err;
    EXPECT_EQ(c.journalEmpty, Journal().empty()) << ::testing::PrintToString(Journal());
    if (c.out)
    {
        EXPECT_TRUE(Contains(m_out, c.out)) << m_out;
    }
}

const std::vector<std::string> kJobLine = {"-vm", "inst1", "-j", "4711", "-jt", "tok", "-cn", "c1", "-a", "2:17", "-f", "2"};

// The job's command line with the option's value replaced; "" leaves the option without value,
// nullptr leaves the option out.
std::vector<std::string> JobWith(const std::string& option, const char* value)
{
    std::vector<std::string> line = kJobLine;
    for (size_t i = 0; i + 1 < line.size(); ++i)
        if (line[i] == option)
        {
            if (!value)
                line.erase(line.begin() + long(i), line.begin() + long(i) + 2);
            else if (!*value)
                line.erase(line.begin() + long(i) + 1);
            else
                line[i + 1] = value;
            break;
        }
    return line;
}

const ExitCase kExits[] = {
    {"Finished", "", {}, nullptr, kJobLine, 0, {}, false, kOutcome},
    {"ToldToQuit", "Quit = true\nRun = win32 995 stopped\n", {}, nullptr, kJobLine, 7, {}, false,
     "skerro-test: scan phase stopped; the job manager told the job to quit, so no outcome was sent"},
    {"NothingToReport", "", {}, nullptr, Concat(kJobLine, {"-vmCI", "-vmMountXML", "/mount.xml"}), 0, {}, false,
     "skerro-test: scan phase ended; its kind sends no outcome to the job manager"},
    // A job kind without an option it cannot run without, or two job kinds at once: a mistake of
    // the command line, said before the phase.
    {"KindWithoutItsOption", "", {}, nullptr, Concat(kJobLine, {"-vmCI"}), 2,
     {"skerro-test: -vmCI needs -vmMountXML <path>: the VM mount document (see --help)\n"},
     true},
    {"TwoJobKinds", "", {}, nullptr, Concat(kJobLine, {"-snap", "-snaptape", "--snapRefTime", "1000", "-sjid", "7001", "-dm", "dm1"}), 2,
     {"skerro-test: -snap and -snaptape choose different job kinds: give one of them (see --help)\n"},
     true},
    {"FailedPhaseWasSent", "Run = win32 5 no access\n", {}, nullptr, kJobLine, 4,
     {"skerro-test: scan phase failed; failure sent to the job manager: no access\n",
      "skerro-test: summary of job 4711 (incremental scan, failed)\n  items to back up  none: the phase failed\n"},
     false},
    {"MissingInstance", "", {}, nullptr, JobWith("-vm", nullptr), 2,
     {"skerro-test: -vm is missing: it takes the agent instance (see --help)\n"}, true},
    {"MissingClientName", "", {}, nullptr, JobWith("-cn", nullptr), 2,
     {"skerro-test: -cn is missing: it takes the client name (see --help)\n"},
     true},
    {"MissingApplicationId", "", {}, nullptr, JobWith("-a", nullptr), 2,
     {"skerro-test: -a is missing: it takes the application id <realmset>:<number> (see --help)\n"},
     true},
    // Help takes nothing more after other words either: a mistake, nothing run or told.
    {"HelpAfterTheJobLine", "", {}, nullptr, Concat(kJobLine, {"--help"}), 2,
     {"skerro-test: --help takes no other argument, not [--test-kind] (see --help)\n"}, true},
    {"MalformedApplicationId", "", {}, nullptr, JobWith("-a", "2-17"), 2,
     {"skerro-test: option -a takes an application id <realmset>:<number>, each a decimal number from 0 to 4294967295, "
      "not [2-17] (see --help)\n"},
     true},
    {"UnknownSubclient", "", {}, nullptr, JobWith("-a", "2:99"), 1,
     {"skerro-test: failed: Subclient [2:99] is not defined: the kind of scan cannot be chosen\n"
      "  what to do: Define the subclient first",
      "  The failure was sent to the job manager of job 4711.\n"},
     false},
    {"TypeRefused", "", {"subclient", "edit", "--app", "2:17", "--set", "backupSet.dedicated=true"}, nullptr, kJobLine, 1,
     {"skerro-test: refused: the scan of a dedicated backup set (subclient setting backupSet.dedicated) is not available "
      "on this platform\n",
      "  what to do: Make the subclient's backup set one that is not dedicated: skerro-admin subclient edit --app 2:17 "
      "--set backupSet.dedicated=false, then run the job again.\n",
      "nothing was sent to the job manager"},
     true},
    {"IndexV2Refused", "", {"subclient", "option", "--app", "2:17", "indexingV2=false"}, nullptr, kJobLine, 1,
     {"skerro-test: refused: IndexV2 is not enabled, scan will fallback to old method, ScanJobType=[FileSystem]\n",
      "\"indexingV2\" decides it", "skerro-admin subclient option --app 2:17 indexingV2=true"},
     true},
    {"JobIdZero", "", {}, nullptr, JobWith("-j", "0"), 2,
     {"skerro-test: option -j takes a decimal number from 1 to 9223372036854775807 (job ids start at 1), not [0]"},
     true},
    {"JobManagerGaveNoClient", "", {}, "createInstance", kJobLine, 1,
     {"skerro-test: failed: The job manager of job 4711 cannot be called\n"
      "  cause: job manager gone\n"},
     false},
    {"CompletionNotAccepted", "", {}, "complete", kJobLine, 1,
     {"skerro-test: failed: the outcome of job 4711 could not be sent to the job manager\n  cause: job manager gone\n"},
     false},
    {"LevelOutOfRange", "", {}, nullptr, JobWith("-f", "99"), 2,
     {"skerro-test: option -f takes the backup level 1 (full), 2 (incremental) or 4 (differential), not [99]"},
     true},
    // A package type no job kind reads is a value out of range, named with the ones there are.
    {"PackageUnknown", "", {}, nullptr, Concat(kJobLine, {"-pkg", "Bogus"}), 2,
     {"skerro-test: option -pkg takes a package type, Hadoop or Solr, not [Bogus] (see --help)\n"}, true},
    {"LevelNotANumber", "", {}, nullptr, JobWith("-f", "abc"), 2, {"-f takes the backup level", "not [abc]"}, true},
    {"LevelWithoutValue", "", {}, nullptr, JobWith("-f", ""), 2,
     {"skerro-test: -f needs a value: the backup level 1 (full), 2 (incremental) or 4 (differential)"},
     true},
    {"OtherLevelOptionChecked", "", {}, nullptr, Concat(JobWith("-f", nullptr), {"-t", "3"}), 2,
     {"skerro-test: option -t takes the backup level", "not [3]"}, true},
    {"LevelMissing", "", {}, nullptr, JobWith("-f", nullptr), 2,
     {"skerro-test: -f is missing: it takes the backup level 1 (full), 2 (incremental) or 4 (differential) (see --help)\n"},
     true},
    {"UnknownOption", "", {}, nullptr, Concat(kJobLine, {"-bogus"}), 2,
     {"skerro-test: unknown option -bogus: no job reads it (see --help)\n"},
     true},
    {"ArgumentStandingAlone", "", {}, nullptr, Concat(kJobLine, {"extra"}), 2,
     {"skerro-test: unexpected argument [extra]: options are \"-name value\" or \"-name\""}, true},
    {"UndefinedClient", "", {}, nullptr, JobWith("-cn", "nosuch"), 2,
     {"skerro-test: -cn names no defined client: [nosuch] (skerro-admin list shows the clients)"}, true},
    {"ClientOfAnotherSubclient", "", {"client", "add", "--name", "c2"}, nullptr, JobWith("-cn", "c2"), 2,
     {"skerro-test: -cn [c2] is not the client of subclient 2:17, which belongs to client [c1]"}, true},
    {"UnknownHostOption", "", {}, nullptr, Concat({"--verbose"}, kJobLine), 2, {"unknown option --verbose"}, true},
    {"MalformedFixture", "NumStreams = many\n", {}, nullptr, kJobLine, 2, {"skerro-test: failed: "}, true},
    {"RelativeAgentHome", "", {}, nullptr, kJobLine, 1,
     {"skerro-test: failed: SKERRO_HOME [relative/home] is a relative path; the agent home must be given as an "
      "absolute path\n"},
     true, nullptr, "relative"},
    // The mistake is found before the agent home is looked at: said alone, exit 2; the refused
    // home is not even named.
    {"MistakeBeforeARefusedAgentHome", "", {}, nullptr, JobWith("-a", "2x17"), 2,
     {"skerro-test: option -a takes an application id <realmset>:<number>, each a decimal number from 0 to 4294967295, "
      "not [2x17] (see --help)\n"},
     true, nullptr, "relative"},
    // A full reads no reference time or earlier job from the command line (its deleted items are
    // those gone since the subclient's latest image): what names them is said to be ignored, and
    // the job runs.
    {"FullWithReferenceTime", "", {}, nullptr, Concat(JobWith("-f", "1"), {"-r", "1700000000", "-lf", "4000"}), 0,
     {"skerro-test: warning: -r, -lf are ignored: a full backup (-f 1) collects every item; the deleted items it lists are those gone "
      "since the subclient's latest image\n"},
     false, kOutcome},
    // "-dc" is read with "-snap": alone it is said to be ignored, and the job runs.
    {"DeferredCatalogWithoutSnapshot", "", {}, nullptr, Concat(kJobLine, {"-dc"}), 0,
     {"skerro-test: warning: -dc is ignored: it makes a snapshot catalog deferred, with -snap (see --help)\n"}, false,
     kOutcome},
    // So is every switch without the one it goes with: each said on its own line.
    {"SwitchesWithoutTheirCompanions", "", {}, nullptr, Concat(kJobLine, {"-BlockLevel", "-SolrC", "-t", "2"}), 0,
     {"skerro-test: warning: -BlockLevel is ignored: it makes a snapshot catalog block-level, with -snap (see --help)\n"
      "skerro-test: warning: -SolrC is ignored: it makes an index backup a SolrCloud one, with -pkg Solr (see --help)\n"
      "skerro-test: warning: -t is ignored: -f gives the backup level (see --help)\n"},
     false, kOutcome},
    {"WorldWritableAgentHome", "", {}, nullptr, kJobLine, 1,
     {"skerro-test: failed: The agent home [", "] is writable by every user; it holds settings and job tokens"},
     true, nullptr, "world-writable"},
    {"UnexpectedException", "HostThrows = host broke\n", {}, nullptr, kJobLine, 3,
     {"skerro-test: failed: unexpected exception: host broke\n"}, true},
};

INSTANTIATE_TEST_SUITE_P(Exits, EntryHostExitTest, ::testing::ValuesIn(kExits),
                         [](const ::testing::TestParamInfo<ExitCase>& info) { return info.param.name; });

// A phase that fails before the scan engine reaches the job manager (no job type, no subclient)
// is still reported to it: the job does not wait for a phase that never reports. A mistake of the
// command line is told to nobody and writes no journal (exit code 2).
TEST_F(EntryHostTest, FailuresBeforeThePhaseReachTheJobManager)
{
    ::unlink(CJobJournal::JournalFile(kJobId).c_str());
    EXPECT_EQ(2, Skerro(Concat({"--test-kind", Fixture("")}, JobWith("-f", "99"))));
    EXPECT_TRUE(Journal().empty()) << ::testing::PrintToString(Journal());
    const std::vector<std::pair<std::vector<std::string>, const char*>> cases = {
        {JobWith("-a", "2:99"), "Subclient [2:99] is not defined: the kind of scan cannot be chosen"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.second);
        ::unlink(CJobJournal::JournalFile(kJobId).c_str());
        EXPECT_NE(0, Skerro(Concat({"--test-kind", Fixture("")}, c.first)));
        const std::vector<std::string> journal = Journal();
        ASSERT_GE(journal.size(), 2u) << ::testing::PrintToString(journal);
        EXPECT_EQ(0u, journal[journal.size() - 2].find("setPendingCause 0x13000359 \"")) << journal[journal.size() - 2];
        EXPECT_TRUE(Contains(journal[journal.size() - 2], c.second)) << journal[journal.size() - 2];
        EXPECT_EQ(Complete(2, 1), journal.back());
    }
}

// The journal's run header keeps the options a job reads as given; any other word, which may be a
// secret typed in the wrong place, is "<word>". A command line that no job reads is a mistake,
// which writes no journal at all.
TEST_F(EntryHostTest, TheJournalKeepsNoWordThatNoJobReads)
{
    const std::string kind = Fixture(Fixed(""));
    const struct
    {
        const char* name;
        std::vector<std::string> extra;
        int code;
    } cases[] = {
        {"a word standing alone", {"S3CRET-alone"}, 2},
        {"an unknown option and its value", {"-pasword", "S3CRET-value"}, 2},
        {"a word after a switch that takes none", {"-incimage", "S3CRET-after"}, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ::unlink(CJobJournal::JournalFile(kJobId).c_str());
        EXPECT_EQ(c.code, Skerro(Concat(Concat({"--test-kind", kind}, kJobLine), c.extra))) << m_err;
        std::vector<std::string> lines;
        const CZuError readError = CJobJournal::ReadAllLines(kJobId, lines);
        if (c.code == 2)
        {
            EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
            continue;
        }
        ASSERT_FALSE(readError.IsError()) << readError.AsString();
        const std::vector<std::string> headers = CJobJournal::ReadRunHeaders(kJobId);
        ASSERT_EQ(1u, headers.size()) << ::testing::PrintToString(lines);
        // The known options as given (the token masked), the host's own too.
        EXPECT_TRUE(Contains(headers[0], "\"--test-kind\" \"" + kind + "\" \"-vm\" \"inst1\" \"-j\" \"4711\" \"-jt\" \"*\" "
                                         "\"-cn\" \"c1\" \"-a\" \"2:17\" \"-f\" \"2\""))
            << headers[0];
        EXPECT_TRUE(Contains(headers[0], "\"<word>\"")) << headers[0];
        for (const std::string& line : lines)
            EXPECT_FALSE(Contains(line, "S3CRET")) << line;
    }
}

TEST_F(EntryHostTest, MalformedHostOptionsExitWithTwo)
{
    const std::vector<std::vector<std::string>> cases = {
        {"--test-kind"},
        Concat({"--log-level", "loud"}, Job()),
        Concat({"--test-kind", m_home->Path() + "/missing.txt"}, Job()),
    };
    for (const std::vector<std::string>& arguments : cases)
    {
        EXPECT_EQ(2, Skerro(arguments)) << arguments[0];
        EXPECT_FALSE(m_err.empty());
        EXPECT_TRUE(Journal().empty());
    }
}

// skerro-admin prints its own message; log lines (process, thread, function) go to its log.
TEST_F(EntryHostTest, AdminErrorsAreMessagesNotLogLines)
{
    CTempAgentHome::WriteFile(CServerFixtures::SubclientFile(2, 17), "{ \"realmset\": ");
    EXPECT_EQ(1, Run(SKERRO_ADMIN_PROGRAM, {"show", "subclient", "2:17"}));
    EXPECT_EQ(0u, m_err.find("skerro-admin: ")) << m_err;
    EXPECT_FALSE(Contains(m_err, "CZuError")) << m_err;
    EXPECT_FALSE(Contains(m_err, ".cpp:")) << m_err;
    EXPECT_EQ(2, Run(SKERRO_ADMIN_PROGRAM, {"client", "set", "--name", "c1", "tidemarch=banana"}));
    EXPECT_EQ(0u, m_err.find("skerro-admin: ")) << m_err;
}
}  // namespace
}  // namespace entry
