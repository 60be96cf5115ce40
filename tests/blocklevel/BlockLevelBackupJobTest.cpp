// The block-level backup copy's own decisions: the true-up job, the hook file's name, the
// command line, and the callback's next-phase arguments.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/CCommandLineArguments.h"
#include "Platform/Index/CIndexFileStore.h"
#include "Platform/Storage/CBlockBitmap.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/JobManager/CJobScript.h"
#include "Scan/BlockLevel/CScanJobSnapBackupBlockLevel.h"
#include "Scan/BlockLevel/CScanJobSnapBackupCallbackBlockLevel.h"
#include "Scan/CScannerOptions.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "support/CTempAgentHome.h"

using namespace SXScannerConfigurationBagId;

namespace
{
const int64_t kJob = 8701;

// The job with the values its earlier steps would have read.
class CBlockLevelJobUnderTest : public CScanJobSnapBackupBlockLevel
{
public:
    CBlockLevelJobUnderTest(const std::shared_ptr<CScanJobSnapBackupCallbackBlockLevel>& callback, bool bIndexV2)
    {
        // The members set here are those the methods under test read; the job's normal start,
        // which would fill them, is not run.
        m_llJobId = kJob;
        m_ptrScanJobCallback = callback;
        std::shared_ptr<CScannerOptions> options;
        FXErrorUtil::Ignore(callback->GetScannerOptionsInstance(options), FXLOC, "the test's callback always has options");
        m_ptrScannerOptions = options;
        // The options come from the callback, so the index version is written to the configuration
        // that job and callback have in common.
        idIndexV2.Write(*m_ptrScannerOptions->GetConfigurationBag(), bIndexV2);
    }
    // Sets every input of the true-up decision except the index version, which the constructor
    // takes. The last time is in seconds since the epoch, the interval in days.
    void SetTrueUp(bool bOption, int nDays, uint64_t ullLast, uint64_t ulBackupType, bool bAfterSynth)
    {
        m_bTrueUpOption = bOption;
        m_nTrueUpDays = nDays;
        m_ullLastTrueUpTime = ullLast;
        m_ulBackupType = ulBackupType;
        m_bAfterSynthFull = bAfterSynth;
    }
    void SetResultsFolder(const std::string& folder) { m_strResultFolderForJob = folder; }
    void SetCopiedSnapJob(int64_t llSnapJobId, uint64_t ulBackupType)
    {
        // The realm set and application number must match those used to build the index folder in
        // the bitmap download test, or the job would look for the earlier bitmaps elsewhere.
        m_llSnapJobId = llSnapJobId;
        m_uRealmsetId = 2;
        m_uApplicationNumber = 17;
        m_ulBackupType = ulBackupType;
        // The volume Prepare mounts: the bitmaps below are of it.
        m_mapSourceToSnap = {{"/img", "/snapshots/7002/img"}};
    }
};

class BlockLevelBackupJob : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CJobJournal::SetCurrentJobId(kJob);
        // The true-up announcement goes through this client. It is one instance for the whole
        // process, so it has to exist before a job is checked and is reset after each test.
        ASSERT_TRUE(CBackupJobClient::createInstance("server", kJob, 0, 4, false, "token"));
    }
    void TearDown() override
    {
        CBackupJobClient::resetInstance();
        CJobScript::Clear(kJob);
        CJobJournal::Remove(kJob);
        CJobJournal::SetCurrentJobId(0);
    }

    CTempAgentHome m_home{"blkjob"};
    std::shared_ptr<CScanJobSnapBackupCallbackBlockLevel> m_callback = std::make_shared<CScanJobSnapBackupCallbackBlockLevel>();
};
}  // namespace

TEST_F(BlockLevelBackupJob, TrueUpJobIsDecidedAndAnnounced)
{
    // Read once, so that the cases' times lie at fixed distances from each other.
    const uint64_t now = uint64_t(std::time(nullptr));
    struct Case
    {
        const char* name;
        bool option;
        bool indexV2;
        int days;
        uint64_t last;
        uint64_t level;
        bool afterSynth;
        bool jobManagerFails;
        bool trueUpJob;
    };
    // With an interval of 7 days, a last true-up one day ago is not due and one 8 days ago is. A
    // full job and one after a synthetic full are due even with the last true-up just now, but
    // index version 1 rules it out in every case.
    const Case cases[] = {
        {"option off", false, true, 0, 0, 2, false, false, false},
        {"index version 1 never", true, false, 0, 0, 1, true, false, false},
        {"never before, no interval", true, true, 0, 0, 2, false, false, true},
        {"interval not yet over", true, true, 7, now - 86400, 2, false, false, false},
        {"interval over", true, true, 7, now - 8 * 86400, 2, false, false, true},
        {"full job", true, true, 7, now, 1, false, false, true},
        {"after a synthetic full", true, true, 7, now, 2, true, false, true},
        // Without the post-operation phase the job is no true-up job.
        {"job manager not told", true, true, 0, 0, 2, false, true, false},
    };
    for (const Case& c : cases)
    {
        // The requests are compared as a whole list, so an entry or a scripted failure left from
        // the case before would spoil the result.
        CJobJournal::Remove(kJob);
        CJobScript::Clear(kJob);
        if (c.jobManagerFails)
        {
            ASSERT_FALSE(CJobScript::ScriptFailure(kJob, "updateInfo").IsError());
        }
        CBlockLevelJobUnderTest job(m_callback, c.indexV2);
        job.SetTrueUp(c.option, c.days, c.last, c.level, c.afterSynth);
        const CZuError error = job.CheckIfTrueUpEnabled();
        // Deciding against a true-up is a success; an error is returned only when the job manager
        // could not be told.
        EXPECT_EQ(c.jobManagerFails, FXErrorUtil::IsWin32(error, FXWin32::kErrorsEncountered)) << c.name << ": " << error.AsString();
        EXPECT_EQ(c.trueUpJob, job.IsTrueUpJob()) << c.name;
        const std::vector<std::string> requests = CJobJournal::ReadCalls(kJob, "requestPostOpsPhase");
        // In the failing case the request was made and journaled before the failure, although the
        // job then does not count as a true-up job.
        const bool asked = c.trueUpJob || c.jobManagerFails;
        EXPECT_EQ(asked ? std::vector<std::string>{"requestPostOpsPhase 1"} : std::vector<std::string>{}, requests) << c.name;
    }
}

TEST_F(BlockLevelBackupJob, HookFileNameNeverFallsBackToTheTemporaryFolder)
{
    const struct
    {
        const char* folder;
        // A slash at the end of the folder is not doubled, and a relative folder gives an empty
        // name instead of a path that would depend on the current directory.
        const char* hook;
    } cases[] = {{"/jr/8701", "/jr/8701/CollectCreateDone.qdf"}, {"/jr/8701/", "/jr/8701/CollectCreateDone.qdf"}, {"jr8701", ""}};
    for (const auto& c : cases)
    {
        CBlockLevelJobUnderTest job(m_callback, true);
        job.SetResultsFolder(c.folder);
        EXPECT_EQ(c.hook, job.GetCollectsCreatedHookFileName()) << c.folder;
    }
    // Without a folder for the hook file no collect files are generated.
    CBlockLevelJobUnderTest job(m_callback, true);
    job.SetResultsFolder("jr8701");
    // Loaded first so that the error below comes from the missing hook file name and not from a
    // missing library.
    ASSERT_FALSE(job.LoadBackupLib().IsError());
    EXPECT_TRUE(FXErrorUtil::IsWin32(job.GenerateCollectFileFromBitMap(), FXWin32::kInvalidParameter));
    // The journal shows that the job stopped before calling the library, so no collect file can
    // have been written.
    EXPECT_TRUE(CJobJournal::ReadCalls(kJob, "QdBlkLvl::CreateBlkLevelCollectFiles").empty());
}

TEST_F(BlockLevelBackupJob, CommandLineKeepsEveryArgumentAndTheLastTrueUpTime)
{
    const struct
    {
        const char* ltr;
        bool ok;
        // Decimal and 0x notation are accepted, so "0x10" is 16. A leading zero is refused rather
        // than read as octal or decimal, and so are a sign and trailing letters.
        uint64_t value;
    } cases[] = {{"1700000000", true, 1700000000}, {"0x10", true, 16}, {"010", false, 0}, {"-5", false, 0}, {"12abc", false, 0}};
    for (const auto& c : cases)
    {
        const std::vector<std::string> argv = {"-vm", "Instance001", "-j", "8701", "-jt", "1:4", "-a", "2:17", "-cn", "c1", "-f",
                                               "2", "-snaptape", "-sjid", "7002", "-dm", "dm1", "-ltr", c.ltr, "-aftersynth"};
        auto args = std::make_shared<CCommandLineArguments>(argv);
        // The real class is used here, as the values have to come from the command line and not
        // from the test's setters.
        CScanJobSnapBackupBlockLevel job;
        const CZuError error = job.ProcessCommandLine(args);
        EXPECT_EQ(!c.ok, error.IsError()) << c.ltr << ": " << error.AsString();
        if (c.ok)
        {
            EXPECT_EQ(c.value, job.GetLastTrueUpTime()) << c.ltr;
            // Comparing the whole list catches an argument that is dropped, reordered or
            // rewritten, also one that the job itself does not evaluate.
            EXPECT_EQ(argv, job.GetArguments()) << c.ltr;
        }
    }
}

TEST(BlockLevelBackupCallback, NextPhaseArgumentsFollowTheBag)
{
    const struct
    {
        const char* name;
        bool write;
        uint32_t extents;
        int32_t phase;
        bool trueUp;
        const char* tail;
    } cases[] = {
        {"every value", true, 1500, 4, true, " -BlockLevel  -extentcnt 1500  -skerroPhaseId 4  -TrueUpEnabled "},
        {"true-up option off", true, 3, 9, false, " -BlockLevel  -extentcnt 3  -skerroPhaseId 9 "},
        {"nothing in the bag", false, 0, 0, false, " -BlockLevel  -extentcnt 0  -skerroPhaseId 0 "},
    };
    for (const auto& c : cases)
    {
        // A new callback for each case brings new options, so values written for one case cannot
        // reach the case that writes nothing.
        CScanJobSnapBackupCallbackBlockLevel callback;
        std::shared_ptr<CScannerOptions> options;
        ASSERT_FALSE(callback.GetScannerOptionsInstance(options).IsError());
        // Leaving the bag empty tests the defaults: 0 for both numbers and no true-up option.
        if (c.write)
        {
            idBlockTotalExtentsToBackup.Write(*options->GetConfigurationBag(), c.extents);
            idBlockScanPhaseId.Write(*options->GetConfigurationBag(), c.phase);
            idBlockLevelTrueUpEnabled.Write(*options->GetConfigurationBag(), c.trueUp);
        }
        std::string text;
        QDJobStrCatAction action = JMSTRSET;
        ASSERT_FALSE(callback.GetNextPhaseArguments(text, action).IsError()) << c.name;
        const std::string tail = c.tail;
        // Must stop the test when the text is too short: the subtraction below is unsigned and
        // would wrap around to a huge start position, for which substr throws.
        ASSERT_GE(text.size(), tail.size()) << c.name << text;
        // Only the end is compared, which leaves open what comes before it. Every added argument
        // brings a blank on both sides, hence the double blanks in the expected text.
        EXPECT_EQ(tail, text.substr(text.size() - tail.size())) << c.name;
    }
    EXPECT_EQ("CScanJobSnapBackupCallback/BlockLevelBackupCallback", CScanJobSnapBackupCallbackBlockLevel().AsString());
}

// Index version 1: an unmaterialised job's bitmaps come from the data mover's copy of its index.
TEST_F(BlockLevelBackupJob, IndexV1FetchesTheEarlierJobsBitmapsOrFails)
{
    const std::string results = m_home.Path() + "/jr";
    ASSERT_TRUE(std::filesystem::create_directories(results));
    ASSERT_TRUE(std::filesystem::create_directories(m_home.Home() + "/Server"));
    // The folder belongs to job 7001, the earlier snapshot job, while the job under test copies
    // 7002.
    const std::string store = CIndexFileStore::FolderOf(2, 17, 7001);
    ASSERT_TRUE(std::filesystem::create_directories(store));
    // The two bitmaps share volume, block size and count, without which they could not be
    // combined. Their set blocks differ, 1 and 5, so the merged result shows whether both went in.
    CBlockBitmap earlier("/img", 4096, 8), own("/img", 4096, 8);
    earlier.Set(1);
    own.Set(5);
    ASSERT_FALSE(earlier.Save(store + "/7001_img.bmp").IsError());
    const struct
    {
        const char* name;
        const char* archiveFiles;
        bool storeFile;
        bool fails;
    } cases[] = {
        {"fetched and merged", "{\"id\": \"1\", \"type\": \"6\", \"creationTime\": \"900\"}", true, false},
        {"nothing fetched", "{\"id\": \"1\", \"type\": \"6\", \"creationTime\": \"900\"}", false, true},
        {"no metadata archive file", "{\"id\": \"1\", \"type\": \"1\", \"creationTime\": \"900\"}", true, true},
    };
    for (const auto& c : cases)
    {
        // Each case starts from a results folder with nothing but the job's own bitmap; a merged
        // file of an earlier case would otherwise pass for a new one.
        std::filesystem::remove_all(results);
        ASSERT_TRUE(std::filesystem::create_directories(results));
        ASSERT_FALSE(own.Save(results + "/7002_img.bmp").IsError());
        // Renaming hides the earlier bitmap without losing it, so the archive file is still listed
        // but the fetch finds nothing. The name is restored at the end of the case.
        if (!c.storeFile)
            std::filesystem::rename(store + "/7001_img.bmp", store + "/7001_img.keep");
        // The server's answer for this case: job 7002 lists 7001 as unmaterialized, which makes
        // the job look for 7001's bitmaps, and the archive files of 7001 decide whether there is
        // anything to fetch.
        CTempAgentHome::WriteFile(m_home.Home() + "/Server/archivemanager.json",
                                  std::string("{\"jobs\": [{\"jobId\": \"7002\", \"unmaterializedSnaps\": [{\"jobId\": \"7001\"}]},"
                                              "{\"jobId\": \"7001\", \"dataMover\": \"dm1\", \"archiveFiles\": [") +
                                      c.archiveFiles + "]}]}");
        CBlockLevelJobUnderTest job(m_callback, false);
        job.SetResultsFolder(results);
        job.SetCopiedSnapJob(7002, 2);
        // The merge is a function of this library, so it has to be loaded before the download and
        // merge step.
        ASSERT_FALSE(job.LoadBackupLib().IsError());
        const CZuError error = job.DownloadAndMergeUnmaterialzedBitmaps();
        EXPECT_EQ(c.fails, error.IsError()) << c.name << ": " << error.AsString();
        if (!c.fails)
        {
            CBlockBitmap merged;
            ASSERT_FALSE(CBlockBitmap::Load(results + "/BlkMerged1.bmp", merged).IsError()) << c.name;
            // Block 1 is from the fetched bitmap and block 5 from the job's own; losing either
            // would leave changed data out of the backup.
            EXPECT_TRUE(merged.IsSet(1) && merged.IsSet(5)) << c.name;
        }
        // A failure never reaches the merge.
        EXPECT_EQ(c.fails, CJobJournal::ReadCalls(kJob, "QdBlkLvl::MergeBitmapForBlockLevelSnap").empty()) << c.name;
        if (!c.storeFile)
            std::filesystem::rename(store + "/7001_img.keep", store + "/7001_img.bmp");
        // Removes this case's merge call, as the check above takes any journaled merge for one of
        // the current case.
        CJobJournal::Remove(kJob);
    }
}
