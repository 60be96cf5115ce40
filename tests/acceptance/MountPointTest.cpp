// A file system mounted inside the protected content: by default the scan takes it as a volume of
// its own (its own output group and collect file, named in "MountConfig.xml"); with the job
// option "-skipMountPath" nothing on it is collected or recorded in the image, and the closing
// summary names the mount point as not scanned.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>

#include "AcceptanceHome.h"

namespace
{
const int kNoMount = 77;  // the child's exit code when the mount could not be made

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool IsAtOrUnder(const std::string& path, const std::string& folder)
{
    return path == folder || (path.compare(0, folder.size(), folder) == 0 && path.size() > folder.size() &&
                              path[folder.size()] == '/');
}

// Runs `work` in a forked child that has a mount namespace of its own with a tmpfs at
// `mountPoint`: only the child and the programs it starts see the mount, and it goes away with
// the child, whatever happens to the test. The child's exit code is what `work` answers
// (kNoMount when the mount could not be made); -1 when the child did not exit by itself.
int InPrivateMount(const std::string& mountPoint, const std::string& why, const std::function<int()>& work)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0)
    {
        ::alarm(300);  // a hanging child ends as not finished instead of holding the suite
        int code = kNoMount;
        if (::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            ::mount("skerro-acceptance", mountPoint.c_str(), "tmpfs", 0, "size=4m") == 0)
            code = work();
        else
            std::ofstream(why) << std::strerror(errno);
        std::fflush(nullptr);
        ::_exit(code);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}


// The full scan of job 7001 (with the extra options) in a mount namespace of its own with a tmpfs
// at mountPoint, once fill has put the case's files there (it answers why it could not, or
// nothing). Its exit code, kNoMount when the mount or the fill failed; said holds what skerro
// printed (standard output, then standard error) or why there was no scan, err its standard error.
int ScanInPrivateMount(AcceptanceHome& home, const std::string& mountPoint, const std::function<std::string()>& fill,
                       const std::vector<std::string>& options, std::string& said, std::string* err = nullptr)
{
    const std::string output = home.Base() + "/scan.out";
    const std::string errOutput = home.Base() + "/scan.err";
    const std::string why = home.Base() + "/mount.err";
    const int code = InPrivateMount(mountPoint, why, [&]() {
        const std::string failed = fill();
        if (!failed.empty())
        {
            std::ofstream(why) << failed;
            return kNoMount;
        }
        const int rc = home.Scan(7001, 1, options);
        std::ofstream(output) << home.Out() << home.Err();
        std::ofstream(errOutput) << home.Err();
        return rc;
    });
    said = CTempAgentHome::ReadFile(code == kNoMount ? why : output);
    if (err)
        *err = CTempAgentHome::ReadFile(errOutput);
    return code;
}

// Mounts nested deeper than the job's passes (FileSystemAgent MaxScanRetries), which a user who can
// mount a file system of their own in the content (FUSE in a home folder) can build: the mount left
// is a failure named in the summary and the rest is backed up (exit 5); the whole backup failed,
// nothing backed up and no cause on the terminal. With the passes the mounts need (control) every
// file is backed up.
TEST(AcceptanceNestedMounts, MountsDeeperThanThePassesAreNamedFailuresAndTheRestIsBackedUp)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a file system inside the content needs root (CI runs as root)";
    for (const bool bLimited : {false, true})
    {
        SCOPED_TRACE(bLimited ? "two passes" : "the default passes (control)");
        AcceptanceHome home;
        const std::string t = home.Tree();
        const std::string mnt = t + "/mnt";
        ASSERT_EQ(0, ::mkdir(mnt.c_str(), 0755));
        CTempAgentHome::WriteFile(t + "/a.txt", "on the content's own file system");
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        if (bLimited)
            ASSERT_EQ(home.Admin({"setting", "set", "--section", "FileSystemAgent", "MaxScanRetries=2"}), 0) << home.Err();
        std::string said;
        const int code = ScanInPrivateMount(home, mnt, [&]() {
            CTempAgentHome::WriteFile(mnt + "/b.txt", "on the first mount");
            ::mkdir((mnt + "/in").c_str(), 0755);
            if (::mount("skerro-acceptance", (mnt + "/in").c_str(), "tmpfs", 0, "size=1m") != 0)
                return std::string("nested mount: ") + std::strerror(errno);
            CTempAgentHome::WriteFile(mnt + "/in/c.txt", "on the nested mount");
            return std::string();
        }, {}, said);
        if (code == kNoMount)
            GTEST_SKIP() << "cannot mount in a mount namespace of its own: " << said;
        ASSERT_EQ(bLimited ? 5 : 0, code) << said;
        std::map<std::string, int> collected = home.CollectedPaths(1);
        EXPECT_EQ(1, collected[t + "/a.txt"]) << said;
        EXPECT_EQ(1, collected[mnt + "/b.txt"]) << said;
        EXPECT_EQ(bLimited ? 0 : 1, collected[mnt + "/in/c.txt"]) << said;
        if (bLimited)
            EXPECT_TRUE(Contains(said, "    " + mnt + "/in/: Mount point [" + mnt + "/in/] is not scanned, the scan went 2 "
                                       "passes deep through links and mounts (FileSystemAgent MaxScanRetries)"))
                << said;
    }
}

struct MountCase
{
    const char* name;
    std::vector<std::string> options;
    bool mountScanned;
};

void PrintTo(const MountCase& c, std::ostream* os) { *os << c.name; }

class AcceptanceMountPoint : public ::testing::TestWithParam<MountCase>
{
};

TEST_P(AcceptanceMountPoint, MountInsideTheContentIsScannedAsItsOwnVolumeUnlessSkipped)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a file system inside the content needs root (CI runs as root)";
    const MountCase& c = GetParam();
    AcceptanceHome home;
    const std::string t = home.Tree();
    const std::string mnt = t + "/mnt";
    for (const std::string& folder : {t + "/sub", mnt})
        ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755)) << folder;
    CTempAgentHome::WriteFile(t + "/sub/a.txt", "on the content's own file system");
    CTempAgentHome::WriteFile(t + "/top.txt", "top");
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();

    std::string said, stderrText;
    const int code = ScanInPrivateMount(home, mnt, [&]() {
        ::mkdir((mnt + "/in").c_str(), 0755);
        CTempAgentHome::WriteFile(mnt + "/in/b.txt", "on the mounted file system");
        CTempAgentHome::WriteFile(mnt + "/c.txt", "on the mounted file system too");
        return std::string();
    }, c.options, said, &stderrText);
    if (code == kNoMount)
        GTEST_SKIP() << "cannot mount a tmpfs in a mount namespace of its own: " << said;
    ASSERT_EQ(0, code) << said;
    ASSERT_TRUE(Contains(said, "scan phase finished")) << said;
    EXPECT_TRUE(home.FailureLines().empty()) << testing::PrintToString(home.FailureLines());

    // Which collect file holds each item; every item at most once over all files.
    std::map<std::string, std::string> fileOf;
    for (const auto& file : home.CollectedPathsByFile(1))
        for (const auto& item : file.second)
        {
            EXPECT_EQ(1, item.second) << item.first << " in " << file.first;
            EXPECT_TRUE(fileOf.emplace(item.first, file.first).second) << item.first << " in two collect files";
        }
    const std::vector<std::string> own = {t, t + "/sub", t + "/sub/a.txt", t + "/top.txt"};
    const std::vector<std::string> mounted = {mnt, mnt + "/in", mnt + "/in/b.txt", mnt + "/c.txt"};
    for (const std::string& path : own)
    {
        ASSERT_EQ(1u, fileOf.count(path)) << path;
        EXPECT_EQ(fileOf.at(t), fileOf.at(path)) << path;
    }
    const std::string image = CTempAgentHome::ReadFile(home.Results() + "/DCTmp.qdf");
    const std::string mountConfig = CTempAgentHome::ReadFile(home.Results() + "/MountConfig.xml");
    const std::string log = CTempAgentHome::ReadFile(home.Home() + "/Log/skerro.log");
    if (c.mountScanned)
    {
        // The mount point and everything below it, together in a collect file of their own.
        for (const std::string& path : mounted)
        {
            ASSERT_EQ(1u, fileOf.count(path)) << path;
            EXPECT_EQ(fileOf.at(mnt), fileOf.at(path)) << path;
            EXPECT_TRUE(Contains(image, "|" + path + "|")) << path << "\n" << image;
        }
        EXPECT_NE(fileOf.at(t), fileOf.at(mnt));
        EXPECT_TRUE(Contains(mountConfig, "mountPath=\"" + mnt + "\"")) << mountConfig;
        EXPECT_TRUE(Contains(mountConfig, "/" + fileOf.at(mnt) + "<")) << mountConfig;
        EXPECT_FALSE(Contains(stderrText, "mounts skipped")) << stderrText;
        EXPECT_FALSE(Contains(stderrText, "not scanned")) << stderrText;
    }
    else
    {
        // The walk stops at the mount point (itself not recorded) and it gets no pass of its own.
        for (const auto& item : fileOf)
            EXPECT_FALSE(IsAtOrUnder(item.first, mnt)) << item.first << " collected in " << item.second;
        EXPECT_FALSE(Contains(image, "|" + mnt)) << image;
        EXPECT_FALSE(Contains(mountConfig, mnt)) << mountConfig;
        EXPECT_TRUE(Contains(log, "Mount path " + mnt + "/ is not scanned")) << log;
        // The person running the job is told on the terminal, in the summary: which mount was
        // left out, and what that costs against an earlier backup that had it.
        EXPECT_TRUE(Contains(stderrText, "  mounts skipped    1 not scanned, as the job does not follow mount points: "
                                         "their files are in this backup only where a followed link leads to "
                                         "them, the others count as deleted against an earlier backup that had "
                                         "them\n    " + mnt + "\n"))
            << stderrText;
    }
    size_t onMount = 0;
    for (const auto& item : fileOf)
        onMount += IsAtOrUnder(item.first, mnt) ? 1 : 0;
    AcceptanceHome::Outcome(std::string(c.name) + ": " + std::to_string(fileOf.size() - onMount) +
                            " items of the content in " + fileOf.at(t) + ", " + std::to_string(onMount) +
                            " of the tmpfs at <tree>/mnt" + (onMount ? " in " + fileOf.at(mnt) : ""));
}

INSTANTIATE_TEST_SUITE_P(Options, AcceptanceMountPoint,
                         ::testing::Values(MountCase{"without -skipMountPath", {}, true},
                                           MountCase{"with -skipMountPath", {"-skipMountPath"}, false}),
                         [](const ::testing::TestParamInfo<MountCase>& info) {
                             return std::string(info.param.mountScanned ? "Followed" : "Skipped");
                         });
}  // namespace

namespace
{
// Where jobs follow links, a link root made in the content that leads onto the mounted file system
// or into a bind mount of the content (outside it, not recursive):
//  - onto the mount: when the scan takes the mount as a volume of its own, the link's target is
//    covered by that pass and the link is kept as a link (its files were collected twice); when the
//    mount is skipped, the link is what leads the scan there, and its target is walked once;
//  - into the bind mount, below which lies the folder the mount inside the content hides: the
//    content's walk never read that folder (it met the mount), so its files are walked through the
//    link, not taken for covered (they went missing);
//  - to the bind mount itself, from the content (the bind mount shows the link again): the bind
//    mount is walked once, and the link met there is kept as a link (it was walked again on every
//    pass until the passes ran out, exit 5).
TEST_P(AcceptanceMountPoint, ALinkOntoAMountIsWalkedOnceAndOnlyWhereNoWalkReadIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a file system inside the content needs root (CI runs as root)";
    const MountCase& c = GetParam();
    enum ELink { eOntoTheMount, eBelowTheBindMount, eToTheBindMount };
    for (const ELink kind : {eOntoTheMount, eBelowTheBindMount, eToTheBindMount})
    {
        SCOPED_TRACE(kind == eOntoTheMount ? "a link onto the mount"
                     : kind == eBelowTheBindMount ? "a link into a bind mount of the content"
                                                  : "a link to a bind mount of the content");
        const bool bBind = kind != eOntoTheMount;
        AcceptanceHome home;
        const std::string t = home.Tree();
        const std::string mnt = t + "/mnt";
        const std::string bind = home.Base() + "/view";
        for (const std::string& folder : {t + "/sub", mnt, bind})
            ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755)) << folder;
        CTempAgentHome::WriteFile(t + "/sub/a.txt", "on the content's own file system");
        CTempAgentHome::WriteFile(mnt + "/hidden.txt", "below the mount point, hidden by the mount");
        const std::string target = kind == eOntoTheMount ? mnt + "/in" : kind == eBelowTheBindMount ? bind + "/mnt" : bind;
        ASSERT_EQ(0, ::symlink(target.c_str(), (t + "/lnk").c_str())) << std::strerror(errno);
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        ASSERT_EQ(home.Admin({"setting", "set", "--section", "FileSystemAgent", "nBackupSymLinkData=1"}), 0) << home.Err();

        std::string said;
        const int code = ScanInPrivateMount(home, mnt, [&]() {
            ::mkdir((mnt + "/in").c_str(), 0755);
            CTempAgentHome::WriteFile(mnt + "/in/b.txt", "on the mounted file system");
            // Not recursive: below view/mnt lies the content's own folder, not the tmpfs.
            if (bBind && ::mount(t.c_str(), bind.c_str(), nullptr, MS_BIND, nullptr) != 0)
                return std::string("bind mount: ") + std::strerror(errno);
            return std::string();
        }, c.options, said);
        if (code == kNoMount)
            GTEST_SKIP() << "cannot mount in a mount namespace of its own: " << said;
        ASSERT_EQ(0, code) << said;

        std::map<std::string, int> collected = home.CollectedPaths(1);
        const std::string all = testing::PrintToString(collected);
        EXPECT_EQ(1, collected[t + "/sub/a.txt"]) << said;  // the control
        EXPECT_EQ(1, collected[t + "/lnk"]) << "the link itself";
        EXPECT_EQ(0, collected[mnt + "/hidden.txt"]) << all;
        if (kind == eToTheBindMount)
        {
            EXPECT_EQ(1, collected[bind + "/sub/a.txt"]) << all;
            EXPECT_EQ(1, collected[bind + "/lnk"]) << all;
            continue;
        }
        if (kind == eBelowTheBindMount)
        {
            EXPECT_EQ(1, collected[bind + "/mnt/hidden.txt"]) << all;
            EXPECT_EQ(c.mountScanned ? 1 : 0, collected[mnt + "/in/b.txt"]) << all;
            continue;
        }
        int times = 0;
        for (const auto& item : collected)
            if (item.first.size() >= 6 && item.first.compare(item.first.size() - 6, 6, "/b.txt") == 0)
                times += item.second;
        EXPECT_EQ(1, times) << all;
        if (c.mountScanned)
            EXPECT_EQ(1, collected[mnt + "/in/b.txt"]) << all;
    }
}

// A file system mounted in a link target, and a link that leads into a folder of that mount: the
// folder is walked in a pass of its own, and the mount itself in another, whichever comes first.
// On the SQLite road the mount's walk was taken as done (the change store holds the folders above
// the roots it recorded, and so the mount point itself), and what lay on the mount beside the
// folder was never collected (exit 0, no failure).
TEST(AcceptanceMountInALinkTarget, AMountALinkLeadsIntoIsWalkedWhole)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a file system inside the content needs root (CI runs as root)";
    for (const char* setting : {"", "nUseSQLiteDirchange=1"})
    {
        SCOPED_TRACE(*setting ? "SQLite change store" : "flat image");
        AcceptanceHome home;
        const std::string t = home.Tree();
        const std::string mnt = t + "/t1/m";
        for (const char* folder : {"data", "data/d", "t1", "t1/m"})
            ASSERT_EQ(0, ::mkdir((t + "/" + folder).c_str(), 0755)) << folder;
        CTempAgentHome::WriteFile(t + "/t1/k.txt", "in the link target");
        ASSERT_EQ(0, ::symlink((t + "/t1").c_str(), (t + "/data/L1").c_str()));
        ASSERT_EQ(0, ::symlink((mnt + "/sub").c_str(), (t + "/data/d/L2").c_str()));
        ASSERT_TRUE(home.DefineClient()) << home.Err();
        for (const std::string& each : {std::string("nBackupSymLinkData=1"), std::string(setting)})
            if (!each.empty())
                ASSERT_EQ(home.Admin({"setting", "set", "--section", "FileSystemAgent", each}), 0) << home.Err();
        ASSERT_EQ(home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17", "--content", t + "/data"}), 0)
            << home.Err();
        std::string said;
        const int code = ScanInPrivateMount(home, mnt, [&]() {
            ::mkdir((mnt + "/sub").c_str(), 0755);
            CTempAgentHome::WriteFile(mnt + "/sub/y.txt", "in the folder the link leads to");
            CTempAgentHome::WriteFile(mnt + "/z.txt", "on the mount, beside that folder");
            return std::string();
        }, {}, said);
        if (code == kNoMount)
            GTEST_SKIP() << "cannot mount in a mount namespace of its own: " << said;
        ASSERT_EQ(0, code) << said;
        std::map<std::string, int> collected = home.CollectedPaths(1);
        const std::string all = testing::PrintToString(collected);
        EXPECT_EQ(1, collected[t + "/t1/k.txt"]) << all;  // the control
        EXPECT_EQ(1, collected[mnt + "/sub/y.txt"]) << all;
        EXPECT_EQ(1, collected[mnt + "/z.txt"]) << all;
    }
}
}  // namespace
