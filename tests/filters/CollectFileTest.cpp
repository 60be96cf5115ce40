/*
 * Checks the writers of collect files, which hold one text line for each item of a scan. Lines go
 * in as item objects through Process, as start and path through AddItemEntry, or ready-made
 * through the raw calls, while the writer keeps counts of items, bytes and folders. Close, or the
 * destructor of an open flat writer, puts the content under the final name, so the tests read a
 * file back only after that and compare it with the counts. Refused input, reopening, sharing
 * between threads and a full disk are covered too.
 */
#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Platform/ScanEngine/CBasicCollectFile.h"
#include "Platform/ScanEngine/CUnixFlatCollectFile.h"
#include "Platform/ScanEngine/CUnixThreadFlatCollectFile.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "support/CTempAgentHome.h"

namespace
{
// A folder of its own for each test. Declare it before the writers that use it: locals are
// destroyed in reverse order, so a writer still open can finish before its folder goes.
class CTempFolder
{
public:
    CTempFolder()
    {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/skerro_collect_XXXXXX";
        m_path = mkdtemp(pattern);
    }
    ~CTempFolder()
    {
        // Tests make sub-folders too: the whole tree goes.
        std::error_code ec;
        // The overload with an error code reports a failure through ec and does not throw it out
        // of the destructor.
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ec);
    }
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    size_t EntryCount() const { return CTempAgentHome::ListNames(m_path).size(); }

private:
    std::string m_path;
};

// A file that cannot be opened reads as "", the same as an empty one, so a test that must tell
// them apart has to check that the file exists.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Splits at line feeds and drops them. Text after the last one is reported as a failure and not
// returned: "a\nb" gives only "a", with start at 2 and the size at 3.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    EXPECT_EQ(start, text.size()) << "the file must end with a complete line";
    return lines;
}

// Builds an item from made-up stat data, so no such file needs to exist. The type bits in the mode
// tell a folder from a regular file.
CItemPtr MakeItem(const std::string& path, bool folder, uint64_t size)
{
    struct stat st = {};
    st.st_mode = folder ? (S_IFDIR | 0750) : (S_IFREG | 0640);
    st.st_size = off_t(size);
    CItemPtr item = std::make_shared<CItem>(CBagPtr(), path);
    item->SetStatData(st);
    return item;
}

TEST(CollectFile, SharedByThreadsLinesDecodeAndCountersAreExact)
{
    CTempFolder folder;
    const std::string name = folder.File("CollectInc1.qdf");
    auto writer = std::make_shared<CUnixThreadFlatCollectFile>(0, name, "w");
    ASSERT_TRUE(writer->IsOpen());
    EXPECT_NE(0, access(name.c_str(), F_OK)) << "nothing appears under the final name before Close";

    const int kThreads = 8, kPerThread = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
            {
                // The name holds the field separator, a line feed, the escape character and a byte
                // that is not valid UTF-8. Each must survive the escaping, or the line would split
                // or decode to another path.
                std::string path = "/vol/t" + std::to_string(t) + "/odd|\nname " + std::to_string(i) + "%\xff";
                CZuError e = (i % 10 == 0) ? writer->Process(MakeItem(path, true, 0))
                                           : writer->Process(MakeItem(path, false, uint64_t(i)));
                // A failed ASSERT leaves only this lambda, so the other threads run on and are
                // still joined.
                ASSERT_FALSE(e.IsError()) << e.AsString();
            }
            // A raw line is not escaped by the writer, so the caller does it; the line feed in
            // this path would otherwise end the line early.
            std::string raw = "??d" + escapeFileName("/deleted\n" + std::to_string(t));
            ASSERT_FALSE(writer->RawWriteItem(raw, 0).IsError());
        });
    for (std::thread& th : threads)
        th.join();

    // The expected values are worked out apart from the writer. Files of one thread add up to
    // 124750 - 12250 = 112500 bytes, which makes 900000 for eight threads, along with 400 folders.
    uint64_t expectedSize = 0, expectedFolders = 0;
    std::map<std::string, std::pair<bool, uint64_t>> expected;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kPerThread; ++i)
        {
            bool isFolder = i % 10 == 0;
            std::string path = "/vol/t" + std::to_string(t) + "/odd|\nname " + std::to_string(i) + "%\xff";
            expected[path] = {isFolder, isFolder ? 0 : uint64_t(i)};
            expectedSize += isFolder ? 0 : uint64_t(i);
            expectedFolders += isFolder;
        }
    // Folders and raw lines count as items too: 8 * 500 + 8 = 4008.
    EXPECT_EQ(uint64_t(kThreads * kPerThread + kThreads), writer->getProcessedItemsCount());
    EXPECT_EQ(expectedSize, writer->getTotalDataSize());
    EXPECT_EQ(expectedFolders, writer->getTotalFolderCount());
    // Taken while the writer is open and compared below with the size of the finished file, so the
    // position must cover all bytes handed over.
    const uint64_t written = writer->tellp();
    ASSERT_FALSE(writer->Close().IsError());
    EXPECT_FALSE(writer->IsOpen());
    EXPECT_FALSE(writer->Close().IsError()) << "closing twice is harmless";

    std::string text = ReadAll(name);
    EXPECT_EQ(written, text.size());
    struct stat st;
    ASSERT_EQ(0, stat(name.c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 0777);
    EXPECT_EQ(1u, folder.EntryCount()) << "no temporary file is left behind";

    size_t deleted = 0;
    // Threads mix their lines in no fixed order, so each line is looked up by its decoded path and
    // not by its place.
    for (const std::string& line : Lines(text))
    {
        if (line.compare(0, 3, "??d") == 0)
        {
            ++deleted;
            EXPECT_EQ(0u, decodeFileName(line.substr(3)).find("/deleted\n"));
            continue;
        }
        std::string start, path;
        bool hasSize = false;
        uint64_t size = 0;
        ASSERT_TRUE(CCollectLineCodec::ParseItemLine(line, start, path, hasSize, size));
        EXPECT_EQ("*??", start);
        auto it = expected.find(path);
        ASSERT_NE(expected.end(), it) << line;
        // Only a file's line carries a size. For a folder, size keeps the 0 it was set to above,
        // which is what the map holds for it.
        EXPECT_EQ(!it->second.first, hasSize) << line;
        EXPECT_EQ(it->second.second, size);
        // Erasing catches both kinds of error: a line written twice is not found the second time,
        // and an item never written is left over at the end.
        expected.erase(it);
    }
    EXPECT_TRUE(expected.empty()) << expected.size() << " items missing";
    EXPECT_EQ(size_t(kThreads), deleted);
}

TEST(CollectFile, OpenModesCountersAndAppend)
{
    CTempFolder folder;
    const std::string name = folder.File("CollectTot2.qdf");
    {
        CUnixFlatCollectFile writer(0, name, "w");
        ASSERT_FALSE(writer.RawWriteItem("*?" "?/a|10", 10).IsError());
        ASSERT_FALSE(writer.RawWriteItem("*?" "?/b\n", 0).IsError()); // a line feed is not doubled
        // Raises the folder count alone: the item count below stays at the two lines written.
        writer.IncrementProcessedFolderCount();
        EXPECT_EQ(2u, writer.getProcessedItemsCount());
        ASSERT_FALSE(writer.Close().IsError());
        const size_t committed = ReadAll(name).size();

        // Reopening with "a" keeps the content and the counts.
        ASSERT_FALSE(writer.Open("a").IsError());
        // Appending goes on from the end of the committed content, here 9 + 6 = 15 bytes.
        EXPECT_EQ(committed, writer.tellp());
        ASSERT_FALSE(writer.RawWriteItem("*?" "?/c|5", 5).IsError());
        ASSERT_FALSE(writer.Close().IsError());
        EXPECT_EQ("*?" "?/a|10\n*?" "?/b\n*?" "?/c|5\n", ReadAll(name));
        EXPECT_EQ(3u, writer.getProcessedItemsCount());
        EXPECT_EQ(15u, writer.getTotalDataSize());
        EXPECT_EQ(1u, writer.getTotalFolderCount());

        // Reopening with "w" starts empty and counts from 0.
        ASSERT_FALSE(writer.Open("w").IsError());
        EXPECT_EQ(0u, writer.getProcessedItemsCount());
        EXPECT_EQ(0u, writer.getTotalDataSize());
        EXPECT_EQ(0u, writer.getTotalFolderCount());
        ASSERT_FALSE(writer.RawWriteItem("*?" "?/d|1", 1).IsError());
        // Until Close the named file still holds the previous complete content.
        EXPECT_EQ("*?" "?/a|10\n*?" "?/b\n*?" "?/c|5\n", ReadAll(name));
        // Clears the counters only. The line for /d stays in the writer and is found in the file
        // after the block.
        writer.resetCounts();
        EXPECT_EQ(0u, writer.getProcessedItemsCount());
        EXPECT_EQ(name, writer.GetFileName());
        EXPECT_TRUE(writer.IsOpen());
        // A refused mode leaves the open writer as it was, since its content still arrives when
        // the destructor closes it.
        EXPECT_TRUE(writer.Open("r").IsError());
    } // the destructor closes an open writer
    EXPECT_EQ("*?" "?/d|1\n", ReadAll(name));
    EXPECT_EQ(1u, folder.EntryCount());

    CUnixFlatCollectFile closed(0, folder.File("x.qdf"), "w");
    ASSERT_FALSE(closed.Close().IsError());
    EXPECT_TRUE(closed.RawWriteItem("*?" "?/late", 0).IsError());
}

TEST(CollectFile, AppendFileCountsItsLines)
{
    CTempFolder folder;
    {
        std::ofstream part(folder.File("part.txt"), std::ios::binary);
        part << "*?" "?/x|7\n*?" "?/dir\n??D/gone\n*?" "?/y|3"; // last line without line feed
    }
    CUnixFlatCollectFile writer(0, folder.File("CollectInc3.qdf"), "w");
    ASSERT_FALSE(writer.RawAppendFile(folder.File("part.txt")).IsError());
    // A missing part is no error and adds nothing to the counts or the content.
    ASSERT_FALSE(writer.RawAppendFile(folder.File("missing.txt")).IsError());
    // All four lines count, the folder and the deleted entry with size 0, so the bytes are 7 + 3 =
    // 10.
    EXPECT_EQ(4u, writer.getProcessedItemsCount());
    EXPECT_EQ(10u, writer.getTotalDataSize());
    ASSERT_FALSE(writer.Close().IsError());
    EXPECT_EQ("*?" "?/x|7\n*?" "?/dir\n??D/gone\n*?" "?/y|3\n", ReadAll(folder.File("CollectInc3.qdf")));
}

// A FIFO, a folder or a symbolic link in place of a file the writer reads back (the part appended,
// the collect file reopened with "a") is refused at once. Run in a child with an alarm, so a
// reader that waits on the FIFO fails the test instead of hanging it.
TEST(CollectFile, ReadersRefuseWhatIsNotARegularFile)
{
    CTempFolder folder;
    {
        std::ofstream good(folder.File("good.txt"), std::ios::binary);
        good << "*?" "?/x|7\n";
    }
    ASSERT_EQ(0, mkfifo(folder.File("fifo").c_str(), 0600));
    ASSERT_EQ(0, mkdir(folder.File("dir").c_str(), 0700));
    ASSERT_EQ(0, symlink(folder.File("good.txt").c_str(), folder.File("link").c_str()));
    const std::pair<const char*, const char*> cases[] = {
        {"fifo", "FIFO"}, {"dir", "folder"}, {"link", "symbolic link"}};

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // SIGALRM ends a child that hangs, so WIFEXITED below is false. The child is needed
        // because a blocked open or read cannot be given up from within the test.
        alarm(10);
        int failures = 0;
        for (const auto& c : cases)
        {
            CUnixFlatCollectFile writer(0, folder.File("CollectInc1.qdf"), "w");
            CZuError e = writer.RawAppendFile(folder.File(c.first));
            // Adds one when the part was taken or when the error does not name what was found.
            // Three checks for each of three cases give at most 9, which fits an exit status.
            failures += !e.IsError() || e.AsString(eErrorOutputText).find(c.second) == std::string::npos;
            // The refusal must not spoil the writer: it can still be closed without an error.
            failures += writer.Close().IsError();
            CUnixFlatCollectFile reopened(0, folder.File(c.first), "a");
            e = reopened.GetOpenError();
            failures += !e.IsError() || e.AsString(eErrorOutputText).find(c.second) == std::string::npos;
        }
        // Leaves without running destructors. A return would let the child's copy of folder delete
        // the tree that the parent still reads.
        _exit(failures);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status)) << "a reader hung or crashed (signal " << WTERMSIG(status) << ")";
    EXPECT_EQ(0, WEXITSTATUS(status)) << "readers that took a non-regular file";
    // Nothing was written through the link.
    EXPECT_EQ("*?" "?/x|7\n", ReadAll(folder.File("good.txt")));
}

TEST(CollectFile, BasicCollectEntries)
{
    CTempFolder folder;
    CBasicCollectFile file(folder.File("Collect.qdf"));
    ASSERT_FALSE(file.OpenOutputFile(true).IsError());
    ASSERT_FALSE(file.AddItemEntry("?*?", "/m/dir", true, 0).IsError());
    ASSERT_FALSE(file.Process(MakeItem("/m/dir/f|1", false, 42)).IsError());
    ASSERT_FALSE(file.RawWriteLine("??CD").IsError());
    // The start has two characters here where the accepted ones have three; the entry is refused
    // and not counted.
    EXPECT_TRUE(file.AddItemEntry("**", "/m/x", false, 1).IsError());
    file.SetPathMaximumLength(4);
    // The path has 11 characters against a limit of 4.
    EXPECT_TRUE(file.AddItemEntry("*??", "/m/too-long", false, 1).IsError());
    file.SetPathMaximumLength(0);
    file.SetAllowFolders(false, false);
    // A folder that is not allowed is passed over without an error, a line or a count.
    ASSERT_FALSE(file.Process(MakeItem("/m/skipped", true, 0)).IsError());
    // One folder and one file: the raw line, the two refused entries and the skipped folder do not
    // count.
    EXPECT_EQ(2u, file.getProcessedItemsCount());
    EXPECT_EQ(1u, file.GetCountedFoldersWritten());
    EXPECT_EQ(42u, file.getTotalDataSize());
    ASSERT_FALSE(file.Close().IsError());
    // The bar in the name is written as %7C, so the plain bar can only be the one before the size.
    EXPECT_EQ("?*?/m/dir\n*?" "?/m/dir/f%7C1|42\n??CD\n", ReadAll(folder.File("Collect.qdf")));
}

// A file system that fills up: a small tmpfs when one can be mounted, else a file-size limit.
class CFullFileSystem
{
public:
    CFullFileSystem()
    {
        char pattern[] = "/tmp/skerro_full_XXXXXX";
        m_path = mkdtemp(pattern);
        m_mounted = mount("tmpfs", m_path.c_str(), "tmpfs", 0, "size=64k,mode=0700") == 0;
        if (!m_mounted)
        {
            getrlimit(RLIMIT_FSIZE, &m_oldLimit);
            struct rlimit limit = m_oldLimit;
            // Only the soft limit is lowered, so the destructor can raise it again without
            // privileges. It holds for the whole process while the object lives.
            limit.rlim_cur = 64 * 1024;
            // By default SIGXFSZ kills the process; when it is ignored, the write fails with EFBIG
            // and the writer can report it.
            m_oldHandler = signal(SIGXFSZ, SIG_IGN);
            m_limited = setrlimit(RLIMIT_FSIZE, &limit) == 0;
        }
    }
    // The unmount comes first, since rmdir cannot remove a mount point. The limit and the signal
    // handler are put back so that later tests in the process can write large files again.
    ~CFullFileSystem()
    {
        if (m_mounted)
            umount(m_path.c_str());
        if (m_limited)
        {
            setrlimit(RLIMIT_FSIZE, &m_oldLimit);
            signal(SIGXFSZ, m_oldHandler);
        }
        if (DIR* dir = opendir(m_path.c_str()))
        {
            while (dirent* e = readdir(dir))
                if (e->d_name[0] != '.')
                    unlink((m_path + "/" + e->d_name).c_str());
            closedir(dir);
        }
        rmdir(m_path.c_str());
    }
    bool Usable() const { return m_mounted || m_limited; }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    bool m_mounted = false;
    bool m_limited = false;
    struct rlimit m_oldLimit = {};
    void (*m_oldHandler)(int) = SIG_DFL;
};

TEST(CollectFile, WriteErrorOfAFullFileSystemIsReturned)
{
    CFullFileSystem full;
    if (!full.Usable())
        GTEST_SKIP() << "cannot make a full file system here";
    const std::string name = full.Path() + "/CollectInc1.qdf";
    CUnixThreadFlatCollectFile writer(0, name, "w");
    ASSERT_TRUE(writer.IsOpen()) << writer.GetOpenError().AsString();
    CZuError first;
    const std::string line = "*?" "?/" + std::string(1000, 'x') + "|1";
    // A line takes 1007 bytes with its line feed, so the 66th passes 64 KiB. Up to 3000 lines,
    // about 3 MB, leave room for a writer that buffers before it meets the error.
    for (int i = 0; i < 3000 && !first.IsError(); ++i)
        first = writer.RawWriteItem(line, 1);
    CZuError closed = writer.Close();
    // With buffering the error may show in a later write or only in Close, so either may be the
    // first to tell it.
    EXPECT_TRUE(first.IsError() || closed.IsError()) << "a full file system must not go unnoticed";
    if (first.IsError())
    {
        EXPECT_TRUE(closed.IsError()) << "a failed write sticks until Close";
        EXPECT_TRUE(writer.RawWriteItem(line, 1).IsError());
    }
    EXPECT_NE(0, access(name.c_str(), F_OK)) << "an incomplete collect file never gets its name";
}
} // namespace
