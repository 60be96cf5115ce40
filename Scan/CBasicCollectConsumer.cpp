/*
 * Turns scanned items into lines of a collect file and keeps running totals beside them. Process
 * builds a formatter from the item's marks and bags, then, under m_lock, writes a folder entry
 * directly or takes a file through the three virtual hooks, and raises the counters once the entry
 * is written. The raw writes bypass formatters and entries but share the same file, lock and
 * counters. A successful Close releases m_ptrCollectFile: later writes fail with "Collect is not
 * open", while the totals stay readable.
 */
#include "Scan/CBasicCollectConsumer.h"

#include <cerrno>

#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/CLogWriterLineWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Base/auto_lock.h"
#include "Platform/ScanEngine/CCollectFileFolderEntry.h"
#include "Platform/ScanEngine/CStartCharacterCollectLineFormatter.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Scan/SXScannerConfigurationBagId.h"

namespace
{
// The log level from which closing a collect file dumps its diagnostic data.
const int kDiagnosticLevel = 7;
// Collect files to append are read whole; larger ones are refused.
const size_t kMaxAppendBytes = size_t(1) << 30;

// "//server/share" and "\\server\share" paths.
bool IsUncPath(const std::string& strPath)
{
    // The length must exceed two, so a bare "//" is not UNC, and both leading separators must be
    // of the same kind, so "/\server" is not matched either.
    return strPath.size() > 2 && ((strPath[0] == '/' && strPath[1] == '/') || (strPath[0] == '\\' && strPath[1] == '\\'));
}
}  // namespace

CBasicCollectConsumer::CBasicCollectConsumer(int64_t llCollectId, const CBasicCollectFilePtr& ptrCollectFile,
                                             const CStartCharacterCommonInfoPtr& ptrCommonInfo)
    : CFlatCollectFile(llCollectId, std::string(), std::string()), m_bUseArchiveBit(false),
      m_bAlwaysMountPointChild(false), m_ptrCollectFile(ptrCollectFile), m_ptrCommonInfo(ptrCommonInfo),
      m_ullItemCount(0), m_ullDataSize(0), m_ullFolderCount(0)
{
}

CBasicCollectConsumer::CBasicCollectConsumer(int64_t llCollectId, const CBasicCollectFilePtr& ptrCollectFile)
    : CBasicCollectConsumer(llCollectId, ptrCollectFile, std::make_shared<CStartCharacterCommonInfo>())
{
}

CBasicCollectConsumer::~CBasicCollectConsumer() {}

std::string CBasicCollectConsumer::GetStartCharacters(const CItemPtr& ptrItem) const
{
    std::string start = "*??";
    if (m_bUseArchiveBit && ptrItem->IsArchiveSet())
        start[0] = '?';
    if (m_bAlwaysMountPointChild && !IsUncPath(ptrItem->GetSourceFullyQualifiedItemName()))
        start[1] = '*';
    if (ptrItem->IsAdHocItem())
        start[2] = CCollectLineCodec::kAdHocMark;
    return start;
}

CZuError CBasicCollectConsumer::GetFormatter(CCollectLineFormatterPtr& ptrFormatter, const CItemPtr& ptrItem) const
{
    // Cleared first and assigned only at the end, so a caller never gets a half-configured
    // formatter or one left from an earlier item.
    ptrFormatter.reset();
    const std::string start = GetStartCharacters(ptrItem);
    std::shared_ptr<CStartCharacterCollectLineFormatter> ptrNew =
        MakeNoThrow<CStartCharacterCollectLineFormatter>(m_ptrCommonInfo, start[0], start[1], start[2]);
    if (!ptrNew)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    bool bContentPush = false;
    bool bMigration = false;
    CCollectLineFormatter::ReadItemMarks(*ptrItem, bContentPush, bMigration);
    if (bContentPush)
        ptrNew->SetContentPush(true);
    // A bag that lacks the volume path leaves the formatter's own value alone; only an item with
    // no work unit bag sets it to empty.
    if (CBagPtr ptrUnitBag = ptrItem->GetWorkUnitBag())
    {
        std::string strVolume;
        if (SXScannerConfigurationBagId::idWUVolumePath.TryRead(*ptrUnitBag, strVolume))
            ptrNew->SetSourceVolumePath(strVolume);
    }
    else
        ptrNew->SetSourceVolumePath(std::string());
    if (bMigration)
    {
        ptrNew->SetMigrationAssistantPath(true);
        ptrNew->SetHideInBrowse(true);
    }
    ptrFormatter = ptrNew;
    return CZuError::Success();
}

// The formatter and the statistics flag are prepared before the lock is taken, which keeps the
// section that scan threads share down to writing and counting. An item whose entry fails to be
// written changes none of this class's counters.
CZuError CBasicCollectConsumer::Process(const CItemPtr& ptrItem)
{
    if (!ptrItem)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No item");
    CCollectLineFormatterPtr ptrFormatter;
    CZuError error = GetFormatter(ptrFormatter, ptrItem);
    if (error.IsError())
        return error.Push(FXLOC);
    const std::string& strPath = ptrItem->GetSourceFullyQualifiedItemName();
    // Zero stands when there is no bag or no such value, so the item is then both counted and
    // sized.
    uint32_t ulStatsFlag = 0;
    if (CBagPtr ptrUnitBag = ptrItem->GetWorkUnitBag())
        SXScannerConfigurationBagId::idItemStatsFlag.TryRead(*ptrUnitBag, ulStatsFlag);

    // Held to the end of the method, so overrides of the three file hooks run with m_lock already
    // taken. The file pointer is tested under it because Close can reset the pointer from another
    // thread.
    auto_lock guard(m_lock);
    if (!m_ptrCollectFile)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Collect is not open");
    if (ptrItem->IsFolder())
    {
        CCollectFileEntryPtr ptrEntry = MakeNoThrow<CCollectFileFolderEntry>(strPath);
        if (!ptrEntry)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
        error = m_ptrCollectFile->AddEntry(ptrEntry, ptrFormatter);
        if (error.IsError())
            return error.Push(FXLOC, "SourcePathName=[%s]", strPath.c_str());
    }
    else
    {
        // Each step runs only if the one before it succeeded: options first, then the entry, then
        // the write that needs both. The first error falls through to the single check below.
        error = UpdateFormatterForFileItem(ptrItem, ptrFormatter);
        CCollectFileFileEntryPtr ptrEntry;
        FXCodeLocation location;
        if (!error.IsError())
            error = GetCollectFileFileEntry(ptrItem, location, std::string(), ptrEntry);
        if (!error.IsError())
            error = AddFileItemToNumCol(ptrItem, ptrEntry, ptrFormatter);
        if (error.IsError())
            return error.Push(FXLOC);
    }
    // The two bits are independent. A flag of 1 adds the size but not the item, 2 counts the item
    // but not its size, and 3 writes the line while leaving both totals as they were.
    if (!(ulStatsFlag & 1))
        ++m_ullItemCount;
    if (!(ulStatsFlag & 2))
    {
        m_ullDataSize += ptrItem->GetFileSize();
        // The job's totals read the collect writer's own data count.
        AddDataSize(ptrItem->GetFileSize());
    }
    return CZuError();
}

// The location and text parameters serve overrides; this version names the entry by the item's
// source path and ignores them.
CZuError CBasicCollectConsumer::GetCollectFileFileEntry(const CItemPtr& ptrItem, FXCodeLocation& /*location*/,
                                                        const std::string& /*strText*/, CCollectFileFileEntryPtr& ptrEntry)
{
    ptrEntry = MakeNoThrow<CCollectFileFileEntry>(ptrItem->GetSourceFullyQualifiedItemName());
    if (!ptrEntry)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    ptrEntry->SetSize(ptrItem->GetFileSize());
    return CZuError::Success();
}

CZuError CBasicCollectConsumer::UpdateFormatterForFileItem(const CItemPtr& ptrItem, const CCollectLineFormatterPtr& ptrFormatter)
{
    std::shared_ptr<CStartCharacterCollectLineFormatter> ptrStart =
        std::dynamic_pointer_cast<CStartCharacterCollectLineFormatter>(ptrFormatter);
    // The backup-at path can only be set on the start-character kind, so a different formatter is
    // an error and not a silent omission.
    if (!ptrStart)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Failed to cast to CStartCharacterCollectLineFormatter");
    std::string strBackupAt;
    CBagPtr ptrItemBag = ptrItem->PeekItemBag();
    // The path is optional: an item without a bag, or a bag without the value, still succeeds with
    // the formatter unchanged.
    if (ptrItemBag && SXScannerConfigurationBagId::idItemBackupAtPath.TryRead(*ptrItemBag, strBackupAt))
        ptrStart->SetBackupAtPath(strBackupAt);
    return CZuError::Success();
}

// Uses m_ptrCollectFile without testing or locking it. Process has done both before the call, and
// any other caller must do the same.
CZuError CBasicCollectConsumer::AddFileItemToNumCol(const CItemPtr& /*ptrItem*/, const CCollectFileFileEntryPtr& ptrEntry,
                                                    const CCollectLineFormatterPtr& ptrFormatter)
{
    CZuError error = m_ptrCollectFile->AddEntry(ptrEntry, ptrFormatter);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CBasicCollectConsumer::CloseCollectFile()
{
    return Close();
}

uint64_t CBasicCollectConsumer::getProcessedItemsCount() const
{
    auto_lock guard(m_lock);
    return m_ullItemCount;
}

uint64_t CBasicCollectConsumer::GetTotalDataSize() const
{
    auto_lock guard(m_lock);
    return m_ullDataSize;
}

// The live count comes from the collect file; once Close has released the file, the copy saved
// there answers instead.
uint64_t CBasicCollectConsumer::GetTotalFolderCount() const
{
    auto_lock guard(m_lock);
    return m_ptrCollectFile ? m_ptrCollectFile->GetCountedFoldersWritten() : m_ullFolderCount;
}

// The name itself is not used as a path. Only whether it is empty matters, and the output path is
// the collect file's own. After a successful Close there is no file left to open, so this fails.
CZuError CBasicCollectConsumer::Open(const std::string& strName)
{
    auto_lock guard(m_lock);
    if (!m_ptrCollectFile)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Collect is not open");
    return m_ptrCollectFile->OpenOutputFile(!strName.empty());
}

CZuError CBasicCollectConsumer::Close()
{
    auto_lock guard(m_lock);
    // A repeated Close succeeds and does nothing.
    if (!m_ptrCollectFile)
        return CZuError();
    // Must be read before the file is released below, since GetTotalFolderCount depends on this
    // copy afterwards.
    m_ullFolderCount = m_ptrCollectFile->GetCountedFoldersWritten();
    LOG(1, "Closing Collect file [%s]", m_ptrCollectFile->GetOutputFilePath().c_str());
    if (IsLogEnabled(kDiagnosticLevel))
    {
        std::shared_ptr<CLogWriterLineWriter> ptrWriter = MakeNoThrow<CLogWriterLineWriter>(kDiagnosticLevel);
        if (!ptrWriter)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
        FXErrorUtil::Ignore(m_ptrCollectFile->DumpDiagnosticData(*ptrWriter, "Collect"), FXLOC,
                            "a diagnostic line never changes the close");
    }
    m_ptrCollectFile->LogTimeCounters();
    CZuError error = m_ptrCollectFile->Close();
    if (error.IsError())
        return error.Push(FXLOC);
    // Reached only when the file closed without error. After a failed close the pointer is kept,
    // so the file can still be queried and Close called again.
    m_ptrCollectFile.reset();
    return CZuError();
}

// The caller must hold m_lock. The method does not take it itself, so that RawAppendFile can hold
// it across many lines.
CZuError CBasicCollectConsumer::WriteRawLine(const std::string& strLine, uint64_t ullDataSize)
{
    if (!m_ptrCollectFile)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Collect is not open");
    ++m_ullItemCount;
    m_ullDataSize += ullDataSize;
    AddDataSize(ullDataSize);
    return m_ptrCollectFile->RawWriteLine(strLine);
}

CZuError CBasicCollectConsumer::RawWriteItem(const std::string& strLine, uint64_t ullDataSize)
{
    auto_lock guard(m_lock);
    return WriteRawLine(strLine, ullDataSize);
}

CZuError CBasicCollectConsumer::RawAppendFile(const std::string& strFileName)
{
    // The whole file is read before the lock is taken, so a slow read does not hold up other scan
    // threads. The size limit is 1 << 30 bytes, or 1 GiB.
    std::string text;
    CZuError error = FXFile::ReadWholeFile(strFileName, text, kMaxAppendBytes);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot append collect file [%s]", strFileName.c_str());
    // One lock spans the loop, so lines from other threads cannot fall between the appended ones.
    // If a write fails midway, the lines before it stay written and counted.
    auto_lock guard(m_lock);
    size_t pos = 0;
    while (pos < text.size())
    {
        // For "a\nbc", the first pass writes "a" and moves pos to 2; the second finds no break,
        // takes end as 4, writes "bc" and leaves pos at 5, which ends the loop. A final line break
        // adds no empty line, but an empty line in the middle is written as one.
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        error = WriteRawLine(text.substr(pos, end - pos), 0);
        if (error.IsError())
            return error.Push(FXLOC);
        pos = end + 1;
    }
    return CZuError();
}

std::string CBasicCollectConsumer::GetCollectFileName() const
{
    auto_lock guard(m_lock);
    return m_ptrCollectFile ? m_ptrCollectFile->GetOutputFilePath() : std::string();
}

// The shared pointer keeps the file object alive past Close, but m_lock is released on return and
// does not cover what the caller does with it.
CBasicCollectFilePtr CBasicCollectConsumer::GetCollectFilePtr() const
{
    auto_lock guard(m_lock);
    return m_ptrCollectFile;
}

bool CBasicCollectConsumer::IsAllowFoldersInCollect() const
{
    auto_lock guard(m_lock);
    return m_ptrCollectFile && m_ptrCollectFile->IsAllowFolders();
}

// Has no effect once the collect file has been released.
void CBasicCollectConsumer::SetAllowFoldersInCollect(bool bAllow)
{
    auto_lock guard(m_lock);
    if (m_ptrCollectFile)
        m_ptrCollectFile->SetAllowFolders(bAllow, false);
}
