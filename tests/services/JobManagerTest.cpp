/*
 * Drives the job manager client, its control connection, the operations object and the event sink,
 * then compares what they did with the per-job journal they write. Failures and quit requests are
 * scripted by job id and call name through CJobScript, and the calls under test pick them up. The
 * client, the event sink and the current job id are process-wide, so the fixture resets them
 * around each test. Most tests use a job id of their own and compare whole journal lines, so
 * order, number formats and quoting are all part of what is checked.
 */
#include <cerrno>
#include <gtest/gtest.h>

#include <thread>

#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXWin32Error.h"
#include "CServicesTestHome.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/JobManager/CJobManagerEventSink.h"
#include "Platform/JobManager/CJobQuitCheck.h"
#include "Platform/JobManager/CJobScript.h"
#include "Platform/JobManager/CPostOpsHandler.h"
#include "Platform/JobManager/JMBkpOpsFactory.h"
#include "Platform/JobManager/QDJobCtrlClient.h"
#include "Platform/Services/uxsvc_checkin.h"

namespace
{
// Each test starts without a process-wide client and with job 0 current.
class ServicesJobManager : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CBackupJobClient::resetInstance();
        EvEvent::setJobId(0);
    }
    void TearDown() override
    {
        CBackupJobClient::resetInstance();
        // The sink is process-wide too; left installed, it would receive the events of later tests
        // under its own job id.
        ISendEventInterface::SetInstance(nullptr);
        EvEvent::setJobId(0);
    }
    CServicesTestHome home;
};
} // namespace

TEST_F(ServicesJobManager, EveryCallOfAPhaseReportIsJournaledInOrder)
{
    const int64_t job = 4711;
    EvEvent event;
    // The event object was built before this call and is given no job id later, yet its journal
    // line must carry 4711: the id is taken from this shared setting, not at construction.
    EvEvent::setJobId(job);
    // Called before a client exists, and still expected as the first line of this job's journal.
    uxsvc_checkin("skerro_4711");
    auto client = CBackupJobClient::createInstance("keyhub", job, 0, 4, false, "token-value");
    ASSERT_TRUE(client);
    EXPECT_EQ(client, CBackupJobClient::instance());
    auto control = std::make_shared<QDJobCtrlClient>(0);
    EXPECT_TRUE(control->Init2(job, "keyhub", 1, 4, "token-value"));
    // A poll answered with 0 leaves no line, so the expected list has none between Init2 and
    // addScanFileFailures.
    EXPECT_EQ(0, control->checkQuitFlag());

    EXPECT_FALSE(client->addScanFileFailures(2).IsError());
    EXPECT_TRUE(client->setReferenceTime(1700000000));
    EXPECT_TRUE(client->setNumStreams(3));
    EXPECT_FALSE(client->setUncompBytesToXfer(123456).IsError());
    EXPECT_FALSE(client->updateInfo().IsError());
    // The text holds quotes, a line feed and a double space so that the journal's escaping is
    // exercised; JMSTRSET shows up there as 3.
    EXPECT_FALSE(client->concatPhaseParams(" -ab 0  -parent 1 \"q\"\n", JMSTRSET).IsError());
    auto operations = JMBkpOpsFactory::allocObj(0, client, control);
    ASSERT_TRUE(operations);
    EXPECT_TRUE(operations->setIndexQueriedForIncompleteLargeFiles());
    EXPECT_TRUE(operations->sendUpdate());
    EXPECT_TRUE(operations->requestPostOpsPhase(4));
    // Values streamed in beforehand become the arguments of the next setPendingCause. They are
    // journaled as quoted text: the empty one keeps its place as "" and the number 7 becomes "7".
    client->AsInherited() << "CLIENTSCAN" << "" << 7;
    EXPECT_TRUE(client->AsInherited().setPendingCause(FXEventId::kClientScanFailed));
    EXPECT_TRUE(event.InfoEvent(FXEventId::kCompletedInScan, 0, 0));
    EXPECT_TRUE(client->markJobAlive());
    EXPECT_FALSE(client->complete(EJobStatus::eCompleted, EJobStatusFor::ePhase).IsError());
    EXPECT_TRUE(control->finishedWorkWithoutExit(120000));

    // The journal writes false as 0 and event numbers in hex. The token appears as "*" in
    // createInstance and is left out of Init2.
    const std::vector<std::string> expected = {
        "uxsvc_checkin \"skerro_4711\"",
        "createInstance \"keyhub\" 4711 0 4 0 \"*\"",
        "Init2 4711 \"keyhub\" 1 4",
        "addScanFileFailures 2",
        "setReferenceTime 1700000000",
        "setNumStreams 3",
        "setUncompBytesToXfer 123456",
        "updateInfo 0",
        "concatPhaseParams \" -ab 0  -parent 1 \\\"q\\\"\\n\" 3",
        "setIndexQueriedForIncompleteLargeFiles",
        "sendUpdate",
        "requestPostOpsPhase 4",
        "setPendingCause 0x13000257 \"CLIENTSCAN\" \"\" \"7\"",
        "InfoEvent 0x11000040 4711 0",
        "markJobAlive",
        "complete 1 1 0 0x00000000",
        "finishedWorkWithoutExit 120000",
    };
    EXPECT_EQ(expected, CJobJournal::ReadLines(job));

    // The journal's texts read back as they were sent.
    std::vector<std::string> fields;
    // at(0) throws if the call was not journaled, which fails the test at this point.
    ASSERT_TRUE(CJobJournal::SplitFields(CJobJournal::ReadCalls(job, "concatPhaseParams").at(0), fields));
    EXPECT_EQ((std::vector<std::string>{"concatPhaseParams", " -ab 0  -parent 1 \"q\"\n", "3"}), fields);
    // The token itself never reaches the journal.
    for (const std::string& line : CJobJournal::ReadLines(job))
        EXPECT_EQ(std::string::npos, line.find("token-value"));
}

TEST_F(ServicesJobManager, ScriptedFailuresReachTheCaller)
{
    const int64_t job = 12;
    ASSERT_FALSE(CJobScript::ScriptFailure(job, "updateInfo", 5, "job manager unreachable").IsError());
    // Without a code and text the failure defaults to code 1 and "Scripted failure of complete",
    // as the check on complete below expects.
    ASSERT_FALSE(CJobScript::ScriptFailure(job, "complete").IsError());
    ASSERT_FALSE(CJobScript::ScriptFailure(job, "requestPostOpsPhase", 9).IsError());
    auto client = CBackupJobClient::createInstance("keyhub", job, 0, 4, false, "t");
    ASSERT_TRUE(client);

    // Before the first failure there is no error text at all, so the result is a null pointer and
    // not an empty string.
    EXPECT_EQ(nullptr, client->getLastErrorStr());
    CZuError e = client->updateInfo();
    ASSERT_TRUE(e.IsError());
    // The returned error carries the general number kOperationAborted. The job manager's own code,
    // here 5, is found only in the text and through getLastError.
    EXPECT_TRUE(FXErrorUtil::IsWin32(e, FXWin32::kOperationAborted));
    EXPECT_NE(std::string::npos, e.AsString().find("Error updating Job Manager: 5:job manager unreachable"));
    EXPECT_EQ(5u, client->getLastError());

    e = client->complete(EJobStatus::eFailed, EJobStatusFor::eJob);
    EXPECT_NE(std::string::npos,
              e.AsString().find("Error notifying Job Manager of phase completion: 1:Scripted failure of complete"));
    // Failures are scripted per call name: setNumStreams has none, so it must return true even
    // after two other calls have failed.
    EXPECT_FALSE(client->setNumStreams(1) == false);

    // The operations object is also created without a control connection; requestPostOpsPhase
    // still reaches the scripted failure.
    auto operations = JMBkpOpsFactory::allocObj(0, client, nullptr);
    ASSERT_TRUE(operations);
    EXPECT_FALSE(operations->requestPostOpsPhase(3));

    const std::vector<std::string> lines = CJobJournal::ReadLines(job);
    // One line for createInstance and one for each of the four calls. Failed calls are journaled
    // as well, marked "=> false", while creating the operations object adds nothing.
    ASSERT_EQ(5u, lines.size());
    EXPECT_EQ("updateInfo 0 => false", lines[1]);
    EXPECT_EQ("complete 2 2 0 0x00000000 => false", lines[2]);
    EXPECT_EQ("setNumStreams 1", lines[3]);
    EXPECT_EQ("requestPostOpsPhase 3 => false", lines[4]);

    // A scripted client creation gives no client at all.
    ASSERT_FALSE(CJobScript::ScriptFailure(13, "createInstance").IsError());
    EXPECT_FALSE(CBackupJobClient::createInstance("keyhub", 13, 0, 4, false, "t"));
    // Job id 0 gives no client either, with no failure scripted for it.
    EXPECT_FALSE(CBackupJobClient::createInstance("keyhub", 0, 0, 4, false, "t"));
}

TEST_F(ServicesJobManager, RaisedQuitFlagIsSeenByControlOperationsAndQuitCheck)
{
    const int64_t job = 31;
    auto client = CBackupJobClient::createInstance("keyhub", job, 0, 4, false, "t");
    auto control = std::make_shared<QDJobCtrlClient>();
    EXPECT_EQ(0, control->checkQuitFlag());   // not initialised: never quits
    // The refusal has to be scripted before Init2 runs; the refused call still gets its journal
    // line.
    ASSERT_FALSE(CJobScript::ScriptFailure(job, "Init2").IsError());
    EXPECT_FALSE(control->Init2(job, "keyhub", 1, 4, "t"));
    auto operations = JMBkpOpsFactory::allocObj(0, client, control);
    CJobQuitCheck check(operations);
    CAbortOperationCheck& asBase = check;

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(0, control->checkQuitFlag());
        EXPECT_FALSE(asBase.IsAborted());
    }
    ASSERT_FALSE(CJobScript::RaiseQuit(job).IsError());
    // A refused connection still learns of the quit request.
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NE(0, control->checkQuitFlag());
        EXPECT_TRUE(asBase.IsAborted());
    }
    // Polls are not journaled; the first "quit" answer of each is.
    EXPECT_EQ((std::vector<std::string>{"createInstance", "Init2", "checkQuitFlag", "isJobQuitRequested"}),
              CJobJournal::ReadCallNames(job));

    // The same objects answer no again once the script is cleared, so a quit answer is not
    // remembered from earlier polls.
    CJobScript::Clear(job);
    EXPECT_EQ(0, control->checkQuitFlag());
    EXPECT_FALSE(asBase.IsAborted());
    // Without an operations object there is nothing to ask, and the check reports no abort.
    EXPECT_FALSE(CJobQuitCheck(nullptr).IsAborted());
}

TEST_F(ServicesJobManager, PostOperationsHandlerExistsOnlyWhenScripted)
{
    const int64_t job = 40;
    auto client = CBackupJobClient::createInstance("keyhub", job, 0, 4, false, "t");
    EXPECT_FALSE(CPostOpsHandler::GetInstance(client));
    EXPECT_FALSE(CPostOpsHandler::GetInstance(nullptr));
    ASSERT_FALSE(CJobScript::SetPostOps(job, " -postop 1").IsError());
    auto handler = CPostOpsHandler::GetInstance(client);
    ASSERT_TRUE(handler);
    std::string text = " -r 5";
    EXPECT_TRUE(handler->AddPostOpsPhaseParams(text));
    // The scripted text is appended to what the caller already has, " -r 5" followed by " -postop
    // 1"; the journal line holds only the appended part.
    EXPECT_EQ(" -r 5 -postop 1", text);
    EXPECT_EQ("AddPostOpsPhaseParams \" -postop 1\"", CJobJournal::ReadLines(job).back());
}

TEST_F(ServicesJobManager, EventSinkForwardsToTheJobManagerWithItsJobId)
{
    const int64_t job = 55;
    // The current job id is still 0 from SetUp, so the 55 in the event lines below can only come
    // from the sink.
    auto sink = std::make_shared<CJobManagerEventSink>(job);
    ISendEventInterface::SetInstance(sink);
    ASSERT_EQ(sink, ISendEventInterface::GetInstance());

    // Without a job client the pending causes are dropped, never a crash.
    ISendEventInterface::GetInstance()->SetPendingCause(FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kExtentConfiguration), 0);
    EXPECT_TRUE(CJobJournal::ReadLines(job).empty());

    // The sink is not handed this client; it finds it as the process-wide instance, although it
    // was created after the sink.
    auto client = CBackupJobClient::createInstance("keyhub", job, 0, 4, false, "t");
    CZuError event = FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kNothingToBackUpContentFailed);
    ISendEventInterface::GetInstance()->SetPendingCauseAndEvent(event, 6, 0);
    CZuError critical = FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kControlHostNotFound);
    // The streamed argument ends up as the last field of the journal line, after the numbers.
    critical << "host";
    ISendEventInterface::GetInstance()->SetPendingCauseAndCriticalEvent(critical, 0);
    ISendEventInterface::GetInstance()->SendMajorEvent(FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kLongPath), 0, 0);
    EXPECT_FALSE(ISendEventInterface::GetInstance()->SendSkipFSEvent("/proc", "proc").IsError());

    const std::vector<std::string> expected = {
        "createInstance \"keyhub\" 55 0 4 0 \"*\"",
        "setPendingCauseAndEvent 0x1100008a 6 0",
        "setPendingCauseAndCriticalEvent 0x1100009d 0 300 \"host\"",
        "MajorEvent 0x11000014 55 0",
        "InfoEvent 0x11000036 55 0 \"/proc\" \"/\" \"proc\"",
    };
    EXPECT_EQ(expected, CJobJournal::ReadLines(job));
}

// Every kind of error reaches the journal with its number and text, through each of the three
// pending-cause calls; an event message keeps its short form.
TEST_F(ServicesJobManager, PendingCauseNamesEveryKindOfError)
{
    struct Row
    {
        CZuError error;
        const char* cause;  // the fields that name it
    };
    CZuError pushed = FXErrorUtil::ErrorErrNo(FXLOC, ENOSPC, "Writing collect file [/r/CollectTot1.qdf] failed");
    // A Push without text adds nothing to the message, and one with text is joined on after ": ".
    // The error keeps its kind and number, so the row still expects errno 28.
    pushed.Push(FXLOC).Push(FXLOC, "Scan error detected");
    const Row rows[] = {
        {FXErrorUtil::ErrorWin32(FXLOC, FXEventId::kMaxScanRetries, "Scan exceeds max scan retries!"),
         "win32 0x13000457 \"Scan exceeds max scan retries!\""},
        {FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory), "win32 0x0000000e \"\""},
        {pushed, "errno 28 \"Writing collect file [/r/CollectTot1.qdf] failed: Scan error detected\""},
        {FXErrorUtil::ErrorQDResult(FXLOC, -3, "query refused"), "status -3 \"query refused\""},
        {FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kNoContent), "0x1100000b"},
    };
    const int64_t job = 77;
    auto client = CBackupJobClient::createInstance("keyhub", job, 0, 4, false, "t");
    ASSERT_TRUE(client);
    std::vector<std::string> expected = {"createInstance \"keyhub\" 77 0 4 0 \"*\""};
    // Each row goes through the three calls in turn, so the expected lines must be added in the
    // same order. The 6 and 0 are the arguments passed here; the closing 300 of the critical event
    // is added by the call itself.
    for (const Row& row : rows)
    {
        EXPECT_TRUE(client->setPendingCause(row.error));
        EXPECT_TRUE(client->setPendingCauseAndEvent(row.error, 6, 0));
        EXPECT_TRUE(client->setPendingCauseAndCriticalEvent(row.error, 0));
        expected.push_back(std::string("setPendingCause ") + row.cause);
        expected.push_back(std::string("setPendingCauseAndEvent ") + row.cause + " 6 0");
        expected.push_back(std::string("setPendingCauseAndCriticalEvent ") + row.cause + " 0 300");
    }
    EXPECT_EQ(expected, CJobJournal::ReadLines(job));
}

TEST_F(ServicesJobManager, ConcurrentCallersNeverMixLines)
{
    const int64_t job = 66;
    auto client = CBackupJobClient::createInstance("keyhub", job, 0, 4, false, "t");
    const int threads = 8, calls = 50;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([client, t] {
            // calls needs no capture because it is a const int with a constant initialiser;
            // without the const this lambda would not compile.
            for (int i = 0; i < calls; ++i)
                client->setFilesSoFar(t * 1000 + i);
        });
    // All writers must be finished before the journal is read, or the count would vary.
    for (auto& w : workers)
        w.join();
    const std::vector<std::string> lines = CJobJournal::ReadLines(job);
    // 8 threads with 50 calls each and the createInstance line make 401.
    ASSERT_EQ(size_t(threads * calls + 1), lines.size());
    // Starts after the createInstance line. The order between threads is open, so only the start
    // of each line is checked: a torn or merged line would break this or the count.
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_EQ(0u, lines[i].find("setFilesSoFar ")) << lines[i];
}

TEST_F(ServicesJobManager, JournalFieldsRoundTrip)
{
    // Covers the empty text, which must remain a field of its own, as well as the quote, the
    // backslash and control characters that would otherwise break a line or end a field early.
    const std::string texts[] = {"", "plain", "with \"quotes\"", "back\\slash", "line\nfeed\r\ttab", "\x01\x7f"};
    for (const std::string& text : texts)
    {
        std::vector<std::string> fields;
        // The plain 3 after the quoted text shows that splitting resumes correctly behind the
        // closing quote.
        ASSERT_TRUE(CJobJournal::SplitFields("call " + CJobJournal::Quote(text) + " 3", fields));
        EXPECT_EQ((std::vector<std::string>{"call", text, "3"}), fields);
    }
    std::vector<std::string> fields;
    EXPECT_FALSE(CJobJournal::SplitFields("call \"open", fields));
    // An unknown escape such as \q is refused rather than taken literally, just like the missing
    // closing quote above.
    EXPECT_FALSE(CJobJournal::SplitFields("call \"bad\\q\"", fields));
    // A job that has journaled nothing reads as an empty list.
    EXPECT_TRUE(CJobJournal::ReadLines(999).empty());
}
