#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "Platform/ScanEngine/CItem.h"
#include "Scan/COutputResources.h"
#include "Scan/Dirchange/CContentContainerBuffer.h"
#include "support/CTempAgentHome.h"

namespace storetest
{
// An item of a tree that need not exist: a folder when the path ends with "/" (the item's name
// has no trailing "/"), a file otherwise; selected when asked; its inode and device numbers and
// its size.
CItemPtr Item(const std::string& path, bool selected = false, uint64_t inode = 100, uint64_t device = 0,
              int64_t size = 5);
// Items for the paths, in order; a leading "*" marks a selected file.
std::vector<CItemPtr> Items(const std::vector<std::string>& paths);

// Runs SQL on the database through a connection of its own (test set-up only).
void Sql(const std::string& database, const std::string& sql);
// Rows counted by a query of one integer.
int64_t Count(const std::string& database, const std::string& sql);
// The metadata document of the file row at the path ("" when there is none).
std::string FileDocument(const std::string& database, const std::string& path);

// The process-wide store: fresh for each test, closed (and released) afterwards.
class CStoreTest : public testing::Test
{
protected:
    ~CStoreTest() override;
    std::string Pending() const { return home.Path() + "/DirChangePending.db"; }
    std::string Previous() const { return home.Path() + "/DirChangeIncremental.db"; }
    std::string DeletedItems() const { return home.Path() + "/CollectInc0.qdf"; }

    // Fills a whole (closed, complete) store at the path with the items; the files' documents
    // record their devices when asked (a job that selects without the change time).
    void MakeStore(const std::string& path, const std::vector<std::string>& items);
    void MakeStoreOf(const std::string& path, const std::vector<CItemPtr>& items, bool fileDevices = false);
    // Opens the pending store and feeds the items through one buffer; the resources list holds it.
    void ScanPending(const std::vector<std::string>& items);
    void ScanPendingOf(const std::vector<CItemPtr>& items, bool fileDevices = false);
    // Runs the incremental comparison step against the previous store name and gives the
    // deleted-items file's lines.
    CZuError Compare(const std::string& previous, std::vector<std::string>& lines, uint64_t backupType = 2,
                     bool bFilesByIdentity = false);

    CTempAgentHome home{"sqlitestore"};
    std::list<COutputResources> resources;
    CContentContainerBufferPtr buffer;
};
}  // namespace storetest
