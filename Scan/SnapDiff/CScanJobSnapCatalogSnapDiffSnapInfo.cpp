// CScanJobSnapCatalogSnapDiff: the snapshot information of every content path.
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/QDMMSnapAPI.h"
#include "Platform/Config/Subclient.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/SnapDiff/CScanJobSnapCatalogSnapDiff.h"
#include "Scan/SnapDiff/CSnapDiffScanEngineManager.h"
#include "Scan/SnapDiff/SplitMetaData.h"

using namespace SXScannerConfigurationBagId;

namespace
{
// Trims the ends for the volume comparison in CollectCurrSnapInfoForSnapDiff. "/vol/a//" becomes
// "/vol/a", while a lone "/" stays, because the loop stops at one character.
std::string WithoutTrailingSlash(std::string strPath)
{
    while (strPath.size() > 1 && strPath.back() == '/')
        strPath.pop_back();
    return strPath;
}

// The first entry of the list whose path is the given one; null when none.
CNMessageBasePtr EntryOf(const CNMessageBase& listRefTimes, const std::string& strPath)
{
    for (const CNMessageBasePtr& ptrEntry : listRefTimes.getlistobject("entries"))
    {
        // getstring returns 0 on success, so a null entry or one without a path is passed over
        // rather than matched against a stale value.
        std::string strEntryPath;
        if (ptrEntry && ptrEntry->getstring("path", strEntryPath) == 0 && strEntryPath == strPath)
            return ptrEntry;
    }
    return CNMessageBasePtr();
}

// Reads one text member of an entry. A null entry and a failed read both give an empty string, so
// callers test for emptiness and need no error path.
std::string Member(const CNMessageBasePtr& ptrEntry, const char* member)
{
    std::string strValue;
    if (ptrEntry && ptrEntry->getstring(member, strValue) != 0)
        strValue.clear();
    return strValue;
}
}  // namespace

// Accepts snapshot engines 3 and 39 and fails for any other. The id is written to the caller's
// variable before the check, so it may be set even when an error comes back.
// CollectCurrSnapInfoForSnapDiff calls this first and gives up before looking at any path when it
// fails.
CZuError CScanJobSnapCatalogSnapDiff::GetSnapshotEngineId(uint64_t& ullEngineId)
{
    std::shared_ptr<ApplicationId> ptrAppId = ApplicationIdObject();
    Subclient* pSubclient = ptrAppId ? ptrAppId->getSubclient() : nullptr;
    if (!pSubclient)
        return FXErrorUtil::ErrorErrNo(FXLOC, -1, "Failed to get the sub client instance.");
    (void)pSubclient->getSnapEngineId(ullEngineId);
    if (ullEngineId == 3 || ullEngineId == 39)
    {
        LOG(0, "The snapshot engine is [%lu]", (unsigned long)ullEngineId);
        return CZuError::Success();
    }
    return FXErrorUtil::ErrorErrNo(FXLOC, -1, "Snapdiff is not supported on this snapshot engine.");
}

// Fills the list from which CollectCurrSnapInfoForSnapDiff later takes each path's previous
// snapshots and volume. With the index V2 option set, the reference time kept with the subclient
// is tried first, and the index query is the fallback; without the option the query is the direct
// way. The stored list counts only if it has entries and carries the id of the previous job.
CZuError CScanJobSnapCatalogSnapDiff::CollectPrevSnapInfoForSnapDiff(CNMessageBase& listRefTimes)
{
    for (const std::string& strPath : ScanContentPaths())
        LOG(5, "Backup path is: [%s]", strPath.c_str());
    bool bIndexV2 = false;
    CBagPtr ptrBag = GetOptionsBag();
    if (ptrBag)
    {
        // An option that is not found is no failure and leads to the index query. Any other read
        // error ends the collection.
        CZuError error = idIndexV2.Read(*ptrBag, bIndexV2);
        if (error.IsError() && !FXErrorUtil::IsWin32(error, FXWin32::kNotFound))
            return error.Push(FXLOC);
    }

    bool bQuery = true;
    if (bIndexV2)
    {
        // From here the query is off, and each way in which the stored reference time proves
        // unusable turns it on again.
        bQuery = false;
        std::shared_ptr<ApplicationId> ptrAppId = ApplicationIdObject();
        Subclient* pSubclient = ptrAppId ? ptrAppId->getSubclient() : nullptr;
        if (!pSubclient)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "Failed to allocate memory for Subclient object");
        std::string strText;
        if (pSubclient->copyBkpRefTime(strText, false, false) != 0)
        {
            // A failed copy is treated like an empty one: the text is cleared so that the next
            // test falls back to the query and no partial text is parsed.
            LOG(-1, "Couldn't copy reference time to temp property");
            strText.clear();
        }
        if (strText.empty())
        {
            bQuery = true;
        }
        else if (listRefTimes.unserialize(strText) != 0)
        {
            LOG(2, "Couldn't unserialize reference time string, try using index metadata query");
            bQuery = true;
        }
        else
        {
            int64_t llListJobId = 0;
            const bool bHasEntries = !listRefTimes.getlistobject("entries").empty();
            // The list must belong to the very job this one follows. If the list says job 120 and
            // m_nPrevJobId is 125, its snapshots describe an older state, so it is thrown away and
            // the index is asked for job 125.
            if (!bHasEntries || listRefTimes.getint64("jobId", llListJobId) != 0 || uint64_t(llListJobId) != m_nPrevJobId)
            {
                // The stale copy is removed from the subclient as well. A failed removal is only
                // logged, since this run no longer depends on that copy.
                if (pSubclient->removeBkpRefTime(false, true) != 0)
                    LOG(-1, "Couldn't remove the stale reference time of the subclient");
                LOG(0, "Previous job-id from reference time doesn't match the actual previous job[%s], try using index metadata query",
                    strText.c_str());
                // Emptied before the query, so that entries of the wrong job can't be found by
                // EntryOf later, not even when the query below is skipped.
                listRefTimes.reset();
                bQuery = true;
            }
        }
    }

    // A first full backup has no earlier state to ask for, so the query is skipped and the method
    // still succeeds.
    if (bQuery && !m_bFirstFullBackup)
    {
        CZuError error = QueryIndex(listRefTimes, m_nPrevJobId);
        if (error.IsError())
            return FXErrorUtil::ErrorErrNo(FXLOC, -1, "Failed to collect snapshot metadata [%s]", error.AsString(eErrorOutputText).c_str());
        LOG(5, "Total paths with metadata are:[%u]", unsigned(listRefTimes.getlistobject("entries").size()));
    }
    return CZuError::Success();
}

// Builds one record per content path in m_mapSnapDiffMetadata: where the current snapshot lies,
// which previous snapshot to compare it with, and whether SnapDiff is ruled out. listRefTimes must
// already hold what CollectPrevSnapInfoForSnapDiff gathered. An unusable previous snapshot doesn't
// fail the job: its names are cleared from the record, and
// CSnapDiffPluginEngine::CanProcessWorkUnit turns down a path whose record has none.
CZuError CScanJobSnapCatalogSnapDiff::CollectCurrSnapInfoForSnapDiff(CNMessageBase& listRefTimes)
{
    bool bSecondarySeen = false;
    NetAppSecondarySnapInfo secondary;
    uint64_t ullEngineId = 0;
    CZuError error = GetSnapshotEngineId(ullEngineId);
    if (error.IsError())
        return error.Push(FXLOC);
    const int32_t nEngineId = int32_t(ullEngineId);

    for (const std::string& strPath : ScanContentPaths())
    {
        sNasFsBkpPathInfo info;
        // Each path has its own secondary copy or none: nothing carries over from the last one.
        secondary = NetAppSecondarySnapInfo();
        const std::string strLocal = LocalPathOf(strPath);
        LOG(5, "Find metadata for scan path[%s], proxy path[%s]", strPath.c_str(), strLocal.c_str());
        std::string strMetadata;
        bool bFlexGroup = false;
        bool bVolumeFromIndex = false;
        int64_t llValue = 0;
        if (m_ptrSnapBackupManager)
        {
            FXErrorUtil::Ignore(m_ptrSnapBackupManager->GetSnapMetadataForPath(strLocal, info.m_sMountPath, strMetadata, bFlexGroup,
                                                                                bVolumeFromIndex, llValue),
                                FXLOC, "a path without metadata has no record");
            // A secondary copy is looked up for engine 3 alone. With engine 39 the freshly reset
            // structure stays as it is and the primary metadata is used.
            if (nEngineId == 3)
                FXErrorUtil::Ignore(m_ptrSnapBackupManager->GetSnapEngineInfo(strLocal, secondary), FXLOC,
                                    "a path without a secondary copy compares its own snapshot");
        }
        info.m_nSnapMetaValue = uint64_t(llValue);
        // A path without metadata or mount path is left out of the map, and the loop goes on with
        // the next one without an error.
        if (strMetadata.empty() || info.m_sMountPath.empty())
            continue;
        info.m_sScanPath = strPath;
        info.m_sLocalScanPath = strLocal;
        info.m_nEngineId = nEngineId;
        // The part of the scan path below the mount point, added to the volume so that both volume
        // fields name the scanned directory. With local path "/mnt/s1/docs" and mount path
        // "/mnt/s1" it is "/docs"; when the two are equal it is empty. The cut goes by length, so
        // it relies on the local path starting with the mount path.
        const std::string strBelow = strLocal.size() > info.m_sMountPath.size() ? strLocal.substr(info.m_sMountPath.size()) : "";
        // The primary fields are filled from the path's own metadata whether or not there is a
        // secondary copy. The volume check and PreviousSnapshotProblem below need the primary
        // names.
        SplitMetaData(strMetadata, info.m_sPrimaryArrayName, info.m_sPrimaryFileSystem, info.m_sPrimarySnapshot,
                      info.m_sPrimaryVolume, nEngineId, info.m_bSnapDiffDisabled);
        info.m_sPrimaryVolume += strBelow;
        // The general fields say which snapshot is compared: the primary one, or that of the
        // secondary copy when it has metadata.
        if (secondary.m_sSecondaryMetadata.empty())
        {
            SplitMetaData(strMetadata, info.m_sArrayName, info.m_sFileSystem, info.m_sSnapshot, info.m_sVolume, nEngineId,
                          info.m_bSnapDiffDisabled);
        }
        else
        {
            bSecondarySeen = true;
            SplitMetaData(secondary.m_sSecondaryMetadata, info.m_sArrayName, info.m_sFileSystem, info.m_sSnapshot, info.m_sVolume,
                          nEngineId, info.m_bSnapDiffDisabled);
        }
        info.m_sVolume += strBelow;
        // Only this volume loses its trailing slash; m_sPrimaryVolume may keep one, which is why
        // the comparison further down trims both sides.
        if (info.m_sVolume.size() > 1 && info.m_sVolume.back() == '/')
            info.m_sVolume.pop_back();

        QDMMSnapAPI snapApi(2);
        SMControlHostInfo host;
        host.reset();
        // The array id registered for the control host replaces the array name taken from the
        // metadata. When the lookup fails or gives host id 0, the name from the metadata stays and
        // the path is still recorded.
        if (snapApi.getControlHostByControlHostId(uint32_t(secondary.m_nControlHostId), host) && host.getControlHostId() != 0)
            info.m_sArrayName = host.getSMArrayId();
        else
            LOG(-1, "Unable to fetch ControlHost info using Control Host id [%d]", int(secondary.m_nControlHostId));

        // The lookup goes by the content path, not by the local proxy path. The previous snapshot
        // to compare with is the entry's incremental one; the full one is only carried along.
        // Without an entry the path has no previous state.
        if (CNMessageBasePtr ptrEntry = EntryOf(listRefTimes, strPath))
        {
            info.m_sPrevFullSnap = Member(ptrEntry, "prevFullSnap");
            info.m_sPrevIncrSnap = Member(ptrEntry, "prevIncrSnap");
            info.m_sPrevSnap = info.m_sPrevIncrSnap;
            info.m_sPrevVolume = Member(ptrEntry, "volume");
        }
        if (info.m_sPrevSnap.empty())
            m_listPathsWithoutPrevSnap.push_back(strPath);

        // The volume to hold against the previous one is the primary one, even when the compared
        // snapshot lies on a secondary copy.
        std::string strCurrentVolume = info.m_sPrimaryVolume;
        if (bVolumeFromIndex)
        {
            CNMessageBase listFromIndex(kRefTimesFamily, kRefTimesType);
            if (!m_bFirstFullBackup)
            {
                // Asks for the snapshot job whose data is being cataloged, unlike
                // CollectPrevSnapInfoForSnapDiff, which asks for the previous job. A failed query
                // ends the whole collection, not just this path.
                error = QueryIndex(listFromIndex, uint64_t(m_llSnapJobId));
                if (error.IsError())
                    return FXErrorUtil::ErrorErrNo(FXLOC, -1, "Failed to collect snapshot metadata [%s]",
                                                   error.AsString(eErrorOutputText).c_str());
                LOG(5, "Total paths with metadata are:[%u]", unsigned(listFromIndex.getlistobject("entries").size()));
            }
            // If the index has no entry for the path, the volume from the metadata stays in use.
            if (CNMessageBasePtr ptrEntry = EntryOf(listFromIndex, strPath))
                strCurrentVolume = Member(ptrEntry, "volume");
        }
        // The two sides may keep the volume with or without its trailing "/".
        if (!info.m_sPrevVolume.empty() && WithoutTrailingSlash(info.m_sPrevVolume) != WithoutTrailingSlash(strCurrentVolume))
        {
            LOG(1, "For backup path[%s], volume path is different in prev backup[%s] and current backup[%s]", strPath.c_str(),
                info.m_sPrevVolume.c_str(), strCurrentVolume.c_str());
            // The notice is given only if there was a snapshot to drop. Without one, nothing that
            // could have been used is lost.
            if (!info.m_sPrevSnap.empty())
                NotePreviousStateNotUsed(CPreviousStateNotUsed(
                    FXErrorUtil::Format("The previous snapshot [%s] of [%s]", info.m_sPrevSnap.c_str(), strPath.c_str()),
                    FXErrorUtil::Format("is of volume [%s], not of [%s]", info.m_sPrevVolume.c_str(), strCurrentVolume.c_str()),
                    "the path is walked whole", int64_t(m_nPrevJobId)));
            // All three names go together, because CSnapDiffPluginEngine tests m_sPrevSnap but
            // builds its volume id from m_sPrevIncrSnap. The previous volume stays in the record
            // for the log line below.
            info.m_sPrevFullSnap.clear();
            info.m_sPrevSnap.clear();
            info.m_sPrevIncrSnap.clear();
        }
        // A previous snapshot that is not the subclient's earlier one (the job's own, a later one,
        // another job's) would compare the wrong states: changes missed, existing files reported
        // deleted. The path is walked whole instead, and the job manager is told.
        if (!info.m_sPrevSnap.empty())
        {
            std::string strRemedy;
            // An empty answer means the snapshot may be used. Suppose the primary snapshot is of
            // job 130 and the previous one of job 120: with m_nPrevJobId 120 it is accepted, with
            // 125 it is refused as another job's, and with 0 it is refused with a remedy that
            // names -pcj 120.
            const std::string strProblem = PreviousSnapshotProblem(info, strRemedy);
            if (!strProblem.empty())
            {
                LOG(-1, "For backup path[%s], the previous snapshot [%s] is refused: %s; the path is walked whole", strPath.c_str(),
                    info.m_sPrevSnap.c_str(), strProblem.c_str());
                SendJobEvent(FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kPreviousSnapshotRefused)
                             << strPath.c_str() << info.m_sPrevSnap.c_str() << strProblem.c_str());
                CPreviousStateNotUsed notice(
                    FXErrorUtil::Format("The previous snapshot [%s] of [%s]", info.m_sPrevSnap.c_str(), strPath.c_str()),
                    "is refused: " + strProblem, "the path is walked whole", int64_t(m_nPrevJobId));
                if (!strRemedy.empty())
                    notice.SetRemedy(strRemedy);
                NotePreviousStateNotUsed(notice, false);
                info.m_sPrevFullSnap.clear();
                info.m_sPrevSnap.clear();
                info.m_sPrevIncrSnap.clear();
            }
        }
        LOG(0,
            "Backup path info: Scan path:[%s], Local scan path:[%s], Current snap:[%s], Current volume:[%s], Prev full snap:[%s], "
            "Prev incr snap:[%s], Prev volume:[%s]",
            info.m_sScanPath.c_str(), info.m_sLocalScanPath.c_str(), info.m_sSnapshot.c_str(), info.m_sVolume.c_str(),
            info.m_sPrevFullSnap.c_str(), info.m_sPrevIncrSnap.c_str(), info.m_sPrevVolume.c_str());
        // The record is kept with SnapDiff marked as disabled, so later steps still find the path
        // and its snapshots.
        if (bFlexGroup)
        {
            info.m_bSnapDiffDisabled = true;
            LOG(0, "The snap belongs to a flexgroup volume. Hence snapdiff is not supported");
        }
        m_mapSnapDiffMetadata.insert(std::make_pair(strPath, info));
    }

    // The engine is needed here only if at least one path uses a secondary copy; otherwise the
    // collection ends without loading it.
    if (bSecondarySeen)
    {
        std::shared_ptr<CScanEngine> ptrEngine;
        error = CSnapDiffScanEngineManager::getInstance(ptrEngine);
        if (error.IsError() || !ptrEngine)
        {
            LOG(-1, "Failed to instantiate SnapDiff engine instance");
            return FXErrorUtil::ErrorErrNo(FXLOC, -1, "Failed to instantiate SnapDiff engine instance");
        }
        // The manager hands out the general CScanEngine, but the secondary lookup belongs to
        // CSnapDiffScanEngineManager. An engine of another type fails the collection just like a
        // missing one.
        std::shared_ptr<CSnapDiffScanEngineManager> ptrSnapDiff = std::dynamic_pointer_cast<CSnapDiffScanEngineManager>(ptrEngine);
        if (!ptrSnapDiff)
        {
            LOG(-1, "Couldn't validate snap info");
            return FXErrorUtil::ErrorErrNo(FXLOC, -1, "Failed to instantiate SnapDiff engine instance");
        }
        // Runs after the loop because it takes the complete map. An error here fails the
        // collection for all paths, including those without a secondary copy.
        error = ptrSnapDiff->GetSecondarySnapInfo(m_mapSnapDiffMetadata, secondary, m_llJobId);
        if (error.IsError())
        {
            const std::string strCause = error.AsString(eErrorOutputText);
            LOG(-1, "Failed to determine if SnapDiff is supported or given snapshots are present: %s", strCause.c_str());
            return FXErrorUtil::ErrorErrNo(FXLOC, -1,
                                           "Failed to determine if SnapDiff is supported or given snapshots are present: %s",
                                           strCause.c_str());
        }
    }
    return CZuError::Success();
}
