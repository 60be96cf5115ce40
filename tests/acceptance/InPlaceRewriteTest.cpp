// Items rewritten in place between a full scan and an incremental of a subclient that selects
// without the change time (unixCtime=false), on both roads (the flat image and the SQLite change
// store): a file written over with another size and its older times put back (cp -p over an
// existing file: the same inode), the other name of a hard-linked file so rewritten, and a
// symbolic link made again with a target of another length and its older times put back (on the
// inode it had, or on another one: the selection is asserted either way). Neither time tells them;
// the size kept beside the identity does. A file whose modification time moved is the control the
// time rule takes; an unchanged file stays out. The next incremental, with nothing changed,
// collects none of them again.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "AcceptanceHome.h"

namespace
{
const time_t kOld = 946684800;  // 2000-01-01: older than any reference time

void Write(const std::string& path, const std::string& text) { CTempAgentHome::WriteFile(path, text); }

void SetOld(const std::string& path)
{
    const timespec times[2] = {{kOld, 0}, {kOld, 0}};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW)) << path << ": " << strerror(errno);
}

struct stat Status(const std::string& path)
{
    struct stat st = {};
    EXPECT_EQ(0, ::lstat(path.c_str(), &st)) << path << ": " << strerror(errno);
    return st;
}

// cp -p over an existing file: the same inode written over with `text`, then its times put back
// through the descriptor it was written through.
void RewriteInPlaceKeepingTimes(const std::string& path, const std::string& text)
{
    const struct stat before = Status(path);
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    ASSERT_LE(0, fd) << path << ": " << strerror(errno);
    const bool bWritten = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    const timespec times[2] = {before.st_atim, before.st_mtim};
    const bool bTimes = ::futimens(fd, times) == 0;
    ::close(fd);
    ASSERT_TRUE(bWritten && bTimes) << path << ": " << strerror(errno);
    const struct stat after = Status(path);
    ASSERT_EQ(before.st_ino, after.st_ino) << path;
    ASSERT_NE(before.st_size, after.st_size) << path;
    ASSERT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec) << path;
}

// A symbolic link made again with another target, its older times put back.
void RemakeLinkKeepingTimes(const std::string& path, const std::string& target)
{
    const struct stat before = Status(path);
    ASSERT_EQ(0, ::unlink(path.c_str())) << path << ": " << strerror(errno);
    ASSERT_EQ(0, ::symlink(target.c_str(), path.c_str())) << path << ": " << strerror(errno);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW)) << path << ": " << strerror(errno);
    ASSERT_NE(before.st_size, Status(path).st_size) << path;
}

struct SRoad
{
    const char* name;
    bool bSQLite;
};

const SRoad kRoads[] = {{"Flat", false}, {"SQLite", true}};

class AcceptanceInPlaceRewrite : public ::testing::TestWithParam<SRoad>
{
protected:
    void SetUp() override
    {
        t = home.Tree();
        d = t + "/data";
        ASSERT_EQ(0, ::mkdir(d.c_str(), 0755));
        ASSERT_EQ(0, ::mkdir((d + "/sub").c_str(), 0755));
        Write(d + "/unchanged", "unchanged");
        Write(d + "/rewritten", "the older version");
        Write(d + "/linked", "a file of two names");
        ASSERT_EQ(0, ::link((d + "/linked").c_str(), (d + "/sub/other_name").c_str())) << strerror(errno);
        ASSERT_EQ(0, ::symlink("target-a", (d + "/link").c_str())) << strerror(errno);
        Write(d + "/touched", "touched");
        for (const char* name : {"/unchanged", "/rewritten", "/linked", "/link", "/touched", "/sub", ""})
            SetOld(d + name);
        ASSERT_TRUE(home.DefineSubclient({"--option", "unixCtime=false"})) << home.Err();
        if (GetParam().bSQLite)
            Write(home.Home() + "/settings.ini", "[FileSystemAgent]\nnUseSQLiteDirchange=1\n");
        AcceptanceHome::LetTheSecondPass();
    }

    AcceptanceHome home;
    std::string t;
    std::string d;
};

TEST_P(AcceptanceInPlaceRewrite, IncrementalCollectsWhatWasRewrittenWithItsTimesPutBack)
{
    ASSERT_EQ(0, home.Scan(8101, 1)) << home.Err();
    ASSERT_TRUE(home.FinishBackupPhase(8101, 1)) << home.Err();
    // The fixture is eligible: the full collects every item of it.
    const std::vector<std::string> items = {"/rewritten", "/linked", "/sub/other_name", "/link", "/touched", "/unchanged"};
    const std::map<std::string, int> full = home.CollectedPaths(1);
    for (const std::string& item : items)
        ASSERT_EQ(1u, full.count(d + item)) << "the full did not collect " << item;

    RewriteInPlaceKeepingTimes(d + "/rewritten", "the newer version, longer than the older");
    RewriteInPlaceKeepingTimes(d + "/linked", "shorter");
    RemakeLinkKeepingTimes(d + "/link", "a-longer-target-b");
    // The control: a modification time that moved, which the time rule takes.
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, (d + "/touched").c_str(), nullptr, 0)) << strerror(errno);
    ASSERT_FALSE(HasFatalFailure());
    AcceptanceHome::LetTheSecondPass();

    ASSERT_EQ(0, home.Scan(8102, 2, {"-incimage"})) << home.Err();
    const std::map<std::string, int> inc = home.CollectedPaths(2);
    for (const char* item : {"/touched", "/rewritten", "/linked", "/sub/other_name", "/link"})
        EXPECT_EQ(1u, inc.count(d + item)) << "not collected: " << item;
    EXPECT_EQ(0u, inc.count(d + "/unchanged"));

    // The incremental's image keeps the new sizes: nothing changed since, nothing is collected again.
    ASSERT_TRUE(home.FinishBackupPhase(8102, 2)) << home.Err();
    ASSERT_EQ(0, home.Scan(8103, 2, {"-incimage"})) << home.Err();
    std::vector<std::string> again;
    for (const auto& entry : home.CollectedPaths(2))
        if (entry.first.compare(0, d.size() + 1, d + "/") == 0)
            again.push_back(entry.first);
    EXPECT_TRUE(again.empty()) << "collected again without a change:\n" << AcceptanceHome::Joined(again);
    AcceptanceHome::Outcome(std::string(GetParam().name) + ": " + std::to_string(inc.size()) + " items collected");
}

INSTANTIATE_TEST_SUITE_P(Acceptance, AcceptanceInPlaceRewrite, ::testing::ValuesIn(kRoads),
                         [](const ::testing::TestParamInfo<SRoad>& info) { return std::string(info.param.name); });
}  // namespace
