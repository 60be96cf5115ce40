/*
 * Builds the engine list of an on-demand job: a single new engine that receives the deny list
 * stored in this callback.
 */
#include "Scan/CUnixScanJobOnDemandCallback.h"

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/ScanEngine/COnDemandScanEngine.h"

CUnixScanJobOnDemandCallback::CUnixScanJobOnDemandCallback() {}

CUnixScanJobOnDemandCallback::~CUnixScanJobOnDemandCallback() {}

std::string CUnixScanJobOnDemandCallback::AsString() const
{
    return "CUnixScanJobOnDemandCallback";
}

CZuError CUnixScanJobOnDemandCallback::GetScanEngineList(std::list<std::shared_ptr<CScanEngine>>& listEngines)
{
    // Entries the caller already had are dropped, also when the allocation below fails.
    listEngines.clear();
    std::shared_ptr<COnDemandScanEngine> ptrEngine = MakeNoThrow<COnDemandScanEngine>();
    if (!ptrEngine)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    // The deny list is read here, so it must be set before the engines are requested.
    ptrEngine->SetBlackListScanContent(m_listBlackListContent);
    listEngines.push_back(ptrEngine);
    return CZuError::Success();
}
