// skerro-hsm, run as root on a user's file, reaches it from "/" without following a link on the
// way: the user swaps the file's folder for a link to a folder only root may enter, which holds a
// file of root's under the same name. Every command is refused and leaves root's file (and the
// agent's store) as they were; the same command on the real folder goes through. A swap while a
// stub or recall run is under way (stopped at one of its steps) does not lead the run into root's
// folder either: it finishes on the user's file it opened.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "HsmStepRun.h"
#include "Platform/HSM/CHsmVolume.h"
#include "support/CArchiveTestTree.h"
#include "unixjob/PermissionFixture.h"

namespace
{
const size_t kSize = 70000;

std::string StubData(const std::string& path)
{
    char value[4096];
    const ssize_t size = lgetxattr(path.c_str(), "user.PSTUB", value, sizeof(value));
    return size > 0 ? std::string(value, size_t(size)) : std::string();
}

// What a command could change of a file or of the agent's HSM store.
struct SState
{
    std::map<std::string, std::string> tree;
    std::string stubData;
    bool operator==(const SState& other) const { return tree == other.tree && stubData == other.stubData; }
};

// A user's folder "<tree>/user/d" holding "f", and root's folder "<tree>/root-only" (0700) holding
// its own "f"; the user can put a link to root's folder in the place of "d".
class CSwapFixture
{
public:
    CSwapFixture(const permission::SUser& user, const CArchiveTestTree& tree)
        : m_user(user), m_home(tree.Path() + "/user"), m_folder(m_home + "/d"), m_rootFolder(tree.Path() + "/root-only")
    {
    }
    // Makes both files (of different data) with their owners and modes.
    bool Make(const CArchiveTestTree& tree)
    {
        tree.MakeFile("user/d/f", kSize, CArchiveTestTree::kOldTime, CArchiveTestTree::kOldTime);
        tree.MakeFile("root-only/f", kSize + 1, CArchiveTestTree::kOldTime, CArchiveTestTree::kOldTime);
        return chmod(tree.Path().c_str(), 0711) == 0 && chown(m_home.c_str(), m_user.uid, m_user.gid) == 0 &&
               chown(m_folder.c_str(), m_user.uid, m_user.gid) == 0 &&
               chown(UserFile().c_str(), m_user.uid, m_user.gid) == 0 && chmod(m_rootFolder.c_str(), 0700) == 0 &&
               chmod(RootFile().c_str(), 0600) == 0;
    }
    // As the user: "d" goes aside and a link to root's folder takes its place (and back).
    bool Swap() const
    {
        return permission::InChild([&] {
                   if (!permission::BecomeUser(m_user))
                       return 1;
                   if (rename(m_folder.c_str(), (m_folder + ".real").c_str()) != 0)
                       return 2;
                   return symlink(m_rootFolder.c_str(), m_folder.c_str()) == 0 ? 0 : 3;
               }) == 0;
    }
    bool SwapBack() const
    {
        return permission::InChild([&] {
                   if (!permission::BecomeUser(m_user))
                       return 1;
                   if (unlink(m_folder.c_str()) != 0)
                       return 2;
                   return rename((m_folder + ".real").c_str(), m_folder.c_str()) == 0 ? 0 : 3;
               }) == 0;
    }
    // The path the command is given: the user's file as the user names it.
    std::string UserFile() const { return m_folder + "/f"; }
    // Where the user's file is while "d" is swapped.
    std::string UserFileAside() const { return m_folder + ".real/f"; }
    std::string RootFile() const { return m_rootFolder + "/f"; }
    const std::string& RootFolder() const { return m_rootFolder; }

private:
    permission::SUser m_user;
    std::string m_home;
    std::string m_folder;
    std::string m_rootFolder;
};

SState StateOf(const std::string& file, const std::string& folder, const std::string& store)
{
    SState state;
    state.tree = CTempAgentHome::SnapshotTree(folder);
    for (const auto& entry : CTempAgentHome::SnapshotTree(store))
        state.tree["store/" + entry.first] = entry.second;
    state.stubData = StubData(file);
    return state;
}

struct SCommand
{
    const char* name;
    bool bStubsFirst;  // the command works on stubs: both files are stubbed before
    const char* notDone;  // how the refusal ends
};
void PrintTo(const SCommand& command, std::ostream* os) { *os << command.name; }
}  // namespace

class AcceptanceHsmLinkOnTheWay : public ::testing::TestWithParam<SCommand>
{
};

TEST_P(AcceptanceHsmLinkOnTheWay, RefusedThroughALinkedFolderAndDoneOnTheRealOne)
{
    REQUIRE_TEST_USER(user);
    const SCommand& command = GetParam();
    AcceptanceHome home;
    ASSERT_TRUE(home.MakeHome());
    CArchiveTestTree tree(std::string("hsmlink-") + command.name, CArchiveTestTree::eOtherAccounts);
    ASSERT_FALSE(tree.Path().empty());
    CSwapFixture fixture(user, tree);
    ASSERT_TRUE(fixture.Make(tree));
    const std::string cacheRoot = home.Base() + "/stub-cache";
    ASSERT_EQ(0, mkdir(cacheRoot.c_str(), 0700));
    auto arguments = [&](const std::string& path) {
        std::vector<std::string> argv = {command.name, path};
        if (std::string(command.name) == "cache-entry")
            argv.insert(argv.end(), {"--root", cacheRoot});
        return argv;
    };
    if (command.bStubsFirst)
    {
        ASSERT_EQ(0, home.Hsm({"stub", fixture.RootFile()})) << home.Err();
        ASSERT_EQ(0, home.Hsm({"stub", fixture.UserFile()})) << home.Err();
    }
    const std::string store = home.Home() + "/HSM";
    const SState rootBefore = StateOf(fixture.RootFile(), fixture.RootFolder(), store);
    const std::map<std::string, std::string> cacheBefore = CTempAgentHome::SnapshotTree(cacheRoot);

    ASSERT_TRUE(fixture.Swap());
    EXPECT_EQ(1, home.Hsm(arguments(fixture.UserFile())));
    // The folder is named for what it is: a link, not followed, so nothing is done.
    EXPECT_EQ(std::string("skerro-hsm ") + command.name + ": Folder [d] of [" + fixture.UserFile() +
                  "] is a symbolic link; it is not followed: " + command.notDone + "\n",
              home.Err());
    EXPECT_TRUE(rootBefore == StateOf(fixture.RootFile(), fixture.RootFolder(), store))
        << "root's file or the agent's store changed through the link";
    EXPECT_TRUE(cacheBefore == CTempAgentHome::SnapshotTree(cacheRoot)) << "a cache entry was made through the link";

    // Control: the same command on the real folder goes through.
    ASSERT_TRUE(fixture.SwapBack());
    EXPECT_EQ(0, home.Hsm(arguments(fixture.UserFile()))) << home.Err();
    AcceptanceHome::Outcome(std::string("skerro-hsm ") + command.name +
                            " refused through a linked folder, root's file unchanged; done on the real folder");
}

INSTANTIATE_TEST_SUITE_P(EveryCommandWithAPath, AcceptanceHsmLinkOnTheWay,
                         ::testing::Values(SCommand{"stub", false, "nothing is stubbed"},
                                           SCommand{"recall", true, "nothing is recalled"},
                                           SCommand{"cache-entry", true, "nothing is put into the stub cache"}),
                         [](const ::testing::TestParamInfo<SCommand>& info) {
                             std::string name = info.param.name;
                             return name == "cache-entry" ? std::string("cache_entry") : name;
                         });

// The user swaps the folder while a run is stopped at a step: the run keeps to the folder it
// opened. A stub run stubs the user's file, a recall run brings the user's file back; root's file
// and folder stay as they were, and nothing of the run appears in root's folder.
TEST(AcceptanceHsmLinkOnTheWaySteps, ASwapDuringARunLeavesRootsFolderAlone)
{
    REQUIRE_TEST_USER(user);
    const struct
    {
        const char* step;
        const char* command;
    } cases[] = {{"stub-leased", "stub"},       {"stub-copied", "stub"},      {"stub-marked", "stub"},
                 {"stub-released", "stub"},     {"recall-leased", "recall"},  {"recall-temporary", "recall"},
                 {"recall-named", "recall"},    {"recall-synced", "recall"}};
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.step);
        AcceptanceHome home;
        ASSERT_TRUE(home.MakeHome());
        CArchiveTestTree tree(std::string("hsmswap-") + each.step, CArchiveTestTree::eOtherAccounts);
        ASSERT_FALSE(tree.Path().empty());
        CSwapFixture fixture(user, tree);
        ASSERT_TRUE(fixture.Make(tree));
        const bool bRecall = std::string(each.command) == "recall";
        const std::string userData = CTempAgentHome::ReadFile(fixture.UserFile());
        if (bRecall)
        {
            ASSERT_EQ(0, home.Hsm({"stub", fixture.RootFile()})) << home.Err();
            ASSERT_EQ(0, home.Hsm({"stub", fixture.UserFile()})) << home.Err();
        }
        const std::map<std::string, std::string> rootBefore = CTempAgentHome::SnapshotTree(fixture.RootFolder());
        const std::string rootStubData = StubData(fixture.RootFile());

        CHsmStepRun run(home.Base(), each.step, {each.command, fixture.UserFile()});
        ASSERT_TRUE(run.Stopped()) << run.Err();
        ASSERT_TRUE(fixture.Swap());
        EXPECT_EQ(0, run.Continue()) << run.Err();
        EXPECT_TRUE(rootBefore == CTempAgentHome::SnapshotTree(fixture.RootFolder())) << "root's folder changed";
        EXPECT_EQ(rootStubData, StubData(fixture.RootFile()));
        // The run finished on the user's own file, where it is now.
        if (bRecall)
        {
            EXPECT_TRUE(userData == CTempAgentHome::ReadFile(fixture.UserFileAside())) << "the user's file was not recalled";
            EXPECT_EQ("", StubData(fixture.UserFileAside()));
        }
        else
        {
            EXPECT_NE("", StubData(fixture.UserFileAside())) << "the user's file was not stubbed";
        }
        ASSERT_TRUE(fixture.SwapBack());
    }
    AcceptanceHome::Outcome("folders swapped for links at steps of stub and recall: each run kept to the user's file");
}

// The stub cache's entry is written below the cache root: a cache root another account may write
// lets that account put a link where the entry's volume folder goes, and root would write the
// entry into any folder through it. cache-entry refuses such a root and writes nothing; a root of
// root's own gets the entry.
TEST(AcceptanceHsmLinkOnTheWayCache, ACacheRootAnotherAccountMayWriteIsRefused)
{
    REQUIRE_TEST_USER(user);
    const struct
    {
        const char* name;
        bool bUsersOwn;  // else root's, writable by everybody (no sticky bit)
    } cases[] = {{"a cache root the user owns", true}, {"a cache root of root's that everybody may write", false}};
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.name);
        AcceptanceHome home;
        ASSERT_TRUE(home.MakeHome());
        CArchiveTestTree tree("hsmcache", CArchiveTestTree::eOtherAccounts);
        ASSERT_FALSE(tree.Path().empty());
        CSwapFixture fixture(user, tree);
        ASSERT_TRUE(fixture.Make(tree));
        ASSERT_EQ(0, home.Hsm({"stub", fixture.UserFile()})) << home.Err();
        struct stat st;
        ASSERT_EQ(0, lstat(fixture.UserFile().c_str(), &st));
        const std::string volume = CHsmVolume::IdentityOfPath(fixture.UserFile(), st);

        const std::string cacheRoot = tree.Path() + "/cache";
        ASSERT_EQ(0, mkdir(cacheRoot.c_str(), 0700));
        ASSERT_EQ(0, each.bUsersOwn ? chown(cacheRoot.c_str(), user.uid, user.gid) : chmod(cacheRoot.c_str(), 0777));
        const std::string planted = cacheRoot + "/" + volume;
        ASSERT_EQ(0, permission::InChild([&] {
                      if (!permission::BecomeUser(user))
                          return 1;
                      return symlink(fixture.RootFolder().c_str(), planted.c_str()) == 0 ? 0 : 2;
                  }));
        const std::map<std::string, std::string> rootBefore = CTempAgentHome::SnapshotTree(fixture.RootFolder());
        EXPECT_EQ(1, home.Hsm({"cache-entry", fixture.UserFile(), "--root", cacheRoot}));
        EXPECT_NE(std::string::npos, home.Err().find("is refused")) << home.Err();
        EXPECT_TRUE(rootBefore == CTempAgentHome::SnapshotTree(fixture.RootFolder())) << "an entry was written through the link";

        // Control: a cache root only root may write gets the entry.
        const std::string rootsCache = tree.Path() + "/roots-cache";
        ASSERT_EQ(0, mkdir(rootsCache.c_str(), 0700));
        EXPECT_EQ(0, home.Hsm({"cache-entry", fixture.UserFile(), "--root", rootsCache})) << home.Err();
        EXPECT_EQ(0, lstat((rootsCache + "/" + volume + "/" + std::to_string(st.st_ino)).c_str(), &st));
    }
    AcceptanceHome::Outcome("cache-entry refused a cache root a user may write, through which it would have written into "
                            "root's folder; a root-only cache root got its entry");
}
