/*
 * Fixes the base class's constructor argument at 1 and makes loading succeed at once, whatever
 * instance or application is passed.
 */
#include "kinds/CTestKindPostProcessingOptions.h"

CTestKindPostProcessingOptions::CTestKindPostProcessingOptions() : CPostProcessingOptions(1)
{
}

CTestKindPostProcessingOptions::~CTestKindPostProcessingOptions()
{
}

CZuError CTestKindPostProcessingOptions::LoadConfiguration(const std::string& /*strInstance*/,
                                                           const std::string& /*strApplicationId*/)
{
    return CZuError::Success();
}
