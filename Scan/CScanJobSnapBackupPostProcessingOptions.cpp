/*
 * Hands the instance and the application id unchanged to the common post-processing loader and
 * returns its result as it is, with no location pushed here.
 */
#include "Scan/CScanJobSnapBackupPostProcessingOptions.h"

CScanJobSnapBackupPostProcessingOptions::CScanJobSnapBackupPostProcessingOptions() {}

CScanJobSnapBackupPostProcessingOptions::~CScanJobSnapBackupPostProcessingOptions() {}

CZuError CScanJobSnapBackupPostProcessingOptions::LoadConfiguration(const std::string& strInstance,
                                                                    const std::string& strApplicationId)
{
    return CPostProcessingOptions::LoadConfiguration(strInstance, strApplicationId);
}
