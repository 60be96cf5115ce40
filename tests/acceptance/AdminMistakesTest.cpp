// skerro-admin refuses a command line it does not understand, whatever the command: an unknown
// option, sub-command or word, a missing or malformed value. Each refusal exits 2, names the
// mistake on standard error and changes nothing in the agent home; the corrected command is taken.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "AdminListedCommands.h"
#include "CScopedVariable.h"
#include "support/RunProgramWithInput.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every path below the agent home but its log, with the text of each regular file.
std::map<std::string, std::string> HomeState(const std::string& home)
{
    std::map<std::string, std::string> state;
    for (const std::string& path : AcceptanceHome::TreePaths(home))
    {
        if (path.compare(0, home.size() + 4, home + "/Log") == 0)
            continue;
        struct stat status;
        const bool file = ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
        state[path] = file ? CTempAgentHome::ReadFile(path) : "";
    }
    return state;
}

// "@T" in an argument stands for the case's tree, "@B" for its base folder.
std::vector<std::string> Expanded(const std::vector<std::string>& arguments, AcceptanceHome& home)
{
    std::vector<std::string> out;
    for (std::string argument : arguments)
    {
        for (const auto& mark : {std::make_pair(std::string("@T"), home.Tree()), std::make_pair(std::string("@B"), home.Base())})
            for (size_t at = argument.find(mark.first); at != std::string::npos; at = argument.find(mark.first))
                argument.replace(at, mark.first.size(), mark.second);
        out.push_back(argument);
    }
    return out;
}

// Client c1 with subclient 2:17 over the tree, and a rules file beside the home.
void Define(AcceptanceHome& home)
{
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    CTempAgentHome::WriteFile(home.Base() + "/rules.xml", "<App_JobErrorDecisionRuleList/>");
}

struct MistakeCase
{
    const char* name;
    std::vector<std::string> mistaken;
    const char* named;  // a part of standard error
    std::vector<std::string> corrected;
};

TEST(AcceptanceAdminMistakes, EachMistakeIsNamedAndChangesNothingAndItsCorrectionIsTaken)
{
    const MistakeCase cases[] = {
        {"an unknown option of client add", {"client", "add", "--name", "c2", "--bogus", "x"},
         "unknown option --bogus of client add", {"client", "add", "--name", "c2"}},
        {"an unknown option of list", {"list", "--bogus"}, "unknown option --bogus of list", {"list"}},
        {"a word list does not take", {"list", "c1"}, "list takes no other word, not [c1]", {"list"}},
        {"a misspelt option of subclient add", {"subclient", "add", "--client", "c1", "--app", "2:18", "--conent", "@T"},
         "unknown option --conent of subclient add", {"subclient", "add", "--client", "c1", "--app", "2:18", "--content", "@T"}},
        {"an option without its value", {"subclient", "add", "--client", "c1", "--app", "2:18", "--content"},
         "option --content of subclient add needs a value",
         {"subclient", "add", "--client", "c1", "--app", "2:18", "--content", "@T"}},
        {"a misspelt sub-command", {"client", "ad", "--name", "c2"}, "client needs add, set or fail, not [ad]",
         {"client", "add", "--name", "c2"}},
        {"an edit that changes nothing", {"subclient", "edit", "--app", "2:17"},
         "subclient edit needs --add, --remove or --set", {"subclient", "edit", "--app", "2:17", "--set", "name=docs"}},
        {"a single option given twice", {"subclient", "edit", "--app", "2:17", "--app", "2:18", "--set", "name=docs"},
         "option --app of subclient edit is given twice", {"subclient", "edit", "--app", "2:17", "--set", "name=docs"}},
        {"a setting given twice", {"setting", "set", "--section", "FileSystemAgent", "DeleteFileJob=1", "DeleteFileJob=0"},
         "setting [DeleteFileJob] is given twice", {"setting", "set", "--section", "FileSystemAgent", "DeleteFileJob=0"}},
        {"a client value given twice", {"client", "set", "--name", "c1", "hostName=a", "hostName=b"},
         "client value [hostName] is given twice", {"client", "set", "--name", "c1", "hostName=b"}},
        {"a subclient option given twice", {"subclient", "option", "--app", "2:17", "trueUp=1", "trueUp=0"},
         "subclient option [trueUp] is given twice", {"subclient", "option", "--app", "2:17", "trueUp=0"}},
        {"an option of subclient add given twice",
         {"subclient", "add", "--client", "c1", "--app", "2:18", "--option", "trueUp=1", "--option", "trueUp=0"},
         "subclient option [trueUp] is given twice",
         {"subclient", "add", "--client", "c1", "--app", "2:18", "--option", "trueUp=0"}},
        {"a subclient value given twice",
         {"subclient", "edit", "--app", "2:17", "--set", "options.trueUp=1", "--set", "options.trueUp=0"},
         "subclient value [options.trueUp] is given twice", {"subclient", "edit", "--app", "2:17", "--set", "options.trueUp=0"}},
        {"a server value given twice", {"server", "set", "name=a", "name=b"}, "server value [name] is given twice",
         {"server", "set", "name=b"}},
        {"a number setting with a leading zero", {"setting", "set", "--section", "FileSystemAgent", "nUseSQLiteDirchange=010"},
         "setting [nUseSQLiteDirchange] takes a number (decimal with an optional sign, or 0x hexadecimal, 64 bits) "
         "without a leading zero, not [010]",
         {"setting", "set", "--section", "FileSystemAgent", "nUseSQLiteDirchange=1"}},
        {"a client id of 0", {"client", "set", "--name", "c1", "id=0"},
         "client value id takes a whole number from 1 to 18446744073709551615, not [0]", {"client", "set", "--name", "c1", "id=5"}},
        {"a client id in hexadecimal", {"client", "set", "--name", "c1", "id=0x10"},
         "client value id takes a whole number from 1 to 18446744073709551615, not [0x10]",
         {"client", "set", "--name", "c1", "id=16"}},
        {"a list subclient edit does not know", {"subclient", "edit", "--app", "2:17", "--add", "contnet", "/x"},
         "unknown list [contnet]; known: content contentExceptions filters",
         {"subclient", "edit", "--app", "2:17", "--add", "content", "/x"}},
        {"an --option without its value", {"subclient", "add", "--client", "c1", "--app", "2:18", "--option", "bogus"},
         "--option [bogus] is not of the form <key>=<value>",
         {"subclient", "add", "--client", "c1", "--app", "2:18", "--option", "trueUp=1"}},
        // Values no job can mean.
        {"a negative operating system id", {"client", "set", "--name", "c1", "operatingSystemId=-5"},
         "client value operatingSystemId takes a number from 0 to 2147483647 (decimal, or hexadecimal with 0x), not [-5]",
         {"client", "set", "--name", "c1", "operatingSystemId=5"}},
        {"a relative job-results folder", {"client", "set", "--name", "c1", "jobResultDirectory=relative/dir"},
         "client value jobResultDirectory takes an absolute path (starting with /), not [relative/dir]",
         {"client", "set", "--name", "c1", "jobResultDirectory=@B/results"}},
        {"an empty job-results folder", {"client", "set", "--name", "c1", "jobResultDirectory="},
         "client value jobResultDirectory takes an absolute path (starting with /), not []",
         {"client", "set", "--name", "c1", "jobResultDirectory=@B/results"}},
        {"an archive file of a type no job reads", {"archive-manager", "job", "--job", "7001", "--archive-file", "5001:9:1000"},
         "--archive-file [5001:9:1000] has the type 9, which no job reads: the type is 1 (data) or 6 (metadata)",
         {"archive-manager", "job", "--job", "7001", "--archive-file", "5001:6:1000"}},
        {"an archive file of type 0", {"archive-manager", "job", "--job", "7001", "--archive-file", "5001:0:1000"},
         "has the type 0, which no job reads", {"archive-manager", "job", "--job", "7001", "--archive-file", "5001:1:1000"}},
        {"a failure code beyond what the job reads",
         {"proxyclient", "add", "--host", "h1", "--root", "@T", "--failure", "Object /QSYS.LIB/X:99999999999#y"},
         "--failure [Object /QSYS.LIB/X:99999999999#y] has the code 99999999999, which the job cannot read: the code is "
         "the system's error number, a whole number from 1 to 2147483647 without a leading zero",
         {"proxyclient", "add", "--host", "h1", "--root", "@T", "--failure", "Object /QSYS.LIB/X:13#y"}},
        {"a failure code one above what the job reads",
         {"proxyclient", "add", "--host", "h1", "--root", "@T", "--failure", "Object /QSYS.LIB/X:2147483648"},
         "has the code 2147483648, which the job cannot read",
         {"proxyclient", "add", "--host", "h1", "--root", "@T", "--failure", "Object /QSYS.LIB/X:2147483647"}},
        {"a failure code one below what a client writes",
         {"proxyclient", "add", "--host", "h1", "--root", "@T", "--failure", "Object /QSYS.LIB/X:0"},
         "has the code 0, which names no error",
         {"proxyclient", "add", "--host", "h1", "--root", "@T", "--failure", "Object /QSYS.LIB/X:1"}},
        {"a failure code padded with zeros beyond what the job reads",
         {"proxyclient", "add", "--host", "h1", "--root", "@T", "--failure",
          "Object /QSYS.LIB/X:000000000000000000000000000000013#y"},
         "has the code 000000000000000000000000000000013 with a leading zero",
         {"proxyclient", "add", "--host", "h1", "--root", "@T", "--failure", "Object /QSYS.LIB/X:13#y"}},
        {"an unknown option of server set", {"server", "set", "name=hub1", "--bogus"}, "unknown option --bogus of server set",
         {"server", "set", "name=hub1"}},
        {"a value the job cannot read", {"misc-option", "set", "--option", "39", "--value1", "one"},
         "--value1 of misc-option set takes a whole number", {"misc-option", "set", "--option", "39", "--value1", "1"}},
        {"a number with a leading zero", {"client", "add", "--name", "c2", "--id", "010"},
         "--id of client add takes a whole number from 1 to 18446744073709551615 without a leading zero, not [010]",
         {"client", "add", "--name", "c2", "--id", "10"}},
        {"an option number with a leading zero", {"misc-option", "set", "--option", "010"},
         "--option of misc-option set takes a whole number from 0 to 2147483647 without a leading zero, not [010]",
         {"misc-option", "set", "--option", "10"}},
        {"a size with a leading zero", {"policy", "set", "--id", "1", "--min-size", "010"},
         "without a leading zero, not [010]", {"policy", "set", "--id", "1", "--min-size", "10"}},
        {"a bucket with a leading zero", {"objsrv", "add-document", "--logical-path", "/a", "--physical-path", "@B/b", "--bucket", "010"},
         "without a leading zero, not [010]",
         {"objsrv", "add-document", "--logical-path", "/a", "--physical-path", "@B/b", "--bucket", "10"}},
        {"a failure status with a leading zero", {"client", "fail", "--name", "c1", "getX", "010"},
         "without a leading zero, not [010]", {"client", "fail", "--name", "c1", "getX", "10"}},
        {"a subclient number with a leading zero", {"show", "subclient", "2:017"}, "without a leading zero, not [2:017]",
         {"show", "subclient", "2:17"}},
        {"an empty rules file", {"rules", "set", "--file", ""}, "--file of rules set takes the path of a rules file, not []",
         {"rules", "set", "--file", "@B/rules.xml"}},
        {"rules of every client for one application type",
         {"rules", "set", "--app-type", "29", "--file", "@B/rules.xml"}, "takes --app-type only with --client-id",
         {"rules", "set", "--client-id", "1", "--app-type", "29", "--file", "@B/rules.xml"}},
        {"rules without their file", {"rules", "set", "--client-id", "1"}, "rules set needs --file",
         {"rules", "set", "--client-id", "1", "--file", "@B/rules.xml"}},
        {"show without its name", {"show", "client"}, "show client needs <name>", {"show", "client", "c1"}},
        {"the help of a sub-command there is not", {"help", "subclient", "bogus"}, "no sub-command [bogus] of subclient",
         {"help", "subclient", "add"}},
        {"--help after a sub-command there is not", {"subclient", "bogus", "--help"}, "no sub-command [bogus] of subclient",
         {"subclient", "add", "--help"}},
    };
    for (size_t index = 0; index < std::size(cases); ++index)
    {
        const MistakeCase& c = cases[index];
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        Define(home);
        const std::map<std::string, std::string> before = HomeState(home.Home());

        EXPECT_EQ(2, home.AdminOfCase(index, Expanded(c.mistaken, home))) << home.Out() << home.Err();
        EXPECT_TRUE(Contains(home.Err(), c.named)) << home.Err();
        EXPECT_EQ(before, HomeState(home.Home())) << "a refused command changed the agent home";
        const std::string said = home.Err().substr(0, home.Err().find('\n'));

        EXPECT_EQ(0, home.AdminOfCase(index, Expanded(c.corrected, home))) << home.Out() << home.Err();
        AcceptanceHome::Outcome(std::string(c.name) + ": " + said);
    }
}

// An install given an empty --from names the option and installs nothing: an empty value is a
// mistake, never taken for the agent's library folders.
TEST(AcceptanceAdminMistakes, AnInstallRefusesAnEmptyFrom)
{
    for (const char* command : {"objsrv", "proxyclient"})
    {
        SCOPED_TRACE(command);
        AcceptanceHome home;
        Define(home);
        const std::map<std::string, std::string> before = HomeState(home.Home());
        EXPECT_EQ(2, home.Admin({command, "install", "--from", ""})) << home.Out() << home.Err();
        EXPECT_TRUE(Contains(home.Err(), std::string("--from of ") + command + " install takes the folder that holds the "
                                                                             "plug-in, not []"))
            << home.Err();
        EXPECT_EQ("", home.Out());
        EXPECT_EQ(before, HomeState(home.Home())) << "a refused install changed the agent home";
    }
}

// A client or host name a command cannot take is refused with what such a name may hold, and
// nothing is changed.
TEST(AcceptanceAdminMistakes, ANameThatCannotBeTakenSaysWhatANameMayHold)
{
    const struct
    {
        std::vector<std::string> arguments;
        const char* said;
    } cases[] = {
        {{"client", "add", "--name", ""}, "invalid client name []: a client name is 1 to 200 characters, without \"/\""},
        {{"client", "add", "--name", ".."}, "invalid client name [..]: a client name is 1 to 200 characters"},
        {{"proxyclient", "add", "--host", "a/b", "--root", "/tmp"},
         "the client's host name (1 to 200 characters, without \"/\" or a line break, and not \".\" or \"..\"), not [a/b]"},
    };
    for (size_t index = 0; index < std::size(cases); ++index)
    {
        const auto& c = cases[index];
        SCOPED_TRACE(c.arguments[0] + " " + c.said);
        AcceptanceHome home;
        Define(home);
        const std::map<std::string, std::string> before = HomeState(home.Home());
        EXPECT_EQ(2, home.AdminOfCase(index, c.arguments)) << home.Out() << home.Err();
        EXPECT_TRUE(Contains(home.Err(), c.said)) << home.Err();
        EXPECT_EQ(before, HomeState(home.Home())) << "a refused name changed the agent home";
    }
}

// A directive file is stored only when every job that reads it reads each line as written: a line
// a job would refuse, or read as another path, is named with its number, and nothing is stored.
TEST(AcceptanceAdminMistakes, ADirectiveLineAJobWouldNotReadAsWrittenIsRefused)
{
    struct SLineCase
    {
        const char* name;
        std::string text;   // "@T" stands for the tree
        const char* named;  // a part of standard error
    };
    const SLineCase cases[] = {
        {"a relative name", "@T\ndocs/a.txt\n", "line 2 of --directive"},
        {"a line of blanks", "@T\n \t\n@T\n", "line 2 of --directive"},
        {"a blank after the path", "@T \n", "[@T ], is not a path a job can back up: it begins or ends with a blank"},
        {"a blank before the path", " @T\n", "it begins or ends with a blank"},
        {"a Windows line end", "@T\r\n", "line 1 of --directive"},
        {"a parent component", "@T/../x\n", "line 1 of --directive"},
        {"a relative name after an empty line", "@T\n\n\nb.txt", "line 4 of --directive"},
    };
    for (size_t index = 0; index < std::size(cases); ++index)
    {
        const SLineCase& c = cases[index];
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        Define(home);
        const std::string directive = home.Base() + "/directive";
        CTempAgentHome::WriteFile(directive, Expanded({c.text}, home)[0]);
        ASSERT_EQ(0, ::chmod(directive.c_str(), 0600));
        const std::map<std::string, std::string> before = HomeState(home.Home());
        EXPECT_EQ(2, home.AdminOfCase(index, {"task", "set", "--job", "5", "--directive", directive}))
            << home.Out() << home.Err();
        EXPECT_TRUE(Contains(home.Err(), Expanded({c.named}, home)[0])) << home.Err();
        EXPECT_TRUE(Contains(home.Err(), "nothing was stored")) << home.Err();
        EXPECT_EQ(before, HomeState(home.Home())) << "a refused directive changed the agent home";
    }
    // The control: empty lines are skipped by every job, and a path the scan puts in its
    // canonical form is read as the same path.
    AcceptanceHome home;
    Define(home);
    const std::string directive = home.Base() + "/directive";
    CTempAgentHome::WriteFile(directive, "\n" + home.Tree() + "//d\n\n" + home.Tree() + "/e\n");
    ASSERT_EQ(0, ::chmod(directive.c_str(), 0600));
    EXPECT_EQ(0, home.Admin({"task", "set", "--job", "5", "--directive", directive})) << home.Err();
    EXPECT_TRUE(CTempAgentHome::Exists(home.Home() + "/Server/tasks/5.json"));
}

// A number refused for its leading zero says so, and one refused for another reason does not.
TEST(AcceptanceAdminMistakes, ANumberWithALeadingZeroIsSaidToHaveOne)
{
    const struct
    {
        std::vector<std::string> arguments;
        bool bLeadingZero;
    } cases[] = {
        {{"backup-phase", "--app", "2:17", "--level", "02"}, true},
        {{"backup-phase", "--app", "2:17", "--level", "3"}, false},
        {{"objsrv", "add-document", "--logical-path", "/a", "--physical-path", "/b", "--bucket", "-07"}, true},
        {{"objsrv", "add-document", "--logical-path", "/a", "--physical-path", "/b", "--bucket", "1.05"}, false},
        {{"client", "add", "--name", "c2", "--id", "0"}, false},
        {{"client", "add", "--name", "c2", "--id", "0x10"}, false},
    };
    AcceptanceHome home;
    Define(home);
    for (size_t index = 0; index < std::size(cases); ++index)
    {
        const auto& c = cases[index];
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments.back());
        EXPECT_EQ(2, home.AdminOfCase(index, c.arguments)) << home.Err();
        EXPECT_EQ(c.bLeadingZero, Contains(home.Err(), " without a leading zero, not [" + c.arguments.back() + "]")) << home.Err();
    }
}

// A value the reader downstream would take as something else is refused, not stored: a relative
// VM mount document would be written where the command runs and read where the job runs, and a
// failure code the client never writes (a leading zero, a minus sign, 0) would reach the job's
// rules as another number than the person meant. Each refusal exits 2, names the form once and
// leaves the agent home and the folder the command runs in as they were; the line as a client
// writes it, with or without its text, is taken.
TEST(AcceptanceAdminMistakes, AValueAReaderWouldTakeOtherwiseIsRefused)
{
    const std::string kGuid = "0a1b2c3d-4e5f-6789-abcd-ef0123456789";
    const struct
    {
        const char* name;
        std::vector<std::string> arguments;  // "@T" stands for the tree, "@B" for the base folder
        int code;
        const char* named;  // a part of standard error (empty: nothing on it)
    } cases[] = {
        {"a relative VM mount document",
         {"vm-mount", "write", "--file", "x.xml", "--policy", "1", "--vm-name", "v", "--vm-guid", kGuid, "--disk", "/=@T"}, 2,
         "--file needs an absolute path, not [x.xml] (write \"$PWD\"/x.xml for one here)"},
        {"a VM mount document below a relative folder",
         {"vm-mount", "write", "--file", "sub/x.xml", "--policy", "1", "--vm-name", "v", "--vm-guid", kGuid, "--disk", "/=@T"},
         2, "--file needs an absolute path, not [sub/x.xml]"},
        {"an absolute VM mount document",
         {"vm-mount", "write", "--file", "@B/x.xml", "--policy", "1", "--vm-name", "v", "--vm-guid", kGuid, "--disk", "/=@T"},
         0, "warning: the management server knows no policy 1"},
        {"a failure code with a leading zero",
         {"proxyclient", "add", "--host", "h2", "--root", "@T", "--failure", "Object /x:013#t"}, 2,
         "--failure [Object /x:013#t] has the code 013 with a leading zero: the code is the system's error number, a whole "
         "number from 1 to 2147483647 without a leading zero"},
        {"a failure code of zeros", {"proxyclient", "add", "--host", "h2", "--root", "@T", "--failure", "Object /x:00"}, 2,
         "has the code 00 with a leading zero"},
        {"a negative failure code", {"proxyclient", "add", "--host", "h2", "--root", "@T", "--failure", "File /x:-1#t"}, 2,
         "--failure [File /x:-1#t] has the code -1 with a minus sign: the code is the system's error number"},
        {"a failure code of minus zero", {"proxyclient", "add", "--host", "h2", "--root", "@T", "--failure", "File /x:-0"}, 2,
         "has the code -0 with a minus sign"},
        {"a failure code of zero", {"proxyclient", "add", "--host", "h2", "--root", "@T", "--failure", "Folder /x:0#t"}, 2,
         "--failure [Folder /x:0#t] has the code 0, which names no error: the code is the system's error number"},
        {"a failure line as a client writes it",
         {"proxyclient", "add", "--host", "h2", "--root", "@T", "--failure", "Object /x:13#t"}, 0, ""},
        {"a failure line without its text", {"proxyclient", "add", "--host", "h2", "--root", "@T", "--failure", "File /x:2"},
         0, ""},
        {"a failure line with an empty text",
         {"proxyclient", "add", "--host", "h2", "--root", "@T", "--failure", "Folder /x:10#"}, 0, ""},
    };
    for (size_t index = 0; index < std::size(cases); ++index)
    {
        const auto& c = cases[index];
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        Define(home);
        const std::map<std::string, std::string> before = HomeState(home.Home());
        const std::set<std::string> baseBefore = AcceptanceHome::TreePaths(home.Base());
        char previous[PATH_MAX];
        ASSERT_NE(nullptr, ::getcwd(previous, sizeof(previous)));
        ASSERT_EQ(0, ::chdir(home.Base().c_str()));
        const int code = home.AdminOfCase(index, Expanded(c.arguments, home));
        ASSERT_EQ(0, ::chdir(previous));

        EXPECT_EQ(c.code, code) << home.Out() << home.Err();
        if (*c.named == '\0')
            EXPECT_EQ("", home.Err());
        else
            EXPECT_EQ(1u, AcceptanceHome::CountOf(home.Err(), c.named)) << home.Err();
        if (c.code != 0)
        {
            EXPECT_EQ(before, HomeState(home.Home())) << "a refused command changed the agent home";
            EXPECT_EQ(baseBefore, AcceptanceHome::TreePaths(home.Base())) << "a refused command wrote a file";
            EXPECT_EQ(1u, AcceptanceHome::CountOf(home.Err(), "skerro-admin: ")) << home.Err();
        }
    }
}

// A word where a sub-command goes that is none is named, for every command with sub-commands;
// controlhost does not repeat it (it may be a password typed in the wrong place).
TEST(AcceptanceAdminMistakes, EveryCommandNamesASubCommandItDoesNotKnow)
{
    AcceptanceHome home;
    Define(home);
    ASSERT_EQ(0, home.Admin({"help"})) << home.Err();
    std::set<std::string> withSubs;
    for (const auto& command : AdminListedCommands(home.Out()))
        if (command.size() > 1)
            withSubs.insert(command[0]);
    EXPECT_TRUE(withSubs.count("client") && withSubs.count("controlhost")) << home.Out();
    const std::map<std::string, std::string> before = HomeState(home.Home());
    size_t index = 0;
    for (const std::string& command : withSubs)
    {
        SCOPED_TRACE(command);
        EXPECT_EQ(2, home.AdminOfCase(index++, {command, "frob"})) << home.Err();
        const bool bNamed = Contains(home.Err(), "not [frob]");
        EXPECT_EQ(command != "controlhost", bNamed) << home.Err();
        EXPECT_TRUE(Contains(home.Err(), command + " needs ")) << home.Err();
        EXPECT_EQ(before, HomeState(home.Home())) << "a refused command changed the agent home";
    }
}

// Every command reads its options through the one parser, so every command refuses an option it
// does not know, before it reads or stores anything. controlhost add does not repeat the word (it
// may be a password typed in the wrong place) but says that it refused an unknown option.
TEST(AcceptanceAdminMistakes, EveryCommandRefusesAnOptionItDoesNotKnow)
{
    AcceptanceHome home;
    Define(home);
    ASSERT_EQ(0, home.Admin({"help"})) << home.Err();
    const std::vector<std::vector<std::string>> commands = AdminListedCommands(home.Out());
    std::vector<std::string> names;
    for (const auto& command : commands)
        names.push_back(command.size() > 1 ? command[0] + " " + command[1] : command[0]);
    // The listing was read: it holds commands of the fixtures, of the jobs and without sub-commands.
    for (const char* expected : {"client add", "subclient add", "list", "show client", "backup-phase", "task set",
                                 "controlhost add", "previous-snapshot", "help"})
        EXPECT_NE(names.end(), std::find(names.begin(), names.end(), expected)) << expected << " is not listed";

    const std::map<std::string, std::string> before = HomeState(home.Home());
    for (size_t i = 0; i < commands.size(); ++i)
    {
        SCOPED_TRACE(names[i]);
        std::vector<std::string> arguments = commands[i];
        arguments.insert(arguments.end(), {"--bogus", "x"});
        EXPECT_EQ(2, home.AdminOfCase(i, arguments)) << home.Out() << home.Err();
        if (commands[i][0] == "controlhost")
        {
            EXPECT_TRUE(Contains(home.Err(), "was given an unknown option (not repeated here")) << home.Err();
        }
        else
        {
            EXPECT_TRUE(Contains(home.Err(), "--bogus")) << home.Err();
        }
        EXPECT_EQ(before, HomeState(home.Home())) << "a refused command changed the agent home";
    }
    // The mistake is said first (exit 2), whatever the agent home: one that does not exist, is a
    // file, or cannot be read; nothing is made.
    struct SHome
    {
        const char* name;
        bool bAsUser;  // the programs run as another user
        std::function<bool(AcceptanceHome&, CScopedVariable&)> spoil;
    } const homes[] = {
        {"a home that does not exist", false,
         [](AcceptanceHome& h, CScopedVariable& variable) {
             variable.Set(h.Base() + "/hoem");
             return true;
         }},
        {"a home that is a file", false,
         [](AcceptanceHome& h, CScopedVariable& variable) {
             CTempAgentHome::WriteFile(h.Base() + "/file", "not a folder");
             variable.Set(h.Base() + "/file");
             return true;
         }},
        {"a home the user cannot read", true,
         [](AcceptanceHome& h, CScopedVariable&) {
             // Root reads every folder: the programs run as "nobody", the home stays root's.
             if (::geteuid() == 0 && !h.RunAsNobody())
                 return false;
             return ::lchown(h.Home().c_str(), 0, 0) == 0 && ::chmod(h.Home().c_str(), 0700) == 0;
         }},
    };
    for (const SHome& spoilt : homes)
    {
        SCOPED_TRACE(spoilt.name);
        AcceptanceHome other;
        Define(other);
        CScopedVariable variable("SKERRO_HOME");
        if (!spoilt.spoil(other, variable))
        {
            AcceptanceHome::Outcome(std::string(spoilt.name) + ": not tried (no user \"nobody\" to run as)");
            continue;
        }
        const std::set<std::string> made = AcceptanceHome::TreePaths(other.Base());
        for (size_t i = 0; i < commands.size(); ++i)
        {
            SCOPED_TRACE(names[i]);
            std::vector<std::string> arguments = commands[i];
            arguments.insert(arguments.end(), {"--bogus", "x"});
            // As another user only the program runs. In process, a command that logged nothing
            // is one the program writes no log for: it makes nothing either.
            const bool bProgram = spoilt.bAsUser || i % 8 == 0;
            EXPECT_EQ(2, bProgram ? other.Admin(arguments) : other.AdminInProcess(arguments)) << other.Out() << other.Err();
            EXPECT_TRUE(Contains(other.Err(), commands[i][0] == "controlhost" ? "unknown option" : "--bogus")) << other.Err();
            EXPECT_FALSE(Contains(other.Err(), "agent home")) << other.Err();
            EXPECT_EQ(made, AcceptanceHome::TreePaths(other.Base())) << "a refused command made a file";
            if (!bProgram)
                EXPECT_TRUE(other.AdminLogged().empty()) << AcceptanceHome::Joined(other.AdminLogged());
        }
    }
    AcceptanceHome::Outcome(std::to_string(commands.size()) + " commands refused --bogus");
}

// The host of a node no collection names is stored, with a warning: no index backup asks for it
// until a collection on that node is added. A node a collection names is stored without a word.
TEST(AcceptanceAdminMistakes, TheHostOfANodeNoCollectionNamesIsKeptWithAWarning)
{
    AcceptanceHome home;
    Define(home);
    ASSERT_EQ(0, home.Admin({"index-server", "collection", "--role", "R1", "--node", "n1", "--name", "docs", "--folder",
                             home.Tree()}))
        << home.Err();
    const std::string fixture = home.Home() + "/Server/indexserver.json";
    const struct
    {
        const char* node;
        std::string err;
    } cases[] = {
        {"nope", "skerro-admin: warning: no collection of " + fixture +
                     " is on node [nope], so no index backup asks for its host until \"skerro-admin index-server "
                     "collection --node nope\" adds one\n"},
        {"n1", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.node);
        EXPECT_EQ(0, home.Admin({"index-server", "host", "--node", c.node, "--host", "h9"})) << home.Err();
        EXPECT_EQ(c.err, home.Err());
        EXPECT_TRUE(Contains(CTempAgentHome::ReadFile(fixture), "\"" + std::string(c.node) + "\": \"h9\""))
            << CTempAgentHome::ReadFile(fixture);
    }
}
}  // namespace

// A control host is stored only with a login and an address a job can use: an empty one, or a
// blank or control character in the login, is a mistake of the line and stores nothing. What is
// stored is said (never the password), and a second control host of the same id says that it
// replaced the first.
TEST(AcceptanceAdminMistakes, AControlHostNeedsALoginAndAnAddressAndSaysWhatItStored)
{
    AcceptanceHome home;
    Define(home);
    const std::string file = home.Home() + "/Server/controlhosts/1.json";
    const auto add = [&](const std::string& user, const std::string& url, std::string& out, std::string& err) {
        return RunProgramWithInput({SKERRO_ADMIN_PROGRAM, "controlhost", "add", "--id", "1", "--user", user, "--url", url,
                                    "--password-stdin"},
                                   "pw-S3CRET\n", out, err);
    };
    const struct
    {
        const char* user;
        const char* url;
        const char* said;  // the start of standard error, after "skerro-admin: "
    } refused[] = {
        {"", "http://x", "--user of controlhost add is empty: it needs the login name of the control host"},
        {"u", "", "--url of controlhost add is empty: it needs the address of the control host"},
        {"a b", "http://x", "--user of controlhost add takes a login name without blanks or control characters, not [a b]"},
        {"a\tb", "http://x", "--user of controlhost add takes a login name without blanks or control characters, not [a\tb]"},
        {"u", "http://x\n", "--url of controlhost add takes an address without blanks or control characters, not [http://x\n]"},
    };
    const std::map<std::string, std::string> before = HomeState(home.Home());
    for (const auto& c : refused)
    {
        SCOPED_TRACE(std::string(c.user) + " " + c.url);
        std::string out, err;
        EXPECT_EQ(2, add(c.user, c.url, out, err)) << out << err;
        EXPECT_EQ(0u, err.find(std::string("skerro-admin: ") + c.said)) << err;
        EXPECT_EQ("", out);
        EXPECT_EQ(before, HomeState(home.Home())) << "a refused control host changed the agent home";
    }
    std::string out, err;
    ASSERT_EQ(0, add("u1", "http://x", out, err)) << err;
    EXPECT_EQ("control host 1: user u1, url http://x, password stored sealed\n", out);
    EXPECT_EQ("", err);
    ASSERT_EQ(0, add("u2", "http://y", out, err)) << err;
    EXPECT_EQ("control host 1: user u2, url http://y, password stored sealed (it replaces the control host 1 stored "
              "before, user u1, url http://x)\n",
              out);
    EXPECT_TRUE(Contains(CTempAgentHome::ReadFile(file), "\"u2\"")) << CTempAgentHome::ReadFile(file);
    EXPECT_FALSE(Contains(out + err, "pw-S3CRET"));
    ASSERT_EQ(0, home.Admin({"help", "controlhost"})) << home.Err();
    EXPECT_TRUE(Contains(home.Out(), "A control host of the same id\n    is replaced whole, and the output says so.")) << home.Out();
}

// A setting given no value would read as not set: it is refused, naming the command that has the
// agent use the setting's default. A value is still taken.
TEST(AcceptanceAdminMistakes, ASettingGivenNoValueIsRefusedNamingSettingRemove)
{
    AcceptanceHome home;
    Define(home);
    const std::map<std::string, std::string> before = HomeState(home.Home());
    for (const char* word : {"nUseSQLiteDirchange=", "nUseSQLiteDirchange= ", "nX=", "StubCacheRoot="})
    {
        SCOPED_TRACE(word);
        EXPECT_EQ(2, home.Admin({"setting", "set", "--section", "FileSystemAgent", word})) << home.Out() << home.Err();
        const std::string name = std::string(word).substr(0, std::string(word).find('='));
        EXPECT_TRUE(Contains(home.Err(), "setting [" + name + "] is given no value (a blank one reads as not set); to have its "
                                         "default used, remove it: skerro-admin setting remove --section FileSystemAgent " +
                                             name + "\n"))
            << home.Err();
        EXPECT_EQ("", home.Out());
        EXPECT_EQ(before, HomeState(home.Home()));
    }
    EXPECT_EQ(0, home.Admin({"setting", "set", "--section", "FileSystemAgent", "nUseSQLiteDirchange=1"})) << home.Err();
}

// show server before any server is defined says so and names the command that defines one.
TEST(AcceptanceAdminMistakes, ShowServerBeforeAnyIsDefinedNamesServerSet)
{
    AcceptanceHome home;
    Define(home);
    EXPECT_EQ(1, home.Admin({"show", "server"})) << home.Out();
    EXPECT_EQ("skerro-admin: no server defined yet; skerro-admin server set defines one\n", home.Err());
    EXPECT_EQ("", home.Out());
    ASSERT_EQ(0, home.Admin({"server", "set", "name=hub1"})) << home.Err();
    EXPECT_EQ(0, home.Admin({"show", "server"})) << home.Err();
    EXPECT_TRUE(Contains(home.Out(), "hub1")) << home.Out();
}
