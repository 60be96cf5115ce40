#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Base/CAgentHome.h"
#include "Platform/TrueUp/CTrueUpIndexList.h"
#include "Scan/Unix/CUnixTrueUpJobHandle.h"
#include "trueup/TrueUpFixture.h"

using namespace trueup;

// The true-up state file tells the next job whether the index is to be queried and whether the
// true-up image is ready, and the client cache of a cloud laptop whether its true-up is done. A
// step whose record cannot be kept fails: the next job would otherwise act on what an earlier job
// left there.
namespace
{
// Every rename over this name fails (the commit of a whole-file write); others are the system's.
std::string g_failingTarget;

int RenameFailingFor(const char* from, const char* to)
{
    if (g_failingTarget == to)
    {
        errno = EIO;
        return -1;
    }
    return ::rename(from, to);
}

class CUnwritableFile
{
public:
    explicit CUnwritableFile(const std::string& path)
    {
        g_failingTarget = path;
        static const CAtomicFileWriter::SOps ops = {&::fsync, &RenameFailingFor};
        CAtomicFileWriter::SetOpsForTest(&ops);
    }
    ~CUnwritableFile()
    {
        CAtomicFileWriter::SetOpsForTest(nullptr);
        g_failingTarget.clear();
    }
};
}  // namespace

class TrueUpStateSaveFailureTest : public TrueUpTest
{
protected:
    // A handle that queries the index in this scan (true-up enabled, no state file yet).
    std::unique_ptr<CUnixTrueUpJobHandle> QualifiedHandle(bool laptop = false)
    {
        Bag()->Write("SC:TrueUpEnabled", true);
        if (laptop)
            WriteState(false, true, 100, 2, true);
        std::unique_ptr<CUnixTrueUpJobHandle> handle(new CUnixTrueUpJobHandle(Config(laptop)));
        EXPECT_FALSE(handle->InitializeTrueUpJob().IsError());
        EXPECT_TRUE(callback->GetTrueUpFlag());
        return handle;
    }
    void IndexList()
    {
        CTrueUpIndexList::SEntry entry;
        entry.strPath = data;
        entry.bFolder = true;
        ASSERT_FALSE(CTrueUpIndexList::Save(CTrueUpIndexList::FileOf(2, 17), {entry}).IsError());
    }
};

TEST_F(TrueUpStateSaveFailureTest, AStateFileThatCannotBeWrittenFailsTheStep)
{
    struct Row
    {
        const char* name;
        std::function<void()> arrange;
        // The step, run while the state file cannot be written.
        std::function<CZuError(CUnixTrueUpJobHandle&)> step;
    } rows[] = {
        {"index image taken", [this] { IndexList(); },
         [](CUnixTrueUpJobHandle& handle) { return handle.TrueUpBrowseIndex(); }},
        {"index query failed", [] {}, [](CUnixTrueUpJobHandle& handle) { return handle.TrueUpBrowseIndex(); }},
        {"index image not moved into place",
         [this] {
             IndexList();
             std::filesystem::create_directories(InResults("DCInc.qdf/busy"));
         },
         [](CUnixTrueUpJobHandle& handle) { return handle.TrueUpBrowseIndex(); }},
        {"comparison given up",
         [this] { IndexList(); },
         [this](CUnixTrueUpJobHandle& handle) {
             // The browse keeps its state; the comparison finds no scan image and gives up.
             g_failingTarget.clear();
             EXPECT_FALSE(handle.TrueUpBrowseIndex().IsError());
             g_failingTarget = StateFile();
             return handle.ProcessTrueUpToCollect();
         }},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        std::filesystem::remove(StateFile());
        std::filesystem::remove_all(InResults("DCInc.qdf"));
        std::filesystem::remove(CTrueUpIndexList::FileOf(2, 17));
        auto handle = QualifiedHandle();
        row.arrange();
        CZuError error;
        {
            CUnwritableFile unwritable(StateFile());
            error = row.step(*handle);
        }
        if (!error.IsError())
        {
            ADD_FAILURE() << "the step succeeded without its state";
            continue;
        }
        EXPECT_NE(std::string::npos, error.AsString().find(StateFile())) << error.AsString();
    }
}

// The qualification writes the state the next phase or job acts on: a laptop whose index query
// is left to the post-operations phase, and a full job that starts the interval again. A state
// that cannot be written fails the initialisation instead of leaving an earlier job's flags.
TEST_F(TrueUpStateSaveFailureTest, AStateTheInitialisationCannotWriteFailsIt)
{
    struct Row
    {
        const char* name;
        bool laptop;
        int64_t backupType;
    } rows[] = {
        {"laptop index query left to the post-operations phase", true, 2},
        {"full job restarting the interval", false, 1},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Bag()->Write("SC:TrueUpEnabled", true);
        WriteState(false, false, 100, 2, row.laptop);
        const std::string before = CTempAgentHome::ReadFile(StateFile());
        CUnixTrueUpJobHandle handle(Config(row.laptop, row.backupType));
        CZuError error;
        {
            CUnwritableFile unwritable(StateFile());
            error = handle.InitializeTrueUpJob();
        }
        ASSERT_TRUE(error.IsError()) << "the initialisation succeeded without its state";
        EXPECT_NE(std::string::npos, error.AsString().find(StateFile())) << error.AsString();
        EXPECT_EQ(before, CTempAgentHome::ReadFile(StateFile()));
    }
}

// A cloud laptop's true-up is marked done in the client cache; a mark that cannot be kept fails
// the completion instead of leaving the cache to start the true-up again unnoticed.
TEST_F(TrueUpStateSaveFailureTest, ALaptopMarkTheClientCacheCannotKeepFailsTheCompletion)
{
    Bag()->Write("Mode:idCloudLaptopBackup", true);
    auto handle = QualifiedHandle(true);
    // The subclient's cache file cannot be read, so it is never written over.
    std::filesystem::create_directories(CAgentHome::Root() + "/ClientCache/17.cache");
    CZuError error = handle->MarkTrueUpJobComplete();
    ASSERT_TRUE(error.IsError()) << "the completion succeeded without the client cache's mark";
    EXPECT_NE(std::string::npos, error.AsString().find("client cache")) << error.AsString();
    EXPECT_FALSE(log.Has(0, "Marked TrueUp done for Tarnwick Laptop"));
}
