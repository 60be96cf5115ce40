/*
 * Fills the configuration bag with constants, so two jobs with different application ids get the
 * same scan behaviour. The lookup of the client's numeric id is a separate path that
 * LoadConfiguration does not take. Both write to the bag from GetConfigurationBag and both return
 * success when there is none, so a caller that depends on the values must test the bag itself.
 */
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
    // Without a bag nothing is written or logged and the result is still success;
    // CScanJobHYV::Configure_PreConfig tests the bag after this call for that reason.
    if (!bag)
        return CZuError::Success();
    Id::idTrueUpEnabled.Write(*bag, false);
    LOG(0, "True-Up is disabled for this scan ");
    Id::idDataClassificationScanner.Write(*bag, false);
    LOG(0, "Data Classification is disabled");
    Id::idNumStreams.Write(*bag, int32_t(1));
    LOG(0, "Number of Streams Configured : [%d]", 1);
    Id::idIncludeEmptyFoldersInIncrementalBackup.Write(*bag, false);
    Id::idLaptopClient.Write(*bag, false);
    Id::idUseMTime.Write(*bag, true);
    LOG(0, "Use MTime : YES");
    Id::idUseCTime.Write(*bag, true);
    LOG(0, "Use CTime : YES");
    Id::idHardLinkEnable.Write(*bag, false);
    LOG(0, "Hardlink optimized backup feature is disabled");
    Id::idProcessTopLevelContent.Write(*bag, true);
    Id::idIndexV2.Write(*bag, true);
    Id::idIncrImageMode.Write(*bag, true);
    LOG(0, "Enabling incremental image mode for IndexV2");
    Id::idEnhancedSymbolicLinkIdentification.Write(*bag, false);
    Id::idFollowSymLink.Write(*bag, false);
    LOG(0, "Follow symbolic links path is disabled");
    Id::idLongPathFlag.Write(*bag, true);
    LOG(0, "Long Paths are supported in this scan");
    CBagJobType::Write(*bag, EScanJobType(EScanJobType::eFileSystemSnapCatalogFallback));
    Id::idEnableFolderLevelMultithread.Write(*bag, true);
    LOG(0, "Enable Folder Level Multithread : YES");
    return CZuError::Success();
}

// Resolves the application id text to a client object, then asks that object for its number.
// Either lookup failing returns kFunctionFailed before the bag is touched, and the second also
// keeps the underlying error as its cause.
CZuError CScannerOptionsHYV::GetClientID(const std::string& appIdText)
{
    ApplicationId appId(appIdText);
    QDClient* pClient = appId.getClient();
    if (!pClient)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "getClient failed");
    uint64_t ullClientId = 0;
    CZuError clientError = pClient->getClientId(ullClientId);
    if (clientError.IsError())
        return FXErrorUtil::ErrorWin32CausedBy(FXLOC, FXWin32::kFunctionFailed, clientError, "Failed to fetch client ID");
    LOG(0, "Client ID - %lu", (unsigned long)ullClientId);
    CBagPtr bag = GetConfigurationBag();
    // A missing bag is no error here: the id has then only been logged.
    if (bag)
        Id::idClientID.Write(*bag, ullClientId);
    return CZuError::Success();
}
