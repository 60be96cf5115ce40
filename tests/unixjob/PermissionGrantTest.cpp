/*
 * Exercises CUserAccessGrants on a real directory tree: Grant gives one account access through
 * POSIX access lists, RenameAside moves an entry away, and Revoke undoes both. The fixture builds
 * a small sandbox, and most tests take a Snapshot of it, grant, revoke, and compare with a second
 * Snapshot, so a changed mode, owner or list anywhere in the tree shows up. Access is also tried
 * for real by child processes that become the account. The tests need root and the test account
 * and skip otherwise.
 */
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>

#include "Base/FXErrorUtil.h"
#include "Platform/Services/CPosixAcl.h"
#include "Platform/Services/CUserAccessGrants.h"
#include "support/CLogCapture.h"
#include "support/CTempAgentHome.h"
#include "unixjob/PermissionFixture.h"

using namespace permission;

namespace
{
// Sandbox shared by the tests: data/file (0640) is the usual object of a grant, public (0644) is
// readable already, and outside/target (0600) must stay out of reach.
class PermissionGrantTest : public ::testing::Test
{
protected:
    PermissionGrantTest() : home("skerro_grants", "home"), root(home.Path() + "/sandbox")
    {
        ::mkdir(root.c_str(), 0750);
        ::mkdir((root + "/data").c_str(), 0750);
        CTempAgentHome::WriteFile(root + "/data/file", "x");
        ::chmod((root + "/data/file").c_str(), 0640);
        CTempAgentHome::WriteFile(root + "/public", "x");
        ::chmod((root + "/public").c_str(), 0644);
        ::mkdir((root + "/outside").c_str(), 0750);
        CTempAgentHome::WriteFile(root + "/outside/target", "secret");
        ::chmod((root + "/outside/target").c_str(), 0600);
    }

    // Declared before root because members are initialised in this order and root is built from
    // home.Path().
    CTempAgentHome home;
    CLogCapture log;
    std::string root;
};
}  // namespace

TEST_F(PermissionGrantTest, OnlyTheUserGetsAccessAndRevokeRestoresEverything)
{
    REQUIRE_TEST_USER(user);
    struct passwd* nobody = getpwnam("nobody");
    // Taken before the first grant. The chmod that follows is on the folder above root, which the
    // snapshot does not cover; it lets the test account pass through to the sandbox.
    const std::map<std::string, SState> before = Snapshot(root);
    ::chmod(home.Path().c_str(), 0755);
    {
        CUserAccessGrants grants(user.uid, user.gid, kTestUser);
        // An empty relative path grants on the anchor itself. The third argument holds the
        // permissions for a file, the fourth those for a folder: root gets 1 (search), data gets 5
        // (list and search), and the file gets 6 (read and write).
        ASSERT_FALSE(grants.Grant(root, "", 0, 1).IsError());
        ASSERT_FALSE(grants.Grant(root, "data", 0, 5).IsError());
        ASSERT_FALSE(grants.Grant(root, "data/file", 6, 0).IsError());
        // Already readable by everybody: nothing to add.
        ASSERT_FALSE(grants.Grant(root, "public", 4, 0).IsError());
        // Root, data and data/file count; public does not, because 0644 already gives the wanted
        // 4.
        EXPECT_EQ(3u, grants.Count());
        EXPECT_TRUE(AclOf(root + "/public").empty());

        // Opening the file needs search on every folder of the path too, so this also proves the
        // grants on root and data.
        EXPECT_TRUE(CanOpenAs(user.uid, user.gid, root + "/data/file", O_RDWR));
        EXPECT_TRUE(CanOpenAs(user.uid, user.gid, root + "/data", O_RDONLY | O_DIRECTORY));
        EXPECT_FALSE(CanOpenAs(user.uid, user.gid, root + "/outside/target", O_RDONLY));
        if (nobody && nobody->pw_uid != user.uid)
        {
            EXPECT_FALSE(CanOpenAs(nobody->pw_uid, nobody->pw_gid, root + "/data/file", O_RDONLY));
        }
        // The others' bits are untouched.
        for (const auto& entry : Snapshot(root))
            EXPECT_EQ(before.at(entry.first).mode & 07, entry.second.mode & 07) << entry.first;

        // Revoke returns how many entries it could not put back, and here it is 0.
        EXPECT_EQ(0u, grants.Revoke());
        EXPECT_EQ(0u, grants.Count());
    }
    EXPECT_EQ(before, Snapshot(root));
    EXPECT_FALSE(CanOpenAs(user.uid, user.gid, root + "/data/file", O_RDONLY));
}

// A list the file had before is put back exactly; the user's entry joins the others meanwhile.
TEST_F(PermissionGrantTest, ExistingAccessListIsKeptAndPutBack)
{
    REQUIRE_TEST_USER(user);
    const std::string file = root + "/data/file";
    const CPosixAcl::Entries own = {{CPosixAcl::eUserObj, 6, CPosixAcl::kUndefinedId},
                                    {CPosixAcl::eGroupObj, 4, CPosixAcl::kUndefinedId},
                                    {CPosixAcl::eGroup, 6, 4242},
                                    {CPosixAcl::eMask, 4, CPosixAcl::kUndefinedId},
                                    {CPosixAcl::eOther, 0, CPosixAcl::kUndefinedId}};
    const std::string value = CPosixAcl::Encode(own);
    // The mask holds group 4242 to reading: its entry says 6, but 6 & 4 = 4. Granting the user 6
    // needs a mask of 6, which would give that group write as well unless its own entry is
    // narrowed at the same time.
    ASSERT_EQ(0, ::lsetxattr(file.c_str(), CPosixAcl::kAccessAttribute, value.data(), value.size(), 0));
    const std::map<std::string, SState> before = Snapshot(root);
    CUserAccessGrants grants(user.uid, user.gid, kTestUser);
    ASSERT_FALSE(grants.Grant(root, "data/file", 6, 6).IsError());
    CPosixAcl::Entries during;
    ASSERT_TRUE(CPosixAcl::Decode(AclOf(file), during));
    // Group 4242 still reads only, though the mask now lets write through for the user.
    EXPECT_FALSE(CPosixAcl::HasAccess(77, {4242}, 0, 0, 0640, during, 2));
    EXPECT_TRUE(CPosixAcl::HasAccess(user.uid, {}, 0, 0, 0640, during, 6));
    EXPECT_EQ(0u, grants.Revoke());
    // The snapshot compares the raw bytes of the list, so both the mask and the group's entry must
    // be back at their old values.
    EXPECT_EQ(before, Snapshot(root));
}

// Nothing planted below the anchor redirects a grant: links are not followed, neither as the
// entry nor on the way to it, and a file with a second name elsewhere is left alone.
TEST_F(PermissionGrantTest, PlantedLinksAndSecondNamesAreNotFollowed)
{
    REQUIRE_TEST_USER(user);
    ASSERT_EQ(0, ::symlink((root + "/outside/target").c_str(), (root + "/data/link").c_str()));
    ASSERT_EQ(0, ::symlink((root + "/outside").c_str(), (root + "/data/dirlink").c_str()));
    // A hard link shares the inode, so a grant on data/hard would open outside/target itself.
    ASSERT_EQ(0, ::link((root + "/outside/target").c_str(), (root + "/data/hard").c_str()));
    // Taken after the links are planted, so they belong to the expected state. The targets lie
    // under root as well, and a grant that slipped through to them would show.
    const std::map<std::string, SState> before = Snapshot(root);
    CUserAccessGrants grants(user.uid, user.gid, kTestUser);
    for (const char* relative : {"data/link", "data/dirlink", "data/dirlink/target", "data/hard", "data/../outside/target"})
    {
        SCOPED_TRACE(relative);
        // Such a path is passed over rather than reported: Grant returns success, and only the
        // count and the snapshot tell that nothing was done.
        EXPECT_FALSE(grants.Grant(root, relative, 6, 7).IsError());
    }
    EXPECT_EQ(0u, grants.Count());
    EXPECT_EQ(before, Snapshot(root));
}

// The entry granted was replaced before the revert: the new file is not touched.
TEST_F(PermissionGrantTest, RevokeLeavesAReplacedEntryAlone)
{
    REQUIRE_TEST_USER(user);
    CUserAccessGrants grants(user.uid, user.gid, kTestUser);
    ASSERT_FALSE(grants.Grant(root, "data/file", 6, 0).IsError());
    ASSERT_EQ(1u, grants.Count());
    CTempAgentHome::WriteFile(root + "/data/new", "y");
    ::chmod((root + "/data/new").c_str(), 0600);
    // The new file carries a list of its own, naming user 4243, so a revoke that worked by path
    // alone would visibly alter it.
    const std::string value = CPosixAcl::Encode(CPosixAcl::WithUser(CPosixAcl::FromMode(0600), 4243, 4));
    ASSERT_EQ(0, ::lsetxattr((root + "/data/new").c_str(), CPosixAcl::kAccessAttribute, value.data(), value.size(), 0));
    ASSERT_EQ(0, ::rename((root + "/data/new").c_str(), (root + "/data/file").c_str()));
    const SState replaced = Snapshot(root).at(root + "/data/file");
    // A replaced entry is not counted as a failure, unlike the taken name in the rename test.
    EXPECT_EQ(0u, grants.Revoke());
    EXPECT_EQ(replaced, Snapshot(root).at(root + "/data/file"));
}

// Covers both outcomes of a rename taken back: the old name is free and the entry returns, or it
// is in use and the newer file wins.
TEST_F(PermissionGrantTest, RenamedAsideAndBackUnlessTheNameWasTaken)
{
    REQUIRE_TEST_USER(user);
    CTempAgentHome::WriteFile(root + "/data/marker", "m");
    {
        CUserAccessGrants grants(user.uid, user.gid, kTestUser);
        ASSERT_FALSE(grants.RenameAside(root + "/data", "marker", ".bak").IsError());
        // A missing entry is no error and leaves nothing to undo, hence the count of 1 below.
        ASSERT_FALSE(grants.RenameAside(root + "/data", "missing", ".bak").IsError());
        EXPECT_EQ(1u, grants.Count());
        EXPECT_EQ("m", CTempAgentHome::ReadFile(root + "/data/marker.bak"));
        EXPECT_EQ(0u, grants.Revoke());
        EXPECT_EQ("m", CTempAgentHome::ReadFile(root + "/data/marker"));
    }
    CUserAccessGrants grants(user.uid, user.gid, kTestUser);
    ASSERT_FALSE(grants.RenameAside(root + "/data", "marker", ".bak").IsError());
    CTempAgentHome::WriteFile(root + "/data/marker", "new");
    // The one rename that could not be undone is reported, and the new marker is not overwritten.
    EXPECT_EQ(1u, grants.Revoke());
    EXPECT_EQ("new", CTempAgentHome::ReadFile(root + "/data/marker"));
}

// A file system that keeps no access lists is refused with the path named: the user is not
// given access some other way.
TEST_F(PermissionGrantTest, FileSystemWithoutAccessListsIsRefused)
{
    REQUIRE_TEST_USER(user);
    const std::string mountPoint = root + "/data";
    const int result = InChild([&]() {
        // Making the mounts private first keeps the ramfs from spreading to the host's namespace;
        // it disappears when the child exits.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("ramfs", mountPoint.c_str(), "ramfs", 0, "mode=0750") != 0)
            return 50;  // no mount namespace here
        // The ramfs hides the fixture's data folder, so the file has to be made anew inside it.
        CTempAgentHome::WriteFile(mountPoint + "/file", "x");
        ::chmod((mountPoint + "/file").c_str(), 0600);
        CUserAccessGrants grants(user.uid, user.gid, kTestUser);
        CZuError error = grants.Grant(mountPoint, "file", 6, 0);
        if (!FXErrorUtil::IsErrNo(error, EOPNOTSUPP))
            return 1;
        if (error.AsString().find(mountPoint + "/file") == std::string::npos)
            return 2;
        struct stat st;
        // After the refusal the mode must still be 0600, which shows that the mode bits were not
        // widened as a substitute.
        if (::stat((mountPoint + "/file").c_str(), &st) != 0 || (st.st_mode & 07777) != 0600 || grants.Count() != 0)
            return 3;
        return 0;
    });
    // The child can only hand back an exit status, so 50 stands for a skip and the parent issues
    // it; 1 to 3 are real failures.
    if (result == 50)
        GTEST_SKIP() << "cannot mount a file system without access lists in a mount namespace here";
    EXPECT_EQ(0, result);
}
