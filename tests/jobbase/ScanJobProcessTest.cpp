/*
 * Pins the control flow of CScanJob::Process with a job whose four steps are scripted. Process
 * runs Configure, Prepare and Run until one fails, and runs Cleanup in every case. A table gives
 * for each mix of failing steps and DEBUG_FAIL_SCAN values the steps that ran, the returned error
 * frames, the log line and the fail-phase flag. The flag is sampled twice, on entry to Cleanup and
 * after Process, which tells a failed step from a phase failed by the setting. A second test
 * covers the base class's own steps and flags.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Base/FXErrorPrivate.h"
#include "Base/FXErrorUtil.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Scan/CScanJob.h"
#include "tests/jobbase/JobbaseFixtures.h"

using namespace jobbase;

namespace
{
// A job whose steps are scripted: each records itself and fails when asked to; a cleanup that is
// not scripted to fail runs the base cleanup.
class StepJob : public CScanJob
{
public:
    explicit StepJob(const std::set<std::string>& failing) : m_failing(failing) {}

    std::string AsString() const override { return "StepJob"; }
    CZuError Configure() override { return Step("Configure"); }
    CZuError Prepare() override { return Step("Prepare"); }
    CZuError Run() override { return Step("Run"); }
    CZuError Cleanup() override
    {
        // Sampled first, before the base cleanup can change the flag, so a true value here means
        // an earlier step had failed.
        phaseFailedAtCleanup = isFailPhaseSet();
        if (m_failing.count("Cleanup"))
            return Step("Cleanup");
        steps.push_back("Cleanup");
        // The base cleanup is where DEBUG_FAIL_SCAN takes effect, so a scripted cleanup failure,
        // which returns above, bypasses the setting.
        return CScanJob::Cleanup();
    }

    std::vector<std::string> steps;
    bool phaseFailedAtCleanup = false;

private:
    // Records the step before deciding its outcome, so a failing step still shows up in the list.
    CZuError Step(const std::string& name)
    {
        steps.push_back(name);
        if (m_failing.count(name))
            return FXErrorUtil::ErrorWin32(FXLOC, 31, "%s broke", name.c_str());
        return CZuError::Success();
    }

    std::set<std::string> m_failing;
};

// Marks a case that leaves the setting unwritten, as opposed to the empty string, which is written
// as a value.
const char* const kNoSetting = "<absent>";
}  // namespace

// For a failing Configure, Prepare or Run, the flag is set before Cleanup and the error gains a
// text frame plus a frame without text. A failing Cleanup adds its text frame alone, sets no flag
// and writes no "Error=" line.
TEST(ScanJobProcessTest, StepOutcomesDecideWhatRunsWhatIsReturnedAndTheFailPhaseFlag)
{
    struct Case
    {
        std::set<std::string> failing;
        const char* debugFailScan;           // value of the agent setting, or absent
        std::vector<std::string> steps;      // steps that ran, in order
        std::vector<std::string> frames;     // frame texts of the result, innermost first
        const char* errorLine;               // fragment of the "Error=" line, or null when none
        bool failPhase;
        bool phaseFailedAtCleanup;
    };
    const std::vector<std::string> all = {"Configure", "Prepare", "Run", "Cleanup"};
    // With the setting "YES please" all four steps succeed and no error is returned, yet the phase
    // ends up failed; the flag was still false on entry to Cleanup. Only the first letter counts,
    // in either case, so "x" and the empty value change nothing.
    const Case cases[] = {
        {{"Configure"}, kNoSetting, {"Configure", "Cleanup"},
         {"Configure broke", "Failed to configure scan job; terminating, ScanJob=StepJob", ""},
         "Failed to configure scan job; terminating, ScanJob=StepJob", true, true},
        {{"Prepare"}, kNoSetting, {"Configure", "Prepare", "Cleanup"},
         {"Prepare broke", "Failed to prepare scan job; terminating, ScanJob=StepJob", ""},
         "Failed to prepare scan job; terminating, ScanJob=StepJob", true, true},
        {{"Run"}, kNoSetting, all, {"Run broke", "Failed to run scan job; terminating, ScanJob=StepJob", ""},
         "Failed to run scan job; terminating, ScanJob=StepJob", true, true},
        // Cleanup's error wins; the run error survives only in the log line.
        {{"Run", "Cleanup"}, kNoSetting, all,
         {"Cleanup broke", "Failed to cleanup scan job; terminating, ScanJob=StepJob"},
         "Failed to run scan job; terminating, ScanJob=StepJob", true, true},
        {{"Cleanup"}, kNoSetting, all, {"Cleanup broke", "Failed to cleanup scan job; terminating, ScanJob=StepJob"},
         nullptr, false, false},
        {{}, kNoSetting, all, {}, nullptr, false, false},
        {{}, "Yes", all, {}, nullptr, true, false},
        {{}, "y", all, {}, nullptr, true, false},
        {{}, "YES please", all, {}, nullptr, true, false},
        {{}, "no", all, {}, nullptr, false, false},
        {{}, "x", all, {}, nullptr, false, false},
        {{}, "", all, {}, nullptr, false, false},
        {{"Configure"}, "n", {"Configure", "Cleanup"},
         {"Configure broke", "Failed to configure scan job; terminating, ScanJob=StepJob", ""},
         "Failed to configure scan job; terminating, ScanJob=StepJob", true, true},
    };
    for (const Case& c : cases)
    {
        // The home has to be in place before the setting is written and the job is built, and it
        // outlives both.
        TempHome home;
        // The set is sorted, so for the case with two failing steps the label names Cleanup first.
        const std::string label = std::string(c.debugFailScan) + " failing " + std::to_string(c.failing.size()) +
                                  (c.failing.empty() ? "" : " first " + *c.failing.begin());
        if (std::string(c.debugFailScan) != kNoSetting)
        {
            ASSERT_EQ(0, QDPlatformInfo().setString("FileSystemAgent", "DEBUG_FAIL_SCAN", c.debugFailScan));
        }

        LogCapture log(0);
        StepJob job(c.failing);
        CZuError error = job.Process();

        EXPECT_EQ(c.steps, job.steps) << label;
        EXPECT_EQ(!c.frames.empty(), error.IsError()) << label;
        EXPECT_EQ(c.frames, Frames(error)) << label;
        EXPECT_EQ(c.failPhase, job.isFailPhaseSet()) << label;
        EXPECT_EQ(c.phaseFailedAtCleanup, job.phaseFailedAtCleanup) << label;
        EXPECT_FALSE(job.isFailJobSet()) << label;

        // Counting the lines, and not just looking for one, proves that a run error followed by a
        // cleanup error is logged once.
        int errorLines = 0;
        for (const LogCapture::Line& line : log.Lines())
            if (line.text.compare(0, 6, "Error=") == 0)
            {
                ++errorLines;
                EXPECT_EQ(-1, line.level) << label;
                // Fatal on purpose: a null fragment must not reach the search on the next line.
                ASSERT_TRUE(c.errorLine) << label << ": " << line.text;
                EXPECT_NE(std::string::npos, line.text.find(c.errorLine)) << label;
            }
        EXPECT_EQ(c.errorLine ? 1 : 0, errorLines) << label;

        // The message is expected only when the base cleanup ran and the value starts with y or Y.
        // The marker for an absent setting starts with another character, so it falls out without
        // a test of its own.
        const bool debugFails = c.failing.count("Cleanup") == 0 && c.debugFailScan[0] != '\0' &&
                                (c.debugFailScan[0] == 'y' || c.debugFailScan[0] == 'Y');
        EXPECT_EQ(debugFails,
                  log.Has(0, std::string("!!!!!!!! WILL FAIL PHASE DUE TO REG.KEY ~FileSystemAgent/DEBUG_FAIL_SCAN is "
                                         "set to: ") + c.debugFailScan))
            << label;
    }
}

// The base Prepare, Run and Cleanup succeed without any configuration, and Cleanup leaves the
// phase flag alone when the setting is not there. The job flag can be cleared again through
// SetFailJob.
TEST(ScanJobProcessTest, BaseStepsAndFlagOperations)
{
    TempHome home;
    CScanJob job;
    EXPECT_EQ("ScanJob", job.AsString());
    EXPECT_FALSE(job.Prepare().IsError());
    EXPECT_FALSE(job.Run().IsError());
    EXPECT_FALSE(job.Cleanup().IsError());
    EXPECT_FALSE(job.isFailPhaseSet());

    job.FailJob();
    EXPECT_TRUE(job.isFailJobSet());
    job.SetFailJob(false);
    EXPECT_FALSE(job.isFailJobSet());
    job.FailPhase();
    EXPECT_TRUE(job.isFailPhaseSet());
    job.SetInstance("Instance002");
    EXPECT_EQ("Instance002", job.GetInstance());
}
