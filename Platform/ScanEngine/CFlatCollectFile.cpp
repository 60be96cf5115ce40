#include "Platform/ScanEngine/CFlatCollectFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/auto_handle.h"
#include "Platform/ScanEngine/CollectLineCodec.h"

// Opening, buffering and writing lines. Thread blocks and counters: CFlatCollectFileBlocks.cpp;
// closing: CFlatCollectFileClose.cpp.

namespace
{
// Small enough that few fresh pages are touched per file (first touches of memory are what a
// buffer costs on a virtual machine), large enough that writes stay few.
const size_t kBufferSize = 64 * 1024;
// The kernel is asked to start writing out once this much has been written since.
const uint64_t kWritebackStep = 1 << 20;
std::atomic<uint64_t> g_ullNextWriterId(1);
} // namespace

CFlatCollectFile::CFlatCollectFile()
    : m_ullBytes(0), m_ullItems(0), m_ullDataSize(0), m_ullFolders(0), m_bAllowFolders(true), m_bThreadBlocks(false),
      m_ullWriterId(g_ullNextWriterId.fetch_add(1)), m_bAccepting(false)
{
}

CFlatCollectFile::CFlatCollectFile(int64_t llId, const std::string& strFileName, const std::string& strMode)
    : CFlatCollectFile(llId, strFileName, strMode, false)
{
}

CFlatCollectFile::CFlatCollectFile(int64_t llId, const std::string& strFileName, const std::string& strMode,
                                   bool bThreadBlocks)
    : CItemConsumer(llId), m_strFileName(strFileName), m_ullBytes(0), m_ullItems(0), m_ullDataSize(0), m_ullFolders(0),
      m_bAllowFolders(true), m_bThreadBlocks(bThreadBlocks), m_ullWriterId(g_ullNextWriterId.fetch_add(1)),
      m_bAccepting(false)
{
    if (!m_strFileName.empty())
        OpenAtConstruction(strMode);
}

void CFlatCollectFile::OpenAtConstruction(const std::string& strMode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_openError = OpenLocked(strMode);
    if (m_openError.IsError())
        LOG(-1, "Cannot open collect file [%s]: %s", m_strFileName.c_str(), m_openError.AsString().c_str());
}

CFlatCollectFile::~CFlatCollectFile()
{
    CZuError e = Close();
    if (e.IsError())
        LOG(-1, "Closing collect file [%s] failed: %s", m_strFileName.c_str(), e.AsString().c_str());
}

CZuError CFlatCollectFile::GetOpenError() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_openError;
}

bool CFlatCollectFile::IsOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ptrWriter != nullptr;
}

CZuError CFlatCollectFile::Open(const std::string& strMode)
{
    CZuError e = Close();
    if (e.IsError())
        return e.Push(FXLOC);
    DiscardBlocks(); // lines a failed writer could not take
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_ptrWriter)
        return FXErrorUtil::ErrorWin32(FXLOC, 170, "Collect file [%s] was opened by another thread",
                                       m_strFileName.c_str());
    e = OpenLocked(strMode);
    if (e.IsError())
        return e.Push(FXLOC);
    return CZuError::Success();
}

CZuError CFlatCollectFile::OpenLocked(const std::string& strMode)
{
    if (strMode.empty() || (strMode[0] != 'w' && strMode[0] != 'a'))
        return FXErrorUtil::ErrorWin32(FXLOC, 87, "Invalid open mode [%s] for collect file [%s]", strMode.c_str(),
                                       m_strFileName.c_str());
    if (m_strFileName.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, 87, "Collect file has no name");
    std::unique_ptr<CAtomicFileWriter> writer(new CAtomicFileWriter(m_strFileName, 0640));
    CZuError e = writer->Open();
    if (e.IsError())
        return e.Push(FXLOC);
    m_ptrWriter = std::move(writer);
    m_writeError = CZuError::Success();
    m_buffer.clear();
    m_buffer.reserve(kBufferSize);
    m_ullBytes = 0;
    if (strMode[0] == 'w')
    {
        m_ullItems = m_ullDataSize = m_ullFolders = 0;
        m_ullProcessedItemsCount = 0;
        m_bAccepting.store(true);
        return CZuError::Success();
    }
    e = CopyExistingLocked();
    if (e.IsError())
    {
        m_ptrWriter.reset(); // removes the temporary file
        return e.Push(FXLOC);
    }
    m_bAccepting.store(true);
    return CZuError::Success();
}

CZuError CFlatCollectFile::CopyExistingLocked()
{
    // No link followed, no wait on a FIFO, regular files only.
    auto_handle file;
    struct stat status;
    CZuError opened = FXFile::OpenForReading(m_strFileName, FXFile::eReadCollectFile, file, status);
    if (FXErrorUtil::IsWin32(opened, 2))
        return CZuError::Success();
    if (opened.IsError())
        return opened.Push(FXLOC, "Cannot open collect file [%s] to append", m_strFileName.c_str());
    const int fd = file.get();
    std::vector<char> chunk(kBufferSize);
    char last = '\n';
    for (;;)
    {
        ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            int err = errno;
            return FXErrorUtil::ErrorErrNo(FXLOC, err, "Cannot read collect file [%s]", m_strFileName.c_str());
        }
        if (n == 0)
            break;
        CZuError e = m_ptrWriter->Write(chunk.data(), size_t(n));
        if (e.IsError())
            return e.Push(FXLOC);
        m_ullBytes += uint64_t(n);
        last = chunk[size_t(n) - 1];
    }
    if (last != '\n')
    {
        // A file cut short in its last line: end that line so the next one stands on its own.
        m_buffer.push_back('\n');
        ++m_ullBytes;
    }
    return CZuError::Success();
}

CZuError CFlatCollectFile::FlushLocked()
{
    if (m_writeError.IsError())
        return m_writeError;
    if (m_buffer.empty())
        return CZuError::Success();
    CZuError e = m_ptrWriter->Write(m_buffer.data(), m_buffer.size());
    m_buffer.clear();
    if (e.IsError())
    {
        m_bAccepting.store(false);
        m_writeError = e.Push(FXLOC, "Write to collect file [%s] failed", m_strFileName.c_str());
        return m_writeError;
    }
    m_ptrWriter->StartWriteback(kWritebackStep);
    return CZuError::Success();
}

CZuError CFlatCollectFile::RefusalLocked() const
{
    if (m_writeError.IsError())
        return m_writeError;
    return FXErrorUtil::ErrorWin32(FXLOC, 6, "Collect file [%s] is not open", m_strFileName.c_str());
}

CZuError CFlatCollectFile::WriteLineLocked(std::string_view line, uint64_t items, uint64_t dataSize, uint64_t folders)
{
    if (!m_ptrWriter || m_writeError.IsError())
        return RefusalLocked();
    // The buffer is written out before a line would outgrow it, so it never moves.
    const bool feed = line.empty() || line.back() != '\n';
    if (m_buffer.size() + line.size() + 1 > kBufferSize)
    {
        CZuError e = FlushLocked();
        if (e.IsError())
            return e;
    }
    m_buffer.append(line.data(), line.size());
    m_ullBytes += line.size();
    if (feed)
    {
        m_buffer.push_back('\n');
        ++m_ullBytes;
    }
    m_ullItems += items;
    m_ullProcessedItemsCount = m_ullItems;
    m_ullDataSize += dataSize;
    m_ullFolders += folders;
    return CZuError::Success();
}

CZuError CFlatCollectFile::AppendLine(std::string_view line, uint64_t items, uint64_t dataSize, uint64_t folders)
{
    if (m_bThreadBlocks)
        return AppendToThreadBlock(line, items, dataSize, folders);
    std::lock_guard<std::mutex> lock(m_mutex);
    return WriteLineLocked(line, items, dataSize, folders);
}

bool CFlatCollectFile::IsExtentQualified(const CItem& item, uint64_t& ullExtentSize)
{
    // The extent-level link marks the item in its bag; an item without a bag is not marked.
    const CBagPtr ptrBag = item.PeekItemBag();
    bool qualified = false;
    if (!ptrBag || ptrBag->Read("ExtentQualifiedFile", qualified).IsError() || !qualified)
        return false;
    ullExtentSize = 0;
    return !ptrBag->Read("ExtentBackupFileExtentSize", ullExtentSize).IsError() && ullExtentSize != 0;
}

CZuError CFlatCollectFile::Process(const CItemPtr& ptrItem)
{
    if (!ptrItem)
        return FXErrorUtil::ErrorWin32(FXLOC, 87, "No item");
    const bool folder = ptrItem->IsFolder();
    if (folder && !m_bAllowFolders)
        return CZuError::Success();
    const uint64_t size = folder ? 0 : ptrItem->GetFileSize();
    thread_local std::string line;
    line.clear();
    uint64_t extentSize = 0;
    if (!folder && size != 0 && IsExtentQualified(*ptrItem, extentSize))
        CCollectLineCodec::AppendExtentQualifiedLine(
            line, CCollectLineCodec::kOrdinaryStart, ptrItem->GetSourceFullyQualifiedItemName(), ptrItem->GetDeviceId(),
            ptrItem->GetFileId(), uint64_t(std::max<int64_t>(0, ptrItem->GetLastWriteTime().AsUnixTime())), size,
            extentSize);
    else
        CCollectLineCodec::AppendItemLine(line, CCollectLineCodec::kOrdinaryStart,
                                          ptrItem->GetSourceFullyQualifiedItemName(), !folder, size);
    CZuError e = AppendLine(line, 1, size, folder ? 1 : 0);
    if (e.IsError())
        return e.Push(FXLOC, "Cannot write [%s] to collect file", ptrItem->GetSourceFullyQualifiedItemName().c_str());
    return CZuError::Success();
}

CZuError CFlatCollectFile::RawWriteItem(const std::string& strLine, uint64_t ullDataSize)
{
    CZuError e = AppendLine(strLine, 1, ullDataSize, 0);
    if (e.IsError())
        return e.Push(FXLOC);
    return CZuError::Success();
}

CZuError CFlatCollectFile::RawAppendFile(const std::string& strFileName)
{
    auto_handle file;
    struct stat status;
    CZuError opened = FXFile::OpenForReading(strFileName, FXFile::eReadCollectFile, file, status);
    if (FXErrorUtil::IsWin32(opened, 2))
        return CZuError::Success();
    if (opened.IsError())
        return opened.Push(FXLOC, "Cannot open [%s] to append it to collect file", strFileName.c_str());
    const int fd = file.get();
    // A plain writer takes the file's lines as one run; the shared-writer type in its thread's blocks.
    std::unique_lock<std::mutex> lock(m_mutex, std::defer_lock);
    if (!m_bThreadBlocks)
        lock.lock();
    auto append = [&](std::string_view line) {
        const uint64_t size = CCollectLineCodec::SizeOfLine(line);
        return m_bThreadBlocks ? AppendToThreadBlock(line, 1, size, 0) : WriteLineLocked(line, 1, size, 0);
    };
    std::vector<char> chunk(1 << 16);
    std::string pending;
    CZuError result;
    for (;;)
    {
        ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            result = FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot read [%s]", strFileName.c_str());
            break;
        }
        if (n == 0)
            break;
        pending.append(chunk.data(), size_t(n));
        size_t start = 0;
        for (size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1)
        {
            std::string_view line(pending.data() + start, nl - start);
            result = append(line);
            if (result.IsError())
                break;
        }
        if (result.IsError())
            break;
        pending.erase(0, start);
    }
    if (!result.IsError() && !pending.empty())
        result = append(pending);
    if (result.IsError())
        return result.Push(FXLOC, "Appending [%s] to collect file [%s] failed", strFileName.c_str(), m_strFileName.c_str());
    return CZuError::Success();
}
