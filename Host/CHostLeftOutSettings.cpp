#include "Host/CHostLeftOutSettings.h"

#include <cstdio>
#include <string>
#include <vector>

#include "Base/CAgentHome.h"
#include "Platform/Config/CSettingsFile.h"
#include "Platform/Config/QDPlatformInfo.h"

namespace
{
void Warn(const char* program, const std::vector<QDPlatformInfo::LeftOutSetting>& settings, const char* tense)
{
    const size_t kMaxShown = 200;
    for (const QDPlatformInfo::LeftOutSetting& setting : settings)
    {
        const std::string value = CSettingsFile::Escape(setting.value.substr(0, kMaxShown), "", true);
        std::fprintf(stderr,
                     "%s: warning: setting [%s] of [%s] in %s is [%s], not a number (decimal or 0x hexadecimal): %s\n",
                     program, CSettingsFile::Escape(setting.name, "", false).c_str(),
                     CSettingsFile::Escape(setting.section, "", false).c_str(), CAgentHome::SettingsFile().c_str(),
                     value.c_str(), tense);
    }
}
}  // namespace

void CHostLeftOutSettings::WarnBeforeTheJob(const char* program)
{
    Warn(program, QDPlatformInfo::LeftOutSettings(), "it is left out and its default is used");
}

void CHostLeftOutSettings::WarnOfThoseRead(const char* program)
{
    Warn(program, QDPlatformInfo::LeftOutSettingsRead(), "it was left out and its default used");
}
