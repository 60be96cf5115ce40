#pragma once
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

#include "Platform/ScanEngine/CItemConsumer.h"
#include "Platform/Storage/CContentContainer.h"
#include "Scan/Dirchange/IContentContainerFormatter.h"

// The dir-change consumer of one output group of the SQLite change store: keeps the items it
// receives and writes them into the store's container in batches of 10000, each batch in one
// transaction: a folder as a row keyed by its full path, a file as a row under its folder's row
// (the folder's row is made first when missing), each with its metadata document. A batch that
// fails is rolled back and kept whole, so the next flush writes it again from its first item.
//
// One buffer may be fed by several scan threads (folder-level threads of one volume):
// AddItem, FlushItems and Close are serialised by the buffer's own lock.
class CContentContainerBuffer : public CItemConsumer
{
public:
    static const int32_t kBatchSize = 10000;

    explicit CContentContainerBuffer(const KJ::CContentContainerPtr& ptrContainer);
    ~CContentContainerBuffer() override;

    CZuError SetFormatter(const IContentContainerFormatterPtr& ptrFormatter);
    // Does exactly AddItem.
    CZuError Process(const CItemPtr& ptrItem) override;
    CZuError AddItem(const CItemPtr& ptrItem);
    CZuError FlushItems();
    // Writes the pending items, then the container's queue.
    CZuError Close();
    size_t GetPendingCount() const;

    // The key of a folder row: the path without trailing "/" (the root stays "/"); an empty
    // parent path (an item directly under the root) is "/".
    static std::string FolderPath(const std::string& strPath);

private:
    CZuError FlushLocked();
    CZuError WriteItem(const CItemPtr& ptrItem, int64_t llNow, std::string& strCachedParent, int64_t& llCachedId);

    mutable std::mutex m_lock;
    IContentContainerFormatterPtr m_ptrFormatter;
    KJ::CContentContainerPtr m_ptrContainer;
    std::list<CItemPtr> m_pendingItems;
    const int32_t m_nBatchSize;
};

typedef std::shared_ptr<CContentContainerBuffer> CContentContainerBufferPtr;
