/*
 * These tests check which items CExtentLevelBackupConsumer marks for extent-level backup and which
 * extent size it chooses. Each table case gives a size table, a hard link setting and a function
 * that makes the item; Marked runs the item through the consumer and reads the result back from
 * the item's bag. Sizes are made up through stat data, so no large files are needed. A separate
 * test covers the flag that records whether the feature was enabled explicitly.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "Platform/ScanEngine/CFindFirstItem.h"
#include "Platform/ScanEngine/CRawDeviceItem.h"
#include "Scan/CExtentLevelBackupConsumer.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "items/ItemsTestSupport.h"

namespace
{
const uint64_t MiB = uint64_t(1) << 20;
const uint64_t kMinimum = 100 * MiB;

// Makes an item from stat data alone; nothing exists on disk. The defaults describe an ordinary
// file with a single link, so a case names just the property it varies.
CItemPtr File(uint64_t size, nlink_t links = 1, const std::string& path = "/d/f", bool raw = false,
              uint64_t blocks = 0, mode_t type = S_IFREG)
{
    struct stat status = {};
    status.st_mode = type | 0600;
    status.st_size = off_t(size);
    status.st_nlink = links;
    // Counted in units of 512 bytes, which is why the raw device case divides its size by 512.
    status.st_blocks = blkcnt_t(blocks);
    if (raw)
        return std::make_shared<CRawDeviceItem>(CBagPtr(), path, status);
    return std::make_shared<CFindFirstItem>(CBagPtr(), path, status);
}

// The extent size marked on the item, 0 when unmarked.
uint64_t Marked(CExtentLevelBackupConsumer& consumer, const CItemPtr& item)
{
    EXPECT_FALSE(consumer.Process(item).IsError());
    // A bag without the qualified flag counts as unmarked. When the flag is there it must be true
    // and must come with a readable extent size.
    bool qualified = false;
    if (SXScannerConfigurationBagId::idItemExtentQualifiedFile.Read(*item->GetItemBag(), qualified).IsError())
        return 0;
    EXPECT_TRUE(qualified);
    uint64_t extent = 0;
    EXPECT_FALSE(SXScannerConfigurationBagId::idItemExtentSize.Read(*item->GetItemBag(), extent).IsError());
    return extent;
}

struct ExtentCase
{
    const char* name;
    std::string table;
    bool hardLinksSeparate;
    // A plain function pointer, which lambdas without captures convert to. The item is made when
    // the case runs, so each run marks a fresh bag.
    CItemPtr (*make)();
    uint64_t expected;  // 0: unmarked
};

class ExtentLevelTest : public ::testing::TestWithParam<ExtentCase>
{
};

TEST_P(ExtentLevelTest, MarksBySizeClass)
{
    const ExtentCase& c = GetParam();
    auto next = std::make_shared<items::CRecordingConsumer>();
    // The fixed true is the explicit-enable flag, which does not vary here; ExplicitFlagIsCopied
    // covers both of its values.
    CExtentLevelBackupConsumer consumer(next, 0, kMinimum, c.table, true, c.hardLinksSeparate);
    EXPECT_EQ(c.expected, Marked(consumer, c.make()));
    EXPECT_EQ(1u, next->Seen().size());  // every item goes on
}

// Pairs of largest file size and extent size, both in MiB: up to 1024 MiB uses 16 MiB extents, and
// up to 4096 MiB uses 64 MiB.
const std::string kTable = "1024:16:4096:64";

// Class maxima are inclusive: 1024 MiB still gets 16 MiB extents, and one byte more gets 64. Past
// the last class, or with an empty table, the extent is 4 MiB. With "x:16" left out, a 100 MiB
// file falls into the 4096 class and gets 64. The raw device has a st_size of 0 and is judged by
// its blocks, 2048 MiB, so it gets 64 too. Paths count with their leading slash: 5999 characters
// qualify, 6000 do not.
INSTANTIATE_TEST_SUITE_P(
    Items, ExtentLevelTest,
    ::testing::Values(
        ExtentCase{"AtMinimum", kTable, false, [] { return File(kMinimum); }, 16 * MiB},
        ExtentCase{"BelowMinimum", kTable, false, [] { return File(kMinimum - 1); }, 0},
        ExtentCase{"AtClassMaximum", kTable, false, [] { return File(1024 * MiB); }, 16 * MiB},
        ExtentCase{"AboveClassMaximum", kTable, false, [] { return File(1024 * MiB + 1); }, 64 * MiB},
        ExtentCase{"BeyondEveryClass", kTable, false, [] { return File(4096 * MiB + 1); }, 4 * MiB},
        ExtentCase{"EmptyTable", "", false, [] { return File(kMinimum); }, 4 * MiB},
        ExtentCase{"MalformedPairLeftOut", "x:16:4096:64", false, [] { return File(kMinimum); }, 64 * MiB},
        ExtentCase{"HardLinksSeparate", kTable, true, [] { return File(kMinimum, 2); }, 0},
        ExtentCase{"HardLinksTogether", kTable, false, [] { return File(kMinimum, 2); }, 16 * MiB},
        ExtentCase{"Folder", kTable, false, [] { return File(kMinimum, 1, "/d/f", false, 0, S_IFDIR); }, 0},
        ExtentCase{"RawDeviceBySizeOnDisk", kTable, false,
                   [] { return File(0, 1, "/dev/sdz", true, 2048 * MiB / 512); }, 64 * MiB},
        ExtentCase{"Path5999", kTable, false, [] { return File(kMinimum, 1, "/" + std::string(5998, 'p')); },
                   16 * MiB},
        ExtentCase{"Path6000", kTable, false, [] { return File(kMinimum, 1, "/" + std::string(5999, 'p')); }, 0},
        ExtentCase{"AppleDoubleFlagged", kTable, false,
                   [] {
                       CItemPtr item = File(kMinimum);
                       // The size alone would qualify, so the flag is the sole reason for the
                       // expected 0.
                       item->SetAppleDoubleFile(true);
                       return item;
                   },
                   0}),
    [](const ::testing::TestParamInfo<ExtentCase>& info) { return std::string(info.param.name); });

TEST(ExtentLevelBackupConsumerTest, ExplicitFlagIsCopied)
{
    for (bool explicitFlag : {false, true})
    {
        // There is no next consumer here; Marked still expects Process to succeed.
        CExtentLevelBackupConsumer consumer(nullptr, 0, kMinimum, kTable, explicitFlag, false);
        CItemPtr item = File(kMinimum);
        ASSERT_NE(0u, Marked(consumer, item));
        // Starts as the opposite of the expected value, so a read that leaves it untouched is
        // noticed.
        bool value = !explicitFlag;
        EXPECT_FALSE(
            SXScannerConfigurationBagId::idItemExtentFeatureEnabledExplicitly.Read(*item->GetItemBag(), value).IsError());
        EXPECT_EQ(explicitFlag, value);
    }
}
}  // namespace
