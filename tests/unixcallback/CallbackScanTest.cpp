// The Unix callback driving real scans: the walker over a temporary tree asks for the output
// handlers, and the chains write the collect file, the dir-change records and the ancestors.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Base/CTimeStamp.h"
#include "Base/FXPath.h"
#include "Platform/ScanEngine/CUnixThreadFlatCollectFile.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "support/CLogCapture.h"
#include "unixcallback/CallbackFixture.h"

using namespace cbtest;

namespace
{
const int64_t kOld = 1000000000;  // 2001: older than every reference time used here

std::string WithoutSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Paths (no trailing "/") and sizes (-1 for folders) of a collect file's lines.
std::map<std::string, int64_t> ParseCollect(const std::vector<std::string>& lines)
{
    std::map<std::string, int64_t> items;
    for (const std::string& line : lines)
    {
        std::string start;
        std::string path;
        bool hasSize = false;
        uint64_t size = 0;
        EXPECT_TRUE(CCollectLineCodec::ParseItemLine(line, start, path, hasSize, size)) << line;
        EXPECT_EQ("*??", start) << line;
        EXPECT_TRUE(items.emplace(WithoutSlash(path), hasSize ? int64_t(size) : -1).second) << "twice: " << line;
    }
    return items;
}

// A job whose split keeps its collect files whole writes the lines as the split leaves them:
// no sizes (-1 here for every item); the collect writer counts them instead.
std::map<std::string, int64_t> WithoutSizes(std::map<std::string, int64_t> items)
{
    for (auto& item : items)
        item.second = -1;
    return items;
}

uint64_t DataOf(const std::map<std::string, int64_t>& items)
{
    uint64_t total = 0;
    for (const auto& item : items)
        total += item.second > 0 ? uint64_t(item.second) : 0;
    return total;
}

uint64_t DataCounted(const COutputResources& record)
{
    auto ptrFile = getItemConsumerInstanceOf<CFlatCollectFile>(record.m_ptrCollectConsumer);
    return ptrFile ? ptrFile->getTotalDataSize() : 0;
}

std::map<std::string, bool> SeenByWriters(const std::vector<std::shared_ptr<CRecordingDirChange>>& writers)
{
    std::map<std::string, bool> seen;
    for (const auto& writer : writers)
        for (const Seen& item : writer->Items())
            EXPECT_TRUE(seen.emplace(WithoutSlash(item.path), item.selected).second) << "recorded twice: " << item.path;
    return seen;
}

class CallbackScanTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_results = m_home.Path() + "/results";
        m_tree = m_home.Path() + "/tree";
        MakeFolder(m_results);
        MakeFolder(m_tree);
        MakeFolder(m_tree + "/a");
        MakeFolder(m_tree + "/b");
        MakeFolder(m_tree + "/b/c");
        MakeFile(m_tree + "/a/old.txt", kOld, "old");
        MakeFile(m_tree + "/a/new.txt", m_now, "fresh");
        MakeFile(m_tree + "/b/c/deep.bin", kOld, "0123456789");
        MakeFile(m_tree + "/top.txt", m_now, "t");
        for (const char* folder : {"/a", "/b", "/b/c", ""})
            CTempAgentHome::SetModificationTime(m_tree + folder, kOld);
    }

    // Every path of the tree (the root included) with its size, -1 for folders.
    std::map<std::string, int64_t> Tree() const
    {
        std::map<std::string, int64_t> all = {{m_tree, -1}};
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_tree))
            all[entry.path().string()] = entry.is_directory() ? -1 : int64_t(entry.file_size());
        return all;
    }

    std::string Volume() const
    {
        std::string volume;
        const CZuError error = FXPath::QDGetVolumeNameForVolumeMountPoint(m_tree, volume);
        EXPECT_FALSE(error.IsError()) << m_tree << ": " << error.AsString();
        return volume;
    }

    CTempAgentHome m_home{"skerro-cb-scan"};
    const int64_t m_now = CTimeStamp::Now().AsUnixTime();
    std::string m_results;
    std::string m_tree;
};
}  // namespace

TEST_F(CallbackScanTest, FullBackupCollectsAndRecordsEveryItemInOneGroup)
{
    CLogCapture log;
    CTestUnixCallback callback(m_results, 1);
    ASSERT_FALSE(callback.Scan({m_tree}, 2).IsError());

    const std::vector<COutputResources> records = callback.Records();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(1, records[0].m_nIndex);
    EXPECT_EQ(Volume(), records[0].m_strSourceVolume);
    std::string id;
    ASSERT_FALSE(FXPath::QDGetVolumeUniqueId(m_tree, id).IsError());
    EXPECT_EQ(id, records[0].m_strVolumeId);
    EXPECT_EQ(1, callback.Counter());
    EXPECT_TRUE(log.HasPart(0, "SourceVolumeName=" + Volume() + " referenceTime=0")) << log.Dump();

    std::shared_ptr<CFlatCollectFile> ptrCollect = getItemConsumerInstanceOf<CFlatCollectFile>(records[0].m_ptrCollectConsumer);
    ASSERT_TRUE(ptrCollect);
    EXPECT_EQ(m_results + "/CollectTot1.qdf", ptrCollect->GetFileName());
    EXPECT_EQ(WithoutSizes(Tree()), ParseCollect(CollectLines(records[0])));
    EXPECT_EQ(DataOf(Tree()), DataCounted(records[0]));

    // Every item is recorded once, selected, by the group's writer; every one has its ancestors.
    std::map<std::string, bool> expected;
    for (const auto& item : Tree())
        expected[item.first] = true;
    EXPECT_EQ(expected, SeenByWriters(callback.Writers()));
    EXPECT_EQ(records[0].m_ptrDirChangeConsumer, callback.Writers().at(0));
    std::shared_ptr<CRecordingAncestors> ptrAncestors = std::dynamic_pointer_cast<CRecordingAncestors>(records[0].m_ptrAncestorConsumer);
    ASSERT_TRUE(ptrAncestors);
    EXPECT_EQ(Tree().size(), ptrAncestors->Paths().size());
}

TEST_F(CallbackScanTest, IncrementalCollectsOnlySelectedItemsAndRecordsAll)
{
    CTestUnixCallback callback(m_results, 2);
    callback.SetReferenceTime64(m_now - 3600);
    SXScannerConfigurationBagId::idUseCTime.Write(*callback.Bag(), false);
    ASSERT_FALSE(callback.Scan({m_tree}, 1).IsError());

    const std::vector<COutputResources> records = callback.Records();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(m_results + "/CollectInc1.qdf", getItemConsumerInstanceOf<CFlatCollectFile>(records[0].m_ptrCollectConsumer)->GetFileName());
    const std::map<std::string, int64_t> changed = {{m_tree + "/a/new.txt", 5}, {m_tree + "/top.txt", 1}};
    EXPECT_EQ(WithoutSizes(changed), ParseCollect(CollectLines(records[0])));
    EXPECT_EQ(DataOf(changed), DataCounted(records[0]));

    std::map<std::string, bool> expected;
    for (const auto& item : Tree())
        expected[item.first] = changed.count(item.first) != 0;
    EXPECT_EQ(expected, SeenByWriters(callback.Writers()));
    EXPECT_EQ(2u, std::dynamic_pointer_cast<CRecordingAncestors>(records[0].m_ptrAncestorConsumer)->Paths().size());
}

// A path forced full is collected whatever the back-up-after date, in a full and in an
// incremental backup; outside it the date still keeps older items out.
TEST_F(CallbackScanTest, ForcedFullPathIsCollectedWhateverTheBackupAfterDate)
{
    const int64_t date = 1500000000;  // after kOld, before now
    struct Case
    {
        uint32_t level;
        std::set<std::string> collected;
    };
    const Case cases[] = {
        {1, {"/a/new.txt", "/top.txt", "/b", "/b/c", "/b/c/deep.bin"}},
        {2, {"/a/new.txt", "/top.txt", "/b", "/b/c", "/b/c/deep.bin"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("level " + std::to_string(c.level));
        const std::string results = m_results + "/" + std::to_string(c.level);
        MakeFolder(results);
        CTestUnixCallback callback(results, c.level);
        if (c.level != 1)
            callback.SetReferenceTime64(m_now - 3600);
        // Modification times only: the change times of the fresh tree are all recent.
        SXScannerConfigurationBagId::idUseCTime.Write(*callback.Bag(), false);
        SXScannerConfigurationBagId::idBackupAfterDate.Write(*callback.Bag(), uint64_t(date));
        SXScannerConfigurationBagId::idForceFullScan.Write(*callback.Bag(), true);
        SXScannerConfigurationBagId::idForceFullScanContents.Write(*callback.Bag(), std::list<std::string>{m_tree + "/b"});
        ASSERT_FALSE(callback.Scan({m_tree}, 2).IsError());

        const std::vector<COutputResources> records = callback.Records();
        ASSERT_EQ(1u, records.size());
        std::set<std::string> got;
        for (const auto& item : ParseCollect(CollectLines(records[0])))
            got.insert(item.first);
        std::set<std::string> expected;
        for (const std::string& path : c.collected)
            expected.insert(m_tree + path);
        EXPECT_EQ(expected, got);
    }
}

// A network-share client: every handler of the volume writes into one shared collect file, and
// each keeps its own dir-change writer, which the buffer flush reaches.
TEST_F(CallbackScanTest, ShareClientSharesTheCollectFileAndFlushesEveryWriter)
{
    CTestUnixCallback callback(m_results, 1);
    SXScannerConfigurationBagId::idClientAppType.Write(*callback.Bag(), int32_t(5));
    ASSERT_FALSE(callback.Scan({m_tree + "/a", m_tree + "/b"}, 2).IsError());

    const std::vector<COutputResources> records = callback.Records();
    ASSERT_EQ(1u, records.size());
    EXPECT_TRUE(std::dynamic_pointer_cast<CUnixThreadFlatCollectFile>(records[0].m_ptrCollectConsumer));
    std::map<std::string, int64_t> expected;
    for (const auto& item : Tree())
        if (item.first.compare(0, m_tree.size() + 2, m_tree + "/a") == 0 || item.first.compare(0, m_tree.size() + 2, m_tree + "/b") == 0)
            expected.insert(item);
    EXPECT_EQ(WithoutSizes(expected), ParseCollect(CollectLines(records[0])));
    EXPECT_EQ(DataOf(expected), DataCounted(records[0]));

    const std::vector<std::shared_ptr<CRecordingDirChange>> writers = callback.Writers();
    ASSERT_EQ(2u, writers.size());
    EXPECT_EQ(expected.size(), SeenByWriters(writers).size());
    for (const auto& writer : writers)
        EXPECT_EQ(1, writer->Index());

    ASSERT_FALSE(callback.FlushBuffer().IsError());
    for (const auto& writer : writers)
        EXPECT_EQ(1, writer->Flushes());
}

// Every handler of a share client records the ancestors of what it collected where compaction
// finds them: the folders above the new files of both content roots become ancestor lines.
TEST_F(CallbackScanTest, ShareClientAncestorsOfEveryHandlerReachTheCollectFile)
{
    MakeFile(m_tree + "/b/c/fresh.txt", m_now, "new");
    CTempAgentHome::SetModificationTime(m_tree + "/b/c", kOld);
    CTestUnixCallback callback(m_results, 2);
    callback.realAncestors = true;
    callback.SetReferenceTime64(m_now - 3600);
    SXScannerConfigurationBagId::idUseCTime.Write(*callback.Bag(), false);
    SXScannerConfigurationBagId::idClientAppType.Write(*callback.Bag(), int32_t(5));
    ASSERT_FALSE(callback.Scan({m_tree + "/a", m_tree + "/b"}, 2).IsError());
    ASSERT_EQ(2u, callback.Writers().size());
    ASSERT_TRUE(callback.GetAncestorConsumer());
    ASSERT_FALSE(callback.Compact().IsError());

    const std::vector<std::string> lines = ReadLines(m_results + "/CollectInc1.qdf");
    for (const std::string& expected : {CollectLine(m_tree + "/a/new.txt"), CollectLine(m_tree + "/b/c/fresh.txt"),
                                        "?f?" + m_tree + "/a", "?f?" + m_tree + "/b", "?f?" + m_tree + "/b/c"})
        EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), expected)) << expected << " missing in\n"
                                                                                << ::testing::PrintToString(lines);
}
