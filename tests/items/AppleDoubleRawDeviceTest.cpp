/*
 * These tests send items through CAppleDoubleConsumer and CRawDeviceConsumer and check what
 * reaches the next link. The AppleDouble cases write real entries into a temporary home; Walk then
 * wraps each one in a CFindFirstItem and feeds a fresh chain ending in the fixture's
 * CKeepingConsumer. A companion "._name" that folds is missing from that consumer, and the item
 * for "name" carries the AppleDouble flag. The raw device case uses made-up stat data and looks at
 * the item bags instead.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Platform/ScanEngine/CFindFirstItem.h"
#include "Platform/ScanEngine/CRawDeviceItem.h"
#include "Scan/CAppleDoubleConsumer.h"
#include "Scan/CRawDeviceConsumer.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "items/ItemsTestSupport.h"
#include "support/CTempAgentHome.h"

using items::CRecordingConsumer;

namespace
{
// Builds a companion file: 4 bytes of magic, 4 of version, 16 of filler and a 2-byte big-endian
// entry count, 26 bytes in total, followed by some payload. Each parameter spoils one field, and
// the defaults give a header that is accepted.
std::string Header(uint8_t magic0 = 0x00, uint8_t version = 0x02, uint8_t entries = 2)
{
    // The braces matter here: the bytes include zeros, which would end a plain C string literal
    // early.
    std::string h = {char(magic0), 0x05, 0x16, 0x07, 0x00, char(version), 0x00, 0x00};
    h += std::string(16, 'f');
    h += std::string{0x00, char(entries)};
    return h + "resource fork";
}

// Items the chain forwarded, with their flags and bags.
class CKeepingConsumer : public CItemConsumer
{
public:
    CZuError Process(const CItemPtr& ptrItem) override
    {
        items.push_back(ptrItem);
        return CZuError::Success();
    }
    // Returns null for a path that was not forwarded, so an expected-false Find is how the tests
    // prove that a companion was dropped.
    CItemPtr Find(const std::string& path) const
    {
        for (const CItemPtr& item : items)
            if (item->GetLocalFullyQualifiedItemName() == path)
                return item;
        return nullptr;
    }
    // Holds the item pointers rather than their names, so flags and bag values can still be read
    // after the chain has finished.
    std::vector<CItemPtr> items;
};

class AppleDoubleTest : public ::testing::Test
{
protected:
    AppleDoubleTest() : home("items_ad") {}
    std::string P(const std::string& name) const { return home.Path() + "/" + name; }
    // Feeds the names in the given order through one new chain. It has to return void because the
    // ASSERT macros return from it; a failed assertion ends only this helper, and the calling test
    // carries on.
    void Walk(const std::vector<std::string>& names)
    {
        auto chain = std::make_shared<CAppleDoubleConsumer>(next, 0);
        for (const std::string& name : names)
        {
            struct stat status;
            // lstat, not stat, so that a symbolic link is described as a link and not as its
            // target.
            ASSERT_EQ(0, ::lstat(P(name).c_str(), &status)) << name;
            ASSERT_FALSE(chain->Process(std::make_shared<CFindFirstItem>(CBagPtr(), P(name), status)).IsError());
        }
    }
    CTempAgentHome home;
    std::shared_ptr<CKeepingConsumer> next = std::make_shared<CKeepingConsumer>();
};

TEST_F(AppleDoubleTest, CompanionsFoldIntoTheirMainEntries)
{
    // Two folded pairs, one for a file and one for a folder, stand beside three entries that must
    // survive: an orphan companion, a file with no companion, and the bare "._".
    CTempAgentHome::WriteFile(P("doc"), "data");
    CTempAgentHome::WriteFile(P("._doc"), Header());
    ASSERT_EQ(0, ::mkdir(P("dir").c_str(), 0700));
    CTempAgentHome::WriteFile(P("._dir"), Header());
    CTempAgentHome::WriteFile(P("._orphan"), Header());   // no main entry: kept
    CTempAgentHome::WriteFile(P("plain"), "x");
    CTempAgentHome::WriteFile(P("._"), Header());         // the bare prefix is an ordinary name
    Walk({"doc", "._doc", "dir", "._dir", "._orphan", "plain", "._"});
    EXPECT_FALSE(next->Find(P("._doc")));
    EXPECT_FALSE(next->Find(P("._dir")));
    // This has to be an ASSERT, since the next line dereferences the pointer that Find returns.
    ASSERT_TRUE(next->Find(P("doc")));
    EXPECT_TRUE(next->Find(P("doc"))->IsAppleDoubleFile());
    EXPECT_TRUE(next->Find(P("dir"))->IsAppleDoubleFile());
    EXPECT_TRUE(next->Find(P("._orphan")));
    EXPECT_FALSE(next->Find(P("plain"))->IsAppleDoubleFile());
    EXPECT_TRUE(next->Find(P("._")));
}

TEST_F(AppleDoubleTest, InvalidHeadersAreOrdinaryFiles)
{
    // One defect per case: a first magic byte of 01, a version byte of 01, an entry count of 0,
    // and a file cut to 25 bytes, which loses the low byte of the entry count. A defect in one
    // field is thus enough to make the companion an ordinary file.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"magic", Header(0x01)}, {"version", Header(0x00, 0x01)}, {"entries", Header(0x00, 0x02, 0)},
        {"short", Header().substr(0, 25)}};
    std::vector<std::string> names;
    for (const auto& c : cases)
    {
        CTempAgentHome::WriteFile(P(c.first), "data");
        CTempAgentHome::WriteFile(P("._" + c.first), c.second);
        names.push_back(c.first);
        names.push_back("._" + c.first);
    }
    Walk(names);
    // Both halves are checked: the companion was forwarded as an item of its own, and its main
    // entry was left unflagged.
    for (const auto& c : cases)
    {
        EXPECT_TRUE(next->Find(P("._" + c.first))) << c.first;
        EXPECT_FALSE(next->Find(P(c.first))->IsAppleDoubleFile()) << c.first;
    }
}

// A FIFO, a device or a symbolic link named like a companion is never opened: the walk ends
// (a FIFO opened for reading would block for ever) and nothing is folded.
TEST_F(AppleDoubleTest, SpecialEntriesNamedLikeCompanionsAreNotOpened)
{
    // The link's target holds a valid header, so a consumer that followed the link would fold it
    // and the test would fail.
    CTempAgentHome::WriteFile(P("target"), Header());
    for (const char* name : {"fifo", "link", "dev"})
        CTempAgentHome::WriteFile(P(name), "data");
    ASSERT_EQ(0, ::mkfifo(P("._fifo").c_str(), 0600));
    ASSERT_EQ(0, ::symlink("target", P("._link").c_str()));
    std::vector<std::string> names = {"fifo", "._fifo", "link", "._link"};
    // Creating a device node usually needs privileges. Where mknod fails, the pair is left out of
    // the walk and the FIFO and link cases still run.
    if (::mknod(P("._dev").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0)  // /dev/null's numbers
    {
        names.push_back("dev");
        names.push_back("._dev");
    }
    Walk(names);
    // The list alternates main entry and companion, hence the step of two: names[i] must be
    // unflagged and names[i + 1] must have been forwarded.
    for (size_t i = 0; i < names.size(); i += 2)
    {
        EXPECT_FALSE(next->Find(P(names[i]))->IsAppleDoubleFile()) << names[i];
        EXPECT_TRUE(next->Find(P(names[i + 1]))) << names[i + 1];
    }
    // The same header is refused through the link and accepted through the file itself, which
    // shows that the entry type decides here and not the content.
    EXPECT_FALSE(CAppleDoubleConsumer::IsAppleDoubleFile(P("._link")));
    EXPECT_TRUE(CAppleDoubleConsumer::IsAppleDoubleFile(P("target")));
}

TEST_F(AppleDoubleTest, ItemsNotFromTheWalkPassUntouched)
{
    CTempAgentHome::WriteFile(P("doc"), "data");
    CTempAgentHome::WriteFile(P("._doc"), Header());
    CAppleDoubleConsumer chain(next, 0);
    // The files on disk form a valid pair, but these are plain CItem objects and not
    // CFindFirstItem, so neither folding nor flagging may take place.
    ASSERT_FALSE(chain.Process(std::make_shared<CItem>(CBagPtr(), P("._doc"))).IsError());
    ASSERT_FALSE(chain.Process(std::make_shared<CItem>(CBagPtr(), P("doc"))).IsError());
    EXPECT_EQ(2u, next->items.size());
    EXPECT_FALSE(next->Find(P("doc"))->IsAppleDoubleFile());
}

TEST(RawDeviceConsumerTest, IncludeFilesGoesWithRawDeviceItemsAlone)
{
    auto next = std::make_shared<CKeepingConsumer>();
    CRawDeviceConsumer chain(next, 0);
    // Zeroed first, so only the mode set below tells the two items apart in their stat data.
    struct stat status = {};
    status.st_mode = S_IFBLK | 0600;
    CItemPtr raw = std::make_shared<CRawDeviceItem>(CBagPtr(), "/dev/sdz", status);
    status.st_mode = S_IFREG | 0600;
    CItemPtr file = std::make_shared<CFindFirstItem>(CBagPtr(), "/d/file", status);
    ASSERT_FALSE(chain.Process(raw).IsError());
    ASSERT_FALSE(chain.Process(file).IsError());
    ASSERT_EQ(2u, next->items.size());
    // Starts out false, so the true expected below can only have come from the bag.
    bool include = false;
    EXPECT_FALSE(SXScannerConfigurationBagId::idItemIncludeFiles.Read(*raw->GetItemBag(), include).IsError());
    EXPECT_TRUE(include);
    // The item was built with a block device mode, yet it is expected to report itself as a
    // regular file.
    EXPECT_TRUE(raw->IsRegularFile());
    // Tests for absence, which is stricter than reading false: the ordinary file's bag must not
    // hold the entry at all.
    EXPECT_FALSE(SXScannerConfigurationBagId::idItemIncludeFiles.Exists(*file->GetItemBag()));
}
}  // namespace
