// Failed phases: how each failure reaches the job manager.
#include "EntryFixture.h"

#include <ostream>

#include "Base/FXErrorUtil.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/JobManager/CJobScript.h"
#include "Platform/JobManager/ISendEventInterface.h"

namespace entry
{
namespace
{
// A failing run whose error is an event message becomes the job's pending cause.
struct EventCase
{
    const char* name;
    const char* run;            // the Run outcome
    const char* pendingCause;   // the journal line's start
    const char* unexpected;     // level -1 line, or null
};

// GoogleTest finds this overload by argument-dependent lookup and prints a failing case by its
// name instead of dumping the struct's bytes.
void PrintTo(const EventCase& c, std::ostream* os)
{
    *os << c.name;
}

class EntryEventFailureTest : public EntryFixture, public ::testing::WithParamInterface<EventCase>
{
};

// Each row scripts only the Run step, so the way up to Init2 is the same for all of them and the
// pending cause at index 3 is what varies.
TEST_P(EntryEventFailureTest, SetsThePendingCauseAndFailsThePhase)
{
    const EventCase& c = GetParam();
    PhaseResult result = RunPhase(Fixed(std::string("Run = ") + c.run + "\n"));
    // Process returns success although the phase failed: the failure has already gone out through
    // the job manager, so the caller has nothing left to report.
    EXPECT_FALSE(result.error.IsError()) << result.error.AsString();
    // An assertion rather than an expectation, because the lines below index up to 5 and a shorter
    // journal would be read past its end.
    ASSERT_EQ(6u, result.journal.size()) << ::testing::PrintToString(result.journal);
    EXPECT_EQ(kInit, result.journal[2]);
    // Comparing find with 0 tests for a prefix, so a row may leave out the end of the line.
    // PlainMessage, for example, gives only the code and leaves its text "quiet" unchecked.
    EXPECT_EQ(0u, result.journal[3].find(c.pendingCause)) << result.journal[3];
    EXPECT_EQ(Complete(2, 1), result.journal[4]);
    EXPECT_EQ(kFinished, result.journal[5]);
    // A failing step marks the phase failed.
    EXPECT_TRUE(m_log->HasPart(0, "Phase failure reported : "));
    if (c.unexpected)
    {
        EXPECT_TRUE(m_log->Has(-1, c.unexpected)) << m_log->Dump();
    }
    else
    {
        // A known message must not raise the complaint at all; without this branch a code that
        // wrongly became unexpected would still pass on its pending cause alone.
        EXPECT_EQ(0u, m_log->Count("Unexpected event messages"));
    }
}

// The rows differ in what follows the code: 0x13000359 carries just the scripted text, 0x110000a8
// has more text appended after "index down", and 0x13000257 carries four quoted parameters
// although its script gives no text.
const EventCase kEvents[] = {
    {"ScanFailedWithText", "event 0x13000359 disk gone",
     "setPendingCause 0x13000359 \"disk gone\"", nullptr},
    {"AnalyticsMessage", "event 0x110000a8 index down", "setPendingCause 0x110000a8 \"index down: Failed to run", nullptr},
    {"ClientScan", "event 0x13000257", "setPendingCause 0x13000257 \"CLIENTSCAN\" \"\" \"\" \"\"", nullptr},
    {"PlainMessage", "event 0x09000058 quiet", "setPendingCause 0x09000058", nullptr},
    {"UnknownMessage", "event 0x11000999", "setPendingCause 0x11000999", "Unexpected event messages [0x11000999]"},
};

// The row's name becomes part of the test name, so names must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Events, EntryEventFailureTest, ::testing::ValuesIn(kEvents),
                         [](const ::testing::TestParamInfo<EventCase>& info) { return info.param.name; });

// A failure without an event message still tells the job manager why, with the error's text.
TEST_F(EntryFixture, PlainErrorFailsThePhaseWithItsTextAsPendingCause)
{
    // The failure comes from Prepare, not Run, and is a bare Win32 error. With no event message to
    // pass on, the cause falls back to the 0x13000359 line that FailureCause builds.
    PhaseResult result = RunPhase(Fixed("Prepare = win32 5 no access\n"));
    const std::vector<std::string> expected = {
        kCheckIn, kCreate, kInit,
        FailureCause("no access"), Complete(2, 1),
        kFinished};
    // The whole journal is compared, so an additional, missing or reordered job manager call fails
    // the test too.
    EXPECT_EQ(expected, result.journal);
    EXPECT_TRUE(m_log->HasPart(0, "Process ("));
    EXPECT_TRUE(m_log->HasPart(0, "Phase failure reported : "));
}

TEST_F(EntryFixture, FailJobSetFailsTheWholeJob)
{
    PhaseResult result = RunPhase(Fixed("bag.FailJobSet = bool true\n"));
    EXPECT_FALSE(result.error.IsError());
    // Complete(2, 2) is the job-wide failure, where a failed phase gives Complete(2, 1). No
    // setPendingCause line is expected, since the flag comes without an error to explain it.
    const std::vector<std::string> expected = {kCheckIn, kCreate, kInit, Complete(2, 2), kFinished};
    EXPECT_EQ(expected, result.journal);
    EXPECT_TRUE(m_log->HasPart(0, "Job failure reported : "));
}

TEST_F(EntryFixture, DebugFailScanFailsThePhase)
{
    // The setting has to be stored before the run that reads it. It lives in the agent home made
    // for this test, so later tests don't see it.
    Setting("DEBUG_FAIL_SCAN", "yes");
    PhaseResult result = RunPhase(Fixed("TotalSize = 10\n"));
    // The fixture itself is healthy, so the setting alone causes the failure. The scripted
    // TotalSize must not show up as a setUncompBytesToXfer line.
    const std::vector<std::string> expected = {kCheckIn, kCreate, kInit, Complete(2, 1), kFinished};
    EXPECT_EQ(expected, result.journal);
    EXPECT_TRUE(m_log->HasPart(0, "Phase failure reported : "));
}

TEST_F(EntryFixture, QuitFlagLeavesTheFailedJobUncompleted)
{
    PhaseResult result = RunPhase(Fixed("Quit = true\nRun = win32 995 stopped\n"));
    EXPECT_FALSE(result.error.IsError());
    // The cause is still sent, but the quit flag check stands where the completion would be; a
    // "complete" line here would break the rule in the test's name.
    const std::vector<std::string> expected = {
        kCheckIn, kCreate, kInit, FailureCause("stopped"),
        "checkQuitFlag 1", kFinished};
    EXPECT_EQ(expected, result.journal);
}

TEST_F(EntryFixture, VirtualMachineContentIndexingReportsNothing)
{
    // The leading space matters: Split cuts at whitespace, and without it the option would melt
    // into the level "2".
    const std::string commandLine = std::string(kCommandLine) + " -vmCI";
    PhaseResult failed = RunPhase(Fixed("Run = win32 31 broke\n"), commandLine);
    // Unlike an ordinary job, this kind hands its error back to the caller, because the journal
    // stops at Init2 with no cause, completion or finishing line.
    EXPECT_TRUE(FXErrorUtil::IsWin32(failed.error, 31)) << failed.error.AsString();
    EXPECT_EQ((std::vector<std::string>{kCheckIn, kCreate, kInit}), failed.journal);

    // Both runs use job 4711 and therefore one journal. Removing it keeps the first run's lines
    // out of the next comparison.
    CJobJournal::Remove(kJobId);
    PhaseResult succeeded = RunPhase(Fixed(""), commandLine);
    EXPECT_FALSE(succeeded.error.IsError());
    EXPECT_EQ((std::vector<std::string>{kCheckIn, kCreate, kInit}), succeeded.journal);

    CJobJournal::Remove(kJobId);
    // The options are asked for before Init2, so this failure leaves one journal line fewer than
    // the failing Run above.
    PhaseResult noOptions = RunPhase(Fixed("ScannerOptions = win32 31 broke\n"), commandLine);
    EXPECT_TRUE(FXErrorUtil::IsWin32(noOptions.error, 31)) << noOptions.error.AsString();
    EXPECT_EQ((std::vector<std::string>{kCheckIn, kCreate}), noOptions.journal);
}

TEST_F(EntryFixture, BuiltJobWithoutContentFailsWithTheNoContentEvent)
{
    // The real file-system job over content that does not exist: it connects job control, finds
    // nothing to scan and fails the job with the major event "no content" as pending cause.
    PhaseResult result = RunPhase(Fixed("job = placeholder\n"));
    EXPECT_FALSE(result.error.IsError());
    // SetUp gives subclient 2:17 a content folder that is never created, and this expectation
    // depends on it. The event and the pending cause carry the same code, and the completion is
    // the job-wide 2 2.
    const std::vector<std::string> expected = {
        kCheckIn, kCreate, "EvEvent::initialize 2 1621670017 4711 \"\"", kInit, "MajorEvent 0x1100000b 4711 0",
        "setPendingCause 0x1100000b", Complete(2, 2), kFinished};
    EXPECT_EQ(expected, result.journal);
}

// Failures of the run's own objects.
struct ObjectCase
{
    const char* name;
    const char* fixture;
    uint32_t returned;  // Win32 error returned to the host, 0 = success
    std::vector<std::string> tail;  // the journal after createInstance
};

void PrintTo(const ObjectCase& c, std::ostream* os)
{
    *os << c.name;
}

class EntryObjectFailureTest : public EntryFixture, public ::testing::WithParamInterface<ObjectCase>
{
};

TEST_P(EntryObjectFailureTest, IsReportedAsAFailedPhase)
{
    const ObjectCase& c = GetParam();
    PhaseResult result = RunPhase(Fixed(c.fixture));
    if (c.returned)
    {
        EXPECT_TRUE(FXErrorUtil::IsWin32(result.error, c.returned)) << result.error.AsString();
    }
    else
    {
        EXPECT_FALSE(result.error.IsError()) << result.error.AsString();
    }
    // Guards the begin() + 2 below, which would be an invalid iterator on a journal of fewer than
    // two lines.
    ASSERT_GE(result.journal.size(), 2u);
    EXPECT_EQ(c.tail, std::vector<std::string>(result.journal.begin() + 2, result.journal.end()));
}

// The tail shows how far a run got: rows that fail before Init2 have neither that line nor the
// finishing one, while rows that reach it have both. Only the scanner option failures also return
// their error to the host.
const ObjectCase kObjects[] = {
    {"NoJobObject", "job = none\n", 0,
     {FailureCause("Failed to create scan job object; terminating, ScanJobType=FileSystem"), Complete(2, 1)}},
    {"NoCallbackObject", "callback = none\n", 0,
     {FailureCause("Failed to create scan job callback object; terminating, ScanJobType=FileSystem"), Complete(2, 1)}},
    {"CommandLineFails", "ProcessCommandLine = win32 87 bad option\n", 0, {FailureCause("bad option"), Complete(2, 1)}},
    {"OptionsFail", "ScannerOptions = win32 31 broke\n", 31, {FailureCause("broke"), Complete(2, 1)}},
    {"OptionsEmpty", "ScannerOptions = empty\n", 4312,
     {FailureCause("Scanner options object not found."), Complete(2, 1)}},
    {"OptionsFailInTheReport", "ScannerOptions = win32 31 broke\nScannerOptionsFromCall = 3\n", 31,
     {kInit, "setNumStreams 1", FailureCause("broke"), Complete(2, 1), kFinished}},
    {"NextPhaseArgumentsFail", "NextPhaseResult = win32 13 bad\n", 0,
     {kInit, "setNumStreams 1", FailureCause("bad"), Complete(2, 1), kFinished}},
    // An errno failure carries the system's text for it.
    {"ConfigureFails", "Configure = errno 5 io\n", 0,
     {FailureCause("io: Input/output error"), Complete(2, 1)}},
    {"Exception", "Run = throw boom\n", 0,
     {kInit, FailureCause("Unexpected exception: boom"), Complete(2, 1), kFinished}},
    {"OutOfMemory", "Cleanup = nomemory\n", 0,
     {kInit, FailureCause("Not enough memory to run the scan phase"), Complete(2, 1), kFinished}},
};

INSTANTIATE_TEST_SUITE_P(Objects, EntryObjectFailureTest, ::testing::ValuesIn(kObjects),
                         [](const ::testing::TestParamInfo<ObjectCase>& info) { return info.param.name; });

TEST_F(EntryFixture, ExceptionBecomesTheMainError)
{
    // Here the memory failure is raised in Run, while the OutOfMemory row raises it in Cleanup.
    // The caller sees success in both cases, so the log is where the exception itself can be
    // checked.
    PhaseResult result = RunPhase(Fixed("Run = nomemory\n"));
    EXPECT_FALSE(result.error.IsError());
    EXPECT_TRUE(m_log->HasPart(-1, "The scan phase stopped on an exception")) << m_log->Dump();
    EXPECT_TRUE(m_log->HasPart(-1, "Not enough memory to run the scan phase"));
}

TEST_F(EntryFixture, MissingJobObjectLogsTheError)
{
    RunPhase(Fixed("job = none\n"));
    EXPECT_TRUE(m_log->HasPart(0, "Process (1)-[")) << m_log->Dump();
    // Asks for at least one entry, leaving open how often the error is logged on its way up.
    EXPECT_LT(0u, m_log->Count("Failed to create scan job object; terminating, ScanJobType=FileSystem"));
}

// Refused job-manager calls fail the phase.
struct RefusalCase
{
    // Doubles as the test name, so a call can appear in only one row.
    const char* call;
    const char* fixture;
    const char* logged;  // level -1 fragment, or null
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.call;
}

class EntryJobManagerRefusalTest : public EntryFixture, public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P(EntryJobManagerRefusalTest, FailsThePhase)
{
    const RefusalCase& c = GetParam();
    // Must precede the run, which then meets the scripted refusal. The code 9 and the text come
    // back as "9:refused" in the row for "complete".
    ASSERT_FALSE(CJobScript::ScriptFailure(kJobId, c.call, 9, "refused").IsError());
    PhaseResult result = RunPhase(Fixed(c.fixture));
    EXPECT_FALSE(result.error.IsError());
    // Keeps size() - 2 from wrapping around, since the size is unsigned.
    ASSERT_GE(result.journal.size(), 2u);
    const std::string failed = result.journal[result.journal.size() - 2];
    // Only the start is compared, so the fields after the two numbers stay open. The line is
    // expected even when "complete" is the refused call.
    EXPECT_EQ(0u, failed.find("complete 2 1")) << ::testing::PrintToString(result.journal);
    EXPECT_EQ(kFinished, result.journal.back());
    if (c.logged)
    {
        EXPECT_TRUE(m_log->HasPart(-1, c.logged)) << m_log->Dump();
    }
}

// The size row sets TotalSize so that there is a size to send; the other calls are made in a plain
// run.
INSTANTIATE_TEST_SUITE_P(JobManager, EntryJobManagerRefusalTest,
                         ::testing::Values(RefusalCase{"setUncompBytesToXfer", "TotalSize = 10\n",
                                                       "Failed to update application size to JM, error="},
                                           RefusalCase{"concatPhaseParams", "", nullptr},
                                           RefusalCase{"updateInfo", "", nullptr},
                                           RefusalCase{"complete", "", "Error notifying Job Manager of phase completion: 9:refused"}),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.call; });

TEST_F(EntryFixture, FailedIncompleteFilesFlagDoesNotChangeTheOutcome)
{
    ASSERT_FALSE(CJobScript::ScriptFailure(kJobId, "setIndexQueriedForIncompleteLargeFiles").IsError());
    PhaseResult result = RunPhase(Fixed("IncompleteFilesQuery = true\n"));
    ASSERT_GE(result.journal.size(), 3u);
    // The refusals above turn the completion into 2 1; this one is only logged, and the success
    // pair 1 1 stays.
    EXPECT_EQ(Complete(1, 1), result.journal[result.journal.size() - 2]);
    EXPECT_TRUE(m_log->Has(-1, "Failed to update JM with flag IndexQueriedForIncompleteLargeFiles."));
}

// The entry's event sender serves the phase only; one installed before stays and is used.
class RecordingSender : public ISendEventInterface
{
public:
    void SendEvent(const CZuError&, int, int64_t, int) override {}
    void SendInfoEvent(const CZuError&, int64_t, int) override {}
    void SendMinorEvent(const CZuError&, int64_t, int) override {}
    void SendMajorEvent(const CZuError&, int64_t, int) override {}
    void SendCriticalEvent(const CZuError&, int64_t, int) override {}
    void SetPendingCause(const CZuError&, int64_t) override {}
    // The one override that records. The others do nothing, so an event sent through them leaves
    // no trace in causes.
    void SetPendingCauseAndEvent(const CZuError& error, int first, int second) override
    {
        // Event 0x1100008a with 6 and 0 is stored as "0x1100008a 6 0".
        causes.push_back(FXErrorUtil::Format("0x%08x %d %d", FXErrorUtil::GetEventMessage(error), first, second));
    }
    void SetPendingCauseAndCriticalEvent(const CZuError&, int) override {}
    CZuError SendSkipFSEvent(const std::string&, const std::string&) override { return CZuError::Success(); }

    std::vector<std::string> causes;
};

TEST_F(EntryFixture, EventSenderIsInstalledForThePhaseOnly)
{
    RunPhase(Fixed(""));
    // SetUp cleared the instance, so an empty one here means the phase took its own sender away
    // again.
    EXPECT_FALSE(ISendEventInterface::GetInstance());

    auto sender = std::make_shared<RecordingSender>();
    ISendEventInterface::SetInstance(sender);
    CJobJournal::Remove(kJobId);
    PhaseResult result = RunPhase(Fixed("CompleteInScan = true\nContentFailed = true\n"));
    EXPECT_EQ(sender, ISendEventInterface::GetInstance());
    // Exactly one cause arrives, and in the test's sender, which shows that the phase did not put
    // its own in place.
    EXPECT_EQ(std::vector<std::string>{"0x1100008a 6 0"}, sender->causes);
    EXPECT_EQ(Complete(3, 2), result.journal[result.journal.size() - 2]);
}
}  // namespace
}  // namespace entry
