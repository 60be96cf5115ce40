// The delete job over content that reaches its files in unusual ways: one file system through
// several mount points (its quota counts each file once), a content path that is a symbolic link
// (followed exactly where the backup of the subclient follows it, so the job deletes from what the
// backup backs up), and content paths with pattern characters in their names (the folder of that
// name, for the backup and the delete job alike).
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "MountedRun.h"
#include "Base/FXString.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "support/CArchiveTestTree.h"

namespace
{
const int64_t kOld = CArchiveTestTree::kOldTime;

std::vector<std::string> DeleteRules(const std::string& high)
{
    return {"deleteFilesWithoutBackup=yes",   "diskCleanupRuleFlags=4",      "diskCleanupHighPercent=" + high,
            "diskCleanupLowPercent=" + high,  "diskCleanupAccessedDays=30",  "diskCleanupModifiedDays=30"};
}

// Defines the subclient 2:17 over these content paths with the delete rules.
::testing::AssertionResult DefineDeleteSubclient(AcceptanceHome& home, const std::vector<std::string>& content,
                                                 const std::string& high = "100")
{
    if (!home.DefineClient())
        return ::testing::AssertionFailure() << home.Err();
    std::vector<std::string> arguments = {"subclient", "add", "--client", "c1", "--app", "2:17"};
    for (const std::string& path : content)
        arguments.insert(arguments.end(), {"--content", path});
    for (const std::string& rule : DeleteRules(high))
        arguments.insert(arguments.end(), {"--option", rule});
    if (home.Admin(arguments) != 0)
        return ::testing::AssertionFailure() << home.Err();
    return ::testing::AssertionSuccess();
}

// The paths the job's delete logs name with code 0 (removed), with how often each is named.
std::map<std::string, int> Removed(const AcceptanceHome& home, long long jobId)
{
    std::map<std::string, int> removed;
    std::error_code error;
    const std::string folder = home.Home() + "/JobResults/jobs/" + std::to_string(jobId);
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->path().filename().string().compare(0, 7, "backup_") == 0)
            for (const std::string& line : CTempAgentHome::ReadLines(it->path().string()))
            {
                const std::vector<std::string> fields = FXString::Split(line, "|");
                if (fields.size() == 3 && fields[2] == "0")
                    ++removed[decodeFileName(fields[0])];
            }
    return removed;
}

// The regular files among the items a full backup of the subclient collects.
std::set<std::string> BackedUpFiles(const AcceptanceHome& home)
{
    std::set<std::string> files;
    for (const auto& entry : home.CollectedPaths(1))
    {
        struct stat status;
        if (lstat(entry.first.c_str(), &status) == 0 && S_ISREG(status.st_mode))
            files.insert(entry.first);
    }
    return files;
}

std::string SummaryLine(const std::string& err, const std::string& label)
{
    const size_t at = err.find("\n  " + label + " ");
    return at == std::string::npos ? std::string() : err.substr(at + 1, err.find('\n', at + 1) - at - 1);
}
}  // namespace

// A 10 MiB file system holding 20 old files of 100 KiB, reached through two or three mount points
// of the content (each a content path). The watermarks ask for 90%
// free, which takes 10 of the files: exactly 10 go, whichever path the scan meets each on first,
// and the others stay for the quota (the 10 that go show that every path reaches eligible files).
TEST(AcceptanceArchiveDeleteContentPaths, OneFileSystemThroughSeveralMountPointsCountsEachFileOnce)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a file system needs root (CI runs as root)";
    struct Row
    {
        const char* name;
        std::vector<std::string> content;  // below the tree; "m1" holds the file system
        std::vector<std::pair<std::string, std::string>> binds;  // from, to (below the tree)
    };
    const Row rows[] = {
        {"two mount points", {"m1", "m2"}, {{"m1", "m2"}}},
        {"three mount points", {"m1", "m2", "m3"}, {{"m1", "m2"}, {"m1", "m3"}}},
    };
    long long jobId = 8200;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        ++jobId;
        AcceptanceHome home;
        CArchiveTestTree tree("quota");
        ASSERT_FALSE(tree.Path().empty());
        std::vector<std::string> content;
        for (const std::string& path : row.content)
        {
            content.push_back(tree.At(path));
            std::filesystem::create_directories(content.back());
        }
        ASSERT_TRUE(DefineDeleteSubclient(home, content, "90"));
        CTempAgentHome::WriteFile(home.Home() + "/settings.ini", "[FileSystemAgent]\nDeleteFileJob=1\n");
        const SMountedRun run = RunWithMounts(
            [&]() -> std::string {
                if (::mount("tmpfs", tree.At("m1").c_str(), "tmpfs", 0, "size=10m,mode=0700") != 0)
                    return std::string("cannot mount a tmpfs: ") + std::strerror(errno);
                for (int i = 0; i < 20; ++i)
                {
                    const std::string name = std::string("m1/d") + (i < 9 ? "0" : "") + std::to_string(i + 1) + "/f.bin";
                    tree.MakeFile(name, 102400, kOld, kOld);
                }
                for (const auto& bind : row.binds)
                {
                    std::filesystem::create_directories(tree.At(bind.second));
                    const std::string failed = BindMount(tree.At(bind.first), tree.At(bind.second), false);
                    if (!failed.empty())
                        return failed;
                }
                return std::string();
            },
            [&](std::string& out, std::string& err) {
                const int code = home.Scan(jobId, 2, {"-stub"});
                err = home.Err();
                // What is left on the file system, which goes with the run.
                for (int i = 0; i < 20; ++i)
                {
                    const std::string name = std::string("m1/d") + (i < 9 ? "0" : "") + std::to_string(i + 1) + "/f.bin";
                    out += CTempAgentHome::Exists(tree.At(name)) ? "+" : "-";
                }
                return code;
            });
        if (run.skipped)
            GTEST_SKIP() << run.why;
        ASSERT_EQ("", run.why);
        ASSERT_EQ(0, run.code) << run.err;
        EXPECT_EQ(10, std::count(run.out.begin(), run.out.end(), '-')) << run.out << "\n" << run.err;
        const std::map<std::string, int> removed = Removed(home, jobId);
        EXPECT_EQ(10u, removed.size()) << testing::PrintToString(removed);
        EXPECT_EQ("  files deleted     10", SummaryLine(run.err, "files deleted")) << run.err;
        if (!::testing::Test::HasFailure())
            AcceptanceHome::Outcome(std::string(row.name) + ": " + SummaryLine(run.err, "files kept"));
    }
}

// A content path that is a symbolic link (directly, or through a link on the way to its target):
// where the backup follows links (the agent setting nBackupSymLinkData), the delete job deletes
// exactly the old files the backup backs up below it; where the backup keeps the link as a link,
// both leave what is below it, and a link the backup may not follow (its owner is not the
// target's) is not followed either (both list it with their failures). The control beside
// the link, in a plain content folder, goes every time.
TEST(AcceptanceArchiveDeleteContentPaths, SymbolicLinkContentIsFollowedWhereTheBackupFollowsIt)
{
    struct Row
    {
        const char* name;
        bool backupFollows;
        bool otherOwner;   // the link belongs to another account than its target
        bool followed;     // what the backup does
    };
    const Row rows[] = {
        {"the backup follows links", true, false, true},
        {"the backup keeps links", false, false, false},
        {"a link of another owner", true, true, false},
    };
    long long jobId = 8300;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        if (row.otherOwner && ::geteuid() != 0)
            GTEST_SKIP() << "giving a link to another account needs root";
        CArchiveTestTree tree("symlinked");
        ASSERT_FALSE(tree.Path().empty());
        const std::set<std::string> behind = {tree.MakeControlFile("real/a.bin"), tree.MakeControlFile("real/sub/b.bin")};
        const std::string control = tree.MakeControlFile("plain/control.bin");
        // "link" leads to "real"; "hop" leads to it through "mid", a link itself.
        std::filesystem::create_directory_symlink(tree.At("real"), tree.At("link"));
        std::filesystem::create_directory_symlink("real", tree.At("mid"));
        std::filesystem::create_directory_symlink("mid", tree.At("hop"));
        if (row.otherOwner)
            for (const char* link : {"link", "mid", "hop"})
                ASSERT_EQ(0, ::lchown(tree.At(link).c_str(), 65534, 65534)) << std::strerror(errno);
        for (const std::vector<std::string>& content : {std::vector<std::string>{"link", "plain"}, {"hop", "plain"}})
        {
            SCOPED_TRACE(content[0]);
            for (const std::string& path : behind)
                tree.MakeControlFile(path.substr(tree.Path().size() + 1));
            tree.MakeControlFile("plain/control.bin");
            AcceptanceHome each;
            ASSERT_TRUE(DefineDeleteSubclient(each, {tree.At(content[0]), tree.At(content[1])}));
            CTempAgentHome::WriteFile(each.Home() + "/settings.ini", std::string("[FileSystemAgent]\nDeleteFileJob=1\n") +
                                                                         (row.backupFollows ? "nBackupSymLinkData=1\n" : ""));
            // A link the backup may not follow is a failure of the backup, which goes on (exit 5).
            ASSERT_EQ(row.otherOwner ? 5 : 0, each.Scan(++jobId, 1)) << each.Err();
            if (row.otherOwner)
                EXPECT_TRUE(AcceptanceHome::AnyLineHas(each.FailureLines(), "is not followed to another owner's files"))
                    << AcceptanceHome::Joined(each.FailureLines());
            const std::set<std::string> backedUp = BackedUpFiles(each);
            ASSERT_TRUE(backedUp.count(control)) << testing::PrintToString(backedUp);
            for (const std::string& path : behind)
                EXPECT_EQ(row.followed, backedUp.count(path) == 1) << path;

            ASSERT_EQ(row.otherOwner ? 5 : 0, each.Scan(++jobId, 2, {"-stub"})) << each.Err();
            std::set<std::string> removed;
            for (const auto& entry : Removed(each, jobId))
                removed.insert(entry.first);
            EXPECT_EQ(backedUp, removed) << each.Err();
            EXPECT_FALSE(CTempAgentHome::Exists(control));
            for (const std::string& path : behind)
                EXPECT_NE(row.followed, CTempAgentHome::Exists(path)) << path;
        }
    }
}

// Content paths whose folder names hold pattern characters ("a[..]b", "x [..]") name those
// folders: the backup collects their files and the delete job deletes them. "a.b", which the
// pattern would match, is no content and keeps its file.
TEST(AcceptanceArchiveDeleteContentPaths, ContentPathWithBracketsIsThatFolder)
{
    AcceptanceHome home;
    CArchiveTestTree tree("brackets");
    ASSERT_FALSE(tree.Path().empty());
    const std::set<std::string> files = {tree.MakeControlFile("a[..]b/old.bin"), tree.MakeControlFile("a[..]b/deep/older.bin"),
                                         tree.MakeControlFile("x [..]/old.bin")};
    const std::string lookalike = tree.MakeControlFile("a.b/old.bin");
    ASSERT_TRUE(DefineDeleteSubclient(home, {tree.At("a[..]b"), tree.At("x [..]")}));
    CTempAgentHome::WriteFile(home.Home() + "/settings.ini", "[FileSystemAgent]\nDeleteFileJob=1\n");

    ASSERT_EQ(0, home.Scan(8401, 1)) << home.Err();
    EXPECT_EQ(files, BackedUpFiles(home));
    ASSERT_EQ(0, home.Scan(8402, 2, {"-stub"})) << home.Err();
    for (const std::string& path : files)
        EXPECT_FALSE(CTempAgentHome::Exists(path)) << path;
    EXPECT_TRUE(CTempAgentHome::Exists(lookalike));
    std::set<std::string> removed;
    for (const auto& entry : Removed(home, 8402))
        removed.insert(entry.first);
    EXPECT_EQ(files, removed);
}
