/*
 * Builds a complete archiving job inside the test process and takes it down again. SetUp makes a
 * temporary agent home, a small tree and the client and subclient entries; Start then creates the
 * job and its callback, fills the bag and reads a command line. Configure of the chain fixture
 * goes on from there to a job that can be asked for output handlers, and Handler unwraps the
 * consumer chain from one. The bag is reached through the callback, so nothing that uses it works
 * before Start.
 */
#include "archiving/ArchivingJobFixture.h"

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/CCommandLineArguments.h"
#include "Platform/Config/CServerAdmin.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/JobManager/ISendEventInterface.h"
#include "Platform/ScanEngine/CScanPerformanceCounter.h"
#include "Platform/ScanEngine/CScanVolumePerformanceCounter.h"
#include "Platform/HSM/KJHSMLowLevelCtx.h"
#include "Platform/ScanEngine/CConsumerOutputHandler.h"
#include "Scan/CBagJobType.h"
#include "Scan/CScanJobFileSystem.h"
#include "Scan/CScannerOptions.h"

namespace archiving
{
namespace
{
// Clears state that lives as long as the process. Run both before and after each test, so that
// neither an earlier test nor this one leaves a client, counter or failure note to the next.
void ResetProcessWide()
{
    CBackupJobClient::resetInstance();
    ISendEventInterface::SetInstance(nullptr);
    CScanPerformanceCounter::SetInstance(nullptr);
    CScanVolumePerformanceCounter::SetInstance(nullptr);
    CScanJobFileSystem::ResetScanFailureNote();
}
}  // namespace

void ArchivingJobTest::SetUp()
{
    m_home.reset(new CTempAgentHome("skerro_archjob", "home"));
    ASSERT_FALSE(m_home->Path().empty());
    m_tree = m_home->Path() + "/tree";
    std::filesystem::create_directories(m_tree + "/docs");
    CTempAgentHome::WriteFile(m_tree + "/docs/report.pdf", std::string(100000, 'r'));
    CTempAgentHome::WriteFile(m_tree + "/notes.txt", "notes");
    ResetProcessWide();
    // The client goes first because the subclient entry names it.
    ASSERT_EQ(0, Admin({"client", "add", "--name", "c1"}));
    ASSERT_EQ(0, Admin({"subclient", "add", "--client", "c1", "--app", "2:17", "--content", m_tree, "--option",
                        "diskCleanupHighPercent=80", "--option", "diskCleanupAccessedDays=30"}));
    m_log.reset(new CLogCapture(10));
}

void ArchivingJobTest::TearDown()
{
    // Job and callback go before the log capture, and the home goes last, so the files and the
    // capture are still there while the objects are released.
    m_job.reset();
    m_callback.reset();
    m_log.reset();
    ResetProcessWide();
    m_home.reset();
}

int ArchivingJobTest::Admin(const std::vector<std::string>& arguments)
{
    // Local streams keep the command's input empty and its output out of the test's own; only the
    // exit code comes back.
    std::istringstream in;
    std::ostringstream out, err;
    return CServerAdmin::Run(arguments, in, out, err);
}

void ArchivingJobTest::Setting(const std::string& name, const std::string& value)
{
    QDPlatformInfo settings;
    ASSERT_EQ(0, settings.setString("FileSystemAgent", name, value));
}

CZuError ArchivingJobTest::Start(bool bPastRefusal, const std::vector<std::string>& more)
{
    m_job = bPastRefusal ? std::make_shared<CArchivingJobPastRefusal>() : std::make_shared<CUnixScanJobFileSystemBrindle>();
    m_job->SetInstance("Instance001");
    m_callback = std::make_shared<CScanFileSystemBrindleJobCallback>();
    m_job->SetScanJobCallback(m_callback);
    std::shared_ptr<CScannerOptions> options;
    // The options come from the callback, so the callback must exist before the job type and
    // application type can be written, and both are in the bag before the command line is read.
    CZuError error = m_callback->GetScannerOptionsInstance(options);
    if (error.IsError())
        return error;
    CBagJobType::Write(*options->GetConfigurationBag(), EScanJobType::FromNumber(42));
    options->GetConfigurationBag()->Write("appType", uint64_t(29));
    if (!CBackupJobClient::createInstance("keyhub", kJobId, 0, 4, false, "tok"))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "no job-manager client");
    std::vector<std::string> tokens = {"-vm", "Instance001", "-j", std::to_string(kJobId), "-jt", "tok", "-cn", "c1",
                                       "-a", "2:17", "-f", "1", "-stub"};
    // Appended behind the standard arguments, so a test can add switches without repeating the
    // full line.
    tokens.insert(tokens.end(), more.begin(), more.end());
    // The command line's echo on standard output is the host's business.
    testing::internal::CaptureStdout();
    CZuError parsed = m_job->ProcessCommandLine(std::make_shared<CCommandLineArguments>(tokens));
    // Has to follow every CaptureStdout, since googletest allows one capture at a time; the
    // captured text is dropped.
    testing::internal::GetCapturedStdout();
    return parsed;
}

CBagPtr ArchivingJobTest::Bag() const
{
    std::shared_ptr<CScannerOptions> options;
    FXErrorUtil::Ignore(m_callback->GetScannerOptionsInstance(options), FXLOC, "the options exist once started");
    return options->GetConfigurationBag();
}

std::vector<std::string> ArchivingJobTest::Journal() const { return CJobJournal::ReadLines(kJobId); }

std::vector<std::string> ArchivingJobTest::Calls(const std::string& call) const
{
    std::vector<std::string> calls;
    // The space after the name makes the match exact: a call whose name merely begins with the
    // wanted one is left out.
    for (const std::string& line : Journal())
        if (line.compare(0, call.size() + 1, call + " ") == 0)
            calls.push_back(line);
    return calls;
}

void ArchivingChain::Configure(int driverMode)
{
    ASSERT_FALSE(Start(true).IsError());
    CZuError error = m_job->Configure();
    ASSERT_FALSE(error.IsError()) << error.AsString();
    if (driverMode != 0)
        m_callback->SetLowLevelCtx(std::make_shared<KJHSMLowLevelCtx>(driverMode));
    // Written after the configuration, which puts the archiving rules into the bag. Clearing the
    // log next leaves only what the chain itself reports for the tests to count.
    Bag()->Write("Brindle:AllRulesDisabled", true);
    m_log->Clear();
}

CZuError ArchivingChain::Handler(const std::string& volume, CItemConsumerPtr& chain)
{
    std::shared_ptr<COutputHandler> handler;
    CZuError error = m_callback->GetOutputHandler(volume, handler);
    // On an error the caller's chain stays as it was. The cast relies on the volume's handler
    // being a CConsumerOutputHandler.
    if (!error.IsError())
        chain = std::dynamic_pointer_cast<CConsumerOutputHandler>(handler)->GetItemConsumer();
    return error;
}

}  // namespace archiving
