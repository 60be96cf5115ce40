/*
 * Runs the base initialisation, loads the subclient configuration and then adjusts its mode by
 * application type; the scan content itself is a single fixed entry.
 */
#include "Scan/CProxyClientSubclientContent.h"

#include "Base/CTimeStamp.h"
#include "Base/FXErrorUtil.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/FSSubclientConf.h"
#include "Scan/CScanContentConfiguration.h"

CProxyClientSubclientContent::CProxyClientSubclientContent(const std::string& strAppId)
    : CSubclientContent(strAppId, "", CTimeStamp())
{
}

CProxyClientSubclientContent::~CProxyClientSubclientContent() {}

CZuError CProxyClientSubclientContent::Initialize()
{
    CZuError error = CSubclientContent::Initialize();
    if (error.IsError())
        return error.Push(FXLOC);
    error = LoadSubClientConfiguration();
    if (error.IsError())
        return error.Push(FXLOC);
    uint32_t uAppType = 0;
    // A missing application id takes the same error path as a failed read, with -1 as its result.
    const int result = m_ptrApplicationId ? m_ptrApplicationId->getAppType(uAppType) : -1;
    // The code is passed on as negative whatever its sign, so 5 and -5 both become -5.
    if (result != 0)
        return FXErrorUtil::ErrorQDResult(FXLOC, result < 0 ? result : -result, "Get AppType failed, AppId=%s",
                                          m_strAppId.c_str());
    // Comes after the load, and is skipped if there is no configuration object.
    if (uAppType != kProxyClientAppType && m_ptrSubclientConf)
        m_ptrSubclientConf->setSkerroMode(true);
    return CZuError::Success();
}

CZuError CProxyClientSubclientContent::LoadScanContent()
{
    m_ptrConfiguration->ScanContent.push_back("/");
    return CZuError::Success();
}
