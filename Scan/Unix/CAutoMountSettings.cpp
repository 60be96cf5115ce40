/*
 * Holds what a scan step needs to auto-mount file shares, read once from the configuration bag.
 * ForStep is the entry: it checks the inputs and creates the object only when auto-mounting is
 * required. The object then composes mount paths, creates mount folders, records mounted shares in
 * memory and in the map file, and releases the mounts of earlier runs. The mounting itself is not
 * done here.
 */
#include "Scan/Unix/CAutoMountSettings.h"

#include <unistd.h>

#include <cerrno>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Platform/Services/GetObjectGuid.h"
#include "Scan/CBagJobType.h"
#include "Scan/CScannerOptions.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Unix/CUnixFileNameFactory.h"
#include "Scan/Unix/FileShareAutoMount.h"

using namespace SXScannerConfigurationBagId;

namespace
{
// Shared by the folder names and the prefixes: if the two used different kinds,
// ReleaseEarlierMounts would look for other names than MakeMountFolder creates.
const int kMountKind = 2;
}  // namespace

// Success does not imply settings: when auto-mounting is not required, the result is success with
// a null ptrSettings, so callers must test the pointer as well as the error.
CZuError CAutoMountSettings::ForStep(const std::shared_ptr<CScannerOptions>& ptrOptions,
                                     const std::shared_ptr<CFileNameFactory>& ptrFactory, uint32_t uMissingBagError,
                                     const char* pszMissingBag, std::unique_ptr<CAutoMountSettings>& ptrSettings)
{
    // Cleared first, so that no error return leaves settings of an earlier call with the caller.
    ptrSettings.reset();
    if (!ptrOptions)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Scanner Options are NULL");
    CBagPtr ptrBag = ptrOptions->GetConfigurationBag();
    // The caller chooses the code and text for a missing bag, so each step can report it in its
    // own terms.
    if (!ptrBag)
        return FXErrorUtil::ErrorWin32(FXLOC, uMissingBagError, "%s", pszMissingBag);
    bool bRequired = false;
    idAutoMountRequired.TryRead(*ptrBag, bRequired);
    if (!bRequired)
        return CZuError::Success();
    std::shared_ptr<CUnixFileNameFactory> ptrUnixFactory = std::dynamic_pointer_cast<CUnixFileNameFactory>(ptrFactory);
    if (!ptrUnixFactory)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Dynamic cast failed CFileNameFactory->CUnixFileNameFactory");
    ptrSettings.reset(new CAutoMountSettings(ptrBag, ptrUnixFactory));
    return CZuError::Success();
}

// Dereferences the bag at once, so it must not be null; ForStep has checked that.
CAutoMountSettings::CAutoMountSettings(const CBagPtr& ptrBag, const std::shared_ptr<CUnixFileNameFactory>& ptrFactory)
    : m_ptrBag(ptrBag),
      m_ptrFactory(ptrFactory),
      m_ullRealmsetId(ReadDeploymentId(*ptrBag)),
      m_ullAppId(0),
      m_uJobType(CBagJobType::ReadNumber(*ptrBag)),
      m_nClientAppType(0),
      m_bKeepAccessTime(false),
      m_bKeepAccessTimeSetting(false)
{
    idAppId.TryRead(*ptrBag, m_ullAppId);
    idFileShareAutoMountOptions.TryRead(*ptrBag, m_strOptions);
    idClientAppType.TryRead(*ptrBag, m_nClientAppType);
    idPreserveATime.TryRead(*ptrBag, m_bKeepAccessTime);
    idPreserveATimeThroughRegKey.TryRead(*ptrBag, m_bKeepAccessTimeSetting);
    int32_t nDistributedType = 0;
    idDistributedAppType.TryRead(*ptrBag, nDistributedType);
    // An absent key leaves the type at 0, which, like every number not listed here, gives an empty
    // file-system type.
    m_strFsType = nDistributedType == 3 ? "gpfs" : nDistributedType == 11 ? "fuse.glusterfs"
                                                 : nDistributedType == 13 ? "lustre" : "";
}

// The job's own key wins over the options key, even when its value is 0. With 7 and 9 the result
// is 7 and the difference is logged; with only the options key at 9 the result is 9.
uint64_t CAutoMountSettings::ReadDeploymentId(const CBag& bag)
{
    uint64_t ullJobId = 0;
    uint64_t ullOptionsId = 0;
    const bool bJobKey = !idRealmsetId.Read(bag, ullJobId).IsError();
    const bool bOptionsKey = !idOptionsRealmsetId.Read(bag, ullOptionsId).IsError();
    if (bJobKey && bOptionsKey && ullJobId != ullOptionsId)
        LOG(-1, "Deployment ids differ: [%s] %llu, [%s] %llu; auto-mounts are named with %llu", idRealmsetId.Text(),
            (unsigned long long)ullJobId, idOptionsRealmsetId.Text(), (unsigned long long)ullOptionsId,
            (unsigned long long)ullJobId);
    return bJobKey ? ullJobId : ullOptionsId;
}

std::string CAutoMountSettings::Root() const { return m_ptrFactory->FileShareAutoMountPath(); }

std::string CAutoMountSettings::MapFile() const { return m_ptrFactory->FileShareAutoMountMapInfo(); }

// Gives the bare name prefix from a bag alone, without a settings object. It must use the same
// kind and ids as PrefixPath, or the two would describe different mounts.
std::string CAutoMountSettings::MountNamePrefix(const CBag& bag)
{
    uint64_t ullAppId = 0;
    idAppId.TryRead(bag, ullAppId);
    return FileShareAutoMount::getMountFilenamePrefix(kMountKind, ReadDeploymentId(bag), ullAppId);
}

// The prefix takes no job id, unlike the full folder name, so it can cover the mounts of earlier
// jobs with the same deployment and application ids.
std::string CAutoMountSettings::PrefixPath() const
{
    std::string strPath = Root();
    FXPath::Append(strPath, FileShareAutoMount::getMountFilenamePrefix(kMountKind, m_ullRealmsetId, m_ullAppId), 0);
    return strPath;
}

CZuError CAutoMountSettings::MakeMountFolder(int64_t llJobId, const std::string& strScanForm, const std::string& strShare,
                                             std::string& strFolder) const
{
    // Stays empty on every error and is set only once the folder exists.
    strFolder.clear();
    std::string strGuid;
    // The folder name is derived from the scan form of the share, while strShare serves only the
    // log line below.
    CZuError error = GetObjectGuid(strScanForm, 0, '/', strGuid);
    if (error.IsError())
        return error.Push(FXLOC, "No mount folder can be named for share [%s]", strScanForm.c_str());
    std::string strPath = Root();
    FXPath::Append(strPath, FileShareAutoMount::getMountFilename(kMountKind, m_ullRealmsetId, m_ullAppId, llJobId, strGuid), 0);
    LOG(5, "will be mounting to [%s]", strPath.c_str());
    // A folder that already exists is used as it is.
    if (!FXPath::DoesPathExist(strPath))
    {
        LOG(3, "Creating auto mount path[%s] for source path[%s]", strPath.c_str(), strShare.c_str());
        error = FXFile::CreateFoldersIteratively(strPath);
        if (error.IsError())
            return error.Push(FXLOC);
    }
    strFolder = strPath;
    return CZuError::Success();
}

CZuError CAutoMountSettings::ShareNotMountedEvent(const std::string& /*strServer*/, const std::string& strText)
{
    CZuError event = FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kShareNotMounted);
    event << strText.c_str();
    return event;
}

void CAutoMountSettings::LogMountFailure(const std::string& strScan, const std::string& strShare, const std::string& strFolder,
                                         const std::string& strFsType, const std::string& strOptions, const CZuError& error)
{
    LOG(-1, "Failed to mount content [%s] as share [%s] to path [%s] as [%s] with options [%s], Error: [%s]", strScan.c_str(),
        strShare.c_str(), strFolder.c_str(), strFsType.c_str(), strOptions.c_str(), error.AsString().c_str());
}

// The in-memory mapping is made first and stands even if the map file cannot be updated; that
// failure is only logged. A second call for the same content replaces its entry.
void CAutoMountSettings::MapMountedShare(ContentMapperAPI::Map& mapShares, const std::string& strScan,
                                         const std::string& strShare, const std::string& strFolder,
                                         const std::string& strOptions, const std::string& strLocal) const
{
    mapShares[strScan] = strFolder;
    CZuError error = FileShareAutoMount::updateFileShareConfigInfo(MapFile(), strScan, strOptions, strLocal);
    if (error.IsError())
        LOG(-1, "Failed to update Auto Mount Share Mapping Config File for content [%s] as share [%s] with options [%s] "
                "with mount path [%s]: %s",
            strScan.c_str(), strShare.c_str(), strOptions.c_str(), strLocal.c_str(), error.AsString().c_str());
}

// Best effort: the map file is removed even if some mounts could not be released, and nothing is
// reported to the caller.
void CAutoMountSettings::ReleaseEarlierMounts(bool bQuietWhenMissing) const
{
    CZuError error = FileShareAutoMount::unmountAllWithPrefix(PrefixPath());
    if (error.IsError())
        LOG(1, "Earlier auto-mounts not all released: %s", error.AsString().c_str());
    const std::string strMapFile = MapFile();
    // errno is read directly after the failed unlink, before another call can change it. With
    // bQuietWhenMissing set, a file that was never there is not logged; other failures are.
    if (unlink(strMapFile.c_str()) != 0 && !(bQuietWhenMissing && errno == ENOENT))
        LOG(-1, "unlink(%s) failed", strMapFile.c_str());
}

// The return value tells whether the option could be read, and bSnapshotOnly carries its value, so
// callers can tell an absent option from one set to false.
bool CAutoMountSettings::ReadSnapshotOnly(bool& bSnapshotOnly) const
{
    return !idFileServerSnapBackupFromSnapshotOnly.Read(*m_ptrBag, bSnapshotOnly).IsError();
}
