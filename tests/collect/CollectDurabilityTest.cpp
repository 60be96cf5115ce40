#include <dirent.h>
#include <sys/stat.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Base/CAtomicFileWriter.h"
#include "Platform/ScanEngine/CBasicCollectFile.h"
#include "Platform/ScanEngine/CUnixFlatCollectFile.h"
#include "Platform/ScanEngine/CUnixThreadFlatCollectFile.h"
#include "support/CTempAgentHome.h"

// Crash safety of the collect writers: a collect file gets its name only after all of its data
// is written and durable. The test puts its own sync and rename in place of the system's and
// records, at each rename, what had been synced and what the file holds.
namespace
{
std::string NameOfTemporary(const std::string& temporary)
{
    return temporary.substr(0, temporary.rfind(".tmp."));
}

class CDurabilityWatch
{
public:
    CDurabilityWatch()
    {
        s_pWatch = this;
        static const CAtomicFileWriter::SOps ops = {&Sync, &Rename};
        CAtomicFileWriter::SetOpsForTest(&ops);
    }
    ~CDurabilityWatch()
    {
        CAtomicFileWriter::SetOpsForTest(nullptr);
        s_pWatch = nullptr;
    }

    // "sync <name>" and "rename <name>", in the order they happened.
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    // Renames that came before their file's data was synced, or that changed content after it.
    std::vector<std::string> Violations()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_violations;
    }
    void FailSyncOf(const std::string& name) { m_failSync.insert(name); }
    void FailRenameOf(const std::string& name) { m_failRename.insert(name); }

private:
    static int Sync(int fd)
    {
        char link[64];
        snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
        char target[PATH_MAX];
        ssize_t n = readlink(link, target, sizeof(target) - 1);
        if (n < 0)
            return -1;
        const std::string temporary(target, size_t(n));
        CDurabilityWatch& watch = *s_pWatch;
        std::lock_guard<std::mutex> lock(watch.m_mutex);
        const std::string name = NameOfTemporary(temporary);
        watch.m_events.push_back("sync " + name);
        if (watch.m_failSync.count(name))
        {
            errno = EIO;
            return -1;
        }
        watch.m_synced[temporary] = CTempAgentHome::ReadFile(temporary);
        return fsync(fd);
    }

    static int Rename(const char* from, const char* to)
    {
        CDurabilityWatch& watch = *s_pWatch;
        std::lock_guard<std::mutex> lock(watch.m_mutex);
        watch.m_events.push_back(std::string("rename ") + to);
        auto synced = watch.m_synced.find(from);
        if (synced == watch.m_synced.end())
            watch.m_violations.push_back(std::string(to) + " renamed before its data was synced");
        else if (synced->second != CTempAgentHome::ReadFile(from))
            watch.m_violations.push_back(std::string(to) + " changed after its sync");
        if (watch.m_failRename.count(to))
        {
            errno = EXDEV;
            return -1;
        }
        return rename(from, to);
    }

    static CDurabilityWatch* s_pWatch;
    std::mutex m_mutex;
    std::vector<std::string> m_events;
    std::vector<std::string> m_violations;
    std::map<std::string, std::string> m_synced;
    std::set<std::string> m_failSync;
    std::set<std::string> m_failRename;
};
CDurabilityWatch* CDurabilityWatch::s_pWatch = nullptr;

size_t EntriesIn(const std::string& folder)
{
    size_t n = 0;
    if (DIR* dir = opendir(folder.c_str()))
    {
        while (dirent* e = readdir(dir))
            n += e->d_name[0] != '.';
        closedir(dir);
    }
    return n;
}

std::string Line(const std::string& tag, int i) { return "*?" "?/" + tag + "/" + std::string(40, 'x') + std::to_string(i); }

// Three writers of one pass, each with more than a buffer of lines (so data also goes out before
// Close): a plain one, the shared-writer type fed by four threads, and the basic one appending to
// an existing file.
struct SPass
{
    explicit SPass(const std::string& folder)
        : plain(std::make_shared<CUnixFlatCollectFile>(0, folder + "/Collect1.qdf", "w")),
          shared(std::make_shared<CUnixThreadFlatCollectFile>(0, folder + "/Collect2.qdf", "w"))
    {
        CTempAgentHome::WriteFile(folder + "/Collect3.qdf", "*?" "?/old|1\n");
        basic = std::make_shared<CBasicCollectFile>(folder + "/Collect3.qdf");
        EXPECT_FALSE(basic->OpenOutputFile(false).IsError());
        const int kLines = 30000;
        for (int i = 0; i < kLines; ++i)
        {
            expected[plain->GetFileName()] += Line("plain", i) + "\n";
            EXPECT_FALSE(plain->RawWriteItem(Line("plain", i), 0).IsError());
        }
        expected[basic->GetFileName()] = "*?" "?/old|1\n";
        for (int i = 0; i < kLines; ++i)
        {
            expected[basic->GetFileName()] += Line("basic", i) + "\n";
            EXPECT_FALSE(basic->RawWriteLine(Line("basic", i)).IsError());
        }
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([this, t] {
                for (int i = 0; i < kLines / 4; ++i)
                    EXPECT_FALSE(shared->RawWriteItem(Line("t" + std::to_string(t), i), 0).IsError());
            });
        for (std::thread& thread : threads)
            thread.join();
    }
    std::vector<CFlatCollectFile*> Files() { return {plain.get(), shared.get(), basic.get()}; }

    std::shared_ptr<CUnixFlatCollectFile> plain;
    std::shared_ptr<CUnixThreadFlatCollectFile> shared;
    std::shared_ptr<CBasicCollectFile> basic;
    std::map<std::string, std::string> expected; // the shared file: checked by size only
};

// Closed as one pass or one by one, no file is renamed before its data is durable, the data
// synced is the whole file, and a pass syncs every file before it renames any.
class CollectDurability : public ::testing::TestWithParam<bool>
{
};

TEST_P(CollectDurability, NoFileIsRenamedBeforeItsDataIsDurable)
{
    const bool asPass = GetParam();
    CTempAgentHome folder("skerro_durable");
    CDurabilityWatch watch;
    SPass pass(folder.Path());
    const uint64_t sharedBytes = pass.shared->tellp();
    if (asPass)
        ASSERT_FALSE(CFlatCollectFile::ClosePass(pass.Files()).IsError());
    else
        for (CFlatCollectFile* pFile : pass.Files())
            ASSERT_FALSE(pFile->Close().IsError());

    EXPECT_TRUE(watch.Violations().empty()) << watch.Violations().front();
    const std::vector<std::string> events = watch.Events();
    ASSERT_EQ(6u, events.size());
    for (size_t i = 0; i < events.size(); ++i)
    {
        const bool sync = events[i].compare(0, 5, "sync ") == 0;
        if (asPass)
            EXPECT_EQ(i < 3, sync) << "a pass syncs all of its files before the first rename: " << events[i];
        else
            EXPECT_EQ(i % 2 == 0, sync) << events[i];
    }
    for (const auto& file : pass.expected)
        EXPECT_TRUE(file.second == CTempAgentHome::ReadFile(file.first)) << file.first << " lost lines";
    EXPECT_EQ(sharedBytes, CTempAgentHome::ReadFile(pass.shared->GetFileName()).size());
    EXPECT_EQ(3u, EntriesIn(folder.Path())) << "no temporary file is left behind";
}

INSTANTIATE_TEST_SUITE_P(ClosedAs, CollectDurability, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Pass" : "OneByOne"; });

// A file whose sync or rename fails keeps its previous content under its name and leaves no
// temporary file; the other files of the pass are committed and the pass answers the failure.
struct SFault
{
    const char* name;
    bool failSync;
    bool asPass;
};

class CollectDurabilityFault : public ::testing::TestWithParam<SFault>
{
};

TEST_P(CollectDurabilityFault, AFailedFileKeepsItsOldContent)
{
    const SFault fault = GetParam();
    CTempAgentHome folder("skerro_durable");
    std::vector<std::unique_ptr<CUnixFlatCollectFile>> files;
    for (int i = 0; i < 3; ++i)
    {
        const std::string name = folder.Path() + "/Collect" + std::to_string(i) + ".qdf";
        CTempAgentHome::WriteFile(name, "*?" "?/previous|1\n");
        files.emplace_back(new CUnixFlatCollectFile(0, name, "w"));
        ASSERT_FALSE(files.back()->RawWriteItem("*?" "?/new|2", 2).IsError());
    }
    const std::string failing = files[1]->GetFileName();
    CDurabilityWatch watch;
    if (fault.failSync)
        watch.FailSyncOf(failing);
    else
        watch.FailRenameOf(failing);

    CZuError result;
    if (fault.asPass)
        result = CFlatCollectFile::ClosePass({files[0].get(), files[1].get(), files[2].get()});
    else
        for (auto& ptrFile : files)
        {
            CZuError e = ptrFile->Close();
            if (e.IsError() && !result.IsError())
                result = e;
        }
    EXPECT_TRUE(result.IsError());
    EXPECT_EQ("*?" "?/previous|1\n", CTempAgentHome::ReadFile(failing));
    EXPECT_EQ("*?" "?/new|2\n", CTempAgentHome::ReadFile(files[0]->GetFileName()));
    EXPECT_EQ("*?" "?/new|2\n", CTempAgentHome::ReadFile(files[2]->GetFileName()));
    EXPECT_EQ(3u, EntriesIn(folder.Path())) << "the failed file's temporary file is removed";
    EXPECT_FALSE(files[1]->IsOpen());
    EXPECT_FALSE(files[1]->Close().IsError()) << "the failure is answered once; the writer is closed";
}

INSTANTIATE_TEST_SUITE_P(Faults, CollectDurabilityFault,
                         ::testing::Values(SFault{"SyncInPass", true, true}, SFault{"SyncOneByOne", true, false},
                                           SFault{"RenameInPass", false, true},
                                           SFault{"RenameOneByOne", false, false}),
                         [](const ::testing::TestParamInfo<SFault>& info) { return std::string(info.param.name); });

TEST(CollectDurabilityPass, SkipsEmptyRepeatedAndClosedEntries)
{
    CTempAgentHome folder("skerro_durable");
    CUnixFlatCollectFile open(0, folder.Path() + "/a.qdf", "w");
    CUnixFlatCollectFile closed(0, folder.Path() + "/b.qdf", "w");
    ASSERT_FALSE(closed.Close().IsError());
    ASSERT_FALSE(open.RawWriteItem("*?" "?/x", 0).IsError());
    CDurabilityWatch watch;
    EXPECT_FALSE(CFlatCollectFile::ClosePass({&open, nullptr, &open, &closed}).IsError());
    EXPECT_EQ(2u, watch.Events().size()) << "one sync and one rename";
    EXPECT_EQ("*?" "?/x\n", CTempAgentHome::ReadFile(folder.Path() + "/a.qdf"));
    EXPECT_FALSE(CFlatCollectFile::ClosePass({}).IsError());
}
} // namespace

// A process killed while writing leaves its temporary file behind; the next writer of the same
// file removes it, and never one that a writer of this process still holds, a folder, another
// file's temporary or a name of another form.
TEST(CollectDurability, LeftoverTemporariesOfAKilledWriterAreRemoved)
{
    CTempAgentHome home("skerro_leftover");
    const std::string target = home.Path() + "/CollectTot1.qdf";
    CTempAgentHome::WriteFile(target + ".tmp.AbC123", "from a killed run");
    CTempAgentHome::WriteFile(home.Path() + "/CollectTot2.qdf.tmp.XyZ789", "another file's");
    CTempAgentHome::WriteFile(target + ".tmp.seven77", "not our form");
    ASSERT_EQ(0, ::mkdir((target + ".tmp.Folder").c_str(), 0750));

    CAtomicFileWriter held(target);
    ASSERT_FALSE(held.Open().IsError());
    CAtomicFileWriter second(target);
    ASSERT_FALSE(second.Open().IsError());
    ASSERT_FALSE(second.Write(std::string("complete\n")).IsError());
    ASSERT_FALSE(second.Commit().IsError());

    std::set<std::string> names;
    DIR* dir = ::opendir(home.Path().c_str());
    ASSERT_NE(nullptr, dir);
    while (dirent* entry = ::readdir(dir))
        names.insert(entry->d_name);
    ::closedir(dir);
    EXPECT_EQ(0u, names.count("CollectTot1.qdf.tmp.AbC123"));
    EXPECT_EQ(1u, names.count("CollectTot2.qdf.tmp.XyZ789"));
    EXPECT_EQ(1u, names.count("CollectTot1.qdf.tmp.seven77"));
    EXPECT_EQ(1u, names.count("CollectTot1.qdf.tmp.Folder"));
    // The first writer's temporary is still there, and it still commits.
    ASSERT_FALSE(held.Write(std::string("held\n")).IsError());
    EXPECT_FALSE(held.Commit().IsError());
    EXPECT_EQ("held\n", CTempAgentHome::ReadFile(target));
}

namespace
{
ino_t InodeOf(const std::string& path)
{
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

std::string Item(const std::string& name) { return "*?" "?/" + name + "|1"; }
} // namespace

// A later step of the job appends to a collect file the job committed (compaction, the results
// folder's lines): the file itself is moved aside and appended to, no copy is made, and its name
// is absent (never half-written) until the writer closes. A file that is not this process's
// unchanged commit is copied as before, and its name keeps the previous content meanwhile.
TEST(CollectAppend, OwnCommittedFilesAreAppendedToWithoutACopy)
{
    struct Case
    {
        const char* name;
        bool sameWriter;    // reopened by the writer that closed it (else by a new writer)
        const char* change; // what happens to the committed file before the reopen
        bool adopted;
    } cases[] = {
        {"own file, same writer", true, "", true},
        {"own file, new writer", false, "", true},
        {"changed after its commit", true, "append", false},
        {"replaced after its commit", false, "replace", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CTempAgentHome folder("skerro_append");
        const std::string name = folder.Path() + "/CollectTot1.qdf";
        std::string expected = "?f?/a\n?f?/b\n";
        auto first = std::make_shared<CUnixFlatCollectFile>(0, name, "w");
        first->SetWriteSizes(false); // the file is in the split's form while its lines keep it
        ASSERT_FALSE(first->RawWriteItem("?f?/a", 0).IsError());
        EXPECT_TRUE(first->IsInSplitForm());
        ASSERT_FALSE(first->RawWriteItem("?f?/b", 0).IsError());
        ASSERT_FALSE(first->Close().IsError());
        if (std::string(c.change) == "append")
        {
            FILE* file = fopen(name.c_str(), "a");
            ASSERT_NE(nullptr, file);
            fputs("*?" "?/outside|1\n", file);
            fclose(file);
            expected += "*?" "?/outside|1\n";
        }
        else if (std::string(c.change) == "replace")
        {
            const std::string other = name + ".other";
            CTempAgentHome::WriteFile(other, expected);
            ASSERT_EQ(0, ::rename(other.c_str(), name.c_str()));
        }
        const ino_t before = InodeOf(name);

        std::shared_ptr<CFlatCollectFile> again = first;
        if (c.sameWriter)
            ASSERT_FALSE(first->Open("a").IsError());
        else
            again = std::make_shared<CFlatCollectFile>(0, name, "a");
        ASSERT_FALSE(again->GetOpenError().IsError());
        EXPECT_EQ(c.adopted ? "" : expected, CTempAgentHome::ReadFile(name)) << "the name while appending";
        // The form goes on only on the very file its writer committed, not on content of another
        // origin (nor in a writer that writes sizes).
        EXPECT_EQ(c.adopted && c.sameWriter, again->IsInSplitForm());
        ASSERT_FALSE(again->RawWriteItem(Item("c"), 1).IsError());
        EXPECT_EQ(expected.size() + Item("c").size() + 1, again->tellp());
        ASSERT_FALSE(again->Close().IsError());
        EXPECT_EQ(expected + Item("c") + "\n", CTempAgentHome::ReadFile(name));
        EXPECT_EQ(c.adopted, InodeOf(name) == before) << "appended in place of a copy";
        EXPECT_EQ(1u, EntriesIn(folder.Path())) << "no temporary file is left";
    }
}

// An append to the job's own file that cannot be made durable gives the file back under its
// name with the content of its commit; no temporary file is left.
TEST(CollectAppend, AFailedAppendToAnOwnFileGivesItsContentBack)
{
    CTempAgentHome folder("skerro_append");
    const std::string name = folder.Path() + "/CollectTot1.qdf";
    CUnixFlatCollectFile writer(0, name, "w");
    ASSERT_FALSE(writer.RawWriteItem(Item("a"), 1).IsError());
    ASSERT_FALSE(writer.Close().IsError());
    ASSERT_FALSE(writer.Open("a").IsError());
    ASSERT_FALSE(writer.RawWriteItem(Item("lost"), 1).IsError());
    {
        CDurabilityWatch watch;
        watch.FailSyncOf(name);
        EXPECT_TRUE(writer.Close().IsError());
    }
    EXPECT_EQ(Item("a") + "\n", CTempAgentHome::ReadFile(name));
    EXPECT_EQ(1u, EntriesIn(folder.Path()));
}

// A writer its job never closed (the job failed before its cleanup) leaves the name as it was: no
// file at all for a new one, the committed content for one it was appending to; whatever was
// written since is dropped, for every writer type, and no temporary file is left.
TEST(CollectAppend, AWriterNeverClosedLeavesTheNameAsItWas)
{
    for (const bool shared : {false, true})
        for (const bool appending : {false, true})
        {
            SCOPED_TRACE(std::string(shared ? "shared writer" : "plain writer") + (appending ? ", appending" : ", new file"));
            CTempAgentHome folder("skerro_append");
            const std::string name = folder.Path() + "/CollectTot1.qdf";
            if (appending)
            {
                CUnixFlatCollectFile first(0, name, "w");
                ASSERT_FALSE(first.RawWriteItem(Item("a"), 1).IsError());
                ASSERT_FALSE(first.Close().IsError());
            }
            {
                std::unique_ptr<CFlatCollectFile> writer;
                if (shared)
                    writer = std::make_unique<CUnixThreadFlatCollectFile>(0, name, appending ? "a" : "w");
                else
                    writer = std::make_unique<CUnixFlatCollectFile>(0, name, appending ? "a" : "w");
                ASSERT_FALSE(writer->GetOpenError().IsError());
                std::thread([&] {
                    for (int i = 0; i < 5000; ++i)
                        ASSERT_FALSE(writer->RawWriteItem(Item("lost" + std::to_string(i)), 1).IsError());
                }).join();
            }
            if (appending)
                EXPECT_EQ(Item("a") + "\n", CTempAgentHome::ReadFile(name));
            else
                EXPECT_NE(0, ::access(name.c_str(), F_OK)) << CTempAgentHome::ReadFile(name).size() << " bytes under the name";
            EXPECT_EQ(appending ? 1u : 0u, EntriesIn(folder.Path()));
        }
}
