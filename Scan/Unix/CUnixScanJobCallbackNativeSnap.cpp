// Native snapshots: the content is read from snapshots the agent takes of its volumes (or of
// GPFS filesets) before the scan.
#include <boost/any.hpp>

#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/JobManager/ISendEventInterface.h"
#include "Platform/ScanEngine/BFilterTermOptions.h"
#include "Platform/ScanEngine/CFilterTerm.h"
#include "Platform/Mount/MountPathInfo.h"
#include "Platform/Storage/Gpfs.h"
#include "Scan/Brindle/CBrindleNativeSnapManager.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Unix/CUnixFileNameFactory.h"
#include "Scan/Unix/CUnixScanJobCallback.h"

using namespace SXScannerConfigurationBagId;

namespace
{
// Before a scan, works out which mount points or GPFS filesets hold the content paths and has the
// native snapshot manager snapshot them in one request. Each content path, or the prefix of a
// wildcard one, is expanded to volumes; those that cannot match are dropped, the rest go through a
// list without duplicates. The same walk fills the caller's list of discovered paths. The manager
// must be initialized before snapshots are requested, and its freeze state is asked for only
// afterwards. Failures of these steps raise an event as well as returning the error.
const char* const kAccessTimeWarning =
    "Access time rule is enabled without enabling 'use Native Snap to preserve file access time' option. This may lead "
    "to access time of files being changed and thereby delaying access time rule.";

// Raises the event with its argument: as pending cause and event (first, 0), or as critical event.
void RaisePendingCause(uint32_t uEvent, const std::string& strArgument, int nFirst)
{
    CZuError event = FXErrorUtil::ErrorEventMessage(FXLOC, uEvent);
    event << strArgument.c_str();
    std::shared_ptr<ISendEventInterface> ptrEvents = ISendEventInterface::GetInstance();
    // Without a sink the event is only logged; the callers return their own error either way, so
    // the job's outcome does not depend on this call.
    if (ptrEvents)
        ptrEvents->SetPendingCauseAndEvent(event, nFirst, 0);
    else
        LOG(-1, "No event sink: event 0x%08X [%s] not raised", uEvent, strArgument.c_str());
}

// The snapshot list: insertion order, no duplicates, and its text for the log.
struct SSnapList
{
    // Paths are held in the order they were added, which is the order handed to the manager.
    // Change it only through Add, or the log text and the list drift apart.
    std::list<std::string> paths;
    std::string text;
    bool Add(const std::string& strPath)
    {
        // A linear search is used so that insertion order survives. If two content paths both
        // expand to /data, the second Add returns false and /data is snapped once.
        for (const std::string& strHeld : paths)
        {
            if (strHeld == strPath)
                return false;
        }
        paths.push_back(strPath);
        text += strPath + ", ";
        return true;
    }
};
}  // namespace

// Returns success with ptrManager untouched when neither snapshot mode is on. Otherwise ptrManager
// is set before the later steps run, so a caller may hold a manager even when an error comes back.
// listContent is only read, while listDiscovered is appended to and never cleared here.
CZuError CUnixScanJobCallback::PrepareNativeSnap(std::shared_ptr<CBrindleNativeSnapManager>& ptrManager,
                                                 std::list<std::string>& listContent, std::list<std::string>& listDiscovered)
{
    bool bGpfsMode = false;
    bool bNativeSnap = false;
    idGpfsSnap.TryRead(GetOptionsBag(), bGpfsMode);
    idUseNativeSnap.TryRead(GetOptionsBag(), bNativeSnap);
    if (!bGpfsMode && !bNativeSnap)
    {
        // With no snapshots in use, reading files can change their access times, which matters
        // only if a rule counts days since access. A count of 0 means no such rule and no warning;
        // the scan goes on in both cases.
        uint32_t uDaysAccessed = 0;
        idBrindleNumDaysAccessed.TryRead(GetOptionsBag(), uDaysAccessed);
        if (uDaysAccessed != 0)
        {
            LOG(0, "Warning: %s", kAccessTimeWarning);
            std::shared_ptr<ISendEventInterface> ptrEvents = ISendEventInterface::GetInstance();
            if (ptrEvents)
                ptrEvents->SendCriticalEvent(FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kAccessTimeRule), 0, 0);
        }
        return CZuError::Success();
    }

    // GPFS mode wins when both options are set.
    CZuError error = bGpfsMode ? CBrindleNativeSnapManager::getGpfsInstance(ptrManager)
                               : CBrindleNativeSnapManager::getInstance(ptrManager);
    if (error.IsError())
    {
        RaisePendingCause(FXEventId::kSnapFailed, "Failed to load Native snap library", 9);
        return error.Push(FXLOC);
    }
    // The three snapshot file names passed to Initialize exist on the Unix factory, so any other
    // factory, or none, ends the preparation here.
    std::shared_ptr<CUnixFileNameFactory> ptrFactory = std::dynamic_pointer_cast<CUnixFileNameFactory>(m_ptrFileNameFactory);
    if (!ptrFactory)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Dynamic cast failed CFileNameFactory->CUnixFileNameFactory");
    bool bDataClassification = false;
    idDataClassificationScanner.TryRead(GetOptionsBag(), bDataClassification);
    error = ptrManager->Initialize(bDataClassification, ptrFactory->NativeSnapInfo(), ptrFactory->NativeSnapMapInfo(),
                                   ptrFactory->NativeSnapMapMountPath());
    if (error.IsError())
    {
        RaisePendingCause(FXEventId::kSnapFailed, ptrManager->GetLastErrorMessage(), 9);
        return error.Push(FXLOC);
    }

    std::string strClient;
    bool bClusterFilter = false;
    std::string strClusterTypes;
    bool bFollowMount = false;
    bool bCaseInsensitive = false;
    idClientName.TryRead(GetOptionsBag(), strClient);
    idClusterFilter.TryRead(GetOptionsBag(), bClusterFilter);
    idClusterFSTypes.TryRead(GetOptionsBag(), strClusterTypes);
    idFollowMount.TryRead(GetOptionsBag(), bFollowMount);
    idWildCardISC.TryRead(GetOptionsBag(), bCaseInsensitive);
    BFilterTermOptions options;
    if (bCaseInsensitive)
        options.Select(1);
    // One parameter bag serves the expansion of every content path, so it is filled once before
    // the loop.
    CBagPtr ptrParameters = std::make_shared<CBag>();
    idExpandIsClusterGroupClient.Write(*ptrParameters, QDPlatformInfo().isClusterGroupClient(strClient));
    idExpandIsClusterFSFilter.Write(*ptrParameters, bClusterFilter);
    idExpandIsSkipFSCheck.Write(*ptrParameters, true);
    idExpandClusteredFSTypes.Write(*ptrParameters, strClusterTypes);
    idExpandIsFollowMountPoint.Write(*ptrParameters, bFollowMount);
    idExpandIsGpfsScan.Write(*ptrParameters, bGpfsMode);

    SSnapList snapList;
    for (const std::string& strContent : listContent)
    {
        LOG(2, "scan path [%s]", strContent.c_str());
        // strBase is the path whose volumes are looked up. It equals the content path unless that
        // is a wildcard, which names no real directory to expand.
        std::string strBase = strContent;
        const bool bWildcard = CFilterTerm::IsWildcardItem(strContent);
        bool bNoPrefix = false;
        std::shared_ptr<CFilterTerm> ptrTerm;
        if (bWildcard)
        {
            ptrTerm = std::make_shared<CFilterTerm>(options);
            // A wildcard that cannot be loaded ends the whole preparation, before any snapshot has
            // been requested.
            error = ptrTerm->LoadRaw(strContent);
            if (error.IsError())
                return error.Push(FXLOC, "LoadRaw failed for wildcard scan path, ScanPath=%s", strContent.c_str());
            const std::string strPrefix = ptrTerm->GetFilterPrefix();
            if (!strPrefix.empty())
            {
                strBase = strPrefix;
                LOG(1, "Using filter prefix for wildcard scan path volume identification, ScanPath=%s, Prefix=%s",
                    strContent.c_str(), strPrefix.c_str());
            }
            else
            {
                // A pattern without a fixed start could match on any volume, so the expansion
                // begins at the root. The flag is remembered because the discovered path is built
                // differently in this case.
                bNoPrefix = true;
                strBase = "/";
            }
        }
        std::list<MountPathInfo::ContentEntry> listVolumes;
        error = MountPathInfo::expandContentPathByVolumes(strBase, listVolumes, ptrParameters);
        if (error.IsError())
        {
            CZuError event = FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kNoContent);
            std::shared_ptr<ISendEventInterface> ptrEvents = ISendEventInterface::GetInstance();
            if (ptrEvents)
                ptrEvents->SetPendingCauseAndEvent(event, 6, 0);
            return error.Push(FXLOC);
        }
        for (const MountPathInfo::ContentEntry& volume : listVolumes)
        {
            const std::string& strVolume = volume.strVolumePath;
            // ptrTerm is set only for wildcards, so bWildcard must be tested first. An excluded
            // volume is neither snapped nor added to the discovered paths.
            if (bWildcard && !ptrTerm->IsMatchPossibleInFolder(strVolume))
            {
                LOG(0, "Match not possible in mount point %s. So excluding from the list of mount points to snap",
                    strVolume.c_str());
                continue;
            }
            if (!bGpfsMode)
                snapList.Add(strVolume);
            else
            {
                // In GPFS mode the unit to snap is the fileset, so the junction paths go into the
                // list in place of the volume path.
                std::list<Gpfs::FileSetInfo> listFileSets;
                error = Gpfs::GetFileSetsForPath(strVolume, listFileSets, true);
                if (error.IsError())
                {
                    RaisePendingCause(FXEventId::kFileSets, strVolume, 9);
                    return error.Push(FXLOC);
                }
                for (const Gpfs::FileSetInfo& fileSet : listFileSets)
                {
                    const std::string& strJunction = fileSet.junctionPath;
                    // A volume that may match can still hold filesets that cannot, so the pattern
                    // is tested again for each junction.
                    if (bWildcard && !ptrTerm->IsMatchPossibleInFolder(strJunction))
                        LOG(0, "Match not possible in fileSet %s. So excluding from the list of filesets to snap",
                            strJunction.c_str());
                    else if (snapList.Add(strJunction))
                        LOG(2, "Adding FileSet path to list %s", strJunction.c_str());
                }
                // A volume that was not discovered adds the original content path, and only in
                // GPFS mode. This happens once per such volume, as listDiscovered has no duplicate
                // check.
                if (!volume.bDiscovered)
                    listDiscovered.push_back(strContent);
            }
            if (volume.bDiscovered)
            {
                // For a content path without wildcards the volume path itself is the discovered
                // path.
                std::string strDiscovered = strVolume;
                if (bWildcard && bNoPrefix)
                    strDiscovered = strVolume + "/**/" + strContent;
                else if (bWildcard)
                {
                    // The content path under the volume; one whose prefix the volume does not
                    // replace is discovered as it is.
                    strDiscovered = strContent;
                    if (FXPath::ReplacePath(strDiscovered, strBase, strVolume).IsError())
                        strDiscovered = strContent;
                }
                listDiscovered.push_back(strDiscovered);
                LOG(3, "Adding %s to list of Discovered paths", strDiscovered.c_str());
            }
        }
    }

    LOG(1, "List of Mount points to Snap %s", snapList.text.c_str());
    // Snapshots are requested once, after all content paths have been expanded, so an error in an
    // earlier step leaves none behind.
    error = ptrManager->CreateSnapshots(snapList.paths);
    if (error.IsError())
    {
        RaisePendingCause(FXEventId::kSnapFailed, ptrManager->GetLastErrorMessage(), 9);
        return error.Push(FXLOC);
    }
    if (bDataClassification)
    {
        // Paths the manager does not report as frozen do not fail the job; they are passed on
        // through the options bag. The entry is written only when there is at least one, so no
        // entry is left by this run when all were frozen.
        std::list<std::string> listNotFrozen;
        for (const std::string& strPath : snapList.paths)
        {
            if (!ptrManager->IsDCFreeze(strPath))
                listNotFrozen.push_back(strPath);
        }
        CBagPtr ptrBag = GetOptionsBag();
        if (!listNotFrozen.empty() && ptrBag)
            idDataClassificationFreezeFailVolumesList.Write(*ptrBag, boost::any(listNotFrozen));
    }
    return CZuError::Success();
}
