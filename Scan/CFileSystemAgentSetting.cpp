#include "Scan/CFileSystemAgentSetting.h"

#include <string>

#include "Base/CLogWriter.h"
#include "Platform/Config/QDPlatformInfo.h"

namespace
{
// The most of a refused text a log line shows.
const size_t kMaxLoggedText = 200;
}  // namespace

bool CFileSystemAgentSetting::ReadNumber(const char* name, uint64_t& value)
{
    QDPlatformInfo platformInfo;
    if (platformInfo.getNumber(kSection, name, value) != 0)
        return true;
    std::string text;
    if (platformInfo.getString(kSection, name, text) != 0 && text.find_first_not_of(" \t") != std::string::npos)
        LOG(-1, "Agent setting [%s] of [%s] is [%s], not a number (decimal or 0x hexadecimal, 64 bits); it is left out",
            name, kSection, text.substr(0, kMaxLoggedText).c_str());
    return false;
}
