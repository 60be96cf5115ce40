// One emulation fixture behind the mount table, the file-system type, the GPFS library, the
// volume expansion of content paths and the auto-mount component's shares.
#include <gtest/gtest.h>

#include <sys/statfs.h>

#include <filesystem>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Mount/MountPathInfo.h"
#include "Platform/Mount/QdMntTab.h"
#include "Platform/Mount/QdStatFs.h"
#include "Platform/Storage/Gpfs.h"
#include "Scan/Unix/FileShareAutoMount.h"
#include "periphery/VolumeTestSupport.h"

using namespace volumetest;

namespace
{
// Each test gets a fresh object, and so a home and fixture file of its own, with three volumes
// nested by path: an ext4 volume holds a gpfs one, which holds an xfs one. A path below the
// innermost volume therefore lies under three mount points, and the checks rely on the deepest one
// winning.
class VolumeEmulationTest : public ::testing::Test
{
protected:
    VolumeEmulationTest()
    {
        data = home.Folder("data");
        gpfs = home.Folder("data/gpfs");
        nested = home.Folder("data/gpfs/nested");
        home.Folder("data/gpfs/fs1");
        home.emulation.volumes.push_back({data, "emulData", "ext4", {}, true});
        // The root file set's junction is the mount point itself, so a path outside fs1 still
        // belongs to a file set.
        home.emulation.volumes.push_back({gpfs, "gpfs0", "gpfs", {{"root", gpfs}, {"fs1", gpfs + "/fs1"}}, true});
        home.emulation.volumes.push_back({nested, "emulNested", "xfs", {}, true});
        home.Save();
    }

    // Renders each entry as path, space and type, with a leading "+" when it was discovered below
    // the content path, so one vector comparison checks order, type and flag together.
    static std::vector<std::string> Volumes(const std::list<MountPathInfo::ContentEntry>& entries)
    {
        std::vector<std::string> text;
        for (const MountPathInfo::ContentEntry& entry : entries)
            text.push_back((entry.bDiscovered ? "+" : "") + entry.strVolumePath + " " + entry.strFsType);
        return text;
    }

    CVolumeHome home;
    std::string data;
    std::string gpfs;
    std::string nested;
};
}  // namespace

TEST_F(VolumeEmulationTest, TheMountTableTheFileSystemTypeAndTheGpfsLibraryAgree)
{
    std::list<QdMntTab::Entry> entries;
    ASSERT_FALSE(QdMntTab().getAll(entries).IsError());
    // The step back by three below needs at least three entries; the fourth shows that the
    // emulated volumes are added to other mounts. They come last, in the order the fixture lists
    // them.
    ASSERT_GE(entries.size(), 4u);
    auto it = std::prev(entries.end(), 3);
    EXPECT_EQ(data, it->mountPoint);
    EXPECT_EQ("gpfs0", std::next(it)->device);
    // The path lies under both the ext4 and the gpfs mount point; the deeper one must be returned.
    const QdMntTab::Entry* pHolder = QdMntTab::find(entries, gpfs + "/fs1/file");
    ASSERT_TRUE(pHolder);
    EXPECT_EQ(gpfs, pHolder->mountPoint);
    EXPECT_EQ("gpfs", pHolder->fsType);
    QdMntTab::Entry entry;
    ASSERT_TRUE(QdMntTab().find(data + "/x", entry));
    EXPECT_EQ("emulData", entry.device);

    struct statfs64 info;
    ASSERT_EQ(0, QdStatFs::StatFs64(gpfs + "/fs1", info));
    EXPECT_EQ(0x47504653u, uint32_t(info.f_type));
    // By path this folder is inside the gpfs volume, but its own xfs entry decides the type
    // reported.
    ASSERT_EQ(0, QdStatFs::StatFs64(nested, info));
    EXPECT_NE(0x47504653u, uint32_t(info.f_type));
    ASSERT_EQ(0, QdStatFs::StatFs64(data, info));
    EXPECT_NE(0x47504653u, uint32_t(info.f_type));

    // The list starts with one blank entry, so a size of 2 proves that the call replaces the
    // content; appending would give 3.
    std::list<Gpfs::FileSetInfo> fileSets{Gpfs::FileSetInfo()};
    ASSERT_FALSE(Gpfs::GetFileSets("gpfs0", fileSets, true).IsError());
    ASSERT_EQ(2u, fileSets.size());
    EXPECT_EQ("root", fileSets.front().name);
    EXPECT_EQ(gpfs + "/fs1", fileSets.back().junctionPath);
    // A path query returns all file sets of the volume holding the path, not just the one the path
    // is in, hence 2 again.
    ASSERT_FALSE(Gpfs::GetFileSetsForPath(gpfs + "/fs1/deep", fileSets, true).IsError());
    EXPECT_EQ(2u, fileSets.size());
    EXPECT_TRUE(FXErrorUtil::IsWin32(Gpfs::GetFileSets("emulData", fileSets, true), FXWin32::kNotFound));
    // The id is the device, a colon and the junction of the deepest file set holding the path:
    // fs1/deep yields the fs1 junction, while "other" matches no junction of its own and falls
    // back to the root file set. The test creates neither folder, so the lookup must not need them
    // to exist.
    std::string id = "kept";
    ASSERT_FALSE(Gpfs::GetFilesetUniqueId(gpfs + "/fs1/deep", id).IsError());
    EXPECT_EQ("gpfs0:" + gpfs + "/fs1", id);
    ASSERT_FALSE(Gpfs::GetFilesetUniqueId(gpfs + "/other", id).IsError());
    EXPECT_EQ("gpfs0:" + gpfs, id);
    // Reset so that the check after the failing call shows the output left untouched.
    id = "kept";
    EXPECT_TRUE(FXErrorUtil::IsWin32(Gpfs::GetFilesetUniqueId(data + "/x", id), FXWin32::kNotFound));
    EXPECT_EQ("kept", id);
    EXPECT_TRUE(FXErrorUtil::IsWin32(Gpfs::GetFileSetsForPath(nested, fileSets, true), FXWin32::kNotFound));
}

TEST_F(VolumeEmulationTest, ContentPathsExpandIntoTheirVolumes)
{
    struct Case
    {
        const char* what;
        std::string path;
        std::vector<std::pair<const char*, bool>> parameters;
        std::string clusterTypes;
        std::vector<std::string> expected;
    };
    // The content path's own volume comes first, without "+", and stays whatever the filters say:
    // ext4 is still listed in the gpfs scan. Filters act on discovered mounts: the gpfs scan drops
    // xfs, and the type list "nfs,xfs" drops xfs but keeps gpfs. In the last row nothing is
    // mounted below the nested volume, and the volumes above it are not reported.
    const std::vector<Case> cases = {
        {"own volume only", data + "/sub", {}, "", {data + " ext4"}},
        {"mounts below", data, {{"isFollowMountPoint", true}}, "", {data + " ext4", "+" + gpfs + " gpfs", "+" + nested + " xfs"}},
        {"gpfs scan", data, {{"isFollowMountPoint", true}, {"isGpfsScan", true}}, "", {data + " ext4", "+" + gpfs + " gpfs"}},
        {"cluster types", data, {{"isFollowMountPoint", true}, {"isClusterFSFilter", true}}, "nfs,xfs", {data + " ext4", "+" + gpfs + " gpfs"}},
        {"inside a nested volume", nested + "/x", {{"isFollowMountPoint", true}}, "", {nested + " xfs"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CBagPtr ptrParameters = std::make_shared<CBag>();
        ptrParameters->Write("isSkipFSCheck", true);
        ptrParameters->Write("sClusteredFSTypes", c.clusterTypes);
        for (const auto& parameter : c.parameters)
            ptrParameters->Write(parameter.first, parameter.second);
        std::list<MountPathInfo::ContentEntry> entries;
        ASSERT_FALSE(MountPathInfo::expandContentPathByVolumes(c.path, entries, ptrParameters).IsError());
        EXPECT_EQ(c.expected, Volumes(entries));
    }
    std::list<MountPathInfo::ContentEntry> entries;
    EXPECT_TRUE(FXErrorUtil::IsWin32(MountPathInfo::expandContentPathByVolumes("data", entries, CBagPtr()), FXWin32::kInvalidParameter));
}

TEST_F(VolumeEmulationTest, AMalformedFixtureIsAClearErrorAndAMissingOneNoEmulation)
{
    CVolumeEmulation emulation;
    // The constructor has already saved a fixture, so it must be removed before a missing one can
    // be tested.
    std::filesystem::remove(CVolumeEmulation::FixtureFile());
    ASSERT_FALSE(CVolumeEmulation::Load(emulation).IsError());
    EXPECT_TRUE(emulation.volumes.empty());
    // Each text fails for its own reason, among them a mount point that is not absolute, a freeze
    // value outside the accepted ones, a server name containing a slash, and JSON that breaks off.
    for (const char* text : {"{\"volumes\": [{\"mountPoint\": \"relative\"}]}",
                             "{\"volumes\": [{\"mountPoint\": \"/v\", \"dcFreeze\": \"perhaps\"}]}",
                             "{\"autoMount\": {\"backend\": \"nfs\"}}", "{\"fileServers\": [{\"name\": \"a/b\"}]}", "[1,"})
    {
        SCOPED_TRACE(text);
        CTempAgentHome::WriteFile(CVolumeEmulation::FixtureFile(), text);
        CZuError error = CVolumeEmulation::Load(emulation);
        EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidData)) << error.AsString();
        // The mount table reads the same fixture, so it must fail too rather than quietly list the
        // mounts without the emulated ones.
        std::list<QdMntTab::Entry> entries;
        EXPECT_TRUE(QdMntTab().getAll(entries).IsError());
    }
}

TEST_F(VolumeEmulationTest, SharesOfTheFileServers)
{
    home.emulation.fileServers.push_back(
        {"srv1", {{"/export1", home.Folder("e1"), false, false, false}, {"/data/projects", home.Folder("p"), false, false, false}}});
    home.Save();
    struct Forms
    {
        std::string mount;
        std::string scan;
    };
    // Each pair is converted in both directions. The server's root loses its trailing slash in
    // scan form and gets it back in mount form, and a path below the share is carried over
    // unchanged.
    for (const Forms& f : {Forms{"srv1:/export1", "/srv1/export1"}, Forms{"srv1:/", "/srv1"},
                           Forms{"srv1:/export1/.snapshot/a", "/srv1/export1/.snapshot/a"}})
    {
        std::string scan, mount, server;
        bool bFlag = true;
        ASSERT_FALSE(FileShareAutoMount::convertMountToScanFormat(f.mount, scan, server, bFlag).IsError());
        EXPECT_EQ(f.scan, scan);
        EXPECT_EQ("srv1", server);
        ASSERT_FALSE(FileShareAutoMount::convertScanToMountFormat(f.scan, mount, server, bFlag).IsError());
        EXPECT_EQ(f.mount, mount);
    }
    // In turn: empty, no colon, no server, a path without its leading slash, and a slash inside
    // the server name.
    for (const char* bad : {"", "srv1", ":/x", "srv1:x", "a/b:/c"})
    {
        // The scan path is prefilled to show that a failed conversion clears it.
        std::string scan = "kept", server = "kept";
        bool bFlag = true;
        EXPECT_TRUE(FileShareAutoMount::convertMountToScanFormat(bad, scan, server, bFlag).IsError()) << bad;
        EXPECT_EQ("", scan);
    }

    struct Expansion
    {
        std::string content;
        uint32_t error;
        std::string server;
        std::list<std::string> shares;
    };
    // A content path above a share selects the shares below it, so "/srv1/data" finds
    // "/data/projects"; a path inside a share selects that share. A known server without a
    // matching share and an unknown server give different errors, yet both still report the server
    // name. "/" names no server, so the prefilled "UNKNOWN" stays.
    for (const Expansion& e : {Expansion{"/srv1", 0, "srv1", {"srv1:/export1", "srv1:/data/projects"}},
                               Expansion{"/srv1/data", 0, "srv1", {"srv1:/data/projects"}},
                               Expansion{"/srv1/export1/deep/er", 0, "srv1", {"srv1:/export1"}},
                               Expansion{"/srv1/other", FXWin32::kBadNetName, "srv1", {}}, Expansion{"/srv9/x", FXWin32::kBadNetPath, "srv9", {}},
                               Expansion{"/", FXWin32::kInvalidParameter, "UNKNOWN", {}}})
    {
        SCOPED_TRACE(e.content);
        std::list<std::string> shares;
        std::string server = "UNKNOWN";
        CZuError error = FileShareAutoMount::getVolumesForSubclientContent(0, e.content, shares, server, false);
        EXPECT_EQ(e.error, FXErrorUtil::GetWin32(error)) << error.AsString();
        EXPECT_EQ(e.server, server);
        EXPECT_EQ(e.shares, shares);
    }
}

TEST_F(VolumeEmulationTest, MountsNeedAShareAFolderAndNoEarlierMountThere)
{
    const std::string local = home.Folder("e1");
    home.emulation.fileServers.push_back({"srv1", {{"/export1", local, false, false, false}}});
    home.Save();
    const std::string folder = home.Folder("mnt");
    // The code is a Win32 error when bWin32 is set and an errno value otherwise.
    struct Case
    {
        std::string share;
        std::string folder;
        bool bWin32;
        int code;
    };
    // The first two rows fail on the share itself, and an unknown server gives the same error as
    // an unknown share. The others name an existing share but fail on the file system: a missing
    // folder within the share, a missing mount folder, and a plain file as mount folder.
    for (const Case& c : {Case{"srv1:/nothing", folder, true, FXWin32::kBadNetName}, Case{"srv2:/export1", folder, true, FXWin32::kBadNetName},
                          Case{"srv1:/export1/.snapshot/none", folder, false, ENOENT}, Case{"srv1:/export1", folder + "/no", false, ENOENT},
                          Case{"srv1:/export1", home.File("afile"), false, ENOTDIR}})
    {
        SCOPED_TRACE(c.share + " on " + c.folder);
        CZuError error = FileShareAutoMount::mount(c.share, c.folder, "", "", true, 1);
        EXPECT_TRUE(c.bWin32 ? FXErrorUtil::IsWin32(error, uint32_t(c.code)) : FXErrorUtil::IsErrNo(error, c.code)) << error.AsString();
    }
    ASSERT_FALSE(FileShareAutoMount::mount("srv1:/export1", folder, "nfs", "ro", true, 2).IsError());
    // The trailing slash must not make this look like another folder: the mount made just before
    // already occupies it.
    EXPECT_TRUE(FXErrorUtil::IsErrNo(FileShareAutoMount::mount("srv1:/export1", folder + "/", "", "", true, 1), EBUSY));
    std::string point, type, options;
    ASSERT_FALSE(FileShareAutoMount::getMountDetail("srv1:/export1", "", point, type, options).IsError());
    EXPECT_EQ(folder, point);
    EXPECT_EQ("nfs", type);
    EXPECT_EQ("ro", options);
    EXPECT_TRUE(FXErrorUtil::IsWin32(FileShareAutoMount::getMountDetail("srv1:/other", "", point, type, options), FXWin32::kNotFound));
    // Every mount point starts with an empty prefix, so it is refused rather than taken to mean
    // all mounts.
    EXPECT_TRUE(FXErrorUtil::IsWin32(FileShareAutoMount::unmountAllWithPrefix(""), FXWin32::kInvalidParameter));
}
