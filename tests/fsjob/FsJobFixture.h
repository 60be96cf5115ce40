/*
 * Runs a file system scan job inside a temporary agent home, so that a test can feed it command
 * lines, settings and server files and read back what came out. The fixture gives its callback to
 * the job, and the callback supplies whatever failure consumer the test picked. Results are read
 * from the consumer's entries, the captured log or the job's journal. The job manager client and
 * the counters are process-wide, so teardown resets them before the next test.
 */
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Base/CAgentHome.h"
#include "Base/CBag.h"
#include "Platform/Config/CCommandLineArguments.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/JobManager/ISendEventInterface.h"
#include "Platform/ScanEngine/CItem.h"
#include "Platform/ScanEngine/CScanPerformanceCounter.h"
#include "Platform/ScanEngine/CScanVolumePerformanceCounter.h"
#include "jobbase/ScanJobDoubles.h"
#include "kinds/CTestKindFileSystemJob.h"
#include "support/CLogCapture.h"
#include "support/CTempAgentHome.h"

namespace fsjob
{
// The command line, the job manager client and the journal lookup share this id; if they differed,
// JournalLines would read another job's journal.
const int64_t kJobId = 4711;

// A failure consumer that keeps what it was given (path, folder flag, "errorCode" bag value).
class RecordingConsumer : public CItemConsumer
{
public:
    struct Entry
    {
        std::string path;
        bool folder;
        std::string code;  // "i:<n>" signed, "u:<n>" unsigned
    };

    // Records the item first and returns failWith afterwards, so a test that makes the consumer
    // fail still finds the entry.
    CZuError Process(const CItemPtr& ptrItem) override
    {
        Entry entry{ptrItem->GetSourceFullyQualifiedItemName(), ptrItem->IsFolder(), ""};
        CBagPtr bag = ptrItem->GetItemBag();
        // Starts as a kind that neither branch accepts, so an item without an error code keeps an
        // empty code.
        CBag::EKind kind = CBag::eBool;
        if (bag->GetKind("errorCode", kind) && kind == CBag::eInt32)
        {
            // The prefix keeps the stored type visible: a signed 5 becomes i:5 and an unsigned 5
            // becomes u:5.
            int32_t nCode = 0;
            bag->TryRead("errorCode", nCode);
            entry.code = "i:" + std::to_string(nCode);
        }
        else if (kind == CBag::eUInt32)
        {
            uint32_t uCode = 0;
            bag->TryRead("errorCode", uCode);
            entry.code = "u:" + std::to_string(uCode);
        }
        // Held only for the append. A test that reads entries while a scan still runs has to take
        // this lock itself.
        std::lock_guard<std::mutex> guard(lock);
        entries.push_back(entry);
        return failWith;
    }

    std::mutex lock;
    std::vector<Entry> entries;
    CZuError failWith;
};

// The jobbase callback, with a failure consumer the test chooses (none by default).
class FsCallback : public jobbase::TestCallback
{
public:
    explicit FsCallback(jobbase::JournalPtr journal) : jobbase::TestCallback(journal) {}

    CZuError GetScanFailureConsumer(std::shared_ptr<CItemConsumer>& ptrConsumer) override
    {
        ptrConsumer = failureConsumer;
        return CZuError::Success();
    }
    std::shared_ptr<CItemConsumer> failureConsumer;
};

// A temporary agent home, a job of the test kind with its callback, and the job-manager client
// of the job (its journal is read back).
class FsJobTest : public ::testing::Test
{
protected:
    FsJobTest()
        : home("skerro_fsjob", "home"),
          journal(std::make_shared<jobbase::Journal>()),
          callback(std::make_shared<FsCallback>(journal)),
          job(std::make_shared<CTestKindFileSystemJob>())
    {
        job->SetScanJobCallback(callback);
    }

    ~FsJobTest() override
    {
        // The job goes before the client and the counters are taken away, so it is not torn down
        // after them.
        job.reset();
        CBackupJobClient::resetInstance();
        ISendEventInterface::SetInstance(nullptr);
        CScanPerformanceCounter::SetInstance(nullptr);
        CScanVolumePerformanceCounter::SetInstance(nullptr);
        CScanJobFileSystem::ResetScanFailureNote();
    }

    static std::shared_ptr<CCommandLineArguments> Args(const std::vector<std::string>& tokens)
    {
        return std::make_shared<CCommandLineArguments>(tokens);
    }
    static std::vector<std::string> Standard(const std::vector<std::string>& more = {}, const std::string& level = "2")
    {
        // The token tok-1 and the job id match those in ConnectJobManager. Extra tokens follow the
        // standard ones.
        std::vector<std::string> tokens = {"-j", std::to_string(kJobId), "-jt", "tok-1", "-a", "2:17", "-cn",
                                           "client1", "-f", level, "-vm", "Instance001"};
        tokens.insert(tokens.end(), more.begin(), more.end());
        return tokens;
    }

    // Parses the command line, swallowing what the base prints.
    CZuError Parse(const std::vector<std::string>& tokens)
    {
        testing::internal::CaptureStdout();
        CZuError error = job->ProcessCommandLine(Args(tokens));
        testing::internal::GetCapturedStdout();
        return error;
    }

    // Goes through callback->options, which must be set by then; ImpersonationTest parses a
    // command line before it touches the bag.
    CBagPtr Bag() { return callback->options->GetConfigurationBag(); }

    void Settings(const std::string& lines)
    {
        CTempAgentHome::WriteFile(CAgentHome::SettingsFile(), "[FileSystemAgent]\n" + lines);
    }
    void ServerFile(const std::string& relative, const std::string& text)
    {
        const std::string path = CAgentHome::ServerDirectory() + "/" + relative;
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
        CTempAgentHome::WriteFile(path, text);
    }
    // A failed ASSERT leaves only this function; the caller carries on unless it checks for the
    // failure.
    void ConnectJobManager()
    {
        ASSERT_TRUE(CBackupJobClient::createInstance("keyhub", kJobId, 0, 6, false, "tok-1"));
    }
    std::vector<std::string> JournalLines() { return CJobJournal::ReadLines(kJobId); }
    // Compares whole lines, while JournalCount accepts a line that merely starts with its prefix.
    bool JournalHas(const std::string& line)
    {
        for (const std::string& entry : JournalLines())
            if (entry == line)
                return true;
        return false;
    }
    size_t JournalCount(const std::string& prefix)
    {
        size_t count = 0;
        for (const std::string& entry : JournalLines())
            if (entry.compare(0, prefix.size(), prefix) == 0)
                ++count;
        return count;
    }

    // Declared first, so the home exists before the job is built and is removed after the other
    // members.
    CTempAgentHome home;
    CLogCapture log;
    jobbase::JournalPtr journal;
    std::shared_ptr<FsCallback> callback;
    std::shared_ptr<CTestKindFileSystemJob> job;
};
}  // namespace fsjob
