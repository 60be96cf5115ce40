// QDPlatformInfo: the machine's names.
#include <unistd.h>

#include <climits>

#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/Services/QDPI_Focus.h"

namespace
{
const char* const kClientPort = "8400";
}  // namespace

std::string QDPlatformInfo::getPhysicalMachine() const
{
    return QDPI_Focus::getFocusClientName(true);
}

bool QDPlatformInfo::getClientHostNameMangled(const std::string& physicalMachine, std::string& mangled) const
{
    if (physicalMachine.empty())
        return false;
    // Zeroed, and one byte larger than the length gethostname is given, so the name stays
    // terminated even when cut off.
    char host[HOST_NAME_MAX + 1] = {};
    if (gethostname(host, sizeof(host) - 1) != 0 || host[0] == '\0')
        return false;
    // Host "h1" with machine "c1" gives "h1*c1*8400*0"; mangled is untouched on failure.
    mangled = std::string(host) + "*" + physicalMachine + "*" + kClientPort + "*0";
    return true;
}
