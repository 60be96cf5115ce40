// The record form of the merge with the job's output resources: every hard-link part becomes a
// further collect file after the highest number in use, with its own record.
#include <climits>
#include <memory>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXString.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CFlatCollectFile.h"
#include "Scan/COutputResources.h"
#include "Scan/Unix/HardLinkManager.h"

CZuError HardLinkManager::AddCheckedSplitLine(SMerge& merge, const std::vector<std::string>& fields, const std::string& strLine,
                                              const std::string& strFile)
{
    // "n" or "n first last" ("n part" reads as "n part part"); anything else (the comma form of a
    // finished merge included) is no line of the collect split.
    if (fields.size() > 3)
    {
        LOG(-1, "Malformed line [%s] in [%s]", strLine.c_str(), strFile.c_str());
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Malformed line [%s] in the split configuration [%s]",
                                       strLine.c_str(), strFile.c_str());
    }
    unsigned int nKey = 0;
    CZuError error = MergeNumber(merge, fields[0], strLine, strFile, nKey);
    if (error.IsError())
        return error;
    std::vector<std::string>& members = merge.groups[fields[0]];
    members.push_back(fields[0]);
    LOG(3, "added non-hard-link collect %s to group %s", fields[0].c_str(), fields[0].c_str());
    if (fields.size() < 2)
        return CZuError::Success();
    unsigned int nFirst = 0;
    unsigned int nLast = 0;
    error = MergeNumber(merge, fields[1], strLine, strFile, nFirst);
    if (!error.IsError())
        error = MergeNumber(merge, fields.back(), strLine, strFile, nLast);
    if (error.IsError())
        return error;
    // Split parts are collect files in use: a range past the highest number is no split.
    if (nLast > merge.ullLast && nFirst <= nLast)
    {
        LOG(-1, "Line [%s] of [%s] names collect files past the last one in use (%llu)", strLine.c_str(), strFile.c_str(),
            (unsigned long long)merge.ullLast);
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData,
                                       "Line [%s] of the split configuration [%s] names collect files past the last one in use (%llu)",
                                       strLine.c_str(), strFile.c_str(), (unsigned long long)merge.ullLast);
    }
    for (uint64_t i = nFirst; i <= nLast; ++i)
    {
        members.push_back(std::to_string(i));
        LOG(3, "added non-hard-link collect %s to group %s", members.back().c_str(), fields[0].c_str());
    }
    return CZuError::Success();
}

CZuError HardLinkManager::RenumberWithResources(SMerge& merge)
{
    const std::string strHSplit = GenerateHCollectSplitConfigFileName(m_sJobResultsDir);
    const std::string strSplit = GenerateCollectSplitConfigFileName(m_sJobResultsDir);
    for (auto& group : merge.groups)
    {
        LOG(3, "[%s]:", group.first.c_str());
        unsigned int nKey = 0;
        CZuError error = MergeNumber(merge, group.first, group.first, strSplit, nKey);
        if (error.IsError())
            return error;
        std::string strSourcePath;
        std::string strVolumeId;
        for (const COutputResources& resource : *merge.pResources)
            if (resource.m_nIndex == int32_t(nKey))
            {
                strSourcePath = resource.m_strSourceVolume;
                strVolumeId = resource.m_strVolumeId;
                LOG(3, "For key %d found resource with SourcePath [%s] VolumeID [%s]", int(nKey), strSourcePath.c_str(),
                    strVolumeId.c_str());
                break;
            }
        for (std::string& member : group.second)
        {
            if (member.empty() || member[0] != 'H')
                continue;
            unsigned int nPart = 0;
            error = MergeNumber(merge, member.substr(1), member, strHSplit, nPart);
            if (error.IsError())
                return error;
            if (merge.ullLast >= uint64_t(INT_MAX))
                return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Too many collect files");
            const unsigned int nNumber = unsigned(++merge.ullLast);
            error = MovePartToCollect(merge, nPart, nNumber, strSourcePath, strVolumeId);
            if (error.IsError())
                return error;
            member = FXString::Format("H%u", nNumber);
        }
    }
    return CZuError::Success();
}

CZuError HardLinkManager::MovePartToCollect(SMerge& merge, unsigned int nPart, unsigned int nNumber,
                                            const std::string& strSourcePath, const std::string& strVolumeId)
{
    const std::string strPart = HCollectFile::GetHCollectFilePath(int(nPart), m_sJobResultsDir, m_sCollectBaseName, ".qdf");
    const std::string strCollect = HCollectFile::GetCollectFilePath(int(nNumber), m_sJobResultsDir, m_sCollectBaseName, ".qdf");
    // A collect file of this number is someone's data: never truncated or replaced.
    if (FXFile::DoesFileExist(strCollect))
    {
        LOG(-1, "Collect file %s exists; hard-link part %s is not moved over it", strCollect.c_str(), strPart.c_str());
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAlreadyExists, "Collect file %s exists; hard-link part %s is not moved over it",
                                       strCollect.c_str(), strPart.c_str());
    }
    // The writer only carries the part's count for the collect set: its empty file is removed at
    // once, and the part is moved into its place below.
    std::shared_ptr<CFlatCollectFile> ptrCollect = std::make_shared<CFlatCollectFile>(0, strCollect, "w");
    if (ptrCollect->IsOpen())
        FXErrorUtil::Ignore(ptrCollect->Close(), FXLOC, "the empty file stands in for the part only");
    CZuError error = FXFile::RemoveFile(strCollect);
    if (error.IsError() && !FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound))
    {
        LOG(-1, "Cannot remove [%s] to move hard-link part %s there: %s", strCollect.c_str(), strPart.c_str(),
            error.AsString().c_str());
        return error.Push(FXLOC, "Cannot remove [%s] to move hard-link part %s there", strCollect.c_str(), strPart.c_str());
    }
    uint64_t ullCount = 0;
    if (merge.pPartCounts)
    {
        const auto count = merge.pPartCounts->find(int32_t(nPart));
        if (count != merge.pPartCounts->end())
            ullCount = count->second;
    }
    ptrCollect->setProcessedItemsCount(ullCount);
    COutputResources resource;
    resource.m_nIndex = int32_t(nNumber);
    resource.m_strSourceVolume = strSourcePath;
    resource.m_strVolumeId = strVolumeId;
    resource.m_ptrCollectConsumer = ptrCollect;
    LOG(2, "  moving [%s] to [%s]", strPart.c_str(), strCollect.c_str());
    error = FXFile::QDMoveFileEx(strPart, strCollect, 0);
    if (error.IsError())
    {
        LOG(-1, "HCollectFile DEBUG:Could not rename the file %s to %s. Error: %s", strPart.c_str(), strCollect.c_str(),
            error.AsString().c_str());
        return error.Push(FXLOC, "Could not rename the file %s to %s", strPart.c_str(), strCollect.c_str());
    }
    LOG(3, "Added resource %d with SourcePath [%s] VolumeID [%s]", int(nNumber), strSourcePath.c_str(), strVolumeId.c_str());
    merge.pResources->push_back(resource);
    return CZuError::Success();
}

std::string HardLinkManager::CommaSplitText(const MergeGroups& groups)
{
    std::string strText;
    for (const auto& group : groups)
    {
        if (group.second.empty())
            continue;
        bool bFirst = true;
        for (const std::string& member : group.second)
        {
            std::string strBare = member;
            FXString::TrimLeft(strBare, "H");
            strText += (bFirst ? "" : ",") + strBare;
            bFirst = false;
        }
        strText += "\n";
    }
    return strText;
}
