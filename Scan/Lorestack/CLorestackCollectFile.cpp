/*
 * Turns content-store documents into the '|'-separated lines of a collect file. Process checks
 * that a document's texts fit in a line, appends the line and then remembers the document's two
 * parent folders; Close uses that remembered pair for one last folder line before the base class
 * closes the file. The folder pair is guarded by the mutex, since Process may replace it while
 * Close takes it.
 */
#include "Scan/Lorestack/CLorestackCollectFile.h"

#include <cinttypes>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Scan/Lorestack/CLorestackItem.h"

namespace
{
// Win32 ERROR_INVALID_NAME: the document's name cannot stand in a collect line.
const int32_t kRefusedNameError = 123;

bool FitsInLine(const std::string& text) { return text.find_first_of("|\n\r") == std::string::npos; }

// Cuts at the last slash: "/a/b.txt" gives "/a", "/b.txt" gives "/" rather than an empty text, and
// "b.txt" gives an empty text, for which Close writes no folder line.
std::string ParentOf(const std::string& path)
{
    const size_t cut = path.find_last_of('/');
    if (cut == std::string::npos)
        return std::string();
    return cut == 0 ? "/" : path.substr(0, cut);
}
}  // namespace

CLorestackCollectFile::CLorestackCollectFile(int64_t llJobId, const std::string& strFileName, const std::string& strMode)
    : CFlatCollectFile(llJobId, strFileName, strMode)
{
}

CLorestackCollectFile::~CLorestackCollectFile() {}

CZuError CLorestackCollectFile::Process(const CItemPtr& ptrItem)
{
    // The cast also yields null for an empty item pointer, so that case ends in the same error.
    auto* pDocument = dynamic_cast<const CLorestackItem*>(ptrItem.get());
    if (!pDocument)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Not a content-store document");
    const std::string& strLogical = pDocument->getLogicalPath();
    const std::string& strPhysical = pDocument->getPhysicalPath();
    LOG(13, "%s:%d - '%s' '%s'", __FILE__, __LINE__, strLogical.c_str(), ParentOf(strLogical).c_str());
    if (!FitsInLine(strLogical) || !FitsInLine(strPhysical) || !FitsInLine(pDocument->getDocVersionGUID()))
    {
        ++m_ullRefused;
        LOG(-1, "Document refused: its name holds a line break or '|' [%s]", strLogical.c_str());
        if (!m_ptrFailures)
            return CZuError();
        // The code is set before the hand-over so that the failure consumer sees it on the item. A
        // refusal still returns success; only a failure to record it is passed up as an error.
        ptrItem->SetErrorCode(kRefusedNameError);
        CZuError error = m_ptrFailures->Process(ptrItem);
        if (error.IsError())
            return error.Push(FXLOC, "Cannot record the refused document [%s] as failed", strLogical.c_str());
        return CZuError();
    }
    // The cast keeps the flags column free of a minus sign, so a document line cannot show the -1
    // that the folder line has there.
    const std::string line = strLogical + "|" + pDocument->getDocVersionGUID() + "|" +
                              std::to_string(uint32_t(pDocument->getFlags())) + "|" + strPhysical + "|" +
                              std::to_string(pDocument->GetFileSize());
    CZuError error = AppendLine(line, 1, pDocument->GetFileSize(), 0);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot write the collect line of [%s]", strLogical.c_str());
    // Reached only after the line was written, so refused documents never set the folder. Both
    // folders change under one lock and stay a pair from the same document.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_strLastLogicalFolder = ParentOf(strLogical);
    m_strLastPhysicalFolder = ParentOf(strPhysical);
    return CZuError();
}

CZuError CLorestackCollectFile::Close()
{
    std::string strLogical, strPhysical;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Swapping empties the members, so a second Close adds no second folder line.
        strLogical.swap(m_strLastLogicalFolder);
        strPhysical.swap(m_strLastPhysicalFolder);
    }
    if (IsOpen() && !strLogical.empty())
    {
        CZuError error = AppendLine(strLogical + "|-|-1|" + strPhysical + "|0", 0, 0, 1);
        if (error.IsError())
            return error.Push(FXLOC, "Cannot write the folder line of [%s]", GetFileName().c_str());
    }
    return CFlatCollectFile::Close();
}
