/*
 * Builds SQLite stores out of made-up items and runs the incremental comparison on them, so that a
 * test can look at the lines written and the rows left. Paths become items; MakeStoreOf writes
 * them to a store and closes it, while ScanPendingOf leaves the pending store open for Compare,
 * which also needs the `resources` list filled there. Both go through the one process-wide store,
 * so the previous store is made before the pending scan starts. Sql, Count and FileDocument use
 * connections of their own instead.
 */
#include <gtest/gtest.h>

#include "sqlitestore/StoreTestSupport.h"

#include <sys/stat.h>

#include "Base/FXErrorUtil.h"
#include "Platform/Storage/CSQLiteDatabase.h"
#include "Platform/Storage/CSQLiteStatement.h"
#include "Scan/CIncrFlatCollectFile.h"
#include "Scan/Dirchange/CContentContainerFormatter.h"
#include "Scan/Dirchange/CPostProcessSQLiteDirChange.h"
#include "Scan/Dirchange/CSQLiteDirchangeCtx.h"

namespace storetest
{
CItemPtr Item(const std::string& path, bool selected, uint64_t inode, uint64_t device, int64_t size)
{
    const bool folder = path.size() > 1 && path.back() == '/';
    CItemPtr ptrItem = std::make_shared<CItem>(CBagPtr(), folder ? path.substr(0, path.size() - 1) : path);
    struct stat status = {};
    // The fields not set here, the times among them, stay zero, so items built from the same
    // arguments carry equal stat data whenever they are made.
    status.st_mode = folder ? (S_IFDIR | 0755) : (S_IFREG | 0644);
    status.st_size = off_t(size);
    status.st_ino = ino_t(inode);
    status.st_dev = dev_t(device);
    ptrItem->SetStatData(status);
    if (selected)
        ptrItem->setSelected();
    return ptrItem;
}

std::vector<CItemPtr> Items(const std::vector<std::string>& paths)
{
    std::vector<CItemPtr> items;
    for (const std::string& path : paths)
        items.push_back(path[0] == '*' ? Item(path.substr(1), true) : Item(path));
    return items;
}

void Sql(const std::string& database, const std::string& sql)
{
    CSQLiteDatabase db;
    // A failed ASSERT leaves this function only; the calling test goes on, with the failure
    // recorded.
    ASSERT_FALSE(db.Open(database, CSQLiteDatabase::eReadWrite, 5000).IsError());
    CZuError error = db.Execute(sql.c_str());
    ASSERT_FALSE(error.IsError()) << error.AsString();
    ASSERT_FALSE(db.Close().IsError());
}

int64_t Count(const std::string& database, const std::string& sql)
{
    CSQLiteDatabase db;
    CSQLiteStatement query;
    bool bRow = false;
    if (db.Open(database, CSQLiteDatabase::eReadOnly, 5000).IsError() || query.Prepare(db, sql.c_str()).IsError() ||
        query.Step(bRow).IsError() || !bRow)
    {
        // ASSERT macros need a void function, so the failure is added by hand; -1 is a value that
        // no COUNT(*) yields.
        ADD_FAILURE() << "cannot count in " << database << ": " << sql;
        return -1;
    }
    return query.ColumnInt64(0);
}

std::string FileDocument(const std::string& database, const std::string& path)
{
    // Splits at the last "/": "/t/keep/g" is looked up as folder "/t/keep" and name "g", "/f" as
    // folder "/" and name "f". Unlike Count, a database that cannot be opened or queried also
    // gives "", without failing the test.
    const size_t slash = path.rfind('/');
    CSQLiteDatabase db;
    CSQLiteStatement query;
    bool bRow = false;
    if (db.Open(database, CSQLiteDatabase::eReadOnly, 5000).IsError() ||
        query.Prepare(db, "SELECT f.Metadata FROM Files f JOIN Folders d ON d.Id=f.ParentId WHERE d.Path=?1 AND f.Name=?2")
            .IsError())
        return "";
    query.BindText(1, slash == 0 ? "/" : path.substr(0, slash));
    query.BindText(2, path.substr(slash + 1));
    if (query.Step(bRow).IsError() || !bRow)
        return "";
    return query.ColumnText(0);
}

CStoreTest::~CStoreTest()
{
    // This body runs before the members are destroyed, so the store is closed while `home`,
    // `resources` and `buffer` still exist.
    FXErrorUtil::Ignore(CSQLiteDirchangeCtx::Close(), FXLOC, "the next test needs a fresh store either way");
}

void CStoreTest::MakeStore(const std::string& path, const std::vector<std::string>& items)
{
    MakeStoreOf(path, Items(items));
}

void CStoreTest::MakeStoreOf(const std::string& path, const std::vector<CItemPtr>& items, bool fileDevices)
{
    ASSERT_FALSE(CSQLiteDirchangeCtx::Init(path).IsError());
    CSQLiteDirchangePtr ptrStore;
    ASSERT_FALSE(CSQLiteDirchangeCtx::GetDirchange(ptrStore).IsError());
    CContentContainerBufferPtr ptrBuffer;
    ASSERT_FALSE(ptrStore->CreateCurrentDirchangeBuffer(ptrBuffer).IsError());
    // The formatter is set before the first item, so that it applies to all of them.
    if (fileDevices)
        ASSERT_FALSE(ptrBuffer->SetFormatter(std::make_shared<CContentContainerFormatter>(true)).IsError());
    for (const CItemPtr& ptrItem : items)
        ASSERT_FALSE(ptrBuffer->Process(ptrItem).IsError());
    ASSERT_FALSE(CSQLiteDirchangeCtx::Close().IsError());
}

void CStoreTest::ScanPending(const std::vector<std::string>& items)
{
    ScanPendingOf(Items(items));
}

void CStoreTest::ScanPendingOf(const std::vector<CItemPtr>& items, bool fileDevices)
{
    ASSERT_FALSE(CSQLiteDirchangeCtx::Init(Pending()).IsError());
    CSQLiteDirchangePtr ptrStore;
    ASSERT_FALSE(CSQLiteDirchangeCtx::GetDirchange(ptrStore).IsError());
    // The buffer is kept in the fixture and the store is not closed, because Compare works on both
    // after this method returns.
    ASSERT_FALSE(ptrStore->CreateCurrentDirchangeBuffer(buffer).IsError());
    if (fileDevices)
        ASSERT_FALSE(buffer->SetFormatter(std::make_shared<CContentContainerFormatter>(true)).IsError());
    for (const CItemPtr& ptrItem : items)
        ASSERT_FALSE(buffer->Process(ptrItem).IsError());
    COutputResources resource;
    resource.m_nIndex = 1;
    resource.m_strSourceVolume = "/";
    resource.m_ptrDirChangeConsumer = buffer;
    // Replaces the whole list, so a second scan in the same test does not hand Compare the buffer
    // of the first.
    resources = {resource};
}

CZuError CStoreTest::Compare(const std::string& previous, std::vector<std::string>& lines, uint64_t backupType,
                             bool bFilesByIdentity)
{
    CSQLiteDirchangePtr ptrStore;
    CZuError error = CSQLiteDirchangeCtx::GetDirchange(ptrStore);
    if (error.IsError())
        return error;
    ptrStore->SetCurrentDirchangeName(Pending());
    ptrStore->SetPreviousDirchangeName(previous);
    auto ptrFile = std::make_shared<CIncrFlatCollectFile>(1, DeletedItems(), "w");
    CPostProcessSQLiteDirChange step(resources, backupType, 0, ptrFile);
    step.SetFilesByIdentity(bFilesByIdentity);
    error = step.Run(nullptr);
    // Closed before the lines are read back. A failed Run does not skip this: the caller gets the
    // error together with whatever lines were written.
    FXErrorUtil::Ignore(ptrFile->Close(), FXLOC, "the lines are read back");
    lines = CTempAgentHome::ReadLines(DeletedItems());
    return error;
}
}  // namespace storetest
