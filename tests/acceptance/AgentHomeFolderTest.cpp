// The folder SKERRO_HOME names holds the agent's files alone, by one check that every program
// makes: "/" (what SKERRO_HOME="$X/" gives with X unset) is refused, and so is a folder that holds
// other files and no agent home, unless SKERRO_HOME_CONFIRMED names it; nothing is written into a
// refused folder. A new or empty folder, and a folder that is an agent home, are taken.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "CScopedVariable.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A command of each program that uses the agent home.
struct SCommand
{
    const char* name;
    std::vector<std::string> argv;
};

std::vector<SCommand> Commands(const std::string& base, bool bWrites)
{
    const std::string bitmap = base + "/volume.bitmap";
    // A virtual-server scan of a client that is not defined: a mistake once the home is taken,
    // which no version of skerro writes anything for.
    const std::string directive = base + "/directive.txt";
    CTempAgentHome::WriteFile(directive, base + "\n");
    std::vector<SCommand> commands = {
        {"skerro-admin list", {SKERRO_ADMIN_PROGRAM, "list"}},
        {"skerro --virtual-server", {SKERRO_PRODUCT_PROGRAM, "--virtual-server", "-vm", "Instance001", "-cn", "nosuch", "-a", "2:17",
                                     "-j", "7", "-t", "1", "-directive", directive, "-prefix", "p"}},
        {"skerro-hsm watched", {SKERRO_HSM_TOOL_PROGRAM, "watched"}},
    };
    if (bWrites)
    {
        commands.push_back(
            {"skerro", {SKERRO_PRODUCT_PROGRAM, "-vm", "Instance001", "-j", "7", "-jt", "t", "-cn", "c1", "-a", "2:17", "-f", "1"}});
        commands.push_back({"skerro-admin client add", {SKERRO_ADMIN_PROGRAM, "client", "add", "--name", "c1"}});
        commands.push_back({"skerro-blkbitmap store", {SKERRO_BLKBITMAP_PROGRAM, "store", "--job", "7", "--file", bitmap}});
    }
    return commands;
}

// Each program refuses "/" as the agent home, by any name and confirmed or not; the commands here
// read only, so that nothing can reach "/" where the refusal were missing.
TEST(AcceptanceAgentHomeFolder, TheRootFolderIsRefusedByEveryProgram)
{
    AcceptanceHome home;
    CScopedVariable variable("SKERRO_HOME");
    CScopedVariable confirmed("SKERRO_HOME_CONFIRMED");
    const struct
    {
        const char* home;
        const char* named;  // as the refusal names it
    } roots[] = {{"/", "/"}, {"//", "/"}, {"/.", "/."}};
    for (const auto& root : roots)
    {
        variable.Set(root.home);
        confirmed.Set(root.home);
        for (const SCommand& c : Commands(home.Base(), false))
        {
            SCOPED_TRACE(std::string(c.name) + " with SKERRO_HOME=" + root.home);
            std::string out, err;
            EXPECT_EQ(1, RunProgram(c.argv, out, err)) << err;
            // (skerro-admin starts the sentence in lower case, after its name.)
            EXPECT_TRUE(Contains(err, std::string("he agent home [") + root.named + "] is the root folder")) << err;
            EXPECT_TRUE(Contains(err, "set SKERRO_HOME to a folder of the agent's own")) << err;
        }
    }
}

// A folder of the person's own (it holds a file and no agent home) is refused by every program and
// left as it was; confirmed with SKERRO_HOME_CONFIRMED it becomes the agent home, and once it holds
// the agent's files it is one without the confirmation. The control: an empty folder is taken.
TEST(AcceptanceAgentHomeFolder, AFolderOfOtherFilesIsRefusedUnlessConfirmed)
{
    AcceptanceHome home;
    // (The blank in its name: the confirmation is said as a shell word, pasted as it is.)
    const std::string mine = home.Base() + "/my files";
    ASSERT_EQ(0, ::mkdir(mine.c_str(), 0750));
    CTempAgentHome::WriteFile(mine + "/notes.txt", "my notes\n");
    const std::string image = home.Base() + "/volume.img";
    CTempAgentHome::WriteFile(image, std::string(8192, 'a'));
    std::string out, err;
    ASSERT_EQ(0, RunProgram({SKERRO_BLKBITMAP_PROGRAM, "diff", "--old", image, "--new", image, "--volume", "/v", "--out",
                             home.Base() + "/volume.bitmap"},
                            out, err))
        << err;
    CScopedVariable variable("SKERRO_HOME");
    CScopedVariable confirmed("SKERRO_HOME_CONFIRMED");
    confirmed.Unset();
    variable.Set(mine);
    const std::map<std::string, std::string> before = CTempAgentHome::SnapshotTree(mine);
    for (const SCommand& c : Commands(home.Base(), true))
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(1, RunProgram(c.argv, out, err)) << err;
        EXPECT_TRUE(Contains(err, "he agent home [" + mine + "] is a folder that holds other files ([notes.txt]) and none of "
                                  "an agent home"))
            << err;
        EXPECT_TRUE(Contains(err, "set SKERRO_HOME_CONFIRMED='" + mine + "'")) << err;
        EXPECT_TRUE(before == CTempAgentHome::SnapshotTree(mine)) << "a refused home was written";
    }
    // Confirmed, the folder is the home: the first command that stores makes the agent's files.
    confirmed.Set(mine + "/");
    EXPECT_EQ(0, RunProgram({SKERRO_ADMIN_PROGRAM, "client", "add", "--name", "c1"}, out, err)) << err;
    EXPECT_TRUE(CTempAgentHome::Exists(mine + "/Server"));
    confirmed.Unset();
    EXPECT_EQ(0, RunProgram({SKERRO_ADMIN_PROGRAM, "list"}, out, err)) << err;
    EXPECT_TRUE(Contains(out, "c1")) << out;

    const std::string empty = home.Base() + "/empty";
    ASSERT_EQ(0, ::mkdir(empty.c_str(), 0750));
    variable.Set(empty);
    EXPECT_EQ(0, RunProgram({SKERRO_ADMIN_PROGRAM, "client", "add", "--name", "c1"}, out, err)) << err;
    EXPECT_TRUE(CTempAgentHome::Exists(empty + "/Server"));
}
}  // namespace
