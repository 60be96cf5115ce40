/*
 * Sorts the scan paths of a job into SnapDiff work units and ordinary ones. The
 * AssignSourceWorkUnit overload with a context makes the choice: it completes the source path,
 * translates it to a local path, checks the path's record and then calls either this class's
 * AssignWorkUnit or the base's. AssignWorkUnit finds or makes the unit of the path's volume id and
 * adds the path to it. The metadata and the enabled flag must be set before paths are assigned,
 * because they are read at each assignment and units already made are not sorted again.
 */
#include "Scan/SnapDiff/CSnapDiffWorkUnitManager.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Platform/ContentMapper/ContentMapperAPI.h"

CSnapDiffWorkUnitManager::CSnapDiffWorkUnitManager(int64_t llJobId) : CWorkUnitManager(llJobId), m_bSnapDiffScanEnabled(false) {}

CSnapDiffWorkUnitManager::~CSnapDiffWorkUnitManager() {}

CZuError CSnapDiffWorkUnitManager::GetSnapDiffVolumeUniquID(const std::string& strSource, std::string& strId) const
{
    auto found = m_mapSnapDiffMetadata.find(strSource);
    if (found == m_mapSnapDiffMetadata.end())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Failed to get SnapDiff metadata for source path=%s", strSource.c_str());
    const sNasFsBkpPathInfo& info = found->second;
    // Array "a1", file system "fs", snapshot "s2" and previous incremental snapshot "s1" give
    // "a1-fs-s2-s1". Paths that agree in all four share one work unit.
    strId = info.m_sArrayName + "-" + info.m_sFileSystem + "-" + info.m_sSnapshot + "-" + info.m_sPrevIncrSnap;
    return CZuError::Success();
}

CZuError CSnapDiffWorkUnitManager::AssignSourceWorkUnit(const std::string& strSourcePath)
{
    // As the base does: the scan paths carry no item context of their own.
    return AssignSourceWorkUnit(strSourcePath, FVBasePtr(), false);
}

CZuError CSnapDiffWorkUnitManager::AssignWorkUnit(const std::string& strLocalPath, const std::string& strSourcePath, bool bFlag)
{
    return AssignWorkUnit(strLocalPath, strSourcePath, FVBasePtr(), bFlag);
}

CZuError CSnapDiffWorkUnitManager::AssignSourceWorkUnit(const std::string& strSourcePath, const FVBasePtr& ptrContext, bool bFlag)
{
    if (!m_bSnapDiffScanEnabled)
    {
        LOG(3, "SnapDiff scan not enabled, using base WorkUnit");
        return CWorkUnitManager::AssignSourceWorkUnit(strSourcePath, ptrContext, bFlag);
    }
    std::string strSource = strSourcePath;
    if (strSource.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Empty source path for SnapDiff scan. SourceScanPath=%s", strSource.c_str());
    if (strSource[0] != '<' && strSource.find('/') == std::string::npos)
        strSource = "/**/" + strSource;

    std::string strLocal = strSource;
    if (m_ptrContentMapper)
    {
        if (!m_ptrContentMapper->TranslatePath(strSource, strLocal))
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Failed to convert host path to proxy path, SourceScanPath=%s",
                                           strSource.c_str());
        LOG(3, "For SourceScanPath=%s LocalScanPath=%s", strSource.c_str(), strLocal.c_str());
    }

    if (m_mapSnapDiffMetadata.empty())
    {
        LOG(1, "SnapDiff metadata is empty, using base WorkUnit.");
        // The base class is named explicitly here and in the two fallbacks below: this class's own
        // AssignWorkUnit would fail for a path without a record. The base also gets the source
        // path as the caller gave it, without the prefix.
        return CWorkUnitManager::AssignWorkUnit(strLocal, strSourcePath, ptrContext, bFlag);
    }
    auto found = m_mapSnapDiffMetadata.find(strSource);
    if (found == m_mapSnapDiffMetadata.end())
    {
        LOG(1, "SnapDiff metadata not populated for path [%s], using base WorkUnit.", strSource.c_str());
        return CWorkUnitManager::AssignWorkUnit(strLocal, strSourcePath, ptrContext, bFlag);
    }
    const sNasFsBkpPathInfo& info = found->second;
    if (info.m_sPrevIncrSnap.empty() || info.m_sPrevVolume.empty() || info.m_sFileSystem.empty() || info.m_sVolume.empty() ||
        info.m_sSnapshot.empty())
    {
        LOG(1, "Not all of the SnapDiff metadata is present for path [%s], using base WorkUnit.", strSource.c_str());
        return CWorkUnitManager::AssignWorkUnit(strLocal, strSourcePath, ptrContext, bFlag);
    }
    // Passes the completed source path, not the caller's, because AssignWorkUnit looks the record
    // up again by that key.
    return AssignWorkUnit(strLocal, strSource, ptrContext, bFlag);
}

CZuError CSnapDiffWorkUnitManager::AssignWorkUnit(const std::string& strLocalPath, const std::string& strSourcePath,
                                                  const FVBasePtr& ptrContext, bool bFlag)
{
    if (!m_bSnapDiffScanEnabled)
    {
        LOG(3, "SnapDiff scan not enabled, using base WorkUnit");
        return CWorkUnitManager::AssignWorkUnit(strLocalPath, strSourcePath, ptrContext, bFlag);
    }
    LOG(3, "Adding path '%s' to WorkUnit.", strLocalPath.c_str());
    std::string strVolumeId;
    CZuError lookup = GetSnapDiffVolumeUniquID(strSourcePath, strVolumeId);
    if (lookup.IsError())
        return lookup.Push(FXLOC);
    // The key is known to exist, since the id lookup above has just found it, so at() does not
    // throw here.
    const sNasFsBkpPathInfo& info = m_mapSnapDiffMetadata.at(strSourcePath);
    const std::string& strMountPoint = info.m_sMountPath;
    std::string strSourceVolume = strMountPoint;
    std::string strLocalVolume = strMountPoint;
    // A snapshot that the manager hands out as a folder (not mounted) is its own volume: its
    // source is the snapshotted source volume.
    if (!m_ptrContentMapper || !m_ptrContentMapper->ReverseTranslatePath(strMountPoint, strSourceVolume))
    {
        CZuError error = FXPath::QDGetVolumeNameForVolumeMountPoint(strMountPoint, strLocalVolume);
        if (error.IsError())
            return error.Push(FXLOC);
        // Set afresh, whatever the failed translation left in it. Without a mapper the source
        // volume stays the mount path; with one it is the translated local volume, or the local
        // volume itself when that has no translation.
        strSourceVolume = strMountPoint;
        if (m_ptrContentMapper && !m_ptrContentMapper->ReverseTranslatePath(strLocalVolume, strSourceVolume))
            strSourceVolume = strLocalVolume;
    }
    LOG(3, "volume ID '%s' for local path '%s'", strVolumeId.c_str(), strLocalPath.c_str());

    CWorkUnitPtr ptrUnit;
    auto found = m_mapWorkUnits.find(strVolumeId);
    if (found != m_mapWorkUnits.end() && found->second)
    {
        // An existing unit keeps the volume names and the flag of the path that created it; those
        // of later paths are not applied.
        ptrUnit = found->second;
    }
    else
    {
        ptrUnit = NewWorkUnit(strVolumeId, bFlag);
        ptrUnit->SetLocalVolumeName(strLocalVolume);
        ptrUnit->SetLocalVolumeUniqueId(strVolumeId);
        ptrUnit->SetSourceVolumeName(strSourceVolume);
        ptrUnit->SetPhysicalMediaId("");
        m_mapWorkUnits[strVolumeId] = ptrUnit;
        // A reference into the map, so the unit made on the next line is stored there. The volume
        // unit is added only in this branch, which keeps it from being added again for each
        // further path.
        CPhysicalMediaWorkUnitPtr& ptrMedia = m_mapPhysicalMediaWorkUnits[""];
        if (!ptrMedia)
            ptrMedia = std::make_shared<CPhysicalMediaWorkUnit>("");
        ptrMedia->AddVolumeWorkUnit(ptrUnit);
    }
    ptrUnit->AddScanPath(std::make_shared<CScanPath>(strLocalPath, strSourcePath, ptrContext));
    LOG(3, "WorkUnit=0x%p, PhysicalMediaId=%s, SnapDiffVolumeUniqueId=%s, SourceVolumeName=%s, LocalVolumeName=%s, LocalScanPath=%s ",
        static_cast<void*>(ptrUnit.get()), ptrUnit->GetPhysicalMediaId().c_str(), ptrUnit->GetLocalVolumeUniqueId().c_str(),
        ptrUnit->GetSourceVolumeName().c_str(), ptrUnit->GetLocalVolumeName().c_str(), strLocalPath.c_str());
    return CZuError::Success();
}
