#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Base/CLineWriter.h"
#include "Platform/ScanEngine/CCollectFileEntry.h"
#include "Platform/ScanEngine/CCollectLineFormatter.h"
#include "Platform/ScanEngine/CFlatCollectFile.h"

// The collect file of the numbered-column writers (index-server scans and the basic collect
// consumer), and the item consumer that writes each selected item into it.
//
// Its entries are ordinary collect lines (CCollectLineCodec) with caller-chosen start
// characters; folders written are counted (GetCountedFoldersWritten). RawWriteLine writes a line
// without counting it: the caller counts.
class CBasicCollectFile : public CFlatCollectFile
{
public:
    CBasicCollectFile() : m_bFullBackup(false), m_uiPathMaximumLength(0) {}
    explicit CBasicCollectFile(const std::string& strOutputFilePath)
        : m_bFullBackup(false), m_uiPathMaximumLength(0)
    {
        SetOutputFilePath(strOutputFilePath);
    }
    virtual ~CBasicCollectFile();

    void SetOutputFilePath(const std::string& strPath) { SetFileName(strPath); }
    const std::string& GetOutputFilePath() const { return GetFileName(); }
    // true starts the file empty (counters 0); false keeps its content and appends.
    CZuError OpenOutputFile(bool bNewFile);

    void SetIsFullBackup(bool bFull) { m_bFullBackup = bFull; }
    bool IsFullBackup() const { return m_bFullBackup; }
    // Paths longer than this many bytes are refused (Win32 206); 0 means no limit.
    void SetPathMaximumLength(uint32_t uiLength) { m_uiPathMaximumLength = uiLength; }
    void SetAllowFolders(bool bAllow, bool /*bReserved*/) { CFlatCollectFile::SetAllowFolders(bAllow); }

    // Writes one entry with the given start characters (exactly three) and counts it: one item,
    // its size, and a folder for a folder. Folders are skipped when folders are not allowed.
    CZuError AddItemEntry(const std::string& strStartCharacters, const std::string& strSourcePath, bool bFolder,
                          uint64_t ullSize);
    // Writes one collect entry (a CCollectFileFolderEntry is a folder, anything else a file, sized
    // when it is a CCollectFileFileEntry) with the formatter's start characters and option fields,
    // counted as AddItemEntry counts.
    CZuError AddEntry(const CCollectFileEntryPtr& ptrEntry, const CCollectLineFormatterPtr& ptrFormatter);
    // The selected item as an ordinary entry ("*??").
    virtual CZuError Process(const CItemPtr& ptrItem) override;
    // One line, written as given and not counted.
    CZuError RawWriteLine(const std::string& strLine);

    uint64_t GetCountedFoldersWritten() const { return getTotalFolderCount(); }
    void LogTimeCounters() const;
    // One line under the title: the file, its items, bytes written, folders and data size.
    CZuError DumpDiagnosticData(CLineWriter& writer, const std::string& strTitle) const;

protected:
    // The line of one entry after its checks: an ordinary item line with the formatter's start
    // characters and option fields; writers of other forms override it.
    virtual void AppendEntryLine(std::string& strLine, const CCollectLineFormatter& formatter,
                                 const std::string& strStartCharacters, const CCollectFileEntry& entry, bool bFolder,
                                 uint64_t ullSize) const;

private:
    // Refuses bad start characters and over-long paths; bSkip for a folder that is not allowed.
    CZuError CheckEntry(const std::string& strStartCharacters, const std::string& strSourcePath, bool bFolder,
                        bool& bSkip) const;

    bool m_bFullBackup;
    uint32_t m_uiPathMaximumLength;
};

typedef std::shared_ptr<CBasicCollectFile> CBasicCollectFilePtr;
