#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <limits>

#include "Base/CAtomicFileWriter.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXString.h"
#include "Base/FXWin32Error.h"
#include "Scan/COutputResources.h"
#include "Scan/CWorkFileDamage.h"
#include "Scan/Unix/HardLinkManager.h"
#include "Scan/Unix/HardLinkManagerBaseException.h"

namespace
{
// Configuration files hold a line per collect number.
const size_t kMaxConfigBytes = size_t(64) << 20;

const char* const kMergeFailedLogged =
    "HardLinkManager CRITICAL EXCEPTION. Hard Link Feature would be disabled and would fail the phase or job";
const char* const kMergeFailed =
    "HardLinkManager CRITICAL EXCEPTION. Hard Link Feature should be disabled and should fail the phase or job";

// The fields of a configuration line, empty fields left out.
std::vector<std::string> FieldsOf(const std::string& strLine)
{
    return FXString::Split(strLine, " ", FXString::kSplitSkipEmpty);
}

void LogGroups(const std::map<std::string, std::vector<std::string>>& groups)
{
    for (const auto& group : groups)
    {
        LOG(3, "[%s]:", group.first.c_str());
        for (const std::string& member : group.second)
            LOG(3, "   : %s", member.c_str());
    }
}
}  // namespace

CZuError HardLinkManager::ReadConfigLines(const std::string& strPath, std::vector<std::string>& lines)
{
    std::string strText;
    CZuError error = FXFile::ReadWholeFile(strPath, strText, kMaxConfigBytes);
    if (error.IsError())
        return error;
    size_t start = 0;
    while (start < strText.size())
    {
        const size_t end = strText.find('\n', start);
        lines.push_back(strText.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return CZuError::Success();
}

CZuError HardLinkManager::ReadConfigText(const std::string& strPath, std::vector<std::string>& lines)
{
    lines.clear();
    std::string strText;
    CZuError error = FXFile::ReadWholeFile(strPath, strText, kMaxConfigBytes);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot read the split configuration [%s]", strPath.c_str());
    if (!strText.empty() && strText.back() != '\n')
        return CWorkFileDamage::Damaged(FXLOC, "split configuration", strPath,
                                        uint64_t(std::count(strText.begin(), strText.end(), '\n') + 1),
                                        "the last line has no line feed (the file was cut short)");
    error = ReadConfigLines(strPath, lines);
    if (error.IsError())
        return FXErrorUtil::ErrorWin32CausedBy(FXLOC, FXWin32::kInvalidData, error, "Cannot read the split configuration [%s]", strPath.c_str());
    return CZuError::Success();
}

CZuError HardLinkManager::KeepOriginalSplitConfig(const std::string& strSplit)
{
    CZuError error = FXFile::QDCopyFile(strSplit, strSplit + ".orig", 0);
    if (FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound))
    {
        LOG(2, "No split configuration [%s] to keep", strSplit.c_str());
        return CZuError::Success();
    }
    if (error.IsError())
        return FXErrorUtil::ErrorWin32CausedBy(FXLOC, FXWin32::kFunctionFailed, error, "Cannot keep the split configuration [%s] as [%s.orig]",
                                               strSplit.c_str(), strSplit.c_str());
    return CZuError::Success();
}

CZuError HardLinkManager::WriteMergeResults(const MergeGroups& groups, const std::string& strSplitText, const char* pszOpenFailed)
{
    std::string strMerged;
    for (const auto& group : groups)
    {
        if (group.second.empty())
            continue;
        LOG(2, "++1+%s ", group.first.c_str());
        for (const std::string& member : group.second)
        {
            strMerged += member + " ";
            LOG(2, "++3+%s ", member.c_str());
        }
        strMerged += "\n";
    }
    const std::string strMergedPath = GenerateMergedSplitConfigFileName(m_sJobResultsDir);
    CZuError error = CAtomicFileWriter::WriteWholeFile(strMergedPath, strMerged);
    if (error.IsError())
    {
        LOG(2, pszOpenFailed, strMergedPath.c_str());
        return FXErrorUtil::ErrorWin32CausedBy(FXLOC, FXWin32::kFunctionFailed, error, "Error while creating the Merged split config file");
    }
    const std::string strSplitPath = GenerateCollectSplitConfigFileName(m_sJobResultsDir);
    error = CAtomicFileWriter::WriteWholeFile(strSplitPath, strSplitText);
    if (error.IsError())
    {
        LOG(2, pszOpenFailed, strSplitPath.c_str());
        return FXErrorUtil::ErrorWin32CausedBy(FXLOC, FXWin32::kFunctionFailed, error, "Error while creating the final split config file");
    }
    return CZuError::Success();
}

CZuError HardLinkManager::MoveResultsFile(const std::string& strFrom, const std::string& strTo)
{
    if (rename(strFrom.c_str(), strTo.c_str()) != 0 || access(strTo.c_str(), F_OK) != 0)
    {
        const int nError = errno;
        LOG(0, "HCollectFile DEBUG:Could not rename the file %s to %s: Error [%d]", strFrom.c_str(), strTo.c_str(), nError);
        return FXErrorUtil::ErrorErrNo(FXLOC, nError, "Could not rename the file. [%s] to [%s]", strFrom.c_str(), strTo.c_str());
    }
    return CZuError::Success();
}

void HardLinkManager::MoveFile(const std::string& strFrom, const std::string& strTo)
{
    CZuError error = MoveResultsFile(strFrom, strTo);
    if (error.IsError())
        throw HardLinkManagerBaseException(error.AsString(eErrorOutputText));
}

unsigned int HardLinkManager::MergeNumberOf(const std::string& strText)
{
    size_t pos = (!strText.empty() && strText[0] == 'H') ? 1 : 0;
    uint64_t value = 0;
    for (; pos < strText.size() && strText[pos] >= '0' && strText[pos] <= '9'; ++pos)
    {
        value = value * 10 + uint64_t(strText[pos] - '0');
        if (value > std::numeric_limits<unsigned int>::max())
            return std::numeric_limits<unsigned int>::max();
    }
    return unsigned(value);
}

CZuError HardLinkManager::MergeNumber(const SMerge& merge, const std::string& strText, const std::string& strLine,
                                      const std::string& strFile, unsigned int& nNumber)
{
    if (!merge.Checked())
    {
        nNumber = MergeNumberOf(strText);
        return CZuError::Success();
    }
    uint64_t value = 0;
    if (!FXString::ParseDigits(strText, 0, strText.size(), 10, uint64_t(INT_MAX), value) || value == 0)
    {
        LOG(-1, "Malformed line [%s] in [%s]", strLine.c_str(), strFile.c_str());
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Malformed line [%s] in the split configuration [%s]",
                                       strLine.c_str(), strFile.c_str());
    }
    nNumber = unsigned(value);
    return CZuError::Success();
}

CZuError HardLinkManager::MergeSplitFiles(unsigned int& a_uiLastCollectFileNumber, int& iSkipCollectCount)
{
    SMerge merge;
    return Merge(merge, a_uiLastCollectFileNumber, iSkipCollectCount);
}

CZuError HardLinkManager::Merge(SMerge& merge, unsigned int& a_uiLastCollectFileNumber, int& iSkipCollectCount)
{
    if (!HardLinkFeatureSupported())
        return CZuError::Success();
    iSkipCollectCount = 0;
    CZuError error = MergeSteps(merge, a_uiLastCollectFileNumber, iSkipCollectCount);
    if (error.IsError())
    {
        a_uiLastCollectFileNumber = 1;
        return EndFailedMerge(error);
    }
    Cleanup();
    LOG(3, "a_uiLastCollectFileNumber = %u iSkipCollectCount = %d", a_uiLastCollectFileNumber, iSkipCollectCount);
    return CZuError::Success();
}

CZuError HardLinkManager::MergeSteps(SMerge& merge, unsigned int& a_uiLastCollectFileNumber, int& iSkipCollectCount)
{
    if (merge.Checked())
    {
        // New numbers follow the highest number in use, whatever the caller counted.
        merge.ullLast = a_uiLastCollectFileNumber;
        for (const COutputResources& resource : *merge.pResources)
            if (resource.m_nIndex > 0 && uint64_t(resource.m_nIndex) > merge.ullLast)
                merge.ullLast = uint64_t(resource.m_nIndex);
        if (merge.ullLast != a_uiLastCollectFileNumber)
            LOG(0, "Collect numbers up to %llu are in use; hard-link parts follow them (given %u)",
                (unsigned long long)merge.ullLast, a_uiLastCollectFileNumber);
    }
    CZuError error = MergeHardLinkLines(merge);
    if (error.IsError())
        return error;
    error = MergeSplitLines(merge);
    if (error.IsError())
        return error;
    std::string strFinalSplit;
    if (merge.Checked())
    {
        error = RenumberWithResources(merge);
        if (error.IsError())
            return error;
        a_uiLastCollectFileNumber = unsigned(merge.ullLast);
        LogGroups(merge.groups);
        strFinalSplit = CommaSplitText(merge.groups);
    }
    else
    {
        error = RenumberPlain(merge, iSkipCollectCount);
        if (error.IsError())
            return error;
        a_uiLastCollectFileNumber = unsigned(merge.ullNext);
        error = MoveStagedPlain(merge);
        if (error.IsError())
            return error;
        strFinalSplit = PlainSplitText(merge.groups);
    }
    return WriteMergeResults(merge.groups, strFinalSplit, "Failed to open  output stream for hCollectSplitFileName %s.");
}

CZuError HardLinkManager::MergeHardLinkLines(SMerge& merge)
{
    const std::string strHSplit = GenerateHCollectSplitConfigFileName(m_sJobResultsDir);
    std::vector<std::string> lines;
    CZuError error = merge.Checked() ? ReadConfigText(strHSplit, lines) : ReadConfigLines(strHSplit, lines);
    if (error.IsError())
    {
        LOG(2, "Failed to open  input stream for hCollectSplitFileName %s.", strHSplit.c_str());
        LOG(-1, "%s", error.AsString().c_str());
        return CWorkFileDamage::WithPendingCause(error, strHSplit).Push(FXLOC, "Error while creating HCollect_split_config");
    }
    for (const std::string& line : lines)
    {
        const std::vector<std::string> fields = FieldsOf(line);
        if (fields.empty())
            continue;
        unsigned int nKey = 0;
        error = MergeNumber(merge, fields[0], line, strHSplit, nKey);
        if (error.IsError())
            return error;
        merge.named.emplace_back(nKey, nKey);
        std::vector<std::string>& members = merge.groups[fields[0]];
        for (size_t i = 1; i < fields.size(); ++i)
        {
            unsigned int nPart = 0;
            error = MergeNumber(merge, fields[i], line, strHSplit, nPart);
            if (error.IsError())
                return error;
            members.push_back("H" + fields[i]);
            LOG(3, "added hard-link collect %s to group %s", members.back().c_str(), fields[0].c_str());
        }
    }
    LogGroups(merge.groups);
    return CZuError::Success();
}

CZuError HardLinkManager::MergeSplitLines(SMerge& merge)
{
    const std::string strSplit = GenerateCollectSplitConfigFileName(m_sJobResultsDir);
    std::vector<std::string> lines;
    // No configuration: the collect split did not cut (its count is 0). One that cannot be read
    // whole would leave the ordinary collect files out of the merged configuration.
    CZuError error = merge.Checked() ? ReadConfigText(strSplit, lines) : ReadConfigLines(strSplit, lines);
    if (FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound))
        LOG(2, "Failed to open input stream for CollectSplitFileName %s.", strSplit.c_str());
    else if (error.IsError())
    {
        LOG(-1, "%s", error.AsString().c_str());
        return CWorkFileDamage::WithPendingCause(error, strSplit).Push(FXLOC, "Error analyzing regular collect file splitting");
    }
    // The merge rewrites the split configuration: without its copy nothing would be left of it.
    error = KeepOriginalSplitConfig(strSplit);
    if (error.IsError())
        return error;
    for (const std::string& line : lines)
    {
        const std::vector<std::string> fields = FieldsOf(line);
        if (fields.empty())
            continue;
        if (!merge.Checked())
        {
            AddPlainSplitLine(merge, fields);
            continue;
        }
        error = AddCheckedSplitLine(merge, fields, line, strSplit);
        if (error.IsError())
            return error;
    }
    LogGroups(merge.groups);
    return CZuError::Success();
}

CZuError HardLinkManager::EndFailedMerge(const CZuError& cause)
{
    const int nErrno = errno;
    m_strFailureCause = cause.AsString(eErrorOutputText);
    LOG(0, "HardLinkManager DEBUG:%s Errno [%d]: %s", kMergeFailedLogged, nErrno, m_strFailureCause.c_str());
    DeleteCtreeFiles();
    Cleanup();
    return FXErrorUtil::ErrorWin32CausedBy(FXLOC, FXWin32::kFunctionFailed, cause, "%s", kMergeFailed);
}
