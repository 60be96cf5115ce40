/*
 * Hashes the path's bytes with Boost's name-based SHA-1 generator and writes the 16 result bytes
 * as hexadecimal text.
 */
#include "Platform/Services/GetObjectGuid.h"

#include <boost/uuid/name_generator_sha1.hpp>
#include <boost/uuid/uuid.hpp>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"

CZuError GetObjectGuid(const std::string& strPath, int /*nFlags*/, char /*chSeparator*/, std::string& strGuid)
{
    if (strPath.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No path to make a GUID of");
    // Namespace and generator are part of the result: changing either gives every path another
    // GUID.
    boost::uuids::name_generator_sha1 generator(boost::uuids::ns::url());
    const boost::uuids::uuid id = generator(strPath.data(), strPath.size());
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(32);
    for (const uint8_t byte : id)
    {
        // High half first: byte 0xa7 gives 'a' (10), then '7'.
        text.push_back(kHex[byte >> 4]);
        text.push_back(kHex[byte & 15]);
    }
    strGuid.swap(text);
    return CZuError::Success();
}
