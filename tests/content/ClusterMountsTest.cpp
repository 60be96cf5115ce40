// Cluster mount points of a virtual client into its own content and the physical node's filters.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/Config/Subclient.h"
#include "Platform/Net/CZuIPAddr.h"
#include "Scan/CSubclientContent.h"
#include "Scan/Unix/CSubclientContentUnix.h"
#include "content/CContentTestHome.h"
#include "support/CLogCapture.h"
#include "support/CTempAgentHome.h"

namespace
{
using Strings = std::vector<std::string>;
using Set = std::multiset<std::string>;

const char* const kListing = "System  State   Address    Mountpoint\n"
                             "-------------------------------------\n"
                             "n1      ONLINE  127.0.0.1  /a\n"
                             "n1      ONLINE  127.0.0.1  /c\n"
                             "n1      ONLINE  127.0.0.1  /b\n"
                             "n1      ONLINE  127.0.0.1  /a\n"
                             "n2      ONLINE  10.0.0.9   /z\n";

// One row of settings with its two expected outcomes. Content and filters have separate flags
// because one can change without the other: the VirtualOnly row updates the client's content and
// leaves the node's filters as they were.
struct ClusterCase
{
    const char* name;
    const char* support;      // sVCS_SUPPORT
    const char* disable;      // sVCS_DisableProcessing ("" = not set)
    const char* host;         // sHOSTNAME
    bool defaultSubclient;
    bool clusterGroup;
    bool utilityFails;
    bool contentUpdated;
    bool filtersUpdated;
};

// Lets gtest print a failing row by its name; without this operator it would dump the bytes of the
// struct.
std::ostream& operator<<(std::ostream& out, const ClusterCase& c)
{
    return out << c.name;
}

// Serves both TEST_P and TEST_F tests, so SetUp() and the helpers must not call GetParam(): a
// parameter exists only while a TEST_P body runs.
class ClusterMounts : public ::testing::TestWithParam<ClusterCase>
{
protected:
    void SetUp() override
    {
        // Content starts as the root alone. A case without an update must still read {"/"}, and an
        // update replaces the root with the mount points instead of adding to it.
        CContentTestHome::PutList(m_home.Default(), "content", {"/"});
        m_home.Save();
        // The physical node needs a client record under the name that sPhysicalNodeName will
        // carry, and a default subclient of its own to receive the filters. List(30, "filters")
        // reads that subclient back.
        CServerFixtures::Record node, nodeSubclient;
        node.put("name", "node1");
        node.put("id", "6");
        ASSERT_FALSE(CServerFixtures::Save(CServerFixtures::ClientFile("node1"), node).IsError());
        nodeSubclient.put("client", "node1");
        nodeSubclient.put("realmset", "2");
        nodeSubclient.put("appNumber", "30");
        nodeSubclient.put("appType", "29");
        nodeSubclient.put("name", "default");
        nodeSubclient.put("instance.id", "1");
        nodeSubclient.put("backupSet.id", "1");
        nodeSubclient.put("options.defaultSubclient", "true");
        // This filter was there before the cluster code ran and must survive: the expected result
        // of an update is /tmp plus the mount points.
        CContentTestHome::PutList(nodeSubclient, "filters", {"/tmp"});
        ASSERT_FALSE(CServerFixtures::Save(CServerFixtures::SubclientFile(2, 30), nodeSubclient).IsError());

        m_bin = m_home.Path() + "/bin";
        ASSERT_EQ(mkdir(m_bin.c_str(), 0750), 0);
        CTempAgentHome::WriteFile(m_home.Path() + "/listing.txt", kListing);
        // getenv() returns null for an unset variable, and a std::string must not be built from
        // null, hence the test. The old value is kept for TearDown().
        m_oldPath = getenv("PATH") ? getenv("PATH") : "";
        // The test's folder goes first so that its qd_vcs_util is found before an installed one.
        // The old folders stay behind it because the script itself needs cat.
        setenv("PATH", (m_bin + ":" + m_oldPath).c_str(), 1);
    }
    // The environment belongs to the whole process, so without this step later tests would still
    // search this test's folder first.
    void TearDown() override { setenv("PATH", m_oldPath.c_str(), 1); }

    // Writes one of two scripts. The working one exits with 2 unless its first argument is
    // listsystems, so a change in how the utility is called shows up as a failure instead of
    // passing unnoticed. The failing one prints its reason to stderr and exits with 3.
    void WriteUtility(bool fails)
    {
        const std::string script = m_bin + "/qd_vcs_util";
        CTempAgentHome::WriteFile(script, fails ? "#!/bin/sh\necho 'cluster not running' >&2\nexit 3\n"
                                                : "#!/bin/sh\n[ \"$1\" = listsystems ] || exit 2\ncat '" +
                                                      m_home.Path() + "/listing.txt'\n");
        // The owner needs the execute bit to run the script, and the group must not have the write
        // bit, or GetClusterMounts() would refuse the program.
        ASSERT_EQ(chmod(script.c_str(), 0750), 0);
    }

    // Fetches the stored record instead of asking the content object, so it shows what was really
    // saved. The multiset ignores order but counts repeats: a /a stored twice would not equal
    // {"/a", "/b", "/c"}. A record without the key gives an empty set.
    Set List(uint32_t app, const char* key)
    {
        Set result;
        CServerFixtures::RecordPtr record = CServerFixtures::FindSubclient(2, app);
        if (auto child = record->get_child_optional(key))
            for (const auto& entry : *child)
                result.insert(entry.second.data());
        return result;
    }

    CContentTestHome m_home;
    std::string m_bin;
    std::string m_oldPath;
};

TEST_P(ClusterMounts, UpdatesFollowTheSettings)
{
    const ClusterCase& c = GetParam();
    WriteUtility(c.utilityFails);
    QDPlatformInfo settings;
    const std::string section = "Machines/c1";
    settings.setString(section, "sClusterGroupClient", c.clusterGroup ? "Y" : "N");
    settings.setString(section, "sVCS_SUPPORT", c.support);
    // An empty string leaves the key unwritten, so the row runs with the setting absent and not
    // with an empty value.
    if (*c.disable)
        settings.setString(section, "sVCS_DisableProcessing", c.disable);
    settings.setString(section, "sHOSTNAME", c.host);
    settings.setString(section, "sVCS_SERVICE_GROUP", "sg1");
    settings.setString(section, "sPhysicalNodeName", "node1");
    // The flag has to be in the saved record before the content object is created and initialised
    // below.
    if (!c.defaultSubclient)
    {
        m_home.Default().put("options.defaultSubclient", "false");
        m_home.Save();
    }

    CSubclientContent content(CContentTestHome::kDefaultAppId, "c1", CTimeStamp());
    CLogCapture log(1);
    ASSERT_FALSE(content.Initialize().IsError());
    // Holds for every row, the failing utility included: that failure is reported by another
    // message, checked at the end.
    EXPECT_EQ(log.Count("VCS specific code will not be invoked. Error"), 0u) << log.Dump();
    EXPECT_EQ(List(17, "content"), c.contentUpdated ? (Set{"/a", "/b", "/c"}) : (Set{"/"})) << log.Dump();
    EXPECT_EQ(List(30, "filters"), c.filtersUpdated ? (Set{"/tmp", "/a", "/b", "/c"}) : (Set{"/tmp"}));
    if (c.utilityFails)
    {
        // The text the script wrote to stderr has to appear in the logged error, so that the cause
        // can be read from the log.
        EXPECT_TRUE(log.HasPart(-1, "Failed to get mount points err [cluster not running")) << log.Dump();
    }
}

// Support counts as on for yes, y, Y and Y1, and as off for no and 1. For sVCS_DisableProcessing,
// Physical still lets both updates through, pm stops the filters and ALL stops both. When no row
// matches the address or the utility fails, the content keeps its root entry instead of becoming
// empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClusterMounts,
    ::testing::Values(ClusterCase{"Both", "yes", "", "127.0.0.1", true, true, false, true, true},
                      ClusterCase{"PhysicalOtherValue", "Y1", "Physical", "127.0.0.1", true, true, false, true, true},
                      ClusterCase{"VirtualOnly", "y", "pm", "127.0.0.1", true, true, false, true, false},
                      ClusterCase{"Nothing", "Y", "ALL", "127.0.0.1", true, true, false, false, false},
                      ClusterCase{"SupportOff", "no", "", "127.0.0.1", true, true, false, false, false},
                      ClusterCase{"SupportOne", "1", "", "127.0.0.1", true, true, false, false, false},
                      ClusterCase{"NotDefault", "Y", "", "127.0.0.1", false, true, false, false, false},
                      ClusterCase{"NotClusterGroup", "Y", "", "127.0.0.1", true, false, false, false, false},
                      ClusterCase{"NoLineForTheAddress", "Y", "", "127.0.0.2", true, true, false, false, false},
                      ClusterCase{"UtilityFails", "Y", "", "127.0.0.1", true, true, true, false, false}),
    [](const ::testing::TestParamInfo<ClusterCase>& info) { return std::string(info.param.name); });

TEST_F(ClusterMounts, MountsComeInReverseOrderAndOnlyNumericAddressesAreTaken)
{
    WriteUtility(false);
    CSubclientContent content(CContentTestHome::kDefaultAppId, "c1", CTimeStamp());
    // The mount point query belongs to the Unix implementation behind GetPrivate(). The cast gives
    // null for another implementation, and the assertion then ends the test before the pointer is
    // used.
    auto* unix = dynamic_cast<CSubclientContentUnix*>(content.GetPrivate().get());
    ASSERT_TRUE(unix);
    std::list<std::string> mounts;
    ASSERT_TRUE(unix->GetClusterMounts("127.0.0.1", mounts));
    // The rows arrive as /a, /c, /b, /a and come out without the repeat, in descending order.
    EXPECT_EQ(mounts, (std::list<std::string>{"/c", "/b", "/a"}));
    mounts.clear();
    // An empty address means no selection by address, so /z of system n2 joins the list.
    ASSERT_TRUE(unix->GetClusterMounts("", mounts));
    EXPECT_EQ(mounts, (std::list<std::string>{"/z", "/c", "/b", "/a"}));
    mounts.clear();
    const std::string marker = m_home.Path() + "/injected";
    // Pasted into a shell command, this text would close the quoted awk program and run touch. The
    // call must fail, and the absent marker file shows that no shell executed it.
    EXPECT_FALSE(unix->GetClusterMounts("1\") print $4}'; touch '" + marker + "'; echo '", mounts));
    EXPECT_NE(access(marker.c_str(), F_OK), 0);
    // An IPv6 address counts as numeric too, while a single trailing blank makes an address fail,
    // so a value has to be trimmed before it is checked.
    EXPECT_TRUE(CZuIPAddr::IsNumericAddress("::1"));
    EXPECT_FALSE(CZuIPAddr::IsNumericAddress("127.0.0.1 "));
}

// A utility that lists some systems and then fails is not taken at its word: its listing may be
// cut short, and the content would lose the mount points missing from it.
TEST_F(ClusterMounts, TheListingOfAFailedUtilityIsNotTaken)
{
    const std::string script = m_bin + "/qd_vcs_util";
    CTempAgentHome::WriteFile(script, "#!/bin/sh\ncat '" + m_home.Path() + "/listing.txt'\necho 'lost the cluster' >&2\nexit 3\n");
    ASSERT_EQ(chmod(script.c_str(), 0750), 0);
    CSubclientContent content(CContentTestHome::kDefaultAppId, "c1", CTimeStamp());
    auto* unix = dynamic_cast<CSubclientContentUnix*>(content.GetPrivate().get());
    ASSERT_TRUE(unix);
    CLogCapture log(1);
    std::list<std::string> mounts;
    EXPECT_FALSE(unix->GetClusterMounts("127.0.0.1", mounts));
    // The script printed the whole table before it exited with 3, so an empty list shows that rows
    // already output are dropped when the exit status reports a failure.
    EXPECT_TRUE(mounts.empty());
    EXPECT_TRUE(log.HasPart(-1, "Failed to get mount points err [lost the cluster")) << log.Dump();
}

// The utility runs only when nobody but root or the agent's account may change it: one its group
// may write is refused and named, it does not run, and the content gains no mount point from it.
// The control: the same utility, as it should be, lists them.
TEST_F(ClusterMounts, AUtilityOthersMayChangeIsRefused)
{
    const std::string script = m_bin + "/qd_vcs_util";
    const std::string marker = m_home.Path() + "/ran";
    // The script creates the marker before it prints anything, so the file's existence tells
    // whether the script ran at all.
    CTempAgentHome::WriteFile(script, "#!/bin/sh\n: > '" + marker + "'\ncat '" + m_home.Path() + "/listing.txt'\n");
    CSubclientContent content(CContentTestHome::kDefaultAppId, "c1", CTimeStamp());
    auto* unix = dynamic_cast<CSubclientContentUnix*>(content.GetPrivate().get());
    ASSERT_TRUE(unix);
    std::list<std::string> mounts;
    ASSERT_EQ(chmod(script.c_str(), 0750), 0);
    ASSERT_TRUE(unix->GetClusterMounts("127.0.0.1", mounts));
    EXPECT_EQ(mounts, (std::list<std::string>{"/c", "/b", "/a"}));
    // The removal must succeed, which proves that the accepted run created the marker. Without
    // that, its absence after the second call would prove nothing.
    ASSERT_EQ(unlink(marker.c_str()), 0);

    // Differs from the accepted mode 0750 in the group's write bit alone, so the refusal can have
    // no other cause.
    ASSERT_EQ(chmod(script.c_str(), 0770), 0);
    CLogCapture log(1);
    mounts.clear();
    EXPECT_FALSE(unix->GetClusterMounts("127.0.0.1", mounts));
    EXPECT_TRUE(mounts.empty());
    EXPECT_NE(access(marker.c_str(), F_OK), 0) << "the refused utility ran";
    EXPECT_TRUE(log.HasPart(-1, "Failed to get mount points err [Program [" + script + "] is refused")) << log.Dump();
    EXPECT_TRUE(log.HasPart(-1, "writable by its group")) << log.Dump();
}

// The two updates are independent: the virtual client's content is still set and Initialize()
// still succeeds when the node whose filters should follow cannot be found.
TEST_F(ClusterMounts, AMissingPhysicalNodeIsOnlyLogged)
{
    WriteUtility(false);
    QDPlatformInfo settings;
    settings.setString("Machines/c1", "sClusterGroupClient", "Y");
    settings.setString("Machines/c1", "sVCS_SUPPORT", "Y");
    settings.setString("Machines/c1", "sHOSTNAME", "127.0.0.1");
    // SetUp() saved a client record for node1 only, so this name leads nowhere.
    settings.setString("Machines/c1", "sPhysicalNodeName", "nosuchnode");
    CSubclientContent content(CContentTestHome::kDefaultAppId, "c1", CTimeStamp());
    CLogCapture log(0);
    ASSERT_FALSE(content.Initialize().IsError());
    EXPECT_EQ(List(17, "content"), (Set{"/a", "/b", "/c"}));
    // The same message must be absent in UpdatesFollowTheSettings, where the node exists in every
    // row.
    EXPECT_TRUE(log.HasPart(-1, "VCS specific code will not be invoked. Error")) << log.Dump();
    EXPECT_TRUE(log.HasPart(-1, "Unknown physical node [nosuchnode]")) << log.Dump();
}

} // namespace
