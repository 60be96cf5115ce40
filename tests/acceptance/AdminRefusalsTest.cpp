// skerro-admin refuses what would only fail later: a listing never passes a damaged fixture off
// as a defined one, the backup phase's stand-in takes only the level of the job that wrote the
// image, and a job's task options never name a directive file the job could not read. Each
// refusal says what it is about, exits 1 and changes nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "AcceptanceHome.h"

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
         "/r.xml is not a rules document a job can read (Malformed XML: line ",
         [](AcceptanceHome& home) { return !CTempAgentHome::Exists(home.Home() + "/Server/errorrules"); }},
        {"AdhocQueryRemoveOfNoAnswer",
         [](AcceptanceHome& home) {
             return home.DefineClient() ? home.Admin({"adhoc-query", "remove", "--query", "nope"}) : -1;
         },
         "no answer to index query [nope] for every subclient",
         [](AcceptanceHome& home) { return !CTempAgentHome::Exists(home.Home() + "/Server/adhocqueries.json"); }},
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
struct HomeCase
{
    const char* name;
    // Makes the agent home one list cannot read; false when this machine cannot.
    std::function<bool(AcceptanceHome&)> spoil;
    const char* cause;  // on standard error, after "skerro-admin: the agent home <home> (SKERRO_HOME) "
    const char* todo;   // what to do, after "  what to do: "
    // Makes it readable again.
    std::function<void(AcceptanceHome&)> mend;
};
}  // namespace

// A home list cannot read is a failure: the home line alone on standard output, on standard error
// that the home cannot be read or is no folder and what to do, exit code 1 (a command that would
// store is refused the same way); a readable home lists what it holds.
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
         [](AcceptanceHome& home) { ::chmod(home.Home().c_str(), 0750); }},
        {"SKERRO_HOME names a file",
         [](AcceptanceHome& home) {
             return ::rename(home.Home().c_str(), (home.Base() + "/kept").c_str()) == 0 &&
                    (CTempAgentHome::WriteFile(home.Home(), "not a folder"), true);
         },
         "is not a folder\n",
         "Check SKERRO_HOME (it names no folder), or move what is at <home> away, and run the command again.\n",
         [](AcceptanceHome& home) {
             ::unlink(home.Home().c_str());
             ::rename((home.Base() + "/kept").c_str(), home.Home().c_str());
         }},
    };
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
        // A command that stores is told the same, not how a folder of the home failed to open.
        EXPECT_EQ(1, home.Admin({"client", "add", "--name", "c2"})) << home.Out() << home.Err();
        EXPECT_EQ(0u, home.Err().find(told)) << home.Err();
        EXPECT_FALSE(Contains(home.Err(), "opendir")) << home.Err();
        const std::string said = home.Err();
        c.mend(home);
        EXPECT_EQ(0, home.Admin({"list"})) << home.Err();
        EXPECT_TRUE(Contains(home.Out(), "client c1 id 1")) << home.Out();
        AcceptanceHome::Outcome(std::string(c.name) + ": " + said.substr(0, said.find('\n')));
    }
}
