// The migration-assistant content of laptops: backed up in full jobs, in true-ups that name it,
// and for cloud laptops by the interval rule kept in client-cache entry 39 (the client-cache
// library is loaded by name, its entries live in the agent home).
#include <filesystem>
#include <functional>

#include "Base/CAgentHome.h"
#include "Base/CTimeStamp.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Scan/CProcessMigrationAssistantContent.h"
#include "periphery/FileServerJobFixture.h"

using namespace periphery;

namespace
{
class ProcessorDouble : public CProcessMigrationAssistantContent
{
public:
    CZuError Run(std::shared_ptr<CScanJobCallback>& ptrCallback, std::shared_ptr<CSubclientContent>& ptrContent) override
    {
        ++runs;
        ignoreFullOnlyAtRun = ptrCallback && ptrCallback->IsIgnoreFullOnlyItems();
        sawContent = ptrContent != nullptr;
        return result;
    }
    int runs = 0;
    bool ignoreFullOnlyAtRun = false;
    bool sawContent = false;
    CZuError result;
};

class MigrationCallback : public fsjob::FsCallback
{
public:
    explicit MigrationCallback(jobbase::JournalPtr journal) : fsjob::FsCallback(journal) {}
    std::shared_ptr<CProcessMigrationAssistantContent> GetProcessMigrationAssistantContent() override
    {
        return processor;
    }
    std::shared_ptr<ProcessorDouble> processor = std::make_shared<ProcessorDouble>();
};

const uint64_t kScanStart = 1234567;
const int64_t kWeek = 604800;
}  // namespace

class LaptopMigrationAssistantTest : public PeripheryJobTest
{
protected:
    // A laptop job collecting migration-assistant settings; cloud: backs up to cloud storage.
    void MigrationJob(const std::string& level, bool cloud, const std::vector<std::string>& options = {})
    {
        migration = std::make_shared<MigrationCallback>(journal);
        Configured(options, level, {"/home"}, migration);
        job->SetLaptopClient(true);
        Bag()->Write("SC:IsLaptopClient", true);
        Bag()->Write("SC::idCollectMAUserSettings", true);
        Bag()->Write("Mode:idCloudLaptopBackup", cloud);
        Bag()->Write("ScanStartTime", kScanStart);
    }
    std::string CacheFile() { return CAgentHome::Root() + "/ClientCache/17.cache"; }
    void LastBackup(int64_t seconds)
    {
        std::filesystem::create_directories(CAgentHome::Root() + "/ClientCache");
        CTempAgentHome::WriteFile(CacheFile(), "39 " + std::to_string(seconds) + "\n");
    }
    // The configuration and the cleanup step of one job; answers whether the content was processed.
    bool RunSteps()
    {
        EXPECT_FALSE(job->Configure_MigrationAssistant().IsError());
        ignoredAfterConfigure = migration->IsIgnoreFullOnlyItems();
        EXPECT_FALSE(job->Cleanup_ProcessFilesForMigrationAssistant().IsError());
        return migration->processor->runs == 1;
    }
    static int64_t Now() { return CTimeStamp::Now().AsUnixTime(); }

    std::shared_ptr<MigrationCallback> migration;
    bool ignoredAfterConfigure = false;
};

TEST_F(LaptopMigrationAssistantTest, CloudLaptopsFollowTheIntervalRule)
{
    struct Row
    {
        const char* name;
        uint32_t refTime;
        int64_t lastBackup;  // -1: the entry is missing
        const char* intervalDays;  // the agent setting, nullptr: not set
        bool processed;
    } rows[] = {
        {"never backed up", 5000, -1, nullptr, true},
        {"entry 0", 5000, 0, nullptr, true},
        {"newer than the reference time", 1000, 2000, nullptr, true},
        // The reference time (now) is newer than the last backup: the interval decides.
        {"within the week", uint32_t(Now()), Now() - kWeek + 3600, nullptr, false},
        {"a week ago", uint32_t(Now()), Now() - kWeek - 3600, nullptr, true},
        {"one-day interval, due", uint32_t(Now()), Now() - 86400 - 3600, "1", true},
        {"one-day interval, not due", uint32_t(Now()), Now() - 86400 + 3600, "1", false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        CJobJournal::Remove(fsjob::kJobId);
        std::remove(CacheFile().c_str());
        if (row.lastBackup >= 0)
            LastBackup(row.lastBackup);
        Settings(row.intervalDays ? std::string("MigrationAssistantBackupIntervalInDays=") + row.intervalDays + "\n" : "");
        MigrationJob("2", true);
        job->SetRefTime(row.refTime);

        EXPECT_EQ(row.processed, RunSteps());
        // An incremental leaves the settings out unless the cleanup takes them in.
        EXPECT_TRUE(ignoredAfterConfigure);
        EXPECT_EQ(!row.processed, migration->IsIgnoreFullOnlyItems());
        EXPECT_EQ(!row.processed, migration->processor->ignoreFullOnlyAtRun || migration->processor->runs == 0);
        const std::string expected = row.processed ? "39 " + std::to_string(kScanStart) + "\n"
                                     : "39 " + std::to_string(row.lastBackup) + "\n";
        EXPECT_EQ(expected, CTempAgentHome::ReadFile(CacheFile()));
        EXPECT_EQ(row.processed ? 1u : 0u, JournalCount("ClientCache::SetValue 17 39 " + std::to_string(kScanStart)));
    }
    EXPECT_TRUE(log.Has(0, "Additional setting [MigrationAssistantBackupIntervalInDays] found with value [1]"));
}

TEST_F(LaptopMigrationAssistantTest, FullJobsAndTrueUpsTakeTheSettingsWithoutTheRule)
{
    // A full job: the flag is never set; a cloud laptop records the time.
    LastBackup(Now());
    MigrationJob("1", true);
    job->SetRefTime(5000);
    EXPECT_TRUE(RunSteps());
    EXPECT_FALSE(ignoredAfterConfigure);
    EXPECT_EQ("39 " + std::to_string(kScanStart) + "\n", CTempAgentHome::ReadFile(CacheFile()));

    // The first job after a synthetic full is taken like a full.
    MigrationJob("2", false, {"-aftersynth"});
    EXPECT_TRUE(RunSteps());
    EXPECT_FALSE(ignoredAfterConfigure);

    // An incremental true-up whose content names the settings, not a cloud laptop.
    MigrationJob("2", false);
    migration->SetTrueUpFlag(true);
    Config()->MigrationAssistantInContent = true;
    EXPECT_TRUE(RunSteps());
    EXPECT_TRUE(ignoredAfterConfigure);
    EXPECT_FALSE(migration->IsIgnoreFullOnlyItems());
    EXPECT_TRUE(log.Has(5, "Processing Migration Assistant content on trueup job"));

    // Neither: an ordinary incremental of a laptop that does not back up to the cloud.
    MigrationJob("2", false);
    EXPECT_FALSE(RunSteps());
    EXPECT_TRUE(migration->IsIgnoreFullOnlyItems());
}

TEST_F(LaptopMigrationAssistantTest, AdHocJobsOnlyDecideInTheCleanup)
{
    MigrationJob("2", true);
    job->SetAdHoc(true);
    EXPECT_TRUE(RunSteps());
    EXPECT_FALSE(ignoredAfterConfigure);
    EXPECT_EQ("39 " + std::to_string(kScanStart) + "\n", CTempAgentHome::ReadFile(CacheFile()));

    // Jobs that do not collect the settings never process them.
    MigrationJob("1", true);
    Bag()->Write("SC::idCollectMAUserSettings", false);
    EXPECT_FALSE(RunSteps());
}

TEST_F(LaptopMigrationAssistantTest, AFailedProcessingIsOnlyLogged)
{
    MigrationJob("1", false);
    migration->processor->result = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAccessDenied, "denied");
    EXPECT_TRUE(RunSteps());
    EXPECT_TRUE(migration->processor->sawContent);
    EXPECT_TRUE(log.HasPart(0, "Processing Migration Assistant content failed. Error "));

    // A callback without a processor: nothing to run.
    MigrationJob("1", false);
    migration->processor.reset();
    EXPECT_FALSE(job->Cleanup_ProcessFilesForMigrationAssistant().IsError());
}

TEST_F(LaptopMigrationAssistantTest, UnreadableCacheEntriesCountAsNeverBackedUp)
{
    std::filesystem::create_directories(CAgentHome::Root() + "/ClientCache");
    CTempAgentHome::WriteFile(CacheFile(), "garbage\n41 1\n");
    MigrationJob("2", true);
    job->SetRefTime(5000);
    EXPECT_TRUE(RunSteps());
    // The other entries stay; entry 39 is the scan start now.
    EXPECT_EQ("39 " + std::to_string(kScanStart) + "\n41 1\n", CTempAgentHome::ReadFile(CacheFile()));
}
