// CScanJobCallback: preparation of file-server shares: Nutanix snapshots mounted in place of the
// live shares, and the path lists that turn scan paths into mount points or shares.
#include <utility>
#include <vector>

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
#include "Scan/CFileNameFactory.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/SXScannerConfigurationBagId.h"

namespace
{
const char* const kSnapInfoFile = "nativeSnapInfo.qdf";
const char* const kSnapMapInfoFile = "nativeSnapMapInfo.qdf";
const char* const kRenameFileList = "NutanixRenameFileList.qdf";

void SetPendingCause(const CZuError& cause, int64_t llJobId)
{
    ISendEventInterfacePtr ptrEvents = ISendEventInterface::GetInstance();
    if (ptrEvents)
        ptrEvents->SetPendingCause(cause, llJobId);
    else
        LOG(-1, "No event interface installed; pending cause 0x%08X not set", FXErrorUtil::GetEventMessage(cause));
}

// The fixed leading part of a wildcard scan path ("/" when it has none).
CZuError WildcardPrefix(const std::string& strPath, std::string& strPrefix)
{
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

// The path that names the volume of a wildcard scan path: its fixed leading part, or "/".
CZuError WildcardVolumePath(const std::string& strScanPath, std::string& strPath)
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

// A share that is left out of the backup is reported to the job as not processed.
void ReportShareNotProcessed(const std::string& strShare, int64_t llJobId)
{
    CZuError cause = FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kScanErrors);
    cause << strShare.c_str();
    SetPendingCause(cause, llJobId);
}

std::string WithoutLastCharacter(const std::string& text)
{
    return text.empty() ? text : text.substr(0, text.size() - 1);
}

std::string WithTrailingDelimiter(const std::string& path)
{
    std::string result = path;
    if (result.empty() || result.back() != '/')
        result += '/';
    return result;
}
}  // namespace

CZuError CScanJobCallback::PrepareNutanixAFSBackup(std::list<std::string>& listScanPaths,
                                                   std::list<std::string>& listDiscoveredPaths,
                                                   ContentMapperAPIPtr& ptrContentMapper)
{
    if (!m_ptrScannerOptions)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "ScannerOptions not set");
    if (!m_ptrFileNameFactory)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "FileNameFactory not provided by %s", AsString().c_str());

    uint32_t uAppId = 0;
    SXScannerConfigurationBagId::idAppId.TryRead(GetOptionsBag(), uAppId);
    const uint32_t uClientId = uint32_t(SXScannerConfigurationBagId::idClientID.ReadOr(GetOptionsBag(), 0));
    int64_t llLastFullJobId = 0;
    int64_t llLastIncrJobId = 0;
    int64_t llLastSynthFullJobId = 0;
    int64_t llPreviousJobId = 0;
    if (m_uBackupLevel != 1)
    {
        SXScannerConfigurationBagId::idLastFullJobID.TryRead(GetOptionsBag(), llLastFullJobId);
        SXScannerConfigurationBagId::idLastIncrJobID.TryRead(GetOptionsBag(), llLastIncrJobId);
        SXScannerConfigurationBagId::idLastSynthFullJobID.TryRead(GetOptionsBag(), llLastSynthFullJobId);
        llPreviousJobId = GetPreviousJobId(llLastFullJobId, llLastIncrJobId, llLastSynthFullJobId);
    }

    std::shared_ptr<CNutanixAFSManagerBase> ptrManager;
    CZuError error = CNutanixAFSManagerBase::getInstance(ptrManager);
    if (error.IsError() || !ptrManager)
    {
        SetPendingCause(FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kNutanixManagerUnavailable), m_llJobId);
        if (!error.IsError())
            error = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kObjectNotFound, "Nutanix file-server manager not available");
        return error.Push(FXLOC);
    }

    const std::string strResultsFolder = m_ptrFileNameFactory->WorkUnitDirChangeFolder();
    std::string strSnapInfoFile = strResultsFolder;
    std::string strSnapMapFile = strResultsFolder;
    std::string strRenameList = strResultsFolder;
    FXPath::Append(strSnapInfoFile, kSnapInfoFile);
    FXPath::Append(strSnapMapFile, kSnapMapInfoFile);
    FXPath::Append(strRenameList, kRenameFileList);
    // The last job's snapshot lists must go: one left in place would be read as this job's.
    for (const std::string* pFile : {&strSnapInfoFile, &strSnapMapFile, &strRenameList})
    {
        error = FXFile::DeleteMatchingFiles(*pFile, 0);
        if (error.IsError())
            return error.Push(FXLOC, "Cannot remove the previous job's [%s]", pFile->c_str());
    }

    LOG(0, "Clientid [%lu], appid [%lu], currentjob [%lld], previousjobid[ %lld]", (unsigned long)uClientId,
        (unsigned long)uAppId, (long long)m_llJobId, (long long)llPreviousJobId);
    LOG(1, "SnapInfoFile[%s], SnapMapInfoFile[%s]", strSnapInfoFile.c_str(), strSnapMapFile.c_str());

    std::string strUser;
    std::string strPassword;
    std::string strUrl;
    bool bAutoMount = false;
    SXScannerConfigurationBagId::idNutanixRestAPIUser.TryRead(GetOptionsBag(), strUser);
    SXScannerConfigurationBagId::idNutanixRestAPIPassword.TryRead(GetOptionsBag(), strPassword);
    SXScannerConfigurationBagId::idNutanixRestAPIURL.TryRead(GetOptionsBag(), strUrl);
    SXScannerConfigurationBagId::idAutoMountRequired.TryRead(GetOptionsBag(), bAutoMount);

    error = ptrManager->SetupSnapshotJob(strResultsFolder, strSnapInfoFile, strSnapMapFile, strUser, strPassword, strUrl,
                                         m_llJobId, llPreviousJobId, llLastFullJobId, llLastIncrJobId,
                                         llLastSynthFullJobId, uClientId, uAppId,
                                         bAutoMount ? ptrContentMapper : ContentMapperAPIPtr());
    if (error.IsError())
        return error.Push(FXLOC);

    // Auto-mount: the shares were mounted on this client; the content mapper maps each local
    // mount path to its source share.
    std::map<std::string, std::string> mapCurrent;
    std::set<std::string> setUnmapped;
    // The mount-table entries under each wildcard scan path, read once for both passes below.
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> mapWildcardEntries;
    std::list<std::string> listMountPoints;
    if (!bAutoMount)
    {
        error = GetListOfMountPoints(listScanPaths, listMountPoints);
    }
    else
    {
        if (ptrContentMapper)
            mapCurrent = ptrContentMapper->GetMappingTable();
        std::list<std::string> listSourceVolumes;
        for (const std::string& strPath : listDiscoveredPaths)
        {
            if (CFilterTerm::IsWildcardItem(strPath))
            {
                std::vector<std::pair<std::string, std::string>>& vecEntries = mapWildcardEntries[strPath];
                vecEntries.clear();
                error = MountEntriesUnderWildcard(strPath, mapCurrent, vecEntries);
                if (error.IsError())
                    return error.Push(FXLOC);
                for (const auto& entry : vecEntries)
                    listSourceVolumes.push_back(entry.second);
                continue;
            }
            const std::string strLocal = WithTrailingDelimiter(strPath);
            auto found = mapCurrent.find(strLocal);
            if (found == mapCurrent.end() || found->second.empty())
            {
                // Scanning an unmapped share would read the wrong place: report it instead.
                LOG(-1, "Share [%s] has no source volume in the mount table; it is not backed up", strPath.c_str());
                ReportShareNotProcessed(strPath, m_llJobId);
                setUnmapped.insert(strPath);
                continue;
            }
            LOG(0, "SourceVolumeName=[%s] for LocalVolumeName=[%s", found->second.c_str(), strPath.c_str());
            listSourceVolumes.push_back(found->second);
        }
        error = GetListOfMountPoints(listSourceVolumes, listMountPoints);
    }
    if (error.IsError())
        return error.Push(FXLOC);

    error = ptrManager->CreateAndMountSnapshots(listMountPoints);
    if (error.IsError())
    {
        LOG(-1, "Create and mount snap failed, error=%s", error.AsString(eErrorOutputText).c_str());
        return error.Push(FXLOC);
    }

    std::shared_ptr<CContentMapper> ptrNewMapper = MakeNoThrow<CContentMapper>();
    if (!ptrNewMapper)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);

    if (!bAutoMount)
    {
        ptrNewMapper->SetMappingTable(ptrManager->GetSnapshotMountMap());
        ptrContentMapper = ptrNewMapper;
        return CZuError::Success();
    }

    const std::map<std::string, std::string> mapSnapshots = ptrManager->GetSnapshotMountMap();
    std::map<std::string, std::string> mapNew;
    std::map<std::string, std::string> mapSourceVolumes;
    auto snapshotOf = [&mapSnapshots](const std::string& strSourceVolume) {
        auto found = mapSnapshots.find(WithoutLastCharacter(strSourceVolume));
        return found == mapSnapshots.end() ? std::string() : found->second;
    };
    for (const std::string& strPath : listDiscoveredPaths)
    {
        if (CFilterTerm::IsWildcardItem(strPath))
        {
            for (const auto& entry : mapWildcardEntries[strPath])
            {
                const std::string strSnapshot = snapshotOf(entry.second);
                if (strSnapshot.empty())
                {
                    LOG(-1, "No snapshot mounted for source volume [%s] of [%s]; it is left out", entry.second.c_str(),
                        entry.first.c_str());
                    ReportShareNotProcessed(entry.first, m_llJobId);
                    continue;
                }
                mapNew[entry.first] = strSnapshot;
                mapSourceVolumes[entry.first] = entry.second;
            }
            continue;
        }
        if (setUnmapped.count(strPath))
            continue;
        const std::string strLocal = WithTrailingDelimiter(strPath);
        const std::string strValue = mapCurrent[strLocal];
        const std::string strShortened = WithoutLastCharacter(strValue);
        const std::string strSnapshot = snapshotOf(strValue);
        LOG(0, "LocalVolume[%s] SrourceVolume[%s] tmpstr[%s] SnapLocalPath[%s]", strLocal.c_str(), strValue.c_str(),
            strShortened.c_str(), strSnapshot.c_str());
        if (strSnapshot.empty())
        {
            LOG(-1, "No snapshot mounted for source volume [%s] of [%s]; it is left out", strValue.c_str(),
                strPath.c_str());
            ReportShareNotProcessed(strPath, m_llJobId);
            continue;
        }
        mapNew[strLocal] = strSnapshot;
        mapSourceVolumes[strPath] = strValue;
    }

    // The snapshot-map file maps mount points, not the shares of the mount table: later phases
    // take the content maps instead, and must not find that file.
    error = FXFile::DeleteMatchingFiles(strSnapMapFile, 0);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot remove [%s]", strSnapMapFile.c_str());
    error = ptrManager->SetContentMaps(mapNew, mapSourceVolumes);
    if (error.IsError())
        return error.Push(FXLOC, "Failed to hand the content maps to the file-server manager");
    ptrNewMapper->SetMappingTable(mapNew);
    ptrContentMapper = ptrNewMapper;
    return CZuError::Success();
}

CZuError CScanJobCallback::GetListOfMountPoints(const std::list<std::string>& listScanPaths,
                                                std::list<std::string>& listMountPoints)
{
    std::string strAdded;
    for (const std::string& strScanPath : listScanPaths)
    {
        LOG(0, "Scan path[%s]", strScanPath.c_str());
        std::string strPath = strScanPath;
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

CZuError CScanJobCallback::PrepareFileServerScan(std::list<std::string>& /*listScanPaths*/,
                                                 std::list<std::string>& /*listDiscoveredPaths*/,
                                                 ContentMapperAPIPtr& /*ptrContentMapper*/,
                                                 const std::list<std::string>& /*listFirst*/,
                                                 const std::list<std::string>& /*listSecond*/)
{
    return CZuError::Success();
}

CZuError CScanJobCallback::ProcessFileServerShareList(const std::list<std::string>& listScanPaths,
                                                      std::set<std::string>& setShares,
                                                      std::map<std::string, std::list<std::string>>& mapSharePaths)
{
    for (const std::string& strScanPath : listScanPaths)
    {
        std::string strShare = strScanPath;
        if (CFilterTerm::IsWildcardItem(strScanPath))
        {
            CZuError error = WildcardVolumePath(strScanPath, strShare);
            if (error.IsError())
                return error.Push(FXLOC);
            FXPath::RemoveTrailingDelimiter(strShare);
        }
        LOG(2, "Scan path[%s]", strShare.c_str());
        setShares.insert(strShare);
        mapSharePaths[strShare].push_back(strScanPath);
    }
    LOG(2, "[%zu] scan path were converted to [%zu] mount/volume path.", listScanPaths.size(), setShares.size());
    return CZuError::Success();
}

CZuError CScanJobCallback::RepopulateFileServerContentMap(ContentMapperAPIPtr& /*ptrContentMapper*/)
{
    return CZuError::Success();
}

CZuError CScanJobCallback::DeleteSnapshotsForShares(const std::list<std::string>& /*listShares*/)
{
    return CZuError::Success();
}
