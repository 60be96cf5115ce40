// Symbolic-link associations of a subclient that follows links, on a real tree.
#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/Subclient.h"
#include "Platform/Content/UnixSymbolicLink.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Platform/JobManager/CJobJournal.h"
#include "content/CContentTestHome.h"
#include "content/CTestSubclientContent.h"
#include "support/CLogCapture.h"

namespace
{
using Strings = std::vector<std::string>;
// Maps a content entry to its paths: the physical path first, unless it was dropped, then the
// links passed on the way.
typedef std::map<std::string, Strings> Associations;

const int64_t kJobId = 9102;

// Builds a real folder tree with links for each test: one to a folder the second subclient backs
// up, one to its own ancestor, and a chain of two. The load stores the associations with the
// subclient, and the tests read them back from there.
class SymbolicLinkContent : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char resolved[PATH_MAX];
        // The home's own path may contain links. Resolving it first makes the expected paths equal
        // to the physical ones that the load finds.
        ASSERT_TRUE(realpath(m_home.Path().c_str(), resolved));
        m_base = std::string(resolved) + "/tree";
        // mkdir creates one level at a time, so parents come before children; the empty name
        // creates the tree folder itself.
        for (const char* folder : {"", "/real", "/real/a", "/real/a/b", "/real/data", "/real/x", "/real/plain"})
            ASSERT_EQ(mkdir((m_base + folder).c_str(), 0750), 0) << folder;
        Link("/real/data", "/link1");
        // Points back to an ancestor of the link, so following it as content would loop.
        Link("/real/a", "/real/a/b/up");
        Link("/real/x", "/l3");
        Link("l3", "/l2"); // relative target
        m_home.Default().put("options.followSymLinks", "true");
        // The last two entries must end up without an association: "/real/plain" has no link on
        // its way and "/missing" does not exist.
        CContentTestHome::PutList(m_home.Default(), "content",
                                  {P("/link1"), P("/real/a/b/up"), P("/l2"), P("/real/plain"), P("/missing")});
        // This is the physical target of "/link1", so the second subclient already covers what
        // that link leads to.
        CContentTestHome::PutList(m_home.Second(), "content", {P("/real/data")});
        m_home.Save();
        CJobJournal::Remove(kJobId);
    }

    void TearDown() override { CBackupJobClient::resetInstance(); }

    std::string P(const std::string& relative) const { return m_base + relative; }
    void Link(const std::string& target, const std::string& at)
    {
        // A target starting with a slash is placed inside the tree; others are stored as given and
        // resolve from the link's own folder.
        ASSERT_EQ(symlink((target[0] == '/' ? P(target) : target).c_str(), P(at).c_str()), 0) << at;
    }

    // The content object is gone when this returns, so what Stored finds afterwards was really
    // stored and not just held in memory.
    CZuError Load()
    {
        CTestSubclientContent content(CContentTestHome::kDefaultAppId, "c1", CTimeStamp());
        content.SetDefaultSubClient(true);
        return content.Process();
    }

    Associations Stored()
    {
        ApplicationId appId(CContentTestHome::kDefaultAppId);
        Associations stored;
        EXPECT_EQ(appId.getSubclient()->getSymbolicLinkContentAssociations(stored), 0);
        return stored;
    }

    std::string Journal()
    {
        std::string text;
        for (const std::string& line : CJobJournal::ReadLines(kJobId))
            text += line + "\n";
        return text;
    }

    CContentTestHome m_home;
    std::string m_base;
};

TEST_F(SymbolicLinkContent, ResolverGivesThePhysicalPathAndEveryLinkInOrder)
{
    std::string physical;
    // Starts with one empty entry to show that the resolver appends to the list and does not clear
    // it.
    Strings links(1);
    // The trailing slash is ignored. "/l2" leads to "/l3" and that to "/real/x", and the links are
    // listed in the order they are met.
    ASSERT_TRUE(UnixSymbolicLink::getPhysicalPath(P("/l2/"), physical, links, false, false));
    EXPECT_EQ(physical, P("/real/x"));
    EXPECT_EQ(links, (Strings{"", P("/l2"), P("/l3")}));
    links.clear();
    // "up" leads to "/real/a", "b" goes down to "/real/a/b" and ".." back up to "/real/a"; only
    // the one link is recorded.
    ASSERT_TRUE(UnixSymbolicLink::getPhysicalPath(P("/real/a/b/up/b/.."), physical, links, false, false));
    EXPECT_EQ(physical, P("/real/a"));
    EXPECT_EQ(links, (Strings{P("/real/a/b/up")}));
    EXPECT_FALSE(UnixSymbolicLink::getPhysicalPath(P("/missing"), physical, links, false, false));
    EXPECT_FALSE(UnixSymbolicLink::getPhysicalPath("relative", physical, links, false, false));
    // A link to itself has no physical path; the resolver must return false instead of following
    // it forever.
    Link("/self", "/self");
    EXPECT_FALSE(UnixSymbolicLink::getPhysicalPath(P("/self"), physical, links, false, false));
}

TEST_F(SymbolicLinkContent, StoresAssociationsWithoutSiblingPathsOrLoops)
{
    ASSERT_TRUE(CBackupJobClient::createInstance("keyhub", kJobId, 0, 4, false, "t"));
    CLogCapture log(2);
    CZuError error = Load();
    ASSERT_FALSE(error.IsError()) << error.AsString() << log.Dump();

    // A dropped physical path does not drop the entry: the link itself stays listed. "/l2" keeps
    // all three paths, as nothing else covers "/real/x".
    const Associations expected = {
        {P("/link1"), {P("/link1")}},             // its physical path is the sibling's content
        {P("/real/a/b/up"), {P("/real/a/b/up")}}, // the ancestor /real/a loops back into it
        {P("/l2"), {P("/real/x"), P("/l2"), P("/l3")}},
    };
    EXPECT_EQ(Stored(), expected);

    const std::string journal = Journal();
    EXPECT_NE(journal.find("MajorEvent 0x0e00005a"), std::string::npos) << journal;
    // The overlap event names the shared path and a subclient, the loop event below names the link
    // and the ancestor it leads to.
    EXPECT_NE(journal.find("\"" + P("/real/data") + "\" \"default\""), std::string::npos) << journal;
    EXPECT_NE(journal.find("MajorEvent 0x06000041"), std::string::npos) << journal;
    EXPECT_NE(journal.find("\"" + P("/real/a/b/up") + "\" \"" + P("/real/a") + "\""), std::string::npos) << journal;
    EXPECT_TRUE(log.Has(2, "no symLinks for '" + P("/real/plain") + "'"));
    EXPECT_TRUE(log.Has(2, "getPhysicalPath return false"));
}

TEST_F(SymbolicLinkContent, StoredSiblingAssociationsCountInsteadOfItsContent)
{
    CServerFixtures::Record stored;
    // PutList is used on a scratch record to get a list in the stored form, which is then attached
    // under the association's path.
    CContentTestHome::PutList(stored, "x", {P("/real/x")});
    m_home.Second().put_child(CServerFixtures::Record::path_type("symlinkAssociations", '\0'), CServerFixtures::Record());
    m_home.Second().get_child("symlinkAssociations").push_back(std::make_pair(P("/elsewhere"), stored.get_child("x")));
    m_home.Save();
    ASSERT_TRUE(CBackupJobClient::createInstance("keyhub", kJobId, 0, 4, false, "t"));
    ASSERT_FALSE(Load().IsError());
    const Associations result = Stored();
    // The sibling's association now covers "/real/x", so "/l2" loses its physical path and keeps
    // only the links.
    EXPECT_EQ(result.at(P("/l2")), (Strings{P("/l2"), P("/l3")}));
    EXPECT_EQ(result.at(P("/link1")), (Strings{P("/real/data"), P("/link1")})); // the sibling's content no longer counts
}

TEST_F(SymbolicLinkContent, WithoutAJobManagerTheEventsAreOnlyLogged)
{
    CLogCapture log(0);
    ASSERT_FALSE(Load().IsError());
    // The events have no client to go to, but the same three associations are stored as with one.
    EXPECT_EQ(Stored().size(), 3u);
    EXPECT_TRUE(log.HasPart(-1, "event 0x0E00005A")) << log.Dump();
    EXPECT_TRUE(log.HasPart(-1, "event 0x06000041"));
}

TEST_F(SymbolicLinkContent, AFailedStoreFailsTheLoad)
{
    m_home.Default().put("fail.updateSymbolicLinkAssociations", "22");
    m_home.Save();
    CLogCapture log(0);
    CZuError error = Load();
    ASSERT_TRUE(error.IsError());
    EXPECT_EQ(FXErrorUtil::GetWin32(error), FXWin32::kErrorsEncountered);
    EXPECT_NE(error.AsString().find("Failed to load subclient content"), std::string::npos) << error.AsString();
    // The returned error only says that loading the content failed; the step that caused it is
    // looked for in the log.
    EXPECT_TRUE(log.HasPart(-1, "Failed to store the symbolic-link associations")) << log.Dump();
}

TEST_F(SymbolicLinkContent, AnUnreadableSiblingStopsBeforeAnythingIsStored)
{
    m_home.Second().put("fail.getFiles", "7");
    m_home.Save();
    CZuError error = Load();
    ASSERT_TRUE(error.IsError());
    EXPECT_NE(error.AsString().find("Failed to get Sub Client (files/Links) Content result:7"), std::string::npos)
        << error.AsString();
    // The sibling is read before the store, so its failure must leave no partial associations
    // behind.
    EXPECT_TRUE(Stored().empty());
}

TEST_F(SymbolicLinkContent, ASubclientThatDoesNotFollowLinksStoresNothing)
{
    // The tree and its links are unchanged; only the option differs, so the empty result is due to
    // it alone.
    m_home.Default().put("options.followSymLinks", "false");
    m_home.Save();
    ASSERT_FALSE(Load().IsError());
    EXPECT_TRUE(Stored().empty());
}

} // namespace
