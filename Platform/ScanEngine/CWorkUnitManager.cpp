#include "Platform/ScanEngine/CWorkUnitManager.h"

#include <sys/stat.h>

#include <cerrno>

#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/SXScanEngineBagId.h"
#include "Platform/ContentMapper/ContentMapperAPI.h"

namespace
{
// The path without trailing separators ("/" stays "/").
std::string StripTrailingSeparators(const std::string& path)
{
    size_t end = path.size();
    while (end > 1 && path[end - 1] == '/')
        --end;
    return path.substr(0, end);
}
}

CWorkUnitManager::CWorkUnitManager(int64_t llJobId)
    : m_llJobId(llJobId), m_bFollowMountPaths(false), m_bAutoExcludeMountPoints(false), m_nFinalStatus(0)
{
}

CWorkUnitManager::~CWorkUnitManager() {}

CZuError CWorkUnitManager::AssignSourceWorkUnit(const std::string& strSourcePath)
{
    return AssignSourceWorkUnit(strSourcePath, FVBasePtr(), false);
}

CZuError CWorkUnitManager::AssignSourceWorkUnit(const std::string& strSourcePath, const FVBasePtr& ptrContext, bool bFlag)
{
    // Mapped content (a snapshot, a mounted share) is read where the content mapper puts it and
    // recorded under its source path.
    std::string strLocalPath = strSourcePath;
    if (m_ptrContentMapper)
    {
        const std::string strMapped = m_ptrContentMapper->GetLocalPathOf(strSourcePath);
        if (!strMapped.empty())
        {
            LOG(3, "Content path [%s] is read at [%s]", strSourcePath.c_str(), strMapped.c_str());
            strLocalPath = strMapped;
        }
    }
    CZuError error = AssignWorkUnit(strLocalPath, strSourcePath, ptrContext, bFlag);
    return error.IsError() ? error.Push(FXLOC) : error;
}

CZuError CWorkUnitManager::AssignWorkUnit(const std::string& strLocalPath, const std::string& strSourcePath, bool bFlag)
{
    CZuError error = AssignWorkUnit(strLocalPath, strSourcePath, FVBasePtr(), bFlag);
    return error.IsError() ? error.Push(FXLOC) : error;
}

CZuError CWorkUnitManager::AssignLocalWorkUnit(const std::string& strLocalPath)
{
    CZuError error = AssignWorkUnit(strLocalPath, strLocalPath, FVBasePtr(), false);
    return error.IsError() ? error.Push(FXLOC) : error;
}

CZuError CWorkUnitManager::AssignWorkUnit(const std::string& strLocalPath, const std::string& strSourcePath,
                                          const FVBasePtr& ptrContext, bool bFlag)
{
    if (strLocalPath.empty() || strSourcePath.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Empty work unit path");
    if (strLocalPath[0] != '/')
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Not an absolute path [%s]", strLocalPath.c_str());
    std::string local = StripTrailingSeparators(strLocalPath);
    std::string source = StripTrailingSeparators(strSourcePath);

    struct stat status;
    if (lstat(local.c_str(), &status) != 0)
    {
        int err = errno;
        return FXErrorUtil::ErrorErrNo(FXLOC, err, "Cannot read content path [%s]", local.c_str());
    }

    WorkUnitMap::iterator found = m_mapWorkUnits.find(source);
    if (found != m_mapWorkUnits.end() && found->second)
    {
        // The same name without regard to case: on this platform a different path unless the
        // bytes match. It joins the unit as another scan path, so that nothing is lost.
        for (const CScanPathPtr& ptrPath : found->second->GetScanPaths())
        {
            if (ptrPath && ptrPath->GetSourceScanPath() == source)
                return CZuError::Success();
        }
        LOG(3, "Content path [%s] joins work unit [%s]", source.c_str(), found->first.c_str());
        found->second->AddScanPath(std::make_shared<CScanPath>(local, source, ptrContext));
        return CZuError::Success();
    }

    // The volume is the mount point that holds the path, the path itself not followed: a link
    // (dangling or not) belongs to its folder's volume. A path whose volume cannot be told gets
    // no unit; it never stands for a volume itself.
    std::string volume;
    std::string volumeId;
    CZuError error = FXPath::QDGetVolumeNameOfItem(local, volume, &volumeId);
    if (!error.IsError() && (volume.empty() || volumeId.empty()))
        error = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "No volume found");
    if (error.IsError())
        return error.Push(FXLOC, "Cannot tell the volume of content path [%s]", local.c_str());
    // The items of mapped content belong to the volume of their source path when that path is
    // a local one (a snapshotted volume), else to the volume they are read on.
    std::string sourceVolume = volume;
    if (source != local && (FXPath::QDGetVolumeNameOfItem(source, sourceVolume).IsError() || sourceVolume.empty()))
        sourceVolume = volume;
    if (source != local && m_bMappedRootsAreVolumes && m_ptrContentMapper)
    {
        size_t nLongest = 0;
        for (const auto& entry : m_ptrContentMapper->GetMappingTable())
        {
            const std::string root = StripTrailingSeparators(entry.first);
            if (root.size() > nLongest && FXPath::IsDescendantOf(source, root, true))
            {
                sourceVolume = root;
                nLongest = root.size();
            }
        }
    }
    CWorkUnitPtr ptrUnit = NewWorkUnit(source, bFlag);
    ptrUnit->AddScanPath(std::make_shared<CScanPath>(local, source, ptrContext));
    ptrUnit->SetLocalVolumeName(volume);
    ptrUnit->SetSourceVolumeName(sourceVolume);
    ptrUnit->SetLocalVolumeUniqueId(volumeId);
    ptrUnit->SetPhysicalMediaId(source);

    m_mapWorkUnits[source] = ptrUnit;
    CPhysicalMediaWorkUnitPtr ptrMedia = std::make_shared<CPhysicalMediaWorkUnit>(source);
    ptrMedia->AddVolumeWorkUnit(ptrUnit);
    m_mapPhysicalMediaWorkUnits[source] = ptrMedia;
    LOG(3, "Work unit [%s] on volume [%s]", source.c_str(), volume.c_str());
    return CZuError::Success();
}

CZuError CWorkUnitManager::ExamineWorkUnits()
{
    return CZuError::Success();
}

CWorkUnitPtr CWorkUnitManager::NewWorkUnit(const std::string& strName, bool bMountPath) const
{
    CWorkUnitPtr ptrUnit = std::make_shared<CWorkUnit>(strName);
    ptrUnit->SetContext(m_ptrDefaultContext);
    bool bInsensitiveWildcards = false;
    if (m_ptrDefaultContext)
        SXScanEngineBagId::idWildCardISC.TryRead(*m_ptrDefaultContext, bInsensitiveWildcards);
    if (bInsensitiveWildcards)
        ptrUnit->SetUseInsensitiveFilterForWildCard();
    SXScanEngineBagId::idIsMountPath.Write(*ptrUnit->GetBag(), bMountPath);
    return ptrUnit;
}
