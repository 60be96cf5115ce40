/*
 * Checks a collect-file writer from end to end. Each test opens a consumer on a file in a
 * temporary home, feeds it made-up items or ready-made lines, then compares its counters and the
 * text read back. The items need no files on disk, because their type and size come from a stat
 * structure filled in by hand. Closing the consumer also releases its collect file, so reading the
 * text is the last step that needs the file. The final test writes from several threads at once to
 * show that no line or count is lost.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Base/CBag.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Scan/CBasicCollectConsumer.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "support/CTempAgentHome.h"

namespace
{
// Lets a test choose the archive attribute directly: IsArchiveSet answers the stored flag and
// looks at neither the path nor the stat data.
class CArchivedItem : public CItem
{
public:
    CArchivedItem(const CBagPtr& unitBag, const std::string& path, bool bArchive) : CItem(unitBag, path), m_bArchive(bArchive) {}
    bool IsArchiveSet() const override { return m_bArchive; }
    bool m_bArchive;
};

// Builds an item for a path that need not exist. Only the type in st_mode tells a folder from a
// file. When no unitBag is given the item carries a null bag, which stands for an item without any
// stats flag.
CItemPtr MakeItem(const std::string& path, bool bFolder, uint64_t size, bool bArchive = false,
                  CBagPtr unitBag = CBagPtr())
{
    auto item = std::make_shared<CArchivedItem>(unitBag, path, bArchive);
    // Zeroed so that the fields not set below, such as times and owner, hold defined values
    // instead of stack contents.
    struct stat st = {};
    st.st_mode = bFolder ? (S_IFDIR | 0755) : (S_IFREG | 0644);
    st.st_size = off_t(size);
    item->SetStatData(st);
    return item;
}

// Members are initialised in declaration order, so home must stay before path, path before file,
// and file before the consumer that shares it. Destruction runs the other way round, so the
// consumer goes while the home object still exists.
struct Fixture
{
    CTempAgentHome home{"basiccollect"};
    std::string path = home.Path() + "/Collect1.qdf";
    CBasicCollectFilePtr file = std::make_shared<CBasicCollectFile>(path);
    CBasicCollectConsumer consumer{1, file};
    Fixture() { EXPECT_FALSE(consumer.Open("new").IsError()); }
    // Closes first so that the text compared is the finished file. Call it once, after the last
    // write, because the consumer no longer holds a collect file afterwards.
    std::string CloseAndRead()
    {
        EXPECT_FALSE(consumer.Close().IsError());
        return CTempAgentHome::ReadFile(path);
    }
};

// Two settings of the consumer (useArchiveBit, mountPointChild), two properties of the item
// (archiveSet, path) and the expected three-character line prefix.
struct StartCase
{
    const char* name;
    bool useArchiveBit;
    bool archiveSet;
    bool mountPointChild;
    const char* path;
    const char* start;
};

class StartCharacterTest : public ::testing::TestWithParam<StartCase>
{
};

TEST_P(StartCharacterTest, LineBeginsWithTheTableCharacters)
{
    const StartCase& c = GetParam();
    Fixture f;
    f.consumer.SetUseArchiveBit(c.useArchiveBit);
    f.consumer.SetAlwaysMountPointChild(c.mountPointChild);
    CItemPtr item = MakeItem(c.path, false, 12, c.archiveSet);
    // The prefix is checked here through the getter and again below in the written line, so the
    // two cannot drift apart unnoticed.
    EXPECT_EQ(f.consumer.GetStartCharacters(item), c.start);
    ASSERT_FALSE(f.consumer.Process(item).IsError());
    std::string text = f.CloseAndRead();
    EXPECT_EQ(text.substr(0, 3), c.start) << text;
    // The size follows the path after a bar, so a 12-byte item must leave "|12" in its line.
    EXPECT_NE(text.find("|12"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, StartCharacterTest,
    ::testing::Values(StartCase{"Ordinary", false, false, false, "/a/f", "*??"},
                      StartCase{"ArchiveBitUnusedIgnoresFlag", false, true, false, "/a/f", "*??"},
                      StartCase{"ArchiveFlagged", true, true, false, "/a/f", "???"},
                      StartCase{"ArchiveBitNotSet", true, false, false, "/a/f", "*??"},
                      StartCase{"ArchiveAndMountPointChild", true, true, true, "/a/f", "?*?"},
                      StartCase{"MountPointChildUnc", true, true, true, "//server/share/f", "???"},
                      StartCase{"MountPointChildOrdinary", false, false, true, "/a/f", "**?"}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

// Flag 1 keeps an item out of the item count but still adds its size, and flag 3 leaves out both.
// Of the files with 10, 20 and 40 bytes, one is counted and two are summed, giving 30. The folder
// is counted as an item too, which makes the item count 2.
TEST(BasicCollectConsumerTest, ItemStatsFlagControlsCounting)
{
    Fixture f;
    auto noCount = std::make_shared<CBag>();
    SXScannerConfigurationBagId::idItemStatsFlag.Write(*noCount, uint32_t(1));
    auto neither = std::make_shared<CBag>();
    SXScannerConfigurationBagId::idItemStatsFlag.Write(*neither, uint32_t(3));
    ASSERT_FALSE(f.consumer.Process(MakeItem("/a/one", false, 10)).IsError());
    ASSERT_FALSE(f.consumer.Process(MakeItem("/a/two", false, 20, false, noCount)).IsError());
    ASSERT_FALSE(f.consumer.Process(MakeItem("/a/three", false, 40, false, neither)).IsError());
    ASSERT_FALSE(f.consumer.Process(MakeItem("/a/dir", true, 0)).IsError());
    EXPECT_EQ(f.consumer.getProcessedItemsCount(), 2u);
    EXPECT_EQ(f.consumer.GetTotalDataSize(), 30u);
    EXPECT_EQ(f.consumer.GetTotalFolderCount(), 1u);
    std::string text = f.CloseAndRead();
    EXPECT_NE(text.find("/a/three|40"), std::string::npos) << "written though neither counted nor sized: " << text;
    EXPECT_EQ(f.consumer.GetTotalFolderCount(), 1u) << "the folder count outlives the collect file";
    EXPECT_FALSE(f.consumer.GetCollectFilePtr());
}

// A file that cannot be appended answers the read's own error, whatever its kind (a missing
// file, a folder in its place, a link in its place), naming the file; nothing is written.
TEST(BasicCollectConsumerTest, AppendCountsLinesAndFailsWithTheReadsCause)
{
    Fixture f;
    std::string other = f.home.Path() + "/other.qdf";
    CTempAgentHome::WriteFile(other, "*?" "?/x|1\n*?" "?/y|2\n*?" "?/z|3\n");
    ASSERT_FALSE(f.consumer.RawAppendFile(other).IsError());
    EXPECT_EQ(f.consumer.getProcessedItemsCount(), 3u);

    const std::string folder = f.home.Path() + "/folder.qdf";
    ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
    const std::string link = f.home.Path() + "/link.qdf";
    // The link points at a file that was just appended successfully, so a failure can only come
    // from the link itself and not from its target.
    ASSERT_EQ(0, symlink(other.c_str(), link.c_str()));
    struct Case
    {
        std::string path;
        std::function<bool(const CZuError&)> expected;
        const char* what;
    };
    // Predicates are used instead of plain codes because the errors come from two number spaces:
    // Win32 codes for the missing file and the folder, errno for the link.
    const std::vector<Case> cases = {
        {f.home.Path() + "/missing.qdf", [](const CZuError& e) { return FXErrorUtil::IsWin32(e, FXWin32::kFileNotFound); },
         "Win32 2"},
        {folder, [](const CZuError& e) { return FXErrorUtil::IsWin32(e, FXWin32::kInvalidData); }, "Win32 13"},
        {link, [](const CZuError& e) { return FXErrorUtil::IsErrNo(e, ELOOP); }, "errno ELOOP"},
    };
    for (const Case& c : cases)
    {
        CZuError error = f.consumer.RawAppendFile(c.path);
        EXPECT_TRUE(c.expected(error)) << c.path << " wanted " << c.what << ": " << error.AsString();
        EXPECT_NE(error.AsString(eErrorOutputText).find("Cannot append collect file [" + c.path + "]"), std::string::npos)
            << error.AsString(eErrorOutputText);
    }
    // The failed appends must leave the counter and the file just as the one good append left
    // them.
    EXPECT_EQ(f.consumer.getProcessedItemsCount(), 3u);
    EXPECT_EQ(f.CloseAndRead(), "*?" "?/x|1\n*?" "?/y|2\n*?" "?/z|3\n");
}

// Each thread alternates between ready-made lines (odd i) and items (even i), so both write paths
// compete for the same file and totals. Four threads with 200 writes each give 800 lines and, at 5
// bytes apiece, a total of 4000.
TEST(BasicCollectConsumerTest, ConcurrentRawAndItemWritesKeepWholeLines)
{
    Fixture f;
    const int kThreads = 4;
    const int kEach = 200;
    std::vector<std::thread> threads;
    // The fixture is shared by reference, but t is copied, because the loop changes it while
    // earlier threads are still running.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&f, t]() {
            for (int i = 0; i < kEach; ++i)
            {
                std::string name = "/t" + std::to_string(t) + "/f" + std::to_string(i);
                if (i % 2)
                    EXPECT_FALSE(f.consumer.RawWriteItem("*??" + name + "|5", 5).IsError());
                else
                    EXPECT_FALSE(f.consumer.Process(MakeItem(name, false, 5)).IsError());
            }
        });
    // Every writer must be done before the totals are read and the consumer is closed.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(f.consumer.getProcessedItemsCount(), uint64_t(kThreads * kEach));
    EXPECT_EQ(f.consumer.GetTotalDataSize(), uint64_t(kThreads * kEach * 5));
    std::string text = f.CloseAndRead();
    size_t lines = 0;
    size_t pos = 0;
    while ((pos = text.find('\n', pos)) != std::string::npos)
    {
        ++lines;
        // Steps past the newline just found; otherwise find would return the same position
        // forever.
        ++pos;
    }
    EXPECT_EQ(lines, size_t(kThreads * kEach));
}
}  // namespace
