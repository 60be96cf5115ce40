/*
 * Gives each test a disposable agent home and runs a scan phase inside the test process. RunPhase
 * turns the fixture text into a script, passes it through a kind factory to CFileScan::Process,
 * and collects the returned error and the job's journal. The journal is not cleared between runs,
 * so a test that runs twice has to remove it in between. The free functions at the end build the
 * expected journal lines.
 */
#include "EntryFixture.h"


#include <sstream>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/CCommandLineArguments.h"
#include "Platform/Config/CServerAdmin.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/JobManager/ISendEventInterface.h"
#include "Scan/CFileScan.h"

namespace entry
{
void EntryFixture::SetUp()
{
    m_home.reset(new CTempAgentHome("skerro-entry"));
    ASSERT_FALSE(m_home->Path().empty());
    // The job client and the event sender are process-wide, so leftovers of an earlier test are
    // dropped before anything uses them.
    CBackupJobClient::resetInstance();
    ISendEventInterface::SetInstance(std::shared_ptr<ISendEventInterface>());
    ASSERT_EQ(0, Admin({"client", "add", "--name", "c1"}));
    // Content that is never there, wherever the tests run: a folder of the temporary home's that
    // nothing makes.
    ASSERT_EQ(0, Admin({"subclient", "add", "--client", "c1", "--app", "2:17", "--content", m_home->Path() + "/no-content",
                        "--option", "indexingV2=true"}));
    // Started last, so the log lines of the admin commands above stay out of the capture.
    m_log.reset(new CLogCapture(10));
}

void EntryFixture::TearDown()
{
    m_log.reset();
    CBackupJobClient::resetInstance();
    ISendEventInterface::SetInstance(std::shared_ptr<ISendEventInterface>());
    m_home.reset();
}

PhaseResult EntryFixture::RunPhase(const std::string& fixture, const std::string& commandLine)
{
    PhaseResult result;
    auto script = std::make_shared<CTestKindScript>();
    CZuError error = CTestKindScript::Parse(fixture, "test", *script);
    // RunPhase returns a value, which rules out the ASSERT macros; a bad fixture is recorded and
    // the run goes on.
    EXPECT_FALSE(error.IsError()) << error.AsString();
    auto args = std::make_shared<CCommandLineArguments>(Split(commandLine));
    std::string instance;
    // Without "-vm" the kind factory gets no instance; an option without its value is a broken fixture.
    const CZuError vm = args->GetOption("vm", instance);
    EXPECT_TRUE(!vm.IsError() || FXErrorUtil::IsWin32(vm, FXWin32::kNotFound)) << vm.AsString();
    result.factory = std::make_shared<CTestKindFactory>(instance, script);
    CFileScan scan(args);
    result.error = scan.Process(result.factory);
    result.journal = Journal();
    return result;
}

std::string EntryFixture::Fixed(const std::string& fixture)
{
    return "bag.ScanStartTime = int64 " + std::to_string(kStartTime) + "\n" + fixture;
}

int EntryFixture::Admin(const std::vector<std::string>& arguments)
{
    // The command gets empty input and its output is dropped; callers judge by the exit code
    // alone.
    std::istringstream in;
    std::ostringstream out, err;
    return CServerAdmin::Run(arguments, in, out, err);
}

void EntryFixture::Setting(const std::string& name, const std::string& value)
{
    QDPlatformInfo settings;
    // A failure here leaves only this helper, and the calling test continues.
    ASSERT_EQ(0, settings.setString("FileSystemAgent", name, value));
}

std::vector<std::string> EntryFixture::Journal() const
{
    return CJobJournal::ReadLines(kJobId);
}

std::vector<std::string> EntryFixture::Split(const std::string& line)
{
    std::vector<std::string> tokens;
    std::istringstream in(line);
    std::string token;
    // Whitespace always separates and quotes mean nothing, so no argument can contain a space.
    while (in >> token)
        tokens.push_back(token);
    return tokens;
}

std::string PhaseText(const std::string& text, int action)
{
    return "concatPhaseParams " + CJobJournal::Quote(text) + " " + std::to_string(action);
}

std::string FailureCause(const std::string& text)
{
    return "setPendingCause 0x13000359 " + CJobJournal::Quote(text);
}

std::string Complete(int status, int statusFor)
{
    // Complete(2, 1) gives "complete 2 1 0 0x00000000"; a completion with other closing fields
    // does not match.
    return "complete " + std::to_string(status) + " " + std::to_string(statusFor) + " 0 0x00000000";
}

}  // namespace entry
