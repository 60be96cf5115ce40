// Steps of the file-system job that meet a work file they cannot remove or write: the step fails
// and names the file, instead of the job going on with a stale or partial file.
#include <cerrno>
#include <filesystem>

#include "Base/CAgentHome.h"
#include "Base/FXErrorUtil.h"
#include "Scan/CBagJobType.h"
#include "Scan/IProcessContentFile.h"
#include "Scan/IncrementalDirChange.h"
#include "fsjob/FsJobDoubles.h"

using namespace fsjob;

namespace
{
// Puts a folder (holding a file) where a work file goes: that name can then be neither removed
// nor replaced.
void BlockName(const std::string& path)
{
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    std::filesystem::create_directories(path);
    CTempAgentHome::WriteFile(path + "/inner", "x");
}

bool Mentions(const CZuError& error, const std::string& text)
{
    return error.AsString().find(text) != std::string::npos;
}

// The callback of a scan that found the given number of items.
class ScannedCallback : public FsCallback
{
public:
    explicit ScannedCallback(jobbase::JournalPtr journal) : FsCallback(journal) {}
    CZuError GetScanStats(int& nResources, int& nCollectFiles, long long& llItems, unsigned long long& ullDataSize,
                          unsigned long long& ullFolders, long long& llDeletedItems) override
    {
        nResources = 1;
        nCollectFiles = items > 0 ? 1 : 0;
        llItems = items;
        ullDataSize = 0;
        ullFolders = 0;
        llDeletedItems = 0;
        return CZuError::Success();
    }
    CZuError FlushBuffer() override { return CZuError::Success(); }
    // No failed files of the last job to re-add.
    std::shared_ptr<IProcessContentFile> GetProcessFailedFiles() override { return nullptr; }
    long long items = 0;
};

// A dir-change writer whose last records cannot be written when its file is closed.
class UnclosableDirChange : public IncrementalDirChange
{
public:
    CZuError CloseFile() override { return FXErrorUtil::ErrorErrNo(FXLOC, ENOSPC, "No space left for DCTmp.qdf"); }
};
}  // namespace

class WorkFileStepsTest : public FsJobTest
{
protected:
    void TearDown() override { IncrementalDirChange::SetIndex(nullptr); }

    // A configured job (content steps skipped) with both images of the last jobs present.
    void Configured(const std::vector<std::string>& options, const std::string& level)
    {
        scanned = std::make_shared<ScannedCallback>(journal);
        callback = scanned;
        job = std::make_shared<CTestKindFileSystemJob>();
        job->SetScanJobCallback(callback);
        job->contentHook = [](const std::string&) { return CZuError::Success(); };
        index = std::make_shared<IndexDouble>();
        IncrementalDirChange::SetIndex(index);
        ASSERT_FALSE(Parse(Standard(options, level)).IsError());
        ASSERT_FALSE(job->Configure().IsError());
        job->SetContentForTest({"/data"});
        folder = job->GetResultFolderForSubclient();
        CTempAgentHome::WriteFile(folder + "/DCTot.qdf", "tot");
        CTempAgentHome::WriteFile(folder + "/DCInc.qdf", "inc");
    }

    std::shared_ptr<ScannedCallback> scanned;
    std::shared_ptr<IndexDouble> index;
    std::string folder;
};

// The scan-error file of the last job that stays would be reported as this job's errors.
TEST_F(WorkFileStepsTest, ConfigurationStopsWhenTheLastScanErrorsStay)
{
    ASSERT_FALSE(Parse(Standard()).IsError());
    job->useContentDouble = true;
    job->contentPaths = {"/data"};
    CBagJobType::Write(*Bag(), EScanJobType::FromNumber(15));
    const std::string scanError = home.Home() + "/JobResults/2_17/ScanError.qdf";
    BlockName(scanError);

    CZuError error = job->Configure();

    ASSERT_TRUE(error.IsError());
    EXPECT_TRUE(Mentions(error, scanError)) << error.AsString();
    ASSERT_TRUE(job->contentDouble);
    EXPECT_EQ(0, job->contentDouble->processCalls);
}

// The split configuration of the last job that stays would be read as this job's.
TEST_F(WorkFileStepsTest, PreparationStopsWhenTheLastSplitConfigurationStays)
{
    Configured({"-lf", "10", "-li", "12"}, "2");
    BlockName(folder + "/split_config");

    CZuError error = job->Prepare();

    ASSERT_TRUE(error.IsError());
    EXPECT_TRUE(Mentions(error, folder + "/split_config")) << error.AsString();
}

// Files the cleanup leaves for the next job or for the other nodes: one that cannot be written
// fails the cleanup (and the job's process with it).
TEST_F(WorkFileStepsTest, CleanupFailsWhenAFileForLaterJobsCannotBeWritten)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> options;
        long long items;
        bool distributed;
        std::string file;  // the file that cannot be written
    } cases[] = {
        // Nothing found after a full: the next job compares with the full job's image as DCInc.qdf.
        {"incremental image carried over", {"-lf", "12", "-li", "10"}, 0, false, "DCInc.qdf"},
        // A multi-node job tells the other nodes which job the results folder holds.
        {"multi-node state file", {"-lf", "10", "-li", "12"}, 3, true, "SubclientdirState.qdf"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Configured(c.options, "2");
        ASSERT_FALSE(job->Prepare().IsError());
        scanned->items = c.items;
        job->SetDistributed(c.distributed);
        BlockName(folder + "/" + c.file);

        CZuError error = job->Cleanup();

        ASSERT_TRUE(error.IsError());
        EXPECT_TRUE(Mentions(error, folder + "/" + c.file)) << error.AsString();
        EXPECT_FALSE(job->IsAliveThreadRunning());
    }
}

// A file-server job stopped for its true-up restart goes on from its dir-change files: one that
// cannot be written whole fails the cleanup, and the image is not written over it.
TEST_F(WorkFileStepsTest, RestartCleanupFailsWhenADirChangeFileCannotBeClosed)
{
    Configured({}, "2");
    ASSERT_FALSE(job->Prepare().IsError());
    job->SetFailPhaseForTest();
    Bag()->Write("SC:ClientAppType", int32_t(3));
    Bag()->Write("SC:RestartScanForFileServerTrueUp", true);
    COutputResources group;
    group.m_nIndex = 1;
    group.m_strSourceVolume = "/data";
    group.m_ptrDirChangeConsumer = std::make_shared<UnclosableDirChange>();
    callback->GetListOutputGroupsRef().push_back(group);

    CZuError error = job->Cleanup();

    EXPECT_TRUE(FXErrorUtil::IsErrNo(error, ENOSPC)) << error.AsString();
    EXPECT_EQ(0, index->closed);
    EXPECT_FALSE(job->IsAliveThreadRunning());
}
