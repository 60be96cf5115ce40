#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Base/CAtomicFileWriter.h"
#include "Base/CStateFileSet.h"
#include "Platform/TrueUp/TrueUpStateManager.h"
#include "support/CTempAgentHome.h"

// The state files a job hands on (true-up state, filter record) are held while the job runs and
// written together at its end: the job reads back what it saved, nothing reaches the disk before
// the commit, every file is synced before any is renamed, and a job that never commits leaves
// the earlier job's files as they were.
namespace
{
// The order of the syncs and renames a commit makes (the syncs run side by side).
std::mutex g_callsLock;
std::vector<std::string>& Calls()
{
    static std::vector<std::string> calls;
    return calls;
}
void Note(const std::string& call)
{
    std::lock_guard<std::mutex> guard(g_callsLock);
    Calls().push_back(call);
}
int WatchedSync(int fd)
{
    Note("sync");
    return ::fsync(fd);
}
int WatchedRename(const char* from, const char* to)
{
    Note(std::string("rename ") + (strrchr(to, '/') + 1));
    return ::rename(from, to);
}

class StateFileSetTest : public ::testing::Test
{
protected:
    StateFileSetTest() : home("skerro_statefileset")
    {
        state = home.Path() + "/TrueupState.qdf";
        filters = home.Path() + "/FilterTot.qdf";
    }
    ~StateFileSetTest() override
    {
        CStateFileSet::Discard();
        CAtomicFileWriter::SetOpsForTest(nullptr);
    }

    CTempAgentHome home;
    std::string state, filters;
};
} // namespace

TEST_F(StateFileSetTest, HeldUntilCommitThenWrittenTogether)
{
    CTempAgentHome::WriteFile(filters, "earlier\n");
    CStateFileSet::Begin();
    TrueUpStateManager saved(41, 40, 1, 1234, false, false);
    ASSERT_FALSE(saved.SaveStatetoDoc(state).IsError());
    ASSERT_FALSE(CStateFileSet::Write(filters, "first\n").IsError());
    ASSERT_FALSE(CStateFileSet::Write(filters, "[Filters]\n/tmp\n").IsError()); // the later write wins

    // Nothing on the disk yet; the job reads back what it saved.
    EXPECT_FALSE(CTempAgentHome::Exists(state));
    EXPECT_EQ("earlier\n", CTempAgentHome::ReadFile(filters));
    TrueUpStateManager loaded;
    ASSERT_FALSE(loaded.LoadStateFromDoc(state).IsError());
    EXPECT_EQ(41, loaded.GetJobId());
    EXPECT_EQ(1234u, loaded.GetRefTime());

    static const CAtomicFileWriter::SOps ops = {&WatchedSync, &WatchedRename};
    Calls().clear();
    CAtomicFileWriter::SetOpsForTest(&ops);
    ASSERT_FALSE(CStateFileSet::Commit().IsError());
    CAtomicFileWriter::SetOpsForTest(nullptr);
    const std::vector<std::string> expected = {"sync", "sync", "rename FilterTot.qdf", "rename TrueupState.qdf"};
    EXPECT_EQ(expected, Calls());

    EXPECT_EQ("[Filters]\n/tmp\n", CTempAgentHome::ReadFile(filters));
    TrueUpStateManager reread;
    ASSERT_FALSE(reread.LoadStateFromDoc(state).IsError());
    EXPECT_EQ(41, reread.GetJobId());
    struct stat status;
    ASSERT_EQ(0, ::stat(state.c_str(), &status));
    EXPECT_EQ(0640u, status.st_mode & 07777);
    EXPECT_EQ((std::vector<std::string>{"FilterTot.qdf", "TrueupState.qdf"}), CTempAgentHome::ListNames(home.Path()));

    // Closed by the commit: a later write goes straight to the disk.
    EXPECT_FALSE(CStateFileSet::IsOpen());
    ASSERT_FALSE(CStateFileSet::Write(filters, "after\n").IsError());
    EXPECT_EQ("after\n", CTempAgentHome::ReadFile(filters));
}

TEST_F(StateFileSetTest, NeverCommittedLeavesTheEarlierFiles)
{
    CTempAgentHome::WriteFile(filters, "earlier\n");
    CStateFileSet::Begin();
    ASSERT_FALSE(CStateFileSet::Write(filters, "this job\n").IsError());
    ASSERT_FALSE(CStateFileSet::Write(state, "<TrueUpState/>\n").IsError());
    CStateFileSet::Discard();
    EXPECT_EQ("earlier\n", CTempAgentHome::ReadFile(filters));
    EXPECT_EQ((std::vector<std::string>{"FilterTot.qdf"}), CTempAgentHome::ListNames(home.Path()));
    std::string held;
    EXPECT_FALSE(CStateFileSet::Read(filters, held));

    // A set a job left open is dropped by the next job's Begin, never written by its commit.
    CStateFileSet::Begin();
    ASSERT_FALSE(CStateFileSet::Write(state, "<TrueUpState/>\n").IsError());
    CStateFileSet::Begin();
    ASSERT_FALSE(CStateFileSet::Commit().IsError());
    EXPECT_FALSE(CTempAgentHome::Exists(state));
}

TEST_F(StateFileSetTest, FileThatCannotBeWrittenFailsTheCommitTheOthersAreWritten)
{
    CStateFileSet::Begin();
    ASSERT_FALSE(CStateFileSet::Write(home.Path() + "/missing/FilterTot.qdf", "x\n").IsError());
    ASSERT_FALSE(CStateFileSet::Write(state, "<TrueUpState/>\n").IsError());
    CZuError error = CStateFileSet::Commit();
    ASSERT_TRUE(error.IsError());
    EXPECT_NE(std::string::npos, error.AsString().find("missing/FilterTot.qdf"));
    EXPECT_EQ("<TrueUpState/>\n", CTempAgentHome::ReadFile(state));
    EXPECT_EQ((std::vector<std::string>{"TrueupState.qdf"}), CTempAgentHome::ListNames(home.Path()));
}
