#include "Platform/Config/DatabaseDataStreams.h"

#include <cstdint>
#include <string>

#include "Platform/Config/CArguments.h"
#include "Platform/Config/Subclient.h"

int ReadDatabaseDataStreams(const Subclient* pSubclient, int& nStreams)
{
    if (!pSubclient)
        return 1168;
    std::string text;
    if (pSubclient->getProperty("options.databaseDataStreams", text) != 0)
        return 1168;
    uint64_t value = 0;
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
        !CArguments::ParseWholeNumber(text, uint64_t(INT32_MAX), value))
        return 13;
    nStreams = int(value);
    return 0;
}
