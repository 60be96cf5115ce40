#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Platform/ScanEngine/CItemConsumer.h"
#include "Platform/Storage/CContentContainer.h"
#include "Scan/Dirchange/CContentContainerWriter.h"
#include "Scan/Dirchange/IContentContainerFormatter.h"

// The dir-change consumer of one output group of the SQLite change store: keeps the items it
// receives and hands them to the store's writer in batches of 10000, each written in one
// transaction: a folder as a row keyed by its full path, a file as a row under its folder's row
// (the folder's row is made first when missing), each with its metadata document. A batch that
// fails is rolled back and kept whole, so the next flush writes it again from its first item.
//
// One buffer may be fed by several scan threads (folder-level threads of one volume). The
// thread that adds an item makes its row (documents included) before it takes the buffer's
// lock; a full batch goes to the writer (CContentContainerWriter), whose own thread writes it
// while the scan goes on. FlushItems and Close return once everything added before them is
// written.
class CContentContainerBuffer : public CItemConsumer
{
public:
    static const int32_t kBatchSize = 10000;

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
    static std::string FolderPath(const std::string& strPath);

private:
    CZuError MakeRow(const CItemPtr& ptrItem, KJ::CContentContainer::SRow& row) const;
    // Hands the pending rows to the writer (under m_lock, so a buffer's batches keep their order).
    CZuError SubmitLocked();

    mutable std::mutex m_lock;  // the pending rows and the formatter
    IContentContainerFormatterPtr m_ptrFormatter;
    CContentContainerWriterPtr m_ptrWriter;
    std::vector<KJ::CContentContainer::SRow> m_pending;
    const int32_t m_nBatchSize;
};

typedef std::shared_ptr<CContentContainerBuffer> CContentContainerBufferPtr;
