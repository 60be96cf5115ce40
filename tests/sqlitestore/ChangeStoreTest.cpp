#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Platform/Storage/CContentContainer.h"
#include "Scan/CIncrFlatCollectFile.h"
#include "Scan/Dirchange/CContentContainerFormatter.h"
#include "Scan/Dirchange/CPostProcessSQLiteDirChange.h"
#include "Scan/Dirchange/CSQLiteDirchangeCtx.h"
#include "sqlitestore/StoreTestSupport.h"
#include "support/CLogCapture.h"

using namespace storetest;

namespace
{
const std::vector<std::string> kPrevious = {"/t/",         "/t/gone/",     "/t/gone/a",   "/t/gone/sub/",
                                            "/t/gone/sub/b", "/t/keep/",   "/t/keep/old", "/t/keep/removed"};
const std::vector<std::string> kCurrent = {"/t/",           "/t/keep/",  "/t/keep/old", "/t/keep/moved",
                                           "*/t/keep/fresh", "/t/new/",  "/t/new/f",    "*/t/new/g",
                                           "/t/new/deeper/", "*/t/picked/", "/t/picked/h"};

std::vector<std::string> Sorted(std::vector<std::string> lines)
{
    std::sort(lines.begin(), lines.end());
    return lines;
}

bool Collected(const std::string& database, const std::string& path)
{
    const std::string document = FileDocument(database, path);
    return CContentContainerFormatter::HasCollectMark(document) &&
           document.find("Updated=\"true\"") != std::string::npos;
}
}  // namespace

class ChangeStoreTest : public CStoreTest
{
};

TEST_F(ChangeStoreTest, IncrementalReportsEachChangeOnceAndMarksNewFilesCollected)
{
    MakeStore(Previous(), kPrevious);
    ScanPending(kCurrent);
    std::vector<std::string> lines;
    ASSERT_FALSE(Compare(Previous(), lines).IsError());
    // A new folder the scan selected has its line already: only its unselected file gets one.
    EXPECT_EQ(Sorted({"??D/t/gone", "??d/t/keep/removed", "*??/t/new", "*??/t/new/deeper", "*??/t/new/f|5",
                      "*??/t/keep/moved|5", "*??/t/picked/h|5"}),
              Sorted(lines));
    EXPECT_TRUE(Collected(Pending(), "/t/keep/moved"));
    EXPECT_TRUE(Collected(Pending(), "/t/new/f"));
    EXPECT_FALSE(Collected(Pending(), "/t/new/g"));  // selected by the scan: marked, never updated
    EXPECT_TRUE(CContentContainerFormatter::HasCollectMark(FileDocument(Pending(), "/t/new/g")));
    EXPECT_FALSE(CContentContainerFormatter::HasCollectMark(FileDocument(Pending(), "/t/keep/old")));

    // The same store compared again collects no file twice.
    ASSERT_FALSE(Compare(Previous(), lines).IsError());
    EXPECT_EQ(Sorted({"??D/t/gone", "??d/t/keep/removed", "*??/t/new", "*??/t/new/deeper"}), Sorted(lines));
}

TEST_F(ChangeStoreTest, FullBackupClosesBuffersAndComparesNothing)
{
    MakeStore(Previous(), kPrevious);
    ScanPending(kCurrent);
    std::vector<std::string> lines;
    ASSERT_FALSE(Compare(Previous(), lines, 1).IsError());
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(0u, buffer->GetPendingCount());
    EXPECT_EQ(6, Count(Pending(), "SELECT COUNT(*) FROM Files"));
}

TEST_F(ChangeStoreTest, OddNamesRoundTripByteForByte)
{
    const std::vector<std::string> names = {"a\"b", "c;d", "e f", "g|h", "i\nj", std::string("k\xff\xfel"), "m\\n"};
    std::vector<std::string> tree = {"/o/"};
    for (const std::string& name : names)
    {
        tree.push_back("/o/" + name + "/");
        tree.push_back("/o/" + name + "/" + name);
    }
    MakeStore(Previous(), tree);
    ScanPending(tree);
    std::vector<std::string> lines;
    ASSERT_FALSE(Compare(Previous(), lines).IsError());
    EXPECT_TRUE(lines.empty()) << lines.size() << " lines for an unchanged tree";

    CSQLiteDirchangePtr ptrStore;
    ASSERT_FALSE(CSQLiteDirchangeCtx::GetDirchange(ptrStore).IsError());
    for (const std::string& name : names)
    {
        bool bPresent = false;
        ASSERT_FALSE(ptrStore->IsFileItemPresentInCurrentDirchange(Item("/o/" + name + "/" + name), bPresent).IsError());
        EXPECT_TRUE(bPresent) << name;
        ASSERT_FALSE(ptrStore->IsFolderItemPresentInCurrentDirchange(Item("/o/" + name + "/"), bPresent).IsError());
        EXPECT_TRUE(bPresent) << name;
    }
    ASSERT_FALSE(CSQLiteDirchangeCtx::Close().IsError());
    ASSERT_EQ(0, std::remove(Pending().c_str()));

    // Gone and new again: every line is one line, in the collect-line name encoding.
    std::vector<std::string> changed = {"/o/"};
    for (const std::string& name : names)
        changed.push_back("/o/" + name + "/");
    ScanPending(changed);
    std::vector<std::string> expected;
    for (const std::string& name : names)
        expected.push_back("??d" + escapeFileName("/o/" + name + "/" + name));
    ASSERT_FALSE(Compare(Previous(), lines).IsError());
    EXPECT_EQ(Sorted(expected), Sorted(lines));
}

TEST_F(ChangeStoreTest, UnusablePreviousStoreMakesEverythingNew)
{
    // A store whose writer never closed it (a killed scan) has no completion mark.
    {
        KJ::CContentContainer killed;
        ASSERT_FALSE(killed.SetName(Previous()).IsError());
        ASSERT_FALSE(killed.OpenExistingOrCreate().IsError());
        int64_t id = -1;
        ASSERT_FALSE(killed.InsertFolder("/t", "<Metadata/>", 1, id).IsError());
    }
    CTempAgentHome::WriteFile(home.Path() + "/notastore.db", "plain text, not a database");
    struct Case
    {
        const char* name;
        std::string previous;
        const char* logged;
    } cases[] = {
        {"incomplete", Previous(), "has no completion mark"},
        {"damaged", home.Path() + "/notastore.db", "is not used"},
        {"missing", home.Path() + "/DirChangeFull.db", "is not used"},
        {"unnamed", "", "No previous store named"},
    };
    ScanPending({"/t/", "/t/a", "*/t/b"});
    for (const Case& c : cases)
    {
        Sql(Pending(), "UPDATE Files SET Metadata='<Metadata><Filesystem FileSize=\"5\"/></Metadata>' WHERE Name='a'");
        CLogCapture log;
        std::vector<std::string> lines;
        ASSERT_FALSE(Compare(c.previous, lines).IsError()) << c.name;
        // "/" is only the folder of the scanned "/t" (no walk read it): no item.
        EXPECT_EQ(Sorted({"*??/t", "*??/t/a|5"}), Sorted(lines)) << c.name;
        EXPECT_TRUE(log.HasPart(-1, c.logged)) << c.name << "\n" << log.Dump();
    }
    EXPECT_TRUE(KJ::CContentContainer::CheckComplete(Previous()).IsError());
}

TEST_F(ChangeStoreTest, FailedWritesLoseNothingAndMarkNothing)
{
    MakeStore(Previous(), {"/t/"});
    ScanPending({"/t/", "/t/new"});
    Sql(Pending(), "CREATE TRIGGER refuse BEFORE INSERT ON Files BEGIN SELECT RAISE(FAIL, 'refused'); END;");
    // A buffer that cannot close fails the step before any comparison.
    std::vector<std::string> lines;
    CZuError error = Compare(Previous(), lines);
    EXPECT_TRUE(error.IsError());
    EXPECT_NE(std::string::npos, error.AsString().find("refused"));
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(2u, buffer->GetPendingCount());
    EXPECT_EQ(0, Count(Pending(), "SELECT COUNT(*) FROM Folders"));  // the batch was rolled back whole

    Sql(Pending(), "DROP TRIGGER refuse");
    // A collect file that cannot take the line: no mark without the line.
    CSQLiteDirchangePtr ptrStore;
    ASSERT_FALSE(CSQLiteDirchangeCtx::GetDirchange(ptrStore).IsError());
    ptrStore->SetCurrentDirchangeName(Pending());
    ptrStore->SetPreviousDirchangeName(Previous());
    ASSERT_FALSE(ptrStore->FlushBuffer().IsError());
    {
        CPostProcessSQLiteDirChange step(resources, 2, 0, nullptr);
        error = step.Run(nullptr);
        EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kErrorsEncountered)) << error.AsString();
    }
    EXPECT_FALSE(Collected(Pending(), "/t/new"));
    ASSERT_FALSE(Compare(Previous(), lines).IsError());
    EXPECT_EQ(std::vector<std::string>{"*??/t/new|5"}, lines);
    EXPECT_TRUE(Collected(Pending(), "/t/new"));
}

TEST_F(ChangeStoreTest, CollectQueriesAnswerFilesAndRefuseUnknownRows)
{
    ScanPending({"/t/", "/t/plain", "*/t/picked"});
    CSQLiteDirchangePtr ptrStore;
    ASSERT_FALSE(CSQLiteDirchangeCtx::GetDirchange(ptrStore).IsError());
    ASSERT_FALSE(ptrStore->FlushBuffer().IsError());
    struct Case
    {
        std::string path;
        bool present;
        bool added;
    } cases[] = {{"/t/plain", true, false}, {"/t/picked", true, true}, {"/t/none", false, false},
                 {"/u/none", false, false}, {"/t/", false, false}};
    for (const Case& c : cases)
    {
        bool bPresent = true, bAdded = true;
        ASSERT_FALSE(ptrStore->CheckIfItemIsAddedToCollect(Item(c.path), bPresent, bAdded).IsError()) << c.path;
        EXPECT_EQ(c.present, bPresent) << c.path;
        EXPECT_EQ(c.added, bAdded) << c.path;
    }
    EXPECT_TRUE(FXErrorUtil::IsWin32(ptrStore->NoteItemAddedToCollect("/t/none"), FXWin32::kNotFound));
    EXPECT_TRUE(FXErrorUtil::IsWin32(ptrStore->NoteItemAddedToCollect("/u/none"), FXWin32::kNotFound));
    ASSERT_FALSE(ptrStore->NoteItemAddedToCollect("/t/plain").IsError());
    ASSERT_FALSE(ptrStore->WriteCollectMarks().IsError());
    EXPECT_TRUE(Collected(Pending(), "/t/plain"));
}

TEST_F(ChangeStoreTest, ContextOpensOnceAndClosesWhole)
{
    ASSERT_FALSE(CSQLiteDirchangeCtx::Init(Pending()).IsError());
    ASSERT_FALSE(CSQLiteDirchangeCtx::Init(home.Path() + "/other.db").IsError());
    EXPECT_FALSE(CTempAgentHome::Exists(home.Path() + "/other.db"));
    EXPECT_TRUE(KJ::CContentContainer::CheckComplete(Pending()).IsError());
    ASSERT_FALSE(CSQLiteDirchangeCtx::Close().IsError());
    EXPECT_FALSE(KJ::CContentContainer::CheckComplete(Pending()).IsError());
    CSQLiteDirchangePtr ptrStore;
    EXPECT_TRUE(FXErrorUtil::IsWin32(CSQLiteDirchangeCtx::GetDirchange(ptrStore), FXWin32::kErrorsEncountered));
    EXPECT_TRUE(FXErrorUtil::IsWin32(CSQLiteDirchangeCtx::Close(), FXWin32::kErrorsEncountered));
    // Reopened for writing, it is incomplete again until closed.
    KJ::CContentContainer reopened;
    ASSERT_FALSE(reopened.SetName(Pending()).IsError());
    ASSERT_FALSE(reopened.OpenExistingOrCreate().IsError());
    EXPECT_TRUE(KJ::CContentContainer::CheckComplete(Pending()).IsError());
}

TEST_F(ChangeStoreTest, BuffersFedByManyThreadsGiveOneRowPerItem)
{
    ScanPending({});
    CSQLiteDirchangePtr ptrStore;
    ASSERT_FALSE(CSQLiteDirchangeCtx::GetDirchange(ptrStore).IsError());
    CContentContainerBufferPtr second;
    ASSERT_FALSE(ptrStore->CreateCurrentDirchangeBuffer(second).IsError());
    const int kThreads = 4, kFolders = 6, kFiles = 1000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Two threads per buffer, each its own folders; the shared parent "/big" is raced for.
            CContentContainerBufferPtr target = t % 2 ? second : buffer;
            for (int d = 0; d < kFolders; ++d)
            {
                const std::string folder = "/big/t" + std::to_string(t) + "d" + std::to_string(d);
                EXPECT_FALSE(target->AddItem(Item(folder + "/")).IsError());
                for (int f = 0; f < kFiles; ++f)
                    EXPECT_FALSE(target->AddItem(Item(folder + "/f" + std::to_string(f))).IsError());
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_FALSE(ptrStore->FlushBuffer().IsError());
    EXPECT_EQ(kThreads * kFolders * kFiles, Count(Pending(), "SELECT COUNT(*) FROM Files"));
    EXPECT_EQ(kThreads * kFolders + 1, Count(Pending(), "SELECT COUNT(*) FROM Folders"));  // and "/big"
    EXPECT_EQ(0, Count(Pending(), "SELECT COUNT(*) FROM Files WHERE ParentId NOT IN (SELECT Id FROM Folders)"));
    // Only the first of a folder's rows in a batch carries its document: every folder row has it.
    EXPECT_EQ(0, Count(Pending(), "SELECT COUNT(*) FROM Folders WHERE Metadata NOT LIKE '<Metadata><Filesystem Folder=%'"));
}

TEST_F(ChangeStoreTest, RowWithoutItsFoldersDocumentNeedsTheFolderMadeBeforeIt)
{
    KJ::CContentContainer store;
    const std::string path = home.Path() + "/batch.db";
    ASSERT_FALSE(store.SetName(path).IsError());
    ASSERT_FALSE(store.OpenExistingOrCreate().IsError());
    const std::string folderDocument = "<Metadata><Filesystem Folder=\"true\"/></Metadata>";
    const auto row = [](const std::string& parent, const std::string& parentDocument, const std::string& name) {
        KJ::CContentContainer::SRow one;
        one.strParent = parent;
        one.strParentMetadata = parentDocument;
        one.strName = name;
        one.strMetadata = "<Metadata/>";
        return one;
    };
    // The control: rows after the one that made their folder's row carry no document.
    ASSERT_FALSE(store.WriteBatch({row("/a", folderDocument, "f"), row("/a", "", "g")}, 1).IsError());
    ASSERT_FALSE(store.WriteBatch({row("/a", "", "h")}, 2).IsError());
    // A row without the document of a folder that has no row fails its whole batch: no folder
    // row without its document.
    const CZuError error = store.WriteBatch({row("/c", folderDocument, "i"), row("/b", "", "j")}, 3);
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidData)) << error.AsString();
    EXPECT_NE(std::string::npos, error.AsString().find("[/b]")) << error.AsString();
    // A folder made for its file whose own row comes after: no longer made only as a folder.
    KJ::CContentContainer::SRow own;
    own.strParent = "/";
    own.strParentMetadata = folderDocument;
    own.strPath = "/d";
    own.strMetadata = "<Metadata><Filesystem Folder=\"true\" Own=\"1\"/></Metadata>";
    own.bFolder = true;
    own.bUpdateIfPresent = true;
    ASSERT_FALSE(store.WriteBatch({row("/d", folderDocument, "k"), own}, 4).IsError());
    ASSERT_FALSE(store.MarkCompleteAndClose().IsError());
    EXPECT_EQ(4, Count(path, "SELECT COUNT(*) FROM Files"));
    // The folders whose own rows never came carry the mark: no walk read them.
    const std::string notWalked = "<Metadata><Filesystem NotWalked=\"true\" Folder=\"true\"/></Metadata>";
    EXPECT_EQ(1, Count(path, "SELECT COUNT(*) FROM Folders WHERE Path='/a' AND Metadata='" + notWalked + "'"));
    EXPECT_EQ(1, Count(path, "SELECT COUNT(*) FROM Folders WHERE Path='/' AND Metadata='" + notWalked + "'"));
    EXPECT_EQ(1, Count(path, "SELECT COUNT(*) FROM Folders WHERE Path='/d' AND Metadata='" + own.strMetadata + "'"));
    EXPECT_EQ(3, Count(path, "SELECT COUNT(*) FROM Folders"));
}

// The not-walked mark goes into each folder row made only as the folder of another row; a row
// that holds it already stays as it is, and one whose document has no element to carry it fails
// the marking, naming the row: unmarked, the folder would be taken for one a walk read.
TEST_F(ChangeStoreTest, FolderThatCannotCarryTheNotWalkedMarkFailsTheMarking)
{
    const std::string marked = "<Metadata><Filesystem NotWalked=\"true\" Folder=\"true\"/></Metadata>";
    const struct
    {
        const char* name;
        std::string document;
        bool bMarked;       // the marking succeeds...
        std::string after;  // ...and the folder's document is then this
    } cases[] = {
        {"a document with its element", "<Metadata><Filesystem Folder=\"true\"/></Metadata>", true, marked},
        {"a document that holds the mark", marked, true, marked},
        {"a document without an element", "folder", false, "folder"},
    };
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = home.Path() + "/marks" + std::to_string(n++) + ".db";
        KJ::CContentContainer store;
        ASSERT_FALSE(store.SetName(path).IsError());
        ASSERT_FALSE(store.OpenExistingOrCreate().IsError());
        KJ::CContentContainer::SRow file;
        file.strParent = "/a";
        file.strParentMetadata = c.document;
        file.strName = "f";
        file.strMetadata = "<Metadata/>";
        ASSERT_FALSE(store.WriteBatch({file}, 1).IsError());
        const CZuError error = store.MarkNotWalkedFolders();
        EXPECT_EQ(c.bMarked, !error.IsError()) << error.AsString();
        if (!c.bMarked)
        {
            EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidData)) << error.AsString();
            EXPECT_NE(std::string::npos, error.AsString().find("[folder] has no element")) << error.AsString();
        }
        EXPECT_EQ(1, Count(path, "SELECT COUNT(*) FROM Folders WHERE Path='/a' AND Metadata='" + c.after + "'"));
    }
}

TEST_F(ChangeStoreTest, PreviousStoreWithDamagedPagesIsToldAndCountsEverythingNew)
{
    // A whole store of enough rows that its files' table spans many pages.
    std::vector<std::string> items = {"/t/"};
    for (int i = 0; i < 2000; ++i)
        items.push_back("/t/file-with-a-long-name-" + std::to_string(i));
    MakeStore(Previous(), items);
    ASSERT_FALSE(KJ::CContentContainer::CheckComplete(Previous()).IsError());
    std::string damagedCopy = home.Path() + "/damaged.db";
    {
        std::string bytes = CTempAgentHome::ReadFile(Previous());
        ASSERT_GT(bytes.size(), size_t(64) << 10);
        // A page in the middle of the files' rows; the schema and the mark (the first pages) stay.
        const size_t page = 4096, middle = (bytes.size() / page / 2) * page;
        std::fill(bytes.begin() + std::ptrdiff_t(middle), bytes.begin() + std::ptrdiff_t(middle + page), '\x5a');
        CTempAgentHome::WriteFile(damagedCopy, bytes);
    }
    ASSERT_FALSE(KJ::CContentContainer::CheckComplete(damagedCopy, false).IsError());
    struct Case
    {
        const char* name;
        std::string previous;
        bool damaged;
    } cases[] = {{"whole (control)", Previous(), false}, {"damaged pages", damagedCopy, true}};
    for (const Case& c : cases)
    {
        ScanPending({"/t/", "/t/file-with-a-long-name-1", "/t/added"});
        CSQLiteDirchangePtr ptrStore;
        ASSERT_FALSE(CSQLiteDirchangeCtx::GetDirchange(ptrStore).IsError());
        ptrStore->SetPreviousDirchangeWhole();
        int told = 0;
        ASSERT_FALSE(ptrStore->StartPreviousDirchangeCheck(c.previous, [&](const CZuError&) { ++told; }).IsError());
        std::vector<std::string> lines;
        CLogCapture log;
        ASSERT_FALSE(Compare(c.previous, lines).IsError()) << c.name;
        EXPECT_EQ(c.damaged ? 1 : 0, told) << c.name;
        const auto anyLine = [&lines](const std::string& part) {
            return std::any_of(lines.begin(), lines.end(),
                               [&part](const std::string& line) { return line.find(part) != std::string::npos; });
        };
        // Whole: the file added is new, the others are deleted; damaged: everything this scan
        // holds is new, and nothing is deleted.
        EXPECT_TRUE(anyLine("/t/added")) << c.name;
        EXPECT_EQ(c.damaged, anyLine("/t/file-with-a-long-name-1|")) << c.name;
        EXPECT_EQ(!c.damaged, anyLine("??d/t/file-with-a-long-name-2")) << c.name;
        EXPECT_EQ(c.damaged, log.HasPart(-1, "is not used")) << c.name << "\n" << log.Dump();
        // Waiting again tells no one again.
        EXPECT_EQ(c.damaged, ptrStore->WaitPreviousDirchangeCheck().IsError()) << c.name;
        EXPECT_EQ(c.damaged ? 1 : 0, told) << c.name;
        ASSERT_FALSE(CSQLiteDirchangeCtx::Close().IsError());
        resources.clear();
        ::unlink(Pending().c_str());
    }
}

// A folder both stores hold whose recorded identity differs (another folder moved to its path)
// is new, and so is everything below it, a nested folder that kept its identity included, each
// once; what the old folder held and the new one lacks is deleted. A sibling whose name sorts
// next to it and a folder whose previous row records no identity (an older store's) are judged by
// their paths only.
TEST_F(ChangeStoreTest, ReplacedFolderIsNewWithEverythingBelowIt)
{
    MakeStoreOf(Previous(), {Item("/t/", false, 1), Item("/t/a/", false, 20), Item("/t/a/f"), Item("/t/a/only_a"),
                           Item("/t/a/sub/", false, 21), Item("/t/a/sub/g"), Item("/t/a b/", false, 30), Item("/t/a b/x"),
                           Item("/t/old/", false, 40), Item("/t/old/y")});
    Sql(Previous(), "UPDATE Folders SET Metadata='<Metadata><Filesystem Folder=\"true\"/></Metadata>' WHERE Path='/t/old'");
    ScanPendingOf({Item("/t/", false, 1), Item("/t/a/", false, 99), Item("/t/a/f"), Item("/t/a/only_b"),
                 Item("/t/a/sub/", false, 21), Item("/t/a/sub/g"), Item("/t/a/sub/deeper/", false, 22),
                 Item("/t/a/sub/deeper/h"), Item("/t/a b/", false, 30), Item("/t/a b/x"), Item("/t/old/", false, 41),
                 Item("/t/old/y")});
    std::vector<std::string> lines;
    ASSERT_FALSE(Compare(Previous(), lines).IsError());
    EXPECT_EQ(Sorted({"??d/t/a/only_a", "*??/t/a", "*??/t/a/f|5", "*??/t/a/only_b|5", "*??/t/a/sub", "*??/t/a/sub/g|5",
                      "*??/t/a/sub/deeper", "*??/t/a/sub/deeper/h|5"}),
              Sorted(lines));
    EXPECT_TRUE(Collected(Pending(), "/t/a/sub/g"));
    EXPECT_FALSE(CContentContainerFormatter::HasCollectMark(FileDocument(Pending(), "/t/a b/x")));
}

// A folder whose recorded device differs is another file system at its path (or the same one
// numbered anew, which cannot be told apart): new with everything below it. A file both stores
// hold is new when its id or its size differs, whatever its times (a file put back by a rename),
// where the job selects without the change time; with it, the rename's change time selects such a
// file in the walk and the comparison leaves it to that. The controls: a folder whose previous row
// records no device is judged by its inode, the file that kept id and size is not new, and ids
// are not compared in a folder read through a snapshot (its rows record no inode).
TEST_F(ChangeStoreTest, FolderOnAnotherDeviceAndFileOfAnotherIdentityAreNew)
{
    // Both stores record the files' devices (a job without the change time). "mounted": the same
    // inode number and size on another file system (a file bind-mounted over the recorded one);
    // "older": the same, recorded by an older store whose file documents hold no device.
    MakeStoreOf(Previous(),
                {Item("/t/", false, 1, 1), Item("/t/disk/", false, 20, 1), Item("/t/disk/f"), Item("/t/keep/", false, 30, 1),
                 Item("/t/keep/same", false, 100), Item("/t/keep/renamed", false, 101), Item("/t/keep/resized", false, 102),
                 Item("/t/keep/mounted", false, 104, 1), Item("/t/keep/older", false, 105, 1), Item("/t/old/", false, 40, 1),
                 Item("/t/old/y"), Item("/t/snap/", false, 50, 1), Item("/t/snap/z", false, 103)},
                true);
    const char kOld[] = "<Metadata><Filesystem Folder=\"true\" Inode=\"0x0000000000000028\"/></Metadata>";
    const char kSnap[] = "<Metadata><Filesystem Folder=\"true\"/></Metadata>";
    Sql(Previous(), std::string("UPDATE Folders SET Metadata='") + kOld + "' WHERE Path='/t/old'");
    Sql(Previous(), std::string("UPDATE Folders SET Metadata='") + kSnap + "' WHERE Path='/t/snap'");
    ASSERT_NE(std::string::npos, FileDocument(Previous(), "/t/keep/older").find(" Device=\"1\""));
    Sql(Previous(), "UPDATE Files SET Metadata=replace(Metadata,' Device=\"1\"','') WHERE Name='older'");
    struct Case
    {
        bool byIdentity;
        std::vector<std::string> expected;
    } cases[] = {{true,
                  {"*??/t/disk", "*??/t/disk/f|5", "*??/t/keep/renamed|5", "*??/t/keep/resized|7", "*??/t/keep/mounted|5"}},
                 {false, {"*??/t/disk", "*??/t/disk/f|5"}}};
    for (const Case& c : cases)
    {
        ScanPendingOf({Item("/t/", false, 1, 1), Item("/t/disk/", false, 20, 9), Item("/t/disk/f"),
                       Item("/t/keep/", false, 30, 1), Item("/t/keep/same", false, 100), Item("/t/keep/renamed", false, 201),
                       Item("/t/keep/resized", false, 102, 0, 7), Item("/t/keep/mounted", false, 104, 2),
                       Item("/t/keep/older", false, 105, 2), Item("/t/old/", false, 40, 9), Item("/t/old/y"),
                       Item("/t/snap/", false, 50, 1), Item("/t/snap/z", false, 203)},
                      true);
        Sql(Pending(), std::string("UPDATE Folders SET Metadata='") + kSnap + "' WHERE Path='/t/snap'");
        std::vector<std::string> lines;
        ASSERT_FALSE(Compare(Previous(), lines, 2, c.byIdentity).IsError());
        EXPECT_EQ(Sorted(c.expected), Sorted(lines)) << "by identity " << c.byIdentity;
        ASSERT_FALSE(CSQLiteDirchangeCtx::Close().IsError());
        resources.clear();
        ::unlink(Pending().c_str());
    }
}
