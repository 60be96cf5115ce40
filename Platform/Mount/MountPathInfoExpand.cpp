/*
 * Lists the volumes that a content path spans. The mount table is read once, the mount holding the
 * path becomes the first entry, and on request the mounts below it follow after passing the
 * filters. The filters come from the parameter bag and apply to the volumes below only, so the
 * holder is reported whatever its type.
 */
#include <map>
#include <vector>

#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/FXString.h"
#include "Base/FXWin32Error.h"
#include "Platform/Mount/MountPathInfo.h"
#include "Platform/Mount/QdMntTab.h"
#include "Platform/ScanEngine/skipFS.h"
#include "Platform/ScanEngine/SXScanEngineBagId.h"

namespace
{
// Without a bag each option reads as false, which means that only the holding volume is listed.
bool ReadFlag(const CBagPtr& ptrParameters, const BagKey<bool>& key)
{
    bool bValue = false;
    if (ptrParameters)
        key.TryRead(*ptrParameters, bValue);
    return bValue;
}

// Whether a volume found below the content path is left out by the parameters.
bool IsLeftOut(const std::string& strType, const CBagPtr& ptrParameters)
{
    if (ReadFlag(ptrParameters, SXScanEngineBagId::idExpandIsSkipFSCheck) && skipFS::IsSkippedType(strType))
        return true;
    if (ReadFlag(ptrParameters, SXScanEngineBagId::idExpandIsGpfsScan) && strType != "gpfs")
        return true;
    if (ReadFlag(ptrParameters, SXScanEngineBagId::idExpandIsClusterFSFilter))
    {
        std::string strTypes;
        if (ptrParameters)
            SXScanEngineBagId::idExpandClusteredFSTypes.TryRead(*ptrParameters, strTypes);
        // Empty pieces are dropped, so an empty or missing type list leaves nothing out, not even
        // a volume whose type is empty.
        for (const std::string& strClustered : FXString::Split(strTypes, ",", FXString::kSplitSkipEmpty))
        {
            if (strClustered == strType)
                return true;
        }
    }
    return false;
}
}  // namespace

CZuError MountPathInfo::expandContentPathByVolumes(const std::string& strPath, std::list<ContentEntry>& listEntries,
                                                   const CBagPtr& ptrParameters)
{
    if (strPath.empty() || strPath[0] != '/')
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Content path [%s] is not absolute", strPath.c_str());
    std::list<QdMntTab::Entry> table;
    CZuError error = QdMntTab().getAll(table);
    if (error.IsError())
        return error.Push(FXLOC);
    const QdMntTab::Entry* pHolder = QdMntTab::find(table, strPath);
    if (!pHolder)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "No mount holds [%s]", strPath.c_str());
    // Cleared only after the checks that can fail, so on an error the caller's list is untouched.
    listEntries.clear();
    listEntries.push_back({false, pHolder->fsType, pHolder->mountPoint});
    if (!ReadFlag(ptrParameters, SXScanEngineBagId::idExpandIsFollowMountPoint))
        return CZuError::Success();

    // Mount points below the path, once each, with the type of the mount made last.
    std::vector<std::string> vecOrder;
    // The map alone would give the mount points in sorted order; the vector beside it keeps the
    // order of the table.
    std::map<std::string, std::string> mapTypes;
    for (const QdMntTab::Entry& entry : table)
    {
        // The holder is already the first entry, so it is skipped here even when it matches.
        if (!FXPath::IsAncestorOf(strPath, entry.mountPoint, false) || FXPath::IsSamePathAs(entry.mountPoint, pHolder->mountPoint))
            continue;
        if (mapTypes.count(entry.mountPoint) == 0)
            vecOrder.push_back(entry.mountPoint);
        // A later row overwrites the type but keeps the position: rows "/d/a" ext4, "/d/b" nfs,
        // "/d/a" gpfs give "/d/a" gpfs, then "/d/b" nfs.
        mapTypes[entry.mountPoint] = entry.fsType;
    }
    for (const std::string& strMountPoint : vecOrder)
    {
        // Filtering waits until the table has been walked, so it judges the type of the last mount
        // and not that of one it covers.
        if (!IsLeftOut(mapTypes[strMountPoint], ptrParameters))
            listEntries.push_back({true, mapTypes[strMountPoint], strMountPoint});
    }
    return CZuError::Success();
}
