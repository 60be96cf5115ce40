#include "Scan/Lorestack/CLorestackScannerOptions.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/Subclient.h"
#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

CZuError CLorestackScannerOptions::LoadConfiguration(const std::string& appIdText)
{
    CZuError error = CScannerOptions::LoadConfiguration(appIdText);
    if (error.IsError())
        return error.Push(FXLOC);

    ApplicationIdPtr appId;
    error = CreateApplicationId(appIdText, appId);
    if (error.IsError())
        return error.Push(FXLOC);
    // A missing application shows in the subclient query that follows.
    const int nAppStatus = appId->getApplicationId();
    if (nAppStatus != 0)
        LOG(3, "getApplicationId answered %d", nAppStatus);
    Subclient* pSubclient = appId->getSubclient();
    if (!pSubclient)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "getSubclient failed");

    int nBackupTime = 0;
    if (pSubclient->getLastBackupStartTime(nBackupTime) != 0)
    {
        LOG(-1, "getBackupTime failed. Will use time 0");
        nBackupTime = 0;
    }
    idLorestackBackupRefTime.Write(*m_bag, int64_t(nBackupTime));
    // "appId" and "realmsetId" are written by the job after the loading; the callback's init
    // reads them, each with its own message when it is missing.
    return CZuError();
}
