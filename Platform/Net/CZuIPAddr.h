#pragma once
#include <string>

#include "Base/CZuError.h"
#include "Base/CZuString.h"

// An IP address (IPv4 or IPv6) resolved from a host name.
class CZuIPAddr
{
public:
    CZuIPAddr();

    // Resolves the host name (family 0: any, 2: IPv4, 10: IPv6); Win32 11001 when it has no address.
    static CZuError GetByName(const std::string& hostName, CZuIPAddr& address, int family);
    // The address as numeric text.
    CZuError GetAddressString(CZuString& text) const;
    // True when the text is a numeric IPv4 or IPv6 address and nothing else.
    static bool IsNumericAddress(const std::string& text);

private:
    std::string m_text;
};
