// The delete consumer on real files: only the file the scan saw is removed, never one below an
// agent folder however the path reaches it, every selected file gets one whole, three-field line,
// every removal is on record before it happens, and a record that cannot be written stops the
// deleting. What an interrupted attempt left is settled by the next one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Base/FXErrorUtil.h"
#include "Base/FXString.h"
#include "Platform/ScanEngine/CFindFirstItem.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Scan/Brindle/CArchiveDeleteConsumer.h"
#include "Scan/Brindle/CArchiveDeleteRecovery.h"
#include "Scan/Brindle/CScanJobFileArchivingDeleteCallback.h"
#include "support/CArchiveTestTree.h"
#include "support/CTempAgentHome.h"
#include "support/ScannedItem.h"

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

// The consumer whose record files can be made unwritable (their descriptors then write to
// /dev/full, which answers ENOSPC).
class CBreakableConsumer : public CArchiveDeleteConsumer
{
public:
    using CArchiveDeleteConsumer::CArchiveDeleteConsumer;
    void BreakJournal() { Break(m_record.JournalDescriptor()); }
    void BreakLog() { Break(m_record.LogDescriptor()); }

private:
    static void Break(int fd)
    {
        const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(full, 0);
        ASSERT_EQ(fd, dup2(full, fd));
        close(full);
    }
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

// A file unchanged since the scan goes; one rewritten (also with its size and modification time
// put back), replaced, or behind a folder swapped for a link stays, with the refusal's code in its
// line, counted as changed since the scan and not as a failure. Items that are not regular files
// are neither deleted, logged nor shown to the evaluator. A name with "|" and a line feed keeps
// three fields.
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
    const std::string restored = File("restored.dat");
    const std::string replaced = File("replaced.dat");
    const std::string swapped = File("real/inner.dat");
    const std::string outside = File("elsewhere/inner.dat");
    CItemPtr rewrittenItem = ScannedItemOf(rewritten);
    CItemPtr restoredItem = ScannedItemOf(restored);
    CItemPtr replacedItem = ScannedItemOf(replaced);
    CItemPtr swappedItem = ScannedItemOf(swapped);
    CTempAgentHome::WriteFile(rewritten, std::string(5001, 'x'));
    // New data of the same size, its modification time put back: only the change time tells.
    CTempAgentHome::WriteFile(restored, std::string(5000, 'y'));
    CTempAgentHome::SetModificationTime(restored, 1000000);
    ASSERT_EQ(restoredItem->GetStatData().st_mtim.tv_sec, ScannedItemOf(restored)->GetStatData().st_mtim.tv_sec);
    ASSERT_EQ(restoredItem->GetStatData().st_size, ScannedItemOf(restored)->GetStatData().st_size);
    unlink(replaced.c_str());
    m_tree.MakeFile("replaced.dat", 5000, 1000000, 1000001);
    // The folder is swapped for a link to another folder that holds a file of the same name.
    std::filesystem::rename(m_tree.At("real"), m_tree.At("moved"));
    std::filesystem::create_directory_symlink(m_tree.At("elsewhere"), m_tree.At("real"));

    std::filesystem::create_directory(m_tree.At("folder"));
    std::filesystem::create_symlink(plain, m_tree.At("link"));
    for (const CItemPtr& item : {ScannedItemOf(plain), ScannedItemOf(odd), rewrittenItem, restoredItem, replacedItem,
                                 swappedItem, ScannedItemOf(m_tree.At("folder")), ScannedItemOf(m_tree.At("link"))})
        EXPECT_FALSE(consumer.Process(item).IsError());
    ASSERT_FALSE(consumer.Close().IsError());

    EXPECT_EQ(6, evaluator->asked.load());
    EXPECT_FALSE(CTempAgentHome::Exists(plain));
    EXPECT_FALSE(CTempAgentHome::Exists(odd));
    for (const std::string& kept : {rewritten, restored, replaced, outside, m_tree.At("moved/inner.dat"), m_tree.At("link")})
        EXPECT_TRUE(CTempAgentHome::Exists(kept)) << kept;
    EXPECT_EQ(std::string(5000, 'y'), CTempAgentHome::ReadFile(restored));
    const std::vector<LogLine> lines = ReadLog(logPath);
    ASSERT_EQ(6u, lines.size());
    EXPECT_EQ(plain, lines[0].path);
    EXPECT_EQ("0", lines[0].code);
    EXPECT_EQ(std::to_string(ScannedItemOf(outside)->GetFileSizeOnDisk()), lines[0].size);
    EXPECT_EQ(odd, lines[1].path);
    EXPECT_EQ("0", lines[1].code);
    for (size_t i = 2; i < 6; ++i)
        EXPECT_NE("0", lines[i].code) << lines[i].path;
    EXPECT_EQ(0, consumer.GetFailedRemovals());
    EXPECT_EQ((std::map<std::string, int64_t>{{CArchiveDeleteConsumer::kKeptChanged, 4}}), consumer.GetKeptCounts());
    EXPECT_EQ(6, consumer.GetCheckedFiles());
}

// An agent folder recorded however its name is spelled (through a linked ancestor, with "//" or
// "/./") protects every file below it: refused with its line and counted as "agent folder", while
// a file beside it goes.
TEST_F(ArchiveDeleteConsumerTest, NeverDeletesBelowAnAgentFolder)
{
    struct Row
    {
        const char* name;
        std::string folder;  // how the agent folder is named to the guard
    };
    const std::string agent = m_tree.At("data/agent");
    std::filesystem::create_directories(agent);
    std::filesystem::create_directory_symlink(m_tree.At("data"), m_tree.At("opt"));
    const std::string slashes = m_tree.Path() + "//data/./agent";
    const std::vector<Row> rows = {{"plain", agent}, {"linked ancestor", m_tree.At("opt/agent")}, {"slashes and dots", slashes}};
    int round = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        auto guard = std::make_shared<CArchiveDeleteGuard>();
        ASSERT_FALSE(guard->AddFolder(row.folder).IsError());
        CArchiveDeleteConsumer consumer(std::make_shared<CountingEvaluator>());
        consumer.SetGuard(guard);
        ASSERT_FALSE(consumer.Initialize(2, 9110 + round).IsError());
        const std::string name = std::to_string(++round) + ".dat";
        const std::string control = File("data/" + name);
        const std::string inside = File("data/agent/HSM/archive/" + name);
        EXPECT_FALSE(consumer.Process(ScannedItemOf(control)).IsError());
        EXPECT_FALSE(consumer.Process(ScannedItemOf(inside)).IsError());
        ASSERT_FALSE(consumer.Close().IsError());
        EXPECT_FALSE(CTempAgentHome::Exists(control));
        EXPECT_TRUE(CTempAgentHome::Exists(inside));
        const std::vector<LogLine> lines = ReadLog(consumer.GetDeleteLogFilePath());
        ASSERT_EQ(2u, lines.size());
        EXPECT_EQ("0", lines[0].code);
        EXPECT_EQ(inside, lines[1].path);
        EXPECT_NE("0", lines[1].code);
        EXPECT_EQ((std::map<std::string, int64_t>{{CArchiveDeleteConsumer::kKeptAgentFolder, 1}}), consumer.GetKeptCounts());
        EXPECT_EQ(0, consumer.GetFailedRemovals());
    }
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
    ASSERT_FALSE(consumer->Close().IsError());

    CScanJobFileArchivingDeleteCallback callback;
    long long found = 0, deleted = 0;
    unsigned long long size = 0, deletedSize = 0;
    ASSERT_FALSE(callback.GetStatsFromCollectFile(consumer->GetDeleteLogFilePath(), found, deleted, size, deletedSize).IsError());
    EXPECT_EQ(200, found);
    EXPECT_EQ(200, deleted);
    EXPECT_EQ(total, size);
    EXPECT_EQ(total, deletedSize);
    EXPECT_EQ(200u, ReadLog(consumer->GetDeleteLogFilePath()).size());
    EXPECT_EQ(200u, CTempAgentHome::ReadLines(CArchiveDeleteRecord::IntentJournalOf(consumer->GetDeleteLogFilePath())).size());
}

// A record that cannot be written stops the deleting at once, with the cause on the guard. An
// intent that cannot be written keeps its file; an outcome that cannot be written after the
// removal leaves the intent, which the next attempt settles as a deletion.
TEST_F(ArchiveDeleteConsumerTest, RecordThatCannotBeWrittenStopsDeleting)
{
    struct Row
    {
        const char* name;
        bool breakJournal;  // else the delete log
    };
    long long jobId = 9103;
    for (const Row& row : {Row{"intent journal", true}, Row{"delete log", false}})
    {
        SCOPED_TRACE(row.name);
        auto guard = std::make_shared<CArchiveDeleteGuard>();
        CBreakableConsumer consumer(std::make_shared<CountingEvaluator>());
        consumer.SetGuard(guard);
        ASSERT_FALSE(consumer.Initialize(2, ++jobId).IsError());
        const std::string log = consumer.GetDeleteLogFilePath();
        const std::string control = File(std::string(row.name) + "/control.dat");
        const std::string broken = File(std::string(row.name) + "/broken.dat");
        const std::string after = File(std::string(row.name) + "/after.dat");
        EXPECT_FALSE(consumer.Process(ScannedItemOf(control)).IsError());
        EXPECT_FALSE(CTempAgentHome::Exists(control));
        row.breakJournal ? consumer.BreakJournal() : consumer.BreakLog();
        EXPECT_FALSE(consumer.Process(ScannedItemOf(broken)).IsError());
        EXPECT_TRUE(guard->IsStopped());
        EXPECT_TRUE(FXErrorUtil::IsErrNo(guard->GetCause(), ENOSPC)) << guard->GetCause().AsString();
        EXPECT_FALSE(consumer.Process(ScannedItemOf(after)).IsError());
        EXPECT_TRUE(CTempAgentHome::Exists(after));
        EXPECT_EQ(row.breakJournal, CTempAgentHome::Exists(broken));
        FXErrorUtil::Ignore(consumer.Close(), FXLOC, "the broken descriptor cannot be synced");
        EXPECT_EQ(1u, ReadLog(log).size());

        CArchiveDeleteRecovery::SSettled settled;
        ASSERT_FALSE(CArchiveDeleteRecovery::SettleEarlierAttempts(m_home.Home() + "/JobResults/jobs/" + std::to_string(jobId),
                                                                   jobId, settled)
                         .IsError());
        const std::vector<LogLine> lines = ReadLog(log);
        ASSERT_EQ(row.breakJournal ? 1u : 2u, lines.size());
        EXPECT_EQ(row.breakJournal ? 0 : 1, settled.llRemoved);
        if (!row.breakJournal)
        {
            EXPECT_EQ(broken, lines[1].path);
            EXPECT_EQ("0", lines[1].code);
        }
    }
}

// An earlier attempt's intents without outcome lines: a file that is gone counts as deleted (code
// 0), one still there with the recorded identity as not deleted; an intent with its outcome and
// a line cut short are left alone; settling twice changes nothing more.
TEST_F(ArchiveDeleteConsumerTest, SettlesInterruptedRemovalsOnce)
{
    const long long jobId = 9120;
    const std::string folder = m_home.Home() + "/jobs9120";
    std::filesystem::create_directories(folder);
    const std::string log = folder + "/backup_9120_1.log";
    const std::string journal = CArchiveDeleteRecord::IntentJournalOf(log);
    EXPECT_EQ(folder + "/intent_9120_1.journal", journal);

    const std::string gone = File("gone.dat");
    const std::string stays = File("stays.dat");
    const std::string replaced = File("replaced.dat");
    const std::string finished = File("finished.dat");
    auto intent = [](const std::string& path) {
        struct stat status = {};
        lstat(path.c_str(), &status);
        return CArchiveDeleteRecord::IntentLine(path, 4096, status.st_dev, status.st_ino);
    };
    const std::string journalText = intent(gone) + intent(stays) + intent(replaced) + intent(finished) + "/cut|40";
    unlink(gone.c_str());
    unlink(replaced.c_str());
    File("replaced.dat");
    unlink(finished.c_str());
    CTempAgentHome::WriteFile(journal, journalText);
    // The earlier attempt's log: the finished removal, then a line it could write only in part.
    CTempAgentHome::WriteFile(log, CArchiveDeleteRecord::OutcomeLine(finished, 4096, 0) + "/x|12");

    CArchiveDeleteRecovery::SSettled settled;
    ASSERT_FALSE(CArchiveDeleteRecovery::SettleEarlierAttempts(folder, jobId, settled).IsError());
    EXPECT_EQ(2, settled.llRemoved);
    EXPECT_EQ(1, settled.llNotRemoved);
    const std::string notRemoved = std::to_string(CArchiveDeleteRecovery::NotRemovedCode());
    EXPECT_EQ((std::vector<std::string>{escapeFileName(finished) + "|4096|0",
                                        "/x|12", escapeFileName(gone) + "|4096|0", escapeFileName(stays) + "|4096|" + notRemoved,
                                        escapeFileName(replaced) + "|4096|0"}),
              CTempAgentHome::ReadLines(log));

    CScanJobFileArchivingDeleteCallback callback;
    long long found = 0, deleted = 0;
    unsigned long long size = 0, deletedSize = 0;
    ASSERT_FALSE(callback.GetStatsFromCollectFile(log, found, deleted, size, deletedSize).IsError());
    EXPECT_EQ(3, deleted);

    const std::string before = CTempAgentHome::ReadFile(log);
    settled = CArchiveDeleteRecovery::SSettled();
    ASSERT_FALSE(CArchiveDeleteRecovery::SettleEarlierAttempts(folder, jobId, settled).IsError());
    EXPECT_EQ(0, settled.llRemoved + settled.llNotRemoved);
    EXPECT_EQ(before, CTempAgentHome::ReadFile(log));
}
