// A symbolic link leads the scan only to what its owner owns, unless root made it. That holds for
// a link on the way to a content path as for a link inside the content: a user who points a
// folder of the path at root's files gets a scan failure that says so, and none of root's files
// in a collect file. Links root made on the way, and a user's link to the user's own folder, are
// followed as before, the items named under the content path.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "Base/CBirthTime.h"

namespace
{
// The tree of a case, in the case's folder (its real path, the way the refusal names it):
//   secret/sub/key.txt  root's, "secret" 0700        mine/sub/m.txt  the user's
//   rootdata/sub/r.txt  root's                       plain/p.txt     root's
//   u/                  the user's folder, holding the user's links "docs" -> secret and
//                       "own" -> mine
//   rl -> rootdata      root's link
class CLinkTree
{
public:
    explicit CLinkTree(const AcceptanceHome& home, uid_t user) : m_user(user)
    {
        char real[PATH_MAX];
        m_base = ::realpath(home.Base().c_str(), real) ? std::string(real) : home.Base();
    }

    const std::string& Base() const { return m_base; }
    std::string At(const std::string& relative) const { return m_base + "/" + relative; }

    ::testing::AssertionResult Make()
    {
        // The user passes through the case's folder: a user's link leads only where the user could go.
        if (::chmod(m_base.c_str(), 0711) != 0)
            return ::testing::AssertionFailure() << m_base << ": " << std::strerror(errno);
        for (const char* folder : {"secret", "secret/sub", "mine", "mine/sub", "rootdata", "rootdata/sub", "plain", "u"})
            if (::mkdir(At(folder).c_str(), 0755) != 0)
                return ::testing::AssertionFailure() << folder << ": " << std::strerror(errno);
        for (const char* file : {"secret/sub/key.txt", "mine/sub/m.txt", "rootdata/sub/r.txt", "plain/p.txt"})
            std::ofstream(At(file)) << "data\n";
        if (::chmod(At("secret").c_str(), 0700) != 0)
            return ::testing::AssertionFailure() << "chmod: " << std::strerror(errno);
        for (const char* mine : {"mine", "mine/sub", "mine/sub/m.txt", "u"})
            if (::lchown(At(mine).c_str(), m_user, -1) != 0)
                return ::testing::AssertionFailure() << mine << ": " << std::strerror(errno);
        ::testing::AssertionResult made = Link("secret", "u/docs", true);
        if (made)
            made = Link("mine", "u/own", true);
        if (made)
            made = Link("rootdata", "rl", false);
        return made;
    }

    // A link at `at` to the tree's `target`, the user's (made by root and given to the user).
    ::testing::AssertionResult Link(const std::string& target, const std::string& at, bool bUsers) const
    {
        if (::symlink(At(target).c_str(), At(at).c_str()) != 0)
            return ::testing::AssertionFailure() << at << ": " << std::strerror(errno);
        if (bUsers && ::lchown(At(at).c_str(), m_user, -1) != 0)
            return ::testing::AssertionFailure() << at << ": " << std::strerror(errno);
        return ::testing::AssertionSuccess();
    }

    // The summary's line of a path the scan does not take because of the user's link to "secret".
    std::string Refusal(const std::string& path, const std::string& link) const
    {
        return "    " + At(path) + ": symbolic link " + At(link) + " of uid " + std::to_string(m_user) + " leads to " +
               At("secret") + " of uid 0; a link root did not make is not followed to another owner's files: if " +
               At("secret") + " is to be backed up, give it as content\n";
    }

private:
    uid_t m_user;
    std::string m_base;
};

// The uid of the account skerrotest; false (and a reason) when the case cannot give files to it.
bool TestUser(uid_t& uid, std::string& reason)
{
    if (::geteuid() != 0)
    {
        reason = "giving files to another account needs root";
        return false;
    }
    const passwd* user = ::getpwnam("skerrotest");
    if (!user)
    {
        reason = "no account skerrotest on this host";
        return false;
    }
    uid = user->pw_uid;
    return true;
}

// The names of the files in the results folder that hold `text`.
std::vector<std::string> FilesHolding(const std::string& folder, const std::string& text)
{
    std::vector<std::string> holding;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return holding;
    while (const dirent* entry = ::readdir(dir))
    {
        std::ifstream in(folder + "/" + entry->d_name);
        std::ostringstream content;
        content << in.rdbuf();
        if (content.str().find(text) != std::string::npos)
            holding.push_back(entry->d_name);
    }
    ::closedir(dir);
    return holding;
}
}  // namespace

// Four content paths of one subclient, each reached another way. The user's link to root's
// folder is not followed: its content path is a failure named with the link, where it leads and
// what to do, the job goes on with the others (exit 5), and root's file is in no work file.
TEST(AcceptanceLinkOnTheWayToContent, AUsersLinkOnTheWayLeadsOnlyToWhatTheUserOwns)
{
    uid_t user = 0;
    std::string reason;
    if (!TestUser(user, reason))
        GTEST_SKIP() << reason;
    AcceptanceHome home;
    CLinkTree tree(home, user);
    ASSERT_TRUE(tree.Make());
    struct Row
    {
        const char* name;
        const char* content;
        const char* file;   // below the content path
        bool bCollected;
    };
    const Row rows[] = {
        {"a plain folder (control)", "plain", "p.txt", true},
        {"root's link on the way", "rl/sub", "r.txt", true},
        {"the user's link to the user's own folder", "u/own/sub", "m.txt", true},
        {"the user's link to root's folder", "u/docs/sub", "key.txt", false},
    };
    std::vector<std::string> add = {"subclient", "add", "--client", "c1", "--app", "2:17"};
    for (const Row& row : rows)
        add.insert(add.end(), {"--content", tree.At(row.content)});
    ASSERT_TRUE(home.DefineClient());
    ASSERT_EQ(home.Admin(add), 0) << home.Err();

    ASSERT_EQ(home.Scan(1001, 1), 5) << home.Err();

    const auto collected = home.CollectedPaths(1);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::string content = tree.At(row.content);
        EXPECT_EQ(collected.count(content), row.bCollected ? 1u : 0u);
        EXPECT_EQ(collected.count(content + "/" + row.file), row.bCollected ? 1u : 0u);
    }
    EXPECT_EQ(SummaryValue(home.Err(), "failures").rfind("1, listed in ", 0), 0u) << home.Err();
    EXPECT_EQ(AcceptanceHome::CountOf(home.Err(), tree.Refusal("u/docs/sub", "u/docs")), 1u) << home.Err();
    EXPECT_EQ(FilesHolding(home.Results(), "key.txt"), std::vector<std::string>()) << home.Err();
}

// Where jobs follow links (nBackupSymLinkData=1), a link the rule refuses is a failure in the
// same words whether it is the content path itself or inside the content, and is kept as a
// link; the user's link to the user's own folder inside the content is followed.
TEST(AcceptanceLinkOnTheWayToContent, ARefusedLinkIsTheSameFailureAsContentAndInsideIt)
{
    uid_t user = 0;
    std::string reason;
    if (!TestUser(user, reason))
        GTEST_SKIP() << reason;
    AcceptanceHome home;
    CLinkTree tree(home, user);
    ASSERT_TRUE(tree.Make());
    ASSERT_EQ(::mkdir(tree.At("plain/inside").c_str(), 0755), 0);
    ASSERT_TRUE(tree.Link("secret", "plain/inside/docs", true));
    ASSERT_TRUE(tree.Link("mine", "plain/inside/own", true));
    ASSERT_TRUE(home.DefineClient());
    ASSERT_EQ(home.Admin({"setting", "set", "--section", "FileSystemAgent", "nBackupSymLinkData=1"}), 0) << home.Err();
    ASSERT_EQ(home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17", "--content", tree.At("u/docs"),
                          "--content", tree.At("plain/inside")}),
              0)
        << home.Err();

    ASSERT_EQ(home.Scan(1001, 1), 5) << home.Err();

    const auto collected = home.CollectedPaths(1);
    EXPECT_EQ(collected.count(tree.At("mine/sub/m.txt")), 1u) << "links are followed";
    for (const char* link : {"u/docs", "plain/inside/docs"})
    {
        SCOPED_TRACE(link);
        EXPECT_EQ(collected.count(tree.At(link)), 1u) << "kept as a link";
        EXPECT_EQ(AcceptanceHome::CountOf(home.Err(), tree.Refusal(link, link)), 1u) << home.Err();
    }
    EXPECT_EQ(SummaryValue(home.Err(), "failures").rfind("2, listed in ", 0), 0u) << home.Err();
    EXPECT_EQ(FilesHolding(home.Results(), "key.txt"), std::vector<std::string>()) << home.Err();
}

// Where jobs follow links, a user's link that leads back into what the scan covers already (".",
// "..", the content folder by its absolute path, or a folder followed before that holds a link to
// itself) is not walked again: the job does not queue it on every pass until it gives up (it failed
// the whole backup), and each file is collected once.
TEST(AcceptanceLinkOnTheWayToContent, ALinkBackIntoWhatTheScanCoversIsNotWalkedAgain)
{
    uid_t user = 0;
    std::string reason;
    if (!TestUser(user, reason))
        GTEST_SKIP() << reason;
    struct Row
    {
        const char* name;
        const char* target;  // "" for ".", else below the tree
        const char* at;
    };
    const Row rows[] = {
        {"no link (control)", nullptr, nullptr},
        {"a link to \".\"", "", "mine/b"},
        {"a link to \"..\"", "..", "mine/sub/up"},
        {"a link to the content folder", "mine", "mine/abs"},
        {"a link out to a folder holding a link to itself", "elsewhere", "mine/out"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        AcceptanceHome home;
        CLinkTree tree(home, user);
        ASSERT_TRUE(tree.Make());
        ASSERT_EQ(::mkdir(tree.At("elsewhere").c_str(), 0755), 0);
        std::ofstream(tree.At("elsewhere/e.txt")) << "data\n";
        ASSERT_EQ(::lchown(tree.At("elsewhere").c_str(), user, -1), 0);
        ASSERT_TRUE(tree.Link("elsewhere", "elsewhere/again", true));
        if (row.at)
        {
            const std::string target = row.target[0] == '\0' ? "." : row.target[0] == '.' ? row.target : tree.At(row.target);
            ASSERT_EQ(::symlink(target.c_str(), tree.At(row.at).c_str()), 0) << std::strerror(errno);
            ASSERT_EQ(::lchown(tree.At(row.at).c_str(), user, -1), 0);
        }
        ASSERT_TRUE(home.DefineClient());
        ASSERT_EQ(home.Admin({"setting", "set", "--section", "FileSystemAgent", "nBackupSymLinkData=1"}), 0) << home.Err();
        ASSERT_EQ(home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17", "--content", tree.At("mine")}), 0)
            << home.Err();

        ASSERT_EQ(home.Scan(1001, 1), 0) << home.Err();

        std::map<std::string, int> collected = home.CollectedPaths(1);
        EXPECT_EQ(collected[tree.At("mine/sub/m.txt")], 1) << home.Err();
        if (row.at)
            EXPECT_EQ(collected[tree.At(row.at)], 1) << "the link itself";
        EXPECT_EQ(collected[tree.At("elsewhere/e.txt")], row.target && std::string(row.target) == "elsewhere" ? 1 : 0);
    }
}

// Where jobs follow links, a link's target is left unwalked only where a walk of the job really
// took it: a content path or a link target the owner rule refused covers nothing (root's folder
// behind it is walked when root's own link leads there), the content's parent is walked without
// walking the content again, and a chain of links deeper than the job's passes leaves its rest
// as failures, each named, while what the passes reached is backed up (the whole backup failed).
TEST(AcceptanceLinkOnTheWayToContent, ALinkTargetIsLeftOnlyWhereAWalkOfTheJobTookIt)
{
    uid_t user = 0;
    std::string reason;
    if (!TestUser(user, reason))
        GTEST_SKIP() << reason;
    struct Row
    {
        const char* name;
        std::vector<std::string> content;                            // below the tree
        std::vector<std::pair<std::string, std::string>> rootLinks;  // target, at
        bool bChain;                                                 // the user's chain of links
        int code;
        std::map<std::string, int> collected;                      // path below the tree, times
    };
    const Row rows[] = {
        {"root's link to the folder a refused content path leads to",
         {"mine", "u/docs/sub"}, {{"secret/sub", "mine/rs"}}, false, 5, {{"mine/sub/m.txt", 1}, {"secret/sub/key.txt", 1}}},
        {"root's link through a user's link, then root's link to the same folder a pass later",
         {"mine"}, {{"u/docs/sub", "mine/a"}, {"plain", "mine/pl"}, {"secret/sub", "plain/z"}}, false, 5,
         {{"mine/sub/m.txt", 1}, {"plain/p.txt", 1}, {"secret/sub/key.txt", 1}}},
        {"root's link to the content's parent", {"mine/sub"}, {{"mine", "mine/sub/up"}}, false, 0, {{"mine/sub/m.txt", 1}}},
        {"a chain of the user's links deeper than the passes", {"mine"}, {}, true, 5,
         {{"mine/sub/m.txt", 1}, {"u/t1/f.txt", 1}, {"u/t5/f.txt", 1}, {"u/t6/f.txt", 0}}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        AcceptanceHome home;
        CLinkTree tree(home, user);
        ASSERT_TRUE(tree.Make());
        for (const auto& link : row.rootLinks)
            ASSERT_EQ(::symlink(tree.At(link.first).c_str(), tree.At(link.second).c_str()), 0) << std::strerror(errno);
        if (row.bChain)
        {
            // u/t1 .. u/t7, each with f.txt and a link "next" to the one after; mine/start -> u/t1.
            for (int i = 1; i <= 7; ++i)
            {
                const std::string folder = "u/t" + std::to_string(i);
                ASSERT_EQ(::mkdir(tree.At(folder).c_str(), 0755), 0);
                std::ofstream(tree.At(folder + "/f.txt")) << "data\n";
                ASSERT_EQ(::lchown(tree.At(folder).c_str(), user, -1), 0);
                ASSERT_EQ(::lchown(tree.At(folder + "/f.txt").c_str(), user, -1), 0);
                if (i > 1)
                    ASSERT_TRUE(tree.Link(folder, "u/t" + std::to_string(i - 1) + "/next", true));
            }
            ASSERT_TRUE(tree.Link("u/t1", "mine/start", true));
        }
        ASSERT_TRUE(home.DefineClient());
        ASSERT_EQ(home.Admin({"setting", "set", "--section", "FileSystemAgent", "nBackupSymLinkData=1"}), 0) << home.Err();
        std::vector<std::string> add = {"subclient", "add", "--client", "c1", "--app", "2:17"};
        for (const std::string& path : row.content)
        {
            add.push_back("--content");
            add.push_back(tree.At(path));
        }
        ASSERT_EQ(home.Admin(add), 0) << home.Err();

        EXPECT_EQ(home.Scan(1001, 1), row.code) << home.Err();
        EXPECT_EQ(home.Err().find("max scan retries"), std::string::npos) << home.Err();
        std::map<std::string, int> collected = home.CollectedPaths(1);
        for (const auto& expected : row.collected)
            EXPECT_EQ(collected[tree.At(expected.first)], expected.second) << expected.first << "\n" << home.Err();
        if (row.bChain)
            EXPECT_NE(home.Err().find("    " + tree.At("u/t6") + ": Too many levels of symbolic links"), std::string::npos)
                << home.Err();
    }
}

// When the rule refuses every content path of the subclient, nothing is scanned (exit 4, no
// reference time handed on) and the failure's headline says why, in the rule's words, with how
// many more paths it refused; a subclient with a path the scan takes beside the refused one
// (control) goes on and lists the refusal (exit 5).
TEST(AcceptanceLinkOnTheWayToContent, ContentTheRuleRefusesEntirelyFailsWithTheRefusal)
{
    uid_t user = 0;
    std::string reason;
    if (!TestUser(user, reason))
        GTEST_SKIP() << reason;
    struct Row
    {
        const char* name;
        std::vector<const char*> contents;
        int exitCode;
        const char* cause;  // "%p": the refusal of u/docs/sub; empty for a job that goes on
    };
    const Row rows[] = {
        {"one refused and one allowed path (control)", {"u/docs/sub", "plain"}, 5, ""},
        {"the only content path refused", {"u/docs/sub"}, 4, "%p\n"},
        {"every content path refused", {"u/docs/sub", "u/more/sub"}, 4, "%p, and 1 more\n"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        AcceptanceHome home;
        CLinkTree tree(home, user);
        ASSERT_TRUE(tree.Make());
        ASSERT_TRUE(tree.Link("secret", "u/more", true));
        std::vector<std::string> add = {"subclient", "add", "--client", "c1", "--app", "2:17"};
        for (const char* content : row.contents)
            add.insert(add.end(), {"--content", tree.At(content)});
        ASSERT_TRUE(home.DefineClient());
        ASSERT_EQ(home.Admin(add), 0) << home.Err();

        ASSERT_EQ(home.Scan(1001, 1), row.exitCode) << home.Err();

        const std::string err = home.Err();
        std::string refusal = tree.Refusal("u/docs/sub", "u/docs");
        refusal = refusal.substr(4, refusal.size() - 5);  // without the summary's indent and line feed
        EXPECT_EQ(FilesHolding(home.Results(), "key.txt"), std::vector<std::string>()) << err;
        if (row.exitCode == 5)
        {
            EXPECT_EQ(home.CollectedPaths(1).count(tree.At("plain/p.txt")), 1u) << err;
            EXPECT_EQ(AcceptanceHome::CountOf(err, "    " + refusal + "\n"), 1u) << err;
            continue;
        }
        std::string cause = row.cause;
        cause.replace(cause.find("%p"), 2, refusal);
        EXPECT_EQ(AcceptanceHome::CountOf(err, "skerro: scan phase failed; failure sent to the job manager: No content could "
                                               "be scanned\n  cause: " + cause),
                  1u)
            << err;
        EXPECT_EQ(home.LastReferenceTime(), 0) << err;
        // The job manager reads the headline: no content.
        EXPECT_EQ(home.JournalCalls(1001, "setPendingCause"), std::vector<std::string>{"setPendingCause 0x1100000b"})
            << AcceptanceHome::Joined(home.Journal(1001));
    }
}

// Where jobs follow links and the passes run out with link targets queued, a target the last pass
// walked through another link is backed up and no failure (it was listed as one, exit 5).
TEST(AcceptanceLinkOnTheWayToContent, ATargetTheLastPassWalkedIsNoFailureAtThePassLimit)
{
    AcceptanceHome home;
    const std::string t = home.Tree();
    for (const char* folder : {"data", "t1", "t2", "m1", "m2", "m2/t3"})
        ASSERT_EQ(::mkdir((t + "/" + folder).c_str(), 0755), 0) << folder;
    for (const char* file : {"t1/f1", "t2/f2", "m2/t3/f3"})
        std::ofstream(t + "/" + file) << "data\n";
    // data/a1 -> t1 -> t2 -> m2/t3 (a pass each) and data/z1 -> m1 -> m2, walked in the third pass.
    for (const auto& link : std::vector<std::pair<std::string, std::string>>{
             {"t1", "data/a1"}, {"m1", "data/z1"}, {"t2", "t1/l2"}, {"m2", "m1/m2l"}, {"m2/t3", "t2/l3"}})
        ASSERT_EQ(::symlink((t + "/" + link.first).c_str(), (t + "/" + link.second).c_str()), 0) << link.second;
    ASSERT_TRUE(home.DefineClient());
    for (const char* setting : {"nBackupSymLinkData=1", "MaxScanRetries=3"})
        ASSERT_EQ(home.Admin({"setting", "set", "--section", "FileSystemAgent", setting}), 0) << home.Err();
    ASSERT_EQ(home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17", "--content", t + "/data"}), 0) << home.Err();

    EXPECT_EQ(home.Scan(1001, 1), 0) << home.Err();
    std::map<std::string, int> collected = home.CollectedPaths(1);
    for (const char* file : {"t1/f1", "t2/f2", "m2/t3/f3"})
        EXPECT_EQ(collected[t + "/" + file], 1) << file << "\n" << home.Err();
}

// Where jobs follow links, a link that leads nowhere is backed up as a link and is the job's one
// failure, named by the link, the thing a person can find and mend (the failure named only the
// missing target). A link further on, outside the content, is named the same way when it is the
// one that leads nowhere.
TEST(AcceptanceLinkOnTheWayToContent, ALinkThatLeadsNowhereIsAFailureNamedByTheLink)
{
    struct Row
    {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // at, target ("{t}/" for the tree)
        const char* failing;                                     // the link named, "" for none
        const char* missing;                                     // where it leads
    };
    const Row rows[] = {
        {"a link to a folder (control)", {{"data/l", "{t}/target"}}, "", ""},
        {"dangling, absolute", {{"data/l", "{t}/nowhere"}}, "data/l", "nowhere"},
        {"dangling, relative", {{"data/l", "gone/nowhere"}}, "data/l", "data/gone/nowhere"},
        {"a link outside the content that is dangling", {{"data/l", "{t}/mid"}, {"mid", "{t}/nowhere"}}, "mid",
         "nowhere"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        AcceptanceHome home;
        const std::string t = home.Tree();
        for (const char* folder : {"data", "target"})
            ASSERT_EQ(::mkdir((t + "/" + folder).c_str(), 0755), 0) << folder;
        for (const char* file : {"data/f", "target/g"})
            std::ofstream(t + "/" + file) << "data\n";
        for (const auto& link : row.links)
        {
            std::string target = link.second;
            if (target.rfind("{t}/", 0) == 0)
                target = t + target.substr(3);
            ASSERT_EQ(::symlink(target.c_str(), (t + "/" + link.first).c_str()), 0) << link.first;
        }
        ASSERT_TRUE(home.DefineClient());
        ASSERT_EQ(home.Admin({"setting", "set", "--section", "FileSystemAgent", "nBackupSymLinkData=1"}), 0) << home.Err();
        ASSERT_EQ(home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17", "--content", t + "/data"}), 0)
            << home.Err();

        const bool bFails = row.failing[0] != '\0';
        ASSERT_EQ(home.Scan(1001, 1), bFails ? 5 : 0) << home.Err();

        std::map<std::string, int> collected = home.CollectedPaths(1);
        EXPECT_EQ(collected[t + "/data/f"], 1) << home.Err();
        EXPECT_EQ(collected[t + "/data/l"], 1) << "the link itself";
        if (!bFails)
        {
            EXPECT_EQ(collected[t + "/target/g"], 1) << "links are followed\n" << home.Err();
            EXPECT_EQ(SummaryValue(home.Err(), "failures"), "0") << home.Err();
            continue;
        }
        const std::string link = t + "/" + row.failing;
        EXPECT_EQ(AcceptanceHome::CountOf(home.Err(), "    " + link + ": symbolic link " + link + " leads to " + t + "/" +
                                                          row.missing +
                                                          ", which does not exist; the link itself is backed up\n"),
                  1u)
            << home.Err();
        EXPECT_EQ(SummaryValue(home.Err(), "failures").rfind("1, listed in ", 0), 0u) << home.Err();
        EXPECT_EQ(AcceptanceHome::CountOf(home.Err(), "    " + t + "/" + row.missing + ":"), 0u) << home.Err();
    }
}

// Where jobs follow links, ".." after a link in a link's target leads above that link's target,
// as the kernel takes it: the scan walked the folder the target's letters name instead (another
// folder, which a user could choose) and the real target's files were missing from a backup that
// said success.
TEST(AcceptanceLinkOnTheWayToContent, ADotDotAfterALinkLeadsWhereTheKernelLeads)
{
    struct Row
    {
        const char* name;
        const char* target;  // of data/d/L; data/d/s -> far/deep
        const char* real;    // the file the kernel reaches through L
    };
    const Row rows[] = {
        {"no link on the way (control)", "../../t", "t/REAL"},
        {"two steps up after a link", "s/../../t", "t/REAL"},
        {"one step up after a link", "s/../t", "far/t/REAL"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        AcceptanceHome home;
        char real[PATH_MAX];
        ASSERT_TRUE(::realpath(home.Tree().c_str(), real));
        const std::string t = real;
        for (const char* folder : {"data", "data/d", "data/t", "far", "far/deep", "far/t", "t"})
            ASSERT_EQ(::mkdir((t + "/" + folder).c_str(), 0755), 0) << folder;
        for (const char* file : {"data/d/f", "data/t/LEXONLY", "far/t/REAL", "t/REAL"})
            std::ofstream(t + "/" + file) << "data\n";
        ASSERT_EQ(::symlink((t + "/far/deep").c_str(), (t + "/data/d/s").c_str()), 0);
        ASSERT_EQ(::symlink(row.target, (t + "/data/d/L").c_str()), 0);
        struct stat status;
        ASSERT_EQ(::stat((t + "/data/d/L/REAL").c_str(), &status), 0) << "the kernel reaches a REAL";
        ASSERT_TRUE(home.DefineClient());
        ASSERT_EQ(home.Admin({"setting", "set", "--section", "FileSystemAgent", "nBackupSymLinkData=1"}), 0) << home.Err();
        ASSERT_EQ(home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17", "--content", t + "/data/d"}), 0)
            << home.Err();

        ASSERT_EQ(home.Scan(1001, 1), 0) << home.Err();

        std::map<std::string, int> collected = home.CollectedPaths(1);
        EXPECT_EQ(collected[t + "/data/d/f"], 1) << home.Err();
        EXPECT_EQ(collected[t + "/" + row.real], 1) << home.Err();
        EXPECT_EQ(collected[t + "/data/t/LEXONLY"], 0) << "a folder the link does not lead to";
    }
}

// Where jobs follow links, a file is collected once whatever the links that lead to it: one link
// to the file and another to its folder (by the same path or through another link: walked in one
// pass, the folder's walk leaves the file to its own, or the file is left to the folder's walk),
// or several links naming it by several paths (it was collected once per path). Content named
// twice (a folder and a file in it) is the same.
TEST(AcceptanceLinkOnTheWayToContent, AFileSeveralLinksLeadToIsCollectedOnce)
{
    struct Row
    {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // in data: name, target ("{t}/" for the tree)
        bool bFileAsContent;
    };
    const Row rows[] = {
        {"a link to the file alone (control)", {{"F1", "{t}/out/f/F"}}, false},
        {"links to the folder and to the file in it", {{"F1", "{t}/out/f/F"}, {"Lf", "{t}/out/f"}}, false},
        {"a link to the folder and one to the file through it", {{"ol", "{t}/out"}, {"F2", "ol/f/F"}}, false},
        {"one file by several paths",
         {{"x", "."}, {"ol", "{t}/out"}, {"F1", "{t}/out/f/F"}, {"F2", "ol/f/F"}, {"F3", "x/ol/f/F"}, {"F4", "x/x/ol/f/F"}},
         false},
        {"the content folder and a file in it, both content", {{"F1", "{t}/out/f/F"}}, true},
        {"a file, then its folder, which a chain of links reaches a pass later",
         {{"F1", "{t}/out/f/F"}, {"L1", "{t}/hop"}, {"../hop/L", "{t}/out/f"}},
         false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        AcceptanceHome home;
        const std::string t = home.Tree();
        for (const char* folder : {"data", "out", "out/f", "hop"})
            ASSERT_EQ(::mkdir((t + "/" + folder).c_str(), 0755), 0) << folder;
        for (const char* file : {"data/a", "out/f/F"})
            std::ofstream(t + "/" + file) << "data\n";
        for (const auto& link : row.links)
        {
            std::string target = link.second;
            if (target.rfind("{t}/", 0) == 0)
                target = t + target.substr(3);
            ASSERT_EQ(::symlink(target.c_str(), (t + "/data/" + link.first).c_str()), 0) << link.first;
        }
        ASSERT_TRUE(home.DefineClient());
        ASSERT_EQ(home.Admin({"setting", "set", "--section", "FileSystemAgent", "nBackupSymLinkData=1"}), 0) << home.Err();
        std::vector<std::string> add = {"subclient", "add", "--client", "c1", "--app", "2:17", "--content", t + "/data"};
        if (row.bFileAsContent)
            add.insert(add.end(), {"--content", t + "/data/a"});
        ASSERT_EQ(home.Admin(add), 0) << home.Err();

        ASSERT_EQ(home.Scan(1001, 1), 0) << home.Err();

        int nF = 0;
        for (const auto& collected : home.CollectedPaths(1))
            if (collected.first.size() > 4 && collected.first.compare(collected.first.size() - 4, 4, "/f/F") == 0)
                nF += collected.second;
        EXPECT_EQ(nF, 1) << home.Err();
        EXPECT_EQ(home.CollectedPaths(1)[t + "/data/a"], 1) << home.Err();
    }
}

// Where jobs follow links, two links to two names of one file (a hard link) back up both names,
// as a walk of their folders does: one name was kept only as the link that led to it.
TEST(AcceptanceLinkOnTheWayToContent, LinksToTwoNamesOfOneFileBackUpBothNames)
{
    for (const bool bHardLink : {false, true})
    {
        SCOPED_TRACE(bHardLink ? "two names of one file" : "two files (control)");
        AcceptanceHome home;
        const std::string t = home.Tree();
        for (const char* folder : {"data", "y", "z"})
            ASSERT_EQ(::mkdir((t + "/" + folder).c_str(), 0755), 0) << folder;
        std::ofstream(t + "/y/h1") << "data\n";
        if (bHardLink)
            ASSERT_EQ(::link((t + "/y/h1").c_str(), (t + "/z/h2").c_str()), 0);
        else
            std::ofstream(t + "/z/h2") << "data\n";
        ASSERT_EQ(::symlink((t + "/y/h1").c_str(), (t + "/data/l1").c_str()), 0);
        ASSERT_EQ(::symlink((t + "/z/h2").c_str(), (t + "/data/l2").c_str()), 0);
        ASSERT_TRUE(home.DefineClient());
        ASSERT_EQ(home.Admin({"setting", "set", "--section", "FileSystemAgent", "nBackupSymLinkData=1"}), 0) << home.Err();
        ASSERT_EQ(home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17", "--content", t + "/data"}), 0)
            << home.Err();

        ASSERT_EQ(home.Scan(1001, 1), 0) << home.Err();

        std::map<std::string, int> collected = home.CollectedPaths(1);
        EXPECT_EQ(collected[t + "/y/h1"], 1) << home.Err();
        EXPECT_EQ(collected[t + "/z/h2"], 1) << home.Err();
    }
}

// Where jobs follow links, twenty link targets each holding a link to "." are each walked once
// with the descriptor limit as it is (control), and still at most twice with the limit lowered so
// far that the job holds only four of the folders its walks took: the folders past that are known
// by their birth time. Each target was walked again on every pass, its file collected five times,
// and each was a failure at the pass limit (exit 5) on every backup.
TEST(AcceptanceLinkOnTheWayToContent, LinksToDotPastTheDescriptorLimitAreNotWalkedOnEveryPass)
{
    struct Row
    {
        const char* name;
        const char* limit;  // the shell's "ulimit -n" for skerro; nullptr: as it is
        int most;           // times a target's file may be collected
    };
    const Row rows[] = {{"the descriptor limit as it is (control)", nullptr, 1}, {"128 descriptors", "128", 2}};
    const int kTargets = 20;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        AcceptanceHome home;
        const std::string t = home.Tree();
        ASSERT_EQ(::mkdir((t + "/data").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir((t + "/out").c_str(), 0755), 0);
        for (int i = 1; i <= kTargets; ++i)
        {
            const std::string target = t + "/out/t" + std::to_string(i);
            ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
            std::ofstream(target + "/F") << i << "\n";
            ASSERT_EQ(::symlink(target.c_str(), (t + "/data/L" + std::to_string(i)).c_str()), 0);
            ASSERT_EQ(::symlink(".", (target + "/self").c_str()), 0);
        }
        const int fd = ::open((t + "/out/t1").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        struct timespec birth;
        const bool bBirth = CBirthTime::Of(fd, birth);
        ::close(fd);
        if (!bBirth)
            GTEST_SKIP() << "the file system of " << t << " keeps no birth time";
        ASSERT_TRUE(home.DefineClient());
        ASSERT_EQ(home.Admin({"setting", "set", "--section", "FileSystemAgent", "nBackupSymLinkData=1"}), 0) << home.Err();
        ASSERT_EQ(home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17", "--content", t + "/data"}), 0)
            << home.Err();
        if (row.limit)
            home.SetScanLauncher({"/bin/sh", "-c", std::string("ulimit -n ") + row.limit + " && exec \"$@\"", "sh"});

        EXPECT_EQ(home.Scan(1001, 1), 0) << home.Err();
        EXPECT_EQ(home.FailureLines(), std::vector<std::string>()) << home.Err();
        std::map<std::string, int> collected = home.CollectedPaths(1);
        for (int i = 1; i <= kTargets; ++i)
        {
            const std::string file = t + "/out/t" + std::to_string(i) + "/F";
            EXPECT_GE(collected[file], 1) << file;
            EXPECT_LE(collected[file], row.most) << file;
        }
    }
}
