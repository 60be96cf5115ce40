// The choice of a volume's archive evaluator by its free space, with the file-system statistics
// given through the callback's seam, and the exact arithmetic of the watermarks.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <filesystem>

#include <limits>
#include <memory>
#include <string>

#include "Platform/HSM/KJHSMLowLevelCtx.h"
#include "Platform/ScanEngine/COutputHandler.h"
#include "Scan/Brindle/CArchiveEvaluator.h"
#include "Scan/Brindle/CArchiveQuota.h"
#include "Scan/Brindle/CArchiveQuotaLedger.h"
#include "Scan/Brindle/CEvaluatorNever.h"
#include "Scan/Brindle/CScanJobFileArchivingDeleteCallback.h"
#include "Scan/CScannerOptions.h"
#include "support/CLogCapture.h"
#include "support/CTempAgentHome.h"

namespace
{
struct statvfs Statistics(uint64_t blocks, uint64_t available, unsigned long fragment, unsigned long block = 4096)
{
    struct statvfs status = {};
    status.f_blocks = blocks;
    status.f_bavail = available;
    status.f_bfree = blocks;  // never used: free space is what users may use
    status.f_frsize = fragment;
    status.f_bsize = block;
    return status;
}

// The delete callback with the statistics of its volumes given by the test.
class CSeamCallback : public CScanJobFileArchivingDeleteCallback
{
public:
    struct statvfs status = {};
    int result = 0;

protected:
    int StatVolume(const std::string&, struct statvfs& out) override
    {
        out = status;
        if (result != 0)
            errno = ENOENT;
        return result;
    }
};
}  // namespace

TEST(ArchiveQuota, WatermarkArithmetic)
{
    struct Case
    {
        const char* name;
        struct statvfs status;
        int high, low;
        int32_t block;
        int64_t highBytes, lowBytes, freeBytes, toFree;
        bool nothing;
    };
    const int64_t max = std::numeric_limits<int64_t>::max();
    const Case cases[] = {
        {"no percentages", Statistics(1000, 10, 4096), 0, 0, 4096, 0, 0, 40960, -40960, true},
        {"free equals low", Statistics(1000, 100, 1024), 20, 10, 1024, 204800, 102400, 102400, 102400, false},
        {"high below low", Statistics(1000, 150, 1024), 10, 20, 1024, 102400, 204800, 153600, -51200, true},
        {"fragment size 0", Statistics(1000, 0, 0, 512), 50, 50, 512, 256000, 256000, 0, 256000, false},
        {"both 100, one block free", Statistics(1000, 1, 4096), 100, 100, 4096, 4096000, 4096000, 4096, 4091904, false},
        // 2^60 blocks of 4 KiB: the products pass 64 bits and are held, never wrapped.
        {"beyond 64 bits", Statistics(uint64_t(1) << 60, 0, 4096), 90, 80, 4096, max, max, 0, max, false},
    };
    for (const Case& c : cases)
    {
        const CArchiveQuota quota(c.status, c.high, c.low);
        EXPECT_EQ(c.block, quota.GetBlockSize()) << c.name;
        EXPECT_EQ(c.highBytes, quota.GetHighFreeBytes()) << c.name;
        EXPECT_EQ(c.lowBytes, quota.GetLowFreeBytes()) << c.name;
        EXPECT_EQ(c.freeBytes, quota.GetFreeBytes()) << c.name;
        EXPECT_EQ(c.toFree, quota.GetBytesToFree()) << c.name;
        EXPECT_EQ(c.nothing, quota.NothingToArchive()) << c.name;
    }
}

// A volume with enough free space gets the never-evaluator and its line; one short of space an
// archive evaluator with the bytes to free and the block size; statvfs failing fails the volume.
// A volume with nothing to archive never clears the reference time once another volume archives.
TEST(ArchiveQuota, CallbackChoosesTheEvaluatorByFreeSpace)
{
    CTempAgentHome home("skerro_archquota");
    CLogCapture log(5);
    CSeamCallback callback;
    std::shared_ptr<CScannerOptions> options;
    ASSERT_FALSE(callback.GetScannerOptionsInstance(options).IsError());
    options->GetConfigurationBag()->Write("Brindle::HighPercentDiskSpace", uint32_t(30));
    options->GetConfigurationBag()->Write("Brindle::LowPercentDiskSpace", uint32_t(20));
    const CTimeStamp reference = CTimeStamp::FromUnixTime(1700000000);

    callback.status = Statistics(1000, 100, 1024);
    callback.SetArchivingRefTime(reference);
    CItemEvaluatorPtr evaluator;
    ASSERT_FALSE(callback.GetArchiveEvaluator("/vol/a", evaluator).IsError());
    auto archive = std::dynamic_pointer_cast<CArchiveEvaluator>(evaluator);
    ASSERT_TRUE(archive);
    EXPECT_EQ(307200 - 102400, archive->GetBytesToFree());
    EXPECT_EQ(1024, archive->GetBlockSize());
    EXPECT_TRUE(log.Has(0, "[204800] bytes to free on Volume=[/vol/a]")) << log.Dump();

    callback.status = Statistics(1000, 900, 1024);
    ASSERT_FALSE(callback.GetArchiveEvaluator("/vol/b", evaluator).IsError());
    EXPECT_TRUE(std::dynamic_pointer_cast<CEvaluatorNever>(evaluator));
    EXPECT_TRUE(log.Has(0, "There is nothing to archive for volume [/vol/b], as per High disk space percent [30] and Low "
                           "disk space percent [20], current free bytes on volume [921600]"))
        << log.Dump();
    EXPECT_EQ(reference.AsUnixTime(), callback.GetArchivingRefTime().AsUnixTime());

    callback.result = -1;
    evaluator.reset();
    EXPECT_TRUE(callback.GetArchiveEvaluator("/vol/c", evaluator).IsError());
    EXPECT_FALSE(evaluator);
}

// Two volumes whose unique id cannot be found never share one chain (nor one's quota): each gets
// its own resource and delete log, and a second request for one of them reuses its own.
TEST(ArchiveQuota, VolumesWithoutIdKeepTheirOwnChains)
{
    CTempAgentHome home("skerro_archquota");
    CSeamCallback callback;
    std::shared_ptr<CScannerOptions> options;
    ASSERT_FALSE(callback.GetScannerOptionsInstance(options).IsError());
    options->GetConfigurationBag()->Write("Brindle:AllRulesDisabled", true);
    options->GetConfigurationBag()->Write("DontCreateSkipFSConsumer", true);
    options->GetConfigurationBag()->Write("jobid", int64_t(5601));
    callback.SetLowLevelCtx(std::make_shared<KJHSMLowLevelCtx>(KJHSMLowLevelCtx::kDriverNotLoaded));
    std::shared_ptr<COutputHandler> first, second, again;
    ASSERT_FALSE(callback.GetOutputHandler("/no/such/volume/a", first).IsError());
    ASSERT_FALSE(callback.GetOutputHandler("/no/such/volume/b", second).IsError());
    ASSERT_FALSE(callback.GetOutputHandler("/no/such/volume/a", again).IsError());
    EXPECT_EQ(2u, callback.GetDeleteLogPaths().size());
    int resources = 0, collectFiles = 0;
    long long items = 0, deleted = 0;
    unsigned long long size = 0, folders = 0;
    ASSERT_FALSE(callback.GetScanStats(resources, collectFiles, items, size, folders, deleted).IsError());
    EXPECT_EQ(2, collectFiles);
    EXPECT_EQ(3, resources);
    EXPECT_EQ(0, items);
}

// A file takes its share of the quota once. Met again under the same name in the same folder
// (here through a linked folder, as through a second mount point) it is not selected again; its
// other names are selected without a second share; a file the scan has no status of is charged
// each time; nothing is taken once the quota is met.
TEST(ArchiveQuota, LedgerChargesEachFileOnce)
{
    CTempAgentHome temp("ledger");
    ASSERT_FALSE(temp.Path().empty());
    const std::string real = temp.Path() + "/real";
    std::filesystem::create_directories(real);
    std::filesystem::create_directory_symlink(real, temp.Path() + "/alias");
    CTempAgentHome::WriteFile(real + "/f", "data");
    std::filesystem::create_hard_link(real + "/f", real + "/g");
    CTempAgentHome::WriteFile(real + "/same-name", "other data");
    struct stat file;
    struct stat other;
    ASSERT_EQ(0, stat((real + "/f").c_str(), &file));
    ASSERT_EQ(0, stat((real + "/same-name").c_str(), &other));

    struct Step
    {
        const char* name;
        const struct stat* status;
        std::string path;
        CArchiveQuotaLedger::ETake expected;
        int64_t remaining;  // after the step
    };
    const Step steps[] = {
        {"first", &file, real + "/f", CArchiveQuotaLedger::eTaken, 60},
        {"same path again", &file, real + "/f", CArchiveQuotaLedger::eReachedAgain, 60},
        {"same entry through a linked folder", &file, temp.Path() + "/alias/f", CArchiveQuotaLedger::eReachedAgain, 60},
        {"another name of the file", &file, real + "/g", CArchiveQuotaLedger::eOtherName, 60},
        {"that name again", &file, temp.Path() + "/alias/g", CArchiveQuotaLedger::eReachedAgain, 60},
        {"no status", nullptr, real + "/h", CArchiveQuotaLedger::eTaken, 20},
        {"no status again", nullptr, real + "/h", CArchiveQuotaLedger::eTaken, -20},
        {"quota met", &other, real + "/same-name", CArchiveQuotaLedger::eMet, -20},
    };
    CArchiveQuotaLedger ledger(100);
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(step.expected, ledger.Take(step.status, step.path, 40));
        EXPECT_EQ(step.remaining, ledger.Remaining());
    }
}
