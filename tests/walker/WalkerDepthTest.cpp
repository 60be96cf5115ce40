// Deep trees: paths longer than the walk's limit are failure items with ENAMETOOLONG and nothing
// below them is read; folders closed on the way down are reached again from below.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <map>
#include <memory>

#include "Platform/ScanEngine/CWalkContext.h"
#include "WalkerTestSupport.h"
#include "support/CFolderChain.h"

using namespace walkertest;

namespace
{
const size_t kLimit = CWalkContext::kMaxPathLength;

// Below root: a chain of long names down to a folder whose path is two bytes short of the limit,
// which holds the file "ab" (limit + 1 bytes) and the folder "a" (the limit), which holds the
// folder "b" (limit + 2), which holds "c" and, in it, the file "d".
struct EdgeTree
{
    explicit EdgeTree(const std::string& root) : chain(root)
    {
        const size_t edge = kLimit - 2;
        size_t levels = (edge - root.size() - 2 + 255) / 256;  // the last name keeps 1 to 255 bytes
        ok = chain.Add(std::string(255, 'n'), levels - 1) &&
             chain.Add(std::string(edge - root.size() - 256 * (levels - 1) - 1, 'm')) && chain.AddFile("ab", "x");
        folder = chain.Path(chain.Depth());
        ok = ok && folder.size() == edge && chain.Add("a") && chain.Add("b") && chain.Add("c") && chain.AddFile("d", "x");
    }
    CFolderChain chain;
    std::string folder;
    bool ok = false;
};
}

TEST(WalkerPathLength, EntriesBeyondTheLimitAreFailuresAndNothingBelowThemIsRead)
{
    CTempDir temp;
    const std::string root = temp.Path() + "/tree";
    ASSERT_EQ(0, mkdir(root.c_str(), 0755));
    EdgeTree tree(root);
    ASSERT_TRUE(tree.ok);
    const std::string& folder = tree.folder;

    for (int threads : {1, 4})
    {
        SCOPED_TRACE("threads " + std::to_string(threads));
        ScanRun run;
        run.bag->Write("EnableFolderLevelMultithread", threads > 1);
        run.bag->Write("MaxWorkers", int32_t(threads));
        ASSERT_FALSE(run.Run({root}, 1).IsError());

        // Up to the limit, byte-exact: the chain, the folder and "a" (the limit itself).
        std::multiset<std::string> items = run.callback->items->Paths();
        EXPECT_EQ(items.size(), tree.chain.Depth() - 1);  // the tree's root in, "b" and "c" out
        EXPECT_EQ(items.count(folder), 1u);
        EXPECT_EQ(items.count(folder + "/a"), 1u);
        for (const std::string& path : items)
            EXPECT_LE(path.size(), kLimit);

        // Beyond it: one failure each for "ab" and "b", with their type; "c" and "d" never read.
        std::map<std::string, Record> failures;
        for (const Record& record : run.callback->failures->Records())
            failures[record.source] = record;
        ASSERT_EQ(failures.size(), 2u);
        ASSERT_EQ(failures.count(folder + "/ab"), 1u);
        ASSERT_EQ(failures.count(folder + "/a/b"), 1u);
        EXPECT_EQ(failures[folder + "/ab"].bagError, ENAMETOOLONG);
        EXPECT_TRUE(S_ISREG(failures[folder + "/ab"].mode));
        EXPECT_EQ(failures[folder + "/a/b"].bagError, ENAMETOOLONG);
        EXPECT_TRUE(S_ISDIR(failures[folder + "/a/b"].mode));
    }
}

// A branch deeper than the open folders a thread keeps, with a second sub-folder at every level,
// walked first into the deep one. Coming back up, each closed level is opened again from the
// level below it ("..", one call), not by its names from the top: the walk still reaches every
// sibling after the top folder was renamed. (By names, each level would cost a call per level
// above it, the square of the depth in all.)
TEST(WalkerDepth, ClosedFoldersAreOpenedAgainFromBelow)
{
    CTempDir temp;
    const std::string root = temp.Path() + "/tree";
    ASSERT_EQ(0, mkdir(root.c_str(), 0755));
    const int depth = 200;  // above the most open folders a thread keeps (64)
    std::string path = root;
    std::string top;
    for (int level = 0; level < depth; ++level)
    {
        ASSERT_EQ(0, mkdir((path + "/x").c_str(), 0755));
        ASSERT_EQ(0, mkdir((path + "/y").c_str(), 0755));
        // Down into the one listed first, so that its sibling is left for the way back.
        DIR* dir = opendir(path.c_str());
        ASSERT_NE(nullptr, dir);
        std::string first;
        while (const dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
            {
                first = entry->d_name;
                break;
            }
        closedir(dir);
        path += "/" + first;
        if (level == 0)
            top = path;
    }

    ScanRun run;
    bool renamed = false;
    run.callback->items->hook = [&](const CItemPtr& ptrItem) {
        if (ptrItem->GetLocalFullyQualifiedItemName() == path)
            renamed = rename(top.c_str(), (root + "/renamed").c_str()) == 0;
        return CZuError::Success();
    };
    ASSERT_FALSE(run.Run({root}, 1).IsError());
    EXPECT_TRUE(renamed);
    EXPECT_EQ(size_t(1 + 2 * depth), run.callback->items->Count());
    EXPECT_EQ(0u, run.callback->failures->Count());
}
