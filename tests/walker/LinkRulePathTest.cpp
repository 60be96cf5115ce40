#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "Platform/ScanEngine/CLinkRulePath.h"
#include "WalkerTestSupport.h"

using namespace walkertest;

namespace
{
const uid_t kUser = 65534;

// The case's folder by its real path (the way a refusal names it), holding
//   root/sub     root's           user/sub   the user's
//   rl -> root   root's link      ul_own -> user, ul_root -> root, hop -> mid -> root: the user's
//   rel -> ./root/../user (root's, relative)   dangling -> nothing (the user's)
//   file         a regular file   loop -> loop (root's)
class CRuleTree
{
public:
    CRuleTree()
    {
        char real[PATH_MAX];
        m_base = ::realpath(m_dir.Path().c_str(), real) ? std::string(real) : m_dir.Path();
    }
    std::string At(const std::string& relative) const { return m_base + "/" + relative; }

    ::testing::AssertionResult Make() const
    {
        for (const char* folder : {"root", "root/sub", "user", "user/sub"})
            if (::mkdir(At(folder).c_str(), 0755) != 0)
                return ::testing::AssertionFailure() << folder << ": " << std::strerror(errno);
        WriteFile(At("file"));
        struct Link
        {
            const char* at;
            std::string target;
            bool bUsers;
        };
        const Link links[] = {{"rl", At("root"), false},      {"ul_own", At("user"), true},  {"ul_root", At("root"), true},
                              {"mid", At("root"), true},      {"hop", "mid", true},          {"rel", "./root/../user", false},
                              {"dangling", At("nothing"), true}, {"loop", "loop", false}};
        for (const Link& link : links)
            if (::symlink(link.target.c_str(), At(link.at).c_str()) != 0 ||
                (link.bUsers && ::lchown(At(link.at).c_str(), kUser, -1) != 0))
                return ::testing::AssertionFailure() << link.at << ": " << std::strerror(errno);
        for (const char* users : {"user", "user/sub"})
            if (::lchown(At(users).c_str(), kUser, -1) != 0)
                return ::testing::AssertionFailure() << users << ": " << std::strerror(errno);
        return ::testing::AssertionSuccess();
    }

private:
    CTempDir m_dir;
    std::string m_base;
};

bool SameEntry(int folder, const std::string& name, const std::string& path)
{
    struct stat opened, named;
    return fstatat(folder, name.c_str(), &opened, AT_SYMLINK_NOFOLLOW) == 0 && lstat(path.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}
}  // namespace

// The folder that holds a content path is reached through the links root made and the user's
// links to the user's own folders; a user's link to root's folder, anywhere on the way and after
// any number of hops, is refused and named with what it leads to. The last component is never
// followed.
TEST(LinkRulePath, LinksOnTheWayAreFollowedOnlyWhereTheirOwnerMayGo)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving links to another owner needs root";
    CRuleTree tree;
    ASSERT_TRUE(tree.Make());
    struct Case
    {
        const char* path;
        int err;
        const char* entry;     // what the folder and the name reach (err 0)
        const char* refused;   // the link named by the refusal, with what it leads to
        const char* target;
    };
    const Case cases[] = {
        {"root/sub", 0, "root/sub", nullptr, nullptr},
        {"rl/sub", 0, "root/sub", nullptr, nullptr},
        {"ul_own/sub", 0, "user/sub", nullptr, nullptr},
        {"rel/sub", 0, "user/sub", nullptr, nullptr},
        {"ul_root", 0, "ul_root", nullptr, nullptr},
        {"ul_root/sub", EACCES, nullptr, "ul_root", "root"},
        {"hop/sub", EACCES, nullptr, "mid", "root"},
        {"dangling/sub", ENOENT, nullptr, nullptr, nullptr},
        {"file/sub", ENOTDIR, nullptr, nullptr, nullptr},
        {"loop/sub", ELOOP, nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        auto_handle folder;
        std::string name;
        CLinkOwnerRule::SRefusal refusal;

        const int err = CLinkRulePath::OpenParentFolder(tree.At(c.path), folder, name, refusal);

        EXPECT_EQ(err, c.err) << std::strerror(err);
        EXPECT_EQ(folder.is_valid(), c.err == 0);
        if (c.entry)
            EXPECT_TRUE(SameEntry(folder.get(), name, tree.At(c.entry))) << name;
        EXPECT_EQ(refusal.strLink, c.refused ? tree.At(c.refused) : std::string());
        EXPECT_EQ(refusal.strTarget, c.target ? tree.At(c.target) : std::string());
        if (c.refused)
        {
            EXPECT_EQ(refusal.linkUid, kUser);
            EXPECT_EQ(refusal.targetUid, 0u);
        }
    }
    // "/" is the entry "." of "/".
    auto_handle folder;
    std::string name;
    CLinkOwnerRule::SRefusal refusal;
    ASSERT_EQ(CLinkRulePath::OpenParentFolder("/", folder, name, refusal), 0);
    EXPECT_TRUE(SameEntry(folder.get(), name, "/")) << name;
}

// No link on the kernel's file systems is followed and no link leads the way into one, whoever
// made it: /proc/self, /proc/thread-self and a process's "root" and "cwd" lead to whatever that
// process sees. The same folders by their own paths are reached (control).
TEST(LinkRulePath, NoWayPassesTheKernelsLinksOrLeadsIntoItsFileSystems)
{
    CTempDir dir;
    char real[PATH_MAX];
    ASSERT_NE(::realpath(dir.Path().c_str(), real), nullptr);
    const std::string base = real;
    ASSERT_EQ(::mkdir((base + "/out").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((base + "/out/sub").c_str(), 0755), 0);
    const std::string self = "/proc/self/root" + base + "/out";
    const std::string cwd = "/proc/" + std::to_string(::getpid()) + "/cwd";
    for (const auto& link : {std::make_pair(self, "to-self"), std::make_pair(std::string("/proc"), "to-proc"),
                             std::make_pair(base + "/out", "to-out")})
        ASSERT_EQ(::symlink(link.first.c_str(), (base + "/" + link.second).c_str()), 0);
    struct Case
    {
        std::string path;
        int err;
        std::string refused;  // the link the refusal names
    };
    const Case cases[] = {
        {base + "/to-out/sub/x", 0, ""},
        {base + "/to-self/sub/x", EACCES, "/proc/self"},
        {base + "/to-proc/self/x", EACCES, base + "/to-proc"},
        {"/proc/thread-self/root" + base + "/out/sub/x", EACCES, "/proc/thread-self"},
        {cwd + "/x/y", EACCES, cwd},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        auto_handle folder;
        std::string name;
        CLinkOwnerRule::SRefusal refusal;

        const int err = CLinkRulePath::OpenParentFolder(c.path, folder, name, refusal);

        EXPECT_EQ(err, c.err) << std::strerror(err);
        EXPECT_EQ(refusal.strLink, c.refused);
        if (c.err != 0)
        {
            EXPECT_EQ(refusal.eReason, CLinkOwnerRule::eKernelFiles);
            EXPECT_EQ(refusal.strKind, "proc");
        }
    }
}

// What was checked is what is walked: once the folder is open, the user swapping the folder the
// link led to for a link to root's folder leads nothing there.
TEST(LinkRulePath, ASwapAfterTheCheckDoesNotMoveTheOpenFolder)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving links to another owner needs root";
    CRuleTree tree;
    ASSERT_TRUE(tree.Make());
    WriteFile(tree.At("user/sub/mine.txt"));
    auto_handle folder;
    std::string name;
    CLinkOwnerRule::SRefusal refusal;
    ASSERT_EQ(CLinkRulePath::OpenParentFolder(tree.At("ul_own/sub/mine.txt"), folder, name, refusal), 0);

    ASSERT_EQ(::rename(tree.At("user").c_str(), tree.At("user.old").c_str()), 0);
    ASSERT_EQ(::symlink(tree.At("root").c_str(), tree.At("user").c_str()), 0);
    ASSERT_EQ(::lchown(tree.At("user").c_str(), kUser, -1), 0);
    WriteFile(tree.At("root/sub/mine.txt"));

    EXPECT_TRUE(SameEntry(folder.get(), name, tree.At("user.old/sub/mine.txt")));
    EXPECT_FALSE(SameEntry(folder.get(), name, tree.At("root/sub/mine.txt")));
    // Looked up again, the swapped path is refused.
    EXPECT_EQ(CLinkRulePath::OpenParentFolder(tree.At("ul_own/sub/mine.txt"), folder, name, refusal), EACCES);
    EXPECT_EQ(refusal.strLink, tree.At("user"));
}
