// Distributed scans (Gluster, Lustre) of the Unix half: after a synthetic full the current scan
// databases of the cluster's nodes become the full-backup databases, and for Lustre the
// changelog-reader statistics are promoted and the consumed changelog records cleared.
//
// The rename lists and statistics files are written by the components that scan the nodes; their
// fields are checked before they reach a path or a command: a list field must stay below the
// job-results folder, and `lfs` runs from an argument vector (never a shell) with checked fields.
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXString.h"
#include "Base/FXWin32Error.h"
#include "Platform/Services/QdProcess.h"
#include "Scan/CScanDatabaseRenameList.h"
#include "Scan/CWorkFileDamage.h"
#include "Scan/CScanJobFileSystem.h"
#include "Scan/CScannerOptions.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Unix/CScanJobFileSystemUnix.h"

using namespace SXScannerConfigurationBagId;

namespace
{
const char* const kGlusterListPattern = "*GlusterRenameFileList.qdf";
const char* const kLustreListName = "LustreRenameFileList.qdf";
const char* const kStatisticsTemporary = "ChangelogReaderStatistics_Tmp";

// A name that `lfs` takes as a target or reader id: letters, digits, ".", "_", "-", never a
// leading "-" (it would read as an option).
bool IsLustreName(const std::string& name)
{
    if (name.empty() || name.size() > 128 || name[0] == '-')
        return false;
    for (char c : name)
    {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

// One registration line of a changelog-reader statistics file, checked: four tab-separated
// fields carrying the labels "MDT:", "Host:", "ChangelogID:" and "CurrentIndex:", target and
// reader id as Lustre names, the index a decimal unsigned 64-bit number. The reason is set when
// the line is refused.
bool ParseStatisticsLine(const std::string& line, std::string& target, std::string& reader, uint64_t& index,
                         std::string& reason)
{
    std::vector<std::string> fields = FXString::Split(line, "\t");
    if (fields.size() != 4)
    {
        reason = "it does not have four fields";
        return false;
    }
    const char* const labels[] = {"MDT:", "Host:", "ChangelogID:", "CurrentIndex:"};
    for (size_t i = 0; i < 4; ++i)
        if (!FXString::RemoveLeft(fields[i], labels[i]))
        {
            reason = std::string("field ") + std::to_string(i + 1) + " does not begin with " + labels[i];
            return false;
        }
    if (!IsLustreName(fields[0]) || !IsLustreName(fields[2]))
    {
        reason = "the target or the reader id holds characters other than letters, digits, '.', '_', '-'";
        return false;
    }
    if (!FXString::ParseDigits(fields[3], 0, fields[3].size(), 10, UINT64_MAX, index))
    {
        reason = "the index is not a decimal number";
        return false;
    }
    target = fields[0];
    reader = fields[2];
    return true;
}

}  // namespace

CZuError CScanJobFileSystemUnix::Prepare_DistributedWEX()
{
    CScanJobFileSystem* pJob = m_pScanJobFileSystem;
    if (pJob->GetBackupType() == 1 || !pJob->IsAfterSynthFull() || pJob->WasPreceedingJobAFull())
        return CZuError::Success();

    const int32_t nType = idDistributedAppType.ReadOr(GetOptionsBag(), 0);
    if (!CScannerOptions::IsGlusterOrLustre(nType))
        return CZuError::Success();
    const std::string strFolder = pJob->GetResultFolderForSubclient();
    LOG(0, "AfterSynthFull flag ON, renaming databases that belong to %s volumes",
        nType == CScannerOptions::eClusterGluster ? "Gluster" : "Lustre");
    CZuError error = nType == CScannerOptions::eClusterGluster ? PromoteGlusterDatabases(strFolder) : PromoteLustreDatabases(strFolder);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CScanJobFileSystemUnix::PromoteGlusterDatabases(const std::string& strFolder)
{
    std::list<std::string> lists;
    CZuError error = FXFile::GetMatchingFiles(strFolder, kGlusterListPattern, lists, false);
    if (error.IsError())
        return error.Push(FXLOC);

    for (const std::string& strList : lists)
    {
        LOG(0, "Gluster Rename File list Location : [%s]", strList.c_str());
        std::vector<CScanDatabaseRenameList::Entry> entries;
        error = CScanDatabaseRenameList::ReadEntries(strList, entries);
        if (error.IsError())
        {
            // A node's list that cannot be read leaves that node's earlier database in use.
            LOG(0, "open(%s) failed, error=[%s]", strList.c_str(), error.AsString(eErrorOutputText).c_str());
            return CWorkFileDamage::WithPendingCause(error.Push(FXLOC, "Cannot read the rename list [%s]", strList.c_str()),
                                                     strList);
        }
        // Only the first "Folder" line of each node's list is applied.
        for (const CScanDatabaseRenameList::Entry& entry : entries)
        {
            if (entry.first != "Folder")
                continue;
            error = CScanDatabaseRenameList::PromoteDatabase(*m_pScanJobFileSystem, strFolder, strList, entry.second,
                                                             "_TemporaryBackupDatabase", "_CurrentBackupDatabase",
                                                             "_FullBackupDatabase");
            if (error.IsError())
                return error.Push(FXLOC);
            break;
        }
    }
    return CZuError::Success();
}

CZuError CScanJobFileSystemUnix::PromoteLustreDatabases(const std::string& strFolder)
{
    std::string strList = strFolder;
    FXPath::Append(strList, kLustreListName, 0);
    std::vector<CScanDatabaseRenameList::Entry> entries;
    CZuError error = CScanDatabaseRenameList::ReadEntries(strList, entries);
    if (error.IsError())
        return CWorkFileDamage::WithPendingCause(
            FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "open(%s) failed, error=[%s]", strList.c_str(),
                                    error.AsString(eErrorOutputText).c_str()),
            strList);

    for (const CScanDatabaseRenameList::Entry& entry : entries)
    {
        if (entry.first == "Folder")
        {
            error = CScanDatabaseRenameList::PromoteDatabase(*m_pScanJobFileSystem, strFolder, strList, entry.second,
                                                             "TemporaryBackupDatabase", "CurrentBackupDatabase",
                                                             "FullBackupDatabase");
            if (error.IsError())
                return error.Push(FXLOC);
        }
        else if (entry.first == "File" && entry.second.find(kStatisticsTemporary) != std::string::npos)
        {
            if (!CScanDatabaseRenameList::StaysBelow(entry.second))
                return CScanDatabaseRenameList::Refuse(FXLOC, entry.second, strList);
            std::string strSource = strFolder;
            FXPath::Append(strSource, entry.second, 0);
            std::string strTarget = strSource;
            FXString::ReplaceAll(strSource, kStatisticsTemporary, "ChangelogReaderStatistics_Current", 0);
            FXString::ReplaceAll(strTarget, kStatisticsTemporary, "ChangelogReaderStatistics_Tot", 0);
            error = FXFile::QDCopyFile(strSource, strTarget, 0);
            if (error.IsError())
                return error.Push(FXLOC);
            LOG(0, "Copied File %s to %s", strSource.c_str(), strTarget.c_str());
            error = ClearLustreChangelogs(strTarget);
            if (error.IsError())
                return error.Push(FXLOC);
        }
    }
    return CZuError::Success();
}

CZuError CScanJobFileSystemUnix::ClearLustreChangelogs(std::string strStatisticsFile)
{
    std::vector<std::string> lines;
    CZuError error = CScanDatabaseRenameList::ReadLines(strStatisticsFile, lines);
    if (error.IsError())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "open(%s) failed, error=[%s]", strStatisticsFile.c_str(),
                                       error.AsString(eErrorOutputText).c_str());

    for (const std::string& line : lines)
    {
        std::string target, reader, reason;
        uint64_t index = 0;
        if (!ParseStatisticsLine(line, target, reader, index, reason))
        {
            LOG(-1, "Changelog reader line [%s] of [%s] is refused: %s. No changelogs are removed for it.",
                line.c_str(), strStatisticsFile.c_str(), reason.c_str());
            continue;
        }
        const std::string strIndex = FXString::Format("%llu", (unsigned long long)index);
        const std::vector<std::string> arguments = {"lfs", "changelog_clear", target, reader, strIndex};
        const std::string command = "lfs changelog_clear " + target + " " + reader + " " + strIndex;
        // Clearing changelogs needs root; a scan running as a user runs only this child as root.
        std::string output, errorText;
        const int rc = QdProcess::run(arguments, output, errorText, QdProcess::kRegainRoot);
        if (rc != 0)
        {
            if (errorText.empty())
                errorText = "exit status " + std::to_string(rc);
            LOG(0,
                "Command %s failed with Error %s, So changelogs are not removed for this changelog reader. Will be "
                "tried again after full/synthfull job.",
                command.c_str(), errorText.c_str());
        }
    }
    return CZuError::Success();
}
