/*
 * Extends the base consumer's file entry with the values that came with the index file's listing.
 * The base class builds the entry first, and this class then adds to it.
 */
#include "Scan/Solr/SolrCloud/CSolrCloudCollectConsumer.h"

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Scan/Solr/SolrCloud/CSolrCloudItem.h"

CSolrCloudCollectConsumer::CSolrCloudCollectConsumer(int64_t llConsumerId, const CBasicCollectFilePtr& ptrCollectFile,
                                                     const CStartCharacterCommonInfoPtr& ptrCommonInfo)
    : CBasicCollectConsumer(llConsumerId, ptrCollectFile, ptrCommonInfo)
{
}

CSolrCloudCollectConsumer::~CSolrCloudCollectConsumer() {}

CZuError CSolrCloudCollectConsumer::GetCollectFileFileEntry(const CItemPtr& ptrItem, FXCodeLocation& location,
                                                            const std::string& strText, CCollectFileFileEntryPtr& ptrEntry)
{
    CZuError error = CBasicCollectConsumer::GetCollectFileFileEntry(ptrItem, location, strText, ptrEntry);
    if (error.IsError())
        return error.Push(FXLOC);
    // The checksum, pseudo path and strip level exist only on CSolrCloudItem, so another kind of
    // item cannot be completed and is refused. By then the base class has already handled the
    // entry, so a caller must not use it after an error.
    const CSolrCloudItem* pItem = dynamic_cast<const CSolrCloudItem*>(ptrItem.get());
    if (!pItem)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInternalError, "Item [%s] is not an index file (CSolrCloudItem)",
                                       ptrItem->GetSourceFullyQualifiedItemName().c_str());
    ptrEntry->SetCheckSum(pItem->GetCheckSum());
    ptrEntry->SetPseudoPath(pItem->GetPseudoPath());
    ptrEntry->SetStripLevel(pItem->GetStripLevel());
    ptrEntry->SetKjHdrHideInBrowse(true);
    return CZuError::Success();
}
