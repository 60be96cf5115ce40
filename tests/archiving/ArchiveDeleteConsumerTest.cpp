// The delete consumer on real files: only the file the scan saw is removed, every selected file
// gets one whole, three-field line, and a log that cannot be written stops the deleting.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Base/FXString.h"
#include "Platform/ScanEngine/CFindFirstItem.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Scan/Brindle/CArchiveDeleteConsumer.h"
#include "Scan/Brindle/CScanJobFileArchivingDeleteCallback.h"
#include "support/CArchiveTestTree.h"
#include "support/ScannedItem.h"
#include "support/CTempAgentHome.h"

namespace
{
// Selects every item it is asked about and counts the questions.
class CountingEvaluator : public CItemEvaluator
{
public:
    bool IsSelected(const CItemPtr&) override
    {
        ++asked;
        return true;
    }
    std::atomic<int> asked{0};
};

// The consumer with its log replaced by a stream whose writes fail.
class CFullLogConsumer : public CArchiveDeleteConsumer
{
public:
    using CArchiveDeleteConsumer::CArchiveDeleteConsumer;
    void BreakLog() { m_logFile.reset(fopen("/dev/full", "w")); }
};

struct LogLine
{
    std::string path;
    std::string size;
    std::string code;
};

std::vector<LogLine> ReadLog(const std::string& path)
{
    std::vector<LogLine> lines;
    for (const std::string& text : CTempAgentHome::ReadLines(path))
    {
        const std::vector<std::string> fields = FXString::Split(text, "|");
        EXPECT_EQ(3u, fields.size()) << text;
        if (fields.size() == 3)
            lines.push_back({decodeFileName(fields[0]), fields[1], fields[2]});
    }
    return lines;
}

class ArchiveDeleteConsumerTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_FALSE(m_tree.Path().empty()); }
    std::string File(const std::string& name, size_t size = 5000) { return m_tree.MakeFile(name, size, 1000000, 1000000); }

    CTempAgentHome m_home{"skerro_archdel"};
    CArchiveTestTree m_tree{"delete"};
};
}  // namespace

// A file unchanged since the scan goes; one rewritten, replaced, or behind a folder swapped for a
// link stays, with the refusal's code in its line. Items that are not regular files are neither
// deleted, logged nor shown to the evaluator. A name with "|" and a line feed keeps three fields.
TEST_F(ArchiveDeleteConsumerTest, RemovesOnlyWhatTheScanSaw)
{
    auto evaluator = std::make_shared<CountingEvaluator>();
    CArchiveDeleteConsumer consumer(evaluator);
    ASSERT_FALSE(consumer.Initialize(2, 9101).IsError());
    const std::string logPath = consumer.GetDeleteLogFilePath();
    EXPECT_NE(std::string::npos, logPath.find("/backup_"));

    const std::string plain = File("plain.dat");
    const std::string odd = File("odd|na\nme.dat");
    const std::string rewritten = File("rewritten.dat");
    const std::string replaced = File("replaced.dat");
    const std::string swapped = File("real/inner.dat");
    const std::string outside = File("elsewhere/inner.dat");
    CItemPtr rewrittenItem = ScannedItemOf(rewritten);
    CItemPtr replacedItem = ScannedItemOf(replaced);
    CItemPtr swappedItem = ScannedItemOf(swapped);
    CTempAgentHome::WriteFile(rewritten, std::string(5001, 'x'));
    unlink(replaced.c_str());
    m_tree.MakeFile("replaced.dat", 5000, 1000000, 1000001);
    // The folder is swapped for a link to another folder that holds a file of the same name.
    std::filesystem::rename(m_tree.At("real"), m_tree.At("moved"));
    std::filesystem::create_directory_symlink(m_tree.At("elsewhere"), m_tree.At("real"));

    std::filesystem::create_directory(m_tree.At("folder"));
    std::filesystem::create_symlink(plain, m_tree.At("link"));
    for (const CItemPtr& item : {ScannedItemOf(plain), ScannedItemOf(odd), rewrittenItem, replacedItem, swappedItem,
                                 ScannedItemOf(m_tree.At("folder")), ScannedItemOf(m_tree.At("link"))})
        EXPECT_FALSE(consumer.Process(item).IsError());
    consumer.Close();

    EXPECT_EQ(5, evaluator->asked.load());
    EXPECT_FALSE(CTempAgentHome::Exists(plain));
    EXPECT_FALSE(CTempAgentHome::Exists(odd));
    for (const std::string& kept : {rewritten, replaced, outside, m_tree.At("moved/inner.dat"), m_tree.At("link")})
        EXPECT_TRUE(CTempAgentHome::Exists(kept)) << kept;
    const std::vector<LogLine> lines = ReadLog(logPath);
    ASSERT_EQ(5u, lines.size());
    EXPECT_EQ(plain, lines[0].path);
    EXPECT_EQ("0", lines[0].code);
    EXPECT_EQ(std::to_string(ScannedItemOf(outside)->GetFileSizeOnDisk()), lines[0].size);
    EXPECT_EQ(odd, lines[1].path);
    EXPECT_EQ("0", lines[1].code);
    for (size_t i = 2; i < 5; ++i)
        EXPECT_NE("0", lines[i].code) << lines[i].path;
    EXPECT_EQ(3, consumer.GetFailedRemovals());
}

// Two threads on one volume: one whole line per file, and the statistics reader totals exactly
// this consumer's log.
TEST_F(ArchiveDeleteConsumerTest, TwoThreadsWriteWholeLinesAndExactTotals)
{
    auto consumer = std::make_shared<CArchiveDeleteConsumer>(std::make_shared<CountingEvaluator>());
    ASSERT_FALSE(consumer->Initialize(2, 9102).IsError());
    std::vector<CItemPtr> items;
    unsigned long long total = 0;
    for (int i = 0; i < 200; ++i)
    {
        items.push_back(ScannedItemOf(File("t/f" + std::to_string(i) + ".dat", 100 + i * 50)));
        total += items.back()->GetFileSizeOnDisk();
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            for (size_t i = size_t(t); i < items.size(); i += 2)
                EXPECT_FALSE(consumer->Process(items[i]).IsError());
        });
    for (std::thread& thread : threads)
        thread.join();
    consumer->Close();

    CScanJobFileArchivingDeleteCallback callback;
    long long found = 0, deleted = 0;
    unsigned long long size = 0, deletedSize = 0;
    ASSERT_FALSE(callback.GetStatsFromCollectFile(consumer->GetDeleteLogFilePath(), found, deleted, size, deletedSize).IsError());
    EXPECT_EQ(200, found);
    EXPECT_EQ(200, deleted);
    EXPECT_EQ(total, size);
    EXPECT_EQ(total, deletedSize);
    EXPECT_EQ(200u, ReadLog(consumer->GetDeleteLogFilePath()).size());
}

// A line that cannot be written stops the deleting on the volume: no file goes unrecorded.
TEST_F(ArchiveDeleteConsumerTest, FailedLogWriteStopsDeleting)
{
    CFullLogConsumer consumer(std::make_shared<CountingEvaluator>());
    ASSERT_FALSE(consumer.Initialize(2, 9103).IsError());
    consumer.BreakLog();
    const std::string first = File("first.dat");
    const std::string second = File("second.dat");
    EXPECT_FALSE(consumer.Process(ScannedItemOf(first)).IsError());
    EXPECT_TRUE(consumer.HasLogFailed());
    EXPECT_FALSE(consumer.Process(ScannedItemOf(second)).IsError());
    EXPECT_TRUE(CTempAgentHome::Exists(second));
}
