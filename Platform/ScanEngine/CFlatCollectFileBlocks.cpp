#include "Platform/ScanEngine/CFlatCollectFile.h"

#include "Base/FXErrorUtil.h"

// The thread blocks of the shared-writer type, and the counters (which include the lines still
// in blocks).

namespace
{
const size_t kBlockSize = 32 * 1024;
const size_t kBufferSize = 64 * 1024; // as CFlatCollectFile.cpp
} // namespace

// Holds the lock of every block that exists when it is made (in list order, as the lock order
// asks), so the counts can be read or the blocks emptied while no thread adds to them.
class CFlatCollectFile::CBlockLocks
{
public:
    explicit CBlockLocks(const CFlatCollectFile& file)
    {
        if (file.m_bThreadBlocks)
            m_blocks = file.m_blocks.All();
    }
    // Takes the block locks (after the list lock is released: a writing thread may be waiting
    // for the list lock while it holds no block).
    void Lock()
    {
        for (SThreadBlock* pBlock : m_blocks)
            pBlock->mutex.lock();
        m_bLocked = true;
    }
    ~CBlockLocks()
    {
        if (m_bLocked)
            for (SThreadBlock* pBlock : m_blocks)
                pBlock->mutex.unlock();
    }
    const std::vector<SThreadBlock*>& Blocks() const { return m_blocks; }

private:
    std::vector<SThreadBlock*> m_blocks;
    bool m_bLocked = false;
};

CZuError CFlatCollectFile::AppendToThreadBlock(std::string_view line, uint64_t items, uint64_t dataSize,
                                               uint64_t folders)
{
    SThreadBlock& block = m_blocks.Get();
    std::lock_guard<std::mutex> blockLock(block.mutex);
    if (block.text.capacity() < kBlockSize)
        block.text.reserve(kBlockSize);
    if (!m_bAccepting.load())
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return RefusalLocked();
    }
    // A full block goes to the file before the line, so the block never moves (a line longer
    // than a block only makes its block grow).
    if (!block.text.empty() && block.text.size() + line.size() + 1 > kBlockSize)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        CZuError e = MergeBlockLocked(block);
        if (e.IsError())
            return e;
    }
    block.text.append(line.data(), line.size());
    if (line.empty() || line.back() != '\n')
        block.text.push_back('\n');
    block.items += items;
    block.dataSize += dataSize;
    block.folders += folders;
    return CZuError::Success();
}

CZuError CFlatCollectFile::MergeBlockLocked(SThreadBlock& block)
{
    if (block.text.empty() && !block.items && !block.folders)
        return CZuError::Success();
    CZuError e;
    if (!m_ptrWriter || m_writeError.IsError())
    {
        e = RefusalLocked();
    }
    else
    {
        // The buffer is written out before a block would outgrow it, so it never moves.
        if (m_buffer.size() + block.text.size() > kBufferSize)
            e = FlushLocked();
        if (!e.IsError())
        {
            m_buffer.append(block.text);
            m_ullBytes += block.text.size();
            m_ullItems += block.items;
            m_ullProcessedItemsCount = m_ullItems;
            m_ullDataSize += block.dataSize;
            m_ullFolders += block.folders;
        }
    }
    block.text.clear();
    block.items = block.dataSize = block.folders = 0;
    return e;
}

void CFlatCollectFile::MergeBlocks()
{
    CBlockLocks blocks(*this);
    blocks.Lock();
    std::lock_guard<std::mutex> lock(m_mutex);
    for (SThreadBlock* pBlock : blocks.Blocks())
    {
        // A failed merge sticks in m_writeError, which the flush of Detach answers.
        CZuError e = MergeBlockLocked(*pBlock);
        if (e.IsError() && !m_writeError.IsError())
            m_writeError = e;
    }
}

void CFlatCollectFile::DiscardBlocks()
{
    CBlockLocks blocks(*this);
    blocks.Lock();
    for (SThreadBlock* pBlock : blocks.Blocks())
    {
        pBlock->text.clear();
        pBlock->text.shrink_to_fit();
        pBlock->items = pBlock->dataSize = pBlock->folders = 0;
    }
}

uint64_t CFlatCollectFile::getProcessedItemsCount() const
{
    CBlockLocks blocks(*this);
    blocks.Lock();
    std::lock_guard<std::mutex> lock(m_mutex);
    uint64_t total = m_ullItems;
    for (const SThreadBlock* pBlock : blocks.Blocks())
        total += pBlock->items;
    return total;
}

void CFlatCollectFile::setProcessedItemsCount(uint64_t ullCount)
{
    m_bSplitForm.store(false);
    CBlockLocks blocks(*this);
    blocks.Lock();
    std::lock_guard<std::mutex> lock(m_mutex);
    for (SThreadBlock* pBlock : blocks.Blocks())
        pBlock->items = 0;
    m_ullItems = ullCount;
    m_ullProcessedItemsCount = ullCount;
}

uint64_t CFlatCollectFile::tellp() const
{
    CBlockLocks blocks(*this);
    blocks.Lock();
    std::lock_guard<std::mutex> lock(m_mutex);
    uint64_t total = m_ullBytes;
    for (const SThreadBlock* pBlock : blocks.Blocks())
        total += pBlock->text.size();
    return total;
}

uint64_t CFlatCollectFile::getTotalDataSize() const
{
    CBlockLocks blocks(*this);
    blocks.Lock();
    std::lock_guard<std::mutex> lock(m_mutex);
    uint64_t total = m_ullDataSize;
    for (const SThreadBlock* pBlock : blocks.Blocks())
        total += pBlock->dataSize;
    return total;
}

uint64_t CFlatCollectFile::getTotalFolderCount() const
{
    CBlockLocks blocks(*this);
    blocks.Lock();
    std::lock_guard<std::mutex> lock(m_mutex);
    uint64_t total = m_ullFolders;
    for (const SThreadBlock* pBlock : blocks.Blocks())
        total += pBlock->folders;
    return total;
}

void CFlatCollectFile::IncrementProcessedFolderCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_ullFolders;
}

void CFlatCollectFile::AddDataSize(uint64_t ullBytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ullDataSize += ullBytes;
}

void CFlatCollectFile::resetCounts()
{
    m_bSplitForm.store(false);
    CBlockLocks blocks(*this);
    blocks.Lock();
    std::lock_guard<std::mutex> lock(m_mutex);
    for (SThreadBlock* pBlock : blocks.Blocks())
        pBlock->items = pBlock->dataSize = pBlock->folders = 0;
    m_ullItems = m_ullDataSize = m_ullFolders = 0;
    m_ullProcessedItemsCount = 0;
}
