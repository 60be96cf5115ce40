// The stand-alone stubbing filters on a real tree: the reason text of every rule, the volume's
// own block size, the agent settings' patterns, and the Unix callback's filter answering with the
// same rules.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <atomic>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "Base/CBag.h"
#include "Base/FXErrorUtil.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/ScanEngine/CFindFirstItem.h"
#include "Scan/Brindle/CBrindleStubbingFilters.h"
#include "Scan/Unix/CStubbingFilterUnix.h"
#include "support/CArchiveTestTree.h"
#include "support/CTempAgentHome.h"
#include "support/ScannedItem.h"

namespace
{
// Takes the status with lstat, so a link would be described as itself and not as its target. The
// file has to exist before the call, because the rules judge the size and type found in this
// status.
CItemPtr ItemOf(const std::string& path, bool bMigrationAssistant = false)
{
    struct stat status = {};
    lstat(path.c_str(), &status);
    CItemPtr ptrItem = std::make_shared<CFindFirstItem>(CBagPtr(), path, status);
    // The mark goes into the item's own bag and is written only on request, so every other item
    // lacks the key altogether.
    if (bMigrationAssistant)
        ptrItem->GetItemBag()->Write("MigrationAssistant", true);
    return ptrItem;
}

// An item that is only a name (a system path the test does not create), of a whole block.
CItemPtr NamedItem(const std::string& path)
{
    struct stat status = {};
    status.st_mode = S_IFREG | 0644;
    // 1 << 20 is 1048576 bytes. On a volume with 4096-byte blocks that is 256 blocks, so the size
    // rule does not answer and the verdict comes from the path.
    status.st_size = 1 << 20;
    return std::make_shared<CFindFirstItem>(CBagPtr(), path, status);
}

// Each test gets its own agent home, for settings, and its own tree, for files. SetUp measures the
// block size of the tree's volume, so the expected sizes and texts follow the machine the test
// runs on.
class BrindleStubbingFiltersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_home.Path().empty());
        ASSERT_FALSE(m_tree.Path().empty());
        struct statvfs status = {};
        ASSERT_EQ(0, statvfs(m_tree.Path().c_str(), &status));
        // f_frsize is the unit in which statvfs counts blocks; f_bsize stands in where a file
        // system reports it as zero.
        m_nBlock = int32_t(status.f_frsize != 0 ? status.f_frsize : status.f_bsize);
        // A file of m_nBlock - 1 bytes must still have content for the small-file case to mean
        // something.
        ASSERT_GT(m_nBlock, 1);
    }
    std::string Make(const std::string& name, size_t size) { return m_tree.MakeFile(name, size, 1000, 1000); }

    CTempAgentHome m_home{"stubfilters"};
    CArchiveTestTree m_tree{"stubfilters"};
    int32_t m_nBlock = 0;
};
}  // namespace

TEST_F(BrindleStubbingFiltersTest, EveryRuleGivesItsReason)
{
    QDPlatformInfo settings;
    // One setting holds both patterns, separated by a space. The settings are stored before any
    // filter is built, as each filter below is initialized afresh.
    ASSERT_EQ(0, settings.setString("FileSystemAgent", "sSTUB_PRUNE_PATTERNS", "/**/*.keep /**/hold/**"));
    ASSERT_EQ(0, settings.setString("FileSystemAgent", "sSTUB_PRUNE_EXCEPTIONS", "/**/hold/free.dat"));
    // With 4096-byte blocks the sizes are 4095, 4096 and 8192. The files for the pattern rules
    // take two blocks, so only their paths can get them filtered.
    const std::string small = Make("small.dat", size_t(m_nBlock - 1));
    const std::string whole = Make("whole.dat", size_t(m_nBlock));
    const std::string kept = Make("a.keep", size_t(m_nBlock) * 2);
    const std::string held = Make("hold/x.dat", size_t(m_nBlock) * 2);
    const std::string freed = Make("hold/free.dat", size_t(m_nBlock) * 2);
    const std::string block = std::to_string(m_nBlock);

    struct Case
    {
        const char* name;
        CItemPtr item;
        bool bCheckMigrationAssistant;
        bool bFiltered;
        std::string reason;
    };
    // Rules are paired with near misses: one byte under a block against exactly one block, a held
    // folder against its exception, and the same marked file with the check on and off.
    const std::vector<Case> cases = {
        {"smaller than one block", ItemOf(small), false, true,
         "Skipping File[" + small + "] smaller than file system block size (" + std::to_string(m_nBlock - 1) + "<=" + block + ")"},
        {"exactly one block", ItemOf(whole), false, false, "[" + whole + "] does not match any stub filters"},
        {"built-in folder", NamedItem("/usr/lib/big.bin"), false, true, "Skipping File[/usr/lib/big.bin] filtered by stub filters"},
        {"built-in pattern", NamedItem("/home/u/lib.so.1"), false, true, "Skipping File[/home/u/lib.so.1] filtered by stub filters"},
        {"setting pattern", ItemOf(kept), false, true, "Skipping File[" + kept + "] filtered by stub filters"},
        {"setting folder", ItemOf(held), false, true, "Skipping File[" + held + "] filtered by stub filters"},
        {"setting exception", ItemOf(freed), false, false, "[" + freed + "] does not match any stub filters"},
        {"migration assistant, check on", ItemOf(whole, true), true, true, "Skipping Migration Assistant file[" + whole + "]"},
        {"migration assistant, check off", ItemOf(whole, true), false, false, "[" + whole + "] does not match any stub filters"},
    };
    for (const Case& c : cases)
    {
        // The -1 leaves the block size to be asked from the volume, which the comparison with
        // m_nBlock confirms. The filter is built per case because the migration check is fixed in
        // the constructor.
        CBrindleStubbingFilters filters(m_tree.Path(), -1, true, c.bCheckMigrationAssistant);
        ASSERT_FALSE(filters.Initialize().IsError()) << c.name;
        EXPECT_EQ(m_nBlock, filters.GetBlockSize()) << c.name;
        // A leftover text shows that the reason is replaced in both outcomes, also when the item
        // passes.
        std::string reason = "stale";
        EXPECT_EQ(c.bFiltered, filters.IsFiltered(c.item, reason)) << c.name;
        EXPECT_EQ(c.reason, reason) << c.name;
    }
}

TEST_F(BrindleStubbingFiltersTest, BlockSizeComesFromTheVolumeOnlyWhenNeeded)
{
    const std::string small = Make("small.dat", 10);
    std::string reason;

    // Block size 0: no file is small.
    CBrindleStubbingFilters zero(m_tree.Path(), 0, true, false);
    ASSERT_FALSE(zero.Initialize().IsError());
    EXPECT_FALSE(zero.IsFiltered(ItemOf(small), reason)) << reason;

    // Small files not skipped: the missing volume is never asked, and size never filters.
    CBrindleStubbingFilters unasked(m_tree.At("missing"), -1, false, false);
    ASSERT_FALSE(unasked.Initialize().IsError());
    // The given -1 is still there after Initialize, the sign that no volume was queried.
    EXPECT_EQ(-1, unasked.GetBlockSize());
    EXPECT_FALSE(unasked.IsFiltered(ItemOf(small), reason)) << reason;

    // A missing volume that must be asked: its errno, and no filter set afterwards.
    CBrindleStubbingFilters missing(m_tree.At("missing"));
    CZuError error = missing.Initialize();
    EXPECT_TRUE(FXErrorUtil::IsErrNo(error, ENOENT)) << error.AsString();
    EXPECT_NE(std::string::npos, error.AsString().find("GetFSBlockSize failed")) << error.AsString();
    // The same path is filtered as a built-in folder in the first test. It passes here because the
    // failed Initialize left no rules to apply.
    EXPECT_FALSE(missing.IsFiltered(NamedItem("/usr/lib/big.bin"), reason)) << reason;
}

TEST_F(BrindleStubbingFiltersTest, UnixCallbackFilterAnswersWithTheSameRules)
{
    const std::string small = Make("small.dat", 10);
    const std::string whole = Make("whole.dat", size_t(m_nBlock));
    CStubbingFilterUnix filter(m_tree.Path());
    ASSERT_FALSE(filter.Prepare().IsError());
    std::string reason;
    EXPECT_TRUE(filter.IsFiltered(ItemOf(small), reason));
    EXPECT_NE(std::string::npos, reason.find("smaller than file system block size")) << reason;
    // NamedItem claims a large size, so this answer can only come from a path rule.
    EXPECT_TRUE(filter.IsFiltered(NamedItem("/etc/passwd"), reason));
    EXPECT_FALSE(filter.IsFiltered(ItemOf(whole), reason)) << reason;

    CStubbingFilterUnix missing(m_tree.At("missing"));
    EXPECT_TRUE(missing.Prepare().IsError());
}

// The callback shares one filter between its volumes: a volume's chain prepares it again while
// the scan threads of another volume test items. The later preparations change nothing.
TEST_F(BrindleStubbingFiltersTest, SharedUnixFilterIsPreparedOnce)
{
    const std::string whole = Make("whole.dat", size_t(m_nBlock));
    CStubbingFilterUnix filter(m_tree.Path());
    // The first preparation is complete before a thread starts, so the threads never test an item
    // against a filter without rules.
    ASSERT_FALSE(filter.Prepare().IsError());
    std::atomic<int> wrong(0);
    std::vector<std::thread> threads;
    // Three threads of 300 rounds give 900 rounds, each expecting one filtered and one passing
    // item. A wrong first answer skips the second check, so a round adds at most one to the count.
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            // Each thread has its own reason text, since IsFiltered writes to it; the filter is
            // the only object under test that they share.
            std::string reason;
            for (int i = 0; i < 300; ++i)
                if (!filter.IsFiltered(NamedItem("/usr/lib/x" + std::to_string(i)), reason) ||
                    filter.IsFiltered(ScannedItemOf(whole), reason))
                    ++wrong;
        });
    // An EXPECT keeps going after a failure. Leaving the test here with threads still joinable
    // would end the whole process.
    for (int i = 0; i < 300; ++i)
        EXPECT_FALSE(filter.Prepare().IsError());
    // The threads use locals of this test by reference, so they must finish before the count is
    // read and those locals go away.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0, wrong.load());
}
