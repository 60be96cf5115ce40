#include <gtest/gtest.h>

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>

#include <map>
#include <random>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <set>
#include <thread>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CPathCacheFlatFileIndex.h"
#include "Platform/ScanEngine/CPathCacheFlatFileIndexBuffer.h"
#include "Platform/ScanEngine/CPathCacheScanData.h"
#include "Scan/CDirChangeItemFormatterV2.h"
#include "Scan/CDirChangeItemInfoImpl.h"
#include "Scan/CDirChangeItemInfoV2Impl.h"
#include "Scan/CDirChangeItemParserV2.h"
#include "dirchange/DirChangeTestSupport.h"
#include "Platform/ScanEngine/CPathCacheSortedFile.h"
#include "support/CTempAgentHome.h"

using namespace dirchangetest;

namespace
{
const eDirChangeItemBackupFrequency kNormal = eDirChangeItemBackupFrequencyNormal;

class IndexTest : public testing::Test
{
protected:
    std::string PathOf(const std::string& name) const { return home.Path() + "/" + name; }

    // An index over "<folder>/<name>" with the plug-ins of the record form.
    std::shared_ptr<CPathCacheFlatFileIndex> NewIndex(const std::string& name = "DCTmp.qdf", bool bSecondForm = false)
    {
        auto ptrIndex = std::make_shared<CPathCacheFlatFileIndex>();
        EXPECT_FALSE(ptrIndex->SetCurrentBackingFile(PathOf(name)).IsError());
        if (bSecondForm)
        {
            ptrIndex->SetItemInfoFormatter(std::make_shared<CDirChangeItemFormatterV2>());
            ptrIndex->SetCurrentBackingFileParser(std::make_shared<CDirChangeItemParserV2>());
            ptrIndex->SetPreviousBackingFileParser(std::make_shared<CDirChangeItemParserV2>());
        }
        else
        {
            ptrIndex->SetItemInfoFormatter(std::make_shared<CDirChangeItemFormatter>());
            ptrIndex->SetCurrentBackingFileParser(std::make_shared<CDirChangeItemParser>());
            ptrIndex->SetPreviousBackingFileParser(std::make_shared<CDirChangeItemParser>());
        }
        return ptrIndex;
    }

    static FVBasePtr Info(bool selected, int collect)
    {
        return std::make_shared<CDirChangeItemInfoImpl>(selected, collect, kNormal, false);
    }

    static std::shared_ptr<CDirChangeItemInfo> CurrentInfo(const CPathCacheFlatFileIndex& index, const std::string& path,
                                                           int kind)
    {
        FVBasePtr ptrInfo;
        EXPECT_FALSE(index.FindItemInfo(path, kind, ptrInfo).IsError());
        return std::dynamic_pointer_cast<CDirChangeItemInfo>(ptrInfo);
    }

    // Descriptors of this process on runs in the folder (nameless files whose link still
    // names the folder).
    static size_t OpenRunDescriptors(const std::string& strFolder)
    {
        size_t nRuns = 0;
        if (DIR* dir = opendir("/proc/self/fd"))
        {
            while (dirent* entry = readdir(dir))
            {
                char target[PATH_MAX];
                const std::string link = std::string("/proc/self/fd/") + entry->d_name;
                const ssize_t n = readlink(link.c_str(), target, sizeof(target) - 1);
                if (n > 0 && std::string(target, size_t(n)).rfind(strFolder + "/.DirChangeRun.", 0) == 0)
                    ++nRuns;
            }
            closedir(dir);
        }
        return nRuns;
    }

    CTempAgentHome home{"dcindex"};
};
}  // namespace

// The word-at-a-time comparison agrees with a byte-by-byte one ("/" below every other byte, a
// path before the paths it begins) wherever in a word the first difference falls.
TEST(DirChangePathOrderTest, LongPathsCompareAsByteByByte)
{
    auto reference = [](const std::string& a, const std::string& b) {
        auto rank = [](unsigned char c) { return c == '/' ? 0u : unsigned(c) + 1u; };
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            if (a[i] != b[i])
                return rank(static_cast<unsigned char>(a[i])) < rank(static_cast<unsigned char>(b[i])) ? -1 : 1;
        return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
    };
    const std::string base = "/data/projects/alpha/build/output/objects/f";
    const char alphabet[] = {'/', 'a', 'z', ' ', '.', '\xff', '\x01'};
    unsigned seed = 7;
    auto next = [&seed]() { return seed = seed * 1103515245u + 12345u; };
    for (int n = 0; n < 20000; ++n)
    {
        std::string a = base.substr(0, next() % base.size());
        std::string b = a;
        const size_t extraA = next() % 20;
        const size_t extraB = next() % 20;
        for (size_t i = 0; i < extraA; ++i)
            a.push_back(alphabet[next() % sizeof(alphabet)]);
        for (size_t i = 0; i < extraB; ++i)
            b.push_back(alphabet[next() % sizeof(alphabet)]);
        ASSERT_EQ(reference(a, b), CPathCacheRecord::ComparePaths(a, b)) << a << " / " << b;
    }
}

TEST(DirChangePathOrderTest, EachFolderComesJustBeforeItsContents)
{
    std::vector<std::string> paths = {"/a b", "/a/z", "/a", "/a-b/x", "/a/b/c", "/", "/a/b", "/A", "/a.b", "/ab",
                                      "/a/\n", "/a/b\xff"};
    std::sort(paths.begin(), paths.end(),
              [](const std::string& x, const std::string& y) { return CPathCacheRecord::ComparePaths(x, y) < 0; });
    const std::vector<std::string> expected = {"/", "/A", "/a", "/a/\n", "/a/b", "/a/b/c", "/a/b\xff", "/a/z", "/a b",
                                               "/a-b/x", "/a.b", "/ab"};
    EXPECT_EQ(expected, paths);
    // The subtree of every folder is one block right after it.
    for (size_t i = 0; i < paths.size(); ++i)
    {
        size_t end = i + 1;
        while (end < paths.size() && CPathCacheRecord::IsBelow(paths[end], paths[i]))
            ++end;
        for (size_t k = end; k < paths.size(); ++k)
            EXPECT_FALSE(CPathCacheRecord::IsBelow(paths[k], paths[i])) << paths[k] << " under " << paths[i];
    }
    EXPECT_TRUE(CPathCacheRecord::IsBelow("/x", "/"));
    EXPECT_FALSE(CPathCacheRecord::IsBelow("/ab", "/a"));
    EXPECT_FALSE(CPathCacheRecord::IsBelow("/a", "/a"));
}

TEST(DirChangePathOrderTest, AtOrBelowOneOfASetMeansWholeComponents)
{
    const std::set<std::string> roots = {"/t/data", "/t/x/y"};
    const struct
    {
        const char* path;
        bool expected;
    } rows[] = {{"/t/data", true},  {"/t/data/", true},  {"/t/data/a/b", true}, {"/t/data2", false},
                {"/t/dat", false},  {"/t", false},       {"/t/x", false},       {"/t/x/y/z", true},
                {"/t/x/yz", false}, {"/", false}};
    for (const auto& row : rows)
        EXPECT_EQ(row.expected, CPathCacheRecord::IsAtOrBelowOneOf(roots, row.path)) << row.path;
    EXPECT_TRUE(CPathCacheRecord::IsAtOrBelowOneOf({"/"}, "/any/path"));
    EXPECT_FALSE(CPathCacheRecord::IsAtOrBelowOneOf({}, "/any/path"));
}

TEST_F(IndexTest, RecordsOfConcurrentBuffersReloadWithEveryField)
{
    for (bool bSecondForm : {false, true})
    {
        SCOPED_TRACE(bSecondForm ? "second form" : "first form");
        const std::string name = bSecondForm ? "DCTmp2.qdf" : "DCTmp1.qdf";
        auto ptrIndex = NewIndex(name, bSecondForm);
        const int kThreads = 4;
        const int kPerThread = 3000;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
        {
            threads.emplace_back([&, t] {
                CPathCacheFlatFileIndexBuffer buffer(ptrIndex);
                const std::string folder = "/vol" + std::to_string(t);
                ASSERT_FALSE(buffer.AddFolder(folder, FXLOC, "test", Info(true, t)).IsError());
                for (int i = 0; i < kPerThread; ++i)
                {
                    FVBasePtr info;
                    if (bSecondForm)
                        info = std::make_shared<CDirChangeItemInfoV2Impl>(CTimeStamp::FromUnixTime(1000 + i), i % 2 == 0, t,
                                                                          eDirChangeItemBackupFrequency(i % 3 == 0), i % 5 == 0);
                    else
                        info = std::make_shared<CDirChangeItemInfoImpl>(i % 2 == 0, t, eDirChangeItemBackupFrequency(i % 3 == 0),
                                                                        i % 5 == 0);
                    const std::string path = folder + "/d" + std::to_string(i % 7) + "/f" + std::to_string(i);
                    ASSERT_FALSE(buffer.AddFile(path, FXLOC, "test", info).IsError());
                    if (i % 7 == i)
                    {
                        ASSERT_FALSE(buffer.AddFolder(folder + "/d" + std::to_string(i), FXLOC, "test", Info(false, t)).IsError());
                    }
                    if (i % 997 == 0)
                    {
                        ASSERT_FALSE(buffer.FlushBuffer().IsError());
                    }
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        ASSERT_FALSE(ptrIndex->Close().IsError());

        // The image: each path once, in order, every folder before its contents.
        std::vector<std::string> lines = ImageLines(PathOf(name));
        ASSERT_EQ(size_t(kThreads * (1 + 7 + kPerThread)), lines.size());
        std::string previous;
        for (const std::string& line : lines)
        {
            CPathCacheRecord record;
            ASSERT_TRUE(record.ParseLine(line)) << line;
            EXPECT_LT(CPathCacheRecord::ComparePaths(previous, record.path), 0) << line;
            previous = record.path;
        }

        auto ptrReloaded = NewIndex("unused.qdf", bSecondForm);
        ASSERT_FALSE(ptrReloaded->SetPreviousBackingFile(PathOf(name)).IsError());
        for (int t = 0; t < kThreads; ++t)
        {
            for (int i = 0; i < kPerThread; i += 7)
            {
                const std::string path = "/vol" + std::to_string(t) + "/d" + std::to_string(i % 7) + "/f" + std::to_string(i);
                std::shared_ptr<CPathCacheScanData> data;
                ASSERT_TRUE(dirchangetest::FindPrevious(*ptrReloaded, path, CPathCacheFlatFileIndex::eKindPreviousFile, data)) << path;
                EXPECT_FALSE(ptrReloaded->HasPreviousItem(path, CPathCacheFlatFileIndex::eKindPreviousFolder));
                auto info = std::dynamic_pointer_cast<CDirChangeItemInfo>(data->m_ptrItemInfo);
                ASSERT_TRUE(info);
                EXPECT_EQ(i % 2 == 0, info->isSelected());
                EXPECT_EQ(t, info->GetCollectFileId());
                EXPECT_EQ(i % 3 == 0 ? 1 : 0, int(info->GetBackupFrequency()));
                EXPECT_EQ(i % 5 == 0, info->IsACLOnly());
                auto infoV2 = std::dynamic_pointer_cast<CDirChangeItemInfoV2>(info);
                EXPECT_EQ(bSecondForm, bool(infoV2));
                if (infoV2)
                {
                    EXPECT_EQ(CTimeStamp::FromUnixTime(1000 + i), infoV2->GetRefTime());
                }
            }
            EXPECT_TRUE(ptrReloaded->HasPreviousItem("/vol" + std::to_string(t), CPathCacheFlatFileIndex::eKindPreviousFolder));
        }
        EXPECT_TRUE(ptrReloaded->HasPreviousItem("/vol0/d1", CPathCacheFlatFileIndex::eKindPreviousFolder));
        EXPECT_FALSE(ptrReloaded->HasPreviousItem("/vol0/d1/none", CPathCacheFlatFileIndex::eKindPreviousFile));
    }
}

TEST_F(IndexTest, LatestWriteOfAPathWins)
{
    auto ptrIndex = NewIndex();
    CPathCacheFlatFileIndexBuffer first(ptrIndex);
    CPathCacheFlatFileIndexBuffer second(ptrIndex);
    ASSERT_FALSE(first.AddFile("/data/x", FXLOC, "test", Info(false, 1)).IsError());
    ASSERT_FALSE(second.AddFile("/data/x", FXLOC, "test", Info(true, 2)).IsError());
    // Look-ups see both buffers before anything is flushed.
    auto info = CurrentInfo(*ptrIndex, "/data/x", CPathCacheFlatFileIndex::eKindFile);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->isSelected());
    // The later write reaches a run first; the earlier one follows and still loses.
    ASSERT_FALSE(second.FlushBuffer().IsError());
    ASSERT_FALSE(first.FlushBuffer().IsError());
    info = CurrentInfo(*ptrIndex, "/data/x", CPathCacheFlatFileIndex::eKindFile);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->isSelected());
    EXPECT_EQ(2, info->GetCollectFileId());
    // A path recorded again as a folder is a folder now.
    ASSERT_FALSE(first.AddFolder("/data/x", FXLOC, "test", Info(false, 1)).IsError());
    EXPECT_TRUE(dirchangetest::HasCurrent(*ptrIndex, "/data/x", CPathCacheFlatFileIndex::eKindFolder));
    EXPECT_FALSE(dirchangetest::HasCurrent(*ptrIndex, "/data/x", CPathCacheFlatFileIndex::eKindFile));
    ASSERT_FALSE(ptrIndex->Close().IsError());
    EXPECT_EQ(std::vector<std::string>{"D|/data/x|<IS>0|<CI>1"}, ImageLines(PathOf("DCTmp.qdf")));
}

// A flush whose run cannot be written keeps the buffer's records: look-ups still find them, and
// the next flush writes them with the records added meanwhile, the latest write of a path winning
// on either side of the failure.
TEST_F(IndexTest, RecordsOfAFailedFlushStayForTheNextOne)
{
    const std::string folder = PathOf("sub");
    ASSERT_EQ(0, mkdir(folder.c_str(), 0750));
    auto ptrIndex = NewIndex("sub/DCTmp.qdf");
    CPathCacheFlatFileIndexBuffer buffer(ptrIndex);
    ASSERT_FALSE(buffer.AddFile("/data/b", FXLOC, "test", Info(false, 1)).IsError());
    ASSERT_FALSE(buffer.AddFile("/data/a", FXLOC, "test", Info(false, 2)).IsError());
    ASSERT_FALSE(buffer.AddFile("/data/b", FXLOC, "test", Info(true, 3)).IsError());
    ASSERT_EQ(0, rmdir(folder.c_str()));
    EXPECT_TRUE(buffer.FlushBuffer().IsError());
    auto info = CurrentInfo(*ptrIndex, "/data/b", CPathCacheFlatFileIndex::eKindFile);
    ASSERT_TRUE(info);
    EXPECT_EQ(3, info->GetCollectFileId());

    ASSERT_EQ(0, mkdir(folder.c_str(), 0750));
    ASSERT_FALSE(buffer.AddFile("/data/a", FXLOC, "test", Info(true, 4)).IsError());
    ASSERT_FALSE(buffer.AddFolder("/data/c", FXLOC, "test", Info(false, 5)).IsError());
    info = CurrentInfo(*ptrIndex, "/data/a", CPathCacheFlatFileIndex::eKindFile);
    ASSERT_TRUE(info);
    EXPECT_EQ(4, info->GetCollectFileId());
    ASSERT_FALSE(buffer.FlushBuffer().IsError());
    ASSERT_FALSE(ptrIndex->Close().IsError());
    EXPECT_EQ((std::vector<std::string>{"F|/data/a|<IS>1|<CI>4", "F|/data/b|<IS>1|<CI>3", "D|/data/c|<IS>0|<CI>5"}),
              ImageLines(PathOf("sub/DCTmp.qdf")));
}

TEST_F(IndexTest, LookUpsFindEveryRecordWhileWritersFlushAndRunsMerge)
{
    auto ptrIndex = NewIndex();
    const int kWriters = 3;
    const int kPerWriter = 4000;
    std::atomic<int> published[kWriters] = {};
    std::atomic<bool> done{false};
    std::atomic<int> misses{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
    {
        writers.emplace_back([&, w] {
            CPathCacheFlatFileIndexBuffer buffer(ptrIndex);
            for (int i = 0; i < kPerWriter; ++i)
            {
                ASSERT_FALSE(buffer.AddFile("/w" + std::to_string(w) + "/" + std::to_string(i), FXLOC, "test", Info(true, w))
                                 .IsError());
                // Small runs, so that merges run while the readers read.
                if (i % 25 == 24)
                {
                    ASSERT_FALSE(buffer.FlushBuffer().IsError());
                }
                published[w].store(i + 1);
            }
        });
    }
    std::thread reader([&] {
        unsigned seed = 7;
        while (!done.load())
        {
            for (int w = 0; w < kWriters; ++w)
            {
                const int count = published[w].load();
                if (count == 0)
                    continue;
                seed = seed * 1103515245u + 12345u;
                const int i = int(seed % unsigned(count));
                if (!dirchangetest::HasCurrent(*ptrIndex, "/w" + std::to_string(w) + "/" + std::to_string(i), CPathCacheFlatFileIndex::eKindFile))
                    ++misses;
            }
        }
    });
    for (std::thread& writer : writers)
        writer.join();
    done = true;
    reader.join();
    EXPECT_EQ(0, misses.load());
    // 480 flushed runs were merged while they were written: the runs never piled up.
    EXPECT_LE(ptrIndex->GetRunCount(), CPathCacheFlatFileIndex::kMaxRunsWhileMerging + kWriters);
    for (int w = 0; w < kWriters; ++w)
        for (int i = 0; i < kPerWriter; i += 13)
            EXPECT_TRUE(dirchangetest::HasCurrent(*ptrIndex, "/w" + std::to_string(w) + "/" + std::to_string(i), CPathCacheFlatFileIndex::eKindFile));
    ASSERT_FALSE(ptrIndex->Close().IsError());
    EXPECT_EQ(size_t(kWriters * kPerWriter), ImageLines(PathOf("DCTmp.qdf")).size());
}

TEST_F(IndexTest, NamesWithLineBreaksAndBarsStayOneRecord)
{
    const std::vector<std::string> names = {"/data/new\nline", "/data/bar|name", "/data/%41", "/data/trail ", "/data/ lead",
                                            "/data/?q", "/data/\r\t"};
    auto ptrIndex = NewIndex();
    {
        CPathCacheFlatFileIndexBuffer buffer(ptrIndex);
        ASSERT_FALSE(buffer.AddFolder("/data", FXLOC, "test", Info(true, 1)).IsError());
        for (const std::string& name : names)
            ASSERT_FALSE(buffer.AddFile(name, FXLOC, "test", Info(true, 1)).IsError());
    }
    // In the sorted runs (the buffer flushed when it went) each name is one record too.
    for (const std::string& name : names)
        EXPECT_TRUE(dirchangetest::HasCurrent(*ptrIndex, name, CPathCacheFlatFileIndex::eKindFile)) << name;
    EXPECT_FALSE(dirchangetest::HasCurrent(*ptrIndex, "/data/new", CPathCacheFlatFileIndex::eKindFile));
    ASSERT_FALSE(ptrIndex->Close().IsError());
    EXPECT_EQ(names.size() + 1, ImageLines(PathOf("DCTmp.qdf")).size());
    auto ptrReloaded = NewIndex("other.qdf");
    ASSERT_FALSE(ptrReloaded->SetPreviousBackingFile(PathOf("DCTmp.qdf")).IsError());
    for (const std::string& name : names)
        EXPECT_TRUE(ptrReloaded->HasPreviousItem(name, CPathCacheFlatFileIndex::eKindPreviousFile)) << name;
    EXPECT_FALSE(ptrReloaded->HasPreviousItem("/data/new", CPathCacheFlatFileIndex::eKindPreviousFile));
}

// An earlier image that was cut short (in a line or at a line's end), changed after it was
// written (the record count kept or not), or written without its job id and checksum is refused:
// an incremental never compares against part of the previous image, nor against another one.
TEST_F(IndexTest, AnEarlierImageWithoutItsClosingLineIsRefused)
{
    const std::vector<std::string> records = {"D|/a", "F|/a/x|<IS>1|<CI>4", "F|/b"};
    const std::string body = "D|/a\nF|/a/x|<IS>1|<CI>4\nF|/b\n";
    const std::string closing = ClosingLineOf(records, 12);
    const std::string complete = body + closing;
    const std::string checksum = closing.substr(closing.rfind(' ') + 1, 16);
    struct Case
    {
        const char* name;
        std::string text;
    } cases[] = {
        {"cut in its last record", complete.substr(0, complete.find("F|/b") + 3)},
        {"cut at a line's end", complete.substr(0, complete.find("F|/b"))},
        {"cut in its closing line", complete.substr(0, complete.size() - 3)},
        {"a record added after it was written", complete + "F|/c\n"},
        {"a record taken out", "D|/a\nF|/b\n" + closing},
        {"empty file", ""},
        {"a record rewritten, the count kept", "D|/a\nF|/a/x|<IS>0|<CI>4\nF|/b\n" + closing},
        {"a record exchanged for another", "D|/a\nF|/a/y|<IS>1|<CI>4\nF|/b\n" + closing},
        {"a record repeated for another", "D|/a\nF|/a/x|<IS>1|<CI>4\nF|/a/x|<IS>1|<CI>4\n" + closing},
        {"the closing line of an older form (count only)", body + "#end 3\n"},
        {"no checksum", body + "#end 3 12\n"},
        {"no job id", body + "#end 3 " + checksum + "\n"},
        {"upper-case checksum", body + "#end 3 12 " + std::string(16, 'A') + "\n"},
        {"a blank too many", body + "#end 3  12 " + checksum + "\n"},
        {"a field too many", body + "#end 3 12 " + checksum + " 1\n"},
        {"no line feed after it", complete.substr(0, complete.size() - 1)},
        {"a negative job id", body + "#end 3 -12 " + checksum + "\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CTempAgentHome::WriteFile(PathOf("DCTot.qdf"), c.text);
        auto ptrIndex = NewIndex();
        CZuError error = ptrIndex->SetPreviousBackingFile(PathOf("DCTot.qdf"));
        EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidData)) << error.AsString();
        EXPECT_NE(std::string::npos, error.AsString().find("is incomplete or damaged")) << error.AsString();
        EXPECT_EQ("", ptrIndex->GetPreviousBackingFilePath());
    }
    CTempAgentHome::WriteFile(PathOf("DCTot.qdf"), complete);
    EXPECT_FALSE(NewIndex()->SetPreviousBackingFile(PathOf("DCTot.qdf")).IsError());
}

TEST_F(IndexTest, EarlierImagesAreCheckedAndSortedWhenOutOfOrder)
{
    struct Case
    {
        const char* name;
        const char* text;
        uint32_t win32;  // 0: loads
        const char* message;
    } cases[] = {
        {"in order", "D|/a\nF|/a/x|<IS>1|<CI>4\nF|/b\n", 0, ""},
        {"comments, blank lines", "# image\n\nD|/a\nF|/a/x|<IS>1|<CI>4\n\nF|/b\n", 0, ""},
        {"out of order, repeated path: the later line wins", "F|/b\nF|/a/x|<IS>0|<CI>1\nD|/a\nF|/a/x|<IS>1|<CI>4\n", 0, ""},
        {"unknown kind", "D|/a\nX|/a/x\n", 13, "line 2"},
        {"no path", "D|/a\nF|\n", 13, "line 2"},
        {"no separator", "D/a\n", 13, "line 1"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WriteImage(PathOf("DCTot.qdf"), c.text);
        auto ptrIndex = NewIndex();
        CZuError error = ptrIndex->SetPreviousBackingFile(PathOf("DCTot.qdf"));
        if (c.win32)
        {
            EXPECT_TRUE(FXErrorUtil::IsWin32(error, c.win32)) << error.AsString();
            EXPECT_NE(std::string::npos, error.AsString().find(c.message)) << error.AsString();
            EXPECT_EQ("", ptrIndex->GetPreviousBackingFilePath());
            continue;
        }
        ASSERT_FALSE(error.IsError()) << error.AsString();
        EXPECT_EQ(PathOf("DCTot.qdf"), ptrIndex->GetPreviousBackingFilePath());
        std::shared_ptr<CPathCacheScanData> data;
        ASSERT_TRUE(dirchangetest::FindPrevious(*ptrIndex, "/a/x", CPathCacheFlatFileIndex::eKindPreviousFile, data));
        auto info = std::dynamic_pointer_cast<CDirChangeItemInfo>(data->m_ptrItemInfo);
        ASSERT_TRUE(info);
        EXPECT_TRUE(info->isSelected());
        EXPECT_EQ(4, info->GetCollectFileId());
        EXPECT_TRUE(ptrIndex->HasPreviousItem("/a", CPathCacheFlatFileIndex::eKindPreviousFolder));
        EXPECT_TRUE(ptrIndex->HasPreviousItem("/b", CPathCacheFlatFileIndex::eKindPreviousFile));
        // A record without item information still gives a value: the defaults.
        ASSERT_TRUE(dirchangetest::FindPrevious(*ptrIndex, "/b", CPathCacheFlatFileIndex::eKindPreviousFile, data));
        ASSERT_TRUE(std::dynamic_pointer_cast<CDirChangeItemInfo>(data->m_ptrItemInfo));
    }
    auto ptrIndex = NewIndex();
    EXPECT_TRUE(FXErrorUtil::IsWin32(ptrIndex->SetPreviousBackingFile(PathOf("missing.qdf")), FXWin32::kFileNotFound));
    // A link in place of the image is not followed.
    ASSERT_EQ(0, symlink(PathOf("DCTot.qdf").c_str(), PathOf("link.qdf").c_str()));
    EXPECT_TRUE(ptrIndex->SetPreviousBackingFile(PathOf("link.qdf")).IsError());
}

// A record whose path would compare, look up or resolve as another path than the one the scan
// records, or whose fields the record parser cannot take, makes the whole image damaged: the
// image is refused with its file and line before anything of it is used, never read in part.
TEST_F(IndexTest, AnEarlierImageWithADamagedRecordIsRefusedNamingTheLine)
{
    struct Case
    {
        const char* name;
        std::string record;  // the image's second line
        const char* why;
    } cases[] = {
        {"zero byte, raw", std::string("D|/a\0b", 6), "not encoded as"},
        {"zero byte, encoded", "D|/a%00b", "zero byte"},
        {"zero byte, encoded at the end", "D|/a/b%00", "zero byte"},
        {"a \".\" component", "D|/a/./b", "canonical"},
        {"a \"..\" component", "D|/a/../b", "canonical"},
        {"\".\" at the end", "D|/a/.", "canonical"},
        {"\"..\" at the end", "F|/a/..", "canonical"},
        {"an empty component", "D|/a//b", "canonical"},
        {"a \"/\" at the end", "D|/a/b/", "canonical"},
        {"a relative path", "F|a/b", "canonical"},
        {"an encoded \"/\" inside a name", "F|/a%2Fb", "not encoded as"},
        {"lower-case hex", "F|/a/line%0abreak", "not encoded as"},
        {"a stray \"%\"", "F|/a/100%", "not encoded as"},
        {"a \"%\" before no hex digits", "F|/a/%zz", "not encoded as"},
        {"an encoded byte that is not encoded", "F|/a/%41", "not encoded as"},
        {"a raw control byte", "F|/a/tab\there", "not encoded as"},
        {"a raw carriage return at the end", "F|/a/b\r", "not encoded as"},
        {"a blank at the end, raw", "F|/a/b ", "not encoded as"},
        {"frequency out of the enumeration", "F|/a/b|<IS>1|<CI>2|<BFQ>7", "<BFQ>"},
        {"frequency of more than four bits", "F|/a/b|<IS>0|<CI>2|<BFQ>17", "<BFQ>"},
        {"selected neither 0 nor 1", "F|/a/b|<IS>5|<CI>2", "<IS>"},
        {"collect file out of the int range", "F|/a/b|<IS>1|<CI>4294967297", "<CI>"},
        {"a field's carriage return", "F|/a/b|<IS>1|<CI>2\r", "<CI>"},
    };
    for (bool bSecondForm : {false, true})
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + (bSecondForm ? " (second form)" : ""));
            WriteImage(PathOf("DCTot.qdf"), "D|/a\n" + c.record + "\nF|/z\n");
            auto ptrIndex = NewIndex("DCTmp.qdf", bSecondForm);
            CZuError error = ptrIndex->SetPreviousBackingFile(PathOf("DCTot.qdf"));
            EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidData)) << error.AsString();
            EXPECT_NE(std::string::npos, error.AsString().find("[" + PathOf("DCTot.qdf") + "] is damaged at line 2"))
                << error.AsString();
            EXPECT_NE(std::string::npos, error.AsString().find(c.why)) << error.AsString();
            EXPECT_EQ("", ptrIndex->GetPreviousBackingFilePath());
            EXPECT_FALSE(ptrIndex->HasPreviousItem("/a", CPathCacheFlatFileIndex::eKindPreviousFolder));
        }
    }
    // The same names written as the encoding writes them are taken, and read back as written.
    const std::string good = "D|/a\nF|/a/%25\nF|/a/100%25\nF|/a/line%0Abreak\nF|/a/tab%09here\nF|/a/b%20\n"
                             "F|/a/?name|<IS>1|<CI>-3|<BFQ>1|<ACL>1\nF|/a/x%7Cy\nF|/z\n";
    WriteImage(PathOf("DCTot.qdf"), good);
    auto ptrIndex = NewIndex();
    CZuError error = ptrIndex->SetPreviousBackingFile(PathOf("DCTot.qdf"));
    ASSERT_FALSE(error.IsError()) << error.AsString();
    for (const char* path : {"/a/%", "/a/100%", "/a/line\nbreak", "/a/tab\there", "/a/b ", "/a/x|y", "/a/?name"})
        EXPECT_TRUE(ptrIndex->HasPreviousItem(path, CPathCacheFlatFileIndex::eKindPreviousFile)) << path;
}

// The job an image names as its writer is kept; an image is taken for a job's chain only when one
// of the jobs the caller names wrote it.
TEST_F(IndexTest, AnEarlierImageIsTakenOnlyFromTheJobsNamed)
{
    WriteImage(PathOf("DCTot.qdf"), "D|/a\nF|/a/x\n", 12);
    struct Case
    {
        const char* name;
        int64_t first;
        int64_t last;
        const char* refused;  // nullptr: taken
    } cases[] = {
        {"that job", 12, 12, nullptr},
        {"a range holding it", 1, 12, nullptr},
        {"another job", 13, 13, "was written by job 12, not by job 13"},
        {"an earlier job", 11, 11, "was written by job 12, not by job 11"},
        {"a range below it", 1, 11, "not by a job from 1 to 11"},
        {"no job", 1, 0, "no earlier job is named"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto ptrIndex = NewIndex();
        CZuError error = ptrIndex->SetPreviousBackingFileOfJobs(PathOf("DCTot.qdf"), c.first, c.last);
        if (!c.refused)
        {
            ASSERT_FALSE(error.IsError()) << error.AsString();
            EXPECT_EQ(12, ptrIndex->GetPreviousImageJobId());
            EXPECT_TRUE(ptrIndex->HasPreviousItem("/a/x", CPathCacheFlatFileIndex::eKindPreviousFile));
            continue;
        }
        EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidData)) << error.AsString();
        EXPECT_NE(std::string::npos, error.AsString().find(c.refused)) << error.AsString();
        EXPECT_EQ("", ptrIndex->GetPreviousBackingFilePath());
        EXPECT_FALSE(ptrIndex->HasPreviousItem("/a/x", CPathCacheFlatFileIndex::eKindPreviousFile));
    }
}

// An image records the subclient it was written for after its checksum. A full job takes an image
// of any job only when it names the job's subclient; a job that names the earlier jobs never takes
// one naming another subclient, and still takes one written before images named theirs.
TEST_F(IndexTest, AnEarlierImageIsTakenOnlyForItsSubclient)
{
    struct Case
    {
        const char* name;
        const char* written;  // the subclient the closing line names; "" none
        bool bAnyJob;         // taken by subclient (a full job), else from job 12 only
        const char* refused;  // nullptr: taken
    } cases[] = {
        {"full job, same subclient", "2:17", true, nullptr},
        {"full job, another subclient", "2:18", true, "was written by job 12 for subclient 2:18, not for subclient 2:17"},
        {"full job, no subclient named", "", true, "names no subclient"},
        {"named job, same subclient", "2:17", false, nullptr},
        {"named job, another subclient", "2:18", false, "for subclient 2:18, not for subclient 2:17"},
        {"named job, no subclient named", "", false, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WriteImage(PathOf("DCTot.qdf"), "D|/a\nF|/a/x\n", 12, c.written);
        auto ptrIndex = NewIndex();
        CZuError error = c.bAnyJob ? ptrIndex->SetPreviousBackingFileOfSubclient(PathOf("DCTot.qdf"), "2:17")
                                   : ptrIndex->SetPreviousBackingFileOfJobs(PathOf("DCTot.qdf"), 12, 12, "2:17");
        if (!c.refused)
        {
            ASSERT_FALSE(error.IsError()) << error.AsString();
            EXPECT_EQ(c.written, ptrIndex->GetPreviousImageSubclient());
            EXPECT_TRUE(ptrIndex->HasPreviousItem("/a/x", CPathCacheFlatFileIndex::eKindPreviousFile));
            continue;
        }
        EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidData)) << error.AsString();
        EXPECT_NE(std::string::npos, error.AsString().find(c.refused)) << error.AsString();
        EXPECT_EQ("", ptrIndex->GetPreviousBackingFilePath());
    }
}

// The subclient field of a closing line is "<realmset>:<number>" and nothing else: an image whose
// closing line carries anything more is not taken; the index writes only such a name.
TEST_F(IndexTest, AClosingLineWithAMalformedSubclientIsRefused)
{
    for (const char* subclient : {"2", "2:", ":17", "a:17", "2:17:1", "2:17 ", "02:17", "12345678901:1", "2:-1"})
    {
        SCOPED_TRACE(subclient);
        WriteImage(PathOf("DCTot.qdf"), "D|/a\nF|/a/x\n", 12, subclient);
        auto ptrIndex = NewIndex();
        CZuError error = ptrIndex->SetPreviousBackingFile(PathOf("DCTot.qdf"));
        EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidData)) << error.AsString();
        EXPECT_TRUE(FXErrorUtil::IsWin32(ptrIndex->SetImageSubclient(subclient), FXWin32::kInvalidParameter));
        EXPECT_EQ("", ptrIndex->GetImageSubclient());
    }
    auto ptrIndex = NewIndex();
    ASSERT_FALSE(ptrIndex->SetImageSubclient("4294967295:0").IsError());
    EXPECT_EQ("4294967295:0", ptrIndex->GetImageSubclient());
}

// A one-off run's image (an on-demand job's) records the folders of a list of files: its closing
// line carries the mark after the subclient, and no road that loads an earlier image takes it,
// while the same image without the mark is taken by each (the control). After the subclient only
// the mark may stand, and only beside a subclient.
TEST_F(IndexTest, AOneOffRunsImageIsNoEarlierImageOfAnyJob)
{
    struct Road
    {
        const char* name;
        std::function<CZuError(CPathCacheFlatFileIndex&, const std::string&)> load;
    } roads[] = {
        {"any image", [](CPathCacheFlatFileIndex& index, const std::string& path) { return index.SetPreviousBackingFile(path); }},
        {"the job named", [](CPathCacheFlatFileIndex& index, const std::string& path) {
             return index.SetPreviousBackingFileOfJobs(path, 12, 12, "2:17");
         }},
        {"any job of the subclient", [](CPathCacheFlatFileIndex& index, const std::string& path) {
             return index.SetPreviousBackingFileOfSubclient(path, "2:17");
         }},
    };
    for (bool bOneOff : {false, true})
    {
        auto ptrWriter = NewIndex("DCTot.qdf");
        ptrWriter->SetImageJobId(12);
        ASSERT_FALSE(ptrWriter->SetImageSubclient("2:17", bOneOff).IsError());
        {
            CPathCacheFlatFileIndexBuffer buffer(ptrWriter);
            ASSERT_FALSE(buffer.AddFolder("/a", FXLOC, "test", Info(true, 1)).IsError());
            ASSERT_FALSE(buffer.FlushBuffer().IsError());
        }
        ASSERT_FALSE(ptrWriter->Close().IsError());
        int64_t llWriter = 0;
        std::string strSubclient;
        bool bMarked = !bOneOff;
        ASSERT_FALSE(CPathCacheSortedFile::ReadImageWriter(PathOf("DCTot.qdf"), llWriter, strSubclient, &bMarked).IsError());
        EXPECT_EQ(bOneOff, bMarked);
        EXPECT_EQ("2:17", strSubclient);
        for (const Road& road : roads)
        {
            SCOPED_TRACE(std::string(road.name) + (bOneOff ? ", one-off" : ", regular"));
            auto ptrIndex = NewIndex();
            CZuError error = road.load(*ptrIndex, PathOf("DCTot.qdf"));
            if (!bOneOff)
            {
                EXPECT_FALSE(error.IsError()) << error.AsString();
                EXPECT_TRUE(ptrIndex->HasPreviousItem("/a", CPathCacheFlatFileIndex::eKindPreviousFolder));
                continue;
            }
            EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kUnsupportedType)) << error.AsString();
            EXPECT_NE(std::string::npos, error.AsString().find("was written by job 12, a one-off job")) << error.AsString();
            EXPECT_EQ("", ptrIndex->GetPreviousBackingFilePath());
            EXPECT_FALSE(ptrIndex->HasPreviousItem("/a", CPathCacheFlatFileIndex::eKindPreviousFolder));
        }
    }
    // Anything else after the subclient is damage; the mark needs a subclient to follow.
    for (const char* owner : {"2:17 one-off ", "2:17 other", "2:17 one-off one-off", "one-off", "2:17  one-off"})
    {
        SCOPED_TRACE(owner);
        WriteImage(PathOf("DCTot.qdf"), "D|/a\n", 12, owner);
        auto ptrIndex = NewIndex();
        EXPECT_TRUE(FXErrorUtil::IsWin32(ptrIndex->SetPreviousBackingFile(PathOf("DCTot.qdf")), FXWin32::kInvalidData));
    }
    EXPECT_TRUE(FXErrorUtil::IsWin32(NewIndex()->SetImageSubclient("", true), FXWin32::kInvalidParameter));
}

// The path order has no rank of its own for a zero byte: a record holding one is refused when it
// is added (a content list could name one), so it never sorts or compares as another path.
TEST_F(IndexTest, ARecordWithAZeroByteInItsPathIsRefused)
{
    auto ptrIndex = NewIndex();
    {
        CPathCacheFlatFileIndexBuffer buffer(ptrIndex);
        ASSERT_FALSE(buffer.AddFolder("/a", FXLOC, "test", Info(true, 1)).IsError());
        CZuError error = buffer.AddFolder(std::string("/a\0b", 4), FXLOC, "test", Info(true, 1));
        EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidParameter)) << error.AsString();
        error = buffer.AddFile(std::string("/a/\0", 4), FXLOC, "test", Info(true, 1));
        EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidParameter)) << error.AsString();
        ASSERT_FALSE(buffer.AddFile("/a/b", FXLOC, "test", Info(true, 1)).IsError());
    }
    ASSERT_FALSE(ptrIndex->Close().IsError());
    EXPECT_EQ((std::vector<std::string>{"D|/a|<IS>1|<CI>1", "F|/a/b|<IS>1|<CI>1"}), ImageLines(PathOf("DCTmp.qdf")));
}

TEST_F(IndexTest, ValuesAreKeptForLookUpsWhenTheImageCarriesNone)
{
    auto ptrIndex = std::make_shared<CPathCacheFlatFileIndex>();
    ASSERT_FALSE(ptrIndex->SetCurrentBackingFile(PathOf("DCTmp.qdf")).IsError());
    ptrIndex->SetRunItemInfoFormatter(std::make_shared<CDirChangeItemFormatter>());
    ptrIndex->SetCurrentBackingFileParser(std::make_shared<CDirChangeItemParser>());
    {
        CPathCacheFlatFileIndexBuffer buffer(ptrIndex);
        ASSERT_FALSE(buffer.AddFile("/x", FXLOC, "test", Info(true, 5)).IsError());
        ASSERT_FALSE(buffer.FlushBuffer().IsError());
        auto info = CurrentInfo(*ptrIndex, "/x", CPathCacheFlatFileIndex::eKindFile);
        ASSERT_TRUE(info);
        EXPECT_TRUE(info->isSelected());
        EXPECT_EQ(5, info->GetCollectFileId());
    }
    ASSERT_FALSE(ptrIndex->Close().IsError());
    EXPECT_EQ(std::vector<std::string>{"F|/x"}, ImageLines(PathOf("DCTmp.qdf")));
}

TEST_F(IndexTest, CloseWritesTheImageOnceAndReportsAFailedWrite)
{
    auto ptrIndex = NewIndex();
    CPathCacheFlatFileIndexBuffer buffer(ptrIndex);
    ASSERT_FALSE(buffer.AddFile("/x", FXLOC, "test", Info(true, 1)).IsError());
    ASSERT_FALSE(ptrIndex->Close().IsError());
    EXPECT_EQ(1u, ImageLines(PathOf("DCTmp.qdf")).size());
    // Closed: nothing more is taken, and a second close answers the first one's result.
    ASSERT_FALSE(buffer.AddFile("/y", FXLOC, "test", Info(true, 1)).IsError());
    CZuError error = buffer.FlushBuffer();
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidHandle)) << error.AsString();
    EXPECT_FALSE(ptrIndex->Close().IsError());

    // The image's folder is gone: the records cannot be written and Close says so.
    const std::string folder = PathOf("gone");
    ASSERT_EQ(0, mkdir(folder.c_str(), 0750));
    auto ptrLost = std::make_shared<CPathCacheFlatFileIndex>();
    ASSERT_FALSE(ptrLost->SetCurrentBackingFile(folder + "/DCTmp.qdf").IsError());
    {
        CPathCacheFlatFileIndexBuffer lost(ptrLost);
        ASSERT_FALSE(lost.AddFile("/x", FXLOC, "test", FVBasePtr()).IsError());
        ASSERT_EQ(0, rmdir(folder.c_str()));
        error = ptrLost->Close();
        EXPECT_TRUE(error.IsError());
        EXPECT_TRUE(ptrLost->Close().IsError());
    }
}

// The image can be written ahead while the job finishes its other work: Close takes it when no
// record came after it, and writes the image again when one did (the late record is in it).
// Look-ups and records go on meanwhile; an index dropped unclosed leaves no temporary file.
TEST_F(IndexTest, AnImageWrittenAheadIsTakenOnlyWhenNoRecordCameLater)
{
    for (const bool bLate : {false, true})
    {
        SCOPED_TRACE(bLate ? "a record after the image was started" : "no record later");
        {
            auto ptrIndex = NewIndex();
            CPathCacheFlatFileIndexBuffer buffer(ptrIndex);
            ASSERT_FALSE(buffer.AddFolder("/d", FXLOC, "test", Info(true, 1)).IsError());
            ASSERT_FALSE(buffer.AddFile("/d/a", FXLOC, "test", Info(false, 1)).IsError());
            ptrIndex->PrepareClose();
            EXPECT_LT(0u, OpenRunDescriptors(home.Path())) << "the flushed records wait in a run";
            EXPECT_TRUE(dirchangetest::HasCurrent(*ptrIndex, "/d/a", CPathCacheFlatFileIndex::eKindFile));
            if (bLate)
            {
                ASSERT_FALSE(buffer.AddFile("/d/late", FXLOC, "test", Info(true, 1)).IsError());
            }
            ASSERT_FALSE(ptrIndex->Close().IsError());
            std::vector<std::string> expected = {"D|/d|<IS>1|<CI>1", "F|/d/a|<IS>0|<CI>1"};
            if (bLate)
                expected.push_back("F|/d/late|<IS>1|<CI>1");
            EXPECT_EQ(expected, ImageLines(PathOf("DCTmp.qdf")));
            ptrIndex->PrepareClose(); // closed: nothing is started
            EXPECT_FALSE(ptrIndex->Close().IsError());
        }
        // Close lets go of the runs on a thread of its own; the index gone, none is held open.
        EXPECT_EQ(0u, OpenRunDescriptors(home.Path()));
    }
    {
        auto ptrDropped = NewIndex("dropped.qdf");
        CPathCacheFlatFileIndexBuffer buffer(ptrDropped);
        ASSERT_FALSE(buffer.AddFile("/x", FXLOC, "test", Info(true, 1)).IsError());
        ptrDropped->PrepareClose();
    }
    std::vector<std::string> names;
    if (DIR* dir = opendir(home.Path().c_str()))
    {
        while (dirent* entry = readdir(dir))
        {
            if (entry->d_name[0] != '.')
                names.push_back(entry->d_name);
        }
        closedir(dir);
    }
    EXPECT_EQ(std::vector<std::string>{"DCTmp.qdf"}, names) << "no image or temporary file of the dropped index";
}

// A buffer's records come out in the path order whatever order they were added in, each path
// once with its latest record: long shared beginnings, paths that end inside or at the end of
// an eight-byte word, "/" and bytes below and above it.
TEST_F(IndexTest, RecordsAddedInAnyOrderComeOutInPathOrderOnce)
{
    const std::vector<std::string> tails = {"", "/", "/a", "/a/", "a", " ", "\x01", "\xff", "-", ".", "0",
                                            "/abcdefg", "/abcdefgh", "/abcdefgh/", "/abcdefghi", "/a b"};
    std::vector<std::string> paths;
    unsigned seed = 11;
    auto next = [&seed]() { return seed = seed * 1103515245u + 12345u; };
    for (int i = 0; i < 3000; ++i)
    {
        std::string path = "/data/projects/common/root";
        const int parts = int(next() % 4);
        for (int k = 0; k < parts; ++k)
            path += tails[next() % tails.size()];
        paths.push_back(Canonical(path));
    }
    auto ptrIndex = NewIndex();
    std::map<std::string, int> latest;
    {
        CPathCacheFlatFileIndexBuffer buffer(ptrIndex, 1000, size_t(1) << 20);
        for (size_t i = 0; i < paths.size(); ++i)
        {
            ASSERT_FALSE(buffer.AddFile(paths[i], FXLOC, "test", Info(true, int(i % 7))).IsError());
            latest[paths[i]] = int(i % 7);
        }
    }
    ASSERT_FALSE(ptrIndex->Close().IsError());
    std::vector<std::string> expected;
    for (const auto& entry : latest)
        expected.push_back(entry.first);
    std::sort(expected.begin(), expected.end(),
              [](const std::string& a, const std::string& b) { return CPathCacheRecord::ComparePaths(a, b) < 0; });
    std::vector<std::string> lines = ImageLines(PathOf("DCTmp.qdf"));
    ASSERT_EQ(expected.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i)
    {
        CPathCacheRecord record;
        ASSERT_TRUE(record.ParseLine(lines[i])) << lines[i];
        EXPECT_EQ(expected[i], record.path) << i;
        EXPECT_EQ("|<IS>1|<CI>" + std::to_string(latest[record.path]), record.info) << record.path;
    }
}

// Look-ups in an earlier image, in any order: every path there is found with its own line, and
// a path between two of them, before the first or after the last is not, however the blocks a
// thread read last lie.
TEST_F(IndexTest, EveryPathOfAnEarlierImageIsFoundAndNoOtherInAnyOrder)
{
    const std::vector<std::string> tails = {"/a", "/a/", "a", " ", "\x01", "\xff", "-", ".", "0", "/abcdefgh", "\n|"};
    std::set<std::string, bool (*)(const std::string&, const std::string&)> paths(
        [](const std::string& a, const std::string& b) { return CPathCacheRecord::ComparePaths(a, b) < 0; });
    std::mt19937 random(17);
    auto next = [&random]() { return unsigned(random()); };
    while (paths.size() < 3000)
    {
        std::string path = "/srv/share";
        const unsigned parts = 1 + next() % 4;
        for (unsigned k = 0; k < parts; ++k)
            path += tails[next() % tails.size()];
        paths.insert(Canonical(path));
    }
    std::string text;
    std::map<std::string, std::string> lines;
    for (const std::string& path : paths)
    {
        CPathCacheRecord record;
        record.kind = CPathCacheRecord::kItem;
        record.path = path;
        record.info = "|<IS>1|<CI>" + std::to_string(path.size());
        std::string line;
        record.AppendLine(line);
        lines[path] = line;
        text += line + "\n";
    }
    WriteImage(PathOf("DCInc.qdf"), text);
    CPathCacheSortedFilePtr ptrImage;
    bool bInOrder = false;
    ASSERT_FALSE(CPathCacheSortedFile::OpenImage(PathOf("DCInc.qdf"), ptrImage, bInOrder).IsError());
    ASSERT_TRUE(bInOrder);

    std::vector<std::string> queries(paths.begin(), paths.end());
    std::vector<std::string> absent = {"/", "/srv", "/srv/share", "/srv/share/a/zzz", "/zzz"};
    for (size_t i = 0; i < queries.size(); i += 7)
    {
        absent.push_back(queries[i] + "\x01");
        absent.push_back(queries[i].substr(0, queries[i].size() - 1));
    }
    for (const std::string& candidate : absent)
        if (!paths.count(candidate))
            queries.push_back(candidate);
    // Neighbours one after another, then jumps across the image.
    std::vector<size_t> order(queries.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    for (size_t i = order.size() / 2; i < order.size(); ++i)
        std::swap(order[i], order[order.size() / 2 + next() % (order.size() - order.size() / 2)]);
    for (size_t i : order)
    {
        const std::string& query = queries[i];
        CPathCacheRecord record;
        bool bFound = false;
        ASSERT_FALSE(ptrImage->Find(query, record, bFound).IsError());
        ASSERT_EQ(paths.count(query) == 1, bFound) << query;
        if (bFound)
        {
            std::string line;
            record.AppendLine(line);
            EXPECT_EQ(lines[query], line);
        }
    }
}

// A large earlier image is checked in stretches: the count, the order (also where two stretches
// meet) and the look-ups are those of one reading, and a damaged line is named by its number in
// the whole file.
TEST_F(IndexTest, ALargeEarlierImageIsCheckedAsAWhole)
{
    // Lines of about 90 bytes: well over the size checked in stretches.
    auto makeLines = [](char group, size_t count) {
        std::vector<std::string> lines;
        for (size_t i = 0; i < count; ++i)
        {
            char name[64];
            snprintf(name, sizeof(name), "/vol/%c/folder%05zu/file-with-a-longer-name-%08zu", group, i / 50, i);
            lines.push_back(std::string("F|") + name + "|<IS>1|<CI>" + std::to_string(i % 9));
        }
        return lines;
    };
    const size_t kHalf = 70000;
    // One line more in the first half puts the middle of the file (where stretches meet when
    // their number is even) inside its last line, so the next stretch starts at the second half.
    const std::vector<std::string> first = makeLines('b', kHalf + 1);
    const std::vector<std::string> second = makeLines('a', kHalf);
    auto join = [](const std::vector<std::string>& a, const std::vector<std::string>& b) {
        std::string text;
        for (const auto* part : {&a, &b})
            for (const std::string& line : *part)
                text += line + "\n";
        return text;
    };
    struct SCase
    {
        const char* what;
        std::string text;
        bool bInOrder;
    };
    const std::vector<SCase> cases = {
        {"in order", join(second, first), true},
        // Each half is in order; only where they meet is the order broken.
        {"two ordered halves the wrong way round", join(first, second), false},
    };
    std::vector<std::string> damaged = second;
    damaged[kHalf - 10] = "X|not a record";
    const std::string damagedText = join(damaged, first);
    // The stretches are set rather than left to the cores, so that a machine of one core checks
    // them too: two meet at the halves' border, eight also meet inside each half.
    for (const int nStretches : {2, 8})
    {
        SCOPED_TRACE(std::to_string(nStretches) + " stretches");
        for (const SCase& c : cases)
        {
            SCOPED_TRACE(c.what);
            ASSERT_GT(c.text.size(), size_t(8) << 20);
            WriteImage(PathOf("DCInc.qdf"), c.text);
            CPathCacheSortedFilePtr ptrImage;
            bool bInOrder = !c.bInOrder;
            CZuError error = CPathCacheSortedFile::OpenImage(PathOf("DCInc.qdf"), ptrImage, bInOrder, nStretches);
            ASSERT_FALSE(error.IsError()) << error.AsString();
            EXPECT_EQ(c.bInOrder, bInOrder);
            EXPECT_EQ(2 * kHalf + 1, ptrImage->GetRecordCount());
            if (!c.bInOrder)
                continue;
            for (const auto* part : {&first, &second})
            {
                for (size_t i = 0; i < part->size(); i += 997)
                {
                    CPathCacheRecord expected;
                    ASSERT_TRUE(expected.ParseLine((*part)[i]));
                    CPathCacheRecord record;
                    bool bFound = false;
                    ASSERT_FALSE(ptrImage->Find(expected.path, record, bFound).IsError());
                    ASSERT_TRUE(bFound) << expected.path;
                    EXPECT_EQ(expected.info, record.info);
                }
            }
        }

        // A damaged line far into the file.
        WriteImage(PathOf("DCInc.qdf"), damagedText);
        CPathCacheSortedFilePtr ptrImage;
        bool bInOrder = false;
        CZuError error = CPathCacheSortedFile::OpenImage(PathOf("DCInc.qdf"), ptrImage, bInOrder, nStretches);
        ASSERT_TRUE(error.IsError());
        EXPECT_NE(std::string::npos, error.AsString().find("line " + std::to_string(kHalf - 9))) << error.AsString();
    }
}
