// Native snapshots and file-share auto-mount of the Unix half: the scan reads snapshots or
// mounted shares while every item is recorded under its source path. The callback snapshots,
// expands and mounts; these steps decide when, install the content mapper, fail the job when the
// preparation fails, and release snapshots and mounts when no backup phase follows.
//
// One content mapper serves both: when snapshots and auto-mounted shares are in use together,
// the share map joins the snapshot map (neither replaces the other).
#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/ContentMapper/CContentMapper.h"
#include "Scan/Brindle/CBrindleNativeSnapManager.h"
#include "Scan/CScanContentConfiguration.h"
#include "Scan/CScanJobFileSystem.h"
#include "Scan/CScannerOptions.h"
#include "Scan/CSubclientContent.h"
#include "Scan/CSubclientContentAdHoc.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Unix/CAutoMountSettings.h"
#include "Scan/Unix/CFilterFoldersAtMountHomeNotToBackup.h"
#include "Scan/Unix/CScanJobFileSystemUnix.h"
#include "Scan/Unix/CUnixScanJobCallback.h"

using namespace SXScannerConfigurationBagId;

namespace
{
// The result is empty when the job has no callback or one of another type. The callers answer that
// differently: Prepare_NativeSnap and Cleanup_FileShareAutoMount take it as nothing to do, while
// the auto-mount prepare and mount steps return NotUnixCallback, because a required mount cannot
// happen without it.
std::shared_ptr<CUnixScanJobCallback> UnixCallback(CScanJobFileSystem* pJob)
{
    return std::dynamic_pointer_cast<CUnixScanJobCallback>(pJob->GetScanJobCallback());
}

// The caller passes its own FXLOC, so the error carries the place where the cast failed and not
// this helper.
CZuError NotUnixCallback(const FXCodeLocation& location)
{
    return FXErrorUtil::ErrorErrNo(location, FXWin32::kFunctionFailed, "Failed to dynamic cast to UnixScanJobCallback");
}

// The scan-content configuration of the job (empty before the content is loaded).
CScanContentConfigurationPtr ContentConfiguration(CScanJobFileSystem* pJob)
{
    std::shared_ptr<CSubclientContent> ptrContent = pJob->GetSubclientContent();
    return ptrContent ? ptrContent->GetConfiguration() : CScanContentConfigurationPtr();
}
}  // namespace

// Merges the given pairs into the job's mapper; an existing source path takes the new target. With
// /a to /s/a in the table, adding /a to /m/a and /b to /m/b leaves two entries, /a now leading to
// /m/a. With bReplace the old table is dropped first. An empty map without bReplace changes no
// entry but still makes sure that a mapper exists.
CZuError CScanJobFileSystemUnix::AddToContentMapper(const ContentMapperAPI::Map& mapPaths, bool bReplace)
{
    // A reference to the job's own pointer: the assignment below installs the new mapper in the
    // job itself.
    std::shared_ptr<ContentMapperAPI>& ptrMapper = m_pScanJobFileSystem->GetContentmapper();
    if (bReplace || !ptrMapper)
    {
        // Created before the old mapper is let go, so running out of memory leaves the job with
        // the mapper it had.
        std::shared_ptr<CContentMapper> ptrNew = MakeNoThrow<CContentMapper>();
        if (!ptrNew)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
        ptrMapper = ptrNew;
    }
    // The pairs are merged in a separate table and set back in one call, which keeps the entries
    // already there.
    ContentMapperAPI::Map mapTable = ptrMapper->GetMappingTable();
    for (const auto& entry : mapPaths)
        mapTable[entry.first] = entry.second;
    ptrMapper->SetMappingTable(mapTable);
    return CZuError::Success();
}

// Gate of both cleanup steps: while none of the three flags is set, a backup phase may still read
// the snapshots and mounts, so they stay. The flags are read at the time of the call; one set
// after the cleanup releases nothing.
bool CScanJobFileSystemUnix::IsEndingInScanPhase() const
{
    return m_pScanJobFileSystem->isFailJobSet() || m_pScanJobFileSystem->isFailPhaseSet() ||
           m_pScanJobFileSystem->isCompleteJobNowSet();
}

// Has to run before share maps are added, since it installs the snapshot map by replacing the
// mapper.
CZuError CScanJobFileSystemUnix::Prepare_NativeSnap()
{
    std::shared_ptr<CUnixScanJobCallback> ptrCallback = UnixCallback(m_pScanJobFileSystem);
    CScanContentConfigurationPtr ptrConfig = ContentConfiguration(m_pScanJobFileSystem);
    if (!ptrCallback)
        return CZuError::Success();
    // Tested after the callback: a job without a Unix callback takes no snapshots and may lack
    // content, but from here on the configuration is dereferenced.
    if (!ptrConfig)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Native snapshots need the loaded content");

    CZuError error = ptrCallback->PrepareNativeSnap(m_ptrNativeSnapManager, ptrConfig->ScanContent,
                                                    m_pScanJobFileSystem->GetDiscoveredPaths());
    if (error.IsError())
    {
        m_pScanJobFileSystem->SetFailJob(true);
        return error.Push(FXLOC);
    }
    // Success with no manager means that no native snapshot is in use; the mapper is left as it
    // is.
    if (!m_ptrNativeSnapManager)
        return CZuError::Success();
    error = AddToContentMapper(m_ptrNativeSnapManager->GetSnapshotMap(), true);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

// An ad hoc job gets its share map here at once. For other jobs this step only prepares paths and
// filters, and Mount_FileShareAutoMount adds the map later.
CZuError CScanJobFileSystemUnix::Prepare_FileShareAutoMount()
{
    LOG(5, "CScanJobFileSystemUnix::Prepare_FileShareAutoMount");
    if (!idAutoMountRequired.ReadOr(GetOptionsBag(), false))
        return CZuError::Success();
    CBagPtr ptrBag = m_pScanJobFileSystem->GetScannerOptions()->GetConfigurationBag();
    idHardLinkEnable.Write(*ptrBag, false);
    LOG(0, "HardLink Backup and Restore disabled for AutoMount Share Backup");

    CScanContentConfigurationPtr ptrConfig = ContentConfiguration(m_pScanJobFileSystem);
    std::shared_ptr<CUnixScanJobCallback> ptrCallback = UnixCallback(m_pScanJobFileSystem);
    if (!ptrCallback)
        return NotUnixCallback(FXLOC);
    if (!ptrConfig)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Auto-mount needs the loaded content");
    // Held by reference, so the callback is handed the job's own list of discovered paths and not
    // a copy.
    std::list<std::string>& listDiscovered = m_pScanJobFileSystem->GetDiscoveredPaths();

    if (!m_pScanJobFileSystem->IsAdHocJob())
    {
        CZuError error = ptrCallback->PrepareFileShareAutoMount(ptrConfig->ScanContent, ptrConfig->Filters,
                                                                ptrConfig->FilterExceptions, listDiscovered);
        if (error.IsError())
        {
            m_pScanJobFileSystem->SetFailJob(true);
            return error.Push(FXLOC);
        }
        CFilterFoldersAtMountHomeNotToBackup mountHome(CAutoMountSettings::MountNamePrefix(*ptrBag));
        // Copied after the callback has run, so the loop covers the paths as the preparation left
        // them and does not depend on later changes to the job's list.
        const std::list<std::string> listMounts = listDiscovered;
        for (const std::string& strMount : listMounts)
        {
            // A mount that cannot be processed is logged and the loop goes on; the job does not
            // fail for it.
            CZuError mountError = mountHome.ProcessOneMount(strMount, 0);
            if (mountError.IsError())
                LOG(-1, "ProcessOneMount failed, error=%s", mountError.AsString().c_str());
        }
        // The folders go to the system filters, apart from the Filters handed to the callback
        // above. A failure here is only logged.
        CZuError filterError = mountHome.AddFilters(ptrConfig->SystemFilters);
        if (filterError.IsError())
            LOG(3, "No auto-mount folder filtered: %s", filterError.AsString().c_str());
        // The shares are mapped once they are mounted; a snapshot map already in the mapper stays.
        error = AddToContentMapper(ContentMapperAPI::Map(), false);
        if (error.IsError())
            return error.Push(FXLOC);
        return CZuError::Success();
    }

    // The content list handed to the callback below exists on the ad hoc type only, so another
    // content type ends the step with an error.
    std::shared_ptr<CSubclientContentAdHoc> ptrAdHoc =
        std::dynamic_pointer_cast<CSubclientContentAdHoc>(m_pScanJobFileSystem->GetSubclientContent());
    if (!ptrAdHoc)
        return FXErrorUtil::ErrorErrNo(FXLOC, FXWin32::kObjectNotFound, "Dynamic cast SubclientContent->SubclientContentAdHoc failed");
    const std::list<std::string> listAdHocContent = ptrAdHoc->GetSubclientContentList();
    ContentMapperAPI::Map mapShares;
    CZuError error = ptrCallback->PrepareFileShareAutoMount_AdHoc(ptrConfig->ScanContent, ptrConfig->Filters,
                                                                  ptrConfig->FilterExceptions, listAdHocContent,
                                                                  mapShares, listDiscovered);
    if (error.IsError())
    {
        m_pScanJobFileSystem->SetFailJob(true);
        return error.Push(FXLOC);
    }
    // Joined without replacing: snapshot entries stay, except where a share has the same source
    // path.
    error = AddToContentMapper(mapShares, false);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

// Ad hoc jobs leave at once, their map having been joined in Prepare_FileShareAutoMount. For the
// others this runs after that step, whose discovered paths it mounts.
CZuError CScanJobFileSystemUnix::Mount_FileShareAutoMount(const std::shared_ptr<ContentMapperAPI> ptrContentMapper)
{
    if (m_pScanJobFileSystem->IsAdHocJob())
        return CZuError::Success();
    LOG(5, "CScanJobFileSystemUnix::Mount_FileShareAutoMount");
    if (!idAutoMountRequired.ReadOr(GetOptionsBag(), false))
        return CZuError::Success();
    std::shared_ptr<CUnixScanJobCallback> ptrCallback = UnixCallback(m_pScanJobFileSystem);
    if (!ptrCallback)
        return NotUnixCallback(FXLOC);

    // The share-snapshot hooks of file-server clients.
    const bool bShareHooks = CScannerOptions::IsShareClientType(idClientAppType.ReadOr(GetOptionsBag(), 0));
    ContentMapperAPI::Map mapShares;
    // Receives the shares that were not mounted, whose snapshots are released below on failure as
    // well as on success.
    std::list<std::string> listShares;
    CZuError error = ptrCallback->DoMountFileShareAutoMount(m_pScanJobFileSystem->GetDiscoveredPaths(), mapShares,
                                                            ptrContentMapper, listShares);
    if (error.IsError())
    {
        m_pScanJobFileSystem->SetFailJob(true);
        if (bShareHooks)
            FXErrorUtil::Ignore(ptrCallback->DeleteSnapshotsForShares(listShares), FXLOC,
                                "the job fails with the mount error; the snapshots of unmounted shares are released best effort");
        return error.Push(FXLOC);
    }

    error = AddToContentMapper(mapShares, false);
    if (error.IsError())
        return error.Push(FXLOC);
    if (bShareHooks)
    {
        FXErrorUtil::Ignore(ptrCallback->DeleteSnapshotsForShares(listShares), FXLOC,
                            "nothing scans the snapshots of the shares that were not mounted; released best effort");
        // Comes after the merge so that the new share entries are in the table. The mapper is
        // fetched from the job again because AddToContentMapper may have just created it;
        // ptrContentMapper need not be the same object.
        error = ptrCallback->RepopulateFileServerContentMap(m_pScanJobFileSystem->GetContentmapper());
        if (error.IsError())
            return error.Push(FXLOC);
    }
    return CZuError::Success();
}

// Reports success even when unmounting fails, which is only logged. The manager is then kept, so
// another call can try again; after a successful unmount it is reset and further calls do nothing.
CZuError CScanJobFileSystemUnix::Cleanup_NativeSnap()
{
    if (!m_ptrNativeSnapManager || !IsEndingInScanPhase())
        return CZuError::Success();
    CZuError error = m_ptrNativeSnapManager->UnmountSnapshots();
    if (error.IsError())
        LOG(-1, "Failed to unmount native snapshots. %s", error.AsString().c_str());
    else
        m_ptrNativeSnapManager.reset();
    return CZuError::Success();
}

// Does not look at the auto-mount option: whenever the job ends in this phase, the callback is
// asked to clean up. A failure is logged and does not change the result.
CZuError CScanJobFileSystemUnix::Cleanup_FileShareAutoMount()
{
    if (!IsEndingInScanPhase())
        return CZuError::Success();
    std::shared_ptr<CUnixScanJobCallback> ptrCallback = UnixCallback(m_pScanJobFileSystem);
    if (!ptrCallback)
        return CZuError::Success();
    CZuError error = ptrCallback->CleanupFileShareAutoMount();
    if (error.IsError())
        LOG(-1, "Failed to unmount Auto Mount Shares. %s", error.AsString().c_str());
    return CZuError::Success();
}
