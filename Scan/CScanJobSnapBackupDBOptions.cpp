/*
 * Loads the common scanner settings and then, for one application type, replaces the stream count
 * in the same configuration bag. The application id text gives both the type, which decides
 * whether the database is asked at all, and the subclient, whose backpack holds the count. A
 * failed base load, an id that cannot be resolved or a missing bag fails the load; a missing or
 * unreadable stream count does not.
 */
#include "Scan/CScanJobSnapBackupDBOptions.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/SAPHANABackpack.h"
#include "Scan/SXScannerConfigurationBagId.h"

CScanJobSnapBackupDBOptions::CScanJobSnapBackupDBOptions() {}

CScanJobSnapBackupDBOptions::~CScanJobSnapBackupDBOptions() {}

CZuError CScanJobSnapBackupDBOptions::LoadConfiguration(const std::string& appIdText)
{
    CZuError error = CScannerOptions::LoadConfiguration(appIdText);
    if (error.IsError())
        return error.Push(FXLOC);
    ApplicationId applicationId(appIdText);
    if (int status = applicationId.getApplicationId())
        return FXErrorUtil::ErrorQDResult(FXLOC, status, "getApplicationId failed, ApplicationId=%s", appIdText.c_str());
    uint32_t uAppType = 0;
    if (int status = applicationId.getAppType(uAppType))
        return FXErrorUtil::ErrorQDResult(FXLOC, status, "getAppType failed, ApplicationId=%s, error=0x%X", appIdText.c_str(),
                                          unsigned(status));
    LOG(0, "ulAppType=%lu", static_cast<unsigned long>(uAppType));
    // Other application types leave here with the base settings untouched, before the bag is even
    // looked at.
    if (uAppType != kAppTypeSapHana)
        return CZuError::Success();
    CBagPtr ptrBag = GetConfigurationBag();
    if (!ptrBag)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "Bag is not initialized by ScannerOptions");
    const SAPHANABackpack backpack(applicationId.getSubclient());
    if (!backpack.IsSetUp())
    {
        LOG(0, "backpack not setup");
        // Written over the base loading's value, so a subclient without a backpack gets 4 streams
        // whatever was configured.
        SXScannerConfigurationBagId::idNumStreams.Write(*ptrBag, kDefaultStreams);
        return CZuError::Success();
    }
    int nStreams = 0;
    if (int status = backpack.getDataBackupStreams(nStreams, nullptr))
    {
        // A count that cannot be read is no count: the streams the base loading set stay.
        LOG(-1, "The database's data-backup stream count cannot be read (status %d); the configured streams stay", status);
        return CZuError::Success();
    }
    LOG(0, "numStreams=%d", nStreams);
    SXScannerConfigurationBagId::idNumStreams.Write(*ptrBag, int32_t(nStreams));
    return CZuError::Success();
}
