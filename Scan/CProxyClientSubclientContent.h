#pragma once
#include <string>

#include "Platform/Config/ApplicationId.h"
#include "Scan/CSubclientContent.h"

// The content of a proxy-client on-demand subclient: the client's root "/" alone (the directive
// file travels to the client as an option of its own). Exceptions and filters load as for any
// subclient. A subclient of another application type than the proxy client's reads its
// configuration in skerro mode.
class CProxyClientSubclientContent : public CSubclientContent
{
public:
    static constexpr uint32_t kProxyClientAppType = ApplicationId::kProxyClientAppType;

    explicit CProxyClientSubclientContent(const std::string& strAppId);
    ~CProxyClientSubclientContent() override;

    CZuError Initialize() override;
    CZuError LoadScanContent() override;
};
