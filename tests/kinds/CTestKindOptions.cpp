/*
 * Logs the application id when settings are loaded and reports success, leaving the bag untouched.
 */
#include "kinds/CTestKindOptions.h"

#include "Base/CLogWriter.h"

CTestKindOptions::CTestKindOptions()
{
}

CTestKindOptions::~CTestKindOptions()
{
}

CZuError CTestKindOptions::LoadConfiguration(const std::string& appIdText)
{
    LOG(1, "Test kind: settings of application [%s] come from the fixture", appIdText.c_str());
    return CZuError::Success();
}
