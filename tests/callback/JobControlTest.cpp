// The alive mark, the abort test and job control.
#include <gtest/gtest.h>

#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "CallbackTestSupport.h"
#include "Platform/Config/CServerFixtures.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/JobManager/CJobScript.h"
#include "Platform/JobManager/QDJobCtrlClient.h"

namespace
{
// Narrows the size to int so that tests can compare it with plain literals such as 0 or 1 without
// mixing signed and unsigned values.
int CountCalls(int64_t jobId, const std::string& name)
{
    return int(CJobJournal::ReadCalls(jobId, name).size());
}
}  // namespace

TEST(CallbackBaseTest, AliveMarkFollowsAbortTestsAndResets)
{
    CCallbackTestHome home;
    CTestCallback callback;
    EXPECT_FALSE(callback.GetIsAlive()) << "nothing has run yet";
    // The abort test has a side effect: it sets the alive mark. The mark is therefore read once
    // before this call and once after it, and swapping these lines would break the first
    // expectation.
    EXPECT_FALSE(callback.IsAborted());
    EXPECT_TRUE(callback.GetIsAlive());
    callback.SetIsAlive();
    EXPECT_TRUE(callback.GetIsAlive());
    callback.ResetIsAlive();
    EXPECT_FALSE(callback.GetIsAlive());
    // The second read shows that reading a cleared mark does not set it, unlike the abort test.
    EXPECT_FALSE(callback.GetIsAlive());
    callback.SetIsAlive();
    EXPECT_TRUE(callback.GetIsAlive());
}

TEST(CallbackBaseTest, AbortStopsACallbackWithoutJobControl)
{
    CCallbackTestHome home;
    CTestCallback callback;
    EXPECT_FALSE(callback.IsAborted());
    // Clears the mark left by the first abort test, so the mark seen at the end must have been set
    // after this point.
    callback.ResetIsAlive();
    callback.Abort();
    EXPECT_TRUE(callback.IsAborted());
    EXPECT_TRUE(callback.GetIsAlive()) << "the abort test marks the callback alive also when it answers true";
}

TEST(CallbackBaseTest, OutputGroupCountAndStubbingFilter)
{
    CCallbackTestHome home;
    CTestCallback callback;
    callback.GetFileNameFactory(2, home.Results());
    callback.AddEmptyGroup("/a");
    callback.AddEmptyGroup("/b");
    callback.AddEmptyGroup("/c");
    // A deliberately wrong count. The reset has to recount the three groups added above, so 3 is
    // expected, neither 17 nor 0.
    callback.SetOutputResourcesCount(17);
    callback.ResetOutputGroupsCount();
    EXPECT_EQ(callback.OutputResourcesCount(), 3);

    EXPECT_FALSE(callback.GetStubbingFilterInterface("x"));
    // The pointer refers to no object. The deleter does nothing, because the default one would try
    // to delete address 1, and only the address is compared below.
    auto filter = std::shared_ptr<CStubbingFilterInterface>(reinterpret_cast<CStubbingFilterInterface*>(0x1),
                                                            [](CStubbingFilterInterface*) {});
    callback.SetStubbingFilter(filter);
    // The name does not select a filter: once one is set, a name and an empty name both give the
    // same pointer.
    EXPECT_EQ(callback.GetStubbingFilterInterface("first").get(), filter.get());
    EXPECT_EQ(callback.GetStubbingFilterInterface("").get(), filter.get());
}

TEST(CallbackJobControlTest, FirstRunConnectsAndSeesTheQuitFlag)
{
    CCallbackTestHome home;
    const int64_t jobId = 5101;
    CTestCallback callback;
    callback.SetJobId(jobId);
    // Has to exist before initJobControl, because the counted line is written during that call.
    CLogCapture log(2);
    ASSERT_FALSE(callback.initJobControl("token-1").IsError());
    // The line says a token was given, never the token itself.
    EXPECT_EQ(log.Count("Initializing Job Manager interface using token '*'", 2), 1u);
    EXPECT_EQ(log.Count("token-1"), 0u);
    ASSERT_TRUE(callback.GetJobCtrlClient());
    const auto init = CJobJournal::ReadCalls(jobId, "Init2");
    ASSERT_EQ(init.size(), 1u);
    EXPECT_EQ(init[0], "Init2 5101 \"keyhub\" 1 4");

    EXPECT_FALSE(callback.IsAborted());
    // Abort() is never called here. The same test that was false with a connected client turns
    // true only because of the quit request raised for this job.
    ASSERT_FALSE(CJobScript::RaiseQuit(jobId).IsError());
    EXPECT_TRUE(callback.IsAborted());
}

TEST(CallbackJobControlTest, RefusedConnectionKeepsTheClient)
{
    CCallbackTestHome home;
    const int64_t jobId = 5102;
    // The failure is scripted before initJobControl, which makes the Init2 call that has to fail.
    ASSERT_FALSE(CJobScript::ScriptFailure(jobId, "Init2").IsError());
    CTestCallback callback;
    callback.SetJobId(jobId);
    CZuError error = callback.initJobControl("token");
    ASSERT_TRUE(error.IsError());
    EXPECT_EQ(FXErrorUtil::GetEventMessage(error), FXEventId::kJobControlInitFailed);
    ASSERT_TRUE(callback.GetJobCtrlClient()) << "the client stays, so quit requests are still seen";
    ASSERT_FALSE(CJobScript::RaiseQuit(jobId).IsError());
    EXPECT_TRUE(callback.IsAborted());
}

TEST(CallbackJobControlTest, ServerNameFailureIsReturned)
{
    CCallbackTestHome home;
    const int64_t jobId = 5103;
    CServerFixtures::Record server;
    // Makes the server name lookup fail. That ends initJobControl before Init2, hence the count of
    // 0 below, yet the client object is already in place.
    server.put("fail.GetServerName", "5");
    ASSERT_FALSE(CServerFixtures::Save(CServerFixtures::ServerFile(), server).IsError());
    CTestCallback callback;
    callback.SetJobId(jobId);
    EXPECT_TRUE(callback.initJobControl("token").IsError());
    EXPECT_TRUE(callback.GetJobCtrlClient());
    EXPECT_EQ(CountCalls(jobId, "Init2"), 0);
}

TEST(CallbackJobControlTest, RetryRunReusesTheConnectedClient)
{
    CCallbackTestHome home;
    const int64_t jobId = 5104;
    CTestCallback first;
    first.SetJobId(jobId);
    ASSERT_FALSE(first.initJobControl("token").IsError());

    CTestCallback second;
    second.SetJobId(jobId);
    // This setting selects the reuse path and must be written before initJobControl. Both
    // callbacks carry job id 5104, so the Init2 count below covers both runs.
    second.Bag()->Write("SC:RetryScanAttempt", true);
    CLogCapture log(0);
    ASSERT_FALSE(second.initJobControl("token").IsError());
    EXPECT_EQ(log.Count("This is a retry attempt, Hence not initalizing the job control again as it will fail", 0), 1u);
    EXPECT_EQ(CountCalls(jobId, "Init2"), 1) << "Init2 is called by the first run only";
    ASSERT_TRUE(second.GetJobCtrlClient());
    EXPECT_EQ(second.GetJobCtrlClient().get(), first.GetJobCtrlClient().get());

    EXPECT_FALSE(second.IsAborted());
    ASSERT_FALSE(CJobScript::RaiseQuit(jobId).IsError());
    EXPECT_TRUE(second.IsAborted()) << "a quit request reaches the repeated run";
}

TEST(CallbackJobControlTest, RetryWithoutAnEarlierConnectionStillSucceeds)
{
    CCallbackTestHome home;
    const int64_t jobId = 5105;
    CTestCallback callback;
    callback.SetJobId(jobId);
    // No earlier run connected job 5105, so there is nothing to reuse. The call still succeeds and
    // leaves a client whose IsInitialized() is false, so success on a retry does not prove a
    // connection.
    callback.Bag()->Write("SC:RetryScanAttempt", true);
    ASSERT_FALSE(callback.initJobControl("token").IsError());
    ASSERT_TRUE(callback.GetJobCtrlClient());
    EXPECT_FALSE(callback.GetJobCtrlClient()->IsInitialized());
    EXPECT_EQ(CountCalls(jobId, "Init2"), 0);
}
