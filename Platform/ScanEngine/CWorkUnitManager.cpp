#include "Platform/ScanEngine/CWorkUnitManager.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <vector>

#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CFilterTerm.h"
#include "Platform/ScanEngine/CFolderWalker.h"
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
    // Content given as a pattern is scanned from its fixed leading folder and narrowed to what
    // the pattern matches.
    std::string localRoot = strLocalPath;
    std::string sourceRoot = strSourcePath;
    std::string pattern;
    CZuError error = ContentPatternRoot(strSourcePath, sourceRoot, pattern);
    if (!error.IsError() && !pattern.empty() && strLocalPath != strSourcePath)
    {
        std::string localPattern;
        error = ContentPatternRoot(strLocalPath, localRoot, localPattern);
    }
    else if (!pattern.empty())
        localRoot = sourceRoot;
    if (error.IsError())
        return error.Push(FXLOC);
    if (localRoot[0] != '/')
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Not an absolute path [%s]", localRoot.c_str());
    std::string local = StripTrailingSeparators(localRoot);
    std::string source = StripTrailingSeparators(sourceRoot);
    // The root is content as a whole (a plain path), or narrowed to the pattern.
    auto settle = [&](const CWorkUnitPtr& ptrUnit) {
        if (pattern.empty())
            ptrUnit->SetWholeRoot(source);
        else
        {
            ptrUnit->AddContentPattern(source, pattern);
            m_bHasContentPatterns = true;
        }
    };

    struct stat status;
    if (lstat(local.c_str(), &status) != 0)
    {
        int err = errno;
        return CFolderWalker::ContentPathError(err, local);
    }

    WorkUnitMap::iterator found = m_mapWorkUnits.find(source);
    if (found != m_mapWorkUnits.end() && found->second)
    {
        settle(found->second);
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
    error = FXPath::QDGetVolumeNameOfItem(local, volume, &volumeId);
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
    settle(ptrUnit);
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

CZuError CWorkUnitManager::ContentPatternRoot(const std::string& strPath, std::string& strRoot, std::string& strPattern)
{
    strPattern.clear();
    strRoot = strPath;
    const std::string marker = CFilterTerm::kContentWildcardMarker;
    if (strPath.size() < marker.size() || strPath.compare(strPath.size() - marker.size(), marker.size(), marker) != 0)
        return CZuError::Success();
    const std::string entry = strPath.substr(0, strPath.size() - marker.size());
    CFilterTerm term;
    CZuError error = term.LoadRaw(entry);
    if (error.IsError())
        return error.Push(FXLOC, "Content pattern [%s] cannot be read", entry.c_str());
    strRoot = term.GetFilterPrefix();
    if (!term.IsWildcard())
        return CZuError::Success();
    if (strRoot.empty())
        strRoot = "/";
    strPattern = entry;
    return CZuError::Success();
}

CZuError CWorkUnitManager::SettleContentPatterns()
{
    if (!m_bHasContentPatterns)
        return CZuError::Success();
    // Every root of every unit by its exact name (two names that differ in letter case are two
    // folders here, though they share a unit).
    std::map<std::string, CWorkUnitPtr> roots;
    for (const auto& entry : m_mapWorkUnits)
        if (entry.second)
            for (const CScanPathPtr& ptrPath : entry.second->GetScanPaths())
                if (ptrPath)
                    roots.emplace(StripTrailingSeparators(ptrPath->GetSourceScanPath()), entry.second);
    std::vector<std::pair<std::string, CWorkUnitPtr>> narrowed;
    for (const auto& root : roots)
        if (root.second->GetPatternRoots().count(root.first))
            narrowed.push_back(root);
    // Shortest roots first: the roots around a root are settled before it.
    std::stable_sort(narrowed.begin(), narrowed.end(),
                     [](const auto& a, const auto& b) { return a.first.size() < b.first.size(); });
    for (const auto& [root, ptrUnit] : narrowed)
    {
        // A root inside another is left out of that one's walk, so it takes over what the outer
        // content takes in there: all of it when the outer root is whole, the outer patterns too
        // when it is narrowed. Only as far as the outer walk would reach: the same volume, or
        // another one when mount points are followed. The nearest root above is looked up by
        // the folders of the path, from the closest up.
        for (std::string folder = root; folder.size() > 1;)
        {
            const size_t slash = folder.rfind('/');
            folder = slash == 0 ? std::string("/") : folder.substr(0, slash);
            auto outer = roots.find(folder);
            if (outer == roots.end())
                continue;
            const CWorkUnitPtr& ptrOuter = outer->second;
            if (m_bFollowMountPaths || ptrOuter->GetLocalVolumeName() == ptrUnit->GetLocalVolumeName())
            {
                auto outerPatterns = ptrOuter->GetPatternRoots().find(folder);
                if (outerPatterns == ptrOuter->GetPatternRoots().end())
                    ptrUnit->SetWholeRoot(root);
                else
                    for (const std::string& pattern : outerPatterns->second)
                        ptrUnit->AddContentPattern(root, pattern);
            }
            break;
        }
    }
    for (const auto& entry : m_mapWorkUnits)
        if (entry.second)
        {
            CZuError error = entry.second->FinishContentPatterns();
            if (error.IsError())
                return error.Push(FXLOC, "Work unit [%s]", entry.first.c_str());
        }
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
