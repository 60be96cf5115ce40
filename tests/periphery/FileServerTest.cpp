/*
 * Runs a file-system job's file-server and Nutanix preparation steps directly and checks the
 * returned error, options bag, results folder, journal and log. A test first has a job configured
 * with a scripted callback, then writes the bag entries that steer the step, then calls the step.
 * The callback notes what the job passed in, edits the path lists and returns a chosen error, so
 * the job's reaction to dropped shares can be observed. The order counts, because configuring
 * makes a new job and ShareJob also makes a new callback, so scripts and failure consumers have to
 * be attached afterwards.
 */
#include <filesystem>
#include <functional>

#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXWin32Error.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/CFileSystemScanFailureConsumer.h"
#include "periphery/FileServerJobFixture.h"

using namespace periphery;

namespace
{
// A file-server callback whose share preparation the test scripts; it records the backup type
// it was given and the lists as it saw them.
class ShareCallback : public fsjob::FsCallback
{
public:
    explicit ShareCallback(jobbase::JournalPtr journal) : fsjob::FsCallback(journal) {}

    // The arguments are recorded before the edit runs, and the result is returned even after an
    // edit, so one call can both drop a share and fail.
    CZuError PrepareFileServerScan(std::list<std::string>& listScanPaths, std::list<std::string>& listDiscoveredPaths,
                                   ContentMapperAPIPtr&, const std::list<std::string>& listFilters,
                                   const std::list<std::string>& listFilterExceptions) override
    {
        ++calls;
        levelAtCall = GetBackupLevel();
        filtersSeen = listFilters;
        exceptionsSeen = listFilterExceptions;
        // An empty std::function throws when called, so a test without a script skips the edit and
        // leaves both lists as the job passed them.
        if (edit)
            edit(listScanPaths, listDiscoveredPaths);
        return result;
    }

    // Copies the content first and then adds one fixed path, which lets a test check that the job
    // keeps what the callback put into the discovered list. The edit script is not used here.
    CZuError PrepareNutanixAFSBackup(std::list<std::string>& listScanPaths, std::list<std::string>& listDiscoveredPaths,
                                     ContentMapperAPIPtr&) override
    {
        ++nutanixCalls;
        levelAtCall = GetBackupLevel();
        nutanixContent = listScanPaths;
        listDiscoveredPaths.push_back("/snap/share1");
        return result;
    }

    int calls = 0;
    int nutanixCalls = 0;
    std::list<std::string> nutanixContent;
    // Stays 0 until one of the two preparations runs; the job levels used here are 1, 2 and 4.
    uint32_t levelAtCall = 0;
    std::list<std::string> filtersSeen;
    std::list<std::string> exceptionsSeen;
    // Takes the scan paths first and the discovered paths second, the same order as
    // PrepareFileServerScan.
    std::function<void(std::list<std::string>&, std::list<std::string>&)> edit;
    // Default-constructed, it counts as success; tests assign an error to make a preparation fail.
    CZuError result;
};

// The event id expected after the path in each failure line, written there in decimal.
const uint32_t kShareNotProcessed = FXEventId::kScanErrors;
}  // namespace

class FileServerTest : public PeripheryJobTest
{
protected:
    // May be called repeatedly in one test: each call replaces the callback, the job and the
    // folder, so flags and counters of an earlier row do not carry over.
    void ShareJob(int32_t appType, const std::string& level = "2", const std::list<std::string>& shares = {"/a", "/b", "/c"})
    {
        // Made before Configured, which stores it as the fixture's own callback and hands it to
        // the job. From then on callback and shareCallback are the same object.
        shareCallback = std::make_shared<ShareCallback>(journal);
        Configured({}, level, shares, shareCallback);
        Bag()->Write("SC:ClientAppType", appType);
    }
    // The failure consumer the job reports into writes the real "scan_Failures.qdf".
    void RealFailureFile()
    {
        // Needs ShareJob to have run, since it takes the file names from the current job and is
        // attached to the current callback.
        failures = std::make_shared<CFileSystemScanFailureConsumer>(job->GetFileNameFactory(), nullptr);
        shareCallback->failureConsumer = failures;
    }
    std::string FailureFileText()
    {
        // The file is closed before it is read so that the text is complete; call this after the
        // step under test has finished. A run without failures is expected to give an empty
        // string.
        failures->CloseBackingFile();
        return CTempAgentHome::ReadFile(folder + "/scan_Failures.qdf");
    }

    std::shared_ptr<ShareCallback> shareCallback;
    std::shared_ptr<CFileSystemScanFailureConsumer> failures;
};

// A leftover database is deleted and a true-up forced only when the client type is a file-server
// one and the FSI engine is on; if either is missing, the files stay and the key is not written.
TEST_F(FileServerTest, LeftoverScanDatabasesForceTrueUpOnlyWithTheFsiEngine)
{
    struct Row
    {
        const char* name;
        int32_t appType;
        bool fsi;
        std::vector<std::string> files;
        bool trueUp;   // "SC::FileServerTrueUp" written true
        bool deleted;  // the database files are gone
    } rows[] = {
        {"file server with FSI engine", 5, true, {"vol1_FSDBInc_3", "FSDBTmp.dat"}, true, true},
        {"only an FSDBTmp file", 3, true, {"x.FSDBTmp"}, true, true},
        {"type 10", 10, true, {"a_FSDBInc"}, true, true},
        {"without the FSI engine", 5, false, {"vol1_FSDBInc_3"}, false, false},
        {"Nutanix client", 2, true, {"vol1_FSDBInc_3"}, false, false},
        {"ordinary client", 0, true, {"vol1_FSDBInc_3"}, false, false},
        {"nothing left over", 5, true, {}, false, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        ShareJob(row.appType);
        Bag()->Write("SC:FSIScanEngine", row.fsi);
        CTempAgentHome::WriteFile(folder + "/keep.qdf", "k");
        for (const std::string& name : row.files)
            CTempAgentHome::WriteFile(folder + "/" + name, "db");

        ASSERT_FALSE(job->Configure_FileServerScan().IsError());
        EXPECT_EQ(row.trueUp, BagValue("SC::FileServerTrueUp", false));
        // Reading with a false fallback cannot tell a missing key from a stored false, so its
        // presence is checked too: a row without true-up must leave the key out altogether.
        EXPECT_EQ(row.trueUp, HasKey("SC::FileServerTrueUp"));
        for (const std::string& name : row.files)
            EXPECT_EQ(row.deleted, !CTempAgentHome::Exists(folder + "/" + name)) << name;
        // Shows that the clean-up picks files by name and does not empty the results folder.
        EXPECT_TRUE(CTempAgentHome::Exists(folder + "/keep.qdf"));
        // Rows that expect no deletion leave their files behind. In a shared results folder,
        // vol1_FSDBInc_3 from the "ordinary client" row would be found by the last row and force a
        // true-up there. Removing a file that is already gone does no harm.
        for (const std::string& name : row.files)
            std::remove((folder + "/" + name).c_str());
    }
    EXPECT_TRUE(log.Has(0, "Found database files during backup related to Fileserver backups. Deleting them and "
                           "forcing TrueUp"));
}

// Level 4 is the differential level. Both steps must return an error, mark the job as failed and
// journal a pending cause, all before the share preparation is reached.
TEST_F(FileServerTest, DifferentialJobsAreRefusedWithPendingCause)
{
    struct Row
    {
        const char* name;
        int32_t appType;
        bool nutanix;
        std::function<CZuError(CTestKindFileSystemJob&)> step;
        // The text expected both at the end of the error message and, in quotes, in the journal's
        // pending cause.
        const char* kind;
    } rows[] = {
        {"file server", 5, false, [](CTestKindFileSystemJob& j) { return j.Prepare_FileServerScan(); },
         "FileServer Changelist Backup"},
        {"Nutanix", 2, true, [](CTestKindFileSystemJob& j) { return j.Prepare_NutanixAFSBackup(); },
         "Nutanix Changelist Backup"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        ShareJob(row.appType, "4");
        Bag()->Write("SC:NutanixAFS", row.nutanix);
        // Refused before the FSI-engine test: the empty-incremental rule is left alone.
        const bool bSkipEmpty = BagValue("JO:SkipEmptyIncrementalBackup", true);
        CZuError error = row.step(*job);
        ASSERT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kErrorsEncountered)) << error.AsString();
        EXPECT_NE(std::string::npos,
                  error.AsString().find(std::string("Differential Job not supported for ") + row.kind));
        EXPECT_TRUE(job->isFailJobSet());
        EXPECT_TRUE(JournalHas(std::string("setPendingCause 0x1100009f \"") + row.kind + "\""))
            << testing::PrintToString(JournalLines());
        // The fallback is the opposite of the saved value, so a missing key fails the check: it
        // would read as true the first time and as false here.
        EXPECT_EQ(bSkipEmpty, BagValue("JO:SkipEmptyIncrementalBackup", !bSkipEmpty));
        EXPECT_TRUE(job->SkipEmptyIncremental());
        EXPECT_EQ(0, shareCallback->calls);
    }
}

// Level 4 makes a step that runs by mistake visible, because both steps refuse differential jobs.
// Success therefore means the client type was tested before the level.
TEST_F(FileServerTest, StepsActOnlyForTheirClientTypes)
{
    // A Nutanix client never runs the file-server steps; a file-server client never the Nutanix
    // step unless "SC:NutanixAFS" says so.
    ShareJob(2, "4");
    // With the engine on and a matching file present, the client type is the one condition left
    // that can keep the file from being deleted.
    Bag()->Write("SC:FSIScanEngine", true);
    CTempAgentHome::WriteFile(folder + "/a_FSDBInc", "db");
    EXPECT_FALSE(job->Configure_FileServerScan().IsError());
    EXPECT_FALSE(job->Prepare_FileServerScan().IsError());
    EXPECT_TRUE(CTempAgentHome::Exists(folder + "/a_FSDBInc"));
    EXPECT_EQ(0, shareCallback->calls);

    ShareJob(5, "4");
    EXPECT_FALSE(job->Prepare_NutanixAFSBackup().IsError());
    EXPECT_FALSE(job->isFailJobSet());
}

// Runs levels 1 and 2 without the FSI engine, then an incremental with it, to show that the engine
// decides whether the empty-incremental rule is switched off.
TEST_F(FileServerTest, FullAndIncrementalJobsPrepareTheShares)
{
    for (const char* level : {"1", "2"})
    {
        SCOPED_TRACE(level);
        ShareJob(10, level);
        // Set after ShareJob, because the content configuration belongs to the job made there.
        Config()->Filters = {"*.tmp"};
        Config()->FilterExceptions = {"keep.tmp"};
        // Without the FSI engine an empty incremental still runs every phase.
        ASSERT_FALSE(job->Prepare_FileServerScan().IsError());
        EXPECT_EQ(1, shareCallback->calls);
        EXPECT_EQ(uint32_t(std::stoul(level)), shareCallback->levelAtCall);
        EXPECT_EQ(std::list<std::string>{"*.tmp"}, shareCallback->filtersSeen);
        EXPECT_EQ(std::list<std::string>{"keep.tmp"}, shareCallback->exceptionsSeen);
        EXPECT_FALSE(job->SkipEmptyIncremental());
        // The fallback is true, so reading false proves that the step wrote the key.
        EXPECT_FALSE(BagValue("JO:SkipEmptyIncrementalBackup", true));
        EXPECT_FALSE(callback->IsSCContentFailed());
    }

    // With the FSI engine the empty-incremental rule is left alone.
    ShareJob(3);
    Bag()->Write("SC:FSIScanEngine", true);
    Bag()->Write("JO:SkipEmptyIncrementalBackup", true);
    ASSERT_FALSE(job->Prepare_FileServerScan().IsError());
    EXPECT_TRUE(job->SkipEmptyIncremental());
    // The fallback is false, so reading true proves that the value written above is still there.
    EXPECT_TRUE(BagValue("JO:SkipEmptyIncrementalBackup", false));
}

// The job compares the shares before and after the callback by membership: each one that
// disappeared gets a failure line and a log entry, while added or reordered shares cause none.
TEST_F(FileServerTest, EverySharePreparationDroppedIsAFailure)
{
    struct Row
    {
        const char* name;
        bool autoMount;
        std::function<void(std::list<std::string>&, std::list<std::string>&)> edit;
        std::vector<std::string> failed;
    } rows[] = {
        {"unchanged", false, nullptr, {}},
        {"one dropped", false, [](std::list<std::string>& c, std::list<std::string>&) { c.remove("/b"); }, {"/b"}},
        // Same length: one share dropped, another added.
        {"dropped and added", false,
         [](std::list<std::string>& c, std::list<std::string>&) {
             // The content /a, /b, /c becomes /b, /c, /z: still three entries, so a comparison of
             // lengths would miss that /a is gone.
             c.remove("/a");
             c.push_back("/z");
         },
         {"/a"}},
        {"reordered", false, [](std::list<std::string>& c, std::list<std::string>&) { c.reverse(); }, {}},
        {"all dropped", false, [](std::list<std::string>& c, std::list<std::string>&) { c.clear(); },
         {"/a", "/b", "/c"}},
        // With auto-mount the discovered paths are the shares in force, not the content.
        {"auto-mount", true,
         [](std::list<std::string>& c, std::list<std::string>& d) {
             // Emptying the content must not be reported here: only /mnt/s2 is missing from the
             // discovered paths, and the added /mnt/s9 is no failure.
             c.clear();
             d.remove("/mnt/s2");
             d.push_back("/mnt/s9");
         },
         {"/mnt/s2"}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        ShareJob(5);
        RealFailureFile();
        Bag()->Write("SC:AutoMountRequired", row.autoMount);
        if (row.autoMount)
            job->GetDiscoveredPaths() = {"/mnt/s1", "/mnt/s2"};
        // Assigned after ShareJob, which has just replaced the callback.
        shareCallback->edit = row.edit;

        ASSERT_FALSE(job->Prepare_FileServerScan().IsError());
        std::string expected;
        for (const std::string& share : row.failed)
            expected += "folder " + share + ":" + std::to_string(kShareNotProcessed) + "\n";
        EXPECT_EQ(expected, FailureFileText());
        // The content is marked as failed exactly when at least one share was dropped.
        EXPECT_EQ(!row.failed.empty(), shareCallback->IsSCContentFailed());
        for (const std::string& share : row.failed)
            EXPECT_TRUE(log.Has(0, "Share [" + share + "] not processed in snap client; reporting as failed item."));
    }
}

// The comparison of shares must also run when the callback fails: /c is dropped and reported, and
// then the callback's own error comes back. Unlike the differential refusal, this does not mark
// the job as failed.
TEST_F(FileServerTest, CallbackFailureIsReturnedAfterTheDroppedSharesAreReported)
{
    ShareJob(5);
    RealFailureFile();
    shareCallback->edit = [](std::list<std::string>& c, std::list<std::string>&) { c.pop_back(); };
    shareCallback->result = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kBadNetPath, "share unreachable");
    CZuError error = job->Prepare_FileServerScan();
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kBadNetPath)) << error.AsString();
    EXPECT_EQ("folder /c:" + std::to_string(kShareNotProcessed) + "\n", FailureFileText());
    EXPECT_TRUE(shareCallback->IsSCContentFailed());
    EXPECT_FALSE(job->isFailJobSet());
}

TEST_F(FileServerTest, NutanixSnapshotsFollowTheScanDatabaseCarryOver)
{
    shareCallback = std::make_shared<ShareCallback>(journal);
    Configured({"-aftersynth"}, "2", {"//afs/share1"}, shareCallback);
    Bag()->Write("SC:ClientAppType", int32_t(2));
    Bag()->Write("SC:NutanixAFS", true);
    for (const char* share : {"s1", "s2"})
    {
        std::filesystem::create_directories(folder + "/" + share + "_CurrentBackupDatabase");
        CTempAgentHome::WriteFile(folder + "/" + share + "_CurrentBackupDatabase/QdScanDB.dat", std::string("dat ") + share);
        CTempAgentHome::WriteFile(folder + "/" + share + "_CurrentBackupDatabase/QdScanDB.idx", std::string("idx ") + share);
    }
    // The list names a temporary folder, but the test creates only the current ones. The entry
    // supplies the share's prefix: s1_TemporaryBackupDatabase leads to a copy from
    // s1_CurrentBackupDatabase into s1_FullBackupDatabase.
    CTempAgentHome::WriteFile(folder + "/NutanixRenameFileList.qdf",
                              "Folder\ts1_TemporaryBackupDatabase\nFolder\ts2_TemporaryBackupDatabase\n");

    ASSERT_FALSE(job->Prepare_NutanixAFSBackup().IsError());
    // Only the first "Folder" line is carried over.
    EXPECT_EQ("dat s1", CTempAgentHome::ReadFile(folder + "/s1_FullBackupDatabase/QdScanDB.dat"));
    EXPECT_EQ("idx s1", CTempAgentHome::ReadFile(folder + "/s1_FullBackupDatabase/QdScanDB.idx"));
    EXPECT_FALSE(CTempAgentHome::Exists(folder + "/s2_FullBackupDatabase"));
    EXPECT_FALSE(BagValue("WorkUnit:EnableExamine", true));
    // Together with the read above, this shows that the key was stored as false.
    EXPECT_TRUE(HasKey("WorkUnit:EnableExamine"));
    EXPECT_EQ(1, shareCallback->nutanixCalls);
    EXPECT_EQ(2u, shareCallback->levelAtCall);
    EXPECT_EQ(std::list<std::string>{"//afs/share1"}, shareCallback->nutanixContent);
    EXPECT_EQ(std::list<std::string>{"/snap/share1"}, job->GetDiscoveredPaths());

    // The callback's failure is the step's.
    shareCallback->result = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kBadNetPath, "snapshot failed");
    EXPECT_TRUE(FXErrorUtil::IsWin32(job->Prepare_NutanixAFSBackup(), FXWin32::kBadNetPath));

    // A carry-over that fails stops the step before any snapshot is taken.
    Bag()->Write("SC:ClientAppType", int32_t(5));
    // Reset to success, so that the error expected next can come only from the carry-over.
    shareCallback->result = CZuError();
    CZuError error = job->Prepare_NutanixAFSBackup();
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kFunctionFailed)) << error.AsString();
    // Still 2, from the successful call and the one whose callback failed; the third call stopped
    // before the callback.
    EXPECT_EQ(2, shareCallback->nutanixCalls);
}
