/*
 * Answers from the agent setting, looked up at each call; only the value 1 means loaded, and a
 * number left unset keeps the preset 0.
 */
#include "Platform/HSM/KJHSMServiceHelper.h"

#include <cstdint>

#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/HSM/KJHSMLowLevelCtx.h"

bool KJHSMServiceHelper::IsFSFDriverLoaded()
{
    uint64_t ullLoaded = 0;
    QDPlatformInfo().getNumber(KJHSMLowLevelCtx::kSettingsSection, "nFSFDriverLoaded", ullLoaded);
    return ullLoaded == 1;
}
