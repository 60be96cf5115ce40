#include "Scan/CFileSystemAgentSetting.h"

#include "Platform/Config/QDPlatformInfo.h"

bool CFileSystemAgentSetting::ReadNumber(const char* name, uint64_t& value)
{
    // A text that is no number is logged where every numeric setting is read.
    return QDPlatformInfo().getNumber(kSection, name, value) != 0;
}
