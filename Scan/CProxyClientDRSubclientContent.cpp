#include "Scan/CProxyClientDRSubclientContent.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Platform/Config/ApplicationId.h"
#include "Scan/CScanContentConfiguration.h"

CProxyClientDRSubclientContent::CProxyClientDRSubclientContent(const std::string& strAppId)
    : CProxyClientSubclientContent(strAppId)
{
}

CProxyClientDRSubclientContent::~CProxyClientDRSubclientContent() {}

CZuError CProxyClientDRSubclientContent::LoadScanContent()
{
    Subclient* pSubclient = m_ptrApplicationId ? m_ptrApplicationId->getSubclient() : nullptr;
    if (!pSubclient)
        return FXErrorUtil::ErrorWin32(FXLOC, 774, "Error getting subclient");
    std::string strContent;
    if (pSubclient->getSystemRecoveryContent(strContent) != 0)
        strContent.clear();
    m_ptrConfiguration->ScanContent.push_back(strContent);
    LOG(0, "Content set to %s", strContent.c_str());
    return CZuError::Success();
}
