// The read-ahead of a one-thread walk: it stays a bounded number of folders ahead of the walker,
// reads every real folder of the tree and nothing through a symbolic link, and stops at once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "Platform/ScanEngine/CFolderReadAhead.h"
#include "WalkerTestSupport.h"

using namespace walkertest;

namespace
{
// root, a chain a/b/c/d/e (files at each level), a sibling branch s/t, and a link "l" to a
// folder outside the tree that holds three folders of its own: 8 real folders with the root.
struct ReadAheadTree
{
    explicit ReadAheadTree(const std::string& base) : root(base + "/tree")
    {
        std::string path = root;
        EXPECT_EQ(0, mkdir(path.c_str(), 0755));
        for (const char* name : {"a", "b", "c", "d", "e"})
        {
            path += std::string("/") + name;
            EXPECT_EQ(0, mkdir(path.c_str(), 0755));
            WriteFile(path + "/f1");
            WriteFile(path + "/f2");
        }
        EXPECT_EQ(0, mkdir((root + "/s").c_str(), 0755));
        EXPECT_EQ(0, mkdir((root + "/s/t").c_str(), 0755));
        const std::string outside = base + "/outside";
        EXPECT_EQ(0, mkdir(outside.c_str(), 0755));
        for (const char* name : {"/x", "/y", "/z"})
            EXPECT_EQ(0, mkdir((outside + name).c_str(), 0755));
        EXPECT_EQ(0, symlink(outside.c_str(), (root + "/l").c_str()));
    }
    static constexpr uint64_t kFolders = 8;
    std::string root;
};
}  // namespace

TEST(WalkerReadAhead, StaysBoundedAheadOfTheWalkerAndReadsOnlyRealFolders)
{
    CTempDir temp;
    ReadAheadTree tree(temp.Path());
    struct Case
    {
        uint64_t ahead;
    };
    for (const Case& c : {Case{1}, Case{3}})
    {
        CFolderReadAhead readAhead({tree.root}, c.ahead);
        ASSERT_TRUE(readAhead.Start());
        // The walker has listed nothing: the helper reads `ahead` folders and waits.
        EXPECT_EQ(c.ahead, readAhead.WaitWaitingOrDone()) << c.ahead;
        readAhead.Listed();
        readAhead.Listed();
        EXPECT_EQ(c.ahead + 2, readAhead.WaitWaitingOrDone()) << c.ahead;
        for (uint64_t i = 0; i < 2 * ReadAheadTree::kFolders; ++i)
            readAhead.Listed();
        // Done: every real folder once; the linked folder and those in it are not read.
        EXPECT_EQ(ReadAheadTree::kFolders, readAhead.WaitWaitingOrDone()) << c.ahead;
    }
}

TEST(WalkerReadAhead, StopsWhileWaitingForTheWalkerAndWithoutAStart)
{
    CTempDir temp;
    ReadAheadTree tree(temp.Path());
    {
        CFolderReadAhead readAhead({tree.root}, 2);
        ASSERT_TRUE(readAhead.Start());
        EXPECT_EQ(2u, readAhead.WaitWaitingOrDone());
        readAhead.Stop();  // returns: the helper was woken and ended
        readAhead.Stop();
        readAhead.Listed();  // after the end: nothing happens
    }
    {
        CFolderReadAhead neverStarted({tree.root}, 2);
    }
    {
        // A root that is not there, or is a file: nothing read past it, and the helper ends.
        CFolderReadAhead missing({temp.Path() + "/none", tree.root + "/a/f1"}, 100);
        ASSERT_TRUE(missing.Start());
        EXPECT_EQ(2u, missing.WaitWaitingOrDone());
    }
}
