// The runs of the job: the keys the entry seeds and the repeated run for file-server true-up.
#include "EntryFixture.h"

#include <boost/any.hpp>

#include "Base/CBag.h"
#include "Base/FXErrorUtil.h"
#include "Base/CTimeStamp.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Scan/CBagJobType.h"
#include "support/TestNames.h"

namespace entry
{
namespace
{
// An absent key reads as false, just like a stored false. Tests that must tell the two apart also
// use Exists or GetKind.
bool ReadBool(const CBagPtr& bag, const char* key)
{
    bool value = false;
    bag->TryRead(key, value);
    return value;
}

TEST_F(EntryFixture, SeedsTheBagOfARun)
{
    PhaseResult result = RunPhase(Fixed(""));
    ASSERT_FALSE(result.error.IsError()) << result.error.AsString();
    CBagPtr bag = result.factory->GetBags().at(0);
    EXPECT_EQ(5u, CBagJobType::ReadNumber(*bag));
    uint64_t appType = 0;
    ASSERT_FALSE(bag->Read("appType", appType).IsError());
    EXPECT_EQ(29u, appType);
    std::string client;
    ASSERT_FALSE(bag->Read("Client::ClientName", client).IsError());
    EXPECT_EQ("c1", client);
    CBag::EKind kind;
    // The laptop key is written for an ordinary job too, as a bool holding false. Checking the
    // kind first is what separates this from an absent key.
    ASSERT_TRUE(bag->GetKind("Mode:idCloudLaptopBackup", kind));
    EXPECT_EQ(CBag::eBool, kind);
    EXPECT_FALSE(ReadBool(bag, "Mode:idCloudLaptopBackup"));
    // These keys are written only when a switch or a retry calls for them, so even a stored false
    // would fail here.
    for (const char* absent : {"SC:idSnapBackupWithouSnapCatalog", "Brindle::isBrindlePOCMode", "SC:AutoMountRequired",
                               "SC::FileServerTrueUp", "SC:RetryScanAttempt"})
        EXPECT_FALSE(bag->Exists(absent)) << absent;
    // A stored start time is kept and becomes the run's start.
    int64_t start = 0;
    ASSERT_FALSE(bag->Read("ScanStartTime", start).IsError());
    EXPECT_EQ(kStartTime, start);
    EXPECT_TRUE(m_log->HasPart(0, "Scan Start Time is set to ")) << m_log->Dump();
    EXPECT_TRUE(m_log->HasPart(0, "||1700000000"));
}

TEST_F(EntryFixture, CommandLineModesGoToTheBag)
{
    // The last switch is one the entry does not know. It must not fail the run, and a count of
    // exactly 1 unused argument shows that the other switches were all consumed.
    PhaseResult result = RunPhase(Fixed(""), std::string(kCommandLine) + " -POC -clb -amr -unknownSwitch");
    CBagPtr bag = result.factory->GetBags().at(0);
    EXPECT_TRUE(ReadBool(bag, "Brindle::isBrindlePOCMode"));
    EXPECT_TRUE(ReadBool(bag, "Mode:idCloudLaptopBackup"));
    EXPECT_TRUE(ReadBool(bag, "SC:AutoMountRequired"));
    EXPECT_TRUE(m_log->Has(0, "Received POC mode in command line param"));
    EXPECT_TRUE(m_log->Has(0, "Received auto-mount-required on command line"));
    EXPECT_TRUE(m_log->Has(2, "There are 1 unused arguments")) << m_log->Dump();
}

namespace
{
struct SnapSwitchCase
{
    // Appended directly to kCommandLine, so each text starts with a blank.
    const char* switches;
    bool written;
};

// GoogleTest prints the parameter of a failing case with this operator; without it the struct
// would appear as raw bytes.
std::ostream& operator<<(std::ostream& out, const SnapSwitchCase& c) { return out << '"' << c.switches << '"'; }

const SnapSwitchCase kSnapSwitchCases[] = {{" -dcs", false}, {" -snaptape", false}, {" -snaptape -dcs", true}};

class SnapshotWithoutCatalog : public EntryFixture, public ::testing::WithParamInterface<SnapSwitchCase>
{
};
}  // namespace

// "-snaptape" alone identifies a snapshot backup, whose placeholder callback stops the run after
// the first keys are written; the keys are what is checked here.
TEST_P(SnapshotWithoutCatalog, NeedsBothSwitches)
{
    const SnapSwitchCase& c = GetParam();
    CBackupJobClient::resetInstance();
    // The returned error is not checked, because a snapshot case stops early by design. The bag is
    // available even then.
    PhaseResult result = RunPhase(Fixed(""), std::string(kCommandLine) + c.switches);
    CBagPtr bag = result.factory->GetBags().at(0);
    EXPECT_EQ(c.written, bag->Exists("SC:idSnapBackupWithouSnapCatalog"));
    if (c.written)
    {
        // Reading through boost::any checks the stored type as well: any_cast throws if the value
        // is not a bool.
        boost::any value;
        ASSERT_FALSE(bag->ReadAny("SC:idSnapBackupWithouSnapCatalog", value).IsError());
        EXPECT_TRUE(boost::any_cast<bool>(value));
    }
}

INSTANTIATE_TEST_SUITE_P(Entry, SnapshotWithoutCatalog, ::testing::ValuesIn(kSnapSwitchCases),
                         [](const ::testing::TestParamInfo<SnapSwitchCase>& info) {
                             // Drops dashes and leading blanks but keeps inner blanks, so "
                             // -snaptape -dcs" becomes "snaptape dcs" before FromText turns it
                             // into a valid test name.
                             std::string switches;
                             for (const char* p = info.param.switches; *p; ++p)
                                 if (*p != '-' && !(*p == ' ' && switches.empty()))
                                     switches += *p;
                             return TestNames::FromText(switches);
                         });

TEST_F(EntryFixture, StoredStartTimeOfAnotherKindIsReplacedByTheCurrentTime)
{
    const int64_t before = CTimeStamp::Now().AsUnixTime();
    // The digits are a plausible time, but the value is stored as a string. Since 1700000000 lies
    // before the clock reading taken above, a start at or after that reading proves the string was
    // not converted.
    PhaseResult result = RunPhase("bag.ScanStartTime = string 1700000000\n");
    int64_t start = 0;
    ASSERT_FALSE(result.factory->GetBags().at(0)->Read("ScanStartTime", start).IsError());
    EXPECT_GE(start, before);
    EXPECT_TRUE(m_log->HasPart(0, "Scan Start Time is ")) << m_log->Dump();
}

TEST_F(EntryFixture, RetryRunsOnceMoreWithFreshObjectsAndReportsOnce)
{
    // The first run fails and still asks for the retry; the retry succeeds.
    PhaseResult result = RunPhase(Fixed("RestartRuns = 1\nRun.1 = win32 5 first pass\n"));
    // The error of the first run must not survive the successful retry.
    ASSERT_FALSE(result.error.IsError()) << result.error.AsString();
    ASSERT_EQ(2, result.factory->GetRunCount());
    const auto jobs = result.factory->GetJobs();
    const auto callbacks = result.factory->GetCallbacks();
    const auto bags = result.factory->GetBags();
    ASSERT_EQ(2u, jobs.size());
    ASSERT_EQ(2u, callbacks.size());
    // The factory returns the objects of both runs, so these comparisons show that the retry did
    // not reuse the job, callback or bag of the failed run.
    EXPECT_NE(jobs[0], jobs[1]);
    EXPECT_NE(callbacks[0], callbacks[1]);
    EXPECT_NE(bags[0], bags[1]);
    // The true-up keys belong to the repeated run alone. Finding one in the first bag would mean
    // the runs share state.
    EXPECT_FALSE(bags[0]->Exists("SC::FileServerTrueUp"));
    EXPECT_TRUE(ReadBool(bags[1], "SC::FileServerTrueUp"));
    EXPECT_TRUE(ReadBool(bags[1], "SC:RetryScanAttempt"));
    EXPECT_TRUE(m_log->Has(0, "Received option to Retry FileServer Scan with True-Up enabled"));
    EXPECT_TRUE(m_log->Has(0, "Test kind run 2: SC::FileServerTrueUp=1 SC:RetryScanAttempt=1"));

    size_t completions = 0;
    // Each comparison adds 0 or 1. The blank in "complete " keeps longer call names from being
    // counted.
    for (const std::string& line : result.journal)
        completions += line.compare(0, 9, "complete ") == 0;
    EXPECT_EQ(1u, completions);
    EXPECT_EQ(Complete(1, 1), result.journal[result.journal.size() - 2]);
}

TEST_F(EntryFixture, RetryAskedForAgainFailsThePhaseAtTheBound)
{
    // With "always" the second run asks for a retry as well. One repetition is the limit, so the
    // run count stays at 2 and the phase is completed as failed instead of looping.
    PhaseResult result = RunPhase(Fixed("RestartRuns = always\n"));
    EXPECT_FALSE(result.error.IsError());
    EXPECT_EQ(2, result.factory->GetRunCount());
    EXPECT_TRUE(m_log->HasPart(-1, "asked again to be retried with file-server true-up after 1 repeated run(s)"));
    ASSERT_GE(result.journal.size(), 2u);
    EXPECT_EQ(Complete(2, 1), result.journal[result.journal.size() - 2]);
    EXPECT_LT(0u, m_log->Count("Retry of the file-server scan with true-up requested again"));
}

TEST_F(EntryFixture, RetryWithoutJobObjectReportsWithThePreviousCallback)
{
    // The second run gets no job object and so has nothing of its own to report with.
    PhaseResult result = RunPhase(Fixed("RestartRuns = 1\nNoJobFromRun = 2\n"));
    EXPECT_FALSE(result.error.IsError());
    EXPECT_EQ(2, result.factory->GetRunCount());
    // The first run's callback has job control: the failure is completed and work finished.
    const std::vector<std::string> tail(result.journal.end() - 2, result.journal.end());
    EXPECT_EQ((std::vector<std::string>{Complete(2, 1), "finishedWorkWithoutExit 120000"}), tail);
}

TEST_F(EntryFixture, RetryWhoseOptionsFailReturnsTheError)
{
    // Only the options of run 2 fail. Unlike the two cases above, the error comes back to the
    // caller, and the failed completion is the last journal entry with no finished call after it.
    PhaseResult result = RunPhase(Fixed("RestartRuns = 1\nScannerOptions.2 = win32 31 broke\n"));
    EXPECT_TRUE(FXErrorUtil::IsWin32(result.error, 31)) << result.error.AsString();
    EXPECT_EQ(Complete(2, 1), result.journal.back());
}
}  // namespace
}  // namespace entry
