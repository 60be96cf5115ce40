// What a user sees when the job cannot be run: a malformed command line, an application id that
// names no subclient, a subclient whose content is missing. Each case gets a clear error, a
// non-zero exit code where the phase could not start, and the job manager hears of a failed job;
// a mistake of the command line is told to nobody and writes nothing (exit code 2).
#include <gtest/gtest.h>

#include "AcceptanceHome.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool JournalHas(const std::vector<std::string>& journal, const std::string& start, const std::string& part = "")
{
    for (const std::string& line : journal)
        if (line.compare(0, start.size(), start) == 0 && Contains(line, part))
            return true;
    return false;
}

struct BadInputCase
{
    const char* name;
    std::vector<std::string> extra;  // replaces -a / adds options
    int level;
    int exitCode;
    const char* told;                // part of standard error and of the pending cause
};

TEST(AcceptanceBadInput, EachFailureIsClearAndReachesTheJobManager)
{
    const BadInputCase cases[] = {
        {"backup level out of range", {}, 3, 2, "-f takes the backup level 1 (full), 2 (incremental) or 4"},
        {"no subclient with that application id", {"-a", "2:99"}, 1, 1, "Subclient [2:99] is not defined: the kind of scan cannot be chosen"},
        {"malformed application id", {"-a", "2-17"}, 1, 2, "option -a takes an application id <realmset>:<number>"},
    };
    long long job = 100;
    for (const BadInputCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        std::vector<std::string> extra = c.extra;
        const int code = home.Scan(++job, c.level, extra);
        EXPECT_EQ(c.exitCode, code) << home.Err();
        EXPECT_TRUE(Contains(home.Err(), c.told)) << home.Err();
        const bool bMistake = c.exitCode == 2;
        EXPECT_EQ(!bMistake, Contains(home.Err(), "The failure was sent to the job manager of job")) << home.Err();
        EXPECT_EQ(!bMistake, CTempAgentHome::Exists(home.Home() + "/Jobs/" + std::to_string(job))) << "the job's journal";
        const std::vector<std::string> journal = home.Journal(job);
        if (!bMistake)
        {
            EXPECT_TRUE(JournalHas(journal, "setPendingCause 0x13000359", c.told)) << testing::PrintToString(journal);
            EXPECT_TRUE(JournalHas(journal, "complete 2 1")) << testing::PrintToString(journal);
        }
        AcceptanceHome::Outcome(std::string(c.name) + ": exit " + std::to_string(code) + ", " +
                                home.Err().substr(0, home.Err().find('\n')));
    }
}
}  // namespace

namespace
{
// The command line as a person writes it, with the mistakes people make: each is refused before
// the phase starts, with exit code 2 and what is wrong, and writes nothing: no journal, no folder.
TEST(AcceptanceBadInput, CommandLineMistakesAreRefusedBeforeThePhase)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> arguments;  // after "-vm Instance001 -j <job> -jt token"
        const char* told;
        bool bOwnPointer = false;            // `told` names the command to run: no "(see --help)" besides
    };
    const Case cases[] = {
        {"no backup level", {"-cn", "c1", "-a", "2:17"},
         "-f is missing: it takes the backup level 1 (full), 2 (incremental) or 4 (differential)"},
        // The level is decimal: "0x1" is no level.
        {"a backup level in hexadecimal", {"-cn", "c1", "-a", "2:17", "-f", "0x1"},
         "option -f takes the backup level 1 (full), 2 (incremental) or 4 (differential), not [0x1]"},
        {"an option no job reads", {"-cn", "c1", "-a", "2:17", "-f", "1", "-bogus"}, "unknown option -bogus: no job reads it"},
        {"a misspelt option", {"-cn", "c1", "-a", "2:17", "-f", "2", "-incimg"}, "unknown option -incimg: no job reads it"},
        {"an argument standing alone", {"-cn", "c1", "-a", "2:17", "-f", "1", "full"},
         "unexpected argument [full]: options are \"-name value\" or \"-name\""},
        {"a client that is not defined", {"-cn", "nosuch", "-a", "2:17", "-f", "1"},
         "-cn names no defined client: [nosuch] (skerro-admin list shows the clients)", true},
        {"another client's subclient", {"-cn", "c2", "-a", "2:17", "-f", "1"},
         "-cn [c2] is not the client of subclient 2:17, which belongs to client [c1]"},
        // A job kind without an option it cannot run without, and two kinds at once.
        {"VM content indexing without its mount document", {"-cn", "c1", "-a", "2:17", "-f", "1", "-vmCI"},
         "-vmCI needs -vmMountXML <path>: the VM mount document"},
        {"VM catalog without its mount document", {"-cn", "c1", "-a", "2:17", "-f", "1", "-vmCatalog"},
         "-vmCatalog needs -vmMountXML <path>: the VM mount document"},
        {"a mount document without a path", {"-cn", "c1", "-a", "2:17", "-f", "1", "-vmCI", "-vmMountXML", ""},
         "-vmMountXML needs a value: the VM mount document"},
        {"a snapshot catalog without its data mover", {"-cn", "c1", "-a", "2:17", "-f", "2", "-snap", "--snapRefTime", "1000"},
         "-snap needs -dm <data mover>: the data mover that serves the snapshot job"},
        {"a snapshot catalog without the snapshot's time", {"-cn", "c1", "-a", "2:17", "-f", "2", "-snap", "-dm", "dm1"},
         "-snap needs --snapRefTime <seconds>: the snapshot's time"},
        {"a deferred catalog without its snapshot job", {"-cn", "c1", "-a", "2:17", "-f", "2", "-snap", "-dc", "-pcj", "0", "-dm", "dm1"},
         "-snap -dc needs -sjid <job id>: the snapshot job it catalogs"},
        {"a deferred catalog without the earlier catalog", {"-cn", "c1", "-a", "2:17", "-f", "2", "-snap", "-dc", "-sjid", "7400", "-dm", "dm1"},
         "-snap -dc needs -pcj <job id>: the snapshot job cataloged before it, 0 for none"},
        {"a snapshot copy without its data mover", {"-cn", "c1", "-a", "2:17", "-f", "1", "-snaptape", "-sjid", "7001"},
         "-snaptape needs -dm <data mover>: the data mover that serves the snapshot job"},
        {"a snapshot copy without its snapshot job", {"-cn", "c1", "-a", "2:17", "-f", "1", "-snaptape", "-dcs", "-dm", "dm1"},
         "-snaptape needs -sjid <job id>: the snapshot job it copies"},
        {"a block-level offline catalog without its source job", {"-cn", "c1", "-a", "2:17", "-f", "2", "-BlkOfflineCat", "-d", "dm1"},
         "-BlkOfflineCat needs -srcJob <job id>: the job whose images it catalogs"},
        {"a block-level offline catalog without its data mover", {"-cn", "c1", "-a", "2:17", "-f", "2", "-BlkOfflineCat", "-srcJob", "7000"},
         "-BlkOfflineCat needs -d <data mover>: the data mover that serves that job"},
        {"a snapshot catalog and a snapshot copy", {"-cn", "c1", "-a", "2:17", "-f", "2", "-snap", "-snaptape", "--snapRefTime", "1000", "-sjid", "7001", "-dm", "dm1"},
         "-snap and -snaptape choose different job kinds: give one of them"},
        {"an archiving scan and VM content indexing", {"-cn", "c1", "-a", "2:17", "-f", "1", "-stub", "-vmCI", "-vmMountXML", "/m.xml"},
         "-stub and -vmCI choose different job kinds: give one of them"},
        {"an ad-hoc file analytics job", {"-cn", "c1", "-a", "2:17", "-f", "1", "-fla", "-adhoc"},
         "-adhoc is an option of the file-system scan, and -fla chooses another job kind: give one of them"},
        {"an ad-hoc index backup", {"-cn", "c1", "-a", "2:17", "-f", "1", "-pkg", "solr", "-adhoc"},
         "-adhoc is an option of the file-system scan, and -pkg Solr chooses another job kind: give one of them"},
    };
    long long job = 200;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        ASSERT_TRUE(home.DefineClient("c2")) << home.Err();
        std::vector<std::string> arguments = {"-vm", "Instance001", "-j", std::to_string(++job), "-jt", "token"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        EXPECT_EQ(2, home.Skerro(arguments)) << home.Err();
        EXPECT_EQ(0u, home.Err().find(std::string("skerro: ") + c.told + (c.bOwnPointer ? "" : " (see --help)") + "\n"))
            << home.Err();
        EXPECT_FALSE(Contains(home.Err(), "job manager")) << home.Err();
        EXPECT_EQ("", home.Out());
        EXPECT_FALSE(CTempAgentHome::Exists(home.Home() + "/Jobs/" + std::to_string(job))) << "the mistake wrote the job's journal";
        // Nothing was scanned, and no folder was made for the job's results.
        EXPECT_FALSE(CTempAgentHome::Exists(home.Results() + "/CollectTot1.qdf"));
        EXPECT_FALSE(CTempAgentHome::Exists(home.Home() + "/JobResults/jobs/" + std::to_string(job)));
        AcceptanceHome::Outcome(std::string(c.name) + ": exit 2, " + home.Err().substr(0, home.Err().find('\n')));
    }
}

// The help a person reads first: every option that exists, with a full and an incremental to copy.
TEST(AcceptanceBadInput, HelpListsTheOptionsAndAFullAndAnIncremental)
{
    AcceptanceHome home;
    EXPECT_EQ(0, home.Skerro({"--help"}));
    for (const char* text : {"-r <seconds>", "-lf <job id>", "-li <job id>", "-ls <job id>", "-incimage ", "-skipMountPath",
                             "-adhoc", "-pcs <status>", "-snaptape", "--log-level <n>",
                             "skerro -vm Instance001 -j 1001 -jt <token> -cn demo -a 2:17 -f 1\n",
                             "skerro -vm Instance001 -j 1002 -jt <token> -cn demo -a 2:17 -f 2 -incimage -r <seconds> -lf 1001\n"})
        EXPECT_TRUE(Contains(home.Out(), text)) << text << "\n" << home.Out();
    // "-lf 0" is the job manager's word for no last full job: said where -lf is described, as
    // -pcj says its own.
    for (const char* option : {"-lf <job id>", "-pcj <job id>"})
    {
        const size_t at = home.Out().find(std::string("  ") + option);
        ASSERT_NE(std::string::npos, at) << option << "\n" << home.Out();
        const std::string line = home.Out().substr(at, home.Out().find('\n', at) - at);
        EXPECT_TRUE(Contains(line, "0: none") || Contains(line, "0 or less: none")) << line;
    }
}
}  // namespace
