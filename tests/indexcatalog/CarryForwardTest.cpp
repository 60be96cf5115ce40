/*
 * Runs the index carry-forward worker against a scripted browse client and checks how the copy
 * ends. CarryForwardHome makes a temporary agent home and sets the process-wide job id; its
 * Script() stores the responses or the failing call that the client will meet. A script has to be
 * in place before Start(), since the worker browses on its own thread from then on. The tests then
 * wait for the copy and read the status, the log, the journaled request and the interrupt count.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Base/CAgentHome.h"
#include "Base/QdThread.h"
#include "Platform/Index/IdxBrowseClient.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/JobManager/CJobScript.h"
#include "Scan/BlockLevel/OfflineCatalog/CCarryForwardBackupIndex.h"
#include "support/CLogCapture.h"
#include "support/CTempAgentHome.h"

namespace
{
const int64_t kJob = 8802;
// An upper limit for waits that should end because the copy has ended; the time-out test uses 20
// instead.
const uint32_t kLongWait = 600000;

// The job id is global to the process. The destructor body resets it before the member home is
// destroyed, so no later test inherits this job.
struct CarryForwardHome
{
    CTempAgentHome home{"carryfwd"};
    CarryForwardHome() { CJobJournal::SetCurrentJobId(kJob); }
    ~CarryForwardHome() { CJobJournal::SetCurrentJobId(0); }

    // Starts from a clean state on each call, so one home can serve a whole table of cases. An
    // ASSERT in here leaves this helper but not the calling test.
    void Script(const std::string& body, const std::string& failingCall = "")
    {
        CJobScript::Clear(kJob);
        CJobJournal::Remove(kJob);
        ASSERT_FALSE(CAgentHome::EnsureFolder(CAgentHome::JobDirectory(kJob)).IsError());
        // The result is ignored because the file need not exist, as on the first call.
        std::remove(IdxBrowseClient::ScriptFile(kJob).c_str());
        if (!body.empty())
            CTempAgentHome::WriteFile(IdxBrowseClient::ScriptFile(kJob), body);
        if (!failingCall.empty())
        {
            ASSERT_FALSE(CJobScript::ScriptFailure(kJob, failingCall).IsError());
        }
    }
};

// Wraps the responses in an entry for operation 11, the operation the worker sends. An entry for
// another operation would not match, and the resulting empty list would count as a completed copy.
std::string Responses(const std::string& responses)
{
    return "<IdxBrowseScript><browse operation=\"11\"><databrowse_BrowseResponseList>" + responses +
           "</databrowse_BrowseResponseList></browse></IdxBrowseScript>";
}

CCarryForwardBackupIndexInput Input()
{
    CCarryForwardBackupIndexInput input;
    input.clientId = 0x100000007ULL;  // only the low 32 bits travel
    input.backupSetId = 3;
    input.backupJobId = 4711;
    input.appId = 9;
    input.backupType = 2;
    input.realmsetId = 2;
    return input;
}

// A worker whose thread cannot be started.
class CNoThreadCarryForward : public CCarryForwardBackupIndex
{
protected:
    // The entry function is never run, so Start() has to report the failure itself and there is no
    // thread to join.
    int CreateWorkerThread(QdThread&, QdThread::EntryFunction, void*) override { return -1; }
};
}  // namespace

// The responses decide the copy's end: an empty list or data completes it; a partial response,
// missing indices, an error response, a failed browse or a failed set-up fail it.
TEST(CarryForwardTest, ResponsesDecideTheFinalStatus)
{
    struct Case
    {
        const char* name;
        std::string script;
        std::string failingCall;
        int32_t status;
        std::string logged;
    };
    // One bad response is enough: types 1 and 4 complete the copy, but 1 followed by 2 fails it.
    // For type 3 the missingIndices mark changes the logged text, not the status.
    const std::vector<Case> cases = {
        {"no script: empty list", "", "", CCarryForwardBackupIndex::eCompleted, "Index copy is done"},
        {"data and a warning", Responses("<responses respType=\"1\"/><responses respType=\"4\"/>"), "",
         CCarryForwardBackupIndex::eCompleted, "Index copy is done"},
        {"partial", Responses("<responses respType=\"1\"/><responses respType=\"2\"/>"), "",
         CCarryForwardBackupIndex::eFailed, "Some of the indices may be missing from the index cache"},
        {"error with missing indices", Responses("<responses respType=\"3\" missingIndices=\"1\"/>"), "",
         CCarryForwardBackupIndex::eFailed, "Some of the indices may be missing from the index cache"},
        {"error", Responses("<responses respType=\"3\"/>"), "", CCarryForwardBackupIndex::eFailed,
         "Stowkeep returned an unspecified error"},
        {"browse fails", "", "IdxBrowseClient::Browse", CCarryForwardBackupIndex::eFailed,
         "Index failed to be copied, iRetCode [-1]."},
        {"initialise fails", "", "IdxBrowseClient::Initialize", CCarryForwardBackupIndex::eFailed,
         "Index copy object failed to initialize"},
    };
    CarryForwardHome home;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        home.Script(c.script, c.failingCall);
        // Opened before Start() so that it also catches what the worker's thread logs early, and
        // declared before the worker so that it outlives it.
        CLogCapture log;
        CCarryForwardBackupIndex worker;
        EXPECT_EQ(CCarryForwardBackupIndex::eIdle, worker.GetStatus());
        ASSERT_TRUE(worker.Start(Input()));
        bool bDone = false;
        // The return value says that the wait itself worked; bDone says whether the copy has
        // ended. A time-out therefore returns true with bDone false.
        ASSERT_TRUE(worker.WaitForCopyToComplete(kLongWait, bDone));
        EXPECT_TRUE(bDone);
        EXPECT_EQ(c.status, worker.GetStatus());
        EXPECT_EQ(c.status == CCarryForwardBackupIndex::eFailed, worker.CheckCopyFailed());
        EXPECT_EQ(c.status == CCarryForwardBackupIndex::eCompleted, worker.CheckCopyCompleted());
        // A failed browse is the one failure logged at level 0.
        const bool bErrorLevel = c.status == CCarryForwardBackupIndex::eFailed && c.failingCall != "IdxBrowseClient::Browse";
        EXPECT_TRUE(log.HasPart(bErrorLevel ? -1 : 0, c.logged)) << log.Dump();
        // Nobody asked these workers to quit, so even a failed copy must leave the interrupt
        // untouched.
        EXPECT_EQ(0u, worker.GetInterrupt()->GetInterruptCount());
    }
}

// The one request names the job to carry forward; the entity carries the low 32 bits.
TEST(CarryForwardTest, SendsOneCarryForwardRequest)
{
    CarryForwardHome home;
    // With no script the browse gets an empty list and the copy completes, yet the request is
    // still journaled.
    home.Script("");
    CCarryForwardBackupIndex worker;
    ASSERT_TRUE(worker.Start(Input()));
    bool bDone = false;
    ASSERT_TRUE(worker.WaitForCopyToComplete(kLongWait, bDone));
    const std::vector<std::string> calls = CJobJournal::ReadCalls(kJob, "IdxBrowseClient::Browse");
    ASSERT_EQ(1u, calls.size());
    std::vector<std::string> fields;
    ASSERT_TRUE(CJobJournal::SplitFields(calls[0], fields));
    ASSERT_EQ(3u, fields.size());
    databrowse::BrowseRequest sent;
    // The third field holds the request as it was sent, so the checks below read the real message
    // by field number.
    ASSERT_EQ(0, sent.unserialize(fields[2]));
    int64_t value = 0;
    EXPECT_EQ(0, sent.getint64(1, value));
    EXPECT_EQ(11, value);
    CNMessageBasePtr entity = sent.getobject(3, false);
    ASSERT_TRUE(entity);
    EXPECT_EQ(0, entity->getint64(47, value));
    // The input's client id 0x100000007 is 2^32 + 7; cutting it to the low 32 bits leaves 7.
    EXPECT_EQ(7, value);
    CNMessageBasePtr advanced = sent.getobject(11, false);
    ASSERT_TRUE(advanced);
    EXPECT_EQ(0, advanced->getint64(12, value));
    EXPECT_EQ(3600, value);
    CNMessageBasePtr config = advanced->getobject(6, false);
    ASSERT_TRUE(config);
    CNMessageBasePtr byJob = config->getobject(3, false);
    ASSERT_TRUE(byJob);
    EXPECT_EQ(0, byJob->getint64(1, value));
    EXPECT_EQ(4711, value);
    // Checks the outer object before asking for the inner one, so a missing level fails the
    // assertion below and does not dereference null.
    CNMessageBasePtr logs = config->getobject(5, false) ? config->getobject(5, false)->getobject(2, false) : nullptr;
    ASSERT_TRUE(logs);
    EXPECT_EQ(0, logs->getint64(5, value));
    EXPECT_EQ(144, value);
}

// A copy still running reports a time-out; a quit request interrupts the browse exactly once and
// the interrupted copy ends failed.
TEST(CarryForwardTest, TimeOutThenQuitInterruptsOnce)
{
    CarryForwardHome home;
    // The entry names no operation or path, so it matches the worker's request, and the browse
    // then blocks until it is interrupted.
    home.Script("<IdxBrowseScript><browse waitForInterrupt=\"1\"/></IdxBrowseScript>");
    CCarryForwardBackupIndex worker;
    ASSERT_TRUE(worker.Start(Input()));
    // Starts as true so that the false expected below can come from the wait alone.
    bool bDone = true;
    ASSERT_TRUE(worker.WaitForCopyToComplete(20, bDone));
    EXPECT_FALSE(bDone);
    EXPECT_TRUE(worker.CheckCopyInProgress());
    worker.SetQuitFlag();
    // The second request must not signal again; the count of 1 at the end depends on it.
    worker.SetQuitFlag();
    ASSERT_TRUE(worker.WaitForCopyToComplete(kLongWait, bDone));
    EXPECT_TRUE(bDone);
    EXPECT_TRUE(worker.CheckCopyFailed());
    EXPECT_EQ(1u, worker.GetInterrupt()->GetInterruptCount());
}

// Destroying a worker in progress stops it and waits for its thread; a worker never started, or
// whose thread could not start, is destroyed without a join of a thread that never ran.
TEST(CarryForwardTest, DestructorStopsAndJoins)
{
    CarryForwardHome home;
    home.Script("<IdxBrowseScript><browse waitForInterrupt=\"1\"/></IdxBrowseScript>");
    std::shared_ptr<IdxBrowseClientInterrupt> interrupt;
    {
        CCarryForwardBackupIndex worker;
        // Keeps the shared interrupt alive past the worker, so its count can be read after the
        // destructor has run.
        interrupt = worker.GetInterrupt();
        ASSERT_TRUE(worker.Start(Input()));
    }
    // The scripted browse waits for an interrupt, so reaching this line shows that the destructor
    // signalled before it joined.
    EXPECT_EQ(1u, interrupt->GetInterruptCount());

    {
        CCarryForwardBackupIndex idle;
        EXPECT_FALSE(idle.CheckCopyInProgress());
    }
    CNoThreadCarryForward noThread;
    CLogCapture log;
    EXPECT_FALSE(noThread.Start(Input()));
    EXPECT_TRUE(noThread.CheckCopyFailed());
    EXPECT_TRUE(log.HasPart(-1, "Failed to begin index carry forward worker thread"));
    bool bDone = false;
    // There is no thread to end this wait, so the failed start must already count as done.
    ASSERT_TRUE(noThread.WaitForCopyToComplete(kLongWait, bDone));
    EXPECT_TRUE(bDone);

    QdThread neverStarted;
    EXPECT_EQ(0, neverStarted.joinThread());
}
