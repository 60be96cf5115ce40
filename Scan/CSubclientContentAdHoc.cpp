#include "Scan/CSubclientContentAdHoc.h"

#include "Scan/CNotBuiltError.h"

CSubclientContentAdHoc::CSubclientContentAdHoc(const std::string& strAppId, int64_t llJobId,
                                               std::shared_ptr<CScannerOptions> ptrOptions,
                                               const std::string& strResultsFolder)
    : CSubclientContent(strAppId, 0, strResultsFolder, std::string(), CTimeStamp()),
      m_llJobId(llJobId),
      m_ptrOptions(ptrOptions)
{
}

CSubclientContentAdHoc::~CSubclientContentAdHoc() {}

CZuError CSubclientContentAdHoc::Process()
{
    return CNotBuiltError::Make(FXLOC, "CSubclientContentAdHoc", 17);
}

CZuError CSubclientContentAdHoc::FinalizeADHocConfiguration()
{
    return CNotBuiltError::Make(FXLOC, "CSubclientContentAdHoc", 17);
}

CZuError CSubclientContentAdHoc::LoadCriteriaContent()
{
    return CNotBuiltError::Make(FXLOC, "CSubclientContentAdHoc", 17);
}
