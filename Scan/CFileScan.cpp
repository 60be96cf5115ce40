#include "Scan/CFileScan.h"

#include <string>

#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/CArguments.h"
#include "Platform/Config/CCommandLineArguments.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/Config/shouldUseIndexingV2.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Scan/CScanJobFactory.h"
#include "Scan/CScannerOptions.h"
#include "Scan/SXScannerConfigurationBagId.h"

CFileScan::CFileScan(std::shared_ptr<CCommandLineArguments> ptrArgs) : m_ptrArgs(ptrArgs)
{
}

CFileScan::~CFileScan()
{
}

CZuError CFileScan::Process(std::shared_ptr<CScanJobFactory> /*ptrFactory*/)
{
    return FXErrorUtil::ErrorWin32(FXLOC, 120, "CFileScan::Process not built yet (subsystem 1)");
}

bool CFileScan::UnSupportedType(EScanJobType type)
{
    switch (EScanJobType::ENUM(type))
    {
    case EScanJobType::eBackupSetJob:
    case EScanJobType::eReplicationPair:
    case EScanJobType::eFileSyncClient:
    case EScanJobType::eArchivingSynthFull:
        return true;
    case EScanJobType::eSnapDiffCatalog:
    {
        QDPlatformInfo info;
        std::string strValue;
        info.getString("FileSystemAgent", "sEnableV1ScanForSnapDiff", strValue);
        if (!strValue.empty() && (strValue[0] == 'y' || strValue[0] == 'Y'))
        {
            LOG(0, "Additional setting sEnableV1ScanForSnapDiff to enable V1 scan in present");
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

bool CFileScan::AllowToRunNewScanIndexV1(EScanJobType type)
{
    if (type.IsSelected(EScanJobType::eIndexV1Admitted))
        return true;

    std::string strAppId;
    uint32_t uRealmsetId = 0;
    uint32_t uAppNumber = 0;
    CZuError error = CArguments::GetApplicationId(m_ptrArgs, strAppId, uRealmsetId, uAppNumber);
    if (error.IsError())
    {
        LOG(0, "%s, will not allow to run new scan if IndexV2 is not in use", error.AsString(eErrorOutputText).c_str());
        return false;
    }

    ApplicationId appId(strAppId);
    int status = appId.getApplicationId();
    if (status != 0)
    {
        LOG(0, "getApplicationId failed, ApplicationId=%s, error=0x%X, will not allow to run new scan if IndexV2 is not in use",
            strAppId.c_str(), unsigned(status));
        return false;
    }
    uint64_t ulAppType = 0;
    status = appId.getAppType(ulAppType);
    if (status != 0)
    {
        LOG(0, "getAppType failed, ApplicationId=%s, error=0x%X, will not allow to run new scan if IndexV2 is not in use",
            strAppId.c_str(), unsigned(status));
        return false;
    }
    switch (ulAppType)
    {
    case 5: case 22: case 38: case 80: case 104: case 106: case 125: case 1000:
        return true;
    default:
        return false;
    }
}

bool CFileScan::IsIndexV2()
{
    std::string strAppId;
    uint32_t uRealmsetId = 2;
    uint32_t uAppNumber = 0;
    CZuError error = CArguments::GetApplicationId(m_ptrArgs, strAppId, uRealmsetId, uAppNumber);
    if (error.IsError())
    {
        LOG(-1, "Failed to get (RealmsetId, AppId) from command line, error=[%s]", error.AsString(eErrorOutputText).c_str());
        LOG(-1, "Will default to IndexV2 disabled");
        return false;
    }
    bool bIndexV2 = false;
    if (shouldUseIndexingV2(uint64_t(uRealmsetId), int32_t(uAppNumber), bIndexV2) != 0)
        LOG(-1, "Failed to check if IndexV2 is enabled");
    return bIndexV2;
}

bool CFileScan::IsFileServerScan(int32_t nClientAppType)
{
    return nClientAppType == 2 || nClientAppType == 3 || nClientAppType == 5 || nClientAppType == 10;
}

bool CFileScan::IsDistributedClusterScan(int32_t nDistributedAppType)
{
    return nDistributedAppType == 11 || nDistributedAppType == 13;
}

bool CFileScan::IsTrueUpArgumentRequired(std::shared_ptr<CScannerOptions> ptrOptions)
{
    bool bTrueUpQualified = false;
    int32_t nDistributedAppType = 0;
    int32_t nClientAppType = 0;
    CBagPtr ptrBag = ptrOptions ? ptrOptions->GetConfigurationBag() : CBagPtr();
    if (ptrBag)
    {
        ptrBag->Read("SC:TrueUpQualified", bTrueUpQualified);
        ptrBag->Read(SXScannerConfigurationBagId::idDistributedAppType, nDistributedAppType);
        ptrBag->Read(SXScannerConfigurationBagId::idClientAppType, nClientAppType);
    }
    return bTrueUpQualified && (IsFileServerScan(nClientAppType) || IsDistributedClusterScan(nDistributedAppType));
}
