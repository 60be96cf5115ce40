#include <gtest/gtest.h>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CPathCacheFlatFileIndex.h"
#include "Platform/ScanEngine/CPathCacheFlatFileIndexBuffer.h"
#include "Scan/CDirChangeItemFormatter.h"
#include "Scan/CDirChangeItemInfoImpl.h"
#include "Scan/CDirChangeItemParser.h"
#include "dirchange/DirChangeTestSupport.h"
#include "support/CTempAgentHome.h"

using namespace dirchangetest;

namespace
{
// An earlier image on disk and this scan's index, compared with a recording callback.
class CompareTest : public testing::Test
{
protected:
    void SetUp() override
    {
        index = std::make_shared<CPathCacheFlatFileIndex>();
        ASSERT_FALSE(index->SetCurrentBackingFile(home.Path() + "/DCTmp.qdf").IsError());
        index->SetItemInfoFormatter(std::make_shared<CDirChangeItemFormatter>());
        index->SetCurrentBackingFileParser(std::make_shared<CDirChangeItemParser>());
        index->SetPreviousBackingFileParser(std::make_shared<CDirChangeItemParser>());
        buffer = std::make_unique<CPathCacheFlatFileIndexBuffer>(index);
    }
    void Earlier(const std::string& text)
    {
        WriteImage(home.Path() + "/DCTot.qdf", text);
        ASSERT_FALSE(index->SetPreviousBackingFile(home.Path() + "/DCTot.qdf").IsError());
    }
    void Folders(std::initializer_list<const char*> paths)
    {
        for (const char* path : paths)
            ASSERT_FALSE(buffer->AddFolder(path, FXLOC, "test", Info()).IsError());
    }
    void Files(std::initializer_list<const char*> paths)
    {
        for (const char* path : paths)
            ASSERT_FALSE(buffer->AddFile(path, FXLOC, "test", Info()).IsError());
    }
    static FVBasePtr Info() { return std::make_shared<CDirChangeItemInfoImpl>(true, 1, eDirChangeItemBackupFrequencyNormal, false); }

    CTempAgentHome home{"dccompare"};
    std::shared_ptr<CPathCacheFlatFileIndex> index;
    std::unique_ptr<CPathCacheFlatFileIndexBuffer> buffer;
    std::shared_ptr<CRecordingCompare> callback = std::make_shared<CRecordingCompare>();
};

const char* const kEarlier =
    "D|/r\n"
    "D|/r/gone\n"
    "F|/r/gone/x\n"
    "D|/r/gone/sub\n"
    "F|/r/gone/sub/y\n"
    "D|/r/keep\n"
    "F|/r/keep/a|<IS>0|<CI>3\n"
    "F|/r/keep/old|<IS>1|<CI>7\n"
    "F|/r/kind\n"
    "D|/r/moved\n"
    "F|/r/moved/c\n"
    "D|/r/recurse\n"
    "F|/r/recurse/z\n";
}  // namespace

TEST_F(CompareTest, EveryPathGivesItsEventInPathOrder)
{
    Earlier(kEarlier);
    Folders({"/r", "/r/keep", "/r/kind", "/r/newdir"});
    Files({"/r/keep/a", "/r/keep/new", "/r/kind/k", "/r/moved/c"});
    callback->recurseInto = {"/r/recurse"};
    ASSERT_FALSE(index->Compare(callback, 0).IsError());
    const std::vector<std::string> expected = {
        "BD /r",
        "1D /r/gone",  // its entries are left out: no recursion asked
        "BD /r/keep",      "BF /r/keep/a", "2F /r/keep/new", "1F /r/keep/old",
        "1F /r/kind",  // a file that became a folder: gone, then new
        "2D /r/kind",      "2F /r/kind/k",
        "BF /r/moved/c",  // its folder has no record now, yet its content has: no folder event
        "2D /r/newdir",    "1D /r/recurse", "1F /r/recurse/z",
    };
    EXPECT_EQ(expected, callback->events);
    // Item events carry the record of the image they come from.
    auto old = std::dynamic_pointer_cast<CDirChangeItemInfo>(callback->infos[2]);
    ASSERT_TRUE(old);
    EXPECT_EQ(7, old->GetCollectFileId());
    auto fresh = std::dynamic_pointer_cast<CDirChangeItemInfo>(callback->infos[1]);
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->isSelected());
}

TEST_F(CompareTest, NothingBelowAFailedPathIsGoneAndItsRecordsAreKept)
{
    Earlier("D|/r\nD|/r/locked\nF|/r/locked/a|<IS>1|<CI>2\nD|/r/locked/s\nF|/r/locked/s/b\nF|/r/lost\nF|/r/unread\n");
    Folders({"/r", "/r/locked"});
    index->AddFailedPath("/r/locked/");
    index->AddFailedPath("/r/unread");
    ASSERT_FALSE(index->Compare(callback, 0).IsError());
    EXPECT_EQ((std::vector<std::string>{"BD /r", "BD /r/locked", "1F /r/lost"}), callback->events);
    EXPECT_TRUE(dirchangetest::HasCurrent(*index, "/r/locked/a", CPathCacheFlatFileIndex::eKindFile));
    EXPECT_TRUE(dirchangetest::HasCurrent(*index, "/r/locked/s", CPathCacheFlatFileIndex::eKindFolder));
    EXPECT_TRUE(dirchangetest::HasCurrent(*index, "/r/unread", CPathCacheFlatFileIndex::eKindFile));
    EXPECT_FALSE(dirchangetest::HasCurrent(*index, "/r/lost", CPathCacheFlatFileIndex::eKindFile));
    buffer.reset();
    ASSERT_FALSE(index->Close().IsError());
    // The kept records carry the unseen mark: this scan did not see their items.
    EXPECT_EQ((std::vector<std::string>{"D|/r|<IS>1|<CI>1", "D|/r/locked|<IS>1|<CI>1", "F|/r/locked/a|<IS>1|<CI>2|<UNSEEN>1",
                                        "D|/r/locked/s|<UNSEEN>1", "F|/r/locked/s/b|<UNSEEN>1", "F|/r/unread|<UNSEEN>1"}),
              ImageLines(home.Path() + "/DCTmp.qdf"));
}

// A record the earlier scan kept without seeing its item is not recorded for the next job's
// look-ups (the evaluator then selects the item as new), in any letter case of its tag, through
// the folder window and the block look-up alike; the comparison still finds it (nothing is new or
// gone). A kept record kept again carries one mark, also in an image without item information.
TEST_F(CompareTest, ARecordKeptUnseenIsNotRecordedForTheNextJob)
{
    Earlier("D|/r|<ID>1:2\nF|/r/a\nF|/r/b|<IS>1|<unseen>1\nD|/r/s|<ID>1:3|<UNSEEN>1\nF|/r/s/c|<UNSEEN>1\n"
            "F|/r/s/d|<UNSEEN>0\n");
    struct
    {
        const char* path;
        bool folder;
        bool recorded;
    } cases[] = {{"/r", true, true},         {"/r/a", false, true},  {"/r/b", false, false},
                 {"/r/s", true, false},      {"/r/s/c", false, false}, {"/r/s/d", false, true}};
    for (int pass = 0; pass < 2; ++pass)  // asked twice: later look-ups in a folder may answer from its window
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.path);
            EXPECT_EQ(c.recorded, index->HasPreviousItem(c.path, c.folder ? CPathCacheFlatFileIndex::eKindPreviousFolder
                                                                        : CPathCacheFlatFileIndex::eKindPreviousFile));
            CDirChangeItemIdentity identity;
            bool bFound = !c.recorded;
            ASSERT_FALSE((c.folder ? index->FindPreviousFolder(c.path, identity, bFound)
                                   : index->FindPreviousFile(c.path, identity, bFound))
                             .IsError());
            EXPECT_EQ(c.recorded, bFound);
        }
    Folders({"/r", "/r/s"});
    Files({"/r/a", "/r/b"});
    index->AddFailedPath("/r/s");
    ASSERT_FALSE(index->Compare(callback, 0).IsError());
    EXPECT_EQ((std::vector<std::string>{"BD /r", "BF /r/a", "BF /r/b", "BD /r/s"}), callback->events);
    buffer.reset();
    index->SetItemInfoFormatter(nullptr);
    ASSERT_FALSE(index->Close().IsError());
    EXPECT_EQ((std::vector<std::string>{"D|/r", "F|/r/a", "F|/r/b", "D|/r/s", "F|/r/s/c|<UNSEEN>1", "F|/r/s/d|<UNSEEN>1"}),
              ImageLines(home.Path() + "/DCTmp.qdf"));
}

TEST_F(CompareTest, AnswersDecideWhetherTheWalkGoesOn)
{
    Earlier(kEarlier);
    Folders({"/r", "/r/keep"});
    Files({"/r/keep/a"});
    // "No handling" everywhere: the walk goes through (without recursion into gone folders), and
    // a callback that offered no handling of a folder, or an item, both images hold is not asked
    // about the next ones ("/r/keep" raises no event).
    callback->noDecision = true;
    ASSERT_FALSE(index->Compare(callback, 0).IsError());
    EXPECT_EQ((std::vector<std::string>{"BD /r", "1D /r/gone", "BF /r/keep/a", "1F /r/keep/old", "1F /r/kind",
                                        "1D /r/moved", "1D /r/recurse"}),
              callback->events);

    // Any other error stops it and is returned.
    auto stopping = std::make_shared<CRecordingCompare>();
    stopping->failAt = {"/r/keep/a"};
    CZuError error = index->Compare(stopping, 0);
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kAccessDenied)) << error.AsString();
    EXPECT_EQ("BF /r/keep/a", stopping->events.back());

    auto aborting = std::make_shared<CRecordingCompare>();
    aborting->aborted = true;
    for (int i = 0; i < 1100; ++i)
        ASSERT_FALSE(buffer->AddFile("/s/" + std::to_string(i), FXLOC, "test", Info()).IsError());
    error = index->Compare(aborting, 0);
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kOperationAborted)) << error.AsString();

    // Without an earlier image there is nothing to compare with: an error, never "all new".
    auto alone = std::make_shared<CPathCacheFlatFileIndex>();
    ASSERT_FALSE(alone->SetCurrentBackingFile(home.Path() + "/other.qdf").IsError());
    auto unused = std::make_shared<CRecordingCompare>();
    error = alone->Compare(unused, 0);
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kNotFound)) << error.AsString();
    EXPECT_TRUE(unused->events.empty());
}

namespace
{
// Records, while it is told about a new item, another record of the scan's image.
class CWritingCompare : public CRecordingCompare
{
public:
    CZuError OnInIndex2(const std::string& strPath, const std::string& s1, const std::string& s2, FVBasePtr ptrInfo) override
    {
        if (writer)
        {
            CZuError error = writer->AddFile(strPath + "/later", FXLOC, "test", ptrInfo);
            if (error.IsError())
                return error.Push(FXLOC);
        }
        return CRecordingCompare::OnInIndex2(strPath, s1, s2, ptrInfo);
    }
    CPathCacheFlatFileIndexBuffer* writer = nullptr;
};
}  // namespace

TEST_F(CompareTest, RecordsWrittenDuringTheComparisonAreNotPartOfIt)
{
    Earlier("D|/r\n");
    Folders({"/r"});
    Files({"/r/a", "/r/b"});
    auto writing = std::make_shared<CWritingCompare>();
    CPathCacheFlatFileIndexBuffer other(index);
    writing->writer = &other;
    ASSERT_FALSE(index->Compare(writing, 0).IsError());
    EXPECT_EQ((std::vector<std::string>{"BD /r", "2F /r/a", "2F /r/b"}), writing->events);
    EXPECT_TRUE(dirchangetest::HasCurrent(*index, "/r/a/later", CPathCacheFlatFileIndex::eKindFile));
    EXPECT_TRUE(dirchangetest::HasCurrent(*index, "/r/b/later", CPathCacheFlatFileIndex::eKindFile));
}
