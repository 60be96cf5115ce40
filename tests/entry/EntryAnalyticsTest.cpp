// File-analytics jobs (type 32): the outcome causes of the search-index transmitter.
#include "EntryFixture.h"

#include <ostream>

#include "Base/CTimeStamp.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/JobManager/CJobScript.h"

namespace entry
{
namespace
{
// The journal lines expected below belong to a run with this option; both parameterized tests and
// the one without a callback start the phase with it.
const std::string kAnalyticsLine = std::string(kCommandLine) + " -fla";
// The space at the end is part of the text, since the case with both failures expects this and
// kNotSent joined into one cause. Both must stay above kCases: objects in one file are initialized
// in order of definition, and the table copies their text.
const std::string kScanErrors = "Errors encountered while scanning the subclient content. ";
const std::string kNotSent = "Failed to send some items to solr. ";

// `fixture` holds lines that each end in a newline, because the test appends one more line to it.
// `name` becomes part of the test's name, so it must be unique and made of letters and digits.
struct AnalyticsCase
{
    const char* name;
    const char* fixture;
    const char* failCall;            // job-manager call scripted to fail, or null
    std::vector<std::string> tail;   // the journal after Init2
};

// GoogleTest finds this by the type's namespace and shows the case name on failure; without it the
// struct would be printed as raw bytes.
void PrintTo(const AnalyticsCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string Critical(const std::string& argument)
{
    // The argument is put between the quotes unchanged, so a text with a quote in it would need
    // care here.
    return "setPendingCauseAndCriticalEvent 0x110000a8 0 300 \"" + argument + "\"";
}

std::string CauseAndEvent(const char* message, const std::string& text)
{
    // With "0x11000088" and kNotSent this gives: setPendingCauseAndEvent 0x11000088 6 0 "Failed to
    // send some items to solr. "
    return std::string("setPendingCauseAndEvent ") + message + " 6 0 \"" + text + "\"";
}

class EntryAnalyticsTest : public EntryFixture, public ::testing::WithParamInterface<AnalyticsCase>
{
};

TEST_P(EntryAnalyticsTest, ReportsTheCause)
{
    const AnalyticsCase& c = GetParam();
    // The failure has to be scripted before the phase runs. Just the last case does so, for
    // setReferenceTime.
    if (c.failCall)
    {
        ASSERT_FALSE(CJobScript::ScriptFailure(kJobId, c.failCall).IsError());
    }
    // The size line is added to every case, so the "Clean" case runs with it alone.
    PhaseResult result = RunPhase(Fixed(std::string(c.fixture) + "TotalSize = 100\n"), kAnalyticsLine);
    // Holds for the failing cases too: the phase itself returns success, and the failure shows in
    // the cause and in the first number of Complete.
    EXPECT_FALSE(result.error.IsError()) << result.error.AsString();
    // Guards the index 2 and the begin() + 3 below.
    ASSERT_GE(result.journal.size(), 3u);
    EXPECT_EQ("Init2 4711 \"keyhub\" 1 4", result.journal[2]);
    // The whole rest is compared, so an extra, missing or reordered call fails the case as well.
    EXPECT_EQ(c.tail, std::vector<std::string>(result.journal.begin() + 3, result.journal.end()));
    EXPECT_TRUE(m_log->Has(0, "Running ScanType - [TestKindAnalyticsJob] CallbackType - [TestKindAnalyticsCallback]"));
}

// Complete's first number is 2 where the job fails, 3 where it ends with some errors and 1 where
// it is clean; its second is 2 where the scan completes the job, unless the reference time is
// refused. Where several failures are set, one cause is reported: the start failure wins over the
// abort, and ScanFailures with PushFailed gives both texts under 0x11000088.
const AnalyticsCase kCases[] = {
    {"StartFailureComesFirst", "SolrInitFailure = index engine down\nSolrAborted = reset\nContentFailed = true\n",
     nullptr, {Critical("index engine down"), Complete(2, 1), kFinished}},
    {"AbortWithReason", "SolrAborted = connection reset\n", nullptr,
     {Critical("connection reset"), Complete(2, 1), kFinished}},
    {"AbortWithoutReason", "SolrAborted = \"\"\n", nullptr,
     {Critical("Solr transmitter has aborted. Please verify that the Index Engine is running. "), Complete(2, 1),
      kFinished}},
    {"ContentFailure", "Run = win32 1168 no content\nContentFailed = true\n", nullptr,
     {Critical("Failed to scan the subclient content. A possible cause is that none of the subclient contents exist. "),
      Complete(2, 1), kFinished}},
    {"OtherFailure", "Run = win32 5 denied\n", nullptr,
     {"MajorEvent 0x1100000c 4711 0",
      FailureCause("denied"), Complete(2, 1),
      kFinished}},
    {"ScanFailures", "ScanFailures = true\n", nullptr,
     {CauseAndEvent("0x11000086", kScanErrors), "setNumStreams 1", PhaseText(" -r 1700000000"), kUpdate,
      Complete(3, 1), kFinished}},
    {"ScanFailuresContentMissing", "ScanFailures = true\nContentFailed = true\n", nullptr,
     {CauseAndEvent("0x11000087", "Errors encountered while scanning the subclient content. A possible cause is that "
                                  "some of the subclient content does not exist. "),
      "setNumStreams 1", PhaseText(" -r 1700000000"), kUpdate, Complete(3, 1), kFinished}},
    {"ItemsNotSent", "PushFailed = true\n", nullptr,
     {CauseAndEvent("0x11000088", kNotSent), "setNumStreams 1", PhaseText(" -r 1700000000"), kUpdate, Complete(3, 1),
      kFinished}},
    {"ScanFailuresAndItemsNotSent", "ScanFailures = true\nPushFailed = true\n", nullptr,
     {CauseAndEvent("0x11000088", kScanErrors + kNotSent), "setNumStreams 1", PhaseText(" -r 1700000000"), kUpdate,
      Complete(3, 1), kFinished}},
    {"Clean", "", nullptr, {"setNumStreams 1", PhaseText(" -r 1700000000"), kUpdate, Complete(1, 1), kFinished}},
    {"CompleteInScan", "CompleteInScan = true\n", nullptr,
     {"setReferenceTime 1700000000", kUpdate, "InfoEvent 0x11000040 4711 0", Complete(1, 2), kFinished}},
    {"CompleteInScanWithItemsNotSent", "CompleteInScan = true\nPushFailed = true\n", nullptr,
     {CauseAndEvent("0x11000088", kNotSent), "setReferenceTime 1700000000", kUpdate, "InfoEvent 0x11000040 4711 0",
      Complete(3, 2), kFinished}},
    {"CompleteInScanReferenceRefused", "CompleteInScan = true\n", "setReferenceTime",
     {"setReferenceTime 1700000000 => false", "InfoEvent 0x11000040 4711 0",
      FailureCause("Error updating Job Manager: 1:Scripted failure of setReferenceTime"), Complete(2, 1), kFinished}},
};

INSTANTIATE_TEST_SUITE_P(Causes, EntryAnalyticsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<AnalyticsCase>& info) { return info.param.name; });

TEST_F(EntryFixture, AnalyticsWithoutCallbackSendsACriticalPendingCause)
{
    PhaseResult result = RunPhase(Fixed("callback = none\n"), kAnalyticsLine);
    // Stops here on another length, as the entries 2 and 3 are read next.
    ASSERT_EQ(4u, result.journal.size()) << ::testing::PrintToString(result.journal);
    // Position 0 means the entry starts with this call; its arguments are left open.
    EXPECT_EQ(0u, result.journal[2].find("setPendingCauseAndCriticalEvent ")) << result.journal[2];
    EXPECT_EQ(Complete(2, 1), result.journal[3]);
}

struct ChangeTimeCase
{
    const char* name;
    const char* fixture;
    bool stored;
};

std::ostream& operator<<(std::ostream& out, const ChangeTimeCase& c) { return out << c.name; }

// The option alone is not enough: in the second case it is set, but the job completes in the scan
// and nothing is stored.
const ChangeTimeCase kChangeTimeCases[] = {
    {"WithoutChangeTimeOption", "", false},
    {"CompletedInScan", "bag.JO:CTIME = bool true\nCompleteInScan = true\n", false},
    {"WithChangeTimeOption", "bag.JO:CTIME = bool true\n", true},
};

class LastChangeTimeCheck : public EntryFixture, public ::testing::WithParamInterface<ChangeTimeCase>
{
};

// The time of the last change-time check is kept for the next job only with "JO:CTIME".
TEST_P(LastChangeTimeCheck, IsStoredOnlyWithChangeTimeOption)
{
    const ChangeTimeCase& c = GetParam();
    QDPlatformInfo settings;
    // Removes what an earlier run may have left, which would otherwise count as stored. The key
    // must be the same as in getNumber below.
    settings.deleteValue("FileSystemAgent", "17_nAnalyticsLastChangeTimeCheckTime");
    // Taken before the phase, so that together with the time read after it the stored value is
    // bracketed without a fixed clock.
    const int64_t before = CTimeStamp::Now().AsUnixTime();
    // The result is dropped on purpose, as this test looks at the setting alone.
    RunPhase(Fixed(c.fixture), kAnalyticsLine);
    int64_t stored = 0;
    const bool found = settings.getNumber("FileSystemAgent", "17_nAnalyticsLastChangeTimeCheckTime", stored) != 0;
    EXPECT_EQ(c.stored, found);
    if (found)
    {
        EXPECT_GE(stored, before);
        EXPECT_LE(stored, CTimeStamp::Now().AsUnixTime());
    }
}

INSTANTIATE_TEST_SUITE_P(Entry, LastChangeTimeCheck, ::testing::ValuesIn(kChangeTimeCases),
                         [](const ::testing::TestParamInfo<ChangeTimeCase>& info) {
                             return std::string(info.param.name);
                         });
}  // namespace
}  // namespace entry
