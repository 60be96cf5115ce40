#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "Base/CAtomicFileWriter.h"
#include "Base/CZuError.h"
#include "Platform/ScanEngine/CItemConsumer.h"

// A collect file: the list of items the backup phase reads, one line per item (line form: see
// CCollectLineCodec). Also an item consumer whose Process writes the item's collect line.
//
// Work-file safety: the writer never writes into the named file itself. Open writes into a fresh
// temporary file beside it ("<name>.tmp.XXXXXX", 0600, no links followed); mode "a" first copies
// the existing content there. Close flushes, syncs and renames the temporary file over the name,
// so the named file is always either the old complete file or the new complete one. A writer
// destroyed while open closes itself (an error is logged).
//
// Lines are buffered (1 MiB) and written with few system calls. A failed write or close is
// returned to the caller and sticks: every later write and Close answer it, and Close then
// leaves the named file untouched.
//
// Counters: items, data bytes and folders. Open with "w" starts them at 0; "a" keeps them.
// Every operation takes the writer's lock, so one writer may be shared by several threads.
class CFlatCollectFile : public CItemConsumer
{
public:
    // A writer without a file (the name is set by a derived class or never).
    CFlatCollectFile();
    // Opens the file at once when the name is not empty; the outcome is in GetOpenError.
    CFlatCollectFile(int64_t llId, const std::string& strFileName, const std::string& strMode);
    virtual ~CFlatCollectFile();

    // Writes the item's collect line: "*??", the encoded source path and, unless the item is a
    // folder, "|" and its size. Counts one item, its size, and a folder for a folder. Folders are
    // left out (success, nothing written) when folders are not allowed.
    virtual CZuError Process(const CItemPtr& ptrItem) override;
    virtual uint64_t getProcessedItemsCount() const override;

    virtual bool IsOpen() const;
    // "w": empty file, counters 0. "a": keeps the file's content and the counters. Only the first
    // character of the mode counts; any other mode is Win32 87. An open writer is closed first.
    virtual CZuError Open(const std::string& strMode);
    // Closing a closed writer succeeds.
    virtual CZuError Close();
    // Bytes in the file so far (existing content of mode "a" included).
    virtual uint64_t tellp() const;
    // Appends the text as one line (a line feed is added unless it ends with one), counts one
    // item and the data size.
    virtual CZuError RawWriteItem(const std::string& strLine, uint64_t ullDataSize);
    // Appends every line of the named file, each counted as one item with the size its line
    // carries. A file that does not exist adds nothing.
    virtual CZuError RawAppendFile(const std::string& strFileName);

    const std::string& GetFileName() const { return m_strFileName; }
    uint64_t getTotalDataSize() const;
    uint64_t getTotalFolderCount() const;
    void IncrementProcessedFolderCount();
    void resetCounts();
    bool IsAllowFolders() const { return m_bAllowFolders; }
    void SetAllowFolders(bool bAllow) { m_bAllowFolders = bAllow; }
    CZuError GetOpenError() const;

protected:
    void SetFileName(const std::string& strFileName) { m_strFileName = strFileName; }
    // Appends one line (the line feed is added here) and counts it; caller holds the lock.
    CZuError WriteLineLocked(std::string_view line, uint64_t items, uint64_t dataSize, uint64_t folders);
    CZuError OpenLocked(const std::string& strMode);
    CZuError CloseLocked();
    CZuError FlushLocked();
    CZuError CopyExistingLocked();

    mutable std::recursive_mutex m_mutex;

private:
    std::string m_strFileName;
    std::unique_ptr<CAtomicFileWriter> m_ptrWriter;
    std::string m_buffer;
    CZuError m_writeError; // sticky
    CZuError m_openError;
    uint64_t m_ullBytes;
    uint64_t m_ullItems;
    uint64_t m_ullDataSize;
    uint64_t m_ullFolders;
    bool m_bAllowFolders;
};

typedef std::shared_ptr<CFlatCollectFile> CFlatCollectFilePtr;
