#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Platform/ScanEngine/CItemConsumer.h"
#include "Platform/Storage/CContentContainer.h"
#include "Scan/Dirchange/CContentContainerWriter.h"
#include "Scan/Dirchange/IContentContainerFormatter.h"

// The dir-change consumer of one output group of the SQLite change store: keeps the items it
// receives and hands them to the store's writer in batches (kBatchSize rows in all between its
// kShards shards), each written in one transaction: a folder as a row keyed by its full path, a
// file as a row under its folder's row (the folder's row is made first when missing), each with
// its metadata document. Of the rows of one folder that follow one another in a shard, only the
// first carries the folder's document (the writer makes the folder's row from it). A batch that fails is rolled back and kept whole, so the next flush
// writes it again from its first item.
//
// One buffer may be fed by several scan threads (folder-level threads of one volume), spread
// over the shards. The thread that adds an item makes its row (documents included) before it
// takes its shard's lock, which it holds only to add the row; the thread that fills a shard's
// batch hands it to the writer (CContentContainerWriter) after letting the lock go, waiting
// there while the writer has no room, and the writer's own thread writes it while the scan goes
// on. Batches of one buffer may reach the writer in any order (each row stands alone: a file's
// folder row is made by whichever comes first). FlushItems and Close return once everything
// added before them is written.
class CContentContainerBuffer : public CItemConsumer
{
public:
    static constexpr int32_t kBatchSize = 10000;

    explicit CContentContainerBuffer(const CContentContainerWriterPtr& ptrWriter);
    ~CContentContainerBuffer() override;

    CZuError SetFormatter(const IContentContainerFormatterPtr& ptrFormatter);
    // Does exactly AddItem.
    CZuError Process(const CItemPtr& ptrItem) override;
    CZuError AddItem(const CItemPtr& ptrItem);
    CZuError FlushItems();
    // Writes the pending items, then the container's queue.
    CZuError Close();
    // Rows added and not written yet (the writer's included).
    size_t GetPendingCount() const;

    // The key of a folder row: the path without trailing "/" (the root stays "/"); an empty
    // parent path (an item directly under the root) is "/".
    static std::string FolderPath(std::string strPath);

private:
    // The row without its folder's document (AddItem adds that when the row needs it).
    CZuError MakeRow(const IContentContainerFormatter& formatter, const CItemPtr& ptrItem,
                     KJ::CContentContainer::SRow& row) const;
    // Rows added by the threads of one slot and not handed to the writer yet.
    struct SShard
    {
        mutable std::mutex lock;
        std::vector<KJ::CContentContainer::SRow> pending;
    };
    static constexpr size_t kShards = 8;

    // Hands the shard's pending rows to the writer (under its lock: a flush's batch goes after
    // those handed in before it).
    CZuError SubmitLocked(SShard& shard);
    CZuError Submit(std::vector<KJ::CContentContainer::SRow>&& batch);

    IContentContainerFormatterPtr m_ptrFormatter;  // set and read atomically
    CContentContainerWriterPtr m_ptrWriter;
    std::array<SShard, kShards> m_shards;
    const int32_t m_nBatchSize;  // rows of a shard's batch
};

typedef std::shared_ptr<CContentContainerBuffer> CContentContainerBufferPtr;
