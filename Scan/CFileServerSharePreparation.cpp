/*
 * Replaces the file-server shares of a backup with mounted snapshots and gives the caller a
 * content mapper that leads to them. Run clears old lists, hands the job to the snapshot manager,
 * reduces the scan paths to distinct mount points, has these snapped and mounted, and builds the
 * new mapper. With auto-mount, MountPointsToSnap records the mount table, the wildcard matches and
 * the unmapped shares in members that MapSharesToSnapshots reads, so it must run first. A share
 * without a source volume or snapshot is reported and left out while the run goes on; an error
 * ends the run with the caller's mapper unchanged.
 */
#include "Scan/CFileServerSharePreparation.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/ContentMapper/CContentMapper.h"
#include "Platform/JobManager/ISendEventInterface.h"
#include "Platform/Nutanix/CNutanixAFSManagerBase.h"
#include "Platform/ScanEngine/BFilterTermOptions.h"
#include "Platform/ScanEngine/CFilterTerm.h"

namespace
{
const char* const kSnapInfoFile = "nativeSnapInfo.qdf";
const char* const kSnapMapInfoFile = "nativeSnapMapInfo.qdf";
const char* const kRenameFileList = "NutanixRenameFileList.qdf";

// Hands the cause to the installed event sender. Without one the cause is only logged, and the
// caller is not told, so preparation goes on either way.
void SetPendingCause(const CZuError& cause, int64_t llJobId)
{
    ISendEventInterfacePtr ptrEvents = ISendEventInterface::GetInstance();
    if (ptrEvents)
        ptrEvents->SetPendingCause(cause, llJobId);
    else
        LOG(-1, "No event interface installed; pending cause 0x%08X not set", FXErrorUtil::GetEventMessage(cause));
}

// A share that is left out of the backup is reported to the job as not processed.
void ReportShareNotProcessed(const std::string& strShare, int64_t llJobId)
{
    // The share's name is added to the event as its argument, so each share left out is named in
    // its own cause.
    CZuError cause = FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kScanErrors);
    cause << strShare.c_str();
    SetPendingCause(cause, llJobId);
}

// The fixed leading part of a wildcard scan path ("/" when it has none).
CZuError WildcardPrefix(const std::string& strPath, std::string& strPrefix)
{
    // The filter term parses the wildcard path and yields the part before the pattern. That part
    // may be empty, and both callers then put "/" in its place.
    std::shared_ptr<CFilterTerm> ptrTerm = MakeNoThrow<CFilterTerm>(BFilterTermOptions(0));
    if (!ptrTerm)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    CZuError error = ptrTerm->LoadRaw(strPath);
    if (error.IsError())
        return error;
    strPrefix = ptrTerm->GetFilterPrefix();
    return CZuError::Success();
}

// The mount-table entries whose local path lies under the fixed part of a wildcard scan path.
CZuError MountEntriesUnderWildcard(const std::string& strPath, const std::map<std::string, std::string>& mapMounts,
                                   std::vector<std::pair<std::string, std::string>>& vecEntries)
{
    // Matches are appended, so the caller must pass an empty list to get only those of this path.
    // With a fixed part of "/mnt", an entry for "/mnt/a/" is taken and one for "/data/" is not.
    // The rest of the pattern is not applied here, so the result can hold more shares than the
    // wildcard matches.
    std::string strPrefix;
    CZuError error = WildcardPrefix(strPath, strPrefix);
    if (error.IsError())
        return error.Push(FXLOC, "LoadRaw failed for wildcard scan path, ScanPath=%s with error [%s]", strPath.c_str(),
                          error.AsString(eErrorOutputText).c_str());
    if (strPrefix.empty())
        strPrefix = "/";
    for (const auto& entry : mapMounts)
        if (FXPath::IsDescendantOf(entry.first, strPrefix, true))
            vecEntries.push_back(entry);
    return CZuError::Success();
}

// Turns "srv:/share/" into "srv:/share". It cuts whatever character is last, and the test for
// empty text is needed because size() - 1 would wrap around at 0.
std::string WithoutLastCharacter(const std::string& text)
{
    return text.empty() ? text : text.substr(0, text.size() - 1);
}

// Gives local paths the form of the mount table's keys: "/mnt/a" and "/mnt/a/" both become
// "/mnt/a/", and an empty path becomes "/".
std::string WithTrailingDelimiter(const std::string& path)
{
    std::string result = path;
    if (result.empty() || result.back() != '/')
        result += '/';
    return result;
}

std::string InResults(const std::string& strFolder, const char* pszName)
{
    std::string strPath = strFolder;
    FXPath::Append(strPath, pszName);
    return strPath;
}
}  // namespace

// The three paths are built once from the results folder, so removal and snapshot setup work on
// the same files.
CFileServerSharePreparation::CFileServerSharePreparation(const SJob& job)
    : m_job(job),
      m_strSnapInfoFile(InResults(job.strResultsFolder, kSnapInfoFile)),
      m_strSnapMapFile(InResults(job.strResultsFolder, kSnapMapInfoFile)),
      m_strRenameList(InResults(job.strResultsFolder, kRenameFileList))
{
}

// The mapper is both input and output. On entry it holds the mount table of the auto-mounted
// shares, and on success it is replaced by one that leads to the snapshots. It is assigned last on
// both paths.
CZuError CFileServerSharePreparation::Run(const std::list<std::string>& listScanPaths,
                                          const std::list<std::string>& listDiscoveredPaths,
                                          ContentMapperAPIPtr& ptrContentMapper)
{
    CZuError error = CNutanixAFSManagerBase::getInstance(m_ptrManager);
    // A call that succeeds but leaves no manager counts as a failure too. It has no error of its
    // own, so one is made below before returning.
    if (error.IsError() || !m_ptrManager)
    {
        SetPendingCause(FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kNutanixManagerUnavailable), m_job.llJobId);
        if (!error.IsError())
            error = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kObjectNotFound, "Nutanix file-server manager not available");
        return error.Push(FXLOC);
    }
    // Has to come before the setup, which gives the manager the paths of two of these files. Lists
    // left by an earlier job would otherwise pass for this job's.
    error = RemovePreviousLists();
    if (error.IsError())
        return error.Push(FXLOC);
    error = SetupSnapshotJob(ptrContentMapper);
    if (error.IsError())
        return error.Push(FXLOC);

    std::list<std::string> listMountPoints;
    // Auto-mount also fills the members that MapSharesToSnapshots needs after the snapshots are
    // mounted.
    error = MountPointsToSnap(listScanPaths, listDiscoveredPaths, ptrContentMapper, listMountPoints);
    if (error.IsError())
        return error.Push(FXLOC);
    error = m_ptrManager->CreateAndMountSnapshots(listMountPoints);
    if (error.IsError())
    {
        LOG(-1, "Create and mount snap failed, error=%s", error.AsString(eErrorOutputText).c_str());
        return error.Push(FXLOC);
    }

    std::shared_ptr<CContentMapper> ptrNewMapper = MakeNoThrow<CContentMapper>();
    if (!ptrNewMapper)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    // Without auto-mount the manager's own map from mount point to snapshot is the mapping table,
    // and no share has to be translated.
    if (!m_job.bAutoMount)
    {
        ptrNewMapper->SetMappingTable(m_ptrManager->GetSnapshotMountMap());
        ptrContentMapper = ptrNewMapper;
        return CZuError::Success();
    }
    // With auto-mount the scan paths are local mount paths, which the manager's map does not know.
    // The table is therefore rebuilt with local paths as keys and snapshot paths as values.
    std::map<std::string, std::string> mapNew;
    error = MapSharesToSnapshots(listDiscoveredPaths, mapNew);
    if (error.IsError())
        return error.Push(FXLOC);
    ptrNewMapper->SetMappingTable(mapNew);
    ptrContentMapper = ptrNewMapper;
    return CZuError::Success();
}

CZuError CFileServerSharePreparation::RemovePreviousLists()
{
    // The first file that cannot be removed stops the job, since going on could mix old and new
    // lists.
    for (const std::string* pFile : {&m_strSnapInfoFile, &m_strSnapMapFile, &m_strRenameList})
    {
        CZuError error = FXFile::DeleteMatchingFiles(*pFile, 0);
        if (error.IsError())
            return error.Push(FXLOC, "Cannot remove the previous job's [%s]", pFile->c_str());
    }
    return CZuError::Success();
}

CZuError CFileServerSharePreparation::SetupSnapshotJob(const ContentMapperAPIPtr& ptrContentMapper)
{
    LOG(0, "Clientid [%lu], appid [%lu], currentjob [%lld], previousjobid[ %lld]", (unsigned long)m_job.uClientId,
        (unsigned long)m_job.uAppId, (long long)m_job.llJobId, (long long)m_job.llPreviousJobId);
    LOG(1, "SnapInfoFile[%s], SnapMapInfoFile[%s]", m_strSnapInfoFile.c_str(), m_strSnapMapFile.c_str());
    // The current mapper goes along only for auto-mounted shares. Otherwise the manager gets an
    // empty pointer, even when the caller has a mapper.
    CZuError error = m_ptrManager->SetupSnapshotJob(m_job.strResultsFolder, m_strSnapInfoFile, m_strSnapMapFile, m_job.strUser,
                                                    m_job.strPassword, m_job.strUrl, m_job.llJobId, m_job.llPreviousJobId,
                                                    m_job.llLastFullJobId, m_job.llLastIncrJobId, m_job.llLastSynthFullJobId,
                                                    m_job.uClientId, m_job.uAppId,
                                                    m_job.bAutoMount ? ptrContentMapper : ContentMapperAPIPtr());
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CFileServerSharePreparation::MountPointsToSnap(const std::list<std::string>& listScanPaths,
                                                        const std::list<std::string>& listDiscoveredPaths,
                                                        const ContentMapperAPIPtr& ptrContentMapper,
                                                        std::list<std::string>& listMountPoints)
{
    // Here the scan paths themselves lie on the volumes to snap, so the mount table and the
    // discovered paths are not used.
    if (!m_job.bAutoMount)
        return ListMountPoints(listScanPaths, listMountPoints);

    // Auto-mount: the shares were mounted on this client; the content mapper maps each local
    // mount path to its source share.
    if (ptrContentMapper)
        m_mapCurrent = ptrContentMapper->GetMappingTable();
    // Collects source volumes instead of local paths, because the snapshot is taken of the source.
    // Duplicates are allowed here, as ListMountPoints drops them.
    std::list<std::string> listSourceVolumes;
    for (const std::string& strPath : listDiscoveredPaths)
    {
        if (CFilterTerm::IsWildcardItem(strPath))
        {
            // The matches are stored under the wildcard path so that the later mapping goes
            // through the same shares. Clearing first keeps a path listed twice from adding its
            // entries twice.
            MountEntries& vecEntries = m_mapWildcardEntries[strPath];
            vecEntries.clear();
            CZuError error = MountEntriesUnderWildcard(strPath, m_mapCurrent, vecEntries);
            if (error.IsError())
                return error.Push(FXLOC);
            for (const auto& entry : vecEntries)
                listSourceVolumes.push_back(entry.second);
            continue;
        }
        const std::string strLocal = WithTrailingDelimiter(strPath);
        // Looked up with find so that a missing share adds no empty entry to the table. An entry
        // with an empty source counts as missing.
        auto found = m_mapCurrent.find(strLocal);
        if (found == m_mapCurrent.end() || found->second.empty())
        {
            // Scanning an unmapped share would read the wrong place: report it instead.
            LOG(-1, "Share [%s] has no source volume in the mount table; it is not backed up", strPath.c_str());
            ReportShareNotProcessed(strPath, m_job.llJobId);
            // Remembered under the path as discovered, so that MapSharesToSnapshots skips the
            // share and does not report it a second time.
            m_setUnmapped.insert(strPath);
            continue;
        }
        LOG(0, "SourceVolumeName=[%s] for LocalVolumeName=[%s", found->second.c_str(), strPath.c_str());
        listSourceVolumes.push_back(found->second);
    }
    return ListMountPoints(listSourceVolumes, listMountPoints);
}

// Joins two tables: local path to source volume from the mount table, and source volume to
// snapshot from the manager. With "/mnt/a/" on "srv:/share/" and "srv:/share" mounted at
// "/snap/1", the result maps "/mnt/a/" to "/snap/1". It depends on the members filled by
// MountPointsToSnap and on snapshots that are already mounted.
CZuError CFileServerSharePreparation::MapSharesToSnapshots(const std::list<std::string>& listDiscoveredPaths,
                                                           std::map<std::string, std::string>& mapNew)
{
    const std::map<std::string, std::string> mapSnapshots = m_ptrManager->GetSnapshotMountMap();
    std::map<std::string, std::string> mapSourceVolumes;
    // ListMountPoints passed the volumes on without a trailing delimiter, so the last character is
    // dropped before the lookup. An empty result means that no snapshot is mounted for the volume.
    auto snapshotOf = [&mapSnapshots](const std::string& strSourceVolume) {
        auto found = mapSnapshots.find(WithoutLastCharacter(strSourceVolume));
        return found == mapSnapshots.end() ? std::string() : found->second;
    };
    for (const std::string& strPath : listDiscoveredPaths)
    {
        if (CFilterTerm::IsWildcardItem(strPath))
        {
            // Each share under the wildcard is judged alone: one without a snapshot is reported by
            // its own local path and the others stay in the backup.
            for (const auto& entry : m_mapWildcardEntries[strPath])
            {
                const std::string strSnapshot = snapshotOf(entry.second);
                if (strSnapshot.empty())
                {
                    LOG(-1, "No snapshot mounted for source volume [%s] of [%s]; it is left out", entry.second.c_str(),
                        entry.first.c_str());
                    ReportShareNotProcessed(entry.first, m_job.llJobId);
                    continue;
                }
                mapNew[entry.first] = strSnapshot;
                mapSourceVolumes[entry.first] = entry.second;
            }
            continue;
        }
        if (m_setUnmapped.count(strPath))
            continue;
        const std::string strLocal = WithTrailingDelimiter(strPath);
        // The key is known to exist, because shares without an entry were put in the unmapped set
        // and skipped above.
        const std::string strValue = m_mapCurrent[strLocal];
        const std::string strShortened = WithoutLastCharacter(strValue);
        const std::string strSnapshot = snapshotOf(strValue);
        LOG(0, "LocalVolume[%s] SrourceVolume[%s] tmpstr[%s] SnapLocalPath[%s]", strLocal.c_str(), strValue.c_str(),
            strShortened.c_str(), strSnapshot.c_str());
        if (strSnapshot.empty())
        {
            LOG(-1, "No snapshot mounted for source volume [%s] of [%s]; it is left out", strValue.c_str(), strPath.c_str());
            ReportShareNotProcessed(strPath, m_job.llJobId);
            continue;
        }
        mapNew[strLocal] = strSnapshot;
        mapSourceVolumes[strPath] = strValue;
    }

    // The snapshot-map file maps mount points, not the shares of the mount table: later phases
    // take the content maps instead, and must not find that file.
    CZuError error = FXFile::DeleteMatchingFiles(m_strSnapMapFile, 0);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot remove [%s]", m_strSnapMapFile.c_str());
    // The manager gets the maps after the old file is gone. If this fails, Run returns the error
    // and does not install the new table.
    error = m_ptrManager->SetContentMaps(mapNew, mapSourceVolumes);
    if (error.IsError())
        return error.Push(FXLOC, "Failed to hand the content maps to the file-server manager");
    return CZuError::Success();
}

// Appends each volume once, in order of first appearance: three paths of which two lie on one
// volume give two mount points. The first path whose volume cannot be found fails the whole call.
CZuError CFileServerSharePreparation::ListMountPoints(const std::list<std::string>& listScanPaths,
                                                      std::list<std::string>& listMountPoints)
{
    std::string strAdded;
    for (const std::string& strScanPath : listScanPaths)
    {
        LOG(0, "Scan path[%s]", strScanPath.c_str());
        std::string strPath = strScanPath;
        // A pattern is no real path, so its volume is looked up through its fixed leading part.
        if (CFilterTerm::IsWildcardItem(strScanPath))
        {
            CZuError error = WildcardVolumePath(strScanPath, strPath);
            if (error.IsError())
                return error.Push(FXLOC);
        }
        std::string strMountPoint;
        CZuError error = FXPath::QDGetVolumeNameForVolumeMountPoint(strPath, strMountPoint);
        if (error.IsError())
            return error.Push(FXLOC);
        // Done before the comparison, so that the same volume with and without a trailing
        // delimiter counts as one. MapSharesToSnapshots relies on this form as well.
        FXPath::RemoveTrailingDelimiter(strMountPoint);
        bool bKnown = false;
        for (const std::string& strKnown : listMountPoints)
            bKnown = bKnown || strKnown == strMountPoint;
        if (!bKnown)
        {
            listMountPoints.push_back(strMountPoint);
            strAdded += strMountPoint + ", ";
        }
    }
    LOG(1, "List of Mount points to Snap %s", strAdded.c_str());
    return CZuError::Success();
}

// strPath is written only on success. A pattern with no fixed part resolves to "/", so the volume
// of the root directory is the one identified for it.
CZuError CFileServerSharePreparation::WildcardVolumePath(const std::string& strScanPath, std::string& strPath)
{
    std::string strPrefix;
    CZuError error = WildcardPrefix(strScanPath, strPrefix);
    if (error.IsError())
        return error.Push(FXLOC, "LoadRaw failed for wildcard scan path, ScanPath=%s", strScanPath.c_str());
    if (!strPrefix.empty())
        LOG(1, "Using filter prefix for wildcard scan path volume identification, ScanPath=%s, Prefix=%s",
            strScanPath.c_str(), strPrefix.c_str());
    strPath = strPrefix.empty() ? std::string("/") : strPrefix;
    return CZuError::Success();
}
