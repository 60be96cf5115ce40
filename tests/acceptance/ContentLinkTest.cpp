#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "AcceptanceHome.h"

namespace
{
struct LinkCase
{
    const char* name;
    bool bLink;              // the content path is a link to the tree, else the tree itself
    bool bEdit;              // stored by "subclient edit --add content=", else by "subclient add --content"
    bool bFollowOption;      // the subclient's option followSymLinks=yes (it records where links lead)
    bool bFollowSetting;     // the agent's setting nBackupSymLinkData=1 (jobs follow links)
    bool bWarned;            // skerro-admin and skerro each warn of the link
    bool bFileCollected;     // the tree's file is an item of the full
};

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
}  // namespace

// A content path that is a symbolic link to a folder is backed up as the link when jobs do not
// follow links: kept, and said both when it is stored and when a job runs, with what to do. The
// subclient's followSymLinks option does not make a job follow links, so it silences nothing; the
// agent's setting does, and then the folder's file is collected. Following the advice collects it too.
TEST(AcceptanceContentLink, AContentLinkThatIsNotFollowedIsSaidWhenStoredAndWhenAJobRuns)
{
    const LinkCase cases[] = {
        {"real folder (control)", false, false, false, false, false, true},
        {"link to a folder, subclient add", true, false, false, false, true, false},
        {"link to a folder, subclient edit", true, true, false, false, true, false},
        {"link to a folder, the subclient's followSymLinks option", true, false, true, false, true, false},
        {"link to a folder, jobs follow links", true, false, false, true, false, true},
    };
    for (const LinkCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        ASSERT_EQ(::mkdir((home.Tree() + "/docs").c_str(), 0755), 0);
        std::ofstream(home.Tree() + "/docs/a.txt") << "one\n";
        const std::string link = home.Base() + "/link";
        ASSERT_EQ(::symlink(home.Tree().c_str(), link.c_str()), 0);
        const std::string content = c.bLink ? link : home.Tree();
        char resolved[PATH_MAX];
        ASSERT_NE(::realpath(home.Tree().c_str(), resolved), nullptr);
        ASSERT_TRUE(home.DefineClient());
        if (c.bFollowSetting)
            ASSERT_EQ(home.Admin({"setting", "set", "--section", "FileSystemAgent", "nBackupSymLinkData=1"}), 0) << home.Err();
        std::vector<std::string> add = {"subclient", "add", "--client", "c1", "--app", "2:17"};
        if (!c.bEdit)
            add.insert(add.end(), {"--content", content + "/"});
        if (c.bFollowOption)
            add.insert(add.end(), {"--option", "followSymLinks=yes"});
        ASSERT_EQ(home.Admin(add), 0) << home.Err();
        if (c.bEdit)
            ASSERT_EQ(home.Admin({"subclient", "edit", "--app", "2:17", "--add", "content", content + "/"}), 0)
                << home.Err();
        const std::string said = "content path [" + link + "] is a symbolic link and jobs do not follow symbolic links";
        const std::string remedy = "to back up what it points to, give that as content instead: skerro-admin subclient edit "
                                   "--app 2:17 --remove content " + link + " --add content " + resolved +
                                   "; or have every job follow symbolic links: skerro-admin setting set --section "
                                   "FileSystemAgent nBackupSymLinkData=1\n";
        if (c.bWarned)
            EXPECT_EQ(home.Err(), "skerro-admin: warning: " + said +
                                      "; the subclient keeps it, and a job backs up the link, not the folder it points to; " +
                                      remedy);
        else
            EXPECT_EQ(home.Err(), "");
        const std::string subclient = ReadAll(home.Home() + "/Server/subclients/2_17.json");
        EXPECT_NE(subclient.find("\"" + content + "\""), std::string::npos) << subclient;

        ASSERT_EQ(home.Scan(1000, 1), 0) << home.Err();
        const std::string warning = "skerro: warning: " + said +
                                    ": this job backs up the link, not the folder it points to; " + remedy;
        EXPECT_EQ(AcceptanceHome::CountOf(home.Err(), warning), c.bWarned ? 1u : 0u) << home.Err();
        EXPECT_EQ(AcceptanceHome::CountOf(home.Err(), "is a symbolic link"), c.bWarned ? 1u : 0u) << home.Err();
        const auto collected = home.CollectedPaths(1);
        EXPECT_EQ(collected.count(home.Tree() + "/docs/a.txt"), c.bFileCollected ? 1u : 0u);
        EXPECT_EQ(collected.count(link), c.bLink ? 1u : 0u);
        if (!c.bWarned)
            continue;
        // The advice, as given, makes the next full collect the folder's file and say nothing.
        ASSERT_EQ(home.Admin({"subclient", "edit", "--app", "2:17", "--remove", "content", link, "--add", "content",
                              resolved}),
                  0)
            << home.Err();
        ASSERT_EQ(home.Scan(1001, 1), 0) << home.Err();
        EXPECT_EQ(AcceptanceHome::CountOf(home.Err(), "is a symbolic link"), 0u) << home.Err();
        EXPECT_EQ(home.CollectedPaths(1).count(std::string(resolved) + "/docs/a.txt"), 1u);
    }
}

namespace
{
struct DeadLinkCase
{
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // name below the case's folder -> target
    std::string what;                                         // what is said of the content link (after "is a symbolic link")
};
}  // namespace

// A content link that leads to no file or folder (dangling, through another link, or in a loop) is
// said as it is: neither its target as content nor following links can back up anything, so the
// advice is to mend the link or give an existing folder in its place. The link is still what a
// job backs up. A link to a folder (the control) keeps its advice. Giving a folder in its place,
// as the advice says, makes the next full collect the folder's file and say nothing.
TEST(AcceptanceContentLink, AContentLinkThatLeadsNowhereIsSaidAsItIsWithAdviceThatWorks)
{
    const DeadLinkCase cases[] = {
        {"link to a folder (control)", {{"link", "{tree}"}}, "and jobs do not follow symbolic links"},
        {"dangling", {{"link", "nowhere"}}, "to {base}/nowhere, which does not exist"},
        {"dangling, absolute target", {{"link", "{base}/gone/nowhere"}}, "to {base}/gone/nowhere, which does not exist"},
        {"through a dangling link", {{"link", "middle"}, {"middle", "nowhere"}},
         "that leads to {base}/nowhere, which does not exist"},
        {"loop", {{"link", "other"}, {"other", "link"}}, "that loops: following it never reaches a file or folder"},
    };
    for (const DeadLinkCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        const auto expand = [&home](std::string text) {
            for (const auto& [key, value] : {std::pair<std::string, std::string>{"{base}", home.Base()},
                                             std::pair<std::string, std::string>{"{tree}", home.Tree()}})
                for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
                    text.replace(at, key.size(), value);
            return text;
        };
        ASSERT_EQ(::mkdir((home.Tree() + "/docs").c_str(), 0755), 0);
        std::ofstream(home.Tree() + "/docs/a.txt") << "one\n";
        for (const auto& [name, target] : c.links)
            ASSERT_EQ(::symlink(expand(target).c_str(), (home.Base() + "/" + name).c_str()), 0) << name;
        const std::string link = home.Base() + "/link";
        char resolved[PATH_MAX];
        ASSERT_NE(::realpath(home.Tree().c_str(), resolved), nullptr);
        const bool bControl = c.links.front().second == "{tree}";
        ASSERT_TRUE(home.DefineClient());
        ASSERT_EQ(home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17", "--content", link}), 0)
            << home.Err();

        const std::string said = "content path [" + link + "] is a symbolic link " + expand(c.what);
        const std::string edit = "skerro-admin subclient edit --app 2:17 --remove content " + link + " --add content ";
        const std::string backed =
            bControl ? "the link, not the folder it points to; to back up what it points to, give that as content instead: " +
                           edit + resolved +
                           "; or have every job follow symbolic links: skerro-admin setting set --section "
                           "FileSystemAgent nBackupSymLinkData=1"
                     : "the link itself; to back up a folder, mend the link, or give an existing folder as content in "
                       "its place: " + edit + "<folder>";
        EXPECT_EQ(home.Err(), "skerro-admin: warning: " + said + "; the subclient keeps it, and a job backs up " +
                                  backed + "\n");

        ASSERT_EQ(home.Scan(1000, 1), 0) << home.Err();
        EXPECT_EQ(AcceptanceHome::CountOf(home.Err(), "skerro: warning: " + said + ": this job backs up " + backed + "\n"),
                  1u)
            << home.Err();
        EXPECT_EQ(home.CollectedPaths(1).count(link), 1u);
        EXPECT_EQ(home.FailureLines(), std::vector<std::string>());

        ASSERT_EQ(home.Admin({"subclient", "edit", "--app", "2:17", "--remove", "content", link, "--add", "content",
                              resolved}),
                  0)
            << home.Err();
        ASSERT_EQ(home.Scan(1001, 1), 0) << home.Err();
        EXPECT_EQ(AcceptanceHome::CountOf(home.Err(), "is a symbolic link"), 0u) << home.Err();
        EXPECT_EQ(home.CollectedPaths(1).count(std::string(resolved) + "/docs/a.txt"), 1u);
    }
}
