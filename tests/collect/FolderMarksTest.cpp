#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Platform/ScanEngine/CFolderMarks.h"
#include "Platform/ScanEngine/CPathCacheRecord.h"

namespace
{
struct SPathLess
{
    bool operator()(const std::string& a, const std::string& b) const { return CPathCacheRecord::ComparePaths(a, b) < 0; }
};

// The plain model: every folder above a recorded one is recorded; a folder is listed when some
// set recorded it and none collected it.
struct SModel
{
    std::set<std::string, SPathLess> recorded;
    std::set<std::string, SPathLess> collected;

    void Record(const std::string& path, bool bCollected)
    {
        std::string canonical;
        size_t start = 1;
        while (start <= path.size())
        {
            size_t end = path.find('/', start);
            if (end == std::string::npos)
                end = path.size();
            if (end > start)
            {
                recorded.insert(canonical.empty() ? std::string("/") : canonical);
                canonical += "/" + path.substr(start, end - start);
            }
            start = end + 1;
        }
        if (canonical.empty())
            canonical = "/";
        recorded.insert(canonical);
        if (bCollected)
            collected.insert(canonical);
    }
    std::vector<std::string> NotCollected() const
    {
        std::vector<std::string> out;
        for (const std::string& path : recorded)
            if (!collected.count(path))
                out.push_back(path);
        return out;
    }
};

std::vector<std::string> Listed(const std::vector<CFolderMarks*>& sets)
{
    std::vector<std::string> out;
    CFolderMarks::ForEachNotCollected(sets, [&](const std::string& path) { out.push_back(path); });
    return out;
}
}  // namespace

TEST(FolderMarksTest, ListsRecordedAndImpliedFoldersThatNoSetCollected)
{
    struct SCase
    {
        const char* name;
        std::vector<std::pair<std::string, bool>> marks;  // path, collected
        std::vector<std::string> expected;               // in the path order
    };
    const std::vector<SCase> cases = {
        {"folders above a collected one", {{"/srv/data", true}}, {"/", "/srv"}},
        {"a parent recorded, then collected", {{"/a/b", false}, {"/a/b", true}}, {"/", "/a"}},
        {"collected first, recorded as a parent later", {{"/a", true}, {"/a", false}, {"/a/b/c", false}},
         {"/", "/a/b", "/a/b/c"}},
        {"neighbours that are no parent of each other", {{"/a b", true}, {"/a/x", true}, {"/a", true}, {"/a-", false}},
         {"/", "/a-"}},
        {"empty components and a trailing slash", {{"//srv//data/", true}, {"/srv/", true}}, {"/"}},
        {"the root collected", {{"/", true}, {"/x/y", true}}, {"/x"}},
        {"not absolute: left out", {{"relative/path", false}, {"", false}}, {}},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        CFolderMarks marks;
        for (const auto& mark : test.marks)
            marks.Record(mark.first, mark.second);
        EXPECT_EQ(Listed({&marks}), test.expected);
    }
}

// Many marks over several runs and several sets (a folder collected in one set, recorded in
// another), against the plain model.
TEST(FolderMarksTest, RunsAndSetsMergeAsOneModel)
{
    SModel model;
    CFolderMarks sets[3];
    unsigned seed = 11;
    auto next = [&seed]() { return seed = seed * 1103515245u + 12345u; };
    const char* names[] = {"a", "b", "a b", "a-b", "ab", "\xff", "c"};
    for (size_t i = 0; i < 3 * CFolderMarks::kBufferMarks; ++i)
    {
        std::string path = "/top";
        const unsigned depth = next() % 5;
        for (unsigned k = 0; k < depth; ++k)
            path += std::string("/") + names[(next() >> 8) % 7] + std::to_string((next() >> 8) % 4);
        const bool bCollected = (next() >> 8) % 3 != 0;
        CFolderMarks& set = sets[(next() >> 8) % 3];
        set.Record(path, bCollected);
        model.Record(path, bCollected);
        if (set.IsBufferFull())
            set.AddRun(CFolderMarks::Sort(set.TakeBuffer()));
    }
    EXPECT_EQ(Listed({&sets[0], &sets[1], &sets[2]}), model.NotCollected());
}

TEST(FolderMarksTest, RecordedCountHoldsImpliedFoldersOnceAndClearForgets)
{
    CFolderMarks marks;
    marks.Record("/a/b/c", true);
    marks.Record("/a/b/d", false);
    marks.Record("/a/b/c", false);
    EXPECT_EQ(marks.RecordedCount(), 5u);  // "/", "/a", "/a/b", "/a/b/c", "/a/b/d"
    marks.Clear();
    EXPECT_EQ(marks.RecordedCount(), 0u);
    EXPECT_TRUE(Listed({&marks}).empty());
}

// What the marks are for: a full scan's folders, each collected, take a few bytes each rather
// than a path each, and leave only the folders above the scanned one to list.
TEST(FolderMarksTest, ManyFoldersTakeFewBytesEach)
{
    CFolderMarks marks;
    const size_t nFolders = 4 * CFolderMarks::kBufferMarks;
    auto record = [&](size_t first, size_t last) {
        for (size_t i = first; i < last; ++i)
        {
            if (i % 64 == 0)
                marks.Record("/srv/src/d" + std::to_string(i / 64), true);
            marks.Record("/srv/src/d" + std::to_string(i / 64) + "/d" + std::to_string(i % 64), true);
            if (marks.IsBufferFull())
                marks.AddRun(CFolderMarks::Sort(marks.TakeBuffer()));
        }
    };
    // The buffer's room is the same at any size: what grows is the runs.
    record(0, nFolders);
    const size_t nFirst = marks.MemoryBytes();
    record(nFolders, 2 * nFolders);
    EXPECT_LT(marks.MemoryBytes() - nFirst, nFolders * 8);
    EXPECT_EQ(Listed({&marks}), (std::vector<std::string>{"/", "/srv", "/srv/src"}));
}
