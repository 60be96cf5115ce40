#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <thread>

#include "Base/FXErrorUtil.h"
#include "Platform/ScanEngine/CScanArbiter.h"
#include "Platform/ScanEngine/CWalkProgress.h"
#include "WalkerTestSupport.h"

using namespace walkertest;

namespace
{
std::multiset<std::string> AsMultiset(const std::vector<std::string>& paths)
{
    return std::multiset<std::string>(paths.begin(), paths.end());
}

struct WalkMode
{
    const char* name;
    bool folderLevel;
    int maxWorkers;
};

class OddTreeTest : public ::testing::TestWithParam<WalkMode>
{
};
}

// The walk delivers exactly the entries find lists, each once: the content root, names with
// blanks, newlines, leading dashes and bytes that are not UTF-8, the path longer than 4096 bytes,
// special files and symbolic links (as items, never followed).
TEST_P(OddTreeTest, VisitsExactlyWhatFindLists)
{
    CTempDir temp;
    ASSERT_FALSE(temp.Path().empty());
    std::string root = temp.Path() + "/tree";
    if (!MakeOddTree(root))
        GTEST_SKIP() << "python3 or the tree generator is not available";
    std::vector<std::string> expected;
    ASSERT_TRUE(ListWithFind(root, expected));

    ScanRun run;
    if (GetParam().folderLevel)
    {
        run.bag->Write("EnableFolderLevelMultithread", true);
        run.bag->Write("MaxWorkers", int32_t(GetParam().maxWorkers));
    }
    CZuError error = run.Run({root}, 4);
    ASSERT_FALSE(error.IsError()) << error.AsString();
    EXPECT_EQ(run.manager->GetFinalStatus(), 0);

    std::multiset<std::string> seen = run.callback->items->Paths();
    EXPECT_EQ(seen.size(), expected.size());
    EXPECT_EQ(seen, AsMultiset(expected));
    EXPECT_EQ(run.callback->failures->Count(), 0u);

    bool longPath = false, badBytes = false, newline = false;
    std::map<std::string, Record> byPath;
    for (const Record& record : run.callback->items->Records())
    {
        byPath[record.source] = record;
        longPath = longPath || record.source.size() > 4096;
        badBytes = badBytes || record.source.find("bad\xff\xfe" "bytes") != std::string::npos;
        newline = newline || record.source.find("new\nline") != std::string::npos;
    }
    EXPECT_TRUE(longPath);
    EXPECT_TRUE(badBytes);
    EXPECT_TRUE(newline);

    // Status data is the entry's own (lstat): links are links, sizes are the files' sizes.
    EXPECT_TRUE(S_ISLNK(byPath[root + "/odd/sym-loop"].mode));
    EXPECT_TRUE(S_ISLNK(byPath[root + "/odd/sym-dangling"].mode));
    EXPECT_TRUE(S_ISFIFO(byPath[root + "/odd/fifo"].mode));
    EXPECT_TRUE(S_ISDIR(byPath[root + "/odd/empty"].mode));
    EXPECT_EQ(byPath[root + "/odd/sparse"].size, 1ull << 30);
    EXPECT_EQ(byPath[root + "/odd/linked.2"].size, 16u);
    for (const std::string& path : seen)
        EXPECT_EQ(path.find("/sym-loop/"), std::string::npos) << "followed a symbolic link";
}

INSTANTIATE_TEST_SUITE_P(Walker, OddTreeTest,
                         ::testing::Values(WalkMode{"OneThread", false, 1}, WalkMode{"FolderLevel", true, 4}),
                         [](const ::testing::TestParamInfo<WalkMode>& info) { return std::string(info.param.name); });

// Several work units on fewer threads than asked for: never more threads than units, every item
// once, one output handler per thread and unit.
TEST(WalkerThreads, SeveralUnitsAreSharedOutButNeverOverstaffed)
{
    CTempDir temp;
    std::vector<std::string> roots;
    size_t expected = 0;
    for (int unit = 0; unit < 3; ++unit)
    {
        std::string root = temp.Path() + "/unit" + std::to_string(unit);
        mkdir(root.c_str(), 0755);
        for (int d = 0; d < 5; ++d)
        {
            std::string folder = root + "/d" + std::to_string(d);
            mkdir(folder.c_str(), 0755);
            for (int f = 0; f < 20; ++f)
                WriteFile(folder + "/f" + std::to_string(f));
        }
        roots.push_back(root);
        expected += 1 + 5 + 5 * 20;
    }
    ScanRun run;
    ASSERT_FALSE(run.Run(roots, 16).IsError());
    std::vector<Record> records = run.callback->items->Records();
    EXPECT_EQ(records.size(), expected);
    std::multiset<std::string> paths = run.callback->items->Paths();
    EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()).size(), expected);
    std::set<std::thread::id> threads;
    for (const Record& record : records)
        threads.insert(record.thread);
    EXPECT_LE(threads.size(), 3u);
    EXPECT_LE(run.callback->handlerRequests.load(), 3);
    for (const std::string& root : roots)
        EXPECT_EQ(run.manager->GetWorkUnitMap().at(root)->GetStatistics().items.load(), expected / 3);
}

// Folder-level multithreading: one content path is walked by several threads, each entry once.
TEST(WalkerThreads, FolderLevelMultithreadingSharesOneContentPath)
{
    CTempDir temp;
    std::string root = temp.Path() + "/one";
    mkdir(root.c_str(), 0755);
    size_t expected = 1;
    for (int a = 0; a < 8; ++a)
    {
        std::string top = root + "/a" + std::to_string(a);
        mkdir(top.c_str(), 0755);
        ++expected;
        for (int b = 0; b < 8; ++b)
        {
            std::string folder = top + "/b" + std::to_string(b);
            mkdir(folder.c_str(), 0755);
            ++expected;
            for (int f = 0; f < 10; ++f)
                WriteFile(folder + "/f" + std::to_string(f));
            expected += 10;
        }
    }
    ScanRun run;
    run.bag->Write("EnableFolderLevelMultithread", true);
    run.bag->Write("MaxWorkers", int32_t(4));
    run.callback->items->hook = MakeHandOffHook(run.callback, root);
    ASSERT_FALSE(run.Run({root}, 1).IsError());
    std::vector<Record> records = run.callback->items->Records();
    EXPECT_EQ(records.size(), expected);
    std::multiset<std::string> paths = run.callback->items->Paths();
    EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()).size(), expected);
    std::set<std::thread::id> threads;
    for (const Record& record : records)
        threads.insert(record.thread);
    EXPECT_GT(threads.size(), 1u);
    EXPECT_LE(threads.size(), 4u);
}

// A content path inside another content path is its own work unit; the outer walk leaves it out:
// a folder, a file or a link (a file was delivered twice). Another name of the same file (a hard
// link) is an item of its own, delivered by the outer walk.
TEST(WalkerUnits, NestedContentPathsAreScannedOnce)
{
    CTempDir temp;
    std::string outer = temp.Path() + "/outer";
    std::string inner = outer + "/inner";
    mkdir(outer.c_str(), 0755);
    mkdir(inner.c_str(), 0755);
    WriteFile(outer + "/a");
    WriteFile(inner + "/b");
    WriteFile(outer + "/c");
    ASSERT_EQ(link((outer + "/c").c_str(), (outer + "/hard").c_str()), 0);
    ASSERT_EQ(symlink("a", (outer + "/l").c_str()), 0);
    ScanRun run;
    ASSERT_FALSE(run.Run({outer, inner, outer + "/c", outer + "/l"}, 4).IsError());
    std::multiset<std::string> expected = {outer, outer + "/a", inner, inner + "/b", outer + "/c", outer + "/hard",
                                           outer + "/l"};
    EXPECT_EQ(run.callback->items->Paths(), expected);
}

// Content paths that differ only in letter case are different folders here: both are scanned.
TEST(WalkerUnits, PathsDifferingInCaseAreBothScanned)
{
    CTempDir temp;
    std::string upper = temp.Path() + "/Data";
    std::string lower = temp.Path() + "/data";
    mkdir(upper.c_str(), 0755);
    mkdir(lower.c_str(), 0755);
    WriteFile(upper + "/x");
    WriteFile(lower + "/y");
    ScanRun run;
    ASSERT_FALSE(run.Run({upper, lower}, 2).IsError());
    EXPECT_EQ(run.manager->GetWorkUnitMap().size(), 1u);
    std::multiset<std::string> expected = {upper, upper + "/x", lower, lower + "/y"};
    EXPECT_EQ(run.callback->items->Paths(), expected);
}

// Content exceptions, filters and filter exceptions of the work unit.
TEST(WalkerUnits, FiltersLeaveItemsOutAndExceptionsBringThemBack)
{
    CTempDir temp;
    std::string root = temp.Path() + "/r";
    for (const char* folder : {"", "/skip", "/skip/deep", "/filtered", "/filtered/keep", "/filtered/drop", "/plain"})
        mkdir((root + folder).c_str(), 0755);
    WriteFile(root + "/skip/deep/f");
    WriteFile(root + "/filtered/keep/k");
    WriteFile(root + "/filtered/drop/d");
    WriteFile(root + "/plain/p");

    ScanRun run;
    ASSERT_FALSE(run.manager->AssignSourceWorkUnit(root).IsError());
    std::list<std::string> exceptions = {root + "/skip"};
    std::list<std::string> filters = {root + "/filtered"};
    std::list<std::string> filterExceptions = {root + "/filtered/keep"};
    std::list<std::string> none;
    ASSERT_FALSE(run.manager->FinalizeWorkUnits(exceptions, filters, filterExceptions, none, none).IsError());
    ASSERT_FALSE(run.callback->SetScannerConfigurationBag(run.bag).IsError());
    CScanArbiter arbiter(1, 1, run.callback);
    ASSERT_FALSE(arbiter.Run(run.manager).IsError());
    std::multiset<std::string> expected = {root, root + "/filtered/keep", root + "/filtered/keep/k", root + "/plain",
                                           root + "/plain/p"};
    EXPECT_EQ(run.callback->items->Paths(), expected);
}

// What the walk has seen is told as it goes (the progress line of a file-system scan shows it):
// every delivered item once, and the bytes of the regular files among them, on one thread and
// on several.
TEST(WalkProgressTest, CountsEveryItemAndTheBytesOfItsFiles)
{
    for (int threads : {1, 4})
    {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        CTempDir temp;
        ASSERT_FALSE(temp.Path().empty());
        const std::string root = temp.Path() + "/tree";
        ASSERT_EQ(0, ::mkdir(root.c_str(), 0755));
        uint64_t bytes = 0;
        for (int d = 0; d < 5; ++d)
        {
            const std::string folder = root + "/d" + std::to_string(d);
            ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755));
            for (int f = 0; f < 7; ++f)
            {
                const std::string text(size_t(d * 100 + f + 1), 'x');
                WriteFile(folder + "/f" + std::to_string(f), text);
                bytes += text.size();
            }
        }
        ASSERT_EQ(0, ::symlink("d0/f0", (root + "/link").c_str()));
        uint64_t itemsBefore = 0, bytesBefore = 0;
        CWalkProgress::Read(itemsBefore, bytesBefore);
        ScanRun run;
        CZuError error = run.Run({root}, threads);
        ASSERT_FALSE(error.IsError()) << error.AsString();
        uint64_t itemsAfter = 0, bytesAfter = 0;
        CWalkProgress::Read(itemsAfter, bytesAfter);
        EXPECT_EQ(run.callback->items->Paths().size(), itemsAfter - itemsBefore);
        EXPECT_EQ(1u + 5u + 35u + 1u, itemsAfter - itemsBefore);
        EXPECT_EQ(bytes, bytesAfter - bytesBefore);
    }
}
