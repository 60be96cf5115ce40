#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <memory>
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

namespace
{
// The file whose sync or rename the hooks below make fail ("" none).
std::string g_failSyncOf, g_failRenameOf;
std::string NameOfDescriptor(int fd)
{
    char link[PATH_MAX] = {};
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(proc.c_str(), link, sizeof(link) - 1);
    const std::string path(link, n > 0 ? size_t(n) : 0);
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // "<name>.tmp.XXXXXX": the target's name.
    const size_t tmp = name.rfind(".tmp.");
    return tmp == std::string::npos ? name : name.substr(0, tmp);
}
int FailingSync(int fd)
{
    Note("sync");
    if (!g_failSyncOf.empty() && NameOfDescriptor(fd) == g_failSyncOf)
    {
        errno = EIO;
        return -1;
    }
    return ::fsync(fd);
}
int FailingRename(const char* from, const char* to)
{
    const std::string name = strrchr(to, '/') + 1;
    Note("rename " + name);
    if (name == g_failRenameOf)
    {
        errno = EIO;
        return -1;
    }
    return ::rename(from, to);
}
} // namespace

// The work files finished after the walk go in place with the state files as one step: held
// contents and writers handed over with their content in a temporary file. Whatever step fails
// (or a job that ends before the commit), each file under its name is either its whole new
// content or the earlier one, never a part, and no temporary file is left.
TEST_F(StateFileSetTest, EachFileIsWholeOrTheEarlierWhateverStepFails)
{
    struct Case
    {
        const char* what;
        const char* failSync;
        const char* failRename;
        bool commit;
    };
    const Case cases[] = {
        {"all written", "", "", true},
        {"sync of a held file fails", "split_config", "", true},
        {"sync of a handed-over writer fails", "scan_Failures.qdf", "", true},
        {"rename of a held file fails", "", "FilterTot.qdf", true},
        {"rename of a handed-over writer fails", "", "scan_Failures.qdf", true},
        {"the job ends before the commit", "", "", false},
    };
    const std::vector<std::string> names = {"FilterTot.qdf", "scan_Failures.qdf", "split_config"};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (const std::string& name : names)
            CTempAgentHome::WriteFile(home.Path() + "/" + name, "earlier " + name + "\n");
        CStateFileSet::Begin();
        ASSERT_FALSE(CStateFileSet::Write(home.Path() + "/FilterTot.qdf", "new FilterTot.qdf\n").IsError());
        ASSERT_FALSE(CStateFileSet::Write(home.Path() + "/split_config", "new split_config\n").IsError());
        std::unique_ptr<CAtomicFileWriter> ptrWriter(new CAtomicFileWriter(home.Path() + "/scan_Failures.qdf"));
        ASSERT_FALSE(ptrWriter->Open().IsError());
        ASSERT_FALSE(ptrWriter->Write("new scan_Failures.qdf\n").IsError());
        ASSERT_TRUE(CStateFileSet::Defer(ptrWriter));
        EXPECT_FALSE(ptrWriter);
        // Nothing in place before the commit.
        for (const std::string& name : names)
            EXPECT_EQ("earlier " + name + "\n", CTempAgentHome::ReadFile(home.Path() + "/" + name));

        g_failSyncOf = c.failSync;
        g_failRenameOf = c.failRename;
        static const CAtomicFileWriter::SOps ops = {&FailingSync, &FailingRename};
        Calls().clear();
        CAtomicFileWriter::SetOpsForTest(&ops);
        CZuError error = c.commit ? CStateFileSet::Commit() : CZuError::Success();
        if (!c.commit)
            CStateFileSet::Discard();
        CAtomicFileWriter::SetOpsForTest(nullptr);

        const std::string failed = std::string(c.failSync) + c.failRename;
        EXPECT_EQ(!failed.empty(), error.IsError()) << error.AsString();
        if (!failed.empty())
            EXPECT_NE(std::string::npos, error.AsString().find(failed)) << error.AsString();
        for (const std::string& name : names)
        {
            const bool bNew = c.commit && name != failed;
            EXPECT_EQ((bNew ? "new " : "earlier ") + name + "\n", CTempAgentHome::ReadFile(home.Path() + "/" + name))
                << name;
        }
        EXPECT_EQ(names, CTempAgentHome::ListNames(home.Path()));
        if (c.commit)
        {
            // Every file synced before the first rename; a file whose sync failed is not renamed.
            const std::vector<std::string>& calls = Calls();
            ASSERT_EQ(c.failSync[0] ? 5u : 6u, calls.size()) << testing::PrintToString(calls);
            for (size_t i = 0; i < calls.size(); ++i)
                EXPECT_EQ(i < 3, calls[i] == "sync") << testing::PrintToString(calls);
        }
    }
    g_failSyncOf.clear();
    g_failRenameOf.clear();
}

// A writer handed over while no job's set is open stays with its caller, who commits it.
TEST_F(StateFileSetTest, DeferWithoutAnOpenSetLeavesTheWriterToTheCaller)
{
    std::unique_ptr<CAtomicFileWriter> ptrWriter(new CAtomicFileWriter(state));
    ASSERT_FALSE(ptrWriter->Open().IsError());
    ASSERT_FALSE(ptrWriter->Write("<TrueUpState/>\n").IsError());
    EXPECT_FALSE(CStateFileSet::Defer(ptrWriter));
    ASSERT_TRUE(ptrWriter);
    ASSERT_FALSE(ptrWriter->Commit().IsError());
    EXPECT_EQ("<TrueUpState/>\n", CTempAgentHome::ReadFile(state));
}
