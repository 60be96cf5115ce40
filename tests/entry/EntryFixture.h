#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Base/CZuError.h"
#include "kinds/CTestKindFactory.h"
#include "support/CLogCapture.h"
#include "support/CTempAgentHome.h"
#include "support/RunProgram.h"

namespace entry
{
// The job id of every phase run by the fixture.
const int64_t kJobId = 4711;
// A fixed scan start time ("bag.ScanStartTime = int64 ..."), so that reference times are known.
const int64_t kStartTime = 1700000000;
// The command line of a plain incremental job of subclient 2:17 (type 5, file system).
const char* const kCommandLine = "-vm inst1 -j 4711 -jt tok -cn c1 -a 2:17 -f 2";
// Journal lines of the job manager calls every phase of that job makes.
const std::string kCheckIn = "uxsvc_checkin \"skerro_4711\"";
const std::string kCreate = "createInstance \"keyhub\" 4711 0 4 0 \"*\"";
const std::string kInit = "Init2 4711 \"keyhub\" 1 4";
const std::string kUpdate = "updateInfo 0";
const std::string kFinished = "finishedWorkWithoutExit 120000";

// The outcome of one CFileScan::Process call over a test kind.
struct PhaseResult
{
    CZuError error;
    std::vector<std::string> journal;
    CTestKindFactoryPtr factory;
};

// A fresh agent home per test with subclient 2:17 (application type 29, IndexV2 on) of client
// c1, a log capture, and a helper that runs one scan phase over a test-kind fixture text.
class EntryFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs CFileScan::Process with a CTestKindFactory over the fixture text.
    PhaseResult RunPhase(const std::string& fixture, const std::string& commandLine = kCommandLine);
    // The fixture text with the fixed scan start time in front.
    static std::string Fixed(const std::string& fixture);

    // Runs the admin command (management-server fixtures); its exit code.
    int Admin(const std::vector<std::string>& arguments);
    // Agent setting of the section "FileSystemAgent".
    void Setting(const std::string& name, const std::string& value);
    std::vector<std::string> Journal() const;

    static std::vector<std::string> Split(const std::string& line);

    std::unique_ptr<CTempAgentHome> m_home;
    std::unique_ptr<CLogCapture> m_log;
};

// The journal line of the phase text: concatPhaseParams "<text>" <action>.
std::string PhaseText(const std::string& text, int action = 3);
// The journal line of a completion.
std::string Complete(int status, int statusFor);
// The journal line of the pending cause the entry sends for a failure without an event message
// of its own: "scan failed" (0x13000359) with the error's text.
std::string FailureCause(const std::string& text);

using ::RunProgram;
}  // namespace entry
