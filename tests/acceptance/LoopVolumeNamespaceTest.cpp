// A loop volume of one test comes back, after it is unmounted, as the test left it, even when
// another program (a test run at the same time) made a mount namespace of its own while the volume
// was mounted. Such a namespace must hold no copy of the volume: a copy keeps the file system
// alive past the test's unmount, with its latest changes not yet written to the image, and the
// volume mounted again from the image shows an older state (files missing, or of other sizes and
// times), so that the delete job keeps files it must delete.
//
// The other program is a process that enters the mount namespace the test program was started in
// and makes its own from it, as the tests that make private mounts do; it stays until the volume is
// back and the delete job ran. The case skips where loop devices cannot be used.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "ArchivingSubclient.h"
#include "Base/FXString.h"
#include "CLoopVolumeTree.h"
#include "support/CArchiveTestTree.h"

namespace
{
const int64_t kOld = 946684800;  // 2000-01-01

// A process in a mount namespace of its own, made from the one the test program was started in
// (its parent's); it stays until the object ends.
class CNeighbourNamespace
{
public:
    CNeighbourNamespace()
    {
        const std::string started = "/proc/" + std::to_string(getppid()) + "/ns/mnt";
        int ready[2];
        int hold[2];
        if (pipe2(ready, O_CLOEXEC) != 0)
            return;
        if (pipe2(hold, O_CLOEXEC) != 0)
        {
            close(ready[0]);
            close(ready[1]);
            return;
        }
        m_pid = fork();
        if (m_pid == 0)
        {
            close(ready[0]);
            close(hold[1]);
            const int fd = open(started.c_str(), O_RDONLY | O_CLOEXEC);
            const char made = fd >= 0 && setns(fd, CLONE_NEWNS) == 0 && unshare(CLONE_NEWNS) == 0 &&
                                      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
                                  ? 1
                                  : 0;
            if (write(ready[1], &made, 1) != 1)
                _exit(1);
            char byte;
            while (read(hold[0], &byte, 1) < 0 && errno == EINTR)
                ;
            _exit(0);
        }
        close(ready[1]);
        close(hold[0]);
        m_hold = hold[1];
        char made = 0;
        ssize_t got;
        while ((got = read(ready[0], &made, 1)) < 0 && errno == EINTR)
            ;
        close(ready[0]);
        m_bMade = m_pid > 0 && got == 1 && made == 1;
    }
    ~CNeighbourNamespace()
    {
        if (m_hold >= 0)
            close(m_hold);
        int status = 0;
        while (m_pid > 0 && waitpid(m_pid, &status, 0) < 0 && errno == EINTR)
            ;
    }
    CNeighbourNamespace(const CNeighbourNamespace&) = delete;
    CNeighbourNamespace& operator=(const CNeighbourNamespace&) = delete;

    bool Made() const { return m_bMade; }
    // Whether something is mounted at that folder in the process's namespace.
    bool HasMountAt(const std::string& folder) const
    {
        for (const std::string& line : CTempAgentHome::ReadLines("/proc/" + std::to_string(m_pid) + "/mountinfo"))
        {
            const std::vector<std::string> fields = FXString::Split(line, " ");
            if (fields.size() > 4 && fields[4] == folder)
                return true;
        }
        return false;
    }

private:
    pid_t m_pid = -1;
    int m_hold = -1;
    bool m_bMade = false;
};

struct stat StatusOf(const std::string& path)
{
    struct stat status = {};
    EXPECT_EQ(0, lstat(path.c_str(), &status)) << path;
    return status;
}
}  // namespace

TEST(AcceptanceLoopVolume, AnotherProgramsMountNamespaceLeavesTheVolumeToComeBackAsLeft)
{
    const std::string unavailable = CLoopDevice::Unavailable();
    if (!unavailable.empty())
        GTEST_SKIP() << "a loop volume cannot be made: " << unavailable;
    const struct
    {
        const char* name;
        bool bElsewhere;  // on another loop device number, else on the first free one
    } rows[] = {{"unmounted and mounted again", false}, {"mounted again on another device number", true}};
    long long jobId = 9501;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        AcceptanceHome home;
        ASSERT_TRUE(home.MakeHome());
        CLoopVolumeTree loop("loopnamespace");
        ASSERT_TRUE(loop.MakeAndMount());
        const CArchiveTestTree& tree = loop.Tree();
        const std::string& mountPoint = loop.MountPoint();
        CLoopVolume& volume = loop.Volume();
        ASSERT_TRUE(DefineOldDatDeleteJob(home, mountPoint)) << home.Err();

        CNeighbourNamespace neighbour;
        ASSERT_TRUE(neighbour.Made()) << "no mount namespace could be made from the one the test started in";
        EXPECT_FALSE(neighbour.HasMountAt(mountPoint)) << "another program's mount namespace holds a copy of the volume";
        // Changed while the other namespace is there: an old file the rules select.
        const std::string old = tree.MakeFile("volume/old.dat", 20000, kOld, kOld);
        ASSERT_FALSE(old.empty());

        if (row.bElsewhere)
            ASSERT_TRUE(volume.RemountElsewhere(tree.Path()));
        else
        {
            volume.Unmount();
            ASSERT_TRUE(volume.Mount());
        }
        const struct stat status = StatusOf(old);
        EXPECT_EQ(20000, status.st_size) << "the volume came back in an older state";
        EXPECT_EQ(kOld, int64_t(status.st_mtime)) << "the volume came back in an older state";

        ASSERT_EQ(0, home.Scan(jobId, 2, {"-stub"})) << home.Err();
        EXPECT_FALSE(CTempAgentHome::Exists(old)) << "the delete job kept the old file\n" << home.Err();
        EXPECT_EQ(std::vector<std::string>{"0"}, DeleteLogCodes(jobId)[old]) << home.Err();
        ++jobId;
    }
    if (!HasFailure())
        AcceptanceHome::Outcome("a loop volume comes back as the test left it while another program has a mount namespace of its own");
}
