/*
 * Checks how a job handle decides whether and how a true-up runs, by what it leaves in the
 * callback flag, the configuration bag, the state file, the job journal and the log. Each test
 * prepares the bag and, for laptops, the state of an earlier job, and then initialises a handle,
 * which is where the decision falls. Servers qualify through a bag option, while laptops go
 * through phases driven by the saved state. The later tests carry on to completion, which must
 * reach the job manager before the state is saved.
 */
#include <ctime>

#include "Platform/Config/App_MiscOptions.h"
#include "Base/FXWin32Error.h"
#include "Platform/TrueUp/CTrueUpBrowseHandler.h"
#include "Platform/TrueUp/CTrueUpCompareOptions.h"
#include "Scan/Unix/CUnixTrueUpDifferenceCallback.h"
#include "Scan/Unix/CUnixTrueUpJobHandle.h"
#include "trueup/TrueUpFixture.h"

using namespace trueup;

class TrueUpHandleTest : public TrueUpTest
{
protected:
    // A read error fails the test here, so a false result is not mistaken for a flag that could
    // not be read.
    bool BagFlag(const char* key)
    {
        bool value = false;
        EXPECT_FALSE(Bag()->Read(key, value).IsError()) << key;
        return value;
    }
    std::vector<std::string> PostOpsRequests() { return JournalCalls("requestPostOpsPhase"); }
};

// The job is a server without "SC:TrueUpEnabled" in its bag.
TEST_F(TrueUpHandleTest, AJobThatDoesNotQualifyClearsTheFlagAndMakesNothing)
{
    // Set beforehand so that the check below shows the flag being cleared, not merely left at its
    // initial value.
    callback->SetTrueUpFlag(true);
    CUnixTrueUpJobHandle handle(Config());
    ASSERT_FALSE(handle.InitializeTrueUpJob().IsError());
    EXPECT_FALSE(callback->GetTrueUpFlag());
    EXPECT_FALSE(BagFlag("SC:TrueUpQualified"));
    EXPECT_FALSE(handle.GetBrowseHandler());
    EXPECT_FALSE(handle.GetCompareOptions());
    EXPECT_FALSE(handle.GetDifferenceCallback());
    EXPECT_TRUE(log.Has(0, "Job doesn't qualify for TrueUp"));
    // Nothing happens later either.
    EXPECT_FALSE(handle.TrueUpBrowseIndex().IsError());
    EXPECT_FALSE(handle.ProcessTrueUpToCollect().IsError());
    EXPECT_FALSE(handle.MarkTrueUpJobComplete().IsError());
    EXPECT_FALSE(std::filesystem::exists(StateFile()));
    // The completion test reads the same option 38 and gets 0 once the job is marked; the 1168
    // here shows that no mark was made.
    int v1 = 0, v2 = 0;
    std::string text;
    uint32_t realmset = 0;
    EXPECT_EQ(1168, App_MiscOptions().getMiscOption(kJobId, 38, v1, v2, text, realmset));
}

TEST_F(TrueUpHandleTest, AQualifiedServerQueriesTheIndexInThisScan)
{
    Bag()->Write("SC:TrueUpEnabled", true);
    // The kind of the last job picks the dir-change type: 1 after a full, 2 otherwise. The index
    // is queried in both cases.
    for (bool lastFull : {false, true})
    {
        SCOPED_TRACE(lastFull);
        _TrueUpConfig_ config = Config();
        config.m_bLastJobFull = lastFull;
        CUnixTrueUpJobHandle handle(config);
        ASSERT_FALSE(handle.InitializeTrueUpJob().IsError());
        EXPECT_TRUE(callback->GetTrueUpFlag());
        EXPECT_TRUE(BagFlag("SC:TrueUpQualified"));
        ASSERT_TRUE(handle.GetBrowseHandler());
        EXPECT_TRUE(handle.GetBrowseHandler()->IsQueryIndexSet());
        EXPECT_EQ(lastFull ? 1 : 2, handle.GetBrowseHandler()->GetDirChangeType());
        // Both numbers come from the application id "2:17", subclient last.
        EXPECT_EQ(17u, handle.GetBrowseHandler()->GetSubclientId());
        EXPECT_EQ(2u, handle.GetBrowseHandler()->GetRealmsetId());
        EXPECT_EQ(results, handle.GetResultsFolder());
        ASSERT_TRUE(handle.GetCompareOptions());
        EXPECT_TRUE(handle.GetDifferenceCallback());
        EXPECT_TRUE(log.Has(0, "Running TrueUp for non-laptop client"));
    }
}

TEST_F(TrueUpHandleTest, CompareOptionsFollowTheJobOptions)
{
    // One case for each option that switches a check off. The fourth row has change times on and
    // still expects them skipped, because JO:DBCTIME overrides JO:CTIME.
    struct Row
    {
        const char* name;
        int ctime, mtime, dbctime, retention;  // -1: key absent
        bool skipC, skipM, skipStub;
    } rows[] = {
        {"defaults", -1, -1, -1, -1, false, false, false},
        {"change time off", 0, 1, 0, 0, true, false, false},
        {"modification time off", 1, 0, 0, 0, false, true, false},
        {"preserved access times disable change times", 1, 1, 1, 0, true, false, false},
        {"job-based retention skips stubs", 1, 1, 0, 1, false, false, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // New options for each row, since a key left by the row before would spoil the "absent"
        // case. The callback is rebuilt after them because it takes their bag, and the enabling
        // flag has to be written again.
        options = std::make_shared<CScannerOptions>();
        callback = std::make_shared<CTestCallback>(results, options);
        Bag()->Write("SC:TrueUpEnabled", true);
        const std::pair<const char*, int> keys[] = {{"JO:CTIME", row.ctime},
                                                    {"JO:MTIME", row.mtime},
                                                    {"JO:DBCTIME", row.dbctime},
                                                    {"Brindle::HonorArchiveRetention", row.retention}};
        // A value of -1 leaves the key out so that the handle's default applies; 0 and 1 are
        // written as false and true.
        for (const auto& key : keys)
            if (key.second >= 0)
                Bag()->Write(key.first, key.second == 1);
        CUnixTrueUpJobHandle handle(Config());
        ASSERT_FALSE(handle.InitializeTrueUpJob().IsError());
        ASSERT_TRUE(handle.GetCompareOptions());
        EXPECT_EQ(row.skipC, handle.GetCompareOptions()->IsSkipChangeTimeCheck());
        EXPECT_EQ(row.skipM, handle.GetCompareOptions()->IsSkipModifiedTimeCheck());
        EXPECT_EQ(row.skipStub, handle.GetCompareOptions()->IsSkipAllCheckForStub());
    }
}

// The first laptop phase registers the index query for the post-operations phase only.
TEST_F(TrueUpHandleTest, LaptopFirstPhaseWritesTheStateAndDoesNotCompare)
{
    // A laptop with no state file from an earlier job, which is what makes this the first phase.
    // "SC:TrueUpEnabled" is not set either.
    CUnixTrueUpJobHandle handle(Config(true));
    ASSERT_FALSE(handle.InitializeTrueUpJob().IsError());
    EXPECT_FALSE(callback->GetTrueUpFlag());
    EXPECT_FALSE(BagFlag("SC:TrueUpQualified"));
    EXPECT_TRUE(BagFlag("SC:TrueUpLaptopFirstPhase"));
    EXPECT_FALSE(handle.GetBrowseHandler());
    EXPECT_EQ(std::vector<std::string>{"requestPostOpsPhase 1"}, PostOpsRequests());
    // The state is written during initialisation, without any completion call, and already carries
    // this job's number. The reference time stays 0 since no true-up has finished.
    TrueUpStateManager state;
    ASSERT_FALSE(state.LoadStateFromDoc(StateFile()).IsError());
    EXPECT_EQ(kJobId, state.GetJobId());
    EXPECT_TRUE(state.IsLaptopBackup());
    EXPECT_FALSE(state.IsQueryIndexSet());
    EXPECT_FALSE(state.IsTrueUpDCReadyForScan());
    EXPECT_EQ(0u, state.GetRefTime());
}

// Second phase: the image the post-operations phase left is compared without a new query.
TEST_F(TrueUpHandleTest, LaptopWithTheImageReadyComparesAgainstIt)
{
    for (bool lastFull : {false, true})
    {
        SCOPED_TRACE(lastFull);
        // Each round expects exactly one request, so the entry of the round before has to go.
        CJobJournal::Remove(kJobId);
        // Image ready and no query pending. It is written anew in each round, so that the second
        // does not start from what the first handle saved.
        WriteState(true, false, 100, 2, true);
        _TrueUpConfig_ config = Config(true);
        config.m_bLastJobFull = lastFull;
        CUnixTrueUpJobHandle handle(config);
        ASSERT_FALSE(handle.InitializeTrueUpJob().IsError());
        EXPECT_TRUE(callback->GetTrueUpFlag());
        EXPECT_TRUE(BagFlag("SC:TrueUpQualified"));
        ASSERT_TRUE(handle.GetBrowseHandler());
        EXPECT_FALSE(handle.GetBrowseHandler()->IsQueryIndexSet());
        // The image compared against follows the last job: DCTot.qdf after a full one, DCInc.qdf
        // otherwise.
        EXPECT_EQ(InResults(lastFull ? "DCTot.qdf" : "DCInc.qdf"), handle.GetBrowseHandler()->GetTrueUpDirChangeFileName());
        EXPECT_EQ(std::vector<std::string>{"requestPostOpsPhase 1"}, PostOpsRequests());
        // The browse step then leaves files and state alone.
        std::string before;
        // The whole text is compared, so a state rewritten with any changed value would be
        // noticed.
        ASSERT_FALSE(FXFile::ReadWholeFile(StateFile(), before).IsError());
        EXPECT_FALSE(handle.TrueUpBrowseIndex().IsError());
        std::string after;
        ASSERT_FALSE(FXFile::ReadWholeFile(StateFile(), after).IsError());
        EXPECT_EQ(before, after);
        EXPECT_FALSE(std::filesystem::exists(InResults("DCTrueUp.qdf")));
    }
}

TEST_F(TrueUpHandleTest, LaptopWithAPendingQueryQueriesInThisScan)
{
    // The reverse of the case before: the image is not ready but a query is pending, so the handle
    // qualifies the job and asks the index itself.
    WriteState(false, true, 100, 2, true);
    CUnixTrueUpJobHandle handle(Config(true));
    ASSERT_FALSE(handle.InitializeTrueUpJob().IsError());
    EXPECT_TRUE(callback->GetTrueUpFlag());
    ASSERT_TRUE(handle.GetBrowseHandler());
    EXPECT_TRUE(handle.GetBrowseHandler()->IsQueryIndexSet());
    EXPECT_TRUE(log.Has(0, "Query archive for laptop client in this job"));
}

// Objects the handle needs are checked before use: a clear error, never a crash later.
TEST_F(TrueUpHandleTest, MissingJobObjectsFailTheInitialisation)
{
    Bag()->Write("SC:TrueUpEnabled", true);
    struct Row
    {
        // The query that is made to fail, and the text that tells its error from the others: the
        // rows all end in the same error code.
        const char* query;
        const char* text;
    } rows[] = {{"getInstance", "Error getting Instance object"},
                {"getBackupSet", "Error getting BackupSet object"},
                {"getSubclient", "Error getting Subclient object"},
                {"getRealmset", "Error getting Realmset object"},
                {"getClient", "Error getting Client object"}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.query);
        // The failure is scripted with 5 and lifted with 0 at the end of the row. The checks in
        // between are EXPECTs, so the lifting is reached even when one fails and the next row
        // meets just its own failure.
        Admin({"subclient", "fail", "--app", kAppId, row.query, "5"});
        CUnixTrueUpJobHandle handle(Config());
        CZuError error = handle.InitializeTrueUpJob();
        EXPECT_EQ(FXWin32::kErrorsEncountered, FXErrorUtil::GetWin32(error));
        EXPECT_NE(std::string::npos, error.AsString().find(row.text)) << error.AsString();
        EXPECT_FALSE(callback->GetTrueUpFlag());
        Admin({"subclient", "fail", "--app", kAppId, row.query, "0"});
    }
    // No job manager to ask: no quit check could be built later.
    CBackupJobClient::resetInstance();
    CUnixTrueUpJobHandle handle(Config());
    CZuError error = handle.InitializeTrueUpJob();
    EXPECT_EQ(FXWin32::kErrorsEncountered, FXErrorUtil::GetWin32(error));
    EXPECT_NE(std::string::npos, error.AsString().find("job manager")) << error.AsString();
}

TEST_F(TrueUpHandleTest, CompletionIsMarkedWithTheJobManagerAndInTheState)
{
    Bag()->Write("SC:TrueUpEnabled", true);
    CUnixTrueUpJobHandle handle(Config());
    ASSERT_FALSE(handle.InitializeTrueUpJob().IsError());
    ASSERT_TRUE(callback->GetTrueUpFlag());
    // Taken before the call, so the saved reference time must be equal or later, whatever the
    // clock does to the second in between.
    const uint64_t before = uint64_t(time(nullptr));
    ASSERT_FALSE(handle.MarkTrueUpJobComplete().IsError());
    // Values the mark does not use, so outputs left untouched cannot pass for the expected 0 and
    // 1.
    int v1 = -1, v2 = -1;
    std::string text = "x";
    uint32_t realmset = 0;
    ASSERT_EQ(0, App_MiscOptions().getMiscOption(kJobId, 38, v1, v2, text, realmset));
    EXPECT_EQ(0, v1);
    EXPECT_EQ(1, v2);
    EXPECT_EQ("", text);
    TrueUpStateManager state;
    ASSERT_FALSE(state.LoadStateFromDoc(StateFile()).IsError());
    EXPECT_EQ(kJobId, state.GetJobId());
    EXPECT_LE(before, state.GetRefTime());
    EXPECT_FALSE(state.IsTrueUpDCReadyForScan());
    EXPECT_FALSE(state.IsLaptopBackup());
    EXPECT_TRUE(log.Has(1, "Successfully changed TrueUp state as no files were qualified for backup"));
    // A server must not touch the client cache; the laptop test below covers when it is called.
    EXPECT_TRUE(JournalCalls("ClientCache::SetValue").empty());
}

TEST_F(TrueUpHandleTest, AFailedMarkIsReturnedAndLeavesTheState)
{
    Bag()->Write("SC:TrueUpEnabled", true);
    CUnixTrueUpJobHandle handle(Config());
    ASSERT_FALSE(handle.InitializeTrueUpJob().IsError());
    // Set after the initialisation, so that it is the mark itself that fails.
    Admin({"server", "fail", "setMiscOption", "5"});
    CZuError error = handle.MarkTrueUpJobComplete();
    EXPECT_TRUE(error.IsError());
    EXPECT_NE(std::string::npos, error.AsString().find("Failed to mark TrueUp job")) << error.AsString();
    // Neither the initialisation of a server job nor the failed mark may write the state,
    // otherwise a later job would take this true-up as done.
    EXPECT_FALSE(std::filesystem::exists(StateFile()));
}

// A direct-to-cloud laptop reaches the client-cache library; its reference time stays.
TEST_F(TrueUpHandleTest, LaptopCompletionReachesTheClientCacheOnlyForCloudBackups)
{
    // The round without cloud goes first: the log capture spans both rounds, and a message of the
    // cloud round would still be found when its absence is checked.
    for (bool cloud : {false, true})
    {
        SCOPED_TRACE(cloud);
        CJobJournal::Remove(kJobId);
        Bag()->Write("Mode:idCloudLaptopBackup", cloud);
        // A pending query makes the laptop qualify in this scan; without a true-up running there
        // would be nothing to complete.
        WriteState(false, true, 100, 2, true);
        CUnixTrueUpJobHandle handle(Config(true));
        ASSERT_FALSE(handle.InitializeTrueUpJob().IsError());
        ASSERT_TRUE(callback->GetTrueUpFlag());
        CZuError error = handle.MarkTrueUpJobComplete();
        ASSERT_FALSE(error.IsError()) << error.AsString();
        EXPECT_EQ(cloud ? std::vector<std::string>{"ClientCache::SetValue 17 41 1"} : std::vector<std::string>{},
                  JournalCalls("ClientCache::SetValue"));
        EXPECT_EQ(cloud, log.Has(0, "Marked TrueUp done for Tarnwick Laptop"));
        TrueUpStateManager state;
        ASSERT_FALSE(state.LoadStateFromDoc(StateFile()).IsError());
        EXPECT_TRUE(state.IsLaptopBackup());
        // Compared with the time the handle holds, not with the clock as for a server.
        EXPECT_EQ(handle.GetLastTrueUpRefTime(), state.GetRefTime());
    }
}
