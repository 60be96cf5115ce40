// What the programs say besides the phase's outcome: a log that cannot be written is said once
// (the developer's log stays off standard error), a command-line mistake makes nothing in the
// agent home, every malformed option value is a mistake (exit 2), an ad-hoc job hands on no next
// incremental, the advice names the command or folder it is about, and a run with unreadable
// items names the first of them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <cstdio>
#include <cstring>
#include <string>
#include <set>
#include <vector>

#include "AcceptanceHome.h"
#include "CScopedVariable.h"
#include "MountedRun.h"
#include "Scan/CJobCommandLineOptions.h"
#include "support/RunProgram.h"
#include "support/RunProgramWithInput.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line))
        lines.push_back(line);
    return lines;
}

}  // namespace

// A log that cannot be written is said once, with its path and the system's answer; standard
// error holds nothing else but the summary (no log line, no code location), and the scan runs.
TEST(AcceptanceHostMessages, ALogThatCannotBeWrittenIsSaidOnce)
{
    struct Case
    {
        const char* name;
        bool logIsAFile;          // <home>/Log is a file
        const char* answer;       // the system's answer named (nullptr: the missing folder)
    };
    const Case cases[] = {
        {"the agent home's Log is a file", true, "/Log] is not a folder); the run goes on without a log\n"},
        // The folder that is missing is named, not the file.
        {"--log-file in a missing folder", false, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        CTempAgentHome::WriteFile(home.Tree() + "/file", "data");
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        std::vector<std::string> extra;
        std::string log = home.Home() + "/Log/skerro.log";
        std::string answer = c.answer ? c.answer : "";
        if (c.logIsAFile)
        {
            std::error_code ignored;
            std::filesystem::remove_all(home.Home() + "/Log", ignored);
            CTempAgentHome::WriteFile(home.Home() + "/Log", "not a folder");
        }
        else
        {
            log = home.Base() + "/missing/skerro.log";
            extra = {"--log-file", log};
            answer = "(The folder [" + home.Base() + "/missing] does not exist)";
        }
        ASSERT_EQ(0, home.Scan(1001, 1, extra)) << home.Err();
        const std::string err = home.Err();
        EXPECT_EQ(1u, AcceptanceHome::CountOf(err, "cannot be written")) << err;
        EXPECT_TRUE(Contains(err, "skerro: the log file " + log + " cannot be written (")) << err;
        EXPECT_TRUE(Contains(err, answer)) << err;
        // The summary's lines and the one notice: each starts with the program's name or blanks.
        for (const std::string& line : Lines(err))
            EXPECT_TRUE(line.compare(0, 8, "skerro: ") == 0 || line.compare(0, 2, "  ") == 0) << line;
        AcceptanceHome::Outcome(std::string(c.name) + ": " + std::to_string(Lines(err).size()) + " lines on standard error");
    }
}

// A command-line mistake or a refused command of skerro-admin and skerro-hsm writes nothing: no
// log folder, no log, in a named agent home and in the default one of an unprivileged user; an
// agent home that was not there is not there after it either.
TEST(AcceptanceHostMessages, MistakesAndRefusalsMakeNoLog)
{
    struct Case
    {
        const char* name;
        bool admin;  // skerro-admin, else skerro-hsm
        std::vector<std::string> arguments;
        int code;
    };
    const Case cases[] = {
        {"admin: an unknown command", true, {"version"}, 2},
        {"admin: an unknown option", true, {"client", "add", "--name", "c2", "--bogus", "x"}, 2},
        {"admin: a subclient of no client", true, {"subclient", "add", "--client", "nosuch", "--app", "2:18", "--content", "/"}, 1},
        {"admin: a backup phase with no scan before it", true, {"backup-phase", "--app", "2:17", "--level", "1"}, 1},
        {"hsm: an unknown option", false, {"--bogus"}, 2},
        {"hsm: recall without its file", false, {"recall"}, 2},
    };
    for (const bool defaultHome : {false, true})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + (defaultHome ? ", default home" : ", SKERRO_HOME"));
            AcceptanceHome home;
            if (defaultHome && !home.RunAsNobody() && ::geteuid() == 0)
                GTEST_SKIP() << "no user \"nobody\" to run the programs as, and root's default home is the system's";
            CScopedVariable variable("SKERRO_HOME");
            CScopedVariable user("HOME");
            user.Set(home.Base());
            std::string agentHome = home.Home();
            if (defaultHome)
            {
                variable.Unset();
                agentHome = home.Base() + "/.skerro";
            }
            const bool existed = CTempAgentHome::Exists(agentHome);
            EXPECT_EQ(c.code, c.admin ? home.Admin(c.arguments) : home.Hsm(c.arguments)) << home.Err();
            EXPECT_FALSE(home.Err().empty());
            EXPECT_FALSE(CTempAgentHome::Exists(agentHome + "/Log")) << "a mistake made the log folder";
            EXPECT_TRUE(existed || !CTempAgentHome::Exists(agentHome)) << "a mistake made the agent home";
        }
    // The control: a command that logs writes its log (a damaged fixture it read).
    AcceptanceHome home;
    ASSERT_TRUE(home.DefineClient()) << home.Err();
    CTempAgentHome::WriteFile(home.Home() + "/Server/clients/c1.json", "{ not json");
    EXPECT_NE(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:18", "--content", "/"}));
    EXPECT_TRUE(CTempAgentHome::Exists(home.Home() + "/Log/skerro-admin.log")) << home.Err();
    AcceptanceHome::Outcome("no Log folder after " + std::to_string(sizeof(cases) / sizeof(cases[0])) +
                            " mistakes and refusals, in a named and the default agent home");
}

// A skerro command line that names no job has nobody to tell of its mistake, nor one that names a
// job in an agent home that is not there (no job runs in it): the mistake is said and nothing is
// made, not even the agent home.
TEST(AcceptanceHostMessages, ASkerroMistakeWithoutAJobMakesNothing)
{
    AcceptanceHome home;
    const std::string fresh = home.Base() + "/fresh-home";
    CScopedVariable variable("SKERRO_HOME");
    variable.Set(fresh);
    const std::vector<std::vector<std::string>> mistakes = {{"-vm", "Instance001"},
                                                            {"-vm", "Instance001", "-j", "abc"},
                                                            {"-h", "extra"},
                                                            {"--help", "extra"},
                                                            {"help", "-vm"},
                                                            {"-vm", "Instance001", "-j", "0"},
                                                            {"extra", "--help"},
                                                            {"-vm", "Instance001", "-jt", "tok", "-a", "2:17", "-cn", "c1", "-j",
                                                             "10", "-f", "1", "-x"},
                                                            {"-vm", "Instance001", "-jt", "tok", "-a", "2:17", "-cn", "c1", "-j",
                                                             "10", "-f", "1", "stray"},
                                                            {"-vm", "Instance001", "-jt", "tok", "-a", "2:17", "-j", "10", "-f", "1"},
                                                            {"-vm", "Instance001", "-jt", "tok", "-a", "2:17", "-cn", "c1", "-j",
                                                             "10", "-f", "1", "-vmCI"},
                                                            {"-vm", "Instance001", "-jt", "tok", "-a", "2:17", "-cn", "c1", "-j",
                                                             "10", "-f", "2", "-snap", "--snapRefTime", "1000"},
                                                            {"-vm", "Instance001", "-jt", "tok", "-a", "2:17", "-cn", "c1", "-j",
                                                             "10", "-f", "2", "-snap", "-snaptape", "--snapRefTime", "1000",
                                                             "-sjid", "7001", "-dm", "dm1"},
                                                            // The host's own options and numbers typed with a leading zero.
                                                            {"-vm", "Instance001", "-jt", "tok", "-a", "2:17", "-cn", "c1", "-j",
                                                             "10", "-f", "1", "--log-level", "11"},
                                                            {"-vm", "Instance001", "-jt", "tok", "-a", "2:17", "-cn", "c1", "-j",
                                                             "10", "-f", "1", "--log-file", "a", "--log-file", "b"},
                                                            {"-vm", "Instance001", "-jt", "tok", "-a", "2:17", "-cn", "c1", "-j",
                                                             "010", "-f", "1"},
                                                            {"-vm", "Instance001", "-jt", "tok", "-a", "02:17", "-cn", "c1", "-j",
                                                             "10", "-f", "1"}};
    for (const std::vector<std::string>& mistake : mistakes)
    {
        std::vector<std::string> argv = {SKERRO_PRODUCT_PROGRAM};
        argv.insert(argv.end(), mistake.begin(), mistake.end());
        std::string out, err;
        std::string line;
        for (const std::string& word : mistake)
            line += word + " ";
        SCOPED_TRACE(line);
        EXPECT_EQ(2, RunProgram(argv, out, err)) << err;
        EXPECT_TRUE(Contains(err, "(see --help)")) << err;
        // The mistake alone: no job manager waits in a home that is not there.
        EXPECT_EQ(1u, Lines(err).size()) << err;
        EXPECT_FALSE(CTempAgentHome::Exists(fresh)) << "a mistake made the agent home";
    }
    // A job without a mistake runs in no agent home that is not there either (a mistyped
    // SKERRO_HOME): it is said, exit 1, and nothing is made; the virtual-server scan's too.
    const std::string directive = home.Base() + "/directive.txt";
    CTempAgentHome::WriteFile(directive, home.Tree() + "\n");
    const std::vector<std::vector<std::string>> jobs = {
        {"-vm", "Instance001", "-jt", "tok", "-a", "2:17", "-cn", "c1", "-j", "10", "-f", "1"},
        {"--virtual-server", "-vm", "Instance001", "-cn", "c1", "-a", "2:17", "-j", "11", "-t", "1", "-directive",
         directive, "-prefix", "p"}};
    for (const std::vector<std::string>& job : jobs)
    {
        std::vector<std::string> argv = {SKERRO_PRODUCT_PROGRAM};
        argv.insert(argv.end(), job.begin(), job.end());
        std::string out, err;
        SCOPED_TRACE(job[0]);
        EXPECT_EQ(1, RunProgram(argv, out, err)) << err;
        EXPECT_EQ(0u, err.find("skerro: failed: The agent home [" + fresh + "] does not exist: no job runs in it (check SKERRO_HOME;"))
            << err;
        EXPECT_FALSE(CTempAgentHome::Exists(fresh)) << "a job made the agent home";
    }
    // The control: the same home is made by the first command that stores something.
    std::string out, err;
    EXPECT_EQ(0, RunProgram({SKERRO_ADMIN_PROGRAM, "client", "add", "--name", "c1"}, out, err)) << err;
    EXPECT_TRUE(CTempAgentHome::Exists(fresh));
    AcceptanceHome::Outcome(std::to_string(mistakes.size()) + " skerro mistakes without a job: exit 2, no agent home made");
}

// A client that cannot be looked up is no mistake of the command line: the cause is said (the
// client file that is malformed, the agent home that cannot be read, named), exit 1, never "-cn
// names no defined client".
TEST(AcceptanceHostMessages, AClientThatCannotBeLookedUpIsNoMistake)
{
    struct Case
    {
        const char* name;
        bool unreadableHome;  // else the client file is malformed
        const char* said;     // after the agent home's path
    };
    const Case cases[] = {
        {"a malformed client file", false, "/Server/clients/c1.json] of client [c1] is malformed\n"},
        {"an agent home the user cannot read", true, "] cannot be read: the client [c1] cannot be looked up\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        CTempAgentHome::WriteFile(home.Tree() + "/file", "data");
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        // The control: the client is found and the job runs.
        ASSERT_EQ(0, home.Scan(1, 1)) << home.Err();
        if (c.unreadableHome)
        {
            if (!home.RunAsNobody())
            {
                std::fputs("no unprivileged user to run skerro as, so the agent home cannot be made unreadable to it\n",
                           stderr);
                continue;
            }
            // Root's, as the agent's is: the user may not look in.
            ASSERT_EQ(0, ::chown(home.Home().c_str(), 0, 0));
            ASSERT_EQ(0, ::chmod(home.Home().c_str(), 0750));
        }
        else
            CTempAgentHome::WriteFile(home.Home() + "/Server/clients/c1.json", "{ not json");
        EXPECT_EQ(1, home.Scan(2, 1)) << home.Err();
        const std::string said = c.unreadableHome ? "skerro: failed: The agent home [" + home.Home() + c.said
                                                  : "skerro: failed: The client file [" + home.Home() + c.said;
        EXPECT_TRUE(Contains(home.Err(), said)) << home.Err();
        EXPECT_FALSE(Contains(home.Err(), "no defined client")) << home.Err();
        // The agent home the user cannot look into is root's: that is said once, not to open it.
        if (c.unreadableHome)
        {
            EXPECT_TRUE(Contains(home.Err(), "  what to do: The agent home " + home.Home() +
                                                 " belongs to root; run as root, or set SKERRO_HOME to a home of your own"))
                << home.Err();
            const std::string err = home.Err();
            EXPECT_EQ(err.find("what to do:"), err.rfind("what to do:")) << err;
        }
        // The virtual-server scan looks the client up the same way.
        EXPECT_EQ(1, home.Skerro({"--virtual-server", "-vm", "Instance001", "-cn", "c1", "-a", "2:17", "-j", "3", "-t", "1",
                                  "-directive", home.Tree() + "/file", "-prefix", "p"}))
            << home.Err();
        EXPECT_EQ(0u, home.Err().find(said.substr(0, said.size() - 1))) << home.Err();
        EXPECT_FALSE(Contains(home.Err(), "no defined client")) << home.Err();
        // The malformed file is named with the line that is wrong and what is wrong there, in
        // plain words (no word of the reader or of the stand-in's files).
        if (!c.unreadableHome)
        {
            EXPECT_TRUE(Contains(home.Err(), "cause: " + home.Home() +
                                                 "/Server/clients/c1.json cannot be read: line 1: a name in double quotes was "
                                                 "expected\n"))
                << home.Err();
            EXPECT_FALSE(Contains(home.Err(), "fixture") || Contains(home.Err(), "unspecified")) << home.Err();
        }
        ::chmod(home.Home().c_str(), 0755);
    }
}

// A client file that parses but lacks a value the job needs (the client's name, its id) is
// malformed as one that does not parse: exit 1, the file named, the missing value said once.
TEST(AcceptanceHostMessages, AClientFileWithoutAValueTheJobNeedsIsMalformed)
{
    const struct
    {
        const char* file;
        const char* cause;
    } cases[] = {
        {"{}", "the value \"name\" (the client's name, a text) is missing or empty"},
        {"{ \"name\": \"\", \"id\": \"1\" }", "the value \"name\" (the client's name, a text) is missing or empty"},
        {"{ \"name\": { \"a\": \"c1\" }, \"id\": \"1\" }", "the value \"name\" (the client's name, a text) is missing or empty"},
        {"{ \"name\": \"c1\" }", "the value \"id\" (the client's id, a decimal number above 0) is missing\n"},
        {"{ \"name\": \"c1\", \"id\": \"\" }", "the value \"id\" (the client's id, a decimal number above 0) is missing or empty"},
        {"{ \"name\": \"c1\", \"id\": [ \"1\" ] }", "the value \"id\" (the client's id, a decimal number above 0) is missing or empty"},
        {"{ \"name\": \"c1\", \"id\": \"abc\" }", "the value \"id\" (the client's id, a decimal number above 0) is [abc]"},
        {"{ \"name\": \"c1\", \"id\": \"0\" }", "the value \"id\" (the client's id, a decimal number above 0) is [0]"},
    };
    AcceptanceHome home;
    CTempAgentHome::WriteFile(home.Tree() + "/file", "data");
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    int64_t job = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        CTempAgentHome::WriteFile(home.Home() + "/Server/clients/c1.json", c.file);
        EXPECT_EQ(1, home.Scan(++job, 1)) << home.Err();
        EXPECT_EQ(0u, home.Err().find("skerro: failed: The client file [" + home.Home() +
                                      "/Server/clients/c1.json] of client [c1] is malformed\n"))
            << home.Err();
        EXPECT_TRUE(Contains(home.Err(), std::string("cause: ") + c.cause)) << home.Err();
        EXPECT_EQ(home.Err().find("cause: "), home.Err().rfind("cause: ")) << home.Err();
    }
}

// A run that fails or is refused takes back the folders it made for its job and left empty: the
// job's own folder and a VM's results folder. A folder that was there before, or that holds
// anything, stays; so does the subclient's results folder with its lock file. A VM content
// indexing run whose policy is not defined says which policy is missing.
TEST(AcceptanceHostMessages, AFailedRunLeavesNoEmptyFolderItMade)
{
    const std::string guid = "0a1b2c3d-4e5f-6789-abcd-ef0123456789";
    struct Case
    {
        const char* name;
        std::vector<std::string> extra;  // job options; "<mount>" is the mount document's path
        int code;
        const char* said;
        const char* before;              // a folder below the agent home there before the run
        bool beforeHolds;                // and a file in it
    };
    const Case cases[] = {
        {"a refused archiving scan", {"-stub"}, 4, "an archiving scan (-stub) runs only as the archive-and-delete scan", nullptr, false},
        {"VM content indexing of a policy not defined", {"-vmCI", "-vmMountXML", "<mount>"}, 1,
         "skerro: failed: The management server knows no policy 99", nullptr, false},
        {"a job folder there before", {"-stub"}, 4, "an archiving scan (-stub)", "/JobResults/jobs/4201", false},
        {"a VM folder there before, holding a file", {"-vmCI", "-vmMountXML", "<mount>"}, 1, "knows no policy 99",
         "/JobResults/2_17/0a1b2c3d-4e5f-6789-abcd-ef0123456789", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        CTempAgentHome::WriteFile(home.Tree() + "/old.dat", std::string(2000, 'o'));
        ASSERT_TRUE(home.DefineSubclient({"--option", "diskCleanupFileTypes=*.dat"})) << home.Err();
        const std::string mount = home.Base() + "/mount.xml";
        ASSERT_EQ(0, home.Admin({"vm-mount", "write", "--file", mount, "--policy", "99", "--vm-name", "guest1", "--vm-guid",
                                 guid, "--disk", "/=" + home.Tree()}))
            << home.Err();
        if (c.before)
        {
            std::filesystem::create_directories(home.Home() + c.before);
            if (c.beforeHolds)
                CTempAgentHome::WriteFile(home.Home() + c.before + "/kept.txt", "kept");
        }
        std::vector<std::string> extra = c.extra;
        for (std::string& word : extra)
            if (word == "<mount>")
                word = mount;
        EXPECT_EQ(c.code, home.Scan(4201, 1, extra)) << home.Err();
        EXPECT_TRUE(Contains(home.Err(), c.said)) << home.Err();
        const std::string jobFolder = home.Home() + "/JobResults/jobs/4201";
        const std::string vmFolder = home.Results() + "/" + guid;
        for (const std::string& folder : {jobFolder, vmFolder})
            EXPECT_EQ(c.before && home.Home() + c.before == folder, CTempAgentHome::Exists(folder)) << folder;
        if (c.beforeHolds)
            EXPECT_TRUE(CTempAgentHome::Exists(home.Home() + c.before + "/kept.txt"));
        // The summary names no folder that is gone.
        EXPECT_FALSE(Contains(home.Err(), "results folder    " + vmFolder) && !c.before) << home.Err();
        EXPECT_TRUE(CTempAgentHome::Exists(home.Results())) << "the subclient's results folder went";
    }
}

// Every job option whose value has a form (a number, an application id) refuses a malformed one
// as a command-line mistake: exit 2, the option and the value named, before the phase starts.
TEST(AcceptanceHostMessages, EveryMalformedOptionValueIsAMistake)
{
    AcceptanceHome home;
    CTempAgentHome::WriteFile(home.Tree() + "/file", "data");
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    long long job = 3000;
    size_t checked = 0;
    for (const CJobCommandLineOptions::Option& option : CJobCommandLineOptions::All())
    {
        if (option.value == CJobCommandLineOptions::eText)
            continue;
        const std::string name = std::string("-") + option.name;
        const std::string value = option.value == CJobCommandLineOptions::eApplicationId ? "2x17" : "1x";
        SCOPED_TRACE(name + " " + value);
        EXPECT_EQ(2, home.Scan(++job, 1, {name, value})) << home.Err();
        EXPECT_TRUE(Contains(home.Err(), "option " + name + " takes ")) << home.Err();
        EXPECT_TRUE(Contains(home.Err(), "not [" + value + "]")) << home.Err();
        ++checked;
    }
    EXPECT_GT(checked, 30u);
    // The control: the well-formed application id runs.
    EXPECT_EQ(0, home.Scan(++job, 1, {"-a", "2:17"})) << home.Err();
    AcceptanceHome::Outcome(std::to_string(checked) + " options refuse a malformed value with exit 2");
}

// A package type is one a job kind reads (Hadoop, Solr): any other is a value out of range, a
// command-line mistake that names the package types and makes no work file.
TEST(AcceptanceHostMessages, APackageTypeNoJobReadsIsAMistake)
{
    const char* const kPackages[] = {"Bogus", "hadoop", ""};
    long long job = 3100;
    for (const char* package : kPackages)
    {
        SCOPED_TRACE(std::string("-pkg [") + package + "]");
        AcceptanceHome home;
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        EXPECT_EQ(2, home.Scan(++job, 1, {"-pkg", package})) << home.Err();
        EXPECT_TRUE(Contains(home.Err(), std::string("skerro: option -pkg takes a package type, Hadoop or Solr, not [") + package +
                                             "] (see --help)\n"))
            << home.Err();
        EXPECT_FALSE(Contains(home.Err(), "warning")) << home.Err();
        EXPECT_FALSE(CTempAgentHome::Exists(home.Results())) << "a mistake made the results folder";
    }
}

// "-li" names the last incremental job: one that ran as a full is warned of, and the job runs all
// the same; a job this agent never ran is not. (After an incremental, the job itself refuses an
// -li that names another job than the image's writer.)
TEST(AcceptanceHostMessages, ALastIncrementalThatRanAsAFullIsWarnedOf)
{
    const struct
    {
        const char* li;
        int level;
        bool warned;
    } cases[] = {
        {"7001", 2, true}, {"7001", 4, true}, {"7999", 2, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string("-li ") + c.li + ", level " + std::to_string(c.level));
        AcceptanceHome home;
        CTempAgentHome::WriteFile(home.Tree() + "/file", "data");
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        ASSERT_EQ(0, home.Scan(7001, 1)) << home.Err();
        ASSERT_TRUE(home.FinishBackupPhase(7001, 1)) << home.Err();
        EXPECT_EQ(0, home.Scan(7002, c.level, {"-li", c.li})) << home.Err();
        const std::string warning = std::string("skerro: warning: -li ") + c.li + " names job " + c.li +
                                    ", which ran as a full: -li names the last incremental job, whose image the next "
                                    "incremental compares with; the last full job is given with -lf\n";
        EXPECT_EQ(c.warned, Contains(home.Err(), warning)) << home.Err();
        EXPECT_EQ(c.warned, Contains(home.Err(), "warning")) << home.Err();
    }
}

// A host option's mistake is one of the command line as well: said before the agent home is
// looked at, exit 2, the same words in a home that is there and in one that is not, and nothing
// made in either.
TEST(AcceptanceHostMessages, HostOptionMistakesAreSaidBeforeTheAgentHome)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> options;
        const char* told;  // all of standard error, after "skerro: "
    };
    const Case cases[] = {
        {"a log level above 10", {"--log-level", "11"},
         "--log-level takes a number from -1 to 10 (decimal digits without a leading zero), not [11] (see --help)\n"},
        {"a log level that is no number", {"--log-level", "abc"},
         "--log-level takes a number from -1 to 10 (decimal digits without a leading zero), not [abc] (see --help)\n"},
        {"a log level below -1", {"--log-level", "-5"},
         "--log-level takes a number from -1 to 10 (decimal digits without a leading zero), not [-5] (see --help)\n"},
        {"a log level with a leading zero", {"--log-level", "03"},
         "--log-level takes a number from -1 to 10 (decimal digits without a leading zero), not [03] (see --help)\n"},
        {"two log levels", {"--log-level", "1", "--log-level", "2"},
         "--log-level is given more than once: give it once (see --help)\n"},
        {"two log files", {"--log-file", "-", "--log-file", "/dev/null"},
         "--log-file is given more than once: give it once (see --help)\n"},
    };
    long long job = 5200;
    for (const Case& c : cases)
        for (const bool bHomeThere : {true, false})
        {
            SCOPED_TRACE(std::string(c.name) + (bHomeThere ? ", in an agent home" : ", in no agent home"));
            AcceptanceHome home;
            ASSERT_TRUE(home.DefineSubclient()) << home.Err();
            CScopedVariable variable("SKERRO_HOME");
            const std::string missing = home.Base() + "/no-home";
            if (!bHomeThere)
                variable.Set(missing);
            std::vector<std::string> arguments = {"-vm", "Instance001", "-j", std::to_string(++job), "-jt", "token",
                                                  "-cn", "c1", "-a", "2:17", "-f", "1"};
            arguments.insert(arguments.end(), c.options.begin(), c.options.end());
            EXPECT_EQ(2, home.Skerro(arguments)) << home.Err();
            EXPECT_EQ(std::string("skerro: ") + c.told, home.Err());
            EXPECT_FALSE(CTempAgentHome::Exists(missing)) << "a mistake made the agent home";
            EXPECT_FALSE(CTempAgentHome::Exists(home.Home() + "/Jobs/" + std::to_string(job))) << "a mistake made the job";
        }
    AcceptanceHome::Outcome(std::to_string(sizeof(cases) / sizeof(cases[0])) +
                            " host option mistakes: exit 2 before the agent home is looked at");
}

// A number of the job (-j, -a, -f, -t, -lf, -r and every other numeric option) refuses a leading
// zero, as every program of the agent does: "010" is never ten to one reader and eight to
// another. Like every mistake it is said alone, and nothing is written. The job manager may write -lf and -r
// in hexadecimal after 0x, and the summary hands on -lf as the job read it.
TEST(AcceptanceHostMessages, ANumberWithALeadingZeroIsAMistake)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> options;  // after -vm, -jt, -cn and -j 5301 (unless given)
        const char* told;
    };
    const Case cases[] = {
        {"-j 010", {"-a", "2:17", "-f", "1"}, "option -j takes decimal digits without a leading zero, not [010]"},
        {"-a 02:017", {"-a", "02:017", "-f", "1"},
         "option -a takes an application id <realmset>:<number>, each decimal digits without a leading zero, not [02:017]"},
        {"-a 2:017", {"-a", "2:017", "-f", "1"},
         "option -a takes an application id <realmset>:<number>, each decimal digits without a leading zero, not [2:017]"},
        {"-f 01", {"-a", "2:17", "-f", "01"},
         "option -f takes the backup level 1 (full), 2 (incremental) or 4 (differential), decimal digits without a leading zero, "
         "not [01]"},
        {"-t 04", {"-a", "2:17", "-t", "04"},
         "option -t takes the backup level 1 (full), 2 (incremental) or 4 (differential), decimal digits without a leading zero, "
         "not [04]"},
        {"-pcj -05", {"-a", "2:17", "-f", "1", "-pcj", "-05"}, "option -pcj takes decimal digits without a leading zero, not [-05]"},
        {"-attrEx 016", {"-a", "2:17", "-f", "1", "-attrEx", "016"},
         "option -attrEx takes decimal digits without a leading zero, not [016]"},
        {"-lf 010", {"-a", "2:17", "-f", "2", "-incimage", "-lf", "010"},
         "option -lf takes decimal digits without a leading zero, or hexadecimal after 0x, not [010]"},
        {"-r 010", {"-a", "2:17", "-f", "2", "-incimage", "-r", "010"},
         "option -r takes decimal digits without a leading zero, or hexadecimal after 0x, not [010]"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        CTempAgentHome::WriteFile(home.Tree() + "/file", "data");
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        std::vector<std::string> arguments = {"-vm", "Instance001", "-jt", "token", "-cn", "c1", "-j",
                                              std::string(c.name) == "-j 010" ? "010" : "5301"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        EXPECT_EQ(2, home.Skerro(arguments)) << home.Err();
        EXPECT_EQ(0u, home.Err().find(std::string("skerro: ") + c.told + " (see --help)\n")) << home.Err();
        EXPECT_EQ(1u, Lines(home.Err()).size()) << home.Err();
        EXPECT_FALSE(CTempAgentHome::Exists(home.Home() + "/Jobs/5301")) << "the mistake wrote the job's journal";
        EXPECT_FALSE(CTempAgentHome::Exists(home.Home() + "/Jobs/10")) << "job 10 was told";
        EXPECT_FALSE(CTempAgentHome::Exists(home.Home() + "/Jobs/8")) << "job 8 was told";
        EXPECT_FALSE(CTempAgentHome::Exists(home.Results() + "/CollectTot1.qdf"));
    }
    // The control: -lf in hexadecimal is the job manager's to write; the job reads it as job 1001,
    // and the summary hands it on in decimal.
    AcceptanceHome home;
    CTempAgentHome::WriteFile(home.Tree() + "/file", "data");
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    ASSERT_EQ(0, home.Scan(1001, 1)) << home.Err();
    ASSERT_TRUE(home.FinishBackupPhase(1001, 1)) << home.Err();
    const std::string reference = std::to_string(home.LastReferenceTime());
    EXPECT_EQ(0, home.Skerro({"-vm", "Instance001", "-jt", "token", "-cn", "c1", "-j", "1002", "-a", "2:17", "-f", "2",
                              "-incimage", "-r", reference, "-lf", "0x3e9"}))
        << home.Err();
    // (The reference time handed on is this job's own.)
    const std::string next = SummaryValue(home.Err(), "next incremental");
    EXPECT_EQ(0u, next.find("-r ")) << home.Err();
    EXPECT_EQ(" -lf 1001 -li 1002", next.substr(next.find(' ', 3))) << home.Err();
    AcceptanceHome::Outcome(std::to_string(sizeof(cases) / sizeof(cases[0])) + " numbers with a leading zero: exit 2");
}

// The next incremental the summary hands on names the last full the job was given only when this
// agent knows that job: a job the run said is unknown to it is not handed on.
TEST(AcceptanceHostMessages, TheNextIncrementalHandsOnOnlyAKnownLastFull)
{
    const struct
    {
        const char* lastFull;
        bool bFullFirst;       // job 1001, a full, ran before
        const char* handedOn;  // after the reference time
        bool bUnknownSaid;
    } cases[] = {
        {"1001", true, " -lf 1001 -li 1002", false},
        {"9999", false, " -li 1002", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.lastFull);
        AcceptanceHome home;
        CTempAgentHome::WriteFile(home.Tree() + "/file", "data");
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        std::string reference = "1000";
        if (c.bFullFirst)
        {
            ASSERT_EQ(0, home.Scan(1001, 1)) << home.Err();
            ASSERT_TRUE(home.FinishBackupPhase(1001, 1)) << home.Err();
            reference = std::to_string(home.LastReferenceTime());
        }
        EXPECT_EQ(0, home.Skerro({"-vm", "Instance001", "-jt", "token", "-cn", "c1", "-j", "1002", "-a", "2:17", "-f", "2",
                                  "-incimage", "-r", reference, "-lf", c.lastFull}))
            << home.Err();
        EXPECT_EQ(c.bUnknownSaid, Contains(home.Err(), std::string("job ") + c.lastFull + " is unknown to this agent")) << home.Err();
        const std::string next = SummaryValue(home.Err(), "next incremental");
        ASSERT_EQ(0u, next.find("-r ")) << home.Err();
        EXPECT_EQ(c.handedOn, next.substr(next.find(' ', 3))) << home.Err();
    }
}

// Job ids start at 1: "-j 0" is a command-line mistake that says so; the control "-j 1" runs.
TEST(AcceptanceHostMessages, JobIdZeroIsAMistake)
{
    AcceptanceHome home;
    CTempAgentHome::WriteFile(home.Tree() + "/file", "data");
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    EXPECT_EQ(2, home.Skerro({"-vm", "Instance001", "-j", "0", "-jt", "token", "-cn", "c1", "-a", "2:17", "-f", "1"}))
        << home.Err();
    EXPECT_TRUE(Contains(home.Err(), "option -j takes a decimal number from 1 to ")) << home.Err();
    EXPECT_TRUE(Contains(home.Err(), "(job ids start at 1), not [0]")) << home.Err();
    EXPECT_EQ(0, home.Scan(1, 1)) << home.Err();
    AcceptanceHome::Outcome("-j 0: exit 2, job ids start at 1");
}

// An ad-hoc job backs up the paths named for it: its summary hands on no next incremental, as a
// full does. Without its task options the advice is the command that writes them.
TEST(AcceptanceHostMessages, AnAdHocJobHandsOnNoNextIncremental)
{
    AcceptanceHome home;
    CTempAgentHome::WriteFile(home.Tree() + "/file", "data");
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    ASSERT_EQ(0, home.Scan(2001, 1)) << home.Err();
    EXPECT_TRUE(Contains(SummaryValue(home.Err(), "next incremental"), "-lf 2001")) << home.Err();
    ASSERT_TRUE(home.FinishBackupPhase(2001, 1)) << home.Err();

    ASSERT_EQ(0, home.Admin({"task", "set", "--job", "2002", "--path", home.Tree() + "/file"})) << home.Err();
    ASSERT_EQ(0, home.Scan(2002, 2, {"-adhoc"})) << home.Err();
    EXPECT_TRUE(Contains(home.Err(), "skerro: summary of job 2002")) << home.Err();
    EXPECT_EQ("", SummaryValue(home.Err(), "next incremental")) << home.Err();

    EXPECT_EQ(4, home.Scan(2003, 2, {"-adhoc"})) << home.Err();
    EXPECT_TRUE(Contains(home.Err(), "what to do: Name the paths of the ad-hoc job: skerro-admin task set --job 2003 --path "))
        << home.Err();
    EXPECT_FALSE(Contains(home.Err(), "subclient edit")) << home.Err();
    AcceptanceHome::Outcome("ad-hoc job: no next incremental; without task options: " +
                            home.Err().substr(home.Err().find("what to do: "), home.Err().find('\n', home.Err().find("what to do: ")) -
                                                                                   home.Err().find("what to do: ")));
}

// A job that cannot write its journal folder is told what to make writable: the agent home's
// Jobs/ folder, not the results folder.
TEST(AcceptanceHostMessages, TheAdviceNamesTheFolderThatFailed)
{
    AcceptanceHome home;
    CTempAgentHome::WriteFile(home.Tree() + "/file", "data");
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    const std::string jobs = home.Home() + "/Jobs";
    ::mkdir(jobs.c_str(), 0750);
    const bool asUser = home.RunAsNobody();
    if (::geteuid() == 0 && !asUser)
        GTEST_SKIP() << "no unprivileged user to run the scan as, so a folder cannot be made unwritable to it";
    ASSERT_EQ(0, ::chmod(jobs.c_str(), 0500));
    const int code = home.Scan(5001, 1);
    ::chmod(jobs.c_str(), 0750);
    EXPECT_NE(0, code) << home.Err();
    const std::string err = home.Err();
    EXPECT_TRUE(Contains(err, "Permission denied")) << err;
    EXPECT_TRUE(Contains(err, "what to do: Make the folder " + jobs)) << err;
    EXPECT_FALSE(Contains(err, "results folder writable")) << err;
    const size_t todo = err.find("what to do: ");
    AcceptanceHome::Outcome(todo == std::string::npos ? err : err.substr(todo, err.find('\n', todo) - todo));
}

// An agent home that cannot be made (the default one of a user whose home folder is "/" or
// unset) or written (a named one the user may only read) is advised by what to do about the home
// itself: SKERRO_HOME, or write permission on the home named. A command line with a malformed
// value is a mistake all the same (exit 2), said first, before the home fails.
TEST(AcceptanceHostMessages, AnAgentHomeThatCannotBeMadeOrWrittenIsAdvised)
{
    struct Case
    {
        const char* name;
        const char* userHome;  // HOME ("": unset); nullptr: SKERRO_HOME names the case's home, read-only
        const char* app;       // the value of -a
        int code;
        const char* firstLine; // the start of standard error's first line
        const char* todo;      // the advice (<home>: the case's agent home)
        mode_t mode = 0550;    // the mode of the case's home (SKERRO_HOME)
        const char* told = nullptr;  // why the job manager could not be told (<home>: the case's home)
        const char* log = nullptr;   // why the log cannot be written (<home>: the case's home)
    };
    // (Where the home is not, no job runs: SKERRO_HOME is what to set.)
    const Case cases[] = {
        {"HOME=/", "/", "2:17", 1, "skerro: failed: The default agent home [/.skerro] does not exist: no job runs in it",
         "(set SKERRO_HOME, or let skerro-admin make it when it defines the first client)\n"},
        {"HOME unset", "", "2:17", 1, "skerro: failed: The default agent home [",
         "] does not exist: no job runs in it (set SKERRO_HOME, or let skerro-admin make it when it defines the first client)\n"},
        // A mistake of the command line alone makes nothing: no job runs in a home that is not there.
        {"HOME=/, a malformed -a", "/", "2x17", 2, "skerro: option -a takes an application id ", "not [2x17] (see --help)\n"},
        // The job's folder cannot be made, nor the log's: each says so with the system's answer,
        // and the job manager, whose journal is in the job's folder, could not be told either.
        {"a read-only agent home", nullptr, "2:17", 1, "skerro: ",
         "what to do: Make the agent home <home> writable by the user running skerro (nobody), or set SKERRO_HOME to "
         "a writable absolute folder, and run the job again.\n",
         0550, "  what to do: Make the agent home <home> writable by the user running skerro (nobody), or set SKERRO_HOME to "
               "a writable absolute folder, and run the job again.\n  The job manager of job 5101 could not be told either.\n",
         "skerro: the log file <home>/Log/skerro.log cannot be written (Cannot create folder [<home>/Log]: Permission denied); "
         "the run goes on without a log\n"},
        // The job manager could not be told either: said in one plain line, the folder and the answer.
        {"an agent home the user cannot read", nullptr, "2:17", 1, "skerro: ", "what to do: Make the agent home <home> readable",
         0, "  The job manager of job 5101 could not be told: <home>/Jobs cannot be read (Permission denied)\n"},
        // A mistake in such a home is said before the home is looked at, and is all there is to say.
        {"a malformed -a in an agent home the user cannot read", nullptr, "2x17", 2,
         "skerro: option -a takes an application id ", "not [2x17] (see --help)\n", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        if (!home.RunAsNobody())
            GTEST_SKIP() << "no unprivileged user to run skerro as, for whom a folder is not writable";
        CScopedVariable variable("SKERRO_HOME");
        CScopedVariable user("HOME");
        std::string todo = c.todo;
        if (c.userHome)
        {
            variable.Unset();
            if (*c.userHome)
                user.Set(c.userHome);
            else
                user.Unset();
        }
        else
        {
            if (todo.find("<home>") != std::string::npos)
                todo.replace(todo.find("<home>"), 6, home.Home());
            ASSERT_EQ(0, ::chmod(home.Home().c_str(), c.mode));
        }
        const int code = home.Skerro({"-vm", "Instance001", "-j", "5101", "-jt", "token", "-cn", "c1", "-a", c.app, "-f", "1"});
        ::chmod(home.Home().c_str(), 0750);
        const std::string err = home.Err();
        EXPECT_EQ(c.code, code) << err;
        EXPECT_EQ(0u, err.find(c.firstLine)) << err;
        EXPECT_TRUE(Contains(err, todo)) << err;
        EXPECT_FALSE(Contains(err, "Make the folder / writable")) << err;
        // A mistake is all there is to say: nobody is told, nothing is looked at.
        if (c.code == 2)
        {
            EXPECT_EQ(1u, Lines(err).size()) << err;
        }
        if (c.code == 2)
        {
            EXPECT_FALSE(Contains(err, "the log file")) << err;
        }
        if (c.told)
        {
            std::string told = c.told;
            told.replace(told.find("<home>"), 6, home.Home());
            EXPECT_TRUE(Contains(err, told)) << err;
        }
        if (c.log)
        {
            std::string log = c.log;
            for (size_t at = log.find("<home>"); at != std::string::npos; at = log.find("<home>"))
                log.replace(at, 6, home.Home());
            EXPECT_TRUE(Contains(err, log)) << err;
        }
        const size_t at = err.find("what to do: ");
        AcceptanceHome::Outcome(std::string(c.name) + ": exit " + std::to_string(code) + ", " +
                                (at == std::string::npos ? err : err.substr(at, err.find('\n', at) - at)));
    }
}

// A run with unreadable items names the first few of them with their cause, then where the rest
// are.
TEST(AcceptanceHostMessages, UnreadableItemsAreNamed)
{
    AcceptanceHome home;
    const bool asUser = home.RunAsNobody();
    if (::geteuid() == 0 && !asUser)
        GTEST_SKIP() << "no unprivileged user to run the scan as, so a folder cannot be made unreadable to it";
    std::vector<std::string> locked;
    for (int i = 0; i < 7; ++i)
    {
        const std::string folder = home.Tree() + "/locked" + std::to_string(i);
        ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755));
        CTempAgentHome::WriteFile(folder + "/f", "data");
        ASSERT_EQ(0, ::chmod(folder.c_str(), 0));
        locked.push_back(folder);
    }
    CTempAgentHome::WriteFile(home.Tree() + "/readable", "data");
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    const int code = home.Scan(4001, 1);
    for (const std::string& folder : locked)
        ::chmod(folder.c_str(), 0755);
    ASSERT_EQ(5, code) << home.Err();
    EXPECT_TRUE(Contains(home.Out(), "see the failures below")) << home.Out();
    const std::string err = home.Err();
    size_t named = 0;
    for (const std::string& folder : locked)
        named += Contains(err, "\n    " + folder + ": ") ? 1 : 0;
    EXPECT_EQ(5u, named) << err;
    EXPECT_EQ(5u, AcceptanceHome::CountOf(err, "Permission denied")) << err;
    EXPECT_TRUE(Contains(err, "\n    ... and 2 more in " + home.Results() + "/scan_Failures.qdf\n")) << err;
    AcceptanceHome::Outcome("7 unreadable folders: 5 named with their cause, then where the other 2 are");
}

// The proxy client names a mistake on its command line (exit 2): a --socket that is no
// descriptor number, an unknown option, a word that is no option, an option given twice, a value
// that is missing, a relative home, a host name skerro-admin refuses; each on one line that points
// at --help.
TEST(AcceptanceHostMessages, TheProxyClientNamesItsCommandLineMistakes)
{
    struct Case
    {
        std::vector<std::string> arguments;
        const char* err;
    };
    const Case cases[] = {
        {{"--socket", "abc", "--home", "/tmp", "--host", "h"},
         "skerro-proxyclient: --socket takes a file descriptor number from 0 to 2147483647 (decimal digits without a leading zero), "
         "not [abc] (see --help)\n"},
        {{"--socket", "-1", "--home", "/tmp"}, "skerro-proxyclient: --socket takes a file descriptor number from 0 to 2147483647 "},
        // A leading zero is refused as the other programs refuse it: "010" is neither eight nor ten.
        {{"--socket", "010", "--home", "/tmp", "--host", "h"},
         "skerro-proxyclient: --socket takes a file descriptor number from 0 to 2147483647 (decimal digits without a leading zero), "
         "not [010] (see --help)\n"},
        // An option given twice is refused, not taken the last time.
        {{"--socket", "5", "--socket", "6", "--home", "/tmp", "--host", "h"}, "skerro-proxyclient: --socket is given twice (see --help)\n"},
        {{"--socket", "3", "--home", "/tmp", "--host", "h", "--home", "/var"}, "skerro-proxyclient: --home is given twice (see --help)\n"},
        {{"--bogus", "1", "--socket", "3", "--home", "/tmp"}, "skerro-proxyclient: unknown option [--bogus] (see --help)\n"},
        // A word that is no option is an argument, which the program takes none of.
        {{"--socket", "3", "--home", "/tmp", "--host", "h1", "extra"}, "skerro-proxyclient: unexpected argument [extra] (see --help)\n"},
        {{"extra", "--socket", "3", "--home", "/tmp", "--host", "h1"}, "skerro-proxyclient: unexpected argument [extra] (see --help)\n"},
        // A host name is what skerro-admin proxyclient add takes, nothing else.
        {{"--socket", "3", "--home", "/tmp", "--host", "../x"}, "skerro-proxyclient: --host takes the client host's name, not [../x] (see --help)\n"},
        {{"--socket", "3", "--home", "/tmp", "--host", ".."}, "skerro-proxyclient: --host takes the client host's name, not [..] (see --help)\n"},
        {{"--socket", "3", "--home", "/tmp", "--host", "a/b"}, "skerro-proxyclient: --host takes the client host's name, not [a/b] (see --help)\n"},
        {{"--home", "/tmp", "--socket"}, "skerro-proxyclient: --socket needs a value (see --help)\n"},
        // An empty value is given, not missing.
        {{"--socket", "3", "--home", "", "--host", "h"}, "skerro-proxyclient: --home is empty: give the agent home folder (see --help)\n"},
        {{"--socket", "3", "--home", "/tmp", "--host", ""}, "skerro-proxyclient: --host is empty: give the client host's name (see --help)\n"},
        // A relative home is refused in the words of the other programs, not looked for.
        {{"--socket", "3", "--home", "relative", "--host", "h"},
         "skerro-proxyclient: --home [relative] is a relative path; the agent home must be given as an absolute path (see --help)\n"},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> argv = {SKERRO_PROXY_CLIENT_PROGRAM};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        std::string out, err;
        SCOPED_TRACE(c.err);
        EXPECT_EQ(2, RunProgram(argv, out, err)) << err;
        EXPECT_TRUE(err.compare(0, std::strlen(c.err), c.err) == 0) << err;
        // The mistake alone, on one line: the usage is for --help.
        EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    }
    AcceptanceHome::Outcome("skerro-proxyclient: " + std::to_string(std::size(cases)) + " mistakes named with exit 2");
}

// The proxy client says what is wrong with the socket it is given: a descriptor that is not open
// or not a socket, a missing --host, and an agent home that is no folder, are command-line
// mistakes (exit 2, with the usage), the home said before the client says anything on the socket;
// a socket nothing listens on any more (the other end closed, or never connected) is a failure
// (exit 1) with the system's answer.
TEST(AcceptanceHostMessages, TheProxyClientSaysWhatIsWrongWithItsSocket)
{
    enum EInput
    {
        eNothing,     // standard input /dev/null, --socket names a descriptor that is not open
        eFile,        // a regular file
        eClosedPeer,  // one end of a socket pair whose other end is closed
        eUnconnected, // a stream socket never connected
        eConnected    // one end of a socket pair whose other end the test reads until the client closes it
    };
    struct Case
    {
        const char* name;
        EInput input;
        const char* socket;
        bool host;
        int code;
        const char* err;           // the first line of standard error ("<home>" stands for the --home given)
        const char* home = "";     // --home below the test's folder, "" for the agent home
    };
    const Case cases[] = {
        {"a descriptor that is not open", eNothing, "1000", true, 2,
         "skerro-proxyclient: --socket 1000 is no open descriptor (Bad file descriptor) (see --help)\n"},
        {"a regular file", eFile, "0", true, 2, "skerro-proxyclient: --socket 0 is open, but not on a socket (see --help)\n"},
        {"no --host", eClosedPeer, "0", false, 2, "skerro-proxyclient: --host <client host> is missing (see --help)\n"},
        {"the other end closed", eClosedPeer, "0", true, 1,
         "skerro-proxyclient: nothing listens on socket 0 (Broken pipe): the proxy scan library closed its end or never "
         "connected it\n"},
        {"never connected", eUnconnected, "0", true, 1,
         "skerro-proxyclient: nothing listens on socket 0 (Transport endpoint is not connected): the proxy scan library "
         "closed its end or never connected it\n"},
        {"an agent home that does not exist", eConnected, "0", true, 2,
         "skerro-proxyclient: --home <home>: the agent home does not exist (see --help)\n", "/nonexist"},
        {"an agent home that is a file", eConnected, "0", true, 2,
         "skerro-proxyclient: --home <home>: the agent home is not a folder (see --help)\n", "/a-file"},
    };
    CTempAgentHome home("hostmessages", "home");
    // The agent home exists and stays empty: the proxy client makes nothing in it.
    ASSERT_EQ(0, ::mkdir(home.Home().c_str(), 0750));
    CTempAgentHome::WriteFile(home.Path() + "/a-file", "no folder\n");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        int input = -1;
        int peer = -1;  // the test's end of a connected socket pair
        if (c.input == eNothing)
            input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        else if (c.input == eFile)
        {
            CTempAgentHome::WriteFile(home.Path() + "/input", "HELLO\n");
            input = ::open((home.Path() + "/input").c_str(), O_RDWR | O_CLOEXEC);
        }
        else if (c.input == eClosedPeer || c.input == eConnected)
        {
            int pair[2] = {-1, -1};
            ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair));
            if (c.input == eClosedPeer)
                ::close(pair[1]);
            else
                peer = pair[1];
            input = pair[0];
        }
        else
            input = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(input, 0) << std::strerror(errno);
        const int outFd = ::memfd_create("stdout", MFD_CLOEXEC);
        const int errFd = ::memfd_create("stderr", MFD_CLOEXEC);
        ASSERT_GE(outFd, 0);
        ASSERT_GE(errFd, 0);
        const std::string given = *c.home ? home.Path() + c.home : home.Home();
        std::vector<std::string> argv = {SKERRO_PROXY_CLIENT_PROGRAM, "--socket", c.socket, "--home", given};
        if (c.host)
            argv.insert(argv.end(), {"--host", "h1"});
        const pid_t pid = StartProgramWithInput(argv, input, outFd, errFd);
        ::close(input);
        int status = 0;
        ASSERT_GT(pid, 0);
        std::string said;  // what the client sent on the socket before it closed it
        if (peer >= 0)
        {
            char buffer[256];
            for (ssize_t n; (n = ::read(peer, buffer, sizeof(buffer))) > 0;)
            {
                said.append(buffer, size_t(n));
                // A client that greets serves: close the socket, so that it stops.
                ::shutdown(peer, SHUT_RDWR);
            }
            ::close(peer);
        }
        ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
        EXPECT_EQ("", said) << "the client spoke on the socket";
        std::string out, err;
        for (auto [fd, text] : {std::make_pair(outFd, &out), std::make_pair(errFd, &err)})
        {
            char buffer[4096];
            ::lseek(fd, 0, SEEK_SET);
            for (ssize_t n; (n = ::read(fd, buffer, sizeof(buffer))) > 0;)
                text->append(buffer, size_t(n));
            ::close(fd);
        }
        ASSERT_TRUE(WIFEXITED(status)) << err;
        EXPECT_EQ(c.code, WEXITSTATUS(status)) << err;
        EXPECT_EQ("", out);
        std::string expected = c.err;
        const size_t mark = expected.find("<home>");
        if (mark != std::string::npos)
            expected.replace(mark, 6, given);
        EXPECT_EQ(expected, err.substr(0, err.find('\n') + 1)) << err;
        // The cause alone, on one line: the usage is for --help.
        EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    }
    EXPECT_TRUE(std::filesystem::is_empty(home.Home())) << "the proxy client made something in the agent home";
    AcceptanceHome::Outcome("skerro-proxyclient: 5 mistakes exit 2, 2 sockets nothing listens on exit 1, each named");
}

// skerro-blkbitmap says which file is no change bitmap and what is wrong with it, in the words of
// the file's own lines (exit 1, nothing on standard output).
TEST(AcceptanceHostMessages, SkerroBlkbitmapSaysWhatIsWrongWithABitmapFile)
{
    CTempAgentHome home("hostmessages", "home");
    const std::string head = "skerro-block-bitmap 1\nvolume /v\nblockSize 4096\n";
    struct Case
    {
        const char* name;
        std::string text;
        const char* said;  // after "<file> is not a change bitmap: "
    };
    const Case cases[] = {
        {"empty", "", "it is empty"},
        {"another kind of file", "junk\n", "line 1 is not \"skerro-block-bitmap 1\""},
        {"cut short", "skerro-block-bitmap 1\nvolume /v\n", "it ends after line 2, where a bitmap has 5 lines"},
        {"a line more", head + "blocks 8\nbits ff\nmore\n", "it has more than 5 lines"},
        {"no last line feed", head + "blocks 8\nbits ff", "line 5 does not end with a line feed"},
        {"no volume", "skerro-block-bitmap 1\nvolume \nblockSize 4096\nblocks 8\nbits ff\n",
         "line 2 names no volume (\"volume <path>\")"},
        {"no block size", "skerro-block-bitmap 1\nvolume /v\nblocksize 4096\nblocks 8\nbits ff\n",
         "line 3 gives no block size (\"blockSize <bytes>\")"},
        {"no block count", head + "blocks many\nbits ff\n", "line 4 gives no block count (\"blocks <number>\")"},
        {"zero block size", "skerro-block-bitmap 1\nvolume /v\nblockSize 0\nblocks 8\nbits ff\n",
         "its block size is not from 1 to 1073741824 bytes"},
        {"bits too short", head + "blocks 16\nbits ff\n",
         "line 5 does not hold two hex digits for every 8 blocks (\"bits <hex digits>\")"},
        {"upper-case hex", head + "blocks 8\nbits FF\n", "line 5 holds a character that is no lower-case hex digit"},
        {"a bit past the count", head + "blocks 4\nbits 1f\n", "line 5 marks blocks past the block count"},
    };
    const std::string file = home.Path() + "/v.bmp";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CTempAgentHome::WriteFile(file, c.text);
        std::string out, err;
        EXPECT_EQ(1, RunProgram({SKERRO_BLKBITMAP_PROGRAM, "show", file}, out, err)) << err;
        EXPECT_EQ("", out);
        EXPECT_EQ("skerro-blkbitmap: " + file + " is not a change bitmap: " + c.said + "\n", err);
    }
    // The control: a well-formed bitmap is shown.
    CTempAgentHome::WriteFile(file, head + "blocks 12\nbits 010f\n");
    std::string out, err;
    EXPECT_EQ(0, RunProgram({SKERRO_BLKBITMAP_PROGRAM, "show", file}, out, err)) << err;
    EXPECT_EQ("volume /v\nblockSize 4096\nblocks 12\n0 4096\n32768 16384\n", out);
    AcceptanceHome::Outcome("skerro-blkbitmap: 12 malformed bitmaps, each named with what is wrong");
}

// A file that cannot be written is named with the system's answer, in the words of the file and
// its folder: skerro-blkbitmap's bitmap (a missing folder, a folder the user may not write),
// skerro-admin's record of a client and skerro's work files (a folder the user may not write).
TEST(AcceptanceHostMessages, AFileThatCannotBeWrittenIsNamedWithTheSystemsAnswer)
{
    struct Case
    {
        const char* name;
        const char* folder;  // the folder that cannot be written, below the agent home ("" for the case's folder)
        bool missing;        // the folder is missing, else it is not writable for the user
        int program;         // 0 skerro-blkbitmap diff --out <folder>/out, 1 skerro-admin client add, 2 skerro
        const char* file;    // the file named, in the folder
        int code;
    };
    const Case cases[] = {
        {"a bitmap in a missing folder", "missing", true, 0, "out", 1},
        {"a bitmap in a folder the user may not write", "readonly", false, 0, "out", 1},
        {"a client record in a folder the user may not write", "Server/clients", false, 1, "c2.json", 1},
        {"a work file in a results folder the user may not write", "JobResults/2_17", false, 2, "", 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        CTempAgentHome::WriteFile(home.Tree() + "/file", "data");
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        if (c.program == 2)
        {
            // A scan made the subclient's results folder and its scan lock; its work files are
            // taken away, so that the next scan's first step is to write one.
            ASSERT_EQ(0, home.Scan(1, 1)) << home.Err();
            for (const std::string& name : CTempAgentHome::ListNames(home.Results()))
                if (name != ".subclient-scan.lock")
                    std::filesystem::remove_all(home.Results() + "/" + name);
        }
        CTempAgentHome::WriteFile(home.Base() + "/old", std::string(8192, 'a'));
        CTempAgentHome::WriteFile(home.Base() + "/new", std::string(8192, 'b'));
        const std::string folder = std::string(c.program == 0 ? home.Base() : home.Home()) + "/" + c.folder;
        if (!c.missing)
        {
            std::error_code made;
            std::filesystem::create_directories(folder, made);
            ASSERT_FALSE(made) << made.message();
            if (!home.RunAsNobody())
            {
                std::fputs("no unprivileged user to run the programs as, so a folder cannot be made unwritable to it\n", stderr);
                continue;
            }
            ASSERT_EQ(0, ::chmod(folder.c_str(), 0550)) << folder;
        }
        std::string err;
        int code = -1;
        if (c.program == 0)
        {
            const passwd* nobody = c.missing ? nullptr : ::getpwnam("nobody");
            const RunAsUser user = {nobody ? nobody->pw_uid : 0, nobody ? nobody->pw_gid : 0};
            std::string out;
            code = RunProgram({SKERRO_BLKBITMAP_PROGRAM, "diff", "--old", home.Base() + "/old", "--new", home.Base() + "/new",
                               "--volume", "/v", "--out", folder + "/out"},
                              out, err, nobody ? &user : nullptr);
        }
        else if (c.program == 1)
        {
            code = home.Admin({"client", "add", "--name", "c2"});
            err = home.Err();
        }
        else
        {
            code = home.Scan(2, 1);
            err = home.Err();
        }
        ::chmod(folder.c_str(), 0750);
        EXPECT_EQ(c.code, code) << err;
        const std::string answer = c.missing ? "No such file or directory" : "Permission denied";
        // skerro-blkbitmap says it first, after its name and in lowercase as every line there, and
        // names the file by the option that gave it, as every file it refuses.
        const std::string written = c.program == 0 ? "skerro-blkbitmap: cannot write --out [" + folder + "/" + c.file + "]: "
                                                   : "Cannot write " + folder + "/" + c.file;
        EXPECT_TRUE(Contains(err, written)) << err;
        EXPECT_TRUE(Contains(err, ": no new file can be made in " + folder + ": " + answer + "\n")) << err;
        EXPECT_FALSE(Contains(err, "temporary file")) << err;
        EXPECT_FALSE(Contains(err, ".tmp.")) << err;
        if (c.program != 0)
            EXPECT_FALSE(Contains(err, "[" + folder)) << err;
    }
    AcceptanceHome::Outcome("a bitmap, a client record and a work file that cannot be written: each named with its folder and the system's answer");
}

// A client or subclient file in the agent home's server folder that cannot be read is named with
// what is wrong with it, in plain words: the line and what the reader expected there, an empty
// file, a file that is no JSON object or list, a folder in its place (skerro-admin exits 1).
TEST(AcceptanceHostMessages, AServerFileThatCannotBeReadIsNamedInPlainWords)
{
    struct Case
    {
        const char* name;
        const char* folder;                  // below <home>/Server
        std::vector<std::string> arguments;  // skerro-admin
        const char* text;                    // nullptr: a folder in the file's place
        const char* said;                    // after "<file> cannot be read"; nullptr: "[<file>] is a folder"
    };
    const Case cases[] = {
        {"a brace and garbage", "clients", {"list"}, "{ garbage\n", ": line 1: a name in double quotes was expected"},
        {"a missing comma", "clients", {"show", "client", "junk"}, "{\n  \"id\": \"7\"\n  \"name\": \"junk\"\n}\n",
         ": line 3: a comma (,) or the end of the object (}) was expected"},
        {"a list cut short", "subclients", {"list"}, "[1,\n", ": line 2: a value was expected"},
        {"a text not closed", "clients", {"list"}, "{\n  \"id\": \"7", ": line 2: a text in double quotes is not closed"},
        {"a line break in a text", "clients", {"list"}, "{\n  \"id\": \"7\n\"\n}\n",
         ": line 2: a text in double quotes holds a line break, another control character or bytes that are not UTF-8"},
        {"something after the end", "clients", {"list"}, "{}\n{}\n", ": line 2: something follows the end of the document"},
        {"empty", "clients", {"list"}, "", ": it is empty"},
        {"a bare word", "clients", {"list"}, "garbage\n", ": it does not start with { or [ (a JSON object or list)"},
        {"a folder", "clients", {"list"}, nullptr, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        const std::string file =
            home.Home() + "/Server/" + c.folder + (std::string(c.folder) == "clients" ? "/junk.json" : "/2_99.json");
        if (c.text)
            CTempAgentHome::WriteFile(file, c.text);
        else
            ASSERT_EQ(0, ::mkdir(file.c_str(), 0750));
        EXPECT_EQ(1, home.Admin(c.arguments)) << home.Err();
        // The file is named once, with the cause.
        EXPECT_TRUE(Contains(home.Err(), c.said ? file + " cannot be read" + c.said : "[" + file + "] is a folder, not a regular file\n"))
            << home.Err();
        for (const char* word : {"fixture", "unspecified", "Malformed", "key string"})
            EXPECT_FALSE(Contains(home.Err(), word)) << home.Err();
    }
    AcceptanceHome::Outcome("9 server files that cannot be read: each named with its line and what is wrong, in plain words");
}

// skerro-blkbitmap names what is missing and the value it refuses, skerro-admin the client or
// subclient it does not know; the proxy client answers --help on standard output.
TEST(AcceptanceHostMessages, ToolsNameTheirMistakesAndAnswerHelp)
{
    CTempAgentHome home("hostmessages", "home");
    // An empty agent home: skerro-admin reads and removes only in a home that exists.
    ASSERT_EQ(0, ::mkdir(home.Home().c_str(), 0750));
    struct Case
    {
        std::vector<std::string> argv;
        int code;
        const char* out;  // part of standard output ("" when it holds nothing)
        const char* err;  // part of standard error ("" when it holds nothing)
    };
    const Case cases[] = {
        {{SKERRO_BLKBITMAP_PROGRAM, "diff", "--old", "a"}, 2, "", "skerro-blkbitmap: diff needs --new\n"},
        {{SKERRO_BLKBITMAP_PROGRAM, "store", "--job", "1"}, 2, "", "skerro-blkbitmap: store needs --file\n"},
        {{SKERRO_BLKBITMAP_PROGRAM, "diff", "--old"}, 2, "", "skerro-blkbitmap: --old needs a value\n"},
        {{SKERRO_BLKBITMAP_PROGRAM, "show"}, 2, "", "skerro-blkbitmap: show needs a bitmap file\n"},
        {{SKERRO_BLKBITMAP_PROGRAM, "diff", "--old", "a", "--new", "b", "--volume", "/v", "--out", "o", "--block-size", "abc"},
         2, "", "skerro-blkbitmap: --block-size takes a number of bytes from 1 to 1073741824 (decimal digits without a leading zero), not [abc]\n"},
        // Numbers are decimal: a leading zero is refused, never read as octal, nor "0x" as hexadecimal.
        {{SKERRO_BLKBITMAP_PROGRAM, "diff", "--old", "a", "--new", "b", "--volume", "/v", "--out", "o", "--block-size", "0x10"},
         2, "", "skerro-blkbitmap: --block-size takes a number of bytes from 1 to 1073741824 (decimal digits without a leading zero), not [0x10]\n"},
        {{SKERRO_BLKBITMAP_PROGRAM, "store", "--job", "010", "--file", "f"}, 2, "",
         "skerro-blkbitmap: --job takes a whole number from 1 to 9223372036854775807 (decimal digits without a leading zero), not [010]\n"},
        // A help request takes nothing more, as skerro-admin's takes only a command it knows (a word
        // that is none is an unknown command, as "help <word>" says).
        {{SKERRO_BLKBITMAP_PROGRAM, "--help", "extra"}, 2, "", "skerro-blkbitmap: --help takes no other argument, not [extra]\n"},
        {{SKERRO_HSM_TOOL_PROGRAM, "--help", "extra"}, 2, "", "skerro-hsm: --help takes no other argument, not [extra]\n"},
        {{SKERRO_ADMIN_PROGRAM, "--help", "extra"}, 2, "",
         "skerro-admin: unknown command [extra]: help takes the name of a command\n"},
        {{SKERRO_ADMIN_PROGRAM, "--version", "x"}, 2, "", "skerro-admin: --version takes no other argument, not [x]\n"},
        {{SKERRO_PRODUCT_PROGRAM, "--version", "x"}, 2, "", "skerro: --version takes no other argument, not [x]"},
        {{SKERRO_HSM_TOOL_PROGRAM, "--version", "x"}, 2, "", "skerro-hsm: --version takes no other argument, not [x]\n"},
        {{SKERRO_BLKBITMAP_PROGRAM, "--version", "x"}, 2, "", "skerro-blkbitmap: --version takes no other argument, not [x]\n"},
        {{SKERRO_PROXY_CLIENT_PROGRAM, "--help", "extra"}, 2, "", "skerro-proxyclient: --help takes no other argument, not [extra] (see --help)\n"},
        {{SKERRO_PROXY_CLIENT_PROGRAM, "--version", "x"}, 2, "", "skerro-proxyclient: --version takes no other argument, not [x] (see --help)\n"},
        // A missing option is named as missing, and an argument that is no assignment says so.
        {{SKERRO_ADMIN_PROGRAM, "task", "remove"}, 2, "", "skerro-admin: task remove needs --job <id>, the job's id\n"},
        {{SKERRO_ADMIN_PROGRAM, "proxyclient", "add", "--host", "h"}, 2, "",
         "skerro-admin: proxyclient add needs --root <folder>, the folder that stands for the client's \"/\"\n"},
        {{SKERRO_ADMIN_PROGRAM, "server", "set", "name"}, 2, "", "skerro-admin: [name] is not of the form <key>=<value>\n"},
        // Removing what is not there fails, as removing a subclient that is not defined does.
        {{SKERRO_ADMIN_PROGRAM, "task", "remove", "--job", "777"}, 1, "", "skerro-admin: no task of job 777 "},
        {{SKERRO_ADMIN_PROGRAM, "proxyclient", "remove", "--host", "nosuch"}, 1, "", "skerro-admin: no proxy client [nosuch] "},
        {{SKERRO_ADMIN_PROGRAM, "index", "remove", "--app", "2:99"}, 1, "", "skerro-admin: no index list of subclient 2:99 "},
        {{SKERRO_ADMIN_PROGRAM, "backup-phase", "--app", "2:99", "--level", "1"}, 1, "",
         "skerro-admin: no subclient 2:99; skerro-admin list shows them\n"},
        {{SKERRO_ADMIN_PROGRAM, "previous-snapshot", "--job", "2", "--snapshot-job", "999", "--path", "/data"}, 2, "",
         "skerro-admin: --snapshot-job 999 must be a job that ran before catalog job 2: the catalog compares with earlier "
         "snapshots\n"},
        {{SKERRO_ADMIN_PROGRAM, "show", "client", "nosuch"}, 1, "", "skerro-admin: no client [nosuch]; skerro-admin list shows them\n"},
        {{SKERRO_ADMIN_PROGRAM, "subclient", "remove", "--app", "2:99"}, 1, "",
         "skerro-admin: no subclient 2:99; skerro-admin list shows them\n"},
        // Every command that reads a subclient refuses one that is not defined in these words.
        {{SKERRO_ADMIN_PROGRAM, "index", "capture", "--app", "2:99"}, 1, "",
         "skerro-admin: no subclient 2:99; skerro-admin list shows them\n"},
        {{SKERRO_ADMIN_PROGRAM, "data-mover", "keep", "--app", "2:99", "--job", "7001"}, 1, "",
         "skerro-admin: no subclient 2:99; skerro-admin list shows them\n"},
        {{SKERRO_ADMIN_PROGRAM, "sync", "set", "--app", "2:99", "--folder", "3=/data"}, 1, "",
         "skerro-admin: no subclient 2:99; skerro-admin list shows them\n"},
        {{SKERRO_ADMIN_PROGRAM, "archive-manager", "job", "--job", "1", "--app", "2:99", "--archive-file", "5:1:100"}, 1, "",
         "skerro-admin: no subclient 2:99; skerro-admin list shows them\n"},
        {{SKERRO_ADMIN_PROGRAM, "adhoc-query", "add", "--query", "q", "--app", "2:99", "--item", "/data/b"}, 1, "",
         "skerro-admin: no subclient 2:99; skerro-admin list shows them\n"},
        {{SKERRO_ADMIN_PROGRAM, "subclient", "option", "--app", "2:99", "a=b"}, 1, "",
         "skerro-admin: no subclient 2:99; skerro-admin list shows them\n"},
        {{SKERRO_HSM_TOOL_PROGRAM, "watched"}, 0, "", "skerro-hsm watched: no folder is watched\n"},
        {{SKERRO_HSM_TOOL_PROGRAM, "stub", "/nonexist/file"}, 1, "", "skerro-hsm stub: [/nonexist/file] does not exist\n"},
        // A file that is not there has no cache entry whatever the stub cache: the file is what is named.
        {{SKERRO_HSM_TOOL_PROGRAM, "cache-entry", "/no/such/stub"}, 1, "", "skerro-hsm cache-entry: [/no/such/stub] does not exist\n"},
        {{SKERRO_PROXY_CLIENT_PROGRAM, "--help"}, 0, "usage: skerro-proxyclient ", ""},
        // Its exit codes say when each is given.
        {{SKERRO_PROXY_CLIENT_PROGRAM, "--help"}, 0, "  0  the library ended the job: it asked the client to complete the job", ""},
        {{SKERRO_PROXY_CLIENT_PROGRAM, "--help"}, 0, "  1  a message could not be sent on the socket", ""},
        {{SKERRO_PROXY_CLIENT_PROGRAM, "--home", "/x"}, 2, "", "skerro-proxyclient: --socket <fd> is missing (see --help)\n"},
    };
    for (const Case& c : cases)
    {
        std::string out, err;
        const int code = RunProgram(c.argv, out, err);
        SCOPED_TRACE(c.argv[0] + " " + c.argv[1]);
        EXPECT_EQ(c.code, code) << err;
        if (*c.out)
        {
            EXPECT_TRUE(Contains(out, c.out)) << out;
        }
        else
        {
            EXPECT_EQ("", out);
        }
        if (*c.err)
        {
            EXPECT_TRUE(Contains(err, c.err)) << err;
        }
        else
        {
            EXPECT_EQ("", err);
        }
    }
    EXPECT_EQ(std::set<std::string>{home.Home()}, AcceptanceHome::TreePaths(home.Home())) << "a mistake made something in the agent home";
}

// A mistake on the command line in an agent home on a read-only file system is said before the
// home is looked at, and alone: nobody is to be told, so nothing needs the home.
TEST(AcceptanceHostMessages, AMistakeInAReadOnlyAgentHomeIsSaidAlone)
{
    AcceptanceHome home;
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    const SMountedRun run = RunWithMounts([&] { return BindMount(home.Home(), home.Home(), true); },
                                          [&](std::string& out, std::string& err) {
                                              return RunProgram({SKERRO_PRODUCT_PROGRAM, "-vm", "Instance001", "-j", "5101",
                                                                 "-jt", "token", "-cn", "c1", "-a", "2x17", "-f", "1"},
                                                                out, err);
                                          });
    if (run.skipped)
        GTEST_SKIP() << run.why;
    ASSERT_TRUE(run.why.empty()) << run.why;
    EXPECT_EQ(2, run.code) << run.err;
    EXPECT_EQ(1u, Lines(run.err).size()) << run.err;
    EXPECT_EQ(0u, run.err.find("skerro: option -a takes an application id")) << run.err;
    AcceptanceHome::Outcome(run.err);
}
