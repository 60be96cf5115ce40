#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Base/FXCriticalSection.h"
#include "Platform/ScanEngine/CBasicCollectFile.h"
#include "Platform/ScanEngine/CCollectFileFileEntry.h"
#include "Platform/ScanEngine/CCollectLineFormatter.h"
#include "Platform/ScanEngine/CFlatCollectFile.h"
#include "Platform/ScanEngine/CStartCharacterCommonInfo.h"

// Records selected items in a numbered-column collect file: one entry per folder or file, its
// line begun by three start characters ("*??" for an ordinary entry; "?" first for an
// archive-flagged item under archive-bit use; "*" second under an always-mount-point-child root
// for a path that is not UNC). Counts items and data size unless the work unit's "ItemStatsFlag"
// says otherwise (bit 0: not counted, bit 1: not sized); folders are counted by the collect file.
// Entered by many scan threads: writing and counting run under one lock, raw writes included.
//
// Each item's line is written through a start-character line formatter (GetFormatter) and, for
// a file, a file entry: kinds of collect that record more of a file override the three entry
// hooks (UpdateFormatterForFileItem, GetCollectFileFileEntry, AddFileItemToNumCol).
class CBasicCollectConsumer : public CFlatCollectFile
{
public:
    CBasicCollectConsumer(int64_t llCollectId, const CBasicCollectFilePtr& ptrCollectFile,
                          const CStartCharacterCommonInfoPtr& ptrCommonInfo);
    // With common information of no particular job type.
    CBasicCollectConsumer(int64_t llCollectId, const CBasicCollectFilePtr& ptrCollectFile);
    ~CBasicCollectConsumer() override;

    void SetUseArchiveBit(bool bValue) { m_bUseArchiveBit = bValue; }
    void SetAlwaysMountPointChild(bool bValue) { m_bAlwaysMountPointChild = bValue; }

    // The three start characters of the item's line.
    std::string GetStartCharacters(const CItemPtr& ptrItem) const;

    CZuError Process(const CItemPtr& ptrItem) override;
    uint64_t getProcessedItemsCount() const override;
    bool IsOpen() const override { return true; }
    // Opens the collect file: a new (empty) one when the name is not empty, else appending.
    CZuError Open(const std::string& strName) override;
    CZuError Close() override;
    uint64_t tellp() const override { return 0; }
    // Writes the line unchanged, counted as one item of the given data size.
    CZuError RawWriteItem(const std::string& strLine, uint64_t ullDataSize) override;
    // Writes every line of the named file (counted one item each); a file that cannot be read
    // answers the read's own error (FXFile::ReadWholeFile: missing Win32 2, not a regular file
    // Win32 13, what the system answered as its errno) naming the file, and nothing is written.
    CZuError RawAppendFile(const std::string& strFileName) override;

    // The line formatter of the item: its start characters and per-line options.
    CZuError GetFormatter(CCollectLineFormatterPtr& ptrFormatter, const CItemPtr& ptrItem) const;

    virtual std::string GetCollectFileName() const;
    virtual CZuError CloseCollectFile();
    // The file entry of a (non-folder) item: its source name, sized from the item.
    virtual CZuError GetCollectFileFileEntry(const CItemPtr& ptrItem, FXCodeLocation& location, const std::string& strText,
                                             CCollectFileFileEntryPtr& ptrEntry);
    virtual CBasicCollectFilePtr GetCollectFilePtr() const;
    // Per-file options of the formatter (a start-character formatter is required).
    virtual CZuError UpdateFormatterForFileItem(const CItemPtr& ptrItem, const CCollectLineFormatterPtr& ptrFormatter);
    // Writes the file entry with the formatter.
    virtual CZuError AddFileItemToNumCol(const CItemPtr& ptrItem, const CCollectFileFileEntryPtr& ptrEntry,
                                         const CCollectLineFormatterPtr& ptrFormatter);
    uint64_t GetTotalDataSize() const;
    // While the collect file is held, the folders it has written; after Close, that count.
    uint64_t GetTotalFolderCount() const;
    bool IsAllowFoldersInCollect() const;
    void SetAllowFoldersInCollect(bool bAllow);

private:
    CZuError WriteRawLine(const std::string& strLine, uint64_t ullDataSize);

    bool m_bUseArchiveBit;
    bool m_bAlwaysMountPointChild;
    CBasicCollectFilePtr m_ptrCollectFile;
    CStartCharacterCommonInfoPtr m_ptrCommonInfo;
    mutable FXCriticalSection m_lock;
    uint64_t m_ullItemCount;
    uint64_t m_ullDataSize;
    uint64_t m_ullFolderCount;
};

typedef std::shared_ptr<CBasicCollectConsumer> CBasicCollectConsumerPtr;
