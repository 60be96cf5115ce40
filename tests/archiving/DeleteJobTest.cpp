// The archive-and-delete job's gate: it runs only with every consent in place, and a refused job
// raises its event with the kind of job, fails the whole job and answers Win32 87. (An ad-hoc job
// whose ad-hoc content cannot be loaded fails earlier, in the file-system configuration.) An allowed job
// settles what earlier attempts of it left before it deletes anything.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/CCommandLineArguments.h"
#include "Platform/Config/CServerAdmin.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/JobManager/ISendEventInterface.h"
#include "Platform/ScanEngine/CFindFirstItem.h"
#include "Platform/ScanEngine/COutputHandler.h"
#include "Scan/Brindle/CArchiveDeleteRecord.h"
#include "Scan/Brindle/CScanJobFileArchivingDelete.h"
#include "Scan/Brindle/CScanJobFileArchivingDeleteCallback.h"
#include "Scan/CBagJobType.h"
#include "Scan/CScanJobFileSystem.h"
#include "Scan/CScannerOptions.h"
#include "support/CArchiveTestTree.h"
#include "support/CLogCapture.h"
#include "support/CTempAgentHome.h"

namespace
{
// The gate test creates the job under this id and later reads the job's journal back by the same
// id.
const int64_t kJobId = 5501;

// Runs the admin command inside the test process with empty input. Its output and error text are
// dropped; callers see only the exit code, 0 for success.
int Admin(const std::vector<std::string>& arguments)
{
    std::istringstream in;
    std::ostringstream out, err;
    return CServerAdmin::Run(arguments, in, out, err);
}

// A delete job of job `llJobId` ("-f 2 -stub" and `more`) with its callback, whose options
// name the job type, and its command line read; the job manager's client is made for the job.
struct SDeleteJob
{
    std::shared_ptr<CScanJobFileArchivingDelete> job = std::make_shared<CScanJobFileArchivingDelete>();
    std::shared_ptr<CScanJobFileArchivingDeleteCallback> callback = std::make_shared<CScanJobFileArchivingDeleteCallback>();
    // Empty until MakeDeleteJob has the callback fill it in.
    std::shared_ptr<CScannerOptions> options;
};

::testing::AssertionResult MakeDeleteJob(long long llJobId, const std::vector<std::string>& more, bool bCriteriaBased,
                                         SDeleteJob& made)
{
    made.job->SetInstance("Instance001");
    made.job->SetScanJobCallback(made.callback);
    // The options belong to the callback, so what is written into their bag below is what the job
    // finds when it reads its command line and configures itself.
    if (made.callback->GetScannerOptionsInstance(made.options).IsError() || !made.options)
        return ::testing::AssertionFailure() << "no scanner options";
    CBagJobType::Write(*made.options->GetConfigurationBag(), EScanJobType::FromNumber(55));
    made.options->GetConfigurationBag()->Write("appType", uint64_t(29));
    // Written only for a criteria-based job; the other jobs have no such key, not one set to
    // false.
    if (bCriteriaBased)
        made.options->GetConfigurationBag()->Write("OnDemandAdHoc::CriteriaBased", true);
    // The client takes the same job id and token that the command line passes with -j and -jt. It
    // is a process-wide instance, so callers reset it before making another job.
    if (!CBackupJobClient::createInstance("keyhub", llJobId, 0, 4, false, "tok"))
        return ::testing::AssertionFailure() << "no job-manager client";
    std::vector<std::string> tokens = {"-vm", "Instance001", "-j", std::to_string(llJobId), "-jt", "tok", "-cn", "c1",
                                       "-a", "2:17", "-f", "2", "-stub"};
    tokens.insert(tokens.end(), more.begin(), more.end());
    // Keeps what the command-line step prints out of the test output. The capture is closed before
    // the error is looked at, because gtest allows one capture at a time and an early return would
    // leave it open.
    testing::internal::CaptureStdout();
    CZuError parsed = made.job->ProcessCommandLine(std::make_shared<CCommandLineArguments>(tokens));
    testing::internal::GetCapturedStdout();
    if (parsed.IsError())
        return ::testing::AssertionFailure() << parsed.AsString();
    return ::testing::AssertionSuccess();
}

// One setup of the gate with its expected outcome. An empty setting means the key is not written,
// and an empty kind means that the job has to be let through.
struct GateRow
{
    // Becomes the suffix of the test name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    const char* setting;              // "DeleteFileJob", empty for none
    std::vector<std::string> options;  // subclient options
    std::vector<std::string> more;     // command-line options
    bool criteriaBased;
    const char* kind;                  // empty: the job may run
};

// The job-manager client and the event interface outlive a single test, so they are cleared on
// both sides of it; otherwise a row could see the job of the row before.
class DeleteJobGate : public ::testing::TestWithParam<GateRow>
{
protected:
    void SetUp() override
    {
        CBackupJobClient::resetInstance();
        ISendEventInterface::SetInstance(nullptr);
        CScanJobFileSystem::ResetScanFailureNote();
    }
    void TearDown() override
    {
        CBackupJobClient::resetInstance();
        ISendEventInterface::SetInstance(nullptr);
    }
};
}  // namespace

TEST_P(DeleteJobGate, RunsOnlyWithEveryConsent)
{
    const GateRow& row = GetParam();
    CTempAgentHome home("skerro_deljob", "home");
    CArchiveTestTree tree("gate");
    // The stamps lie years back, well beyond the 30 days that the cleanup rules below ask for, so
    // age does not keep this file from being deleted.
    tree.MakeFile("old.dat", 5000, 946684800, 946684800);
    ASSERT_EQ(0, Admin({"client", "add", "--name", "c1"}));
    std::vector<std::string> add = {"subclient", "add", "--client", "c1", "--app", "2:17", "--content", tree.Path()};
    for (const std::string& option : row.options)
        add.insert(add.end(), {"--option", option});
    // These values are the same for every row; a row's own options carry just the consents and
    // flags that decide the gate.
    add.insert(add.end(), {"--option", "diskCleanupHighPercent=100", "--option", "diskCleanupLowPercent=100", "--option",
                           "diskCleanupAccessedDays=30", "--option", "diskCleanupModifiedDays=30"});
    ASSERT_EQ(0, Admin(add));
    // Without a value the setting is left absent, which is the state the NoAgentSetting row tests.
    if (*row.setting)
    {
        QDPlatformInfo settings;
        ASSERT_EQ(0, settings.setString("FileSystemAgent", "DeleteFileJob", row.setting));
    }
    // The capture starts before the job exists, so the lines written during Configure are in it.
    CLogCapture log(5);

    SDeleteJob made;
    ASSERT_TRUE(MakeDeleteJob(kJobId, row.more, row.criteriaBased, made));
    const std::shared_ptr<CScanJobFileArchivingDelete>& job = made.job;
    const std::shared_ptr<CScanJobFileArchivingDeleteCallback>& callback = made.callback;

    // The gate is part of Configure: a refusal shows up as its error, and the event raised for it
    // is read from the job's journal.
    CZuError error = job->Configure();
    std::vector<std::string> causes;
    // The 32 characters compared are the call's name and the space after it, so the whole line,
    // arguments included, is kept for the exact comparison below.
    for (const std::string& line : CJobJournal::ReadLines(kJobId))
        if (line.compare(0, 32, "setPendingCauseAndCriticalEvent ") == 0)
            causes.push_back(line);
    if (!*row.kind)
    {
        EXPECT_FALSE(error.IsError()) << error.AsString();
        EXPECT_TRUE(callback->GetLowLevelCtx());
        EXPECT_TRUE(causes.empty());
        EXPECT_TRUE(log.HasPart(0, "LowLevelCtx Type - ")) << log.Dump();
        // A job that fails after its consumer deleted a file still reports what the log holds.
        std::shared_ptr<COutputHandler> handler;
        ASSERT_FALSE(callback->GetOutputHandler(tree.Path(), handler).IsError());
        struct stat status = {};
        const std::string file = tree.At("old.dat");
        // Must come before OnItem, which removes the file: the block count is needed afterwards
        // for the expected stub size.
        lstat(file.c_str(), &status);
        ASSERT_FALSE(handler->OnItem(std::make_shared<CFindFirstItem>(CBagPtr(), file, status)).IsError());
        EXPECT_FALSE(CTempAgentHome::Exists(file));
        // The job is marked as failed before Cleanup, so the totals checked below are those
        // reported on the failure path.
        job->FailJob();
        FXErrorUtil::Ignore(job->Cleanup(), FXLOC, "the file-system cleanup meets a job that was not prepared");
        std::vector<std::string> totals;
        // The lengths 14 and 12 cover each call's name with its trailing space. Other journal
        // lines are left out, while the order of these two is kept.
        for (const std::string& line : CJobJournal::ReadLines(kJobId))
            if (line.compare(0, 14, "setFilesSoFar ") == 0 || line.compare(0, 12, "addStubSize ") == 0)
                totals.push_back(line);
        // st_blocks counts units of 512 bytes, so the size is the space the file occupied, not its
        // length. A 5000-byte file on 4096-byte blocks typically has 16 units, giving "addStubSize
        // 8192".
        EXPECT_EQ((std::vector<std::string>{"addStubSize " + std::to_string(status.st_blocks * 512), "setFilesSoFar 1"}),
                  totals);
        return;
    }
    // From here on the row is a refused job; the allowed row has already returned.
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidParameter)) << error.AsString();
    EXPECT_EQ(std::string("Delete file without backup not available for ") + row.kind, error.AsString(eErrorOutputText));
    EXPECT_TRUE(job->isFailJobSet());
    // The low-level context is not there after a refusal, whereas the allowed row finds one after
    // the same call.
    EXPECT_FALSE(callback->GetLowLevelCtx());
    // Comparing the whole list also proves that the event was raised exactly once, with the row's
    // kind as its quoted argument.
    EXPECT_EQ(std::vector<std::string>{std::string("setPendingCauseAndCriticalEvent 0x0700012b 0 300 \"") + row.kind + "\""},
              causes);
}

// Allowed is the baseline, and every other row departs from it in one point, so a refusal can be
// traced to that point. A missing rule, agent setting or subclient consent is reported alike as a
// stubbing job.
INSTANTIATE_TEST_SUITE_P(
    Gates, DeleteJobGate,
    ::testing::Values(
        GateRow{"Allowed", "1", {"deleteFilesWithoutBackup=yes", "diskCleanupRuleFlags=4"}, {}, false, ""},
        GateRow{"CriteriaBased", "1", {"deleteFilesWithoutBackup=yes", "diskCleanupRuleFlags=4"}, {}, true,
                "criteria based job"},
        GateRow{"NoDeleteRule", "1", {"deleteFilesWithoutBackup=yes", "diskCleanupRuleFlags=0"}, {}, false, "stubbing job"},
        GateRow{"NoAgentSetting", "", {"deleteFilesWithoutBackup=yes", "diskCleanupRuleFlags=4"}, {}, false, "stubbing job"},
        GateRow{"NoSubclientConsent", "1", {"deleteFilesWithoutBackup=no", "diskCleanupRuleFlags=4"}, {}, false,
                "stubbing job"},
        GateRow{"NativeSnapshot", "1", {"deleteFilesWithoutBackup=yes", "diskCleanupRuleFlags=4", "archiveUseNativeSnap=yes"},
                {}, false, "native snapshot job"}),
    [](const ::testing::TestParamInfo<GateRow>& info) { return std::string(info.param.name); });

// Before an allowed job deletes anything it settles what an earlier attempt of the same job left
// in the job's folder: an intent whose file is gone becomes a deletion of that attempt, counted in
// the job's totals; a record that cannot be read safely (a link in place of the journal) fails the
// configuration, so the job deletes nothing without knowing what was deleted.
TEST(DeleteJobEarlierAttempts, AreSettledBeforeDeletingOrTheJobStops)
{
    struct Row
    {
        const char* name;
        bool journalIsLink;
    };
    // Raised before use, so the rows run as jobs 5511 and 5512 and neither can meet the folder of
    // the other.
    long long jobId = 5510;
    for (const Row& row : {Row{"settled", false}, Row{"journal replaced by a link", true}})
    {
        SCOPED_TRACE(row.name);
        ++jobId;
        // There is no fixture here, so each row clears the process-wide instances itself before it
        // creates a client.
        CBackupJobClient::resetInstance();
        ISendEventInterface::SetInstance(nullptr);
        CTempAgentHome home("skerro_deljob", "home");
        CArchiveTestTree tree("earlier");
        ASSERT_EQ(0, Admin({"client", "add", "--name", "c1"}));
        ASSERT_EQ(0, Admin({"subclient", "add", "--client", "c1", "--app", "2:17", "--content", tree.Path(), "--option",
                            "deleteFilesWithoutBackup=yes", "--option", "diskCleanupRuleFlags=4"}));
        QDPlatformInfo settings;
        ASSERT_EQ(0, settings.setString("FileSystemAgent", "DeleteFileJob", "1"));

        // The earlier attempt recorded its intent, removed the file and was killed.
        const std::string gone = tree.MakeFile("gone.dat", 5000, 946684800, 946684800);
        // Read while the file still exists, because the intent names it by device and inode as
        // well as by path.
        struct stat status = {};
        lstat(gone.c_str(), &status);
        const std::string folder = home.Home() + "/JobResults/jobs/" + std::to_string(jobId);
        std::filesystem::create_directories(folder);
        // For the first row this is backup_5511_1.log. The journal's name is derived from the
        // log's name, so the two stay a pair.
        const std::string log = folder + "/backup_" + std::to_string(jobId) + "_1.log";
        const std::string journal = CArchiveDeleteRecord::IntentJournalOf(log);
        // An empty log means that no outcome was recorded, which leaves the intent open.
        CTempAgentHome::WriteFile(log, "");
        // The recorded size is 4096 although the file has 5000 bytes, so the totals below show
        // that the settled size comes from the intent.
        const std::string intent = CArchiveDeleteRecord::IntentLine(gone, 4096, status.st_dev, status.st_ino);
        if (row.journalIsLink)
        {
            // The link leads to the same well-formed intent that the other row uses; the link
            // itself is the only difference between the rows.
            CTempAgentHome::WriteFile(folder + "/elsewhere", intent);
            std::filesystem::create_symlink(folder + "/elsewhere", journal);
        }
        else
            CTempAgentHome::WriteFile(journal, intent);
        // Removing the file after the intent is written reproduces the state of an attempt that
        // stopped between deleting and recording the outcome.
        unlink(gone.c_str());

        SDeleteJob made;
        ASSERT_TRUE(MakeDeleteJob(jobId, {}, false, made));
        const std::shared_ptr<CScanJobFileArchivingDelete>& job = made.job;
        const std::shared_ptr<CScanJobFileArchivingDeleteCallback>& callback = made.callback;

        CZuError error = job->Configure();
        if (row.journalIsLink)
        {
            // ELOOP is the errno for a link met where links are not followed; the output text adds
            // that the earlier attempt cannot be settled.
            EXPECT_TRUE(FXErrorUtil::IsErrNo(error, ELOOP)) << error.AsString();
            EXPECT_NE(std::string::npos, error.AsString(eErrorOutputText).find("cannot be settled")) << error.AsString();
            // No guard was set up and the log is still empty, so nothing was settled from the
            // content behind the link.
            EXPECT_FALSE(callback->GetDeleteGuard());
            EXPECT_EQ("", CTempAgentHome::ReadFile(log));
            continue;
        }
        ASSERT_FALSE(error.IsError()) << error.AsString();
        // The log was empty before, so an exact match means that settling added this one outcome
        // and nothing else.
        EXPECT_EQ(CArchiveDeleteRecord::OutcomeLine(gone, 4096, 0), CTempAgentHome::ReadFile(log));
        CScanStatsCachePtr stats;
        ASSERT_FALSE(callback->GetStats(stats).IsError());
        // Both counters are 1 for the same file: a deletion by an earlier attempt is part of the
        // total, not an addition to it.
        EXPECT_EQ(1, stats->llFilesDeleted);
        EXPECT_EQ(1, stats->llDeletedEarlier);
        EXPECT_EQ(4096u, stats->ullDeletedDataSize);
    }
    // Leaves no client behind for later tests. A failed ASSERT above skips this, which is why the
    // gate fixture also resets in its SetUp.
    CBackupJobClient::resetInstance();
    ISendEventInterface::SetInstance(nullptr);
}
