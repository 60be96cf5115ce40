#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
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
    bool bFollow;            // the subclient follows symbolic links (option followSymLinks=yes)
    bool bWarned;            // skerro-admin and skerro each warn of the link
    bool bFileCollected;     // the tree's file is an item of the full
    bool bAssociation;       // the subclient stores what the link points to
};

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
}  // namespace

// A content path that is a symbolic link to a folder is backed up as the link when the subclient
// does not follow links: kept, and said both when it is stored and when a job runs, with the command
// that has the subclient follow links. A real folder, or a subclient that follows links, is not warned.
TEST(AcceptanceContentLink, AContentLinkThatIsNotFollowedIsSaidWhenStoredAndWhenAJobRuns)
{
    const LinkCase cases[] = {
        {"real folder (control)", false, false, false, false, true, false},
        {"link to a folder, subclient add", true, false, false, true, false, false},
        {"link to a folder, subclient edit", true, true, false, true, false, false},
        {"link to a folder, links followed", true, false, true, false, false, true},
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
        ASSERT_TRUE(home.DefineClient());
        std::vector<std::string> add = {"subclient", "add", "--client", "c1", "--app", "2:17"};
        if (!c.bEdit)
            add.insert(add.end(), {"--content", content + "/"});
        if (c.bFollow)
            add.insert(add.end(), {"--option", "followSymLinks=yes"});
        ASSERT_EQ(home.Admin(add), 0) << home.Err();
        if (c.bEdit)
            ASSERT_EQ(home.Admin({"subclient", "edit", "--app", "2:17", "--add", "content", content + "/"}), 0)
                << home.Err();
        const std::string said = "content path [" + link +
                                 "] is a symbolic link and subclient 2:17 does not follow symbolic links";
        const std::string remedy = "to back up what it points to, have the subclient follow symbolic links: "
                                   "skerro-admin subclient option --app 2:17 followSymLinks=yes\n";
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
        EXPECT_EQ(AcceptanceHome::CountOf(home.Err(), "symbolic link and subclient"), c.bWarned ? 1u : 0u) << home.Err();
        const auto collected = home.CollectedPaths(1);
        EXPECT_EQ(collected.count(home.Tree() + "/docs/a.txt"), c.bFileCollected ? 1u : 0u);
        EXPECT_EQ(collected.count(link), c.bLink ? 1u : 0u);
        const std::string stored = ReadAll(home.Home() + "/Server/subclients/2_17.json");
        EXPECT_EQ(stored.find("symlinkAssociations") != std::string::npos && stored.find(home.Tree()) != std::string::npos &&
                      c.bLink,
                  c.bAssociation)
            << stored;
    }
}
