#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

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
        {"unknown form", "PRAGMA user_version=7;", {"*??/", "*??/t", "*??/t/old|5", "*??/t/new|5"}, "of form 7"},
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

// A new store is written in the current form, and its mark means whole and indexed: a load
// that gave one name twice in one folder fails its index and is not marked.
TEST_F(StoreFormTest, LoadIsMarkedOnlyOnceIndexed)
{
    using KJ::CContentContainer;
    const std::string whole = home.Path() + "/whole.db", twice = home.Path() + "/twice.db";
    for (const std::string& path : {whole, twice})
    {
        CContentContainer store;
        ASSERT_FALSE(store.SetName(path).IsError());
        ASSERT_FALSE(store.OpenExistingOrCreate().IsError());
        std::vector<CContentContainer::SRow> rows(2);
        for (CContentContainer::SRow& row : rows)
        {
            row.strParent = "/t";
            row.strParentMetadata = row.strMetadata = "<Metadata/>";
        }
        rows[0].strName = "a";
        rows[1].strName = path == twice ? "a" : "b";
        ASSERT_FALSE(store.WriteBatch(rows, 1).IsError());
        const CZuError marked = store.MarkCompleteAndClose("s:1", 5);
        EXPECT_EQ(path == twice, marked.IsError()) << path;
    }
    EXPECT_FALSE(CContentContainer::CheckComplete(whole).IsError());
    EXPECT_EQ(2, Count(whole, "PRAGMA user_version"));
    EXPECT_EQ(1, Count(whole, "SELECT COUNT(*) FROM sqlite_master WHERE name='FilesByParentName'"));
    EXPECT_TRUE(FXErrorUtil::IsWin32(CContentContainer::CheckComplete(twice), FXWin32::kInvalidData));
}
