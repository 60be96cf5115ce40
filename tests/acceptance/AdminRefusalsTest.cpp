// skerro-admin refuses what would only fail later: a listing never passes a damaged fixture off
// as a defined one, the backup phase's stand-in takes only the level of the job that wrote the
// image, and a job's task options never name a directive file the job could not read. Each
// refusal says what it is about, exits 1 and changes nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "AdminListedCommands.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct SRefusal
{
    const char* name;
    // Sets up the home and runs the refused command; its exit code.
    std::function<int(AcceptanceHome&)> run;
    // A text of standard error, below the case's base folder when it starts with "/".
    std::string said;
    // Runs what the refusal left as it was and answers whether it is so.
    std::function<bool(AcceptanceHome&)> unchanged;
};

void WriteTree(AcceptanceHome& home)
{
    ::mkdir((home.Tree() + "/d").c_str(), 0755);
    CTempAgentHome::WriteFile(home.Tree() + "/d/f", "data");
}

// A full and its backup phase, then an incremental: the image waiting is the incremental's.
bool FullThenIncremental(AcceptanceHome& home)
{
    WriteTree(home);
    if (!home.DefineSubclient() || home.Scan(1, 1) != 0 || !home.FinishBackupPhase(1, 1))
        return false;
    AcceptanceHome::LetTheSecondPass();
    CTempAgentHome::WriteFile(home.Tree() + "/d/g", "new");
    return home.Scan(2, 2) == 0;
}

const std::vector<SRefusal>& Refusals()
{
    static const std::vector<SRefusal> refusals = {
        {"ListNamesADamagedClient",
         [](AcceptanceHome& home) {
             if (!home.DefineSubclient())
                 return -1;
             CTempAgentHome::WriteFile(home.Home() + "/Server/clients/c1.json", "{\"broken");
             return home.Admin({"list"});
         },
         "/home/Server/clients/c1.json",
         // The subclient is still listed.
         [](AcceptanceHome& home) { return Contains(home.Out(), "subclient 2:17 client c1") && !Contains(home.Out(), "id ?"); }},
        {"BackupPhaseAtTheLevelOfAnotherJob",
         [](AcceptanceHome& home) { return FullThenIncremental(home) ? home.Admin({"backup-phase", "--app", "2:17", "--level", "1"}) : -1; },
         "written by job 2, an incremental (level 2): its backup phase takes --level 2, not 1",
         [](AcceptanceHome& home) {
             return CTempAgentHome::Exists(home.Results() + "/DCTmp.qdf") && home.Admin({"backup-phase", "--app", "2:17", "--level", "2"}) == 0;
         }},
        // A second backup phase finds the last scan's image promoted (its writer is that scan's
        // job) and says so, naming where it went.
        {"BackupPhaseTwice",
         [](AcceptanceHome& home) {
             WriteTree(home);
             if (!home.DefineSubclient() || home.Scan(1, 1) != 0 || !home.FinishBackupPhase(1, 1))
                 return -1;
             return home.Admin({"backup-phase", "--app", "2:17", "--level", "1"});
         },
         "/home/JobResults/2_17/DCTot.qdf], and no scan of subclient 2:17 ran since; run a scan of the subclient first",
         [](AcceptanceHome& home) { return CTempAgentHome::Exists(home.Results() + "/DCTot.qdf"); }},
        // A scan that failed leaves its results folder but nothing to promote, as one does
        // whose image is gone.
        {"BackupPhaseAfterAFailedScan",
         [](AcceptanceHome& home) {
             WriteTree(home);
             if (!home.DefineSubclient() || home.Scan(1, 1) != 0 || ::unlink((home.Results() + "/DCTmp.qdf").c_str()) != 0)
                 return -1;
             return home.Admin({"backup-phase", "--app", "2:17", "--level", "1"});
         },
         "/home/JobResults/2_17/DCTmp.qdf] to promote: the last scan of subclient 2:17 left nothing to promote (it failed "
         "or was not run); run a scan of the subclient first",
         [](AcceptanceHome& home) { return !CTempAgentHome::Exists(home.Results() + "/DCTot.qdf"); }},
        // A document is a file: a folder given for one is refused (one not there yet is kept).
        {"ObjsrvDocumentThatIsAFolder",
         [](AcceptanceHome& home) {
             return home.Admin({"objsrv", "add-document", "--logical-path", "/repo/a", "--physical-path", home.Tree()});
         },
         "/tree] is a folder, not a file; nothing was stored",
         [](AcceptanceHome& home) { return !CTempAgentHome::Exists(home.Home() + "/Server/objsrv.json"); }},
        {"ProxyClientInstallFromAFile",
         [](AcceptanceHome& home) {
             CTempAgentHome::WriteFile(home.Base() + "/b.txt", "two");
             return home.Admin({"proxyclient", "install", "--from", home.Base() + "/b.txt"});
         },
         "/b.txt] is not a folder: --from names the folder that holds skerro-proxyclient\n",
         [](AcceptanceHome& home) { return !CTempAgentHome::Exists(home.Home() + "/skerro-proxyclient"); }},
        {"ObjsrvInstallFromAFolderThatIsNotThere",
         [](AcceptanceHome& home) { return home.Admin({"objsrv", "install", "--from", home.Base() + "/nonexist"}); },
         "/nonexist] does not exist on this host\n",
         [](AcceptanceHome& home) { return !CTempAgentHome::Exists(home.Home() + "/libObjSrvWEX.so"); }},
        {"TaskWithAMissingDirective",
         [](AcceptanceHome& home) { return home.Admin({"task", "set", "--job", "5", "--directive", home.Base() + "/nonexist"}); },
         "/nonexist",
         [](AcceptanceHome& home) { return !CTempAgentHome::Exists(home.Home() + "/Server/tasks/5.json"); }},
        {"TaskWithADirectiveOthersCanWrite",
         [](AcceptanceHome& home) {
             const std::string directive = home.Base() + "/directive";
             CTempAgentHome::WriteFile(directive, home.Tree() + "\n");
             ::chmod(directive.c_str(), 0666);
             return home.Admin({"task", "set", "--job", "5", "--directive", directive});
         },
         "/directive is refused: it is writable by its group or by others",
         [](AcceptanceHome& home) { return !CTempAgentHome::Exists(home.Home() + "/Server/tasks/5.json"); }},
        {"RulesThatAreNoXml",
         [](AcceptanceHome& home) {
             CTempAgentHome::WriteFile(home.Base() + "/r.xml", "<not xml");
             return home.DefineClient() ? home.Admin({"rules", "set", "--file", home.Base() + "/r.xml"}) : -1;
         },
         "/r.xml is not a rules document a job can read (Not XML: line ",
         [](AcceptanceHome& home) { return !CTempAgentHome::Exists(home.Home() + "/Server/errorrules"); }},
        // Text without any markup stops the parser before its first element: still the place it
        // stopped, in the words about the text.
        {"RulesThatAreOnlyText",
         [](AcceptanceHome& home) {
             CTempAgentHome::WriteFile(home.Base() + "/x.txt", "hi\n");
             return home.DefineClient() ? home.Admin({"rules", "set", "--file", home.Base() + "/x.txt"}) : -1;
         },
         "/x.txt is not a rules document a job can read (Not XML: line 1, column 1: invalid document structure); nothing "
         "was stored\n",
         [](AcceptanceHome& home) { return !CTempAgentHome::Exists(home.Home() + "/Server/errorrules"); }},
        {"AdhocQueryRemoveOfNoAnswer",
         [](AcceptanceHome& home) {
             return home.DefineClient() ? home.Admin({"adhoc-query", "remove", "--query", "nope"}) : -1;
         },
         "skerro-admin: nothing to remove: index query [nope] has no answer for all subclients (skerro-admin "
         "adhoc-query add defines one)\n",
         [](AcceptanceHome& home) { return !CTempAgentHome::Exists(home.Home() + "/Server/adhocqueries.json"); }},
        // The answer for all subclients is not the one a subclient's removal names: it stays.
        {"AdhocQueryRemoveOfNoAnswerForTheSubclient",
         [](AcceptanceHome& home) {
             return home.DefineSubclient() && home.Admin({"adhoc-query", "add", "--query", "q", "--fail", "5"}) == 0
                        ? home.Admin({"adhoc-query", "remove", "--query", "q", "--app", "2:17"})
                        : -1;
         },
         "skerro-admin: nothing to remove: index query [q] has no answer for subclient 2:17 (skerro-admin adhoc-query "
         "add --app 2:17 defines one)\n",
         [](AcceptanceHome& home) {
             return Contains(CTempAgentHome::ReadFile(home.Home() + "/Server/adhocqueries.json"), "\"q\"");
         }},
        // The cause of a failed capture is said once: the path it names is not named again. (A
        // content path that is not there is left out, as a scan leaves it out.)
        {"IndexCaptureOfContentThatCannotBeLookedUp",
         [](AcceptanceHome& home) {
             if (::symlink("loop", (home.Base() + "/loop").c_str()) != 0)
                 return -1;
             return home.DefineSubclient({"--content", home.Base() + "/loop/x"}) ? home.Admin({"index", "capture", "--app", "2:17"})
                                                                                : -1;
         },
         "/loop/x]: Too many levels of symbolic links\n",
         [](AcceptanceHome& home) { return !CTempAgentHome::Exists(home.Home() + "/Server/index/2_17.lst"); }},
        {"ObjsrvClearOfNothing",
         [](AcceptanceHome& home) { return home.DefineClient() ? home.Admin({"objsrv", "clear"}) : -1; },
         "no object server documents to clear",
         [](AcceptanceHome& home) { return !CTempAgentHome::Exists(home.Home() + "/Server/objsrv.json"); }},
        {"TaskWithADirectiveFolder",
         [](AcceptanceHome& home) { return home.Admin({"task", "set", "--job", "5", "--directive", home.Tree()}); },
         "/tree",
         [](AcceptanceHome& home) { return !CTempAgentHome::Exists(home.Home() + "/Server/tasks/5.json"); }},
    };
    return refusals;
}
}  // namespace

TEST(AcceptanceAdminRefusals, EachRefusalNamesItsCauseExitsOneAndChangesNothing)
{
    for (const SRefusal& refusal : Refusals())
    {
        SCOPED_TRACE(refusal.name);
        AcceptanceHome home;
        EXPECT_EQ(1, refusal.run(home)) << home.Out() << home.Err();
        const std::string said = refusal.said[0] == '/' ? home.Base() + refusal.said : refusal.said;
        EXPECT_TRUE(Contains(home.Err(), said)) << home.Err();
        EXPECT_TRUE(refusal.unchanged(home)) << home.Out() << home.Err();
    }
    // The control: a directive file that is there is taken.
    AcceptanceHome home;
    CTempAgentHome::WriteFile(home.Base() + "/directive", home.Tree() + "\n");
    EXPECT_EQ(0, home.Admin({"task", "set", "--job", "5", "--directive", home.Base() + "/directive"})) << home.Err();
    EXPECT_TRUE(CTempAgentHome::Exists(home.Home() + "/Server/tasks/5.json"));
}

namespace
{
// A right command line of every command that uses the agent home ("@B": the case's base folder,
// "@T": its tree), by the command's name as the help lists it.
const std::vector<std::pair<std::string, std::vector<std::string>>>& RightLines()
{
    static const std::vector<std::pair<std::string, std::vector<std::string>>> lines = {
        {"client add", {"client", "add", "--name", "c2"}},
        {"client set", {"client", "set", "--name", "c1", "hostName=h1"}},
        {"client fail", {"client", "fail", "--name", "c1", "q"}},
        {"subclient add", {"subclient", "add", "--client", "c1", "--app", "2:18"}},
        {"subclient edit", {"subclient", "edit", "--app", "2:17", "--set", "name=docs"}},
        {"subclient option", {"subclient", "option", "--app", "2:17", "trueUp=true"}},
        {"subclient fail", {"subclient", "fail", "--app", "2:17", "q"}},
        {"subclient remove", {"subclient", "remove", "--app", "2:17"}},
        {"server set", {"server", "set", "name=hub1"}},
        {"server fail", {"server", "fail", "q"}},
        {"server job-types", {"server", "job-types", "5"}},
        {"misc-option set", {"misc-option", "set", "--option", "39"}},
        {"controlhost add", {"controlhost", "add", "--id", "3", "--user", "u", "--url", "http://a", "--password-stdin"}},
        {"rules set", {"rules", "set", "--file", "@B/rules.xml"}},
        {"list", {"list"}},
        {"show client", {"show", "client", "c1"}},
        {"backup-phase", {"backup-phase", "--app", "2:17", "--level", "1"}},
        {"index capture", {"index", "capture", "--app", "2:17"}},
        {"index remove", {"index", "remove", "--app", "2:17"}},
        {"snapshot take", {"snapshot", "take", "--job", "3", "--source", "@T"}},
        {"task set", {"task", "set", "--job", "3", "--path", "/x"}},
        {"task remove", {"task", "remove", "--job", "3"}},
        {"sync set", {"sync", "set", "--app", "2:17", "--folder", "1=/x"}},
        {"sync remove", {"sync", "remove", "--app", "2:17"}},
        {"adhoc-query add", {"adhoc-query", "add", "--query", "q", "--item", "/x"}},
        {"adhoc-query remove", {"adhoc-query", "remove", "--query", "q"}},
        {"objsrv install", {"objsrv", "install", "--from", "@B"}},
        {"objsrv add-document", {"objsrv", "add-document", "--logical-path", "/a", "--physical-path", "/b"}},
        {"objsrv clear", {"objsrv", "clear"}},
        {"proxyclient install", {"proxyclient", "install", "--from", "@B"}},
        {"proxyclient add", {"proxyclient", "add", "--host", "h1", "--root", "@T"}},
        {"proxyclient remove", {"proxyclient", "remove", "--host", "h1"}},
        {"filer add", {"filer", "add", "--array", "a1", "--name", "fs1", "--source", "@T", "--path", "/vol/fs1"}},
        {"filer remove", {"filer", "remove", "--array", "a1", "--name", "fs1"}},
        {"previous-snapshot", {"previous-snapshot", "--job", "3", "--snapshot-job", "2", "--path", "@T"}},
        {"setting set", {"setting", "set", "--section", "FileSystemAgent", "DeleteFileJob=1"}},
        {"setting remove", {"setting", "remove", "--section", "FileSystemAgent", "nA"}},
        {"archive-manager job", {"archive-manager", "job", "--job", "3"}},
        {"data-mover keep", {"data-mover", "keep", "--app", "2:17", "--job", "3"}},
        {"index-server set", {"index-server", "set", "--url", "x"}},
        {"index-server role", {"index-server", "role", "--name", "R1"}},
        {"index-server collection",
         {"index-server", "collection", "--role", "R1", "--node", "n1", "--name", "docs", "--folder", "@T"}},
        {"index-server host", {"index-server", "host", "--node", "n1", "--host", "h1"}},
        {"policy set", {"policy", "set", "--id", "1"}},
    };
    return lines;
}

std::vector<std::string> Expanded(std::vector<std::string> arguments, AcceptanceHome& home)
{
    for (std::string& argument : arguments)
        for (const auto& mark : {std::make_pair(std::string("@B"), home.Base()), std::make_pair(std::string("@T"), home.Tree())})
            for (size_t at = argument.find(mark.first); at != std::string::npos; at = argument.find(mark.first))
                argument.replace(at, mark.first.size(), mark.second);
    return arguments;
}

struct HomeCase
{
    const char* name;
    // Makes the agent home one list cannot read; false when this machine cannot.
    std::function<bool(AcceptanceHome&)> spoil;
    const char* cause;  // on standard error, after "skerro-admin: the agent home <home> (SKERRO_HOME) "
    const char* todo;   // what to do, after "  what to do: "
    // What skerro-hsm watched is told to do, the same story in its own name (nullptr: not asked).
    const char* hsmTodo;
    // Makes it readable again.
    std::function<void(AcceptanceHome&)> mend;
};
}  // namespace

// A home list cannot read is a failure: the home line alone on standard output, on standard error
// that the home cannot be read or is no folder and what to do, exit code 1; every other command
// that uses the home is refused the same way, with these words first, whatever it would read,
// store or remove (vm-mount writes no file of the home), and skerro-hsm is told what skerro-admin
// is told; a readable home lists what it holds.
TEST(AcceptanceAdminRefusals, ListFailsOnAnAgentHomeItCannotRead)
{
    const HomeCase cases[] = {
        {"a home the user cannot read",
         [](AcceptanceHome& home) {
             // Root reads every folder: the programs run as "nobody", who owns the home.
             if (::geteuid() == 0 && !home.RunAsNobody())
                 return false;
             return ::chmod(home.Home().c_str(), 0) == 0;
         },
         "cannot be read (Permission denied)\n",
         "Make the agent home <home> readable by the user running skerro-admin (",
         "Make the agent home <home> readable by the user running skerro-hsm (",
         [](AcceptanceHome& home) { ::chmod(home.Home().c_str(), 0750); }},
        {"SKERRO_HOME names a file",
         [](AcceptanceHome& home) {
             return ::rename(home.Home().c_str(), (home.Base() + "/kept").c_str()) == 0 &&
                    (CTempAgentHome::WriteFile(home.Home(), "not a folder"), true);
         },
         "is not a folder\n",
         "Check SKERRO_HOME (it names no folder), or move what is at <home> away, and run the command again.\n",
         nullptr,
         [](AcceptanceHome& home) {
             ::unlink(home.Home().c_str());
             ::rename((home.Base() + "/kept").c_str(), home.Home().c_str());
         }},
    };
    {
        // Every command the help lists has its line, but help and vm-mount.
        AcceptanceHome home;
        ASSERT_EQ(0, home.Admin({"help"})) << home.Err();
        for (const std::vector<std::string>& command : AdminListedCommands(home.Out()))
        {
            const std::string name = command.size() > 1 ? command[0] + " " + command[1] : command[0];
            if (command[0] == "help" || command[0] == "vm-mount")
                continue;
            EXPECT_TRUE(std::any_of(RightLines().begin(), RightLines().end(), [&](const auto& line) { return line.first == name; }))
                << name << " has no line here";
        }
    }
    for (const HomeCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        ASSERT_TRUE(home.DefineClient()) << home.Err();
        // The control: the home lists its client.
        ASSERT_EQ(0, home.Admin({"list"})) << home.Err();
        ASSERT_TRUE(Contains(home.Out(), "client c1 id 1")) << home.Out();
        if (!c.spoil(home))
        {
            AcceptanceHome::Outcome(std::string(c.name) + ": not tried (no user \"nobody\" to run as)");
            continue;
        }
        EXPECT_EQ(1, home.Admin({"list"})) << home.Out() << home.Err();
        EXPECT_EQ("agent home " + home.Home() + " (SKERRO_HOME)\n", home.Out());
        std::string todo = c.todo;
        todo.replace(todo.find("<home>"), 6, home.Home());
        const std::string told = "skerro-admin: the agent home " + home.Home() + " (SKERRO_HOME) " + c.cause + "  what to do: " + todo;
        EXPECT_EQ(0u, home.Err().find(told)) << home.Err();
        const std::string said = home.Err();
        // Every command is told the same, not how a folder of the home failed to open.
        for (const auto& line : RightLines())
        {
            SCOPED_TRACE(line.first);
            EXPECT_EQ(1, home.Admin(Expanded(line.second, home))) << home.Out() << home.Err();
            EXPECT_EQ(0u, home.Err().find(told)) << home.Err();
            EXPECT_FALSE(Contains(home.Err(), "opendir")) << home.Err();
        }
        if (c.hsmTodo)
        {
            std::string hsmTodo = c.hsmTodo;
            hsmTodo.replace(hsmTodo.find("<home>"), 6, home.Home());
            EXPECT_EQ(1, home.Hsm({"watched"})) << home.Out() << home.Err();
            EXPECT_TRUE(Contains(home.Err(), "\n  what to do: " + hsmTodo)) << home.Err();
        }
        c.mend(home);
        EXPECT_EQ(0, home.Admin({"list"})) << home.Err();
        EXPECT_TRUE(Contains(home.Out(), "client c1 id 1")) << home.Out();
        AcceptanceHome::Outcome(std::string(c.name) + ": " + said.substr(0, said.find('\n')));
    }
}

// A file where the subclient's results folder belongs is said as what it is, not as a folder that
// cannot be read, by the backup phase and by a scan alike: once, with what to do, and it is left
// where it was.
TEST(AcceptanceAdminRefusals, AFileWhereTheResultsFolderBelongsIsSaidOnceWithWhatToDo)
{
    const struct
    {
        const char* name;
        std::function<int(AcceptanceHome&)> run;
        int code;
        const char* said;  // "<r>": the results folder
    } cases[] = {
        {"backup-phase", [](AcceptanceHome& home) { return home.Admin({"backup-phase", "--app", "2:17", "--level", "1"}); }, 1,
         "skerro-admin: the subclient's results folder [<r>] is not a folder\n"
         "  what to do: Remove what is at <r>, or move it away, so that the agent can make its folder there, and run the "
         "command again.\n"},
        {"scan", [](AcceptanceHome& home) { return home.Scan(1, 1); }, 4,
         "\n  cause: [<r>] is not a folder\n"
         "  what to do: Remove what is at <r>, or move it away, so that the agent can make its folder there, and run the job "
         "again.\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        ASSERT_TRUE(::mkdir((home.Home() + "/JobResults").c_str(), 0755) == 0 || errno == EEXIST);
        CTempAgentHome::WriteFile(home.Results(), "a file");
        EXPECT_EQ(c.code, c.run(home)) << home.Err();
        std::string said = c.said;
        for (size_t at = said.find("<r>"); at != std::string::npos; at = said.find("<r>"))
            said.replace(at, 3, home.Results());
        EXPECT_TRUE(Contains(home.Err(), said)) << "expected [" << said << "] in\n" << home.Err();
        EXPECT_FALSE(Contains(home.Err(), "Not a directory")) << home.Err();
        EXPECT_FALSE(Contains(home.Err(), "Permission denied")) << home.Err();
        EXPECT_EQ("a file", CTempAgentHome::ReadFile(home.Results()));
    }
}
