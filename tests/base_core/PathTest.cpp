/*
 * Checks path handling in two layers. The first tests work on text alone: joining, trimming,
 * splitting, ancestry and replacement. The later ones ask the file system about links, real paths,
 * volumes and mount points, and take the expected values from realpath(), stat() or a mount table
 * that the test writes itself. Outputs are often filled with "stale" or "unchanged" beforehand,
 * because the functions differ in whether a failure clears the output or leaves it alone.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <fstream>

#include "Base/CMountInfoTable.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "ScratchFolder.h"

TEST(FXPathTest, AppendPlacesOneDelimiter)
{
    // One delimiter joins the parts, whichever side brings it. An empty path stays relative (""
    // and "b" give "b"), while an empty component still adds the delimiter.
    struct Case
    {
        const char* path;
        const char* component;
        const char* result;
    } cases[] = {
        {"/a", "b", "/a/b"},   {"/a/", "b", "/a/b"}, {"/a", "/b", "/a/b"}, {"/a/", "/b", "/a/b"},
        {"/", "b", "/b"},      {"", "b", "b"},       {"/a", "", "/a/"},    {"/a/", "", "/a/"},
        {"", "", "/"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.path) + " + " + c.component);
        std::string path = c.path;
        FXPath::Append(path, c.component, 0);
        EXPECT_EQ(c.result, path) << c.path << " + " << c.component;
    }
    std::string folder = "/x";
    // Called twice: a delimiter that is already there is not doubled.
    FXPath::AppendTrailingDelimiter(folder);
    FXPath::AppendTrailingDelimiter(folder);
    EXPECT_EQ("/x/", folder);
}

TEST(FXPathTest, RemoveTrailingDelimiterNeverLosesTheRoot)
{
    // A whole run of delimiters goes, but the first character stays when nothing else is left, so
    // "//" becomes "/" and not "".
    const char* cases[][2] = {{"/a/", "/a"}, {"/a//", "/a"}, {"/a", "/a"}, {"/", "/"}, {"//", "/"}, {"", ""}};
    for (auto& c : cases)
    {
        std::string path = c[0];
        FXPath::RemoveTrailingDelimiter(path);
        EXPECT_EQ(c[1], path);
    }
}

TEST(FXPathTest, SplitParentPath)
{
    // A trailing delimiter does not count as an empty name, and a run of delimiters separates like
    // one. The root is its own parent with an empty name; a bare name has an empty parent.
    const char* cases[][3] = {
        {"/a/b", "/a", "b"}, {"/a", "/", "a"}, {"a", "", "a"}, {"/a/b/", "/a", "b"}, {"/", "/", ""}, {"a//b", "a", "b"},
    };
    for (auto& c : cases)
    {
        std::string parent = "stale", name = "stale";
        EXPECT_FALSE(FXPath::SplitParentPath(c[0], parent, name).IsError());
        EXPECT_EQ(c[1], parent) << c[0];
        EXPECT_EQ(c[2], name) << c[0];
    }
    std::string parent, name;
    EXPECT_TRUE(FXErrorUtil::IsWin32(FXPath::SplitParentPath("", parent, name), FXWin32::kInvalidParameter));
}

TEST(FXPathTest, AncestryOnComponentBoundaries)
{
    // Whole components are compared, so "/a" is not above "/ab" although the text begins the same.
    // Repeated and trailing delimiters do not count, and an empty ancestor is above nothing.
    struct Case
    {
        const char* ancestor;
        const char* path;
        bool strict, orSelf;
    } cases[] = {
        {"/a", "/a/b", true, true},   {"/a/", "/a/b", true, true}, {"/a", "/ab", false, false},
        {"/a", "/a", false, true},    {"/a/", "/a", false, true},  {"/", "/x", true, true},
        {"/", "/", false, true},      {"/a/b", "/a", false, false}, {"", "/a", false, false},
        {"/a//b", "/a/b/c", true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.ancestor) + " above " + c.path);
        EXPECT_EQ(c.strict, FXPath::IsAncestorOf(c.ancestor, c.path, false));
        EXPECT_EQ(c.orSelf, FXPath::IsAncestorOf(c.ancestor, c.path, true));
        // The same question asked from the other side, with the arguments swapped.
        EXPECT_EQ(c.orSelf, FXPath::IsDescendantOf(c.path, c.ancestor, true));
    }
    EXPECT_TRUE(FXPath::IsSamePathAs("/a//b/", "/a/b"));
    EXPECT_FALSE(FXPath::IsSamePathAs("/a/b", "/A/b"));
}

TEST(FXPathTest, ReplacePathAndAbsolutePaths)
{
    std::string path = "/mnt/snap/vol/x";
    EXPECT_FALSE(FXPath::ReplacePath(path, "/mnt/snap", "/data").IsError());
    EXPECT_EQ("/data/vol/x", path);
    std::string other = "/mnt/snapshot/x";
    // "/mnt/snap" is the beginning of the text but not a whole component of it. The answer is an
    // error, and the path stays as it was.
    EXPECT_TRUE(FXErrorUtil::IsWin32(FXPath::ReplacePath(other, "/mnt/snap", "/data"), FXWin32::kNotFound));
    EXPECT_EQ("/mnt/snapshot/x", other);

    // Resolved as text, without a need for the folders to exist: ".." drops the component before
    // it, so "/a/./b/../c" gives "/a/c", and above the root it drops nothing.
    const char* cases[][2] = {{"/a/./b/../c", "/a/c"}, {"/../..", "/"}, {"//a//b/", "/a/b"}, {"/", "/"}};
    for (auto& c : cases)
    {
        std::string p = c[0];
        EXPECT_FALSE(FXPath::MakeAbsolutePath(p).IsError());
        EXPECT_EQ(c[1], p);
    }
    std::string relative = "x/../y";
    EXPECT_FALSE(FXPath::MakeAbsolutePath(relative).IsError());
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
    // A relative path is placed below the working folder. If that is the root, simple joining
    // would expect "//y", so this case is written out.
    EXPECT_EQ(std::string(cwd) == "/" ? "/y" : std::string(cwd) + "/y", relative);
}

TEST(FXPathTest, ExistenceLinksAndRealPaths)
{
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.Path().empty());
    const std::string file = scratch / "file";
    std::ofstream(file.c_str()) << "x";
    ASSERT_EQ(0, symlink("file", (scratch / "link").c_str()));
    ASSERT_EQ(0, symlink("missing", (scratch / "dangling").c_str()));

    EXPECT_TRUE(FXPath::DoesPathExist(file));
    // The link itself exists, so its missing target does not matter to this form.
    EXPECT_TRUE(FXPath::DoesPathExist(scratch / "dangling"));
    EXPECT_FALSE(FXPath::DoesPathExist(scratch / "none"));
    bool isFile = false;
    EXPECT_FALSE(FXPath::DoesPathExist(scratch / "link", isFile).IsError());
    EXPECT_TRUE(isFile);
    EXPECT_FALSE(FXPath::DoesPathExist(scratch.Path(), isFile).IsError());
    EXPECT_FALSE(isFile);
    // This form reports a missing path as an error, where the one above just answers false.
    EXPECT_TRUE(FXErrorUtil::IsErrNo(FXPath::DoesPathExist(scratch / "none", isFile), ENOENT));

    std::string target;
    EXPECT_FALSE(FXPath::ReadLink(scratch / "link", target).IsError());
    EXPECT_EQ("file", target);
    // The file exists but is not a link, for which readlink() answers EINVAL.
    EXPECT_TRUE(FXErrorUtil::IsErrNo(FXPath::ReadLink(file, target), EINVAL));
    // A link target may be far longer than a file name; all 1000 characters must come back, not
    // just what fits a small buffer.
    const std::string longTarget(1000, 'n');
    ASSERT_EQ(0, symlink(longTarget.c_str(), (scratch / "long").c_str()));
    EXPECT_FALSE(FXPath::ReadLink(scratch / "long", target).IsError());
    EXPECT_EQ(longTarget, target);

    std::string real = scratch / "link";
    // Source and result are the same string here, so the result must not be cleared before the
    // source has been read.
    EXPECT_FALSE(FXPath::MakeRealPath(real, real).IsError());
    std::string expected = file;
    // The scratch folder itself may lie behind a link, so the expected path has to be resolved
    // too.
    ASSERT_FALSE(FXPath::MakeRealPath(expected).IsError()) << expected;
    EXPECT_EQ(expected, real);
}

// Real paths agree with realpath() however the links, "." and ".." fall in the path, also for a
// path of hundreds of components (resolved in one walk); a path that cannot be resolved gives
// realpath()'s error.
TEST(FXPathTest, RealPathsAgreeWithRealpathAlongLinksAndDeepFolders)
{
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.Path().empty());
    std::string deep = scratch / "deep";
    ASSERT_EQ(0, mkdir(deep.c_str(), 0700));
    // Makes 250 nested folders named d0 to d9 in turn. Each adds 3 characters, 750 in all, which
    // stays well below the system's limit for a path.
    for (int i = 0; i < 250; ++i)
    {
        deep += "/d" + std::to_string(i % 10);
        ASSERT_EQ(0, mkdir(deep.c_str(), 0700)) << deep;
    }
    std::ofstream((deep + "/file").c_str()) << "x";
    // An absolute link to the deepest folder, a relative one into the middle and one beside its
    // target: a walk has to go on correctly from each.
    ASSERT_EQ(0, symlink(deep.c_str(), (scratch / "todeep").c_str()));
    ASSERT_EQ(0, symlink("deep/d0", (scratch / "mid").c_str()));
    ASSERT_EQ(0, symlink("file", (deep + "/last").c_str()));
    ASSERT_EQ(0, symlink("missing", (scratch / "dangling").c_str()));

    // In the links' cases ".." applies to the resolved folder: "mid/d1/../d1/./d2" ends in
    // deep/d0/d1/d2. The last path climbs from .../d7/d8/d9 to d7 and goes down into d8 again.
    const std::string cases[] = {
        deep,
        deep + "/file",
        deep + "/last",
        scratch / "todeep/file",
        scratch / "mid/d1/../d1/./d2",
        scratch.Path() + "//deep/./d0/",
        deep + "/../../d8",
    };
    for (const std::string& path : cases)
    {
        SCOPED_TRACE(path.substr(0, 120));
        // With a null buffer realpath() allocates the answer, which is freed at the end of the
        // round.
        char* expected = realpath(path.c_str(), nullptr);
        ASSERT_NE(nullptr, expected);
        std::string real;
        EXPECT_FALSE(FXPath::MakeRealPath(path, real).IsError());
        EXPECT_EQ(std::string(expected), real);
        std::string inPlace = path;
        EXPECT_FALSE(FXPath::MakeRealPath(inPlace).IsError());
        EXPECT_EQ(std::string(expected), inPlace);
        free(expected);
    }
    // A missing target or component gives ENOENT, a path that goes on below a plain file gives
    // ENOTDIR.
    const struct
    {
        std::string path;
        int err;
    } failing[] = {{scratch / "dangling", ENOENT}, {deep + "/none/x", ENOENT}, {deep + "/file/x", ENOTDIR}, {"", ENOENT}};
    for (const auto& bad : failing)
    {
        SCOPED_TRACE(bad.path.substr(0, 120));
        std::string real = "unchanged";
        EXPECT_TRUE(FXErrorUtil::IsErrNo(FXPath::MakeRealPath(bad.path, real), bad.err));
        // A failure leaves the output alone, unlike the volume functions below, which clear it.
        EXPECT_EQ("unchanged", real);
    }
}

TEST(FXPathTest, VolumeIdNeverResolvesRelativeNames)
{
    std::string id = "stale";
    // A relative name would be looked up in the working folder and give the volume of wherever the
    // process happens to run, so it is refused.
    EXPECT_TRUE(FXErrorUtil::IsWin32(FXPath::QDGetVolumeUniqueId("DeletedItems", id), FXWin32::kInvalidParameter));
    EXPECT_EQ("", id);
    EXPECT_FALSE(FXPath::QDGetVolumeUniqueId("/", id).IsError());
    struct stat status;
    ASSERT_EQ(0, stat("/", &status));
    // The id is the device as "major:minor", so device 8, 1 reads "8:1".
    EXPECT_EQ(std::to_string(major(status.st_dev)) + ":" + std::to_string(minor(status.st_dev)), id);
    EXPECT_TRUE(FXPath::QDGetVolumeUniqueId("/no/such/path", id).IsError());
    EXPECT_EQ("", id);
}

TEST(MountInfoTest, ParsesLinesAndDecodesEscapes)
{
    CMountInfoTable::Entry entry;
    // The optional fields, here "master:1", end at the lone "-", and file system type and source
    // follow it. In the mount point \040 is octal for 32, a space.
    ASSERT_TRUE(CMountInfoTable::ParseLine(
        "36 35 98:0 /mnt1 /mnt/my\\040disk rw,noatime master:1 - ext3 /dev/root rw,errors=continue", entry));
    EXPECT_EQ(36u, entry.mountId);
    EXPECT_EQ(35u, entry.parentId);
    EXPECT_EQ(98u, entry.major);
    EXPECT_EQ(0u, entry.minor);
    EXPECT_EQ("/mnt1", entry.root);
    EXPECT_EQ("/mnt/my disk", entry.mountPoint);
    EXPECT_EQ("ext3", entry.fsType);
    EXPECT_EQ("/dev/root", entry.source);
    EXPECT_FALSE(CMountInfoTable::ParseLine("garbage", entry));
    // Without the "-" it is unclear where type and source begin, so the line is refused.
    EXPECT_FALSE(CMountInfoTable::ParseLine("1 2 8:1 / /x rw no-separator", entry));
    // Only a backslash with three octal digits is decoded: "x" is no digit and 9 is not octal, so
    // both texts stay as they are.
    EXPECT_EQ("a\\x", CMountInfoTable::DecodeOctalEscapes("a\\x"));
    EXPECT_EQ("a\\09", CMountInfoTable::DecodeOctalEscapes("a\\09"));
}

TEST(MountInfoTest, HolderPrefersTheDeviceOfThePath)
{
    ScratchFolder scratch;
    const std::string table = scratch / "mountinfo";
    // The order matters: /mnt/a comes after /mnt/a/b and so lies over it.
    std::ofstream(table.c_str()) << "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                    "2 1 8:2 / /mnt/a/b rw - ext4 /dev/sda2 rw\n"
                                    "3 1 8:3 / /mnt/a rw - ext4 /dev/sda3 rw\n"
                                    "bad line\n"
                                    "4 1 8:4 / /mnt/ab rw - ext4 /dev/sda4 rw\n";
    CMountInfoTable mounts(table);
    ASSERT_FALSE(mounts.Load().IsError());
    // Five lines give 4 entries: the bad one is skipped and does not fail the load.
    EXPECT_EQ(4u, mounts.GetEntries().size());
    // Longest mount point above the path.
    EXPECT_EQ("/mnt/a/b", mounts.FindHolder("/mnt/a/b/c", false, 0, 0)->mountPoint);
    // "/mnt/a/b" is the beginning of this text but not a folder above it, so the next shorter
    // mount point holds the path.
    EXPECT_EQ("/mnt/a", mounts.FindHolder("/mnt/a/bc", false, 0, 0)->mountPoint);
    EXPECT_EQ("/", mounts.FindHolder("/mnt", false, 0, 0)->mountPoint);
    // /mnt/a was mounted over /mnt/a/b: the path's device tells which one holds it.
    EXPECT_EQ("/mnt/a", mounts.FindHolder("/mnt/a/b/c", true, 8, 3)->mountPoint);
    // An unknown device falls back to the longest mount point.
    EXPECT_EQ("/mnt/a/b", mounts.FindHolder("/mnt/a/b/c", true, 9, 9)->mountPoint);
    CMountInfoTable missing(scratch / "none");
    // A table that cannot be opened is an error, not an empty table.
    EXPECT_TRUE(missing.Load().IsError());
}

// The kernel's own table reports no size and is read through the safe-open path all the same.
TEST(MountInfoTest, LoadsTheKernelsTable)
{
    CMountInfoTable mounts;
    CZuError error = mounts.Load();
    ASSERT_FALSE(error.IsError()) << error.AsString();
    const CMountInfoTable::Entry* root = mounts.FindHolder("/", false, 0, 0);
    ASSERT_NE(nullptr, root);
    EXPECT_EQ("/", root->mountPoint);
    EXPECT_FALSE(root->fsType.empty());
}

TEST(FXPathTest, MountPointOfRealPaths)
{
    std::string mountPoint;
    EXPECT_FALSE(FXPath::QDGetVolumeNameForVolumeMountPoint("/", mountPoint).IsError());
    EXPECT_EQ("/", mountPoint);
    ScratchFolder scratch;
    EXPECT_FALSE(FXPath::QDGetVolumeNameForVolumeMountPoint(scratch.Path(), mountPoint).IsError());
    // The scratch folder may be reached through a link while the mount point is a real path, so
    // the two are compared after resolving.
    std::string real = scratch.Path();
    ASSERT_FALSE(FXPath::MakeRealPath(real).IsError()) << real;
    EXPECT_TRUE(FXPath::IsAncestorOf(mountPoint, real, true)) << mountPoint;
    // Without a readable table the device walk finds a mount point above the path too.
    std::string walked;
    // The missing table makes the function climb the folders and compare devices instead.
    EXPECT_FALSE(FXPath::GetMountPointFromTable(scratch.Path(), scratch / "none", walked).IsError());
    EXPECT_TRUE(FXPath::IsAncestorOf(walked, real, true)) << walked;
    EXPECT_TRUE(FXPath::QDGetVolumeNameForVolumeMountPoint("relative", mountPoint).IsError());
    EXPECT_TRUE(FXErrorUtil::IsErrNo(FXPath::QDGetVolumeNameForVolumeMountPoint(scratch / "none", mountPoint), ENOENT));
}

// The volume of an item is where the item lies, never where a link points and never the item's
// own path: a dangling link, one with a name that is not UTF-8 and a link to /proc lie on their
// folder's volume; a folder that is a mount point (/proc) is its own; a missing item has none.
TEST(FXPathTest, VolumeOfAnItemDoesNotFollowIt)
{
    ScratchFolder scratch;
    std::string folderMount;
    // The volume of the folder is what each link in it must answer below.
    ASSERT_FALSE(FXPath::QDGetVolumeNameForVolumeMountPoint(scratch.Path(), folderMount).IsError());
    std::string folderId;
    ASSERT_FALSE(FXPath::QDGetVolumeUniqueId(scratch.Path(), folderId).IsError());
    std::string procMount;
    ASSERT_FALSE(FXPath::QDGetVolumeNameForVolumeMountPoint("/proc", procMount).IsError());
    // If /proc were on the folder's volume, following a link to it would go unnoticed.
    ASSERT_NE(folderMount, procMount);
    // The first target fails when followed, the second leads to another volume: either mistake
    // shows.
    for (const std::string& target : {std::string("/no/such/target"), std::string("/proc")})
    {
        // The bytes ff and fe never occur in UTF-8, so the name must pass as plain bytes without
        // conversion.
        for (const std::string& name : {std::string("link"), std::string("bad\xff\xfe")})
        {
            // The suffix keeps the names of the second round apart from the first, whose links are
            // still there.
            const std::string link = scratch / (name + (target == "/proc" ? "-proc" : ""));
            ASSERT_EQ(0, ::symlink(target.c_str(), link.c_str())) << link;
            std::string mountPoint = "stale", id = "stale";
            EXPECT_FALSE(FXPath::QDGetVolumeNameOfItem(link, mountPoint, &id).IsError()) << link;
            EXPECT_EQ(folderMount, mountPoint) << link;
            EXPECT_EQ(folderId, id) << link;
        }
    }
    std::string mountPoint, id;
    // Not following the item does not mean taking its parent: a folder that is a mount point
    // answers with itself.
    EXPECT_FALSE(FXPath::QDGetVolumeNameOfItem("/proc", mountPoint, &id).IsError());
    EXPECT_EQ(procMount, mountPoint);
    mountPoint = "stale";
    EXPECT_TRUE(FXErrorUtil::IsErrNo(FXPath::QDGetVolumeNameOfItem(scratch / "none", mountPoint), ENOENT));
    // A failure clears the old value, so a caller cannot take it for the answer.
    EXPECT_EQ("", mountPoint);
    EXPECT_TRUE(FXPath::QDGetVolumeNameOfItem(scratch / "none/below", mountPoint).IsError());
    EXPECT_EQ("", mountPoint);
    EXPECT_TRUE(FXPath::QDGetVolumeNameOfItem("relative", mountPoint).IsError());
}
