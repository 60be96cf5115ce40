#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Base/CAtomicFileWriter.h"
#include "Base/CStateFileSet.h"
#include "Platform/ScanEngine/CFlatCollectFile.h"
#include "support/CTempAgentHome.h"

// A collect file that several steps after the walk finish (closed, ancestor lines appended, the
// results folder's entries appended) is handed to the job's set of work files between the steps:
// it is synced and renamed once, with the job's other files, holds every step's lines, and its
// name keeps the earlier job's file until then.
namespace
{
std::mutex g_lock;
std::vector<std::string> g_renamed;
int WatchedRename(const char* from, const char* to)
{
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_renamed.push_back(strrchr(to, '/') + 1);
    }
    return ::rename(from, to);
}

class CollectFileHandOverTest : public ::testing::Test
{
protected:
    CollectFileHandOverTest() : home("skerro_handover")
    {
        collect = home.Path() + "/CollectTot1.qdf";
        CTempAgentHome::WriteFile(collect, "earlier\n");
        CStateFileSet::Begin();
        static const CAtomicFileWriter::SOps ops = {&::fsync, &WatchedRename};
        CAtomicFileWriter::SetOpsForTest(&ops);
        g_renamed.clear();
    }
    ~CollectFileHandOverTest() override
    {
        CStateFileSet::Discard();
        CAtomicFileWriter::SetOpsForTest(nullptr);
    }
    size_t RenamesOfCollect() const
    {
        std::lock_guard<std::mutex> guard(g_lock);
        size_t n = 0;
        for (const std::string& name : g_renamed)
            n += name == "CollectTot1.qdf";
        return n;
    }

    CTempAgentHome home;
    std::string collect;
};
} // namespace

// The group's writer, a second writer of the same name (the results folder's) and the group's
// writer again each append to the one file; nothing is in place before the commit, which renames
// it once; the split form holds only for the file its own writer handed over unchanged.
TEST_F(CollectFileHandOverTest, StepsAppendToTheHeldFileWhichGoesInPlaceOnce)
{
    CFlatCollectFile group(1, collect, "w");
    group.SetWriteSizes(false);
    ASSERT_FALSE(group.RawWriteItem("/walked", 0).IsError());
    ASSERT_FALSE(CFlatCollectFile::ClosePassWithJobFiles({&group}).IsError());
    EXPECT_EQ("earlier\n", CTempAgentHome::ReadFile(collect));
    EXPECT_EQ(std::vector<std::string>{collect}, CStateFileSet::HeldPaths());

    // The compaction reopens the group's own file: still in the split form.
    ASSERT_FALSE(group.Open("a").IsError());
    EXPECT_TRUE(group.IsInSplitForm());
    ASSERT_FALSE(group.RawWriteItem("/ancestor", 0).IsError());
    ASSERT_FALSE(group.CloseWithJobFiles().IsError());

    // The results folder's writer appends to the same held file.
    CFlatCollectFile results(1, collect, "a");
    ASSERT_FALSE(results.GetOpenError().IsError()) << results.GetOpenError().AsString();
    EXPECT_EQ(strlen("/walked\n/ancestor\n"), results.tellp());
    ASSERT_FALSE(results.RawWriteItem("%SCFILES%/results", 0).IsError());
    ASSERT_FALSE(results.CloseWithJobFiles().IsError());
    EXPECT_EQ("earlier\n", CTempAgentHome::ReadFile(collect));
    EXPECT_EQ(0u, RenamesOfCollect());

    // Another writer added lines since the group's writer handed it over: no longer its form.
    ASSERT_FALSE(group.Open("a").IsError());
    EXPECT_FALSE(group.IsInSplitForm());
    ASSERT_FALSE(group.CloseWithJobFiles().IsError());

    ASSERT_FALSE(CStateFileSet::Commit().IsError());
    EXPECT_EQ("/walked\n/ancestor\n%SCFILES%/results\n", CTempAgentHome::ReadFile(collect));
    EXPECT_EQ(1u, RenamesOfCollect());
    EXPECT_EQ(std::vector<std::string>{"CollectTot1.qdf"}, CTempAgentHome::ListNames(home.Path()));
}

// What else a step may do with a held file: a step that reads it by its name closes it again (in
// place at once, as the split's rewrite needs it), a new file of the name replaces it, and a file
// dropped (found empty) is not put in place. Either way no temporary file is left.
TEST_F(CollectFileHandOverTest, HeldFileClosedInPlaceReplacedOrDropped)
{
    struct Case
    {
        const char* what;
        const char* expected;   // under the name after the job's commit
        size_t renames;         // of the collect file in all
    };
    const Case cases[] = {
        {"closed for a reader of the name", "/walked\n", 1},
        {"opened anew", "/anew\n", 1},
        {"dropped", "earlier\n", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CTempAgentHome::WriteFile(collect, "earlier\n");
        CStateFileSet::Begin();
        g_renamed.clear();
        CFlatCollectFile group(1, collect, "w");
        ASSERT_FALSE(group.RawWriteItem("/walked", 0).IsError());
        ASSERT_FALSE(group.CloseWithJobFiles().IsError());
        const std::string what = c.what;
        if (what == "closed for a reader of the name")
        {
            ASSERT_FALSE(group.Close().IsError());
            EXPECT_EQ("/walked\n", CTempAgentHome::ReadFile(collect));
            EXPECT_TRUE(CStateFileSet::HeldPaths().empty());
        }
        else if (what == "opened anew")
        {
            ASSERT_FALSE(group.Open("w").IsError());
            ASSERT_FALSE(group.RawWriteItem("/anew", 0).IsError());
            ASSERT_FALSE(group.CloseWithJobFiles().IsError());
        }
        else
            EXPECT_TRUE(CStateFileSet::Drop(collect));
        ASSERT_FALSE(CStateFileSet::Commit().IsError());
        EXPECT_EQ(c.expected, CTempAgentHome::ReadFile(collect));
        EXPECT_EQ(c.renames, RenamesOfCollect());
        EXPECT_EQ(std::vector<std::string>{"CollectTot1.qdf"}, CTempAgentHome::ListNames(home.Path()));
    }
}
