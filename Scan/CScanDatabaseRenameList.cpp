/*
 * Reads line-based list files and promotes a current scan database to the full-backup one. The
 * functions are static and share no state; results travel through the output parameters and the
 * returned error. PromoteDatabase passes its folder field through StaysBelow before any path is
 * built from it, and hands back the error from Refuse when the check fails.
 */
#include "Scan/CScanDatabaseRenameList.h"

#include "Base/CLogWriter.h"
#include "Base/CZuDirectory.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXString.h"
#include "Base/FXWin32Error.h"
#include "Scan/CScanJobFileSystem.h"
#include "Scan/CWorkFileDamage.h"

CZuError CScanDatabaseRenameList::ReadLines(const std::string& strPath, std::vector<std::string>& lines)
{
    std::string text;
    CZuError error = FXFile::ReadWholeFile(strPath, text, FXFile::eReadJobFile);
    if (error.IsError())
        return error;
    for (std::string line : FXString::Split(text, "\n"))
    {
        // One trailing carriage return is cut, so files with Windows line ends give the same
        // lines. A line holding nothing else becomes empty and is dropped below.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(line);
    }
    return CZuError::Success();
}

CZuError CScanDatabaseRenameList::ReadEntries(const std::string& strPath, std::vector<Entry>& entries)
{
    std::string text;
    CZuError error = FXFile::ReadWholeFile(strPath, text, FXFile::eReadJobFile);
    if (error.IsError())
        return error;
    // Entries are gathered aside and appended at the end, so a bad last line leaves the caller's
    // vector as it was.
    std::vector<Entry> read;
    const std::vector<std::string> lines = FXString::Split(text, "\n");
    // The index also counts the empty lines skipped below, which keeps the reported number in step
    // with the split text; it is reported from 1.
    for (size_t i = 0; i < lines.size(); ++i)
    {
        std::string line = lines[i];
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        LOG(2, "Line : [%s]", line.c_str());
        const std::vector<std::string> fields = FXString::Split(line, "\t");
        // A third field is refused, not cut off: "Folder\ta\tb" splits into three and ends the
        // read.
        if (fields.size() != 2)
        {
            LOG(0, "Invalid Line read : [%s]", line.c_str());
            return CWorkFileDamage::Damaged(FXLOC, "database rename list", strPath, uint64_t(i + 1),
                                            "the line is no \"<kind>\\t<name>\" entry");
        }
        read.emplace_back(fields[0], fields[1]);
    }
    entries.insert(entries.end(), read.begin(), read.end());
    return CZuError::Success();
}

bool CScanDatabaseRenameList::StaysBelow(const std::string& strRelative)
{
    // An empty field would name the results folder itself, and a leading slash marks an absolute
    // path.
    if (strRelative.empty() || strRelative[0] == '/')
        return false;
    // Whole components are compared: "a/../b" is refused, while "a..b" passes because the dots are
    // only part of a name.
    for (const std::string& part : FXString::Split(strRelative, "/"))
        if (part == "..")
            return false;
    return true;
}

// The location comes from the caller, so the error points at the check that refused the field, not
// at this helper.
CZuError CScanDatabaseRenameList::Refuse(const FXCodeLocation& location, const std::string& strField,
                                         const std::string& strList)
{
    LOG(-1, "Entry [%s] of [%s] is refused: it must lie below the job results folder", strField.c_str(),
        strList.c_str());
    return FXErrorUtil::ErrorWin32(location, FXWin32::kInvalidParameter,
                                   "Entry [%s] in [%s] is refused: it must lie below the job results folder "
                                   "(a relative path without \"..\")",
                                   strField.c_str(), strList.c_str());
}

CZuError CScanDatabaseRenameList::PromoteDatabase(CScanJobFileSystem& job, const std::string& strResults,
                                                  const std::string& strList, const std::string& strRelative,
                                                  const std::string& strTemporary, const std::string& strCurrent,
                                                  const std::string& strFull)
{
    if (!StaysBelow(strRelative))
        return Refuse(FXLOC, strRelative, strList);
    std::string strSource = strResults;
    FXPath::Append(strSource, strRelative, 0);
    std::string strTarget = strSource;
    // Both paths start out equal and differ only by this replacement. With results /r, folder
    // n1/tmp and the names tmp, cur and full, the source becomes /r/n1/cur and the target
    // /r/n1/full.
    FXString::ReplaceAll(strSource, strTemporary, strCurrent, 0);
    FXString::ReplaceAll(strTarget, strTemporary, strFull, 0);
    CZuError error = CZuDirectory::Create(strTarget, true);
    // A failure here does not end the promotion: the copy is still tried, and its error replaces
    // this one and decides the result.
    if (error.IsError())
        LOG(0, "Unable to Create Directory structure %s due to %s", strTarget.c_str(), error.AsString().c_str());
    else
        LOG(0, "Creating Directory %s", strTarget.c_str());
    error = job.CopyQdScanDBDatabaseFiles(strSource, strTarget);
    if (error.IsError())
    {
        const std::string reason = error.AsString(eErrorOutputText);
        return error.Push(FXLOC, "Cannot copy QdScanDBFiles from %s to %s due to %s", strSource.c_str(),
                          strTarget.c_str(), reason.c_str());
    }
    return CZuError::Success();
}
