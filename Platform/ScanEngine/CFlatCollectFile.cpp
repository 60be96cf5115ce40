#include "Platform/ScanEngine/CFlatCollectFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "Base/CLogWriter.h"
#include "Base/CStateFileSet.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Base/auto_handle.h"
#include "Platform/ScanEngine/CCollectLineFormatter.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Platform/ScanEngine/SXScanEngineBagId.h"

// Opening, buffering and writing lines. Thread blocks and counters: CFlatCollectFileBlocks.cpp;
// closing: CFlatCollectFileClose.cpp.

namespace
{
// Small enough that few fresh pages are touched per file (first touches of memory are what a
// buffer costs on a virtual machine), large enough that writes stay few.
const size_t kBufferSize = 64 * 1024;
// The kernel is asked to start writing out once this much has been written since.
const uint64_t kWritebackStep = 1 << 20;
} // namespace

CFlatCollectFile::CFlatCollectFile()
    : m_ullBytes(0), m_ullItems(0), m_ullDataSize(0), m_ullFolders(0), m_bAllowFolders(true), m_bWriteSizes(true),
      m_bSplitForm(false), m_committed(), m_bCommittedInForm(false), m_bThreadBlocks(false), m_bAccepting(false)
{
}

CFlatCollectFile::CFlatCollectFile(int64_t llId, const std::string& strFileName, const std::string& strMode)
    : CFlatCollectFile(llId, strFileName, strMode, false)
{
}

CFlatCollectFile::CFlatCollectFile(int64_t llId, const std::string& strFileName, const std::string& strMode,
                                   bool bThreadBlocks)
    : CItemConsumer(llId), m_strFileName(strFileName), m_ullBytes(0), m_ullItems(0), m_ullDataSize(0), m_ullFolders(0),
      m_bAllowFolders(true), m_bWriteSizes(true), m_bSplitForm(false), m_committed(), m_bCommittedInForm(false),
      m_bThreadBlocks(bThreadBlocks), m_bAccepting(false)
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
    // Never closed: the writer removes its temporary file (or gives back the file it appended to).
    m_bAccepting.store(false);
    DiscardBlocks();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_ptrWriter)
        LOG(1, "Collect file [%s] was not closed; what was written to it is dropped", m_strFileName.c_str());
    m_ptrWriter.reset();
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
    // Its own open file is closed first; a file of the name held by the job's set is taken up
    // below instead (appended to, or replaced), not put in place.
    CZuError e = IsOpen() ? Close() : CZuError::Success();
    if (e.IsError())
        return e.Push(FXLOC);
    DiscardBlocks(); // lines a failed writer could not take
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_ptrWriter)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kBusy, "Collect file [%s] was opened by another thread",
                                       m_strFileName.c_str());
    e = OpenLocked(strMode);
    if (e.IsError())
        return e.Push(FXLOC);
    return CZuError::Success();
}

CZuError CFlatCollectFile::OpenLocked(const std::string& strMode)
{
    if (strMode.empty() || (strMode[0] != 'w' && strMode[0] != 'a'))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Invalid open mode [%s] for collect file [%s]", strMode.c_str(),
                                       m_strFileName.c_str());
    if (m_strFileName.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Collect file has no name");
    const bool bWithoutSizes = !m_bWriteSizes.load();
    // The file handed to the job's set by an earlier step: appended to where it is; a new file
    // replaces it.
    std::unique_ptr<CAtomicFileWriter> held;
    if (strMode[0] == 'a')
        held = CStateFileSet::TakeBack(m_strFileName);
    else
        CStateFileSet::Drop(m_strFileName);
    if (held)
    {
        m_bSplitForm.store(bWithoutSizes && HeldUnchangedLocked(*held));
        m_ullBytes = held->GetSize();
        m_ptrWriter = std::move(held);
        m_writeError = CZuError::Success();
        m_buffer.clear();
        m_buffer.reserve(kBufferSize);
        m_bAccepting.store(true);
        return CZuError::Success();
    }
    std::unique_ptr<CAtomicFileWriter> writer(new CAtomicFileWriter(m_strFileName, 0640));
    // A collect file is put in place only whole: every item line closed by its line feed.
    writer->SetTextLines(true);
    // Appending to a file this process wrote and committed (a collect file reopened by a later
    // step of the job) takes the file itself instead of a copy of it.
    bool bAdopted = false;
    struct stat adopted = {};
    int nLastByte = -1;
    CZuError e = strMode[0] == 'a' ? writer->OpenAppendingToOwn(bAdopted, adopted, nLastByte) : CZuError();
    const uint64_t ullExisting = bAdopted ? uint64_t(adopted.st_size) : 0;
    if (!e.IsError() && !bAdopted)
        e = writer->Open();
    if (e.IsError())
        return e.Push(FXLOC);
    m_ptrWriter = std::move(writer);
    m_writeError = CZuError::Success();
    m_buffer.clear();
    m_buffer.reserve(kBufferSize);
    m_ullBytes = ullExisting;
    if (strMode[0] == 'w')
    {
        m_ullItems = m_ullDataSize = m_ullFolders = 0;
        m_ullProcessedItemsCount = 0;
        m_bSplitForm.store(bWithoutSizes);
        m_bAccepting.store(true);
        return CZuError::Success();
    }
    if (bAdopted)
    {
        // The split form goes on only on the very file this writer committed in it.
        m_bSplitForm.store(bWithoutSizes && m_bCommittedInForm && adopted.st_dev == m_committed.st_dev &&
                           adopted.st_ino == m_committed.st_ino && adopted.st_size == m_committed.st_size &&
                           adopted.st_mtim.tv_sec == m_committed.st_mtim.tv_sec &&
                           adopted.st_mtim.tv_nsec == m_committed.st_mtim.tv_nsec);
        if (nLastByte >= 0 && nLastByte != '\n')
            EndCutOffLineLocked();
        m_bAccepting.store(true);
        return CZuError::Success();
    }
    e = CopyExistingLocked();
    if (e.IsError())
    {
        m_ptrWriter.reset(); // removes the temporary file
        return e.Push(FXLOC);
    }
    m_bSplitForm.store(bWithoutSizes && m_ullBytes == 0 && m_ullItems == 0 && m_ullDataSize == 0);
    m_bAccepting.store(true);
    return CZuError::Success();
}

CZuError CFlatCollectFile::CopyExistingLocked()
{
    // No link followed, no wait on a FIFO, regular files only.
    auto_handle file;
    struct stat status;
    CZuError opened = FXFile::OpenForReading(m_strFileName, FXFile::eReadCollectFile, file, status);
    if (FXErrorUtil::IsWin32(opened, FXWin32::kFileNotFound))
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
        EndCutOffLineLocked();
    return CZuError::Success();
}

void CFlatCollectFile::EndCutOffLineLocked()
{
    // A file cut short in its last line: end that line so the next one stands on its own.
    m_buffer.push_back('\n');
    ++m_ullBytes;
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
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidHandle, "Collect file [%s] is not open", m_strFileName.c_str());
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
    NoteRawLine(line, items, dataSize);
    return AppendFormedLine(line, items, dataSize, folders);
}

void CFlatCollectFile::NoteRawLine(std::string_view line, uint64_t items, uint64_t dataSize)
{
    if (!m_bSplitForm.load(std::memory_order_relaxed))
        return;
    // What the split would write for the line is the line itself, counted as this one item.
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    const bool bKept = items == 1 && dataSize == 0 && line.find_first_of("|\n") == std::string_view::npos &&
                       line.find_first_not_of(" \t") != std::string_view::npos;
    if (!bKept)
        m_bSplitForm.store(false, std::memory_order_relaxed);
}

void CFlatCollectFile::SetWriteSizes(bool bWrite)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bWriteSizes.store(bWrite);
    // Taken up only by a file with nothing in it yet.
    m_bSplitForm.store(!bWrite && m_ptrWriter && m_ullBytes == 0 && m_ullItems == 0 && m_ullDataSize == 0);
}

bool CFlatCollectFile::IsInSplitForm() const
{
    return !m_bWriteSizes.load() && m_bSplitForm.load();
}

void CFlatCollectFile::NoteCommitted()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bCommittedInForm = ::lstat(m_strFileName.c_str(), &m_committed) == 0 && m_bSplitForm.load();
}

CZuError CFlatCollectFile::AppendFormedLine(std::string_view line, uint64_t items, uint64_t dataSize, uint64_t folders)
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
    if (!ptrBag || !SXScanEngineBagId::idItemExtentQualifiedFile.TryRead(*ptrBag, qualified) || !qualified)
        return false;
    ullExtentSize = 0;
    return SXScanEngineBagId::idItemExtentSize.TryRead(*ptrBag, ullExtentSize) && ullExtentSize != 0;
}

CZuError CFlatCollectFile::Process(const CItemPtr& ptrItem)
{
    if (!ptrItem)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No item");
    const bool folder = ptrItem->IsFolder();
    if (folder && !m_bAllowFolders)
        return CZuError::Success();
    const uint64_t size = folder ? 0 : ptrItem->GetFileSize();
    thread_local std::string line;
    line.clear();
    uint64_t extentSize = 0;
    const bool bWriteSize = m_bWriteSizes.load(std::memory_order_relaxed);
    const char* start = ptrItem->IsAdHocItem() ? CCollectLineCodec::kAdHocStart : CCollectLineCodec::kOrdinaryStart;
    bool bContentPush = false;
    bool bMigration = false;
    CCollectLineFormatter::ReadItemMarks(*ptrItem, bContentPush, bMigration);
    thread_local std::string fields;
    fields.clear();
    CCollectLineFormatter::AppendMarkFields(bContentPush, bMigration, fields);
    if (!folder && size != 0 && IsExtentQualified(*ptrItem, extentSize))
    {
        CCollectLineCodec::AppendExtentQualifiedLine(
            line, start, ptrItem->GetSourceFullyQualifiedItemName(), ptrItem->GetDeviceId(),
            ptrItem->GetFileId(), uint64_t(std::max<int64_t>(0, ptrItem->GetLastWriteTime().AsUnixTime())), size,
            extentSize, fields);
        if (!bWriteSize)
            line.erase(line.rfind('|'));
    }
    else
        CCollectLineCodec::AppendItemLine(line, start, ptrItem->GetSourceFullyQualifiedItemName(), fields,
                                          !folder && bWriteSize, size);
    CZuError e = AppendFormedLine(line, 1, size, folder ? 1 : 0);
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
    if (FXErrorUtil::IsWin32(opened, FXWin32::kFileNotFound))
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
        NoteRawLine(line, 1, size);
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
