#include <sys/stat.h>

#include <filesystem>

#include "Base/CAgentHome.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Platform/Storage/ScanCommitJobs.h"
#include "Scan/IncrementalDirChange.h"
#include "fsjob/FsJobFixture.h"

using namespace fsjob;

namespace
{
// The job-wide dir-change index as the preparation sets it up.
class IndexSetup : public IncrementalDirChange::IIndex
{
public:
    CZuError CheckIfProcessWithCurrentAttempt(const CItemPtr&) override { return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound); }
    CZuError Init(int64_t, const std::string& strPath, std::shared_ptr<ContentMapperAPI>, bool, bool, bool) override
    {
        image = strPath;
        CTempAgentHome::WriteFile(strPath, "");
        return CZuError::Success();
    }
    void SetMaxPathLength(uint32_t uBytes) override { maxPath = uBytes; }
    CZuError SetPreviousBackingFile(const std::string& strPath) override
    {
        previous = strPath;
        previousText = CTempAgentHome::ReadFile(strPath);
        return attachResult;
    }
    void SetIncludeFiles(bool bInclude) override { includeFiles = bInclude; }
    void Close() override { ++closed; }
    CZuError CheckIfAddedToCollect(const CItemPtr&, bool& bInDirChange, int&, int*) override
    {
        bInDirChange = false;
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound);
    }
    int closed = 0;

    std::string image;
    uint32_t maxPath = 0;
    std::string previous;
    std::string previousText;
    bool includeFiles = false;
    CZuError attachResult;
};

bool Exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}
}  // namespace

class PrepareTest : public FsJobTest
{
protected:
    void SetUp() override { ConnectJobManager(); }
    void TearDown() override { IncrementalDirChange::SetIndex(nullptr); }

    // A configured job with both images present ("tot" and "inc" as their content).
    void Configured(const std::vector<std::string>& options, const std::string& level, bool images = true)
    {
        callback = std::make_shared<FsCallback>(journal);
        job = std::make_shared<CTestKindFileSystemJob>();
        job->SetScanJobCallback(callback);
        index = std::make_shared<IndexSetup>();
        IncrementalDirChange::SetIndex(index);
        if (scanStart != 0)
            Bag()->Write("ScanStartTime", scanStart);
        ASSERT_FALSE(Parse(Standard(options, level)).IsError());
        ASSERT_FALSE(job->Configure_PreConfig().IsError());
        ASSERT_FALSE(job->CScanJob::Configure().IsError());
        job->SetContentForTest({"/data"});
        folder = job->GetResultFolderForSubclient();
        std::remove((folder + "/DCTot.qdf").c_str());
        std::remove((folder + "/DCInc.qdf").c_str());
        if (images)
        {
            CTempAgentHome::WriteFile(folder + "/DCTot.qdf", "tot");
            CTempAgentHome::WriteFile(folder + "/DCInc.qdf", "inc");
        }
    }

    std::shared_ptr<IndexSetup> index;
    std::string folder;
    int64_t scanStart = 0;  // the entry's start time in the bag; 0: none (the scan starts now)
};

TEST_F(PrepareTest, PreviousImageFollowsTheTable)
{
    struct Row
    {
        const char* name;
        std::string level;
        std::vector<std::string> options;
        std::string previous;      // file name the scan compares against
        std::string previousText;  // its content ("inc" after the rename)
        std::string previousJob;   // the callback's previous job's image
        bool renamed;
    } rows[] = {
        {"full after full", "1", {"-lf", "12", "-li", "10"}, "DCTot.qdf", "tot", "DCTot.qdf", false},
        {"full after incremental", "1", {"-lf", "10", "-li", "12"}, "DCInc.qdf", "inc", "DCInc.qdf", false},
        {"differential", "4", {"-lf", "10", "-li", "12"}, "DCTot.qdf", "tot", "DCInc.qdf", false},
        {"incremental after full", "2", {"-lf", "12", "-li", "10", "-aftersynth"}, "DCTot.qdf", "tot", "DCTot.qdf", false},
        {"first after synthetic full", "2", {"-lf", "10", "-li", "12", "-aftersynth"}, "DCTot.qdf", "inc", "DCTot.qdf", true},
        {"incremental", "2", {"-lf", "10", "-li", "12"}, "DCInc.qdf", "inc", "DCInc.qdf", false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Configured(row.options, row.level);
        CZuError error = job->Prepare();
        ASSERT_FALSE(error.IsError()) << error.AsString();
        EXPECT_EQ(folder + "/" + row.previous, callback->GetReferenceDirChangePath());
        EXPECT_EQ(folder + "/" + row.previous, index->previous);
        EXPECT_EQ(row.previousText, index->previousText);
        EXPECT_EQ(folder + "/" + row.previousJob, callback->GetPreviousJobDirChangePath());
        EXPECT_EQ(row.renamed, !Exists(folder + "/DCInc.qdf"));
        EXPECT_EQ(folder + "/DCTmp.qdf", index->image);
        EXPECT_EQ(950u, index->maxPath);
        EXPECT_EQ("/data\n", CTempAgentHome::ReadFile(folder + "/FilterTot.qdf"));
    }
}

// Which jobs' images the job may read: "DCTot.qdf" the last full job's, "DCInc.qdf" the last
// incremental job's, after a synthetic full any job's up to the later of the two, and none when
// the job manager names no earlier job; a full job names none, so neither image is tied to a job
// for it. Every load of either file checks it (see the container's
// tests and the acceptance cases for the refusals).
TEST_F(PrepareTest, EarlierImagesBelongToTheJobsTheJobManagerNames)
{
    struct Row
    {
        const char* name;
        std::string level;
        std::vector<std::string> options;
        int64_t fullFirst, fullLast;  // jobs that may have written "DCTot.qdf"
        int64_t incrFirst, incrLast;  // ... "DCInc.qdf"
        const char* fullWhich;
    } rows[] = {
        {"incremental after full", "2", {"-lf", "12", "-li", "10"}, 12, 12, 10, 10, "the last full job 12"},
        {"incremental after incremental", "2", {"-lf", "10", "-li", "12"}, 10, 10, 12, 12, "the last full job 10"},
        {"differential", "4", {"-lf", "10", "-li", "12"}, 10, 10, 12, 12, "the last full job 10"},
        {"first after synthetic full", "2", {"-lf", "10", "-li", "12", "-aftersynth"}, 1, 12, 1, 12,
         "a job up to job 12 (the first job after a synthetic full)"},
        {"only a full named", "2", {"-lf", "7"}, 7, 7, 1, 0, "the last full job 7"},
        {"no earlier job named", "2", {}, 1, 0, 1, 0, "the last full job, which the job manager does not name"},
        {"no earlier job named, after a synthetic full", "2", {"-aftersynth"}, 1, 0, 1, 0,
         "no job: the job manager names no earlier job"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Configured(row.options, row.level);
        CZuError error = job->Prepare();
        ASSERT_FALSE(error.IsError()) << error.AsString();
        int64_t first = -1;
        int64_t last = -1;
        std::string which;
        ASSERT_TRUE(IncrementalDirChange::GetEarlierImageWriters(folder + "/DCTot.qdf", first, last, which));
        EXPECT_EQ(row.fullFirst, first);
        EXPECT_EQ(row.fullLast, last);
        EXPECT_EQ(row.fullWhich, which);
        ASSERT_TRUE(IncrementalDirChange::GetEarlierImageWriters(folder + "/DCInc.qdf", first, last, which));
        EXPECT_EQ(row.incrFirst, first);
        EXPECT_EQ(row.incrLast, last);
    }
    // A full job names no earlier job, whatever job ids it is given: neither image is tied to one.
    Configured({"-lf", "10", "-li", "12"}, "1");
    ASSERT_FALSE(job->Prepare().IsError());
    int64_t first = -1;
    int64_t last = -1;
    std::string which;
    EXPECT_FALSE(IncrementalDirChange::GetEarlierImageWriters(folder + "/DCTot.qdf", first, last, which));
    EXPECT_FALSE(IncrementalDirChange::GetEarlierImageWriters(folder + "/DCInc.qdf", first, last, which));
}

// The first job after a synthetic full compares with the incremental image, renamed to the full
// image's name. A rename that fails would leave the earlier full image under that name: the job
// fails naming both files and compares with nothing. Without an incremental image there is
// nothing to rename.
TEST_F(PrepareTest, TheImageRenameAfterASyntheticFullFailsThePreparationWhenItFails)
{
    Configured({"-lf", "10", "-li", "12", "-aftersynth"}, "2");
    std::remove((folder + "/DCTot.qdf").c_str());
    std::filesystem::create_directories(folder + "/DCTot.qdf");  // a folder holds the full image's name
    CTempAgentHome::WriteFile(folder + "/DCTot.qdf/busy", "x");
    CZuError error = job->Prepare();
    ASSERT_TRUE(error.IsError()) << "the job went on with an earlier image";
    EXPECT_NE(std::string::npos, error.AsString().find(folder + "/DCInc.qdf")) << error.AsString();
    EXPECT_NE(std::string::npos, error.AsString().find(folder + "/DCTot.qdf")) << error.AsString();
    EXPECT_TRUE(index->previous.empty());
    EXPECT_EQ("inc", CTempAgentHome::ReadFile(folder + "/DCInc.qdf"));

    Configured({"-lf", "10", "-li", "12", "-aftersynth"}, "2");
    std::remove((folder + "/DCInc.qdf").c_str());
    error = job->Prepare();
    ASSERT_FALSE(error.IsError()) << error.AsString();
    EXPECT_TRUE(log.Has(0, "No [" + folder + "/DCInc.qdf] to rename to [" + folder + "/DCTot.qdf]"));
}

TEST_F(PrepareTest, FirstJobRunsWithoutReferenceImage)
{
    Configured({"-r", "77"}, "2", false);
    ASSERT_FALSE(job->Prepare().IsError());
    EXPECT_TRUE(index->previous.empty());
    EXPECT_TRUE(log.Has(-1, "previous DirChange [" + folder + "/DCInc.qdf] not found"));
    EXPECT_EQ(77, callback->GetReferenceTime());
    EXPECT_TRUE(callback->GetPreviousJobDirChangePath().empty());
}

// The evaluator judges items by the callback's reference time: it keeps all 64 bits.
TEST_F(PrepareTest, ReferenceTimeBeyond32BitsReachesTheCallbackWhole)
{
    scanStart = int64_t(1) << 34;
    Configured({"-r", "4294967297"}, "2");
    ASSERT_FALSE(job->Prepare().IsError());
    EXPECT_EQ(4294967297LL, callback->GetReferenceTime());
}

TEST_F(PrepareTest, ImageThatCannotBeAttachedStopsWithPendingCause)
{
    Configured({}, "2");
    index->attachResult = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData);
    CZuError error = job->Prepare();
    ASSERT_TRUE(error.IsError());
    EXPECT_NE(std::string::npos, error.AsString().find("failed to set previous DirChange"));
    EXPECT_EQ(1u, JournalCount("setPendingCause 0x0600001e")) << testing::PrintToString(JournalLines());
}

TEST_F(PrepareTest, CommitJobFileOrReferenceTimeZeroEverywhere)
{
    Configured({"-r", "500", "-CommitJobID", "7", "-CommitJobBkupLevel", "1"}, "2");
    // The commit job's list, as the commit-job library would have it.
    ASSERT_FALSE(FXFile::CreateFoldersIteratively(CAgentHome::ServerDirectory() + "/commitjobs").IsError());
    CTempAgentHome::WriteFile(ScanCommitJobs::CommitListPath(7), "/data/a\n??d/data/gone\n");
    ASSERT_FALSE(job->Prepare().IsError());
    EXPECT_TRUE(job->CommitJob());
    const std::string commitFile = folder + "/CommitJobCollect_7.qdf";
    EXPECT_EQ("/data/a\n??d/data/gone\n", CTempAgentHome::ReadFile(commitFile));
    EXPECT_EQ(500, job->RefTime());

    // The commit file cannot be made: the job scans as a full, and the bag says so too.
    Configured({"-r", "500", "-CommitJobID", "0", "-CommitJobBkupLevel", "2"}, "2");
    ASSERT_FALSE(job->Prepare().IsError());
    EXPECT_FALSE(job->CommitJob());
    EXPECT_EQ(0, job->RefTime());
    uint32_t bagReference = 99;
    Bag()->TryRead("ReferenceTime", bagReference);
    EXPECT_EQ(0u, bagReference);
    EXPECT_EQ(0, callback->GetReferenceTime());
    EXPECT_EQ(1u, JournalCount("setPendingCauseAndEvent 0x11000071 6 0")) << testing::PrintToString(JournalLines());
}

// A commit list cut short is not copied as if whole (each copied line gets its line feed, which
// would hide the cut): the job scans as a full with the pending cause, as without a list.
TEST_F(PrepareTest, ACommitListCutShortMakesTheJobScanAsAFull)
{
    Configured({"-r", "500", "-CommitJobID", "7", "-CommitJobBkupLevel", "1"}, "2");
    ASSERT_FALSE(FXFile::CreateFoldersIteratively(CAgentHome::ServerDirectory() + "/commitjobs").IsError());
    CTempAgentHome::WriteFile(ScanCommitJobs::CommitListPath(7), "/data/a\n/data/b");
    ASSERT_FALSE(job->Prepare().IsError());
    EXPECT_FALSE(job->CommitJob());
    EXPECT_EQ(0u, job->RefTime());
    EXPECT_FALSE(Exists(folder + "/CommitJobCollect_7.qdf"));
    EXPECT_TRUE(log.HasPart(-1, "The commit list [" + ScanCommitJobs::CommitListPath(7) +
                                    "] is incomplete or damaged: line 2: the last line has no line feed"))
        << log.Dump();
    EXPECT_EQ(1u, JournalCount("setPendingCauseAndEvent 0x11000071 6 0")) << testing::PrintToString(JournalLines());
}

TEST_F(PrepareTest, FsiEngineDeletesTheImagesAndForcesTrueUpForFullJobs)
{
    Configured({"-lf", "12", "-li", "10"}, "1");
    Bag()->Write("SC:FSIScanEngine", true);
    ASSERT_FALSE(job->Prepare().IsError());
    EXPECT_FALSE(Exists(folder + "/DCTot.qdf"));
    EXPECT_FALSE(Exists(folder + "/DCInc.qdf"));
    bool trueUp = false;
    Bag()->TryRead("SC::FileServerTrueUp", trueUp);
    EXPECT_TRUE(trueUp);
}

TEST_F(PrepareTest, AdHocJobsTakeOnlyTheirOwnPreparation)
{
    Configured({"-adhoc", "-CommitJobID", "7", "-CommitJobBkupLevel", "1"}, "2");
    ASSERT_FALSE(job->CScanJobFileSystem::Configure_InitializeSubclientContent(CTimeStamp()).IsError());
    CZuError error = job->Prepare();
    ASSERT_FALSE(error.IsError()) << error.AsString();
    EXPECT_FALSE(Exists(folder + "/CommitJobCollect_7.qdf"));
    EXPECT_TRUE(Exists(folder + "/DCInc.qdf"));
    // A fresh image (named by the callback's factory), recording folders only, with no earlier
    // image to compare with.
    EXPECT_FALSE(index->image.empty());
    EXPECT_TRUE(index->previous.empty());
    EXPECT_FALSE(index->includeFiles);

    // Content of another kind where ad-hoc content is needed.
    job->SetContentForTest({"/data"});
    error = job->Prepare();
    EXPECT_TRUE(FXErrorUtil::IsErrNo(error, FXWin32::kObjectNotFound)) << error.AsString();
}
