#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Platform/ScanEngine/CStatusBatch.h"
#include "WalkerTestSupport.h"

using namespace walkertest;

namespace
{
// The items of a one-thread walk of the long-path pass (a pass that leaves no long paths for
// later), in the order they were delivered.
std::vector<Record> WalkLongPathPass(const std::string& root, bool bPlain)
{
    CStatusBatch::ForcePlainReads(bPlain);
    ScanRun run;
    run.bag->Write("ProcessLongPaths", false);
    const CZuError error = run.Run({root}, 1);
    CStatusBatch::ForcePlainReads(false);
    EXPECT_FALSE(error.IsError()) << error.AsString();
    EXPECT_EQ(run.manager->GetFinalStatus(), 0);
    EXPECT_EQ(run.callback->failures->Count(), 0u);
    return run.callback->items->Records();
}
}

// The pass's one thread reads its status in batches through io_uring where the kernel allows
// it, or one entry at a time: both give the same items with the same status, in the same order,
// and exactly what find lists (odd names, a path longer than 4096 bytes, links not followed).
TEST(WalkerStatusBatch, BatchedAndPlainReadsGiveTheSameItemsInOrder)
{
    {
        CStatusBatch probe;
        if (!probe.IsBatched())
            GTEST_SKIP() << "io_uring status reads are not available here: both walks would read one entry at a time";
    }
    CTempDir temp;
    ASSERT_FALSE(temp.Path().empty());
    const std::string root = temp.Path() + "/tree";
    if (!MakeOddTree(root))
        GTEST_SKIP() << "python3 or the tree generator is not available";
    // A folder of more entries than one batch, so that batches follow each other.
    const std::string wide = root + "/wide";
    ASSERT_EQ(0, mkdir(wide.c_str(), 0755));
    for (size_t f = 0; f < 3 * CStatusBatch::kDepth + 5; ++f)
        WriteFile(wide + "/f" + std::to_string(f));
    std::vector<std::string> expected;
    ASSERT_TRUE(ListWithFind(root, expected));

    const std::vector<Record> batched = WalkLongPathPass(root, false);
    const std::vector<Record> plain = WalkLongPathPass(root, true);
    ASSERT_EQ(expected.size(), batched.size());
    ASSERT_EQ(batched.size(), plain.size());
    for (size_t i = 0; i < batched.size(); ++i)
    {
        EXPECT_EQ(plain[i].source, batched[i].source) << i;
        EXPECT_EQ(plain[i].local, batched[i].local) << i;
        EXPECT_EQ(plain[i].mode, batched[i].mode) << plain[i].source;
        EXPECT_EQ(plain[i].size, batched[i].size) << plain[i].source;
        EXPECT_EQ(plain[i].error, batched[i].error) << plain[i].source;
    }
    std::multiset<std::string> seen;
    for (const Record& record : batched)
        seen.insert(record.source);
    EXPECT_EQ(std::multiset<std::string>(expected.begin(), expected.end()), seen);
}

// A batch answers every field as fstatat does (devices, times to the nanosecond, special files,
// links not followed), and a name that is gone with fstatat's error.
TEST(WalkerStatusBatch, ABatchAnswersAsFstatatDoes)
{
    CTempDir temp;
    const std::string root = temp.Path() + "/tree";
    if (!MakeOddTree(root))
        GTEST_SKIP() << "python3 or the tree generator is not available";
    const std::string folder = root + "/odd";
    DIR* dir = opendir(folder.c_str());
    ASSERT_NE(nullptr, dir);
    std::vector<std::string> names{"/dev/null", "gone"};
    for (struct dirent* entry = readdir(dir); entry; entry = readdir(dir))
        names.push_back(entry->d_name);
    closedir(dir);
    ASSERT_GT(names.size(), 8u);
    std::vector<const char*> pointers;
    for (const std::string& name : names)
        pointers.push_back(name.c_str());
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (bool bPlain : {false, true})
    {
        SCOPED_TRACE(bPlain ? "plain" : "batched");
        CStatusBatch::ForcePlainReads(bPlain);
        CStatusBatch batch;
        CStatusBatch::ForcePlainReads(false);
        batch.Read(fd, pointers.data(), pointers.size());
        for (size_t i = 0; i < names.size(); ++i)
        {
            struct stat expected, actual;
            const int expectedError = fstatat(fd, names[i].c_str(), &expected, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
            ASSERT_EQ(expectedError, batch.Result(i, actual)) << names[i];
            if (expectedError != 0)
                continue;
            EXPECT_EQ(expected.st_dev, actual.st_dev) << names[i];
            EXPECT_EQ(expected.st_ino, actual.st_ino) << names[i];
            EXPECT_EQ(expected.st_mode, actual.st_mode) << names[i];
            EXPECT_EQ(expected.st_nlink, actual.st_nlink) << names[i];
            EXPECT_EQ(expected.st_uid, actual.st_uid) << names[i];
            EXPECT_EQ(expected.st_gid, actual.st_gid) << names[i];
            EXPECT_EQ(expected.st_rdev, actual.st_rdev) << names[i];
            EXPECT_EQ(expected.st_size, actual.st_size) << names[i];
            EXPECT_EQ(expected.st_blocks, actual.st_blocks) << names[i];
            EXPECT_EQ(expected.st_mtim.tv_sec, actual.st_mtim.tv_sec) << names[i];
            EXPECT_EQ(expected.st_mtim.tv_nsec, actual.st_mtim.tv_nsec) << names[i];
            EXPECT_EQ(expected.st_ctim.tv_sec, actual.st_ctim.tv_sec) << names[i];
            EXPECT_EQ(expected.st_ctim.tv_nsec, actual.st_ctim.tv_nsec) << names[i];
            EXPECT_EQ(expected.st_atim.tv_sec, actual.st_atim.tv_sec) << names[i];
        }
        struct stat status;
        EXPECT_EQ(ENOENT, batch.Result(1, status));
    }
    close(fd);
}
