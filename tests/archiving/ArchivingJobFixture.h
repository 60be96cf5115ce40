#pragma once
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Base/CBag.h"
#include "Platform/ScanEngine/CItemConsumer.h"
#include "Scan/Brindle/CScanFileSystemBrindleJobCallback.h"
#include "Scan/Unix/Brindle/CUnixScanJobFileSystemBrindle.h"
#include "support/CLogCapture.h"
#include "support/CTempAgentHome.h"

namespace archiving
{
const int64_t kJobId = 4242;

// The archiving job with its refusal left out, so that the steps after Configure run here.
class CArchivingJobPastRefusal : public CUnixScanJobFileSystemBrindle
{
public:
    CZuError Configure() override { return CScanJobFileSystem::Configure(); }
};

// A private agent home with client c1 and subclient 2:17 over a small tree (outside the home),
// and an archiving job of job type 42 with its callback, started as the scan entry starts it:
// job type and application type in the bag, the command line read, the job-manager client made.
class ArchivingJobTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // skerro-admin in this process; its exit code.
    int Admin(const std::vector<std::string>& arguments);
    void Setting(const std::string& name, const std::string& value);
    // Makes the job (the plain one, or the one past its refusal) and starts it with the command
    // line of a full archiving job plus `more`.
    CZuError Start(bool bPastRefusal, const std::vector<std::string>& more = {});

    CBagPtr Bag() const;
    std::string Results() const { return m_home->Home() + "/JobResults/2_17"; }
    std::vector<std::string> Journal() const;
    // The journal lines of one call.
    std::vector<std::string> Calls(const std::string& call) const;

    std::unique_ptr<CTempAgentHome> m_home;
    std::string m_tree;
    std::unique_ptr<CLogCapture> m_log;
    std::shared_ptr<CUnixScanJobFileSystemBrindle> m_job;
    std::shared_ptr<CScanFileSystemBrindleJobCallback> m_callback;
};
// The archiving job past its refusal, configured, with an HSM context of the given driver mode.
class ArchivingChain : public ArchivingJobTest
{
protected:
    // Starts and configures the job; an HSM context of this driver mode (none for 0); the
    // archiving rules off (the chain is under test, the rules have their own tests).
    void Configure(int driverMode = 6);
    // The chain behind the volume's output handler.
    CZuError Handler(const std::string& volume, CItemConsumerPtr& chain);
};

}  // namespace archiving
