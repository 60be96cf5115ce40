/*
 * Drives the laptop steps of a file-server scan job one at a time against doubles and checks what
 * each leaves in the job folder, the callback's folder table, the job journal and the log.
 * LaptopJob builds a fresh job with its callback and sync content; a test then sets the answers of
 * those doubles and calls the steps in the order configure, prepare, cleanup. Calls to the job
 * manager and to the laptop status object are read back as journal lines. The journal belongs to
 * one fixed job id, so a test that compares whole call lists over several jobs has to remove it in
 * between.
 */
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Content/WellKnownFolderImpl.h"
#include "Platform/JobManager/CJobScript.h"
#include "Scan/CSyncContent.h"
#include "periphery/FileServerJobFixture.h"

using namespace periphery;

namespace
{
// Sync content as the configuration service would give it; each step answers what the test says
// and the file is written as the sync content writes it.
class SyncContentDouble : public CSyncContent
{
public:
    explicit SyncContentDouble(const std::string& appId) : CSyncContent(appId) {}

    CZuError Process() override
    {
        // Recorded before the result is returned, so a step that fails still shows up in the list.
        steps.push_back("Process " + GetApplicationId());
        return processResult;
    }
    CZuError ExpandSyncContent(std::shared_ptr<WellKnownFolderImpl> ptrWellKnown) override
    {
        // The text tells whether the job passed its well-known-folder object on, which a plain
        // "Expand" entry would hide.
        steps.push_back(ptrWellKnown ? "Expand with well-known folders" : "Expand");
        // Filled even when expandResult is an error: the failure test can then see that a failed
        // expansion does not reach the callback's folder table.
        m_mapExpanded = expanded;
        return expandResult;
    }
    CZuError SaveToFile(uint64_t number, const std::string& path) override
    {
        steps.push_back("Save " + std::to_string(number) + " " + path);
        // A failed save leaves no file, since the return comes before the write.
        if (saveResult.IsError())
            return saveResult;
        // The scan number comes first, then one path per line in ascending order of folder id:
        // folders 7 and 9 give the two paths of 7 before the one of 9.
        std::string text = "#" + std::to_string(number) + "\n";
        for (const auto& folder : m_mapExpanded)
            for (const std::string& p : folder.second)
                text += p + "\n";
        CTempAgentHome::WriteFile(path, text);
        return CZuError::Success();
    }

    // One list for all three steps, so comparing it checks their order as well as their arguments.
    std::vector<std::string> steps;
    std::map<uint64_t, std::list<std::string>> expanded;
    // Default-constructed errors mean success; a test sets just the one it wants to fail.
    CZuError processResult, expandResult, saveResult;
};

// A well-known-folder object whose mapping cannot be written.
class BrokenWellKnownFolders : public WellKnownFolderImpl
{
public:
    CZuError GenerateUserMonikerToActualMapping(const std::string& path) override
    {
        // An errno error on purpose: the job wraps it in a Win32 one, and the test can tell the
        // cause from the wrapper.
        return FXErrorUtil::ErrorErrNo(FXLOC, ENOSPC, "Write to [%s] failed", path.c_str());
    }
};

// A laptop callback: its totals and changed sync folders are the test's.
class LaptopCallback : public fsjob::FsCallback
{
public:
    explicit LaptopCallback(jobbase::JournalPtr journal) : fsjob::FsCallback(journal) {}

    // The outputs are filled whatever statsResult says. Only the item count and the byte count can
    // be set by a test, and they come back as setTotalFileCount and setTotalByteCount in the
    // journal; the other values are fixed.
    CZuError GetScanStats(int& nResources, int& nCollectFiles, long long& llItems, unsigned long long& ullDataSize,
                          unsigned long long& ullFolders, long long& llDeletedItems) override
    {
        nResources = 1;
        nCollectFiles = 1;
        llItems = items;
        ullDataSize = bytes;
        ullFolders = 3;
        llDeletedItems = 0;
        return statsResult;
    }
    // Replaces what the caller's vector held, so the ids reported are exactly those of the test.
    void GetChangedSyncFolders(std::vector<uint64_t>& vecIds) override { vecIds = changed; }

    long long items = 0;
    unsigned long long bytes = 0;
    CZuError statsResult;
    std::vector<uint64_t> changed;
};
}  // namespace

// Fixture for laptop jobs: the base supplies the job, its folder, the journal and the log, and
// this class adds the two doubles whose answers the tests change after LaptopJob has made them.
class LaptopTest : public PeripheryJobTest
{
protected:
    // May be called repeatedly in one test; each call replaces both doubles, so anything set on
    // the earlier ones is gone and has to be set again afterwards.
    void LaptopJob(const std::string& level = "2")
    {
        laptop = std::make_shared<LaptopCallback>(journal);
        Configured({}, level, {"/home"}, laptop);
        // The client kind is held twice, on the job and in the configuration bag; a test that
        // wants a server client has to clear both.
        job->SetLaptopClient(true);
        Bag()->Write("SC:IsLaptopClient", true);
        sync = std::make_shared<SyncContentDouble>(job->GetApplicationId());
        // The factory reads the member when it is called, not when it is set, and ignores the id
        // it is given.
        job->SetSyncContentFactory([this](const std::string&) { return sync; });
    }
    // The server's record of sub-client 17 of client1. Its name "docs" is what
    // Laptop2JobStatus::initialize is expected to carry; without the record no status object is
    // made.
    void SubclientFixture()
    {
        ServerFile("clients/client1.json", "{\"name\":\"client1\",\"id\":\"5\"}");
        ServerFile("subclients/2_17.json",
                   "{\"realmset\":\"2\",\"appNumber\":\"17\",\"client\":\"client1\",\"name\":\"docs\"}");
    }
    std::vector<std::string> StatusCalls()
    {
        std::vector<std::string> calls;
        // 18 is the length of "Laptop2JobStatus::". Journal order is kept, so the result can be
        // compared as a sequence.
        for (const std::string& line : JournalLines())
            if (line.compare(0, 18, "Laptop2JobStatus::") == 0)
                calls.push_back(line);
        return calls;
    }

    std::shared_ptr<LaptopCallback> laptop;
    std::shared_ptr<SyncContentDouble> sync;
};

TEST_F(LaptopTest, SyncContentIsExpandedSavedAndHandedToTheScan)
{
    LaptopJob();
    auto wellKnown = std::make_shared<WellKnownFolderImpl>();
    // ".." is no usable profile name: the mapping expected below has lines for alice and bob
    // alone.
    wellKnown->SetListOfProfilesToBackup({"alice", "..", "bob"});
    job->GetSubclientContent()->SetWellKnownFolderImpl(wellKnown);
    sync->expanded = {{7, {"/home/alice/Documents", "/home/bob/Documents"}}, {9, {"/srv/share"}}};
    CTempAgentHome::WriteFile(folder + "/monikers.sent", "old");
    CTempAgentHome::WriteFile(folder + "/moniker.sent", "kept");
    // A leftover mapping from before; it must be replaced, not appended to.
    CTempAgentHome::WriteFile(folder + "/USER_MONIKER_ABSMAP_TMP.qdf", "stale|mapping|/x|home\n");

    ASSERT_FALSE(job->Configure_SyncContent().IsError());
    // Saved in the preparation, after the checks that refuse the job: a refused job leaves the
    // sync content an earlier scan left pending.
    EXPECT_EQ((std::vector<std::string>{"Process 2:17", "Expand with well-known folders"}), sync->steps);
    EXPECT_FALSE(CTempAgentHome::Exists(folder + "/SyncContent.qdf.tmp"));
    EXPECT_TRUE(laptop->GetSyncFolderTableRef().empty());
    ASSERT_FALSE(job->Prepare_SyncContent().IsError());
    EXPECT_EQ((std::vector<std::string>{"Process 2:17", "Expand with well-known folders",
                                        "Save 4711 " + folder + "/SyncContent.qdf.tmp"}),
              sync->steps);
    EXPECT_EQ("#4711\n/home/alice/Documents\n/home/bob/Documents\n/srv/share\n",
              CTempAgentHome::ReadFile(folder + "/SyncContent.qdf.tmp"));
    // The preparation writes the temporary name only; nothing appears under the final one.
    EXPECT_FALSE(CTempAgentHome::Exists(folder + "/SyncContent.qdf"));
    EXPECT_EQ(sync->expanded, laptop->GetSyncFolderTableRef());
    // Only "monikers.sent" goes; "moniker.sent" is another file.
    EXPECT_FALSE(CTempAgentHome::Exists(folder + "/monikers.sent"));
    EXPECT_TRUE(CTempAgentHome::Exists(folder + "/moniker.sent"));
    // One line per profile, with the fields profile, moniker, actual path and kind: alice gives
    // "alice/%HOME%" for "/home/alice".
    EXPECT_EQ("alice|alice/%HOME%|/home/alice|home\nbob|bob/%HOME%|/home/bob|home\n",
              CTempAgentHome::ReadFile(folder + "/USER_MONIKER_ABSMAP_TMP.qdf"));
}

// Each row breaks one point between fetching the sync content and saving it. The job must return
// that very error and leave the callback's folder table as it was.
TEST_F(LaptopTest, SyncContentFailuresStopTheJob)
{
    struct Row
    {
        const char* name;
        // Run after LaptopJob, because it changes doubles or a factory that LaptopJob has just
        // set.
        std::function<void()> arrange;
        uint32_t code;
        const char* text;
    } rows[] = {
        {"no sync content", [this] { job->SetSyncContentFactory([](const std::string&) { return nullptr; }); },
         14, ""},
        {"sub-client unknown", [this] { sync->processResult = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Error getting sub-client"); },
         774, "Error getting sub-client"},
        {"expansion", [this] { sync->expandResult = FXErrorUtil::ErrorWin32(FXLOC, 31, "no map"); }, 31, "no map"},
        {"save", [this] { sync->saveResult = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "write failed"); }, 774,
         "write failed"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        LaptopJob();
        // A marker entry under id 1, while the sync content offers id 2; if the job handed its
        // table over too early, id 1 would be gone.
        laptop->GetSyncFolderTableRef() = {{1, {"/before"}}};
        sync->expanded = {{2, {"/after"}}};
        row.arrange();
        CZuError error = job->Configure_SyncContent();
        // The save row passes the configuration, which saves nothing, and fails in the
        // preparation; so the second step is tried only when the first succeeded.
        if (!error.IsError())
            error = job->Prepare_SyncContent();
        EXPECT_TRUE(FXErrorUtil::IsWin32(error, row.code)) << error.AsString();
        EXPECT_NE(std::string::npos, error.AsString().find(row.text));
        EXPECT_EQ(1u, laptop->GetSyncFolderTableRef().count(1));
    }
}

// An unwritable mapping file has three effects: the step returns an error that names the file,
// that error keeps the errno cause, and the job manager gets a critical event.
TEST_F(LaptopTest, MappingThatCannotBeGeneratedRaisesCriticalEvent)
{
    LaptopJob();
    job->GetSubclientContent()->SetWellKnownFolderImpl(std::make_shared<BrokenWellKnownFolders>());
    CZuError error = job->Configure_SyncContent();
    ASSERT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kErrorsEncountered)) << error.AsString();
    EXPECT_NE(std::string::npos, error.AsString().find("Failed to generate user moniker absolute path mapping to file [" +
                                                       folder + "/USER_MONIKER_ABSMAP_TMP.qdf]"));
    // The write's own failure is the cause the error carries.
    const std::string text = error.AsString(eErrorOutputText);
    EXPECT_NE(std::string::npos, text.find(std::string(strerror(ENOSPC)) + " (errno 28): Write to [" + folder +
                                           "/USER_MONIKER_ABSMAP_TMP.qdf] failed: Failed to generate"))
        << text;
    EXPECT_TRUE(JournalHas("setPendingCauseAndCriticalEvent 0x1100000a 0 300 \"FileScan initialization failed. Failed to "
                           "generate users' home path mapping\""))
        << testing::PrintToString(JournalLines());
    // The mapping is generated between processing and expansion, so its failure stops the job
    // before the sync content is expanded.
    EXPECT_EQ(std::vector<std::string>{"Process 2:17"}, sync->steps);
}

// For a client that is no laptop, the five laptop steps succeed and touch neither the sync content
// nor the job manager.
TEST_F(LaptopTest, ServerClientsHaveNoLaptopSteps)
{
    LaptopJob();
    job->SetLaptopClient(false);
    Bag()->Write("SC:IsLaptopClient", false);
    // A changed folder is on offer, so the missing setWebFoldersForSync call is due to the client
    // kind and not to an empty list.
    laptop->changed = {3};
    EXPECT_FALSE(job->Configure_SyncContent().IsError());
    EXPECT_FALSE(job->Prepare_SyncContent().IsError());
    EXPECT_FALSE(job->Configure_LaptopClient().IsError());
    EXPECT_FALSE(job->Cleanup_UpdateSyncFolder().IsError());
    EXPECT_FALSE(job->Cleanup_UpdateJobStatusForLaptopClient().IsError());
    EXPECT_TRUE(sync->steps.empty());
    EXPECT_TRUE(StatusCalls().empty());
    EXPECT_EQ(0u, JournalCount("setWebFoldersForSync"));
}

// The start calls are the same for each outcome; the end differs. Totals are sent only for a
// completed phase, and the second number of endJobPhase is 0 only where the phase itself failed,
// not where the job was failed.
TEST_F(LaptopTest, PhaseOneStartsWithTheSubclientAndEndsWithTheTotals)
{
    SubclientFixture();
    struct Row
    {
        const char* name;
        bool failJob, failPhase;
        std::vector<std::string> endCalls;
    } rows[] = {
        {"completed", false, false,
         {"Laptop2JobStatus::setTotalByteCount 123456", "Laptop2JobStatus::setTotalFileCount 42",
          "Laptop2JobStatus::endJobPhase 0 1 0 0"}},
        {"phase failed", false, true, {"Laptop2JobStatus::endJobPhase 0 0 0 0"}},
        {"job failed", true, false, {"Laptop2JobStatus::endJobPhase 0 1 0 0"}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Without this the calls of the previous row would still be in the list compared below.
        CJobJournal::Remove(fsjob::kJobId);
        LaptopJob();
        laptop->items = 42;
        laptop->bytes = 123456;
        ASSERT_FALSE(job->Configure_LaptopClient().IsError());
        // Marked between start and end, so the start calls are already journaled when the outcome
        // changes.
        if (row.failJob)
            job->FailJob();
        if (row.failPhase)
            job->SetFailPhaseForTest();
        ASSERT_FALSE(job->Cleanup_UpdateJobStatusForLaptopClient().IsError());

        // The process id is the test's own because the job runs inside the test process.
        std::vector<std::string> expected = {
            "Laptop2JobStatus::initialize 17 4711 " + std::to_string(getpid()) + " \"skerro\" \"docs\"",
            "Laptop2JobStatus::startJobPhaseV2 1 0"};
        expected.insert(expected.end(), row.endCalls.begin(), row.endCalls.end());
        EXPECT_EQ(expected, StatusCalls());
    }
}

TEST_F(LaptopTest, StatusFailuresAreLoggedAndTheJobGoesOn)
{
    SubclientFixture();
    LaptopJob();
    // Scripted for the job id, not for one job object, so it stays in force until Clear is called
    // further down.
    ASSERT_FALSE(CJobScript::ScriptFailure(fsjob::kJobId, "Laptop2JobStatus::initialize", 5, "status service down").IsError());
    ASSERT_FALSE(job->Configure_LaptopClient().IsError());
    EXPECT_TRUE(log.Has(0, "Couldn't initialize Laptop2JobStatus control: status service down"));
    // Never initialized: the end of the phase cannot be reported either.
    ASSERT_FALSE(job->Cleanup_UpdateJobStatusForLaptopClient().IsError());
    EXPECT_TRUE(log.Has(0, "Setting Total size failed for Laptop2JobStatus"));
    EXPECT_TRUE(log.Has(0, "Couldn't report phase completion status to Laptop2JobStatus: Laptop2JobStatus is not "
                           "initialized"));
    // The failed initialize is journaled with "=> false" and is the only call: the phase start,
    // the totals and the phase end are not sent to an object that was never initialized.
    EXPECT_EQ(std::vector<std::string>{"Laptop2JobStatus::initialize 17 4711 " + std::to_string(getpid()) +
                                       " \"skerro\" \"docs\" => false"},
              StatusCalls());

    // Unknown subclient: no status object at all, still success.
    CJobScript::Clear(fsjob::kJobId);
    // Removes the failed initialize of the first half, which would otherwise be found by
    // StatusCalls.
    CJobJournal::Remove(fsjob::kJobId);
    std::remove((CAgentHome::ServerDirectory() + "/subclients/2_17.json").c_str());
    LaptopJob();
    ASSERT_FALSE(job->Configure_LaptopClient().IsError());
    EXPECT_TRUE(StatusCalls().empty());

    // Statistics that cannot be had fail the step.
    laptop->statsResult = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "no totals");
    // The error comes back even though this job has no status object, unlike status failures,
    // which are only logged.
    EXPECT_TRUE(FXErrorUtil::IsWin32(job->Cleanup_UpdateJobStatusForLaptopClient(), FXWin32::kInvalidData));
}

// Covers the three outcomes: nothing changed, ids delivered, delivery refused. The step succeeds
// in each of them.
TEST_F(LaptopTest, ChangedSyncFoldersGoToTheJobManager)
{
    LaptopJob();
    ASSERT_FALSE(job->Cleanup_UpdateSyncFolder().IsError());
    EXPECT_TRUE(log.Has(0, "There are no changed sync folders in this job"));
    EXPECT_EQ(0u, JournalCount("setWebFoldersForSync"));

    laptop->changed = {3, 7, 12};
    ASSERT_FALSE(job->Cleanup_UpdateSyncFolder().IsError());
    // The ids travel as one comma-separated argument, in the order the callback gave them.
    EXPECT_TRUE(JournalHas("setWebFoldersForSync \"3,7,12\"")) << testing::PrintToString(JournalLines());
    EXPECT_TRUE(log.Has(0, "Job manager notified about [3] changed sync folders"));

    // From here the job manager refuses the call; the step logs the number of folders, 3, and
    // still reports success.
    ASSERT_FALSE(CJobScript::ScriptFailure(fsjob::kJobId, "setWebFoldersForSync").IsError());
    ASSERT_FALSE(job->Cleanup_UpdateSyncFolder().IsError());
    EXPECT_TRUE(log.Has(0, "Job manager could not be notified about [3] changed sync folders"));
}
