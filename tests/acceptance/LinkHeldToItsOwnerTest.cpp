// Where jobs follow links (nBackupSymLinkData=1), a link a user made leads root's job no further
// than that user could go themselves, all the way down: below its target the job reads only what
// the user may read (another user's file in the user's shared folder is a failure that names the
// link), a link met there is judged against the same user whoever made it, the delete job removes
// only the user's own files the user could remove, nothing is entered on the kernel's own file
// systems, a FIFO, socket or terminal is no target, and the target is walked only while it is the
// entry that was judged. The user's link to the user's own file and folder is followed as before.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "ArchivingSubclient.h"
#include "HeldScan.h"
#include "support/CArchiveTestTree.h"

namespace
{
// The attacker U owns a folder in the content and plants links there; V is another user.
struct SUsers
{
    uid_t u = 0;
    uid_t v = 0;
    gid_t readers = 0;  // a group U belongs to (scripts/test.sh makes it)
};

bool TestUsers(SUsers& users, std::string& reason)
{
    // (Each look-up answers in the same static record: its value is taken at once.)
    const passwd* entry = ::getpwnam("skerrotest");
    users.u = entry ? entry->pw_uid : 0;
    entry = ::getpwnam("skerrotest2");
    users.v = entry ? entry->pw_uid : 0;
    const group* readers = ::getgrnam("skerrotest-readers");
    users.readers = readers ? readers->gr_gid : 0;
    if (::geteuid() != 0 || users.u == 0 || users.v == 0 || !readers)
    {
        reason = "needs root and the accounts skerrotest, skerrotest2 and the group skerrotest-readers (scripts/test.sh)";
        return false;
    }
    return true;
}

// Makes the folders and files of a case in the tree (a tree the test accounts can pass through,
// outside /tmp): "name/" a folder, anything else a file; each with its owner, group and mode.
struct SEntry
{
    std::string path;
    uid_t uid;
    gid_t gid;
    mode_t mode;
};

::testing::AssertionResult Make(const CArchiveTestTree& tree, const std::vector<SEntry>& entries)
{
    // The test accounts pass through the tree's own folder.
    if (::chmod(tree.Path().c_str(), 0711) != 0)
        return ::testing::AssertionFailure() << tree.Path() << ": " << std::strerror(errno);
    for (const SEntry& entry : entries)
    {
        const bool bFolder = entry.path.back() == '/';
        const std::string path = tree.At(bFolder ? entry.path.substr(0, entry.path.size() - 1) : entry.path);
        if (bFolder ? ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST : false)
            return ::testing::AssertionFailure() << path << ": " << std::strerror(errno);
        if (!bFolder)
            CTempAgentHome::WriteFile(path, "data of " + entry.path + "\n");
        if (::chown(path.c_str(), entry.uid, entry.gid) != 0 || ::chmod(path.c_str(), entry.mode) != 0)
            return ::testing::AssertionFailure() << path << ": " << std::strerror(errno);
    }
    return ::testing::AssertionSuccess();
}

// A link at `at` to `target` (absolute), owned by `uid`.
::testing::AssertionResult Link(const std::string& target, const std::string& at, uid_t uid)
{
    if (::symlink(target.c_str(), at.c_str()) != 0 || ::lchown(at.c_str(), uid, uid_t(-1)) != 0)
        return ::testing::AssertionFailure() << at << ": " << std::strerror(errno);
    return ::testing::AssertionSuccess();
}

// The subclient 2:17 over `content`, its jobs following links.
::testing::AssertionResult DefineFollowingSubclient(AcceptanceHome& home, const std::string& content)
{
    if (!home.DefineClient() ||
        home.Admin({"setting", "set", "--section", "FileSystemAgent", "nBackupSymLinkData=1"}) != 0 ||
        home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17", "--content", content}) != 0)
        return ::testing::AssertionFailure() << home.Err();
    return ::testing::AssertionSuccess();
}

// A process of the user that waits until it is killed (its /proc/<pid> is the user's).
class CUserProcess
{
public:
    explicit CUserProcess(uid_t uid)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0)
        {
            ::close(ready[0]);
            if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
                ::_exit(1);
            (void)::write(ready[1], "r", 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char c = 0;
        if (m_pid < 0 || ::read(ready[0], &c, 1) != 1)
            Stop();
        ::close(ready[0]);
    }
    ~CUserProcess() { Stop(); }
    pid_t Pid() const { return m_pid; }

private:
    void Stop()
    {
        if (m_pid > 0)
        {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }
    pid_t m_pid = -1;
};
}  // namespace

// A backup of root's: U's links to U's drop folder (1777), to U's group folder (2770), to U's own
// folder and to U's own file. What U may read is collected (U's own files, and V's file that U may
// read); V's file U may not read is a failure that names U's link, as are root's link and V's link
// that U's folder holds (judged against U: neither leads to U's files), and U's link to root's file.
// A folder U's walk took is walked again where root's link leads to it: what U could not read is
// root's to back up there.
TEST(AcceptanceLinkHeldToItsOwner, AUsersLinkBacksUpOnlyWhatThatUserMayRead)
{
    SUsers users;
    std::string reason;
    if (!TestUsers(users, reason))
        GTEST_SKIP() << reason;
    CArchiveTestTree tree("held_read", CArchiveTestTree::eOtherAccounts);
    ASSERT_FALSE(tree.Path().empty());
    const uid_t u = users.u, v = users.v;
    ASSERT_TRUE(Make(tree, {{"data/", 0, 0, 0755},
                            {"data/u/", u, u, 0755},
                            {"out/", 0, 0, 0755},
                            {"out/drop/", u, u, 01777},
                            {"out/drop/other-secret.txt", v, v, 0600},
                            {"out/drop/other-open.txt", v, v, 0644},
                            {"out/drop/mine.txt", u, u, 0600},
                            {"out/group/", u, users.readers, 02770},
                            {"out/group/other.txt", v, users.readers, 0600},
                            {"out/mine/", u, u, 0755},
                            {"out/mine/m.txt", u, u, 0600},
                            {"out/mine/sub/", u, u, 0700},
                            {"out/mine/sub/s.txt", u, u, 0600},
                            {"out/rootdata/", 0, 0, 0755},
                            {"out/rootdata/r.txt", 0, 0, 0644},
                            {"out/vdata/", v, v, 0755},
                            {"out/vdata/w.txt", v, v, 0644},
                            {"out/own.txt", u, u, 0600},
                            {"out/rootonly.txt", 0, 0, 0600},
                            {"out/shared/", u, u, 01777},
                            {"out/shared/other-shared.txt", v, v, 0600},
                            {"out/hop/", 0, 0, 0755}}));
    // A path below U's drop folder long enough to be walked in a pass of its own, V's file at its end.
    std::string deep = "out/drop";
    std::vector<SEntry> deepEntries;
    while (deep.size() < 1100)
    {
        deep += "/" + std::string(100, 'd');
        deepEntries.push_back({deep + "/", u, u, 01777});
    }
    deepEntries.push_back({deep + "/other-deep.txt", v, v, 0600});
    ASSERT_TRUE(Make(tree, deepEntries));
    for (const auto& link : std::vector<std::pair<std::string, std::string>>{{"out/drop", "data/u/L-drop"},
                                                                             {"out/group", "data/u/L-group"},
                                                                             {"out/mine", "data/u/L-mine"},
                                                                             {"out/own.txt", "data/u/L-own"},
                                                                             {"out/rootonly.txt", "data/u/L-root"}})
        ASSERT_TRUE(Link(tree.At(link.first), tree.At(link.second), u));
    // U's link and, a pass later, root's link to U's shared folder: root's walks it again.
    ASSERT_TRUE(Link(tree.At("out/shared"), tree.At("data/u/L-shared"), u));
    ASSERT_TRUE(Link(tree.At("out/hop"), tree.At("data/root-hop"), 0));
    ASSERT_TRUE(Link(tree.At("out/shared"), tree.At("out/hop/root-shared"), 0));
    ASSERT_TRUE(Link(tree.At("out/rootdata"), tree.At("out/mine/root-link"), 0));
    ASSERT_TRUE(Link(tree.At("out/vdata"), tree.At("out/mine/v-link"), v));
    AcceptanceHome home;
    ASSERT_TRUE(DefineFollowingSubclient(home, tree.At("data")));

    ASSERT_EQ(5, home.Scan(1001, 1)) << home.Err();

    const std::string err = home.Err();
    std::map<std::string, int> collected = home.CollectedPaths(1);
    struct Row
    {
        const char* name;
        const char* path;
        bool bCollected;
        const char* failure;  // what the failure of the path says ("": none)
    };
    const std::string uText = "uid " + std::to_string(u);
    const std::string heldBy = "not readable by " + uText + ", whose symbolic link ";
    const Row rows[] = {
        {"U's own folder and files through U's link (control)", "out/mine/m.txt", true, ""},
        {"U's own folder below the target (control)", "out/mine/sub/s.txt", true, ""},
        {"U's own file through U's link (control)", "out/own.txt", true, ""},
        {"U's own file in U's drop folder (control)", "out/drop/mine.txt", true, ""},
        {"V's file U may read, in U's drop folder", "out/drop/other-open.txt", true, ""},
        {"V's file U may not read, in U's drop folder", "out/drop/other-secret.txt", false, "L-drop leads here"},
        {"V's file U may not read, in U's group folder", "out/group/other.txt", false, "L-group leads here"},
        {"V's file U may not read, at the end of a long path", deepEntries.back().path.c_str(), false, "L-drop leads here"},
        {"root's file through root's link in U's folder", "out/rootdata/r.txt", false, ""},
        {"V's file through V's link in U's folder", "out/vdata/w.txt", false, ""},
        {"root's file through U's link", "out/rootonly.txt", false, ""},
        {"V's file through U's link and a pass later through root's link", "out/shared/other-shared.txt", true,
         "L-shared leads here"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.bCollected ? 1 : 0, collected[tree.At(row.path)]) << err;
        if (row.failure[0] != '\0')
            EXPECT_TRUE(home.FailureNames(tree.At(row.path), heldBy + tree.At("data/u/") + row.failure)) << err;
    }
    // The links inside U's folder are kept as links, each a failure in the rule's words that names
    // where the way started.
    for (const char* link : {"out/mine/root-link", "out/mine/v-link"})
    {
        SCOPED_TRACE(link);
        EXPECT_EQ(1, collected[tree.At(link)]) << "the link itself";
        EXPECT_TRUE(home.FailureNames(tree.At(link), "and the way there started at symbolic link " + tree.At("data/u/L-mine") +
                                                         " of " + uText))
            << err;
    }
    EXPECT_TRUE(home.FailureNames(tree.At("data/u/L-root"), "is not followed to another owner's files")) << err;
}

// Root's archive-and-delete job over the same kind of content: through U's link to U's drop folder
// it deletes U's own old file and keeps V's old files there (V's that U may read is kept and
// counted, V's that U may not read is a failure of the scan), also where the link's target is named
// through root's link (the delete job names it without links); U's own old file in U's own folder
// through U's link, and the old file of the content, go.
TEST(AcceptanceLinkHeldToItsOwner, TheDeleteJobRemovesThroughAUsersLinkOnlyWhatThatUserCouldRemove)
{
    SUsers users;
    std::string reason;
    if (!TestUsers(users, reason))
        GTEST_SKIP() << reason;
    CArchiveTestTree tree("held_delete", CArchiveTestTree::eOtherAccounts);
    ASSERT_FALSE(tree.Path().empty());
    const uid_t u = users.u, v = users.v;
    ASSERT_TRUE(Make(tree, {{"data/", 0, 0, 0755}, {"data/u/", u, u, 0755}, {"out/", 0, 0, 0755},
                            {"out/drop/", u, u, 01777}, {"out/drop2/", u, u, 01777}, {"out/mine/", u, u, 0755}}));
    const std::string control = tree.MakeControlFile("data/control.dat");
    const std::string mineInDrop = tree.MakeControlFile("out/drop/mine-old.dat");
    const std::string mine = tree.MakeControlFile("out/mine/own-old.dat");
    const std::string otherOpen = tree.MakeControlFile("out/drop/other-old.dat");
    const std::string otherSecret = tree.MakeControlFile("out/drop/other-secret.dat");
    const std::string otherAliased = tree.MakeControlFile("out/drop2/other-old.dat");
    for (const auto& file : std::vector<std::pair<std::string, uid_t>>{
             {mineInDrop, u}, {mine, u}, {otherOpen, v}, {otherSecret, v}, {otherAliased, v}})
        ASSERT_EQ(0, ::chown(file.first.c_str(), file.second, file.second)) << file.first;
    for (const std::string& open : {otherOpen, otherAliased})
        ASSERT_EQ(0, ::chmod(open.c_str(), 0644));
    ASSERT_EQ(0, ::chmod(otherSecret.c_str(), 0600));
    ASSERT_TRUE(Link(tree.At("out/drop"), tree.At("data/u/L-drop"), u));
    ASSERT_TRUE(Link(tree.At("out/mine"), tree.At("data/u/L-mine"), u));
    ASSERT_TRUE(Link(tree.At("out"), tree.At("alias"), 0));
    ASSERT_TRUE(Link(tree.At("alias/drop2"), tree.At("data/u/L-alias"), u));
    AcceptanceHome home;
    ASSERT_TRUE(DefineOldDatDeleteJob(home, tree.At("data")));
    CTempAgentHome::WriteFile(home.Home() + "/settings.ini", "[FileSystemAgent]\nDeleteFileJob=1\nnBackupSymLinkData=1\n");

    // V's file that U may not read is a failure of the scan: the job goes on (exit 5).
    EXPECT_EQ(5, home.Scan(8501, 2, {"-stub"})) << home.Err();

    const std::string err = home.Err();
    for (const std::string& gone : {control, mineInDrop, mine})
        EXPECT_FALSE(CTempAgentHome::Exists(gone)) << gone << " passes every rule and is U's to remove\n" << err;
    std::map<std::string, std::vector<std::string>> logged = DeleteLogCodes(8501);
    for (const std::string& kept : {otherOpen, otherSecret, otherAliased})
    {
        EXPECT_TRUE(CTempAgentHome::Exists(kept)) << kept << " is V's\n" << err;
        EXPECT_EQ(0u, logged.count(kept)) << err;
    }
    EXPECT_NE(std::string::npos, err.find("2 reached through a user's symbolic link, not that user's to remove")) << err;
}

// A followed target is walked only while it is the entry judged when the link was met: U's folder
// made root's between the pass that met U's link and the pass that walks it is not walked (a
// process of U's that runs a set-user-id program makes its /proc/<pid> root's just so), and
// nothing is entered on the kernel's own file systems: U's links to /proc/<pid> of U's own process
// and to U's terminal (/dev/pts) are not followed; neither are links to U's FIFO and socket.
// U's link to U's own folder that stays U's is walked (control).
TEST(AcceptanceLinkHeldToItsOwner, ATargetIsWalkedOnlyAsJudgedAndNeverOnTheKernelsFileSystems)
{
    SUsers users;
    std::string reason;
    if (!TestUsers(users, reason))
        GTEST_SKIP() << reason;
    CArchiveTestTree tree("held_judged", CArchiveTestTree::eOtherAccounts);
    ASSERT_FALSE(tree.Path().empty());
    const uid_t u = users.u;
    ASSERT_TRUE(Make(tree, {{"data/", 0, 0, 0755},
                            {"data/u/", u, u, 0755},
                            {"out/", 0, 0, 0755},
                            {"out/stays/", u, u, 0755},
                            {"out/stays/s.txt", u, u, 0644},
                            {"out/turns/", u, u, 0755},
                            {"out/turns/t.txt", u, u, 0644}}));
    ASSERT_EQ(0, ::mkfifo(tree.At("out/fifo").c_str(), 0600));
    ASSERT_EQ(0, ::chown(tree.At("out/fifo").c_str(), u, u));
    const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const std::string sockPath = tree.At("out/sock");
    ASSERT_LT(sockPath.size(), sizeof(address.sun_path)) << "the tree's path is too long for a socket";
    std::strcpy(address.sun_path, sockPath.c_str());
    ASSERT_EQ(0, ::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address))) << std::strerror(errno);
    ASSERT_EQ(0, ::chown(sockPath.c_str(), u, u));
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0) << std::strerror(errno);
    ASSERT_EQ(0, ::grantpt(terminal));
    const std::string pts = ::ptsname(terminal);
    ASSERT_EQ(0, ::chown(pts.c_str(), u, uid_t(-1)));
    CUserProcess process(u);
    ASSERT_GT(process.Pid(), 0);
    const std::string proc = "/proc/" + std::to_string(process.Pid());
    struct Row
    {
        const char* name;
        const char* link;   // in data/u
        std::string target;
        std::string words;  // of the failure of the link ("": none)
    };
    const Row rows[] = {
        {"U's folder that stays U's (control)", "L-stays", tree.At("out/stays"), ""},
        {"U's folder made root's before its walk", "L-turns", tree.At("out/turns"),
         tree.At("out/turns") + " is not the entry it was when the scan met it"},
        {"/proc/<pid> of U's own process", "L-proc", proc, "on the kernel's own file system proc"},
        {"U's terminal", "L-pts", pts, "on the kernel's own file system devpts"},
        {"U's FIFO", "L-fifo", tree.At("out/fifo"), ", a FIFO;"},
        {"U's socket", "L-sock", tree.At("out/sock"), ", a socket;"},
    };
    for (const Row& row : rows)
        ASSERT_TRUE(Link(row.target, tree.At(std::string("data/u/") + row.link), u));
    // Links to more of U's folders: the next pass makes each a work unit, and logs it, before it
    // walks any target (more than a page of log after the point the scan is held at).
    std::vector<SEntry> more = {{"out/more/", u, u, 0755}};
    for (int i = 0; i < 60; ++i)
        more.push_back({"out/more/folder-" + std::to_string(i) + "/", u, u, 0755});
    ASSERT_TRUE(Make(tree, more));
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(Link(tree.At("out/more/folder-" + std::to_string(i)), tree.At("data/u/more-" + std::to_string(i)), u));
    AcceptanceHome home;
    ASSERT_TRUE(DefineFollowingSubclient(home, tree.At("data")));

    // The scan is held once the pass that met U's links is over (every link judged), before the
    // next pass walks their targets; the folder is made root's meanwhile.
    {
        CHeldScan held(1001, "2:17", "Scanner loop - will restart for symbolic links");
        ASSERT_TRUE(held.Held()) << held.LogTail();
        ASSERT_EQ(0, ::chown(tree.At("out/turns").c_str(), 0, 0));
        EXPECT_EQ(5, held.Finish()) << held.LogTail();
    }
    ::close(terminal);
    ::close(sock);

    std::map<std::string, int> collected = home.CollectedPaths(1);
    const std::string failures = AcceptanceHome::Joined(home.FailureLines());
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::string link = tree.At(std::string("data/u/") + row.link);
        EXPECT_EQ(1, collected[link]) << "the link itself";
        int below = 0;
        for (const auto& entry : collected)
            if (entry.first.compare(0, row.target.size() + 1, row.target + "/") == 0 || entry.first == row.target)
                below += entry.second;
        EXPECT_EQ(row.words.empty() ? 2 : 0, below) << failures;
        // The link is the failure when it is not followed, the target when its walk refuses it.
        if (!row.words.empty())
            EXPECT_TRUE(home.FailureNames(link, row.words) || home.FailureNames(row.target, row.words)) << failures;
    }
}
