// Which mounts CHsmVolumeTwins takes for a twin of a file's file system, on mount tables made of
// the file's own mount (its real line) and more lines: another device of the file's own type or
// backed by a block device counts when it has the identity or cannot be looked into (the cautious
// answer, also for one below a FUSE mount, whose path is never walked); a bind mount (the same
// device), a pseudo file system and a FUSE mount of another type never do. A table without the
// file's own mount cannot tell.
// A twin of the same identity really mounted is the acceptance case HsmVolumeTwinTest.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "Base/auto_handle.h"
#include "Platform/HSM/CHsmVolume.h"
#include "Platform/HSM/CHsmVolumeTwins.h"
#include "support/CTempAgentHome.h"

namespace
{
// The line of /proc/self/mountinfo of the mount the descriptor is on, with its type; empty when
// the kernel gives no mount id.
std::string OwnMountLine(int fd, std::string& type)
{
    struct statx status;
    if (statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &status) != 0 || !(status.stx_mask & STATX_MNT_ID))
        return std::string();
    for (const std::string& line : CTempAgentHome::ReadLines("/proc/self/mountinfo"))
    {
        std::istringstream in(line);
        unsigned long long id = 0;
        if (!(in >> id) || id != status.stx_mnt_id)
            continue;
        const size_t dash = line.find(" - ");
        std::istringstream rest(line.substr(dash + 3));
        rest >> type;
        return line;
    }
    return std::string();
}
}  // namespace

TEST(HsmVolumeTwins, AnotherDeviceOfTheTypeOrOnABlockDeviceCountsAndWhatIsNotLookedIntoCounts)
{
    CTempAgentHome home("hsmtwins");
    ASSERT_FALSE(home.Path().empty());
    auto_handle folder(open(home.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.is_valid());
    struct stat status;
    ASSERT_EQ(0, fstat(folder.get(), &status));
    if (!CHsmVolume::IsOwnIdentity(CHsmVolume::IdentityOf(folder.get(), status)))
        GTEST_SKIP() << "the temporary folder's file system has no identity of its own";
    std::string type;
    const std::string own = OwnMountLine(folder.get(), type);
    if (own.empty())
        GTEST_SKIP() << "the kernel gives no mount ids";
    std::istringstream fields(own);
    std::string id, parent, device, root, point;
    fields >> id >> parent >> device >> root >> point;
    const std::string fuse = "99990 1 0:99 / /nonexistent/fuse rw - fuse.bindfs bindfs rw";

    struct Row
    {
        const char* name;
        std::string extra;  // more lines of the table
        bool bTwin;
        std::string says;  // what the answer says why (part of it)
    };
    const Row rows[] = {
        {"the own mount alone", "", false, ""},
        {"another device of the type, its mount point missing", "99991 1 250:99 / /nonexistent/mount rw - " + type + " /dev/x rw",
         true, "cannot be opened"},
        {"another device of the type, its mount point another mount", "99992 1 250:98 / " + home.Path() + " rw - " + type + " /dev/y rw",
         true, "another mount"},
        {"another device of another type, no block device (a pseudo file system)",
         "99993 1 250:97 / /nonexistent/mount rw - not" + type + " none rw", false, ""},
        {"the same device mounted again (a bind mount)", "99994 1 " + device + " / /nonexistent/mount rw - " + type + " /dev/w rw",
         false, ""},
        {"the volume's identity mounted as another type on a block device (ext3 beside ext4)",
         id + " 1 250:96 " + root + " " + point + " rw - not" + type + " /dev/v rw", true, "[" + point + "]"},
        {"another device of another type on a block device, its mount point missing",
         "99995 1 250:95 / /nonexistent/mount rw - not" + type + " /dev/u rw", true, "cannot be opened"},
        {"a FUSE mount of another type", fuse, false, ""},
        {"another device of the type below a FUSE mount, never walked to",
         fuse + "\n99996 99990 250:94 / /nonexistent/fuse/sub rw - " + type + " /dev/t rw", true,
         "below the fuse.bindfs mount [/nonexistent/fuse]"},
        {"another device of the type at a FUSE mount point", fuse + "\n99997 99990 250:93 / /nonexistent/fuse rw - " + type + " /dev/s rw",
         true, "below the fuse.bindfs mount"},
        {"another device of the type below a FUSE mount's name only (no '/' after it)",
         fuse + "\n99998 1 250:92 / /nonexistent/fuse2/sub rw - " + type + " /dev/r rw", true, "cannot be opened"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::string table = home.Path() + "/mountinfo";
        CTempAgentHome::WriteFile(table, own + "\n" + (row.extra.empty() ? "" : row.extra + "\n"));
        bool bTwin = !row.bTwin;
        std::string where;
        ASSERT_FALSE(CHsmVolumeTwins::Find(folder.get(), bTwin, where, table).IsError());
        EXPECT_EQ(row.bTwin, bTwin) << where;
        EXPECT_EQ(row.bTwin, !where.empty()) << where;
        EXPECT_NE(std::string::npos, where.find(row.says)) << where;
    }

    // A table without the file's own mount cannot tell.
    const std::string table = home.Path() + "/mountinfo";
    CTempAgentHome::WriteFile(table, rows[1].extra + "\n");
    bool bTwin = false;
    std::string where;
    EXPECT_TRUE(CHsmVolumeTwins::Find(folder.get(), bTwin, where, table).IsError());
}
