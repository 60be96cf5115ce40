/*
 * Carries one listed index file from the API object to the scan engine: OnItem checks the detail,
 * copies its values into a new item and passes that to the engine's ScanQueryCallback. The engine
 * is not owned and must outlive this callback.
 */
#include "Scan/Solr/SolrCloud/CSolrCloudScanEngineItemCallback.h"

#include "Base/CBag.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Scan/Solr/SolrCloud/CSolrCloudItem.h"
#include "Scan/Solr/SolrCloud/CSolrCloudScanEngine.h"

CSolrCloudScanEngineItemCallback::~CSolrCloudScanEngineItemCallback() {}

CZuError CSolrCloudScanEngineItemCallback::OnItem(std::shared_ptr<FileDetail> ptrDetail)
{
    if (!ptrDetail)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No file detail");
    CBagPtr ptrItemBag = MakeNoThrow<CBag>();
    // The item is created only if its bag was, so one test below covers both failed allocations.
    std::shared_ptr<CSolrCloudItem> ptrItem =
        ptrItemBag ? MakeNoThrow<CSolrCloudItem>(ptrItemBag, ptrDetail->path, ptrDetail->size, ptrDetail->checksum,
                                                 ptrDetail->pseudoPath, ptrDetail->stripLevel)
                   : nullptr;
    if (!ptrItem)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    CZuError error = m_pEngine->ScanQueryCallback(ptrItem);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}
