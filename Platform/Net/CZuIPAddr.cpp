/*
 * Turns a host name into the numeric text of its first resolved address and keeps only that text,
 * so nothing of the resolver's result list has to outlive the lookup.
 */
#include "Platform/Net/CZuIPAddr.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"

CZuIPAddr::CZuIPAddr()
{
}

CZuError CZuIPAddr::GetByName(const std::string& hostName, CZuIPAddr& address, int family)
{
    if (hostName.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kHostNotFound, "No host name");
    struct addrinfo hints = {};
    // A family other than 2 or 10, not just 0, lets either kind of address answer.
    hints.ai_family = family == 2 ? AF_INET : family == 10 ? AF_INET6 : AF_UNSPEC;
    // Naming one socket type keeps getaddrinfo from listing each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* result = nullptr;
    int status = getaddrinfo(hostName.c_str(), nullptr, &hints, &result);
    if (status != 0 || !result)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kHostNotFound, "Cannot resolve [%s]: %s", hostName.c_str(), gai_strerror(status));
    char text[INET6_ADDRSTRLEN] = "";
    const void* raw = result->ai_family == AF_INET
                          ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr)
                          : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(result->ai_addr)->sin6_addr);
    // Converted before freeaddrinfo, because raw points into the result list; text is a copy that
    // outlasts it.
    const bool ok = inet_ntop(result->ai_family, raw, text, sizeof(text)) != nullptr;
    freeaddrinfo(result);
    if (!ok)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kHostNotFound, "Cannot resolve [%s]", hostName.c_str());
    // Written only on success, so a failed lookup leaves the caller's address as it was.
    address.m_text = text;
    return CZuError::Success();
}

CZuError CZuIPAddr::GetAddressString(CZuString& text) const
{
    text = CZuString(m_text.c_str());
    return CZuError::Success();
}

bool CZuIPAddr::IsNumericAddress(const std::string& text)
{
    // Sized for the larger IPv6 form, so either conversion fits.
    unsigned char buffer[sizeof(struct in6_addr)];
    return inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}
