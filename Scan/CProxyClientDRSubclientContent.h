#pragma once
#include <string>

#include "Scan/CProxyClientSubclientContent.h"

// The content of an IBM i system-recovery (DR) subclient: the subclient's system-recovery content
// string, taken as it stands (an empty one stays one empty entry).
class CProxyClientDRSubclientContent : public CProxyClientSubclientContent
{
public:
    explicit CProxyClientDRSubclientContent(const std::string& strAppId);
    ~CProxyClientDRSubclientContent() override;

    CZuError LoadScanContent() override;
};
