/*
 * Turns the differences between two change stores into collect-file lines, one folder or file per
 * call from the comparison. The Index 1 handlers write deletions and the Index 2 handlers write
 * new items; both end in WriteLine, and new items first pass through WriteNewItem, which also
 * counts them and feeds the ancestor writer. A folder handler answers through bDescend whether the
 * comparison should go on into that folder. Content roots and the ancestor writer affect only the
 * calls made after they are set.
 */
#include "Scan/Dirchange/CContentContainerComparisonCallback.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Scan/Dirchange/CContentContainerFormatter.h"
#include "Scan/Dirchange/CSQLiteDirchangeCtx.h"
#include "Scan/DummyItem.h"

CContentContainerComparisonCallback::CContentContainerComparisonCallback(const CIncrFlatCollectFilePtr& ptrCollectFile)
    : m_ptrCollectFile(ptrCollectFile), m_llNewItems(0), m_ullNewFolders(0), m_ullNewBytes(0)
{
}

CContentContainerComparisonCallback::~CContentContainerComparisonCallback() {}

namespace
{
// Whether the path is the folder or lies below it.
bool IsAtOrBelow(const std::string& strPath, const std::string& strFolder)
{
    // The root needs its own case: it already ends in the slash that the test below expects after
    // the folder's name, so "/a" would not count as below "/".
    if (strFolder == "/")
        return !strPath.empty() && strPath[0] == '/';
    // The byte after the prefix must be a slash: "/data/a" is below "/data", but "/database" is
    // not.
    return strPath.compare(0, strFolder.size(), strFolder) == 0 &&
           (strPath.size() == strFolder.size() || strPath[strFolder.size()] == '/');
}
}  // namespace

bool CContentContainerComparisonCallback::IsAboveContent(const std::string& strFolder) const
{
    // With the single root "/srv/data", "/srv" is above the content, "/srv/data/x" lies in it and
    // "/var" is neither, so only "/srv" gives true. The loop cannot stop at the first root found
    // below the folder, because a later root may contain the folder and then decides for false.
    bool bHoldsRoot = false;
    for (const std::string& strRoot : m_roots)
    {
        if (IsAtOrBelow(strFolder, strRoot))
            return false;
        bHoldsRoot = bHoldsRoot || IsAtOrBelow(strRoot, strFolder);
    }
    return bHoldsRoot;
}

CZuError CContentContainerComparisonCallback::WriteLine(const std::string& strLine)
{
    if (!m_ptrCollectFile || !m_ptrCollectFile->IsOpen())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Cannot write to the Collect File");
    CZuError error = m_ptrCollectFile->RawWriteDeletedItem(strLine);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CContentContainerComparisonCallback::WriteNewItem(const std::string& strPath, bool bFolder, uint64_t ullSize)
{
    std::string strLine;
    CCollectLineCodec::AppendItemLine(strLine, CCollectLineCodec::kOrdinaryStart, strPath, !bFolder, ullSize);
    CZuError error = WriteLine(strLine);
    if (error.IsError())
        return error.Push(FXLOC);
    // Counted only after the line is written, so a failed write leaves the totals alone. An
    // ancestor failure below comes after the count, with the line already in the file.
    ++m_llNewItems;
    if (bFolder)
        ++m_ullNewFolders;
    else
        m_ullNewBytes += ullSize;
    if (m_ptrAncestors)
    {
        // The ancestor writer takes items rather than paths, so a DummyItem carries the path and
        // the folder flag to it.
        error = m_ptrAncestors->Process(std::make_shared<DummyItem>(strPath, bFolder));
        if (error.IsError())
            return error.Push(FXLOC, "Failed to add to ancestor list");
    }
    return CZuError::Success();
}

CZuError CContentContainerComparisonCallback::OnFolderInIndex1(const std::string&, const std::string&)
{
    // This form has no bDescend, so it could not tell the comparison whether to enter the folder.
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotSupported);
}

CZuError CContentContainerComparisonCallback::OnFolderInIndex1(const std::string& strPath, const std::string&,
                                                               bool& bDescend)
{
    if (IsAboveContent(strPath))
    {
        // Its files (content roots) are judged one by one.
        LOG(3, "Folder above the content, no item: [%s]", strPath.c_str());
        bDescend = true;
        return CZuError::Success();
    }
    LOG(3, "Deleted Folder = [%s]", strPath.c_str());
    CZuError error = WriteLine("??D" + escapeFileName(strPath));
    if (error.IsError())
        return error.Push(FXLOC);
    // The one line stands for the whole tree; descending would add a line for each deleted file in
    // it.
    bDescend = false;
    return CZuError::Success();
}

CZuError CContentContainerComparisonCallback::OnFileInIndex1(const std::string& strPath, const std::string&,
                                                             const std::string&, const std::string&)
{
    LOG(3, "Deleted File = [%s]", strPath.c_str());
    CZuError error = WriteLine("??d" + escapeFileName(strPath));
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CContentContainerComparisonCallback::OnFolderInIndex2(const std::string&, const std::string&)
{
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotSupported);
}

CZuError CContentContainerComparisonCallback::OnFolderInIndex2(const std::string& strPath,
                                                               const std::string& strMetadata, bool& bDescend)
{
    // Set before any return, since a folder that gets no line of its own can still hold new files.
    bDescend = true;
    if (IsAboveContent(strPath))
    {
        LOG(3, "Folder above the content, no item: [%s]", strPath.c_str());
        return CZuError::Success();
    }
    LOG(3, "New Folder = [%s]", strPath.c_str());
    // The scan has already selected a marked folder, so a line here would list it a second time.
    if (CContentContainerFormatter::HasCollectMark(strMetadata))
    {
        LOG(3, "The Folder %s has already been added to collect, so skipping it.", strPath.c_str());
        return CZuError::Success();
    }
    CZuError error = WriteNewItem(strPath, true, 0);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CContentContainerComparisonCallback::OnFileInIndex2(const std::string& strPath, const std::string&,
                                                             const std::string&, const std::string& strMetadata)
{
    LOG(3, "New File : %s", strPath.c_str());
    // The mark is looked up as plain text in the document, without parsing it. FileSizeOf works
    // the same way and gives 0 when the document has no FileSize, so such a file is still written
    // and counted but adds no bytes.
    if (CContentContainerFormatter::HasCollectMark(strMetadata))
    {
        LOG(3, "The File %s has already been added to collect, so skipping it.", strPath.c_str());
        return CZuError::Success();
    }
    // The line first: a file is marked collected only once its line is in the collect file.
    CZuError error = WriteNewItem(strPath, false, CContentContainerFormatter::FileSizeOf(strMetadata));
    if (error.IsError())
        return error.Push(FXLOC);
    // Only files are noted in the store; a new folder gets its line and nothing more. If the
    // lookup or the note fails, the line is already written and counted, and the error goes back
    // to the comparison.
    CSQLiteDirchangePtr ptrStore;
    error = CSQLiteDirchangeCtx::GetDirchange(ptrStore);
    if (!error.IsError())
        error = ptrStore->NoteItemAddedToCollect(strPath);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}
