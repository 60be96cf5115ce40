// Where jobs follow links (nBackupSymLinkData=1), a link whose way passes one of the kernel's own
// links in /proc ("root", "cwd" of a process, /proc/self, /proc/thread-self) leads the walk into
// the kernel's file system: the target is whatever that process sees at the moment it is read,
// and the items would be named below /proc for the backup phase, which reads them later as root.
// Neither root's link nor a user's is followed that way; the same folders reached by their own
// paths are followed as before.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "support/CArchiveTestTree.h"
#include "support/CTempAgentHome.h"
#include "support/RunProgramWithInput.h"

namespace
{
// A link at `at` to `target`, owned by `uid`.
::testing::AssertionResult Link(const std::string& target, const std::string& at, uid_t uid)
{
    if (::symlink(target.c_str(), at.c_str()) != 0 || ::lchown(at.c_str(), uid, uid_t(-1)) != 0)
        return ::testing::AssertionFailure() << at << ": " << std::strerror(errno);
    return ::testing::AssertionSuccess();
}

// A folder with one file, owned by `uid`.
::testing::AssertionResult Folder(const std::string& path, uid_t uid)
{
    if (::mkdir(path.c_str(), 0755) != 0)
        return ::testing::AssertionFailure() << path << ": " << std::strerror(errno);
    CTempAgentHome::WriteFile(path + "/file.txt", "data of " + path + "\n");
    if (::chown(path.c_str(), uid, uid) != 0 || ::chown((path + "/file.txt").c_str(), uid, uid) != 0)
        return ::testing::AssertionFailure() << path << ": " << std::strerror(errno);
    return ::testing::AssertionSuccess();
}

// Kills and reaps a started process when the case ends, and closes the end of its input the case
// held open.
struct SStartedProcess
{
    pid_t pid = -1;
    int input = -1;
    ~SStartedProcess()
    {
        if (pid > 0 && ::kill(pid, SIGKILL) == 0)
            ::waitpid(pid, nullptr, 0);
        if (input >= 0)
            ::close(input);
    }
};
}  // namespace

// Root's links to folders of the tree named through /proc/self/root and /proc/thread-self/root
// (the scan's own root: a link to /proc/self/root alone takes the whole file system), and U's link
// to U's folder named through /proc/<pid>/cwd of U's own process: none is followed, each is a
// failure of the link on the kernel's file system proc, and no item is named below /proc. Root's
// link and U's link to the same kind of folders by their own paths are followed (controls).
TEST(AcceptanceLinkAttackFindings, NoLinkIsFollowedThroughTheKernelsLinksInProc)
{
    const passwd* entry = ::getpwnam("skerrotest");
    const uid_t u = entry ? entry->pw_uid : 0;
    const gid_t uGroup = entry ? entry->pw_gid : 0;
    if (::geteuid() != 0 || u == 0)
        GTEST_SKIP() << "needs root and the account skerrotest (scripts/test.sh)";
    CArchiveTestTree tree("link_findings", CArchiveTestTree::eOtherAccounts);
    ASSERT_FALSE(tree.Path().empty());
    ASSERT_EQ(0, ::chmod(tree.Path().c_str(), 0711));
    for (const char* folder : {"data", "data/u", "out", "out/u"})
    {
        ASSERT_EQ(0, ::mkdir(tree.At(folder).c_str(), 0755)) << folder;
        if (std::string(folder).find("/u") != std::string::npos)
            ASSERT_EQ(0, ::chown(tree.At(folder).c_str(), u, u)) << folder;
    }
    for (const char* folder : {"out/self", "out/thread", "out/root-control"})
        ASSERT_TRUE(Folder(tree.At(folder), 0));
    for (const char* folder : {"out/u/cwd", "out/u/control"})
        ASSERT_TRUE(Folder(tree.At(folder), u));
    // A process of U's working in U's folder (its /proc/<pid>/cwd): it says so once it is there and
    // waits on its input, which the case holds open.
    SStartedProcess process;
    int ready[2], input[2];
    ASSERT_EQ(0, ::pipe2(input, O_CLOEXEC));
    process.input = input[1];
    ASSERT_EQ(0, ::pipe2(ready, O_CLOEXEC));
    process.pid = StartProgramWithInput({"/usr/bin/setpriv", "--reuid", std::to_string(u), "--regid", std::to_string(uGroup),
                                         "--init-groups", "/bin/sh", "-c", "cd \"$0\" && echo ready && read line",
                                         tree.At("out/u")},
                                        input[0], ready[1], 2);
    ::close(ready[1]);
    ::close(input[0]);
    char c = 0;
    const bool bReady = ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
    ASSERT_TRUE(process.pid > 0 && bReady);
    struct Row
    {
        const char* name;
        const char* link;  // in data
        uid_t owner;
        std::string target;
        const char* folder;  // what the target is, by its own path
        bool bFollowed;
    };
    const Row rows[] = {
        {"root's link through /proc/self/root", "R-self", 0, "/proc/self/root" + tree.At("out/self"), "out/self", false},
        {"root's link through /proc/thread-self/root", "R-thread", 0, "/proc/thread-self/root" + tree.At("out/thread"),
         "out/thread", false},
        {"U's link through /proc/<pid>/cwd of U's process", "u/L-cwd", u,
         "/proc/" + std::to_string(process.pid) + "/cwd/cwd", "out/u/cwd", false},
        {"root's link by the folder's own path (control)", "R-control", 0, tree.At("out/root-control"),
         "out/root-control", true},
        {"U's link by the folder's own path (control)", "u/L-control", u, tree.At("out/u/control"), "out/u/control", true},
    };
    for (const Row& row : rows)
        ASSERT_TRUE(Link(row.target, tree.At(std::string("data/") + row.link), row.owner));
    AcceptanceHome home;
    ASSERT_TRUE(home.DefineClient());
    ASSERT_EQ(0, home.Admin({"setting", "set", "--section", "FileSystemAgent", "nBackupSymLinkData=1"})) << home.Err();
    ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17", "--content", tree.At("data")}))
        << home.Err();

    const int code = home.Scan(1001, 1);
    EXPECT_TRUE(code == 0 || code == 5) << home.Err();

    const std::string failures = AcceptanceHome::Joined(home.FailureLines());
    std::map<std::string, int> collected = home.CollectedPaths(1);
    int belowProc = 0;
    for (const auto& item : collected)
        if (item.first.compare(0, 6, "/proc/") == 0)
            belowProc += item.second;
    EXPECT_EQ(0, belowProc) << "items named below /proc\n" << failures;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::string link = tree.At(std::string("data/") + row.link);
        EXPECT_EQ(1, collected[link]) << "the link itself";
        const std::string file = row.target + "/file.txt";
        EXPECT_EQ(0, row.bFollowed ? 0 : collected[file]) << file << "\n" << failures;
        EXPECT_EQ(row.bFollowed ? 1 : 0, collected[tree.At(std::string(row.folder) + "/file.txt")]) << failures;
        if (!row.bFollowed)
            EXPECT_TRUE(home.FailureNames(link, "on the kernel's own file system proc")) << failures;
    }
}
