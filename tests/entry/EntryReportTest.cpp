// The phase report to the job manager: its order, its completions and its failures.
#include "EntryFixture.h"

#include <ostream>

#include "Base/CTimeStamp.h"
#include "Base/FXErrorUtil.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/JobManager/CJobScript.h"
#include "Scan/CBagJobType.h"
#include "Scan/CFileScan.h"
#include "support/TestNames.h"

namespace entry
{
namespace
{
// The argument the entry adds for a job whose stored start time is 1700000000. The leading blank
// lets it be appended directly to a callback text.
const std::string kR = " -r 1700000000";

TEST_F(EntryFixture, SuccessReportsInTheFixedOrder)
{
    // The doubled and trailing blanks in NextPhase are deliberate: " -ab 0  -parent 1 " has to
    // arrive as " -ab 0 -parent 1" before the reference time is added.
    PhaseResult result = RunPhase(Fixed("FailedItems = 3\nNumStreams = 2\nTotalSize = 4096\n"
                                        "NextPhase = \" -ab 0  -parent 1 \"\nIncompleteFilesQuery = true\n"));
    ASSERT_FALSE(result.error.IsError()) << result.error.AsString();
    const std::vector<std::string> expected = {kCheckIn,
                                               kCreate,
                                               kInit,
                                               "addScanFileFailures 3",
                                               "setNumStreams 2",
                                               "setUncompBytesToXfer 4096",
                                               kUpdate,
                                               PhaseText(" -ab 0 -parent 1" + kR),
                                               kUpdate,
                                               "setIndexQueriedForIncompleteLargeFiles",
                                               "sendUpdate",
                                               Complete(1, 1),
                                               kFinished};
    // The whole vector is compared, so an additional, missing or swapped call fails the test.
    // Failures, streams and size are sent before the first update, and the next-phase text comes
    // between two updates.
    EXPECT_EQ(expected, result.journal);
    EXPECT_TRUE(m_log->Has(0, "Setting required streams to [2]"));
    EXPECT_TRUE(m_log->Has(1, "concatPhaseParams( -ab 0 -parent 1 -r 1700000000,JMSTRSET:3)")) << m_log->Dump();
    EXPECT_TRUE(m_log->Has(0, "Running ScanType - [TestKindJob] CallbackType - [TestKindCallback]"));
}

// With an empty fixture the calls for failures, size and incomplete files are absent, along with
// the update that would follow the size. The stream count is still sent, as 1, and the next-phase
// text is the reference time alone.
TEST_F(EntryFixture, NoFailureConsumerNoSizeAndDefaultStreamsSendNothingExtra)
{
    PhaseResult result = RunPhase(Fixed(""));
    const std::vector<std::string> expected = {kCheckIn, kCreate, kInit, "setNumStreams 1", PhaseText(kR),
                                               kUpdate, Complete(1, 1), kFinished};
    EXPECT_EQ(expected, result.journal);
}

// Stream counts: -1 sends none, 0 is sent as 1.
struct StreamCase
{
    int streams;
    const char* sent;  // null: no setNumStreams
    // Null skips the log check, as in the -1 case.
    const char* logged;
};

class EntryStreamsTest : public EntryFixture, public ::testing::WithParamInterface<StreamCase>
{
};

TEST_P(EntryStreamsTest, SendsTheStreamCount)
{
    const StreamCase& c = GetParam();
    PhaseResult result = RunPhase(Fixed("NumStreams = " + std::to_string(c.streams) + "\n"));
    std::vector<std::string> streamLines;
    // Collects each stream call rather than the first, so a count sent twice fails as well. The 13
    // characters compared are exactly the call name.
    for (const std::string& line : result.journal)
        if (line.compare(0, 13, "setNumStreams") == 0)
            streamLines.push_back(line);
    if (c.sent)
    {
        EXPECT_EQ(std::vector<std::string>{c.sent}, streamLines);
    }
    else
    {
        EXPECT_TRUE(streamLines.empty());
    }
    if (c.logged)
    {
        EXPECT_TRUE(m_log->Has(0, c.logged)) << m_log->Dump();
    }
    // Completion is the entry before the last, because the finished call closes the journal. It is
    // checked for -1 too: sending no stream count must not keep the phase from completing.
    EXPECT_EQ(Complete(1, 1), result.journal[result.journal.size() - 2]);
}

INSTANTIATE_TEST_SUITE_P(Streams, EntryStreamsTest,
                         ::testing::Values(StreamCase{-1, nullptr, nullptr},
                                           StreamCase{0, "setNumStreams 1", "Changing required streams from 0 to 1"},
                                           StreamCase{5, "setNumStreams 5", "Setting required streams to [5]"}),
                         [](const ::testing::TestParamInfo<StreamCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter name, so the minus of -1 cannot be used as it stands.
                             return "Streams" + TestNames::FromText(std::to_string(info.param.streams));
                         });

// " -r <scan start>" goes to the next phase unless "-r" is already one of its arguments.
TEST(EntryArgumentTest, FindsOnlyWholeArguments)
{
    // An argument counts only when blanks, tabs or the ends of the text surround it. Hence
    // "\t-r\t1" matches, while "-restore", "x-r", "-r5" and "--r" contain the same letters and do
    // not.
    struct Case
    {
        const char* text;
        bool found;
    } cases[] = {
        {"", false},
        {"-r 5", true},
        {" -ab 0  -r 17 ", true},
        {" -adhoc -r", true},
        {"\t-r\t1", true},
        {" -restore ", false},
        {" -cat /data/x-r ", false},
        {" /tmp/a -r5 ", false},
        {"--r 1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.found, CFileScan::HasArgument(c.text, "-r")) << "[" << c.text << "]";
}

// Covers both outcomes of the argument search in a full run: " -adhoc -r 99 " keeps its own 99,
// and " -restore /data/x-r " gets the reference time although it contains "-r" twice.
TEST_F(EntryFixture, ReferenceTimeIsAddedUnlessTheTextHasTheArgument)
{
    PhaseResult kept = RunPhase(Fixed("NextPhase = \" -adhoc -r 99 \"\n"));
    // Index 4 is the phase line here: check-in, create, init and the stream count take 0 to 3. An
    // extra call before it would shift the index.
    EXPECT_EQ(PhaseText(" -adhoc -r 99"), kept.journal[4]);

    // The second run uses the same job id. The client instance and the journal of the first run
    // have to go, otherwise index 4 would still show the first run's line.
    CBackupJobClient::resetInstance();
    CJobJournal::Remove(kJobId);
    PhaseResult added = RunPhase(Fixed("NextPhase = \" -restore /data/x-r \"\n"));
    EXPECT_EQ(PhaseText(" -restore /data/x-r" + kR), added.journal[4]);
}

TEST_F(EntryFixture, CurrentTimeIsTheReferenceWithoutAStoredStartTime)
{
    const int64_t before = CTimeStamp::Now().AsUnixTime();
    // The fixture is passed without Fixed, so no start time is stored in it. The clock readings on
    // both sides bound the value the entry may choose.
    PhaseResult result = RunPhase("");
    const int64_t after = CTimeStamp::Now().AsUnixTime();
    ASSERT_GE(result.journal.size(), 5u);
    std::vector<std::string> fields;
    ASSERT_TRUE(CJobJournal::SplitFields(result.journal[4], fields));
    ASSERT_EQ(3u, fields.size());
    // Position 0 shows that nothing precedes the argument. The prefix " -r " has four characters,
    // so the number starts at offset 4.
    ASSERT_EQ(0u, fields[1].find(" -r "));
    const int64_t written = std::stoll(fields[1].substr(4));
    EXPECT_GE(written, before);
    EXPECT_LE(written, after);
    // The time sent to the next phase and the one in the bag must be the same value. Reading the
    // clock separately for each could let them differ by a second.
    int64_t stored = 0;
    ASSERT_FALSE(result.factory->GetBags()[0]->Read("ScanStartTime", stored).IsError());
    EXPECT_EQ(written, stored);
}

TEST_F(EntryFixture, EntryArgumentsFollowTheCallbackText)
{
    // The post-operation text has to be set before the run, since the entry picks it up while it
    // builds the phase text.
    ASSERT_FALSE(CJobScript::SetPostOps(kJobId, " -CLN ").IsError());
    PhaseResult result = RunPhase(Fixed("NextPhase = \" -ab 0 \"\nNextPhaseAction = 2\n"
                                        "bag.SC:TrueUpQualified = bool true\nbag.SC:ClientAppType = int32 3\n"
                                        "bag.SkipBackupPhase = bool true\n"));
    // Fixes the order of the parts: callback text, reference time, true-up, skipped backup phase,
    // post operations. The post-operation text is journaled with its blanks when it is added, but
    // is joined here without the trailing one.
    const std::string text = " -ab 0" + kR + " -TrueUp -SBP -CLN";
    const std::vector<std::string> expected = {kCheckIn, kCreate, kInit, "setNumStreams 1",
                                               "AddPostOpsPhaseParams " + CJobJournal::Quote(" -CLN "),
                                               PhaseText(text, 2), kUpdate, Complete(1, 1), kFinished};
    EXPECT_EQ(expected, result.journal);
    // NextPhaseAction = 2 appears both as the number in the journal line and as JMCONCAT:2 in the
    // log, where the default run logs JMSTRSET:3.
    EXPECT_TRUE(m_log->Has(1, "concatPhaseParams(" + text + ",JMCONCAT:2)"));
}

TEST_F(EntryFixture, SizeIsNotSentForArchivingJobs)
{
    // The " -stub" switch turns the job into an archiving one, which the next check confirms.
    // Without that check, the missing size line could have some other cause.
    PhaseResult result = RunPhase(Fixed("TotalSize = 100\n"), std::string(kCommandLine) + " -stub");
    EXPECT_EQ(EScanJobType::eFileArchiving, EScanJobType::ENUM(CBagJobType::Read(*result.factory->GetBags()[0])));
    // A result of 0 from find means the line starts with the call; npos, for a line without it,
    // passes.
    for (const std::string& line : result.journal)
        EXPECT_NE(0u, line.find("setUncompBytesToXfer")) << line;
    EXPECT_EQ(Complete(1, 1), result.journal[result.journal.size() - 2]);
}

// A job that completes in the scan phase.
TEST_F(EntryFixture, CompletingInTheScanPhaseCompletesTheJob)
{
    // FailedItems = 0 still produces "addScanFileFailures 0": a count of zero is sent, and only a
    // fixture without the entry sends nothing. The final Complete(1, 2) differs from the ordinary
    // Complete(1, 1) in its second argument, which marks the job as completed here.
    PhaseResult result = RunPhase(Fixed("CompleteInScan = true\nFailedItems = 0\n"));
    const std::vector<std::string> expected = {kCheckIn,
                                               kCreate,
                                               kInit,
                                               "addScanFileFailures 0",
                                               "setReferenceTime 1700000000",
                                               kUpdate,
                                               "InfoEvent 0x11000040 4711 0",
                                               "setNumStreams 1",
                                               PhaseText(kR),
                                               kUpdate,
                                               Complete(1, 2),
                                               kFinished};
    EXPECT_EQ(expected, result.journal);
}

TEST_F(EntryFixture, LaptopBackupCompletingInTheScanPhaseRaisesNoEvent)
{
    // The override replaces the stored 1700000000 in both places, the reference time set on the
    // job and the "-r" argument. Compared with the previous test, the InfoEvent line is gone and
    // the rest of the order is unchanged.
    PhaseResult result = RunPhase(Fixed("CompleteInScan = true\nOverrideRefTime = 1600000000\n"),
                                  std::string(kCommandLine) + " -clb");
    const std::vector<std::string> expected = {kCheckIn,       kCreate,
                                               kInit,          "setReferenceTime 1600000000",
                                               kUpdate,        "setNumStreams 1",
                                               PhaseText(" -r 1600000000"), kUpdate,
                                               Complete(1, 2), kFinished};
    EXPECT_EQ(expected, result.journal);
    EXPECT_TRUE(m_log->HasPart(0, "Overriding Scan Start Time with 1600000000"));
}

TEST_F(EntryFixture, CompletingInTheScanPhaseWithFailedContentCompletesWithErrors)
{
    PhaseResult result = RunPhase(Fixed("CompleteInScan = true\nContentFailed = true\n"));
    // Only the last four calls matter here. The failed content adds a pending cause just before
    // completion and changes the first completion argument from 1 to 3, while the second stays 2
    // because the job still ends in this phase.
    const std::vector<std::string> tail(result.journal.end() - 4, result.journal.end());
    const std::vector<std::string> expected = {kUpdate, "setPendingCauseAndEvent 0x1100008a 6 0", Complete(3, 2),
                                               kFinished};
    EXPECT_EQ(expected, tail);
    EXPECT_TRUE(m_log->Has(0, "There are no files that need to be backed up. Finishing the job in the file scan "
                              "phase.\t\t\t\t\t\t\t\t\t\t\t\tOne or more subclient contents failed - Marking phase "
                              "as completed with error."));
}

TEST_F(EntryFixture, RefusedReferenceTimeFailsThePhase)
{
    // Scripts the job manager to refuse this one call with code 7 and text "busy"; both must
    // reappear in the failure cause.
    ASSERT_FALSE(CJobScript::ScriptFailure(kJobId, "setReferenceTime", 7, "busy").IsError());
    PhaseResult result = RunPhase(Fixed("CompleteInScan = true\n"));
    // The failure is reported through the job manager, so the phase itself returns no error. A
    // caller looking only at the returned error would not notice it.
    EXPECT_FALSE(result.error.IsError());
    // The run stops at the refused call: no update, stream count or next-phase text follows.
    // Completion is Complete(2, 1), so the job is not completed along with the phase.
    const std::vector<std::string> expected = {kCheckIn, kCreate, kInit, "setReferenceTime 1700000000 => false",
                                               FailureCause("Error updating Job Manager: 7:busy"), Complete(2, 1),
                                               kFinished};
    EXPECT_EQ(expected, result.journal);
    EXPECT_TRUE(m_log->Has(-1, "Error setting reference time to [1700000000] for empty incremental job."));
    EXPECT_TRUE(m_log->HasPart(0, "Error reported : ")) << m_log->Dump();
    EXPECT_LT(0u, m_log->Count("Error updating Job Manager: 7:busy"));
}
}  // namespace
}  // namespace entry
