/*
 * Reads a deployment-wide parameter through QDPlatformInfo, ignoring the result of the lookup
 * itself.
 */
#include "Platform/Config/QDGlobalParam.h"

#include "Platform/Config/QDPlatformInfo.h"

int QDGlobalParam::getProperty(const std::string& name, std::string& value, void*)
{
    value.clear();
    QDPlatformInfo info;
    info.getString("GlobalParam", name, value);
    return 0;
}
