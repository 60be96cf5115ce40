/*
 * Reads the stream count of a subclient from its option text and validates it; nStreams is written
 * only on success.
 */
#include "Platform/Config/DatabaseDataStreams.h"

#include <cstdint>
#include <string>

#include "Base/FXWin32Error.h"
#include "Platform/Config/CArguments.h"
#include "Platform/Config/Subclient.h"

int ReadDatabaseDataStreams(const Subclient* pSubclient, int& nStreams)
{
    if (!pSubclient)
        return FXWin32::kNotFound;
    std::string text;
    if (pSubclient->getProperty("options.databaseDataStreams", text) != 0)
        return FXWin32::kNotFound;
    uint64_t value = 0;
    // The digit test turns away signs and blanks such as "+4" or " 4". The upper bound of
    // INT32_MAX keeps the later cast to int from overflowing.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
        !CArguments::ParseWholeNumber(text, uint64_t(INT32_MAX), value))
        return FXWin32::kInvalidData;
    nStreams = int(value);
    return 0;
}
