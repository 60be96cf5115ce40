#include "Scan/BlockLevel/CScanJobSnapBackupCallbackBlockLevel.h"

#include "Scan/CNotBuiltError.h"

CScanJobSnapBackupCallbackBlockLevel::CScanJobSnapBackupCallbackBlockLevel() {}

CScanJobSnapBackupCallbackBlockLevel::~CScanJobSnapBackupCallbackBlockLevel() {}

std::string CScanJobSnapBackupCallbackBlockLevel::AsString() const
{
    return "CScanJobSnapBackupCallbackBlockLevel";
}

CZuError CScanJobSnapBackupCallbackBlockLevel::GetNextPhaseArguments(std::string& /*strText*/, QDJobStrCatAction& /*action*/)
{
    return CNotBuiltError::Make(FXLOC, "CScanJobSnapBackupCallbackBlockLevel", 14);
}
