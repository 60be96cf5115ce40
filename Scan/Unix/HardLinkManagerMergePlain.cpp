// The plain record form of the merge: the whole collect set is renumbered from 1.
#include <algorithm>
#include <limits>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Scan/Unix/HCollectLine.h"
#include "Scan/Unix/HardLinkManager.h"

void HardLinkManager::AddPlainSplitLine(SMerge& merge, const std::vector<std::string>& fields)
{
    std::vector<std::string>& members = merge.groups[fields[0]];
    for (const std::string& field : fields)
    {
        members.push_back(field);
        LOG(3, "added non-hard-link collect %s to group %s", field.c_str(), fields[0].c_str());
    }
    merge.named.emplace_back(MergeNumberOf(fields[0]), MergeNumberOf(fields[0]));
    if (fields.size() >= 2)
        merge.named.emplace_back(MergeNumberOf(fields[1]), MergeNumberOf(fields.back()));
}

CZuError HardLinkManager::TakePlainNumber(SMerge& merge, unsigned int& nNumber)
{
    // Never the number of a collect file that no configuration line names: it would be replaced
    // when the staged files take their names.
    if (merge.ullNext > std::numeric_limits<unsigned int>::max())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Too many collect files");
    const uint64_t next = merge.ullNext;
    const bool bNamed = std::any_of(merge.named.begin(), merge.named.end(), [next](const std::pair<uint64_t, uint64_t>& range) {
        return range.first <= next && next <= range.second;
    });
    const std::string strTarget = HCollectFile::GetCollectFilePath(int(next), m_sJobResultsDir, m_sCollectBaseName, ".qdf");
    if (!bNamed && FXFile::DoesFileExist(strTarget))
    {
        LOG(-1, "Collect file %s is named by no split configuration; it is not replaced", strTarget.c_str());
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAlreadyExists,
                                       "Collect file %s is named by no split configuration; it is not replaced", strTarget.c_str());
    }
    nNumber = unsigned(merge.ullNext++);
    return CZuError::Success();
}

CZuError HardLinkManager::StagePlain(SMerge& merge, const std::string& strSource, unsigned int nNumber, const char* pszTag)
{
    const std::string strTarget = HCollectFile::GetCollectFilePath(int(nNumber), m_sJobResultsDir, m_sCollectBaseName, ".tmpl");
    LOG(2, "%s+++++++moving %s to %s ++++++++++.", pszTag, strSource.c_str(), strTarget.c_str());
    merge.staged.push_back(strTarget);
    CZuError error = MoveResultsFile(strSource, strTarget);
    if (error.IsError())
        return error;
    LOG(2, "%s+++++++moved %s to %s ++++++++++.", pszTag, strSource.c_str(), strTarget.c_str());
    return CZuError::Success();
}

CZuError HardLinkManager::RenumberPlain(SMerge& merge, int& iSkipCollectCount)
{
    for (auto& group : merge.groups)
    {
        std::vector<std::string>& members = group.second;
        // The hard-link parts come first in a group, then its collect file and its split parts.
        const auto firstBare = std::find_if(members.begin(), members.end(), IfNotHardLinkCollectFile());
        const size_t nBare = size_t(firstBare - members.begin());
        for (size_t i = 0; i < nBare; ++i)
        {
            CZuError error = RenumberPlainPart(merge, members[i]);
            if (error.IsError())
                return error;
        }
        CZuError error = nBare < members.size() ? RenumberPlainCollect(merge, members, nBare)
                                                : CopyPlainCollect(merge, group.first, members, iSkipCollectCount);
        if (error.IsError())
            return error;
    }
    return CZuError::Success();
}

CZuError HardLinkManager::RenumberPlainPart(SMerge& merge, std::string& strMember)
{
    const unsigned int nPart = MergeNumberOf(strMember);
    unsigned int nNumber = 0;
    CZuError error = TakePlainNumber(merge, nNumber);
    if (error.IsError())
        return error;
    strMember = "H" + std::to_string(nNumber);
    return StagePlain(merge, HCollectFile::GetHCollectFilePath(int(nPart), m_sJobResultsDir, m_sCollectBaseName, ".qdf"), nNumber,
                      "11");
}

CZuError HardLinkManager::RenumberPlainCollect(SMerge& merge, std::vector<std::string>& members, size_t nBare)
{
    const unsigned int nIndex = MergeNumberOf(members[nBare]);
    const unsigned int nFirst = nBare + 1 < members.size() ? MergeNumberOf(members[nBare + 1]) : 0;
    const unsigned int nLast = nBare + 2 < members.size() ? MergeNumberOf(members.back()) : nFirst;
    if (nIndex == 0)
    {
        LOG(2, "66++++++check start is %s ++++++++++.", members[nBare].c_str());
        members.clear();
        return CZuError::Success();
    }
    const std::string strLastText = members.back();
    const std::string strFirstText = nBare + 1 < members.size() ? members[nBare + 1] : std::string();
    unsigned int nNumber = 0;
    CZuError error = TakePlainNumber(merge, nNumber);
    if (error.IsError())
        return error;
    members[nBare] = std::to_string(nNumber);
    error = StagePlain(merge, HCollectFile::GetCollectFilePath(int(nIndex), m_sJobResultsDir, m_sCollectBaseName, ".qdf"), nNumber, "44");
    if (error.IsError() || nFirst == 0 || nLast == 0)
        return error;
    if (nLast < nFirst)
    {
        LOG(2, "66++++++check end is less than start start %s end %s ++++++++++.", strFirstText.c_str(), strLastText.c_str());
        return CZuError::Success();
    }
    for (uint64_t c = nFirst; c <= nLast; ++c)
    {
        LOG(2, "+++++++ctr %d mid %d end %d++++++++++.", int(c), int(nFirst), int(nLast));
        unsigned int nPart = 0;
        error = TakePlainNumber(merge, nPart);
        if (error.IsError())
            return error;
        if (c == nFirst)
            members[nBare + 1] = std::to_string(nPart);
        if (c == nLast && nBare + 2 < members.size())
            members[nBare + 2] = std::to_string(nPart);
        error = StagePlain(merge, HCollectFile::GetCollectFilePath(int(c), m_sJobResultsDir, m_sCollectBaseName, ".qdf"), nPart, "55");
        if (error.IsError())
            return error;
    }
    return CZuError::Success();
}

CZuError HardLinkManager::CopyPlainCollect(SMerge& merge, const std::string& strKey, std::vector<std::string>& members,
                                           int& iSkipCollectCount)
{
    const unsigned int nKey = MergeNumberOf(strKey);
    unsigned int nNumber = 0;
    CZuError error = TakePlainNumber(merge, nNumber);
    if (error.IsError())
        return error;
    members.push_back(std::to_string(nNumber));
    const std::string strSource = HCollectFile::GetCollectFilePath(int(nKey), m_sJobResultsDir, m_sCollectBaseName, ".qdf");
    const std::string strTarget = HCollectFile::GetCollectFilePath(int(nNumber), m_sJobResultsDir, m_sCollectBaseName, ".tmpl");
    if (!FXFile::DoesFileExist(strSource))
    {
        LOG(3, "22 %s does not exists", strSource.c_str());
        ++iSkipCollectCount;
        return CZuError::Success();
    }
    error = FXFile::QDCopyFile(strSource, strTarget, 0);
    if (error.IsError())
        return error.Push(FXLOC, "Error while creating CollectTot*.tmpl files");
    merge.staged.push_back(strTarget);
    LOG(2, "22+++++++Copied %s to %s successfully++++++++++.", strSource.c_str(), strTarget.c_str());
    return CZuError::Success();
}

CZuError HardLinkManager::MoveStagedPlain(const SMerge& merge)
{
    for (const std::string& strStaged : merge.staged)
    {
        const size_t dot = strStaged.rfind('.');
        if (dot == std::string::npos)
        {
            LOG(2, "+++++++CRITICAL ERROR WHILE MOVING  %s to %s ++++++++++.", strStaged.c_str(), strStaged.c_str());
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Error Move CollectTot*.tmpl files to  CollectTot*.qdf");
        }
        const std::string strFinal = strStaged.substr(0, dot + 1) + "qdf" + strStaged.substr(dot + 5);
        if (!FXFile::DoesFileExist(strStaged))
            continue;
        LOG(2, "44+++++++moving %s to %s ++++++++++.", strStaged.c_str(), strFinal.c_str());
        CZuError error = MoveResultsFile(strStaged, strFinal);
        if (error.IsError())
            return error;
        LOG(2, "44+++++++moved %s to %s ++++++++++.", strStaged.c_str(), strFinal.c_str());
    }
    return CZuError::Success();
}

std::string HardLinkManager::PlainSplitText(const MergeGroups& groups)
{
    auto bare = [](std::string text) {
        if (!text.empty() && text[0] == 'H')
            text.erase(0, 1);
        return text;
    };
    std::string strText;
    for (const auto& group : groups)
    {
        const std::vector<std::string>& members = group.second;
        if (members.empty())
            continue;
        strText += bare(members.front());
        if (members.size() >= 2)
            strText += " " + bare(members[1]) + " " + bare(members.back());
        strText += "\n";
    }
    return strText;
}
