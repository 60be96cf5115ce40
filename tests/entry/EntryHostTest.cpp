// The host program skerro, run as its own process.
#include "EntryFixture.h"

#include "Platform/JobManager/CJobJournal.h"

#ifndef SKERRO_HOST_PROGRAM
#error "SKERRO_HOST_PROGRAM names the skerro program under test"
#endif

namespace entry
{
namespace
{
const char* const kOutcome = "skerro: scan phase finished; outcome sent to the job manager\n";

class EntryHostTest : public EntryFixture
{
protected:
    int Skerro(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv = {SKERRO_HOST_PROGRAM};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return RunProgram(argv, m_out, m_err);
    }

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

TEST_F(EntryHostTest, HelpListsOptionsAndExitCodes)
{
    EXPECT_EQ(0, Skerro({"--help"}));
    for (const char* text : {"-vm <instance>", "-j <job id>", "-jt <token>", "-cn <client>", "-a <realmset>:<number>",
                             "-f <level>", "--log-file <path>", "--log-level <n>", "--test-kind <fixture>",
                             "Exit codes:", "  0  ", "  1  ", "  2  ", "  3  "})
        EXPECT_NE(std::string::npos, m_out.find(text)) << text;
}

TEST_F(EntryHostTest, SucceedingTestKindPrintsItsValuesAndTheOutcome)
{
    const std::string kind = Fixture(Fixed("FailedItems = 2\nNumStreams = 3\nTotalSize = 512\nNextPhase = \" -ab 0 \"\n"));
    ASSERT_EQ(0, Skerro(Concat({"--test-kind", kind}, Job()))) << m_err;
    EXPECT_EQ(std::string("Instance=inst1\nJobToken=tok\nBackupType=2\n") + kOutcome, m_out);
    EXPECT_EQ("", m_err);
    const std::vector<std::string> expected = {"uxsvc_checkin \"skerro_4711\"",
                                               "createInstance \"keyhub\" 4711 0 4 0 \"*\"",
                                               "Init2 4711 \"keyhub\" 1 4",
                                               "addScanFileFailures 2",
                                               "setNumStreams 3",
                                               "setUncompBytesToXfer 512",
                                               "updateInfo 0",
                                               PhaseText(" -ab 0  -r 1700000000"),
                                               "updateInfo 0",
                                               Complete(1, 1),
                                               "finishedWorkWithoutExit 120000"};
    EXPECT_EQ(expected, Journal());
    // The log goes to the agent's log folder by default.
    const std::string log = CTempAgentHome::ReadFile(m_home->Path() + "/Log/skerro.log");
    EXPECT_NE(std::string::npos, log.find("Running ScanType - [TestKindJob] CallbackType - [TestKindCallback]"));
}

TEST_F(EntryHostTest, HostOptionsAreRemovedAndTheLogGoesWhereAsked)
{
    const std::string kind = Fixture(Fixed(""));
    const std::string logFile = m_home->Path() + "/own.log";
    ASSERT_EQ(0, Skerro(Concat({"--log-level", "2", "--test-kind", kind, "--log-file", logFile}, Job()))) << m_err;
    const std::string log = CTempAgentHome::ReadFile(logFile);
    EXPECT_NE(std::string::npos, log.find("Process (0)"));                 // level 2
    EXPECT_EQ(std::string::npos, log.find("unused arguments")) << log;  // no "--" option reached the job
}

TEST_F(EntryHostTest, FailingPhaseIsStillAFinishedPhase)
{
    const std::string kind = Fixture(Fixed("Run = event 0x13000257\n"));
    ASSERT_EQ(0, Skerro(Concat({"--test-kind", kind}, Job()))) << m_err;
    EXPECT_NE(std::string::npos, m_out.find(kOutcome));
    const std::vector<std::string> journal = Journal();
    ASSERT_GE(journal.size(), 3u);
    EXPECT_EQ("setPendingCause 0x13000257 \"CLIENTSCAN\" \"\" \"\" \"\"", journal[journal.size() - 3]);
    EXPECT_EQ(Complete(2, 1), journal[journal.size() - 2]);
}

// Refusals before the job-manager client exists: the error, a non-zero exit, an empty journal.
TEST_F(EntryHostTest, RefusalsPrintTheErrorAndLeaveTheJournalEmpty)
{
    const std::string kind = Fixture(Fixed(""));
    struct Case
    {
        std::vector<std::string> arguments;
        const char* out;
        const char* err;
    } cases[] = {
        {Split("-j 4711 -jt tok -cn c1 -a 2:17 -f 2"), "",
         "skerro: failed: Option -vm not found: GetOption failed, Option=vm\n"},
        {Split("-vm inst1 -j 4711 -jt tok -cn c1 -a 2:99 -f 2"), "Instance=inst1\n",
         "skerro: failed: Failed to determine scan job type\n"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(1, Skerro(Concat({"--test-kind", kind}, c.arguments)));
        EXPECT_EQ(c.out, m_out);
        EXPECT_EQ(c.err, m_err);
        EXPECT_TRUE(Journal().empty());
    }

    ASSERT_EQ(0, Admin({"subclient", "edit", "--app", "2:17", "--set", "backupSet.dedicated=true"}));
    EXPECT_EQ(1, Skerro(Concat({"--test-kind", kind}, Job())));
    EXPECT_EQ("skerro: failed: Scan job [BackupSetJob] not supported in scan mode V2, yet\n", m_err);
    EXPECT_TRUE(Journal().empty());

    ASSERT_EQ(0, Admin({"subclient", "edit", "--app", "2:17", "--set", "backupSet.dedicated=false"}));
    ASSERT_EQ(0, Admin({"subclient", "option", "--app", "2:17", "indexingV2=false"}));
    EXPECT_EQ(1, Skerro(Concat({"--test-kind", kind}, Job())));
    EXPECT_EQ("skerro: failed: IndexV2 is not enabled, scan will fallback to old method, ScanJobType=[FileSystem]\n",
              m_err);
    EXPECT_TRUE(Journal().empty());
}

TEST_F(EntryHostTest, MalformedHostOptionsExitWithTwo)
{
    const std::string bad = Fixture("NumStreams = many\n");
    const std::vector<std::vector<std::string>> cases = {
        Concat({"--verbose"}, Job()),
        {"--test-kind"},
        Concat({"--log-level", "loud"}, Job()),
        Concat({"--test-kind", bad}, Job()),
        Concat({"--test-kind", m_home->Path() + "/missing.txt"}, Job()),
    };
    for (const std::vector<std::string>& arguments : cases)
    {
        EXPECT_EQ(2, Skerro(arguments)) << arguments[0];
        EXPECT_FALSE(m_err.empty());
        EXPECT_TRUE(Journal().empty());
    }
}
}  // namespace
}  // namespace entry
