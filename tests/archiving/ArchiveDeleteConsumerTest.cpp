// The delete consumer on real files: only the file the scan saw is removed, never one below an
// agent folder however the path reaches it, every selected file gets one whole, three-field line,
// every removal is on record before it happens, and a record that cannot be written stops the
// deleting. What an interrupted attempt left is settled by the next one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Base/FXErrorUtil.h"
#include "Base/FXString.h"
#include "Base/FXWin32Error.h"
#include "Platform/HSM/CHsmAsideFolder.h"
#include "Platform/ScanEngine/CFindFirstItem.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Scan/Brindle/CArchiveDeleteConsumer.h"
#include "Scan/Brindle/CArchiveDeleteRecovery.h"
#include "Scan/Brindle/CArchiveLeasedRemoval.h"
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

// Another process that opens a file and holds it until Finish: 'w' for writing, 'm' mapped for
// writing with its descriptor closed, 'r' for reading. Started() returns once it has the file
// open (with bWait false the constructor does not wait, for an open that waits for a lease).
// Finish lets it write kWritten at the file's start (through its descriptor or its mapping) and
// end; true when it did all of it.
class COpener
{
public:
    static constexpr const char* kWritten = "written by the opener";

    COpener(const std::string& path, char mode, bool bWait = true)
    {
        if (pipe2(m_ready, O_CLOEXEC) != 0 || pipe2(m_finish, O_CLOEXEC) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0)
        {
            close(m_ready[0]);
            close(m_finish[1]);
            const int fd = open(path.c_str(), mode == 'r' ? O_RDONLY : O_RDWR);
            void* map = fd >= 0 && mode == 'm' ? mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
            if (fd < 0 || (mode == 'm' && (map == MAP_FAILED || close(fd) != 0)))
                _exit(1);
            if (write(m_ready[1], "r", 1) != 1)
                _exit(2);
            char byte = 0;
            if (read(m_finish[0], &byte, 1) != 0)
                _exit(3);
            const size_t length = strlen(kWritten);
            if (mode == 'w' && pwrite(fd, kWritten, length, 0) != ssize_t(length))
                _exit(4);
            if (mode == 'm' && (memcpy(map, kWritten, length) == nullptr || msync(map, 4096, MS_SYNC) != 0))
                _exit(5);
            _exit(0);
        }
        close(m_ready[1]);
        close(m_finish[0]);
        if (bWait)
            Started();
    }
    ~COpener() { Finish(); }
    // Whether it has the file open (waits for it the first time).
    bool Started()
    {
        if (!m_bStarted && m_pid > 0)
        {
            char byte = 0;
            m_bStarted = read(m_ready[0], &byte, 1) == 1;
        }
        return m_bStarted;
    }
    bool Finish()
    {
        if (m_pid <= 0)
            return false;
        close(m_finish[1]);
        close(m_ready[0]);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    int m_ready[2] = {-1, -1};
    int m_finish[2] = {-1, -1};
    pid_t m_pid = -1;
    bool m_bStarted = false;
};

struct LogLine
{
    std::string path;
    std::string size;
    std::string code;
};

// The names in a folder.
std::vector<std::string> FolderNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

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
    // Each removal's intent, then its move into the private folder, on record.
    size_t intents = 0, moves = 0, folders = 0;
    for (const std::string& line : CTempAgentHome::ReadLines(CArchiveDeleteRecord::IntentJournalOf(consumer->GetDeleteLogFilePath())))
    {
        CArchiveDeleteRecord::SIntent intent;
        std::string path, aside;
        CArchiveFileHandle asideFolder;
        intents += CArchiveDeleteRecord::ParseIntent(line, intent) ? 1 : 0;
        moves += CArchiveDeleteRecord::ParseMoved(line, path, aside) ? 1 : 0;
        folders += CArchiveDeleteRecord::ParseFolder(line, path, aside, asideFolder) && asideFolder.IsKnown() ? 1 : 0;
    }
    EXPECT_EQ(200u, intents);
    EXPECT_EQ(200u, moves);
    EXPECT_EQ(200u, folders);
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

// An earlier attempt's intents without outcome lines, settled by the file's whole identity. The
// identities are made up from the real files (a changed birth or change time stands for a new file
// that took the freed inode), so that nothing depends on how the file system hands out inodes. A
// file gone, or another file in its place, counts as deleted (code 0); the same file still there,
// or at its aside name (it gets its name back), as not deleted; an intent with its outcome line
// and a line cut short are left alone; settling twice changes nothing more.
TEST_F(ArchiveDeleteConsumerTest, DeleteLogsOfAJobComeInAttemptOrder)
{
    // Attempts are settled and counted in the order they ran: the tenth after the second.
    const std::string folder = m_home.Home() + "/jobs77";
    std::filesystem::create_directories(folder);
    for (const char* name : {"backup_77_10.log", "backup_77_2.log", "backup_77_1.log", "backup_77_010x.log",
                             "backup_770_3.log", "backup_77_.log", "backup_77_3.log.tmp"})
        std::ofstream(folder + "/" + name) << "";
    std::list<std::string> logs;
    ASSERT_FALSE(CArchiveDeleteRecord::DeleteLogsOf(folder, 77, logs).IsError());
    const std::list<std::string> expected{folder + "/backup_77_1.log", folder + "/backup_77_2.log",
                                          folder + "/backup_77_10.log"};
    EXPECT_EQ(expected, logs);
}

TEST_F(ArchiveDeleteConsumerTest, SettlesInterruptedRemovalsOnce)
{
    const long long jobId = 9120;
    const std::string folder = m_home.Home() + "/jobs9120";
    std::filesystem::create_directories(folder);
    const std::string log = folder + "/backup_9120_1.log";
    const std::string journal = CArchiveDeleteRecord::IntentJournalOf(log);
    EXPECT_EQ(folder + "/intent_9120_1.journal", journal);
    auto IdentityOf = [](const std::string& path) {
        CArchiveFileIdentity identity;
        EXPECT_FALSE(CArchiveFileIdentity::Of(AT_FDCWD, path, identity).IsError()) << path;
        return identity;
    };
    auto Intent = [](const std::string& path, const CArchiveFileIdentity& identity, const std::string& aside) {
        CArchiveDeleteRecord::SIntent intent;
        intent.strPath = path;
        intent.ullSize = 4096;
        intent.identity = identity;
        intent.strAside = aside.empty() ? CHsmAsideFolder::NewName() : aside;
        return intent;
    };
    struct Row
    {
        const char* name;
        bool removed;
        bool there;  // a file is at the path afterwards
    };
    std::vector<std::pair<Row, std::string>> rows;  // with each row's journal text
    auto Add = [&](const Row& row, const std::string& text) { rows.push_back({row, text}); };
    // Intents without handles (a file system that gives none): the file cannot be asked, so a
    // removal took place only where its move is on record.
    auto Moved = [&](const std::string& path, const CArchiveFileIdentity& identity) {
        const CArchiveDeleteRecord::SIntent intent = Intent(path, identity, "");
        return CArchiveDeleteRecord::IntentLine(intent) + CArchiveDeleteRecord::MovedLine(intent);
    };
    {
        const std::string path = File("gone.dat");
        const CArchiveFileIdentity identity = IdentityOf(path);
        unlink(path.c_str());
        Add({"gone", true, false}, Moved(path, identity));
    }
    {
        // Killed once its private folder was made: it never got there, whatever became of it.
        const std::string path = File("notmoved.dat");
        const CArchiveFileIdentity identity = IdentityOf(path);
        unlink(path.c_str());
        Add({"gone, its move not on record", false, false}, CArchiveDeleteRecord::IntentLine(Intent(path, identity, "")));
    }
    {
        // The same inode, born later: another file.
        const std::string path = File("newfile.dat");
        CArchiveFileIdentity identity = IdentityOf(path);
        identity.btime.tv_sec -= 100;
        identity.ctime.tv_sec -= 100;
        Add({"a new file took its inode", true, true}, Moved(path, identity));
    }
    {
        const std::string path = File("stays.dat");
        Add({"still there", false, true}, CArchiveDeleteRecord::IntentLine(Intent(path, IdentityOf(path), "")));
    }
    {
        // Changed since (chmod after the kill), its move not on record: not removed, with or
        // without birth times.
        const std::string path = File("chmodded.dat");
        CArchiveFileIdentity identity = IdentityOf(path);
        identity.ctime.tv_sec -= 100;
        Add({"changed since", false, true}, CArchiveDeleteRecord::IntentLine(Intent(path, identity, "")));
    }
    {
        const std::string path = File("nobirth.dat");
        CArchiveFileIdentity identity = IdentityOf(path);
        identity.bBirth = false;
        identity.ctime.tv_sec -= 100;
        Add({"no birth time, another change time", true, true}, Moved(path, identity));
    }
    {
        // Killed with the file moved aside: it gets its name back.
        const std::string path = File("aside.dat");
        const CArchiveFileIdentity identity = IdentityOf(path);
        ASSERT_EQ(0, rename(path.c_str(), m_tree.At(".skerro-removing.00000000000000a1").c_str()));
        Add({"moved aside", false, true},
            CArchiveDeleteRecord::IntentLine(Intent(path, identity, ".skerro-removing.00000000000000a1")));
    }
    {
        // Its name put back after a kept line: the moves moved its change time, which, without
        // birth times, would make it another file.
        const std::string path = File("putback.dat");
        CArchiveDeleteRecord::SIntent intent = Intent(path, IdentityOf(path), "");
        intent.identity.bBirth = false;
        ASSERT_EQ(0, rename(path.c_str(), m_tree.At("moved.tmp").c_str()));
        ASSERT_EQ(0, rename(m_tree.At("moved.tmp").c_str(), path.c_str()));
        Add({"kept line", false, true}, CArchiveDeleteRecord::IntentLine(intent) + CArchiveDeleteRecord::KeptLine(intent));
    }
    {
        const std::string path = File("oldthere.dat");
        struct stat status = {};
        lstat(path.c_str(), &status);
        Add({"four fields, still there", false, true}, CArchiveDeleteRecord::IntentLine(path, 4096, status.st_dev, status.st_ino));
    }
    {
        const std::string path = File("oldgone.dat");
        struct stat status = {};
        lstat(path.c_str(), &status);
        unlink(path.c_str());
        Add({"four fields, gone", true, false}, CArchiveDeleteRecord::IntentLine(path, 4096, status.st_dev, status.st_ino));
    }
    const std::string finished = File("finished.dat");
    const std::string finishedIntent = CArchiveDeleteRecord::IntentLine(Intent(finished, IdentityOf(finished), ""));
    unlink(finished.c_str());

    std::string journalText = finishedIntent;
    for (const auto& row : rows)
        journalText += row.second;
    CTempAgentHome::WriteFile(journal, journalText + "/cut|40");
    // The earlier attempt's log: the finished removal, then a line it could write only in part.
    CTempAgentHome::WriteFile(log, CArchiveDeleteRecord::OutcomeLine(finished, 4096, 0) + "/x|12");

    CArchiveDeleteRecovery::SSettled settled;
    ASSERT_FALSE(CArchiveDeleteRecovery::SettleEarlierAttempts(folder, jobId, settled).IsError());
    // The finished removal's line, the line cut short (ended now), then one line per settled intent.
    const std::vector<std::string> raw = CTempAgentHome::ReadLines(log);
    ASSERT_EQ(rows.size() + 2, raw.size());
    EXPECT_EQ(CArchiveDeleteRecord::OutcomeLine(finished, 4096, 0), raw[0] + "\n");
    EXPECT_EQ("/x|12", raw[1]);
    int64_t removed = 0;
    for (size_t n = 0; n < rows.size(); ++n)
    {
        const Row& row = rows[n].first;
        SCOPED_TRACE(row.name);
        const std::string path = decodeFileName(rows[n].second.substr(0, rows[n].second.find('|')));
        // Without a handle, whether a file moved in had other names cannot be told: no bytes freed.
        const uint64_t size = rows[n].second.find("|moved|") != std::string::npos ? 0 : 4096;
        EXPECT_EQ(CArchiveDeleteRecord::OutcomeLine(path, size, row.removed ? 0 : CArchiveDeleteRecovery::NotRemovedCode()),
                  raw[n + 2] + "\n");
        EXPECT_EQ(row.there, CTempAgentHome::Exists(path)) << path;
        removed += row.removed ? 1 : 0;
    }
    EXPECT_EQ(removed, settled.llRemoved);
    EXPECT_EQ(int64_t(rows.size()) - removed, settled.llNotRemoved);
    EXPECT_FALSE(CTempAgentHome::Exists(m_tree.At(".skerro-removing.00000000000000a1")));
    EXPECT_EQ(5000u, CTempAgentHome::ReadFile(m_tree.At("aside.dat")).size());

    CScanJobFileArchivingDeleteCallback callback;
    long long found = 0, deleted = 0;
    unsigned long long size = 0, deletedSize = 0;
    ASSERT_FALSE(callback.GetStatsFromCollectFile(log, found, deleted, size, deletedSize).IsError());
    EXPECT_EQ(removed + 1, deleted);

    const std::string before = CTempAgentHome::ReadFile(log);
    settled = CArchiveDeleteRecovery::SSettled();
    ASSERT_FALSE(CArchiveDeleteRecovery::SettleEarlierAttempts(folder, jobId, settled).IsError());
    EXPECT_EQ(0, settled.llRemoved + settled.llNotRemoved);
    EXPECT_EQ(before, CTempAgentHome::ReadFile(log));
}

// Killed with the file moved aside while another file took its name: the removal the intent
// announced is finished when the file aside is still the one judged (unchanged but for the change
// time the move moved, open nowhere) and recorded as removed under the path judged; a file written
// to since, one a process has open, or one the attempt recorded as kept stays under the aside
// name with the code of why. The file that took the name keeps it and its data in every case.
TEST_F(ArchiveDeleteConsumerTest, FileAsideWhoseNameWasTakenIsRemovedAsItsIntentSaid)
{
    struct Row
    {
        const char* name;
        std::function<void(const std::string& aside, CArchiveDeleteRecord::SIntent& intent)> change;
        bool kept;
        int code;
    };
    std::unique_ptr<COpener> opener;
    const Row rows[] = {
        {"unchanged", [](const std::string&, CArchiveDeleteRecord::SIntent&) {}, false, 0},
        {"written to since",
         [](const std::string& aside, CArchiveDeleteRecord::SIntent&) { CTempAgentHome::WriteFile(aside, std::string(5000, 'w')); },
         false, int(FXErrorUtil::ErrorErrNo(FXLOC, ESTALE).GetErrorCode())},
        {"open in another process",
         [&](const std::string& aside, CArchiveDeleteRecord::SIntent&) {
             opener.reset(new COpener(aside, 'r'));
             EXPECT_TRUE(opener->Started());
         },
         false, int(FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kSharingViolation).GetErrorCode())},
        {"kept by the attempt", [](const std::string&, CArchiveDeleteRecord::SIntent&) {}, true,
         CArchiveDeleteRecovery::NotRemovedCode()},
    };
    long long jobId = 9121;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::string folder = m_home.Home() + "/jobs" + std::to_string(++jobId);
        std::filesystem::create_directories(folder);
        const std::string log = folder + "/backup_" + std::to_string(jobId) + "_1.log";
        const std::string path = File(std::to_string(jobId) + "/taken.dat");
        CArchiveDeleteRecord::SIntent intent;
        intent.strPath = path;
        intent.ullSize = 4096;
        ASSERT_FALSE(CArchiveFileIdentity::Of(AT_FDCWD, path, intent.identity).IsError());
        intent.strAside = CHsmAsideFolder::NewName();
        const std::string aside = m_tree.At(std::to_string(jobId) + "/" + intent.strAside);
        ASSERT_EQ(0, rename(path.c_str(), aside.c_str()));
        CTempAgentHome::WriteFile(path, "a new file under the old name");
        row.change(aside, intent);
        CTempAgentHome::WriteFile(CArchiveDeleteRecord::IntentJournalOf(log),
                                  CArchiveDeleteRecord::IntentLine(intent) + (row.kept ? CArchiveDeleteRecord::KeptLine(intent) : ""));
        CTempAgentHome::WriteFile(log, "");

        CArchiveDeleteRecovery::SSettled settled;
        ASSERT_FALSE(CArchiveDeleteRecovery::SettleEarlierAttempts(folder, jobId, settled).IsError());
        opener.reset();
        EXPECT_EQ(row.code == 0 ? 1 : 0, settled.llRemoved);
        EXPECT_EQ(row.code == 0 ? 0 : 1, settled.llNotRemoved);
        EXPECT_EQ("a new file under the old name", CTempAgentHome::ReadFile(path));
        EXPECT_EQ(row.code != 0, CTempAgentHome::Exists(aside));
        EXPECT_EQ((std::vector<std::string>{CArchiveDeleteRecord::OutcomeLine(path, 4096, row.code).substr(
                      0, CArchiveDeleteRecord::OutcomeLine(path, 4096, row.code).size() - 1)}),
                  CTempAgentHome::ReadLines(log));
    }
}

// Killed after the move took a file saved over the name after the last check, before that file
// got its name back: the file at the aside name is not the intent's, so it gets the name back,
// untouched, and the intent's file counts as replaced (ESTALE), not removed. Its name taken again
// meanwhile, it stays aside and nothing is overwritten.
TEST_F(ArchiveDeleteConsumerTest, FileSavedOverAndMovedAsideGetsItsNameBack)
{
    long long jobId = 9140;
    for (const bool bTaken : {false, true})
    {
        SCOPED_TRACE(bTaken ? "its name taken again" : "its name free");
        const std::string folder = m_home.Home() + "/jobs" + std::to_string(++jobId);
        std::filesystem::create_directories(folder);
        const std::string log = folder + "/backup_" + std::to_string(jobId) + "_1.log";
        const std::string path = File(std::to_string(jobId) + "/saved.dat");
        CArchiveDeleteRecord::SIntent intent;
        intent.strPath = path;
        intent.ullSize = 4096;
        ASSERT_FALSE(CArchiveFileIdentity::Of(AT_FDCWD, path, intent.identity).IsError());
        intent.strAside = CHsmAsideFolder::NewName();
        const std::string aside = m_tree.At(std::to_string(jobId) + "/" + intent.strAside);
        // The editor's save lands, then the move takes the saved file.
        CTempAgentHome::WriteFile(path + ".new", "the saved file");
        ASSERT_EQ(0, rename((path + ".new").c_str(), path.c_str()));
        ASSERT_EQ(0, rename(path.c_str(), aside.c_str()));
        if (bTaken)
            CTempAgentHome::WriteFile(path, "saved once more");
        CTempAgentHome::WriteFile(CArchiveDeleteRecord::IntentJournalOf(log), CArchiveDeleteRecord::IntentLine(intent));
        CTempAgentHome::WriteFile(log, "");

        CArchiveDeleteRecovery::SSettled settled;
        ASSERT_FALSE(CArchiveDeleteRecovery::SettleEarlierAttempts(folder, jobId, settled).IsError());
        EXPECT_EQ(0, settled.llRemoved);
        EXPECT_EQ(1, settled.llNotRemoved);
        EXPECT_EQ(bTaken ? "saved once more" : "the saved file", CTempAgentHome::ReadFile(path));
        EXPECT_EQ(bTaken, CTempAgentHome::Exists(aside));
        if (bTaken)
            EXPECT_EQ("the saved file", CTempAgentHome::ReadFile(aside));
        const std::string line = CArchiveDeleteRecord::OutcomeLine(path, 4096, int(FXErrorUtil::ErrorErrNo(FXLOC, ESTALE).GetErrorCode()));
        EXPECT_EQ(std::vector<std::string>{line.substr(0, line.size() - 1)}, CTempAgentHome::ReadLines(log));
    }
}

// A file under a removal's aside name (left by a removal that was cut off) is never removed as
// an ordinary file, whatever the rules say: it stays, its line is a refusal counted as changed
// since the scan. A file beside it goes.
TEST_F(ArchiveDeleteConsumerTest, FileUnderAnAsideNameIsNeverRemovedAsAnOrdinaryFile)
{
    CArchiveDeleteConsumer consumer(std::make_shared<CountingEvaluator>());
    ASSERT_FALSE(consumer.Initialize(2, 9150).IsError());
    const std::string control = File("9150/control.dat");
    const std::string aside = File("9150/" + CHsmAsideFolder::NewName());
    for (const std::string& path : {control, aside})
        EXPECT_FALSE(consumer.Process(ScannedItemOf(path)).IsError());
    ASSERT_FALSE(consumer.Close().IsError());
    EXPECT_FALSE(CTempAgentHome::Exists(control));
    EXPECT_EQ(5000u, CTempAgentHome::ReadFile(aside).size());
    const std::vector<LogLine> lines = ReadLog(consumer.GetDeleteLogFilePath());
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("0", lines[0].code);
    EXPECT_EQ(aside, lines[1].path);
    EXPECT_EQ(std::to_string(FXErrorUtil::ErrorErrNo(FXLOC, ESTALE).GetErrorCode()), lines[1].code);
    EXPECT_EQ((std::map<std::string, int64_t>{{CArchiveDeleteConsumer::kKeptChanged, 1}}), consumer.GetKeptCounts());
}

// A journal of another job is read by whichever delete job comes next: one that names as "moved
// aside" a file no removal moved aside (any name but the removal's own aside names) moves
// nothing. The file keeps its name and data, nothing appears under the intent's name. A file
// under a real aside name beside them gets its name back (the control).
TEST_F(ArchiveDeleteConsumerTest, JournalNamingAnotherFileAsAsideMovesNothing)
{
    const std::string folder = m_home.Home() + "/jobs9122";
    std::filesystem::create_directories(folder);
    const std::string log = folder + "/backup_9122_1.log";
    auto IntentFor = [](const std::string& path, const std::string& file, const std::string& aside) {
        CArchiveDeleteRecord::SIntent intent;
        intent.strPath = path;
        intent.ullSize = 5000;
        EXPECT_FALSE(CArchiveFileIdentity::Of(AT_FDCWD, file, intent.identity).IsError()) << file;
        intent.strAside = aside;
        return intent;
    };
    const std::string control = File("control.dat");
    const std::string controlAside = CHsmAsideFolder::NewName();
    ASSERT_EQ(0, rename(control.c_str(), m_tree.At(controlAside).c_str()));
    std::string journal = CArchiveDeleteRecord::IntentLine(IntentFor(control, m_tree.At(controlAside), controlAside));
    const char* const forged[] = {"keep.txt", ".skerro-removing.", ".skerro-removing.00000000000000zz",
                                  ".skerro-removing.00000000000000a1x", ".skerro-removing.00000000000000A1"};
    for (const char* name : forged)
    {
        File(name);
        journal += CArchiveDeleteRecord::IntentLine(IntentFor(m_tree.At(std::string("moved-") + name), m_tree.At(name), name));
    }
    CTempAgentHome::WriteFile(CArchiveDeleteRecord::IntentJournalOf(log), journal);
    CTempAgentHome::WriteFile(log, "");

    CArchiveDeleteRecovery::SSettled settled;
    ASSERT_FALSE(CArchiveDeleteRecovery::SettleEarlierAttempts(folder, 9122, settled).IsError());
    EXPECT_EQ(5000u, CTempAgentHome::ReadFile(control).size()) << "the control gets its name back";
    EXPECT_FALSE(CTempAgentHome::Exists(m_tree.At(controlAside)));
    for (const char* name : forged)
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(5000u, CTempAgentHome::ReadFile(m_tree.At(name)).size());
        EXPECT_FALSE(CTempAgentHome::Exists(m_tree.At(std::string("moved-") + name)));
    }
}

// A file opened or mapped by another process after the scan saw it (a writer that holds it, a
// writer whose mapping outlives its descriptor, a reader) is kept as "opened since the scan",
// with its line; the writer's data is there afterwards. A file beside it, closed, goes.
TEST_F(ArchiveDeleteConsumerTest, KeepsAFileOpenedSinceTheScan)
{
    struct Row
    {
        const char* name;
        char mode;  // see COpener
    };
    long long jobId = 9130;
    for (const Row& row : {Row{"writer", 'w'}, Row{"mapped, descriptor closed", 'm'}, Row{"reader", 'r'}})
    {
        SCOPED_TRACE(row.name);
        CArchiveDeleteConsumer consumer(std::make_shared<CountingEvaluator>());
        ASSERT_FALSE(consumer.Initialize(2, ++jobId).IsError());
        const std::string control = File(std::to_string(jobId) + "/control.dat");
        const std::string opened = File(std::to_string(jobId) + "/opened.dat");
        const CItemPtr controlItem = ScannedItemOf(control);
        const CItemPtr openedItem = ScannedItemOf(opened);
        COpener opener(opened, row.mode);
        ASSERT_TRUE(opener.Started());
        EXPECT_FALSE(consumer.Process(controlItem).IsError());
        EXPECT_FALSE(consumer.Process(openedItem).IsError());
        ASSERT_TRUE(opener.Finish());
        ASSERT_FALSE(consumer.Close().IsError());

        EXPECT_FALSE(CTempAgentHome::Exists(control));
        ASSERT_TRUE(CTempAgentHome::Exists(opened));
        if (row.mode != 'r')
        {
            EXPECT_EQ(0u, CTempAgentHome::ReadFile(opened).find(COpener::kWritten));
        }
        const std::vector<LogLine> lines = ReadLog(consumer.GetDeleteLogFilePath());
        ASSERT_EQ(2u, lines.size());
        EXPECT_EQ("0", lines[0].code);
        EXPECT_EQ(opened, lines[1].path);
        EXPECT_NE("0", lines[1].code);
        EXPECT_EQ((std::map<std::string, int64_t>{{CArchiveDeleteConsumer::kKeptOpen, 1}}), consumer.GetKeptCounts());
        EXPECT_EQ(0, consumer.GetFailedRemovals());
    }
}

// The removal with its lease held: a writer that opens the file after the last check waits for
// the lease; once the name is moved aside that wait shows, the caller records that the file stays,
// the name is put back, and the writer's open goes through on the file with its data. Without a
// writer the same steps remove the file and leave no aside name.
TEST_F(ArchiveDeleteConsumerTest, WriterWaitingForTheLeaseKeepsTheFile)
{
    struct Row
    {
        const char* name;
        bool writer;
    };
    int n = 0;
    for (const Row& row : {Row{"no writer", false}, Row{"writer waits for the lease", true}})
    {
        SCOPED_TRACE(row.name);
        const std::string path = File("lease" + std::to_string(++n) + ".dat");
        auto_handle folder(open(m_tree.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(folder.is_valid());
        const std::string name = path.substr(path.rfind('/') + 1);
        CArchiveLeasedRemoval removal(folder.get(), name, path);
        ASSERT_FALSE(removal.Open().IsError());
        ASSERT_FALSE(removal.TakeLease().IsError());
        ASSERT_TRUE(removal.IsLeased()) << "this file system grants leases";
        ASSERT_FALSE(removal.CheckUnchanged().IsError());
        std::unique_ptr<COpener> writer;
        if (row.writer)
        {
            // The writer's open waits for the lease; its pending break is the latch.
            writer.reset(new COpener(path, 'w', false));
            for (int spins = 0; fcntl(removal.Descriptor(), F_GETLEASE) == F_WRLCK; ++spins)
            {
                ASSERT_LT(spins, 100000000) << "the writer never reached the lease";
                sched_yield();
            }
        }
        bool bRecorded = false;
        CZuError error = removal.Remove([&]() {
            bRecorded = true;
            return CZuError::Success();
        });
        EXPECT_EQ(row.writer, CArchiveLeasedRemoval::IsOpenError(error)) << error.AsString();
        EXPECT_EQ(row.writer, bRecorded);
        EXPECT_FALSE(CTempAgentHome::Exists(m_tree.At(removal.AsideName())));
        EXPECT_EQ(row.writer, CTempAgentHome::Exists(path));
        if (writer)
        {
            ASSERT_TRUE(writer->Started());
            ASSERT_TRUE(writer->Finish());
            EXPECT_EQ(0u, CTempAgentHome::ReadFile(path).find(COpener::kWritten));
        }
    }
}

// What the move aside took is checked before anything is unlinked, for a file and for a stub
// alike: after the last check (lease held, name and descriptor unchanged) a new file saved over
// the name (an editor's rename, which breaks no lease), a hard link of another file renamed over
// it, or the file's own times set back by name (no open, no lease break) keep it: the caller
// records that it stays, the file under the name keeps it with its data, the answer is ESTALE and
// no aside name is left. The file renamed away and back (the same inode, unchanged) is the one
// judged and goes, as does the control that nothing touches.
TEST_F(ArchiveDeleteConsumerTest, RemovalTakesOnlyTheFileItChecked)
{
    struct Row
    {
        const char* name;
        // Acts on the name after the last check; answers the data then under the name (empty: the
        // judged file's).
        std::function<std::string(const std::string& path)> act;
        bool removed;
    };
    const std::vector<Row> rows = {
        {"nothing (the control)", [](const std::string&) { return std::string(); }, true},
        {"renamed away and back",
         [](const std::string& path) {
             EXPECT_EQ(0, rename(path.c_str(), (path + ".away").c_str()));
             EXPECT_EQ(0, rename((path + ".away").c_str(), path.c_str()));
             return std::string();
         },
         true},
        {"saved over",
         [](const std::string& path) {
             CTempAgentHome::WriteFile(path + ".saving", "saved by the editor");
             EXPECT_EQ(0, rename((path + ".saving").c_str(), path.c_str()));
             return std::string("saved by the editor");
         },
         false},
        {"a hard link of another file renamed over it",
         [](const std::string& path) {
             const std::string other = path + ".other";
             CTempAgentHome::WriteFile(other, "another file");
             EXPECT_EQ(0, link(other.c_str(), (path + ".link").c_str()));
             EXPECT_EQ(0, rename((path + ".link").c_str(), path.c_str()));
             return std::string("another file");
         },
         false},
        {"its modification time set by name",
         [](const std::string& path) {
             CTempAgentHome::SetModificationTime(path, 2000000);
             return std::string();
         },
         false},
    };
    int n = 0;
    for (const CArchiveLeasedRemoval::EKind kind : {CArchiveLeasedRemoval::eFile, CArchiveLeasedRemoval::eStub})
        for (const Row& row : rows)
        {
            SCOPED_TRACE(std::string(kind == CArchiveLeasedRemoval::eFile ? "file: " : "stub: ") + row.name);
            const std::string sub = "act" + std::to_string(++n);
            const std::string path = File(sub + "/judged.dat");
            const std::string judged = CTempAgentHome::ReadFile(path);
            auto_handle folder(open(m_tree.At(sub).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            ASSERT_TRUE(folder.is_valid());
            CArchiveLeasedRemoval removal(folder.get(), "judged.dat", path, kind);
            ASSERT_FALSE(removal.Open().IsError());
            ASSERT_FALSE(removal.TakeLease().IsError());
            ASSERT_FALSE(removal.CheckUnchanged().IsError());
            std::string after = row.act(path);
            if (after.empty())
                after = judged;
            bool bRecorded = false;
            CZuError error = removal.Remove([&]() {
                bRecorded = true;
                return CZuError::Success();
            });
            EXPECT_EQ(row.removed, !error.IsError()) << error.AsString();
            EXPECT_EQ(!row.removed, FXErrorUtil::IsErrNo(error, ESTALE)) << error.AsString();
            EXPECT_EQ(!row.removed, bRecorded);
            EXPECT_EQ(!row.removed, CTempAgentHome::Exists(path));
            if (!row.removed)
                EXPECT_EQ(after, CTempAgentHome::ReadFile(path));
            for (const std::string& left : FolderNames(m_tree.At(sub)))
                EXPECT_FALSE(CHsmAsideFolder::IsName(left)) << left;
        }
}
