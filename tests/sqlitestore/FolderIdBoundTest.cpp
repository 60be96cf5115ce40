#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Storage/CContentContainer.h"
#include "Platform/Storage/CSQLiteDatabase.h"
#include "Platform/Storage/CSQLiteStatement.h"
#include "sqlitestore/StoreTestSupport.h"

using namespace storetest;
using KJ::CContentContainer;

namespace
{
typedef std::vector<CContentContainer::SRow> Batch;

CContentContainer::SRow FileRow(const std::string& parent, const std::string& name, bool withParentDocument = true)
{
    CContentContainer::SRow row;
    row.strParent = parent;
    row.strName = name;
    row.strMetadata = "<Metadata File=\"" + name + "\"/>";
    if (withParentDocument)
        row.strParentMetadata = "<Metadata Made=\"as parent\"/>";
    return row;
}

CContentContainer::SRow FolderRow(const std::string& parent, const std::string& path, bool update = false)
{
    CContentContainer::SRow row;
    row.strParent = parent;
    row.strParentMetadata = "<Metadata Made=\"as parent\"/>";
    row.strPath = path;
    row.strMetadata = "<Metadata Folder=\"" + path + "\"/>";
    row.bFolder = true;
    row.bUpdateIfPresent = update;
    return row;
}

// Every row of the store as text: folders by path, files by their folder's path and name, each
// with its document; sorted (row ids are left out: they follow the order of the writes).
std::vector<std::string> Rows(const std::string& database)
{
    std::vector<std::string> rows;
    CSQLiteDatabase db;
    EXPECT_FALSE(db.Open(database, CSQLiteDatabase::eReadOnly, 5000).IsError());
    for (const char* sql : {"SELECT 'D ' || Path || ' ' || Metadata FROM Folders",
                            "SELECT 'F ' || d.Path || ' ' || f.Name || ' ' || f.Metadata FROM Files f "
                            "LEFT JOIN Folders d ON d.Id=f.ParentId"})
    {
        CSQLiteStatement query;
        EXPECT_FALSE(query.Prepare(db, sql).IsError()) << sql;
        bool bRow = true;
        while (!query.Step(bRow).IsError() && bRow)
            rows.push_back(query.ColumnText(0));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Many folders, each made by its own row long before its files come (so a small bound has let
// its id go by then), files whose folder's document is left out because an earlier batch made
// the folder, a folder row that updates the row made for it as a parent, and a batch that fails
// (a row names a folder that has no row and no document) whose folders must be gone after it.
void WriteTree(CContentContainer& store)
{
    Batch folders;
    for (int i = 0; i < 40; ++i)
        folders.push_back(FolderRow("/t", "/t/d" + std::to_string(i)));
    ASSERT_FALSE(store.WriteBatch(folders, 1).IsError());
    for (int i = 39; i >= 0; --i)
    {
        const std::string folder = "/t/d" + std::to_string(i);
        ASSERT_FALSE(store.WriteBatch({FileRow(folder, "a", false), FileRow(folder, "b", false)}, 2).IsError()) << folder;
    }
    // Made as the parent of a file, then given its own document.
    ASSERT_FALSE(store.WriteBatch({FileRow("/t/late", "x")}, 3).IsError());
    ASSERT_FALSE(store.WriteBatch(folders, 3).IsError());
    ASSERT_FALSE(store.WriteBatch({FolderRow("/t", "/t/late", true), FolderRow("/t", "/t/d0", false)}, 4).IsError());
    // Rolled back whole: its new folder goes with it, so a later row needs that folder's document.
    const CZuError failed =
        store.WriteBatch({FolderRow("/t", "/t/gone"), FileRow("/t/gone", "y", false), FileRow("/t/never", "z", false)}, 5);
    ASSERT_TRUE(FXErrorUtil::IsWin32(failed, FXWin32::kInvalidData)) << failed.AsString();
    const CZuError after = store.WriteBatch({FileRow("/t/gone", "y", false)}, 6);
    ASSERT_TRUE(FXErrorUtil::IsWin32(after, FXWin32::kInvalidData)) << after.AsString();
    ASSERT_FALSE(store.WriteBatch({FileRow("/t/gone", "y")}, 6).IsError());
}
}  // namespace

class FolderIdBoundTest : public CStoreTest
{
};

// A writer that keeps only a few folder ids writes the same rows as one that keeps them all:
// an id it let go of is read from the store, never taken for a folder without a row.
TEST_F(FolderIdBoundTest, FewKeptFolderIdsWriteTheSameRows)
{
    std::vector<std::string> expected;
    for (const size_t bound : {size_t(1000000), size_t(1), size_t(3)})
    {
        const std::string path = home.Path() + "/bound" + std::to_string(bound) + ".db";
        CContentContainer store;
        ASSERT_FALSE(store.SetName(path).IsError());
        ASSERT_FALSE(store.OpenExistingOrCreate().IsError());
        store.SetKeptFolderIds(bound);
        WriteTree(store);
        if (HasFatalFailure())
            return;
        ASSERT_FALSE(store.MarkCompleteAndClose("s:1", 5).IsError()) << bound;
        const std::vector<std::string> rows = Rows(path);
        if (expected.empty())
        {
            expected = rows;
            // 40 folders of two files, /t, /t/late with x, /t/gone with y.
            EXPECT_EQ(size_t(1 + 40 + 2 + 80 + 2), expected.size());
        }
        EXPECT_EQ(expected, rows) << "bound " << bound;
        EXPECT_EQ(0, Count(path, "SELECT COUNT(*) FROM Files WHERE ParentId NOT IN (SELECT Id FROM Folders)")) << bound;
        EXPECT_EQ(1, Count(path, "SELECT COUNT(*) FROM Folders WHERE Path='/t/late' AND Metadata LIKE '%Folder=%'")) << bound;
    }
}

// However many folders pass through, at most twice the bound stay in memory; a found id of the
// older half is kept over the next turn, and KeptAll tells when any was let go of.
TEST(FolderIdsTest, KeepsAtMostTwiceTheBound)
{
    KJ::CContentContainerFolderIds ids(4);
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(ids.Insert("/f" + std::to_string(i), i));
    EXPECT_TRUE(ids.KeptAll());
    int64_t llId = -1;
    ASSERT_TRUE(ids.Find("/f1", llId));
    EXPECT_EQ(1, llId);
    for (int i = 8; i < 1000; ++i)
    {
        ASSERT_TRUE(ids.Insert("/f" + std::to_string(i), i));
        ASSERT_LE(ids.Size(), size_t(8));
        if (i < 11)
            ASSERT_TRUE(ids.Find("/f1", llId)) << i;
    }
    EXPECT_FALSE(ids.KeptAll());
    EXPECT_FALSE(ids.Find("/f500", llId));
    ASSERT_TRUE(ids.Find("/f999", llId));
    EXPECT_EQ(999, llId);
    EXPECT_FALSE(ids.Insert("/f999", 5));
    ids.Erase("/f999");
    EXPECT_FALSE(ids.Find("/f999", llId));
    ids.Clear();
    EXPECT_TRUE(ids.KeptAll());
    EXPECT_EQ(size_t(0), ids.Size());
}
