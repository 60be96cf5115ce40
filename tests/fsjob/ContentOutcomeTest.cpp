
/*
 * Checks what a scan job makes of two kinds of failure: errors from loading the subclient content,
 * and errors while asking the server for the owners of a client. The first fixture hands an error
 * to CheckScanContentError and then reads the changed error, the job's fail flag, the callback's
 * content flag and the job journal. The second writes client, subclient and stored-procedure files
 * for GetListOfProfilesToBackup to read and checks the list and the error text.
 */
#include <cerrno>
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/App_ExecuteSP.h"
#include "fsjob/FsJobFixture.h"

using namespace fsjob;

class ContentOutcomeTest : public FsJobTest
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(Parse(Standard()).IsError());
        ASSERT_FALSE(job->Configure_PreConfig().IsError());
    }
};

TEST_F(ContentOutcomeTest, LoadResultsBecomeJobOutcomes)
{
    // The same load error can end in different ways. Empty content fails the job unless it is
    // criteria based; then the error becomes a success with an informational event. Content that
    // was not found also becomes a success, but the callback is still told that content failed.
    // Another error such as EACCES is passed on and sets neither flag.
    struct Case
    {
        const char* name;
        CZuError error;
        bool criteria;
        bool resultIsError;
        bool failJob;
        bool contentFailed;
        const char* journalPrefix;  // a line the journal must show, or nullptr
    } cases[] = {
        {"empty content", FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kEmpty), false, true, true, true, "MajorEvent 0x1100000b"},
        {"empty criteria-based content", FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kEmpty), true, false, false, false,
         "InfoEvent 0x11000040"},
        {"content not found", FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound), false, false, false, true, nullptr},
        {"other error", FXErrorUtil::ErrorErrNo(FXLOC, EACCES), false, true, false, false, nullptr},
    };
    // The pending cause reaches the journal through the job-manager client, so the client must be
    // connected before the first row.
    ConnectJobManager();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The rows share one job id and so one journal file. Removing it makes the count of 1
        // below apply to this row alone.
        std::remove(CJobJournal::JournalFile(kJobId).c_str());
        // Job and callback are kept across the rows, so a flag raised by the first row has to be
        // cleared by hand.
        callback->SetSCContentFailed(false);
        // Only the criteria-based row starts with the flag raised (failJob false, criteria true);
        // the other three start with false.
        job->SetFailJob(!c.failJob && c.criteria);  // a criteria-based job clears an earlier flag
        Bag()->Write("OnDemandAdHoc::CriteriaBased", c.criteria);
        // The check changes the error in place, possibly to a success, so it gets a copy and not
        // the constant table entry.
        CZuError error = c.error;
        job->CheckScanContentError(error);
        EXPECT_EQ(c.resultIsError, error.IsError());
        EXPECT_EQ(c.failJob, job->isFailJobSet());
        EXPECT_EQ(c.contentFailed, callback->IsSCContentFailed());
        if (c.journalPrefix)
        {
            EXPECT_EQ(1u, JournalCount(c.journalPrefix)) << testing::PrintToString(JournalLines());
        }
        if (c.failJob)
        {
            EXPECT_TRUE(JournalHas("setPendingCause 0x1100000b")) << testing::PrintToString(JournalLines());
        }
    }
    // One job served all four rows, so its record adds up: four checks, of which just one went on
    // to process the failed-content file.
    const std::vector<std::string> calls = job->Record()->Calls();
    EXPECT_EQ(1, std::count(calls.begin(), calls.end(), "Private.ProcessSCContentFailedFile"));
    EXPECT_EQ(4, std::count(calls.begin(), calls.end(), "Private.CheckScanContentError"));
}

// Without a job-manager client the empty content still fails the configuration, and the process
// goes on (the client accessor answers empty instead of throwing).
TEST_F(ContentOutcomeTest, EmptyContentWithoutJobManagerClientFailsCleanly)
{
    CBackupJobClient::resetInstance();
    CZuError error = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kEmpty);
    job->CheckScanContentError(error);
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kEmpty));
    EXPECT_TRUE(job->isFailJobSet());
    EXPECT_TRUE(log.HasPart(-1, "No job-manager client"));

    // The same through Configure: the content step's error ends the configuration.
    job = std::make_shared<CTestKindFileSystemJob>();
    job->SetScanJobCallback(callback);
    // The hook reads the job member when it is called, so it works on the new job. Running the
    // check inside the content step makes the checked error that step's result, and the other
    // steps succeed so that Configure gets this far.
    job->contentHook = [this](const std::string& step) {
        if (step != "Configure_SubclientContent")
            return CZuError::Success();
        CZuError loaded = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kEmpty);
        job->CheckScanContentError(loaded);
        return loaded;
    };
    ASSERT_FALSE(Parse(Standard()).IsError());
    CZuError configured = job->Configure();
    EXPECT_TRUE(FXErrorUtil::IsWin32(configured, FXWin32::kEmpty));
    EXPECT_FALSE(job->IsAliveThreadRunning());
}

class ProfileListTest : public FsJobTest
{
protected:
    void SetUp() override
    {
        ServerFile("clients/client1.json", "{\"name\":\"client1\",\"id\":\"5\",\"properties\":{\"userCentric\":\"true\"}}");
        ServerFile("subclients/2_17.json", "{\"realmset\":\"2\",\"appNumber\":\"17\",\"client\":\"client1\"}");
        ASSERT_FALSE(Parse(Standard()).IsError());
    }
    // The number in the file name is the one passed to App_ExecuteSP::FixturePath in the failure
    // test. The two must agree, or that test would remove the wrong file.
    void Answer(const std::string& xml)
    {
        ServerFile("storedprocedures/225856033.xml", xml);
    }
};

TEST_F(ProfileListTest, UserCentricClientGetsOwnersWithoutDomainPrefixes)
{
    Answer("<EVGui_GetClientOwnersResp><owners><user userName=\"corp\\alice\"/></owners>"
           "<owners><user userName=\"a\\b\\c\"/></owners><owners><user userName=\"bob\"/></owners>"
           "</EVGui_GetClientOwnersResp>");
    // The old entry must be gone afterwards, which shows that the list is replaced and not
    // appended to.
    std::list<std::string> profiles = {"stale"};
    CZuError error = job->GetListOfProfilesToBackup(profiles);
    ASSERT_FALSE(error.IsError()) << error.AsString();
    // Everything up to the last backslash is cut, so "a\b\c" becomes "c" and not "b\c". A name
    // without a backslash stays as it is, and the order of the owners is kept.
    EXPECT_EQ((std::list<std::string>{"alice", "c", "bob"}), profiles);
    EXPECT_TRUE(log.Has(0, "Corrected profile to be backed up [alice]"));
    EXPECT_TRUE(log.HasPart(0, "ClientId=[5], InputXML=["));
}

TEST_F(ProfileListTest, FailuresAndNonUserCentricClients)
{
    // A client that is not user-centric is no failure: the call succeeds with an empty list,
    // although no answer exists. The other rows break the chain one link later each time, from
    // client id to answer, XML and the error code inside valid XML, and each has its own text.
    struct Case
    {
        const char* name;
        const char* client;   // client fixture
        const char* answer;   // stored-procedure answer, nullptr: none
        bool error;
        const char* text;
    } cases[] = {
        {"not user-centric", "{\"name\":\"client1\",\"id\":\"5\",\"properties\":{\"userCentric\":\"false\"}}", nullptr,
         false, ""},
        {"no client id", "{\"name\":\"client1\"}", nullptr, true, "Error getting client id"},
        {"no answer", "{\"name\":\"client1\",\"id\":\"5\",\"properties\":{\"userCentric\":\"true\"}}", nullptr, true,
         "Could not execute stored procedure to get the list of profiles"},
        {"malformed answer", "{\"name\":\"client1\",\"id\":\"5\",\"properties\":{\"userCentric\":\"true\"}}", "<oops",
         true, "Failed to unserialize output XML get the list of profiles"},
        {"server error", "{\"name\":\"client1\",\"id\":\"5\",\"properties\":{\"userCentric\":\"true\"}}",
         "<EVGui_GetClientOwnersResp><error errorCode=\"7\"/></EVGui_GetClientOwnersResp>", true,
         "Error returned while unserializing output XML get the list of profiles"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ServerFile("clients/client1.json", c.client);
        // Removing the last answer keeps the rows independent of their order; a row without one
        // would otherwise be served the file of an earlier row.
        std::remove(App_ExecuteSP::FixturePath(225856033).c_str());
        if (c.answer)
            Answer(c.answer);
        std::list<std::string> profiles;
        CZuError error = job->GetListOfProfilesToBackup(profiles);
        EXPECT_EQ(c.error, error.IsError()) << error.AsString();
        EXPECT_TRUE(profiles.empty());
        if (c.error)
        {
            EXPECT_NE(std::string::npos, error.AsString().find(c.text)) << error.AsString();
        }
    }
}
