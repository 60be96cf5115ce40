#include <sys/stat.h>

#include <filesystem>

#include "Base/FXErrorUtil.h"
#include "Scan/IProcessContentFile.h"
#include "Scan/IncrementalDirChange.h"
#include "fsjob/FsJobDoubles.h"

using namespace fsjob;

namespace
{
// A failed-files processor that reads the list away (as the real one deletes it) and answers
// the scripted result.
class ListProcessor : public IProcessContentFile
{
public:
    ListProcessor(const std::string& list, CZuError result) : m_list(list), m_result(result) {}
    CZuError Run(std::shared_ptr<CScanJobCallback>&) override
    {
        std::remove(m_list.c_str());
        return m_result;
    }
    CZuError ProcessLine(std::shared_ptr<CScanJobCallback>&, const std::string&, std::shared_ptr<COutputHandler>&) override
    {
        return CZuError::Success();
    }

private:
    std::string m_list;
    CZuError m_result;
};

class CleanupCallback : public FsCallback
{
public:
    explicit CleanupCallback(jobbase::JournalPtr journal) : FsCallback(journal) {}
    CZuError GetScanStats(int& nResources, int& nCollectFiles, long long& llItems, unsigned long long& ullDataSize,
                          unsigned long long& ullFolders, long long& llDeletedItems) override
    {
        nResources = 1;
        nCollectFiles = 1;
        llItems = items;
        ullDataSize = 0;
        ullFolders = 0;
        llDeletedItems = 0;
        return CZuError::Success();
    }
    std::shared_ptr<IProcessContentFile> GetProcessFailedFiles() override { return failedFiles; }
    CZuError FlushBuffer() override
    {
        ++flushes;
        return CZuError::Success();
    }
    long long items = 0;
    int flushes = 0;
    std::shared_ptr<IProcessContentFile> failedFiles;
};

bool Exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}
}  // namespace

class CleanupTest : public FsJobTest
{
protected:
    void TearDown() override { IncrementalDirChange::SetIndex(nullptr); }

    // A configured job (content steps skipped) with both images and a scan image present.
    void Configured(const std::vector<std::string>& options, const std::string& level)
    {
        cleanupCallback = std::make_shared<CleanupCallback>(journal);
        callback = cleanupCallback;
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
        ASSERT_FALSE(job->Prepare().IsError());
        // The running scan's index; Prepare clears the last job's work files before it starts.
        CTempAgentHome::WriteFile(folder + "/DCTmp.qdf", "tmp");
    }
    std::vector<std::string> PrivateCalls()
    {
        std::vector<std::string> calls;
        for (const std::string& call : job->Record()->Calls())
            if (call.compare(0, 8, "Private.") == 0 && call != "Private.ImpersonateUser" &&
                call.find("Configure") == std::string::npos)
                calls.push_back(call);
        return calls;
    }

    std::shared_ptr<CleanupCallback> cleanupCallback;
    std::shared_ptr<IndexDouble> index;
    std::string folder;
};

TEST_F(CleanupTest, EmptyIncrementalCompletesInTheScanPhaseWithTheImagesRenamed)
{
    struct Case
    {
        const char* name;
        std::string level;
        std::vector<std::string> options;
        long long items;
        bool complete;
        std::string incAfter;  // content of "DCInc.qdf" afterwards
    } cases[] = {
        {"after a full", "2", {"-lf", "12", "-li", "10"}, 0, true, "tot"},
        {"after a synthetic full", "2", {"-lf", "10", "-li", "12", "-aftersynth"}, 0, true, "tmp"},
        {"plain incremental", "2", {"-lf", "10", "-li", "12"}, 0, true, "inc"},
        {"one item found", "2", {"-lf", "12", "-li", "10"}, 1, false, "inc"},
        {"full job", "1", {"-lf", "12", "-li", "10"}, 0, false, "inc"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Configured(c.options, c.level);
        cleanupCallback->items = c.items;
        // The synthetic-full preparation renamed the incremental image; put it back for the check.
        CTempAgentHome::WriteFile(folder + "/DCInc.qdf", "inc");
        ASSERT_TRUE(job->IsAliveThreadRunning());
        CZuError error = job->Cleanup();
        ASSERT_FALSE(error.IsError()) << error.AsString();
        EXPECT_EQ(c.complete, job->isCompleteJobNowSet());
        EXPECT_EQ(c.incAfter, CTempAgentHome::ReadFile(folder + "/DCInc.qdf"));
        EXPECT_EQ(1, index->closed);
        EXPECT_FALSE(job->IsAliveThreadRunning());
        EXPECT_EQ((std::vector<std::string>{"Private.RevertImpersonation", "Private.Cleanup_NativeSnap",
                                            "Private.Cleanup_FileShareAutoMount"}),
                  PrivateCalls());
    }
}

// A job that completes in the scan phase puts its image and the laptop's sync content where the
// next job reads them. A rename that fails would leave an earlier job's file there: the cleanup
// fails naming the file, and the job with it.
TEST_F(CleanupTest, ARenameTheNextJobDependsOnFailsTheCleanup)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> options;
        bool laptop;
        const char* target;  // a folder holds this name, so nothing can be renamed over it
    } cases[] = {
        {"image after a synthetic full", {"-lf", "10", "-li", "12", "-aftersynth"}, false, "DCInc.qdf"},
        {"laptop sync content", {"-lf", "12", "-li", "10"}, true, "SyncContent.qdf"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Configured(c.options, "2");
        if (c.laptop)
        {
            Bag()->Write("SC:IsLaptopClient", true);
            CTempAgentHome::WriteFile(folder + "/SyncContent.qdf.tmp", "sync");
        }
        std::remove((folder + "/" + c.target).c_str());
        std::filesystem::create_directories(folder + "/" + c.target);
        CTempAgentHome::WriteFile(folder + "/" + c.target + "/busy", "x");
        CZuError error = job->Cleanup();
        ASSERT_TRUE(error.IsError()) << "the job ended with an earlier job's " << c.target;
        EXPECT_NE(std::string::npos, error.AsString().find(folder + "/" + c.target)) << error.AsString();
        EXPECT_TRUE(job->isFailPhaseSet());
        std::filesystem::remove_all(folder + "/" + c.target);
        std::remove((folder + "/SyncContent.qdf.tmp").c_str());
    }
}

// A failing main step still gives back identity, snapshots, mounts and the alive thread, and the
// previous job's failed-files list is back for the next job.
TEST_F(CleanupTest, MainSequenceErrorStillReleasesAndKeepsTheFailedFilesList)
{
    Configured({"-lf", "10", "-li", "12"}, "2");
    const std::string list = folder + "/Failures.qdf";
    CTempAgentHome::WriteFile(list, "/data/x:5\n");
    cleanupCallback->failedFiles = std::make_shared<ListProcessor>(list, FXErrorUtil::ErrorWin32(FXLOC, 31));
    CZuError error = job->Cleanup();
    ASSERT_TRUE(FXErrorUtil::IsWin32(error, 31)) << error.AsString();
    EXPECT_NE(std::string::npos, error.AsString().find("Failed to process last job's failed files"));
    EXPECT_TRUE(job->isFailPhaseSet());
    EXPECT_FALSE(job->IsAliveThreadRunning());
    EXPECT_EQ((std::vector<std::string>{"Private.RevertImpersonation", "Private.Cleanup_NativeSnap",
                                        "Private.Cleanup_FileShareAutoMount"}),
              PrivateCalls());
    EXPECT_EQ("/data/x:5\n", CTempAgentHome::ReadFile(list));
    EXPECT_FALSE(Exists(list + ".4711.keep"));

    // The same list read successfully is gone afterwards, and so is the kept copy.
    Configured({"-lf", "10", "-li", "12"}, "2");
    CTempAgentHome::WriteFile(list, "/data/x:5\n");
    cleanupCallback->failedFiles = std::make_shared<ListProcessor>(list, CZuError::Success());
    ASSERT_FALSE(job->Cleanup().IsError());
    EXPECT_FALSE(Exists(list));
    EXPECT_FALSE(Exists(list + ".4711.keep"));
}

// The copy is what brings the list back when the cleanup fails after the failed-files step read
// it away. A copy that cannot be made stops the cleanup before that step, the list untouched; a
// list that cannot be put back is named with the copy that still holds it.
TEST_F(CleanupTest, TheFailedFilesListIsNeverLostWithItsCopy)
{
    Configured({"-lf", "10", "-li", "12"}, "2");
    const std::string list = folder + "/Failures.qdf";
    CTempAgentHome::WriteFile(list, "/data/x:5\n");
    std::filesystem::create_directories(list + ".4711.keep/busy");
    cleanupCallback->failedFiles = std::make_shared<ListProcessor>(list, CZuError::Success());
    CZuError error = job->Cleanup();
    ASSERT_TRUE(error.IsError()) << "the list was read without a copy to bring it back";
    EXPECT_NE(std::string::npos, error.AsString().find(list + ".4711.keep")) << error.AsString();
    EXPECT_EQ("/data/x:5\n", CTempAgentHome::ReadFile(list));
    EXPECT_TRUE(job->isFailPhaseSet());
    std::filesystem::remove_all(list + ".4711.keep");

    // The step reads the list away and fails; a folder has taken the list's name since.
    class CFolderLeavingProcessor : public ListProcessor
    {
    public:
        explicit CFolderLeavingProcessor(const std::string& strList)
            : ListProcessor(strList, FXErrorUtil::ErrorWin32(FXLOC, 31)), m_list(strList)
        {
        }
        CZuError Run(std::shared_ptr<CScanJobCallback>& ptrCallback) override
        {
            CZuError result = ListProcessor::Run(ptrCallback);
            std::filesystem::create_directories(m_list + "/busy");
            return result;
        }

    private:
        std::string m_list;
    };
    Configured({"-lf", "10", "-li", "12"}, "2");
    CTempAgentHome::WriteFile(list, "/data/x:5\n");
    cleanupCallback->failedFiles = std::make_shared<CFolderLeavingProcessor>(list);
    error = job->Cleanup();
    ASSERT_TRUE(FXErrorUtil::IsWin32(error, 31)) << error.AsString();
    EXPECT_NE(std::string::npos, error.AsString().find("could not be put back; it is kept in [" + list + ".4711.keep]"))
        << error.AsString();
    EXPECT_EQ("/data/x:5\n", CTempAgentHome::ReadFile(list + ".4711.keep"));
    std::filesystem::remove_all(list);
    std::filesystem::remove(list + ".4711.keep");
}

TEST_F(CleanupTest, FullJobDropsTheFailedFilesListUnread)
{
    Configured({}, "1");
    const std::string list = folder + "/Failures.qdf";
    CTempAgentHome::WriteFile(list, "/data/x:5\n");
    cleanupCallback->failedFiles = std::make_shared<ListProcessor>(list, FXErrorUtil::ErrorWin32(FXLOC, 31));
    ASSERT_FALSE(job->Cleanup().IsError());
    EXPECT_FALSE(Exists(list));
    EXPECT_TRUE(log.HasPart(0, "Cleaning up failed file listing ["));
}

TEST_F(CleanupTest, FailedJobRunsOnlyTheClosingSteps)
{
    Configured({}, "2");
    job->SetFailPhaseForTest();
    const int flushes = cleanupCallback->flushes;
    ASSERT_FALSE(job->Cleanup().IsError());
    EXPECT_EQ(flushes, cleanupCallback->flushes);
    EXPECT_EQ(0, index->closed);
    EXPECT_FALSE(job->isCompleteJobNowSet());
    EXPECT_FALSE(job->IsAliveThreadRunning());

    // A file-server job stopped for its true-up restart also closes its dir-change files.
    Configured({}, "2");
    job->SetFailPhaseForTest();
    Bag()->Write("SC:ClientAppType", int32_t(3));
    Bag()->Write("SC:RestartScanForFileServerTrueUp", true);
    CZuError error = job->Cleanup();
    EXPECT_EQ(1, index->closed);
    EXPECT_GT(cleanupCallback->flushes, 0);
    EXPECT_FALSE(error.IsError()) << error.AsString();
}
