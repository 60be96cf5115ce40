/*
 * Turns scanned items and prepared entries into lines of a flat collect file and hands the
 * matching counts on with each line. AddEntry and AddItemEntry share one path: CheckEntry first,
 * then the line is built in memory, then the inherited AppendLine takes it together with its item,
 * byte and folder counts. Process feeds AddItemEntry from an item. AddEntry alone goes through the
 * virtual AppendEntryLine, so a derived line form does not change what Process and AddItemEntry
 * write.
 */
#include "Platform/ScanEngine/CBasicCollectFile.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CCollectFileFileEntry.h"
#include "Platform/ScanEngine/CCollectFileFolderEntry.h"
#include "Platform/ScanEngine/CollectLineCodec.h"

CBasicCollectFile::~CBasicCollectFile() {}

CZuError CBasicCollectFile::OpenOutputFile(bool bNewFile)
{
    CZuError e = Open(bNewFile ? "w" : "a");
    if (e.IsError())
        return e.Push(FXLOC);
    return CZuError::Success();
}

// There are three outcomes: an error, success with bSkip false (write the entry) and success with
// bSkip true (write nothing). Callers must test both results. The length of three is enforced here
// because the codec later gets the start characters as a bare pointer without a length.
CZuError CBasicCollectFile::CheckEntry(const std::string& strStartCharacters, const std::string& strSourcePath,
                                       bool bFolder, bool& bSkip) const
{
    bSkip = false;
    if (strStartCharacters.size() != 3)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Start characters [%s] are not three characters",
                                       strStartCharacters.c_str());
    // The limit applies to the path before encoding: with a limit of 10, a path of 10 bytes passes
    // and one of 11 is refused. This comes before the folder test, so an over-long folder path is
    // an error even where folders are skipped.
    if (m_uiPathMaximumLength && strSourcePath.size() > m_uiPathMaximumLength)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFileNameTooLong, "Path [%s] is longer than %u bytes", strSourcePath.c_str(),
                                       m_uiPathMaximumLength);
    bSkip = bFolder && !IsAllowFolders();
    return CZuError::Success();
}

void CBasicCollectFile::AppendEntryLine(std::string& strLine, const CCollectLineFormatter& formatter,
                                        const std::string& strStartCharacters, const CCollectFileEntry& entry,
                                        bool bFolder, uint64_t ullSize) const
{
    std::string fields;
    formatter.AppendOptionFields(fields);
    CCollectLineCodec::AppendItemLine(strLine, strStartCharacters.data(), entry.GetName(), fields, !bFolder,
                                      bFolder ? 0 : ullSize);
}

CZuError CBasicCollectFile::AddEntry(const CCollectFileEntryPtr& ptrEntry, const CCollectLineFormatterPtr& ptrFormatter)
{
    if (!ptrEntry || !ptrFormatter)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No collect entry or no line formatter");
    // The dynamic type decides the kind: an entry that is neither a folder entry nor a file entry
    // is written as a file of size 0.
    const bool bFolder = dynamic_cast<const CCollectFileFolderEntry*>(ptrEntry.get()) != nullptr;
    const CCollectFileFileEntry* pFile = dynamic_cast<const CCollectFileFileEntry*>(ptrEntry.get());
    const uint64_t ullSize = pFile ? pFile->GetSize() : 0;
    const std::string start = ptrFormatter->GetStartCharacters();
    bool bSkip = false;
    CZuError e = CheckEntry(start, ptrEntry->GetName(), bFolder, bSkip);
    // A skipped folder returns the success held in e, with nothing written or counted.
    if (e.IsError() || bSkip)
        return e;
    std::string line;
    AppendEntryLine(line, *ptrFormatter, start, *ptrEntry, bFolder, ullSize);
    // A file of 500 bytes adds 1 item, 500 bytes and 0 folders; a folder adds 1 item, 0 bytes and
    // 1 folder.
    e = AppendLine(line, 1, bFolder ? 0 : ullSize, bFolder ? 1 : 0);
    if (e.IsError())
        return e.Push(FXLOC, "SourcePathName=[%s]", ptrEntry->GetName().c_str());
    return CZuError::Success();
}

CZuError CBasicCollectFile::AddItemEntry(const std::string& strStartCharacters, const std::string& strSourcePath,
                                         bool bFolder, uint64_t ullSize)
{
    bool bSkip = false;
    CZuError check = CheckEntry(strStartCharacters, strSourcePath, bFolder, bSkip);
    if (check.IsError() || bSkip)
        return check;
    std::string line;
    // No formatter is involved here, so the line carries no option fields.
    CCollectLineCodec::AppendItemLine(line, strStartCharacters.data(), strSourcePath, !bFolder, bFolder ? 0 : ullSize);
    CZuError e = AppendLine(line, 1, bFolder ? 0 : ullSize, bFolder ? 1 : 0);
    if (e.IsError())
        return e.Push(FXLOC, "SourcePathName=[%s]", strSourcePath.c_str());
    return CZuError::Success();
}

CZuError CBasicCollectFile::Process(const CItemPtr& ptrItem)
{
    if (!ptrItem)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No item");
    // The line names the item by its source path, and that is also the path the length limit is
    // tested against.
    CZuError e = AddItemEntry(CCollectLineCodec::kOrdinaryStart, ptrItem->GetSourceFullyQualifiedItemName(),
                              ptrItem->IsFolder(), ptrItem->GetFileSize());
    if (e.IsError())
        return e.Push(FXLOC);
    return CZuError::Success();
}

CZuError CBasicCollectFile::RawWriteLine(const std::string& strLine)
{
    CZuError e = AppendLine(strLine, 0, 0, 0);
    if (e.IsError())
        return e.Push(FXLOC);
    return CZuError::Success();
}

void CBasicCollectFile::LogTimeCounters() const
{
    // The casts match %llu, since uint64_t is a different type, unsigned long, on 64-bit Linux.
    LOG(1, "Collect [%s]: items=%llu, bytes=%llu, folders=%llu, size=%llu", GetFileName().c_str(),
        (unsigned long long)getProcessedItemsCount(), (unsigned long long)tellp(),
        (unsigned long long)getTotalFolderCount(), (unsigned long long)getTotalDataSize());
}

CZuError CBasicCollectFile::DumpDiagnosticData(CLineWriter& writer, const std::string& strTitle) const
{
    return writer.WriteFormattedLine("%s: file=[%s] items=%llu bytes=%llu folders=%llu size=%llu\n", strTitle.c_str(),
                                     GetFileName().c_str(), (unsigned long long)getProcessedItemsCount(),
                                     (unsigned long long)tellp(), (unsigned long long)getTotalFolderCount(),
                                     (unsigned long long)getTotalDataSize());
}
