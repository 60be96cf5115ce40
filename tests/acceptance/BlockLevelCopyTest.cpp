// Block-level backup copies as a user runs them: skerro-admin defines a block-level subclient over
// an image file and takes two snapshots with blocks changed in between, skerro-blkbitmap keeps
// each snapshot job's change bitmap with its index, and skerro runs the copy of the second
// snapshot job ("-snaptape -attrEx 16"), which writes extent collect files of the changed runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "AcceptanceHome.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/JobManager/CJobScript.h"
#include "Platform/Services/QdProcess.h"
#include "support/RunProgram.h"
#include "support/StderrLocations.h"

namespace
{
// Offsets in the expected extents are multiples of this: block 5 starts at 5 * 4096 = 20480.
const size_t kBlock = 4096;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The first journal line of the call, or "".
std::string FirstCall(const std::vector<std::string>& calls) { return calls.empty() ? "" : calls.front(); }

// An image of 8 blocks; the blocks named by `changed` hold 'b' instead of 'a'.
std::string Image(const std::string& changed)
{
    std::string image;
    // The digit is both the counter and the search key, so "156" marks blocks 1, 5 and 6, and ""
    // marks none. The image always has 8 * 4096 = 32768 bytes.
    for (char block = '0'; block < '8'; ++block)
        image += std::string(kBlock, changed.find(block) != std::string::npos ? 'b' : 'a');
    return image;
}

// Each test starts with two snapshot jobs, a stored bitmap for both and a catalog that lists job
// 7001 as not yet copied; the tests then rewrite or remove one piece of that. The copy is always
// of job 7002, so in an incremental copy block 1 can come only from job 7001's bitmap.
class AcceptanceBlockLevelCopy : public ::testing::Test
{
protected:
    void SetUp() override
    {
        img = home.Tree() + "/volume.img";
        jobFolder = home.Home() + "/JobResults/jobs/8002";
        ASSERT_TRUE(home.DefineClient()) << home.Err();
        // The true-up options lead to the -TrueUpEnabled parameter and the post-operation request
        // that the incremental test looks for.
        ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17", "--content", img, "--option",
                                 "blockLevelBackup=1", "--option", "trueUp=true", "--option", "trueUpDays=0"}))
            << home.Err();
        // Snapshot job 7001 after block 1 changed, 7002 after blocks 5 and 6 changed.
        CTempAgentHome::WriteFile(home.Base() + "/base.img", Image(""));
        // A snapshot holds the image as it stands at that moment, so writing and taking must
        // alternate. "156" keeps block 1 changed, which leaves blocks 5 and 6 as the only
        // difference between the two snapshots.
        CTempAgentHome::WriteFile(img, Image("1"));
        ASSERT_EQ(0, home.Admin({"snapshot", "take", "--job", "7001", "--source", img})) << home.Err();
        CTempAgentHome::WriteFile(img, Image("156"));
        ASSERT_EQ(0, home.Admin({"snapshot", "take", "--job", "7002", "--source", img})) << home.Err();
        snap7001 = home.Home() + "/Snapshots/7001/1";
        snap7002 = home.Home() + "/Snapshots/7002/1";
        // The first bitmap is measured from the unchanged base image, the second from snapshot
        // 7001. Each therefore holds the changes of its own interval only: block 1, then blocks 5
        // and 6.
        ASSERT_EQ(0, Tool({"diff", "--old", home.Base() + "/base.img", "--new", snap7001, "--volume", img, "--out",
                           home.Base() + "/b7001.bmp"}));
        ASSERT_EQ(0, Tool({"diff", "--old", snap7001, "--new", snap7002, "--volume", img, "--out", home.Base() + "/b7002.bmp"}));
        ASSERT_EQ(0, Tool({"store", "--job", "7002", "--file", home.Base() + "/b7002.bmp", "--name", "volume.bmp"}));
        // The earlier job's bitmap is kept packed, under a name with blanks and shell characters.
        std::string program;
        // The program goes by either name; without both the setup fails, it does not skip.
        if (QdProcess::FindProgram("7z", program).IsError())
            ASSERT_FALSE(QdProcess::FindProgram("7zz", program).IsError()) << "7-Zip is not installed";
        const std::string packed = home.Base() + "/" + kOddName;
        // The bitmap is copied to the odd name before packing, so that the archive is made from a
        // file of that name and the name is tested inside the archive too.
        std::filesystem::copy_file(home.Base() + "/b7001.bmp", packed);
        std::string out, err;
        ASSERT_EQ(0, QdProcess::run({program, "a", "-bd", packed + ".7z", packed}, out, err)) << err;
        ASSERT_EQ(0, Tool({"store", "--job", "7001", "--file", home.Base() + "/b7001.bmp", "--name", std::string(kOddName) + ".7z"}));
        // The store step above was given the plain bitmap under the packed name. This puts the
        // real archive in its place, so that the copy has to unpack what it downloads.
        std::filesystem::copy_file(packed + ".7z", home.Home() + "/Server/index/files_7001/BlockLevelBitmaps/" + kOddName + ".7z",
                                   std::filesystem::copy_options::overwrite_existing);
        // With job 7001 listed here, an incremental copy of job 7002 has to take in the earlier
        // bitmap as well.
        WriteCatalog("\"unmaterializedSnaps\": [{\"jobId\": \"7001\"}]");
    }

    // Writes the whole catalog, so a test that calls this replaces what SetUp wrote. `extra` is
    // raw JSON that goes among the members of job 7002, ahead of its archive files; the comma
    // after it is added only when it is not empty, which keeps the text valid in both cases.
    void WriteCatalog(const std::string& extra)
    {
        CTempAgentHome::WriteFile(home.Home() + "/Server/archivemanager.json",
                                  "{\"jobs\": [{\"jobId\": \"7002\", \"dataMover\": \"dm1\", " + extra +
                                      (extra.empty() ? "" : ", ") +
                                      "\"archiveFiles\": [{\"id\": \"5201\", \"type\": \"6\", \"creationTime\": \"1000\"}]},"
                                      "{\"jobId\": \"7001\", \"dataMover\": \"dm1\", \"archiveFiles\": ["
                                      "{\"id\": \"5101\", \"type\": \"1\", \"creationTime\": \"900\"},"
                                      "{\"id\": \"5102\", \"type\": \"6\", \"creationTime\": \"950\"}]}]}");
    }

    // Runs skerro-blkbitmap and checks that its standard error shows no source locations. A
    // nonzero exit is recorded here with the tool's own error text; the returned code lets the
    // caller's ASSERT_EQ end the setup.
    int Tool(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv = {SKERRO_BLKBITMAP_PROGRAM};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::string out, err;
        const int code = RunProgram(argv, out, err, nullptr);
    ExpectNoSourceLocations(argv.front(), err);
        EXPECT_EQ(0, code) << err;
        return code;
    }

    // `jobId` is the copy's own job, while the snapshot job it copies stays 7002. The tests pass
    // level 1 for a full copy and 2 for an incremental one, and expect exit code 0 on success and
    // 4 when the scan phase fails.
    int Copy(long long jobId, int level)
    {
        return home.Scan(jobId, level, {"-snaptape", "-attrEx", "16", "-sjid", "7002", "-dm", "dm1", "-jt", "5:4:1"});
    }

    // If a shell ever saw this name, $(touch x) would leave a file x behind, which the incremental
    // test looks for, and the blanks and the semicolon would break the name apart.
    static constexpr const char* kOddName = "vol 1;$(touch x) `y`.bmp";
    AcceptanceHome home;
    // jobFolder belongs to job 8002; a test that runs another job id has to build its own path.
    std::string img, jobFolder, snap7001, snap7002;
};
}  // namespace

TEST_F(AcceptanceBlockLevelCopy, IncrementalCopyListsExactlyTheChangedRunsOfBothSnapshots)
{
    ASSERT_NO_THROW(std::filesystem::create_directories(jobFolder));
    // A marker left over in the job folder before the scan; the check further down shows that the
    // copy removes it.
    CTempAgentHome::WriteFile(jobFolder + "/8002_PSnapADone.qdf", "");
    ASSERT_EQ(0, Copy(8002, 2)) << home.Out() << home.Err();
    EXPECT_FALSE(Contains(home.Out() + home.Err(), "failed")) << home.Out() << home.Err();

    // Block 1 (job 7001, never copied) and blocks 5-6 (job 7002).
    EXPECT_EQ("V " + img + "\nS " + snap7002 + "\nE 4096 4096\nE 20480 8192\n",
              CTempAgentHome::ReadFile(jobFolder + "/BlkExtentCollect1.qdf"));
    // Both runs fit the first collect file, so a second one would list something that did not
    // change.
    EXPECT_FALSE(CTempAgentHome::Exists(jobFolder + "/BlkExtentCollect2.qdf"));
    // Asserted before the read, so that the empty content below is known to be that of an existing
    // file.
    ASSERT_TRUE(CTempAgentHome::Exists(jobFolder + "/CollectCreateDone.qdf"));
    EXPECT_EQ("", CTempAgentHome::ReadFile(jobFolder + "/CollectCreateDone.qdf"));
    EXPECT_FALSE(CTempAgentHome::Exists(jobFolder + "/8002_PSnapADone.qdf"));
    // The odd name was neither run through a shell nor lost; the packed download is gone.
    EXPECT_FALSE(CTempAgentHome::Exists(jobFolder + "/x"));
    EXPECT_FALSE(CTempAgentHome::Exists(home.Home() + "/x"));
    EXPECT_FALSE(CTempAgentHome::Exists(jobFolder + "/7001_" + kOddName + ".7z"));
    EXPECT_FALSE(CTempAgentHome::Exists(jobFolder + "/BlkBitmapUnpack"));

    const std::vector<std::string> journal = home.Journal(8002);
    const std::string merge = FirstCall(home.JournalCalls(8002, "QdBlkLvl::MergeBitmapForBlockLevelSnap"));
    // The merge has to name both bitmaps. The earlier job's file carries its job id in front and
    // has lost the .7z ending, while the copied job's file keeps the name it was stored under.
    EXPECT_TRUE(Contains(merge, CJobJournal::Quote(jobFolder + "/7001_" + kOddName))) << merge;
    EXPECT_TRUE(Contains(merge, CJobJournal::Quote(jobFolder + "/volume.bmp"))) << merge;
    const std::string phase = FirstCall(home.JournalCalls(8002, "concatPhaseParams"));
    // The count is of runs, not of blocks: three blocks changed, but 5 and 6 are neighbours and
    // make one extent.
    const size_t at = phase.find(" -BlockLevel -extentcnt 2 -skerroPhaseId 4 -TrueUpEnabled ");
    EXPECT_NE(std::string::npos, at) << phase;
    // If -hloff is absent, find gives npos, which is not below `at`, so this one check covers both
    // its presence and its place.
    EXPECT_LT(phase.find(" -hloff"), at) << phase;
    // The true-up job asked for its post-operation phase; index version 2 sends no stream count.
    EXPECT_EQ("requestPostOpsPhase 1", FirstCall(home.JournalCalls(8002, "requestPostOpsPhase"))) << testing::PrintToString(journal);
    EXPECT_FALSE(FirstCall(home.JournalCalls(8002, "updateInfo")).empty()) << testing::PrintToString(journal);
    // FirstCall gives "" for an empty list, so comparing with "" asserts that the call was never
    // made.
    EXPECT_EQ("", FirstCall(home.JournalCalls(8002, "setNumStreams"))) << testing::PrintToString(journal);
    AcceptanceHome::Outcome("block-level copy: 2 extents from two snapshots' bitmaps");
}

TEST_F(AcceptanceBlockLevelCopy, FullCopyTakesEveryBlockAndNeverAsksForEarlierSnapshots)
{
    ASSERT_EQ(0, Copy(8002, 1)) << home.Out() << home.Err();
    EXPECT_FALSE(Contains(home.Out() + home.Err(), "failed")) << home.Out() << home.Err();
    // One run from 0 to 8 * 4096 = 32768, which includes the five blocks that neither bitmap
    // marks.
    EXPECT_EQ("V " + img + "\nS " + snap7002 + "\nE 0 32768\n", CTempAgentHome::ReadFile(jobFolder + "/BlkExtentCollect1.qdf"));
    EXPECT_EQ("", FirstCall(home.JournalCalls(8002, "ArMgr::getUnMaterializedSnaps")));
}

TEST_F(AcceptanceBlockLevelCopy, AgedJobsResetTheBitmapsAndTheCopyTakesEveryBlock)
{
    // Job 7001 stays listed as not copied, so the test also shows that aged jobs take precedence
    // over merging its bitmap.
    WriteCatalog("\"agedInCycle\": \"true\", \"unmaterializedSnaps\": [{\"jobId\": \"7001\"}]");
    ASSERT_EQ(0, Copy(8002, 2)) << home.Out() << home.Err();
    EXPECT_FALSE(Contains(home.Out() + home.Err(), "failed")) << home.Out() << home.Err();
    const std::vector<std::string> journal = home.Journal(8002);
    EXPECT_TRUE(Contains(FirstCall(home.JournalCalls(8002, "MajorEvent")), "0x1100006c")) << testing::PrintToString(journal);
    EXPECT_FALSE(FirstCall(home.JournalCalls(8002, "QdBlkLvl::ResetBitmapsForFull")).empty());
    EXPECT_EQ("", FirstCall(home.JournalCalls(8002, "QdBlkLvl::MergeBitmapForBlockLevelSnap")));
    // The copy was asked for at level 2, yet its extent is the one a full copy writes.
    EXPECT_EQ("V " + img + "\nS " + snap7002 + "\nE 0 32768\n", CTempAgentHome::ReadFile(jobFolder + "/BlkExtentCollect1.qdf"));
}

// Failures: the pending cause names the step, and no hook file claims collect files.
// A copy of a snapshot job that stored no change bitmap: the person reads in the system's words
// what is missing and, once, how to store it; the job manager gets the copy's event, and the log
// keeps the copy's own words.
TEST_F(AcceptanceBlockLevelCopy, ACopyWithoutAStoredBitmapSaysWhatIsMissing)
{
    // Only job 7002's files go. The copy below is a full one, which does not ask for earlier
    // snapshot jobs, so job 7001 plays no part in the failure.
    std::filesystem::remove_all(home.Home() + "/Server/index/files_7002");
    CTempAgentHome::WriteFile(home.Home() + "/settings.ini", "[FileSystemAgent]\nnRetryCountForBlockLevelBackupCopyMetaFileDownload=1\n");
    // Shared by two opposite checks: this text must be in the job log and must not be on standard
    // error.
    const std::string engine = "Failed to download any BlockLevel metadata files for Snap jobid: 7002";
    ASSERT_EQ(4, Copy(8201, 1)) << home.Out() << home.Err();
    const std::string err = home.Err();
    EXPECT_TRUE(Contains(err, "skerro: scan phase failed; failure sent to the job manager: no change bitmap of snapshot job 7002 "
                              "is stored with its index: the block-level copy cannot tell which blocks to copy\n  what to do: "
                              "Store the snapshot job's change bitmap first: skerro-blkbitmap store --job 7002 --file <bitmap>"))
        << err;
    EXPECT_EQ(1u, AcceptanceHome::CountOf(err, "what to do: ")) << err;
    EXPECT_FALSE(Contains(err, engine)) << err;
    EXPECT_TRUE(Contains(FirstCall(home.JournalCalls(8201, "setPendingCauseAndCriticalEvent")), "0x1100007a"))
        << testing::PrintToString(home.Journal(8201));
    EXPECT_TRUE(AcceptanceHome::AnyLineHas(home.JobLog(8201), engine));
}

TEST_F(AcceptanceBlockLevelCopy, FailingStepsFailTheJobWithTheirCause)
{
    struct Case
    {
        const char* name;
        // Runs after SetUp and just before the copy, with the agent's home folder and the id of
        // the job about to run.
        std::function<void(const std::string& agentHome, long long job)> arrange;
        const char* cause;
        // Accepted from either the job log or standard error.
        const char* logged;
        const char* todo;  // what standard error says to do, or nothing
    };
    // The cases share one home. A scripted failure is given for one job id, but a removed index
    // folder stays removed for the cases that follow, so the case that deletes job 7002's files
    // has to come last.
    const Case cases[] = {
        {"the library writes nothing",
         [](const std::string&, long long job) { ASSERT_FALSE(CJobScript::ScriptFailure(job, "QdBlkLvl::CreateBlkLevelCollectFiles", 61).IsError()); },
         "0x1100006d", "There is nothing written to collect(s)", nullptr},
        {"the unmaterialised query fails",
         [](const std::string&, long long job) { ASSERT_FALSE(CJobScript::ScriptFailure(job, "ArMgr::getUnMaterializedSnaps").IsError()); },
         "0x1100006f", "Cannot tell which snapshot jobs before job", nullptr},
        {"the earlier job keeps no bitmap",
         [](const std::string& agentHome, long long) { std::filesystem::remove_all(agentHome + "/Server/index/files_7001"); },
         "0x1100006f", "No job stored the container [BlockLevelBitmaps]", nullptr},
        {"neither container is kept",
         [](const std::string& agentHome, long long) {
             std::filesystem::remove_all(agentHome + "/Server/index/files_7002");
             CTempAgentHome::WriteFile(agentHome + "/settings.ini",
                                       "[FileSystemAgent]\nnRetryCountForBlockLevelBackupCopyMetaFileDownload=2\n");
         },
         "0x1100007a", "Failed to download any BlockLevel metadata files for Snap jobid: 7002",
         "what to do: Store the snapshot job's change bitmap first: skerro-blkbitmap store --job 7002 --file <bitmap>"},
    };
    // Raised before each use, so the four cases run as jobs 8101 to 8104.
    long long job = 8100;
    for (const Case& c : cases)
    {
        ++job;
        // An ASSERT inside the lambda ends only the lambda: a failed arrangement is recorded, and
        // the copy still runs.
        c.arrange(home.Home(), job);
        ASSERT_EQ(4, Copy(job, 2)) << c.name << home.Out() << home.Err();
        EXPECT_TRUE(Contains(home.Out() + home.Err(), "scan phase failed")) << c.name << home.Out() << home.Err();
        const std::vector<std::string> journal = home.Journal(job);
        EXPECT_TRUE(Contains(FirstCall(home.JournalCalls(job, "setPendingCauseAndCriticalEvent")), c.cause)) << c.name << testing::PrintToString(journal);
        EXPECT_TRUE(AcceptanceHome::AnyLineHas(home.JobLog(job), c.logged) || Contains(home.Err(), c.logged)) << c.name << home.Err();
        EXPECT_FALSE(CTempAgentHome::Exists(home.Home() + "/JobResults/jobs/" + std::to_string(job) + "/CollectCreateDone.qdf")) << c.name;
        if (c.todo)
            EXPECT_TRUE(Contains(home.Err(), c.todo)) << c.name << home.Err();
    }
    // The missing catalog container was tried as often as the setting says, for each container.
    const std::vector<std::string> log = home.JobLog(job);
    EXPECT_EQ(2, std::count_if(log.begin(), log.end(), [](const std::string& line) {
                  return Contains(line, "Could not find container 'BlockLevelCatalog' in metadata.");
              }));
}
