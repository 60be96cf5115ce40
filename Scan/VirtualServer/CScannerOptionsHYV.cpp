#include "Scan/VirtualServer/CScannerOptionsHYV.h"

#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/QDClient.h"
#include "Scan/CBagJobType.h"
#include "Scan/SXScannerConfigurationBagId.h"

namespace Id = SXScannerConfigurationBagId;

CScannerOptionsHYV::CScannerOptionsHYV() {}

CScannerOptionsHYV::~CScannerOptionsHYV() {}

CZuError CScannerOptionsHYV::LoadConfiguration(const std::string& /*appIdText*/)
{
    CBagPtr bag = GetConfigurationBag();
    if (!bag)
        return CZuError::Success();
    bag->Write(Id::idTrueUpEnabled, false);
    LOG(0, "True-Up is disabled for this scan ");
    bag->Write(Id::idDataClassificationScanner, false);
    LOG(0, "Data Classification is disabled");
    bag->Write(Id::idNumStreams, int32_t(1));
    LOG(0, "Number of Streams Configured : [%d]", 1);
    bag->Write(Id::idIncludeEmptyFoldersInIncrementalBackup, false);
    bag->Write(Id::idLaptopClient, false);
    bag->Write(Id::idUseMTime, true);
    LOG(0, "Use MTime : YES");
    bag->Write(Id::idUseCTime, true);
    LOG(0, "Use CTime : YES");
    bag->Write(Id::idHardLinkEnable, false);
    LOG(0, "Hardlink optimized backup feature is disabled");
    bag->Write(Id::idProcessTopLevelContent, true);
    bag->Write(Id::idIndexV2, true);
    bag->Write(Id::idIncrImageMode, true);
    LOG(0, "Enabling incremental image mode for IndexV2");
    bag->Write(Id::idEnhancedSymbolicLinkIdentification, false);
    bag->Write(Id::idFollowSymLink, false);
    LOG(0, "Follow symbolic links path is disabled");
    bag->Write(Id::idLongPathFlag, true);
    LOG(0, "Long Paths are supported in this scan");
    CBagJobType::Write(*bag, EScanJobType(EScanJobType::eFileSystemSnapCatalogFallback));
    bag->Write(Id::idEnableFolderLevelMultithread, true);
    LOG(0, "Enable Folder Level Multithread : YES");
    return CZuError::Success();
}

CZuError CScannerOptionsHYV::GetClientID(const std::string& appIdText)
{
    ApplicationId appId(appIdText);
    QDClient* pClient = appId.getClient();
    if (!pClient)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "getClient failed");
    uint64_t ullClientId = 0;
    if (pClient->getClientId(ullClientId) != 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Failed to fetch client ID");
    LOG(0, "Client ID - %lu", (unsigned long)ullClientId);
    CBagPtr bag = GetConfigurationBag();
    if (bag)
        bag->Write(Id::idClientID, ullClientId);
    return CZuError::Success();
}
