/*
 * Adds exactly one entry to the scan content: the subclient's system-recovery string in canonical
 * form. A string that cannot be read is treated like an empty one and still adds an empty entry,
 * while a missing subclient or a path that cannot be made canonical is an error.
 */
#include "Scan/CProxyClientDRSubclientContent.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Content/CCanonicalPath.h"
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
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Error getting subclient");
    std::string strContent;
    // Clearing drops anything a failed read may have left in the string.
    if (pSubclient->getSystemRecoveryContent(strContent) != 0)
        strContent.clear();
    // Scanned by its canonical path, as every other content: the work files hold no other form.
    if (!strContent.empty())
    {
        // Rewrites the string in place, and on failure returns before anything is added.
        CZuError error = CCanonicalPath::Canonicalise(strContent, CCanonicalPath::eContentForm);
        if (error.IsError())
            return error.Push(FXLOC, "System recovery content [%s] is not scanned", strContent.c_str());
    }
    m_ptrConfiguration->ScanContent.push_back(strContent);
    LOG(0, "Content set to %s", strContent.c_str());
    return CZuError::Success();
}
