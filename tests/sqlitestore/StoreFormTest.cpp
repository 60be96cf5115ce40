#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Storage/CContentContainer.h"
#include "Platform/Storage/CSQLiteDatabase.h"
#include "Scan/Dirchange/CSQLiteDirchangeCtx.h"
#include "sqlitestore/StoreTestSupport.h"
#include "support/CLogCapture.h"

using namespace storetest;

namespace
{
// The layout older versions wrote: AUTOINCREMENT ids and the uniqueness in the tables.
const char kFirstForm[] =
    "CREATE TABLE Folders(Id INTEGER PRIMARY KEY AUTOINCREMENT, Path TEXT NOT NULL UNIQUE, "
    "Metadata TEXT NOT NULL, TimeStamp INTEGER NOT NULL);"
    "CREATE TABLE Files(Id INTEGER PRIMARY KEY AUTOINCREMENT, ParentId INTEGER NOT NULL, "
    "Name TEXT NOT NULL, Metadata TEXT NOT NULL, TimeStamp INTEGER NOT NULL, UNIQUE(ParentId, Name));"
    "CREATE TABLE StoreState(Key TEXT PRIMARY KEY, Value TEXT NOT NULL);"
    "INSERT INTO Folders(Path,Metadata,TimeStamp) VALUES('/','<Metadata/>',1),('/t','<Metadata/>',1),"
    "('/t/gone','<Metadata/>',1);"
    "INSERT INTO Files(ParentId,Name,Metadata,TimeStamp) VALUES(2,'old','<Metadata/>',1),(2,'removed','<Metadata/>',1);"
    "INSERT INTO StoreState(Key,Value) VALUES('Complete','1'),('Subclient',''),('JobId','0');";

std::vector<std::string> Sorted(std::vector<std::string> lines)
{
    std::sort(lines.begin(), lines.end());
    return lines;
}
}  // namespace

class StoreFormTest : public CStoreTest
{
};

// A previous store of the first form is compared with as it is; one of a form this version does
// not know is set aside (everything counts as new, with the log line of an unusable store).
TEST_F(StoreFormTest, PreviousStoreOfEachFormIsReadOrSetAside)
{
    struct Case
    {
        const char* name;
        const char* form;
        std::vector<std::string> lines;
        const char* logged;
    } cases[] = {
        {"first form", "", {"??D/t/gone", "??d/t/removed", "*??/t/new|5"}, nullptr},
        {"unknown form", "PRAGMA user_version=7;", {"*??/t", "*??/t/old|5", "*??/t/new|5"}, "of form 7"},
    };
    for (const Case& c : cases)
    {
        std::remove(Previous().c_str());
        {
            CSQLiteDatabase db;
            ASSERT_FALSE(db.Open(Previous(), CSQLiteDatabase::eCreateOrOpen, 5000).IsError());
            ASSERT_FALSE(db.Execute((std::string(kFirstForm) + c.form).c_str()).IsError());
            ASSERT_FALSE(db.Close().IsError());
        }
        ScanPending({"/t/", "/t/old", "/t/new"});
        CLogCapture log;
        std::vector<std::string> lines;
        ASSERT_FALSE(Compare(Previous(), lines).IsError()) << c.name;
        EXPECT_EQ(Sorted(c.lines), Sorted(lines)) << c.name;
        if (c.logged)
            EXPECT_TRUE(log.HasPart(-1, c.logged)) << c.name << "\n" << log.Dump();
        else
            EXPECT_FALSE(log.HasPart(-1, "is not used")) << c.name << "\n" << log.Dump();
        ASSERT_FALSE(CSQLiteDirchangeCtx::Close().IsError()) << c.name;
        std::remove(Pending().c_str());
    }
}

// A new store is written in the current form, and its mark means whole and indexed. A load
// that gave one name twice in one folder is merged as a write to an indexed store merges it:
// the later row wins, and the store is marked.
TEST_F(StoreFormTest, LoadIsMarkedOnlyOnceIndexed)
{
    using KJ::CContentContainer;
    const std::string whole = home.Path() + "/whole.db", twice = home.Path() + "/twice.db";
    for (const std::string& path : {whole, twice})
    {
        CContentContainer store;
        ASSERT_FALSE(store.SetName(path).IsError());
        ASSERT_FALSE(store.OpenExistingOrCreate().IsError());
        std::vector<CContentContainer::SRow> first(2), later(1);
        for (CContentContainer::SRow& row : first)
        {
            row.strParent = "/t";
            row.strParentMetadata = row.strMetadata = "<Metadata/>";
        }
        first[0].strName = "a";
        first[1].strName = "b";
        later[0].strParent = "/t";
        later[0].strName = path == twice ? "a" : "c";
        later[0].strMetadata = "<Metadata Later=\"1\"/>";
        ASSERT_FALSE(store.WriteBatch(first, 1).IsError());
        ASSERT_FALSE(store.WriteBatch(later, 2).IsError());
        ASSERT_FALSE(store.MarkCompleteAndClose("s:1", 5).IsError()) << path;
        EXPECT_FALSE(CContentContainer::CheckComplete(path).IsError()) << path;
        EXPECT_EQ(2, Count(path, "PRAGMA user_version")) << path;
        EXPECT_EQ(1, Count(path, "SELECT COUNT(*) FROM sqlite_master WHERE name='FilesByParentName'")) << path;
        EXPECT_EQ(path == twice ? 2 : 3, Count(path, "SELECT COUNT(*) FROM Files")) << path;
        EXPECT_EQ(path == twice ? "<Metadata Later=\"1\"/>" : "<Metadata/>", FileDocument(path, "/t/a")) << path;
        EXPECT_EQ("<Metadata/>", FileDocument(path, "/t/b")) << path;
    }
}

// A journal SQLite cannot give the store (a write-ahead log for a database that can have none)
// fails the store's index and its mark, with the mode it kept.
TEST_F(StoreFormTest, JournalModeNotTakenFailsTheMark)
{
    using KJ::CContentContainer;
    // SQLite keeps ":memory:" in memory; the open makes a file of that name where it runs first.
    char* const pWasIn = getcwd(nullptr, 0);
    ASSERT_NE(nullptr, pWasIn);
    const std::string strWasIn = pWasIn;
    free(pWasIn);
    ASSERT_EQ(0, chdir(home.Path().c_str()));
    struct SBack
    {
        const std::string& strDir;
        ~SBack() { EXPECT_EQ(0, chdir(strDir.c_str())); }
    } back{strWasIn};
    CContentContainer store;
    ASSERT_FALSE(store.SetName(":memory:").IsError());
    ASSERT_FALSE(store.OpenExistingOrCreate().IsError());
    std::vector<CContentContainer::SRow> rows(1);
    rows[0].strParent = "/t";
    rows[0].strName = "a";
    rows[0].strParentMetadata = rows[0].strMetadata = "<Metadata/>";
    ASSERT_FALSE(store.WriteBatch(rows, 1).IsError());
    const CZuError marked = store.MarkCompleteAndClose("s:1", 5);
    ASSERT_TRUE(marked.IsError());
    EXPECT_NE(std::string::npos, marked.AsString().find("keeps its journal as [memory], not as [wal]")) << marked.AsString();
}

// The mark records the writer's backup level beside its subclient and job: 1, 2 or 4 as given,
// nothing for 0 (as an older version's store); any other level is refused and the store stays
// unmarked. Opening the store for writing takes the level away with the mark, and a recorded value
// that is no level is damage.
TEST_F(StoreFormTest, TheWritersLevelIsRecordedWithTheMark)
{
    using KJ::CContentContainer;
    struct Case
    {
        int given;
        bool marked;
        int read;
    } cases[] = {{1, true, 1}, {2, true, 2}, {4, true, 4}, {0, true, 0}, {3, false, 0}, {-1, false, 0}};
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.given);
        const std::string path = home.Path() + "/level" + std::to_string(n++) + ".db";
        CContentContainer store;
        ASSERT_FALSE(store.SetName(path).IsError());
        ASSERT_FALSE(store.OpenExistingOrCreate().IsError());
        const CZuError error = store.MarkCompleteAndClose("s:1", 5, c.given);
        EXPECT_EQ(c.marked, !error.IsError()) << error.AsString();
        if (!c.marked)
        {
            EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidParameter)) << error.AsString();
            EXPECT_TRUE(CContentContainer::CheckComplete(path).IsError());
            continue;
        }
        int level = -1;
        ASSERT_FALSE(CContentContainer::ReadLevel(path, level).IsError());
        EXPECT_EQ(c.read, level);
        CContentContainer again;
        ASSERT_FALSE(again.SetName(path).IsError());
        ASSERT_FALSE(again.OpenExistingOrCreate().IsError());
        EXPECT_EQ(0, Count(path, "SELECT COUNT(*) FROM StoreState WHERE Key='Level'"));
        ASSERT_FALSE(again.MarkCompleteAndClose().IsError());
        ASSERT_FALSE(CContentContainer::ReadLevel(path, level).IsError());
        EXPECT_EQ(0, level);
    }
    const std::string damaged = home.Path() + "/level0.db";
    {
        CSQLiteDatabase db;
        ASSERT_FALSE(db.Open(damaged, CSQLiteDatabase::eReadWrite, 5000).IsError());
        ASSERT_FALSE(db.Execute("INSERT OR REPLACE INTO StoreState(Key,Value) VALUES('Level','12')").IsError());
        ASSERT_FALSE(db.Close().IsError());
    }
    int level = -1;
    const CZuError error = CContentContainer::ReadLevel(damaged, level);
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidData)) << error.AsString();
    EXPECT_EQ(0, level);
}
