#include "Scan/Unix/CHardLinkSplitCollectFiles.h"

#include "Base/FXCodeLocation.h"
#include "Scan/CNotBuiltError.h"
#include "Scan/Unix/CHardLinkInterface.h"
#include "Scan/Unix/HardLinkManagerV2.h"

CHardLinkSplitCollectFiles::CHardLinkSplitCollectFiles(const std::shared_ptr<CPostProcessingOptions>& ptrOptions,
                                                       const std::shared_ptr<CFileNameFactory>& ptrFactory,
                                                       std::list<COutputResources>& outputResources, int nLastCollectNumber,
                                                       const std::list<std::shared_ptr<CHardLinkInterface>>& listConsumers,
                                                       const CBagPtr& ptrBag, int64_t llJobId)
    : CUnixMultiStreamExtentSplitCollectFiles(ptrOptions, ptrFactory, outputResources, nLastCollectNumber),
      m_listHardLinkConsumers(listConsumers),
      m_ptrBag(ptrBag),
      m_llJobId(llJobId)
{
}

CHardLinkSplitCollectFiles::~CHardLinkSplitCollectFiles() { m_listHardLinkConsumers.clear(); }

CZuError CHardLinkSplitCollectFiles::Run()
{
    CZuError error = CUnixMultiStreamExtentSplitCollectFiles::Run();
    if (error.IsError())
        return error.Push(FXLOC);
    if (m_listHardLinkConsumers.empty())
        return CZuError::Success();
    std::shared_ptr<HardLinkManagerV2> ptrManager = CHardLinkInterface::GetHardLinkManager();
    if (!ptrManager || !ptrManager->HoldsRecords())
        return CZuError::Success();
    // The recorded files left the ordinary collect files: the job must not end without them.
    return CNotBuiltError::Make(FXLOC, "CHardLinkSplitCollectFiles", 10);
}
