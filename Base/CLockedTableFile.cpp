/*
 * Feeds a table file's lines to a parser callback and changes the table as a locked
 * read-modify-write. Update loads the records only once it holds the lock, so a change made by
 * another Update just before is seen and not overwritten. ReadLines takes no lock itself.
 */
#include "Base/CLockedTableFile.h"

#include "Base/CAgentHome.h"
#include "Base/CAtomicFileWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXString.h"
#include "Base/FXWin32Error.h"
#include "Base/auto_handle.h"

CLockedTableFile::CLockedTableFile(const std::string& path, const std::string& what) : m_path(path), m_what(what) {}

CZuError CLockedTableFile::ReadLines(const std::function<bool(const std::string& line)>& parse) const
{
    std::string text;
    CZuError error = FXFile::ReadWholeFile(m_path, text, FXFile::eReadSmallFile);
    if (FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound))
        return CZuError::Success();
    if (error.IsError())
        return error.Push(FXLOC);
    size_t nLine = 0;
    for (const std::string& line : FXString::Split(text, "\n", FXString::kSplitSkipEmpty))
    {
        ++nLine;
        if (!parse(line))
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Line %zu of the %s [%s] does not read", nLine, m_what.c_str(),
                                           m_path.c_str());
    }
    return CZuError::Success();
}

CZuError CLockedTableFile::Update(const std::function<CZuError()>& load, const std::function<CZuError(bool& bChanged)>& change,
                                  const std::function<std::string()>& text, const std::string& writeFailed) const
{
    std::string folder, name;
    CZuError error = FXPath::SplitParentPath(m_path, folder, name);
    // The folder has to exist first, since the lock file is created beside the table.
    if (!error.IsError())
        error = CAgentHome::EnsureFolder(folder);
    if (error.IsError())
        return error.Push(FXLOC);
    // Held until the return, so load, change and write-back form one step for everyone using
    // Update.
    auto_handle lock;
    error = FXFile::LockExclusive(m_path + ".lock", lock);
    if (error.IsError())
        return error.Push(FXLOC);
    error = load();
    if (error.IsError())
        return error.Push(FXLOC);
    bool bChanged = false;
    // Kept apart from error: a change that fails but sets bChanged still gets its records written,
    // and its own error is returned unless the write fails too.
    CZuError result = change(bChanged);
    if (bChanged)
    {
        error = CAtomicFileWriter::WriteWholeFile(m_path, text(), 0600);
        if (error.IsError())
            return error.Push(FXLOC, "%s", writeFailed.c_str());
    }
    return result;
}
