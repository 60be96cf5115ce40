// A folder that other accounts share, or another account's own, refused as the agent home: skerro
// and skerro-admin refuse it as before, and their advice never asks to give that folder (or what
// it holds) to root, nor to close it to the others, which would take their files or shut them
// out; it asks for a home of one's own. The agent's own home keeps the advice that mends it.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "AcceptanceHome.h"
#include "CScopedVariable.h"
#include "support/CTempAgentHome.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const std::vector<std::string> kJob = {"-vm", "Instance001", "-j", "1", "-jt", "token", "-cn", "c1", "-a", "2:17", "-f", "1"};

// Owner and mode of a path, to tell that a run changed neither.
std::string OwnerAndMode(const std::string& path)
{
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0)
        return "missing";
    return std::to_string(status.st_uid) + ":" + std::to_string(status.st_mode);
}

// A folder of the case made below `base`, and whether the advice may give it back.
struct SFolder
{
    std::string path;
    bool bShared;
};

struct SCase
{
    const char* name;
    bool bNeedsOtherAccount;
    // Makes the folder SKERRO_HOME names (below the case's base folder); empty path: it could not.
    std::function<SFolder(AcceptanceHome&, const passwd*)> make;
};
}  // namespace

TEST(AcceptanceSharedHomeAdvice, AFolderOthersShareIsNeverGivenAway)
{
    const passwd* other = ::getpwnam("skerrotest");
    const auto made = [](const std::string& path, mode_t mode, uid_t owner) {
        return ::mkdir(path.c_str(), 0700) == 0 && ::chown(path.c_str(), owner, 0) == 0 && ::chmod(path.c_str(), mode) == 0;
    };
    const auto theirs = [](const std::string& file, const passwd* account) {
        CTempAgentHome::WriteFile(file, "their notes\n");
        return ::chown(file.c_str(), account->pw_uid, account->pw_gid) == 0;
    };
    const SCase cases[] = {
        {"a folder writable by all with the sticky bit, as the system's temporary folder", false,
         [&made](AcceptanceHome& home, const passwd*) {
             const std::string shared = home.Base() + "/shared";
             return SFolder{made(shared, 01777, 0) ? shared : std::string(), true};
         }},
        {"another account's folder holding its own files", true,
         [&made, &theirs](AcceptanceHome& home, const passwd* account) {
             const std::string folder = home.Base() + "/theirs";
             const bool bMade = made(folder, 0755, account->pw_uid) && theirs(folder + "/notes.txt", account);
             return SFolder{bMade ? folder : std::string(), true};
         }},
        {"a folder writable by all without the sticky bit, holding another account's file", true,
         [&made, &theirs](AcceptanceHome& home, const passwd* account) {
             const std::string folder = home.Base() + "/drop";
             const bool bMade = made(folder, 0777, 0) && theirs(folder + "/notes.txt", account);
             return SFolder{bMade ? folder : std::string(), true};
         }},
        {"an empty folder writable by all without the sticky bit", false,
         [&made](AcceptanceHome& home, const passwd*) {
             const std::string drop = home.Base() + "/open";
             return SFolder{made(drop, 0777, 0) ? drop : std::string(), true};
         }},
        // The control: the agent's own home, opened to every user by mistake, is given back.
        {"the agent's own home writable by every user", false,
         [](AcceptanceHome& home, const passwd*) {
             const bool bMade = home.DefineClient() && ::chmod(home.Home().c_str(), 0757) == 0;
             return SFolder{bMade ? home.Home() : std::string(), false};
         }},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.bNeedsOtherAccount && (!other || ::geteuid() != 0))
        {
            AcceptanceHome::Outcome(std::string(c.name) + ": not tried (needs root and the account skerrotest)");
            continue;
        }
        AcceptanceHome home;
        const SFolder folder = c.make(home, other);
        ASSERT_FALSE(folder.path.empty()) << "the folder could not be made";
        const std::string before = OwnerAndMode(folder.path);
        CScopedVariable skerroHome("SKERRO_HOME");
        skerroHome.Set(folder.path);
        const std::pair<const char*, std::function<int()>> runs[] = {
            {"skerro-admin list", [&home] { return home.Admin({"list"}); }},
            {"skerro", [&home] { return home.Skerro(kJob); }},
        };
        for (const auto& run : runs)
        {
            SCOPED_TRACE(run.first);
            EXPECT_EQ(1, run.second()) << home.Err();
            EXPECT_TRUE(Contains(home.Err(), "[" + folder.path + "] is ")) << home.Err();
            EXPECT_EQ(1u, AcceptanceHome::CountOf(home.Err(), "what to do: ")) << home.Err();
            if (folder.bShared)
            {
                EXPECT_TRUE(Contains(home.Err(), "what to do: Leave " + folder.path + " as it is (")) << home.Err();
                EXPECT_TRUE(Contains(home.Err(), "set SKERRO_HOME to a folder of your own")) << home.Err();
                EXPECT_FALSE(Contains(home.Err(), "chown")) << home.Err();
                EXPECT_FALSE(Contains(home.Err(), "chmod")) << home.Err();
            }
            else
                EXPECT_TRUE(Contains(home.Err(), "chown -R root " + folder.path + "; chmod -R go-w " + folder.path)) << home.Err();
            EXPECT_EQ(before, OwnerAndMode(folder.path)) << "the run changed the folder";
        }
        ::chmod(home.Home().c_str(), 0750);
        AcceptanceHome::Outcome(std::string(c.name) + (folder.bShared ? ": refused, left as it is" : ": refused, given back"));
    }
}
