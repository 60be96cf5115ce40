#include "Scan/Unix/CAutoMountSettings.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Platform/Services/GetObjectGuid.h"
#include "Scan/CBagJobType.h"
#include "Scan/CScannerOptions.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Unix/FileShareAutoMount.h"

using namespace SXScannerConfigurationBagId;

namespace
{
const int kMountKind = 2;
}  // namespace

CAutoMountSettings::CAutoMountSettings(const CBag& bag)
    : m_ullRealmsetId(ReadDeploymentId(bag)),
      m_ullAppId(0),
      m_uJobType(CBagJobType::ReadNumber(bag)),
      m_nClientAppType(0),
      m_bKeepAccessTime(false),
      m_bKeepAccessTimeSetting(false)
{
    bag.Read(idAppId, m_ullAppId);
    bag.Read(idFileShareAutoMountOptions, m_strOptions);
    bag.Read(idClientAppType, m_nClientAppType);
    bag.Read(idPreserveATime, m_bKeepAccessTime);
    bag.Read(idPreserveATimeThroughRegKey, m_bKeepAccessTimeSetting);
    int32_t nDistributedType = 0;
    bag.Read(idDistributedAppType, nDistributedType);
    m_strFsType = nDistributedType == 3 ? "gpfs" : nDistributedType == 11 ? "fuse.glusterfs"
                                                 : nDistributedType == 13 ? "lustre" : "";
}

CZuError CAutoMountSettings::GetBag(const std::shared_ptr<CScannerOptions>& ptrOptions, uint32_t uMissingBag,
                                    const char* pszMissingBag, CBagPtr& ptrBag)
{
    if (!ptrOptions)
        return FXErrorUtil::ErrorWin32(FXLOC, 1627, "Scanner Options are NULL");
    ptrBag = ptrOptions->GetConfigurationBag();
    if (!ptrBag)
        return FXErrorUtil::ErrorWin32(FXLOC, uMissingBag, "%s", pszMissingBag);
    return CZuError::Success();
}

uint64_t CAutoMountSettings::ReadDeploymentId(const CBag& bag)
{
    uint64_t ullJobId = 0;
    uint64_t ullOptionsId = 0;
    const bool bJobKey = !bag.Read(idRealmsetId, ullJobId).IsError();
    const bool bOptionsKey = !bag.Read(idOptionsRealmsetId, ullOptionsId).IsError();
    if (bJobKey && bOptionsKey && ullJobId != ullOptionsId)
        LOG(-1, "Deployment ids differ: [%s] %llu, [%s] %llu; auto-mounts are named with %llu", idRealmsetId,
            (unsigned long long)ullJobId, idOptionsRealmsetId, (unsigned long long)ullOptionsId,
            (unsigned long long)ullJobId);
    return bJobKey ? ullJobId : ullOptionsId;
}

std::string CAutoMountSettings::PrefixPath(const std::string& strRoot) const
{
    std::string strPath = strRoot;
    FXPath::Append(strPath, FileShareAutoMount::getMountFilenamePrefix(kMountKind, m_ullRealmsetId, m_ullAppId), 0);
    return strPath;
}

std::string CAutoMountSettings::MountFolder(const std::string& strRoot, int64_t llJobId, const std::string& strScanForm) const
{
    std::string strGuid;
    if (GetObjectGuid(strScanForm, 0, '/', strGuid).IsError())
        return std::string();
    std::string strPath = strRoot;
    FXPath::Append(strPath, FileShareAutoMount::getMountFilename(kMountKind, m_ullRealmsetId, m_ullAppId, llJobId, strGuid), 0);
    return strPath;
}
