/*
 * Appends the block-level switches to the argument text that the base snapshot backup callback
 * builds for the next phase. The values come from the configuration bag of the scanner options. A
 * missing bag or an unreadable value falls back to zero or off, so only a failure in the base
 * class fails the call.
 */
#include "Scan/BlockLevel/CScanJobSnapBackupCallbackBlockLevel.h"

#include "Base/FXErrorUtil.h"
#include "Scan/CScannerOptions.h"
#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

CScanJobSnapBackupCallbackBlockLevel::CScanJobSnapBackupCallbackBlockLevel() {}

CScanJobSnapBackupCallbackBlockLevel::~CScanJobSnapBackupCallbackBlockLevel() {}

std::string CScanJobSnapBackupCallbackBlockLevel::AsString() const
{
    return CScanJobSnapBackupCallback::AsString() + "/BlockLevelBackupCallback";
}

CZuError CScanJobSnapBackupCallbackBlockLevel::GetNextPhaseArguments(std::string& strText, QDJobStrCatAction& action)
{
    CZuError error = CScanJobSnapBackupCallback::GetNextPhaseArguments(strText, action);
    if (error.IsError())
        return error.Push(FXLOC);
    uint32_t uExtents = 0, uPhaseId = 0;
    bool bTrueUp = false;
    std::shared_ptr<CScannerOptions> ptrOptions;
    CBagPtr ptrBag;
    if (!GetScannerOptionsInstance(ptrOptions).IsError() && ptrOptions)
        ptrBag = ptrOptions->GetConfigurationBag();
    if (ptrBag)
    {
        if (idBlockTotalExtentsToBackup.Read(*ptrBag, uExtents).IsError())
            uExtents = 0;
        // Read as a signed number but printed with %u, so a stored -1 would appear as 4294967295.
        int32_t nPhaseId = 0;
        if (!idBlockScanPhaseId.Read(*ptrBag, nPhaseId).IsError())
            uPhaseId = uint32_t(nPhaseId);
        if (idBlockLevelTrueUpEnabled.Read(*ptrBag, bTrueUp).IsError())
            bTrueUp = false;
    }
    // The blanks around each piece keep neighbouring switches apart; -extentcnt and -skerroPhaseId
    // are written even when their value is 0.
    strText += " -BlockLevel ";
    strText += FXErrorUtil::Format(" -extentcnt %u ", uExtents);
    strText += FXErrorUtil::Format(" -skerroPhaseId %u ", uPhaseId);
    if (bTrueUp)
        strText += " -TrueUpEnabled ";
    return CZuError::Success();
}
