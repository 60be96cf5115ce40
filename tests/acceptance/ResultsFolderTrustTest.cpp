// The subclient's results folder keeps the state the next job takes as the agent's own (earlier
// images and change stores, and the side files SQLite makes beside a store). A results folder, or
// a folder above it in the agent home, that an account other than the agent's can change is
// refused by the scan and by the backup phase: nothing is compared with, collected or promoted
// there. A folder writable by all with the sticky bit above an entry the agent owns is no such
// folder (nobody else can rename the entry), and neither is the folder as the agent made it.
// The agent's settings and the definitions its servers left in the home hold to the same rule:
// one that someone else could change is not read, and the job fails naming it.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AcceptanceHome.h"
#include "CCaseTurns.h"

namespace
{
bool Contains(const std::string& text, const std::string& wanted) { return text.find(wanted) != std::string::npos; }

// Subclient 2:17 of client c1 protects the folder data, which holds the file "a"; the settings file
// chooses the road.
void DefineSubclientOfOneFile(AcceptanceHome& home, const std::string& data, bool bSQLite)
{
    ASSERT_EQ(0, ::mkdir(data.c_str(), 0755));
    CTempAgentHome::WriteFile(data + "/a", "a");
    ASSERT_TRUE(home.DefineClient()) << home.Err();
    ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17", "--content", data})) << home.Err();
    CTempAgentHome::WriteFile(home.Home() + "/settings.ini",
                              std::string("[FileSystemAgent]\nnUseSQLiteDirchange=") + (bSQLite ? "1" : "0") + "\n");
}

TEST(AcceptanceResultsFolderTrust, AFolderOthersCanChangeHoldsNoStateAJobTakes)
{
    struct Case
    {
        const char* name;
        bool bSQLite;
        bool bResults; // the results folder itself, else the JobResults folder above it
        mode_t mode;
        bool bRefused;
    } cases[] = {
        {"flat road, results folder as the agent made it (control)", false, true, 0, false},
        {"flat road, results folder writable by its group", false, true, 0770, true},
        {"SQLite road, results folder writable by its group", true, true, 0770, true},
        {"flat road, results folder writable by all, sticky", false, true, 01777, true},
        {"SQLite road, results folder writable by all, sticky", true, true, 01777, true},
        {"flat road, JobResults writable by all", false, false, 0777, true},
        {"SQLite road, JobResults writable by all", true, false, 0777, true},
        {"flat road, JobResults writable by all, sticky (the entry is the agent's)", false, false, 01777, false},
    };
    long long job = 7400;
    // The cases share their waits for the next second.
    CCaseTurns turns;
    for (const Case& c : cases)
    {
        job += 10;
        turns.Add([&, job] {
            SCOPED_TRACE(c.name);
            AcceptanceHome home;
            const std::string data = home.Tree() + "/data";
            DefineSubclientOfOneFile(home, data, c.bSQLite);
            if (HasFatalFailure())
                return;
            AcceptanceHome::LetTheSecondPass();
            ASSERT_EQ(0, home.Scan(job + 1, 1)) << home.Err();
            ASSERT_TRUE(home.FinishBackupPhase(job + 1, 1)) << home.Err();
            CTempAgentHome::WriteFile(data + "/new", "new");
            AcceptanceHome::LetTheSecondPass();

            const std::string folder = c.bResults ? home.Results() : home.Home() + "/JobResults";
            if (c.mode != 0)
                ASSERT_EQ(0, ::chmod(folder.c_str(), c.mode));
            const int rc = home.Scan(job + 2, 2);
            if (!c.bRefused)
            {
                // The control: the new file is collected, and the phase after it promotes the state.
                ASSERT_EQ(0, rc) << home.Err();
                EXPECT_EQ(1u, home.CollectedPaths(2).count(data + "/new")) << home.Err();
                EXPECT_EQ(0, home.Admin({"backup-phase", "--app", "2:17", "--level", "2"})) << home.Err();
                AcceptanceHome::Outcome(std::string(c.name) + ": scanned and promoted");
                return;
            }
            EXPECT_EQ(4, rc) << home.Err();
            EXPECT_TRUE(Contains(home.Err(), "which an account other than the agent's can change: folder [" + folder + "]"))
                << home.Err();
            EXPECT_TRUE(home.CollectedPaths(2).empty());
            // Nor does the phase after a scan take anything from there.
            EXPECT_EQ(1, home.Admin({"backup-phase", "--app", "2:17", "--level", "1"})) << home.Err();
            EXPECT_TRUE(Contains(home.Err(), "folder [" + folder + "]")) << home.Err();
            AcceptanceHome::Outcome(std::string(c.name) + ": refused, naming the folder");
        });
    }
    turns.Run();
}

TEST(AcceptanceResultsFolderTrust, SettingsAndDefinitionsOthersCouldChangeAreNotRead)
{
    struct Case
    {
        const char* name;
        const char* path; // below the agent home
        mode_t mode;      // 0: given to another account instead
        const char* told;
    } cases[] = {
        {"settings as the agent wrote them (control)", "settings.ini", 0640, nullptr},
        {"settings writable by its group", "settings.ini", 0660, "could change it"},
        {"subclient definition writable by all", "Server/subclients/2_17.json", 0666, "could change it"},
        {"subclient definition another account owns", "Server/subclients/2_17.json", 0, "could change it"},
        {"client definition writable by all", "Server/clients/c1.json", 0666, "could change it"},
        {"folder of the subclient definitions writable by its group", "Server/subclients", 0770, "can change"},
    };
    const passwd* other = ::getpwnam("nobody");
    ASSERT_NE(nullptr, other);
    long long job = 7500;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        job += 10;
        AcceptanceHome home;
        const std::string data = home.Tree() + "/data";
        DefineSubclientOfOneFile(home, data, false);
        if (HasFatalFailure())
            return;
        const std::string path = home.Home() + "/" + c.path;
        if (c.mode == 0 && ::geteuid() != 0)
        {
            AcceptanceHome::Outcome(std::string(c.name) + ": not tried (needs root to give the file away)");
            continue;
        }
        ASSERT_EQ(0, c.mode == 0 ? ::chown(path.c_str(), other->pw_uid, other->pw_gid) : ::chmod(path.c_str(), c.mode));
        const int rc = home.Scan(job + 1, 1);
        if (!c.told)
        {
            ASSERT_EQ(0, rc) << home.Err();
            EXPECT_EQ(1u, home.CollectedPaths(1).count(data + "/a")) << home.Err();
            continue;
        }
        EXPECT_EQ(1, rc) << home.Err();
        EXPECT_TRUE(Contains(home.Err(), "[" + path + "]")) << home.Err();
        EXPECT_TRUE(Contains(home.Err(), std::string("an account other than the agent's ") + c.told)) << home.Err();
        EXPECT_TRUE(Contains(home.Err(), "what to do: ")) << home.Err();
        EXPECT_TRUE(home.CollectedPaths(1).empty());
        AcceptanceHome::Outcome(std::string(c.name) + ": the job fails, naming it");
    }
}
}  // namespace
