/*
 * Builds an item purely from the listed values, which are copied once. The base starts without a
 * bag, and one is attached only when given.
 */
#include "Scan/Solr/SolrCloud/CSolrCloudItem.h"

CSolrCloudItem::CSolrCloudItem(const CBagPtr& ptrItemBag, const std::string& strPath, int64_t llSize,
                               const std::string& strCheckSum, const std::string& strPseudoPath, uint32_t uStripLevel)
    : CItem(CBagPtr(), strPath), m_strPath(strPath), m_llSize(llSize), m_strCheckSum(strCheckSum),
      m_strPseudoPath(strPseudoPath), m_uStripLevel(uStripLevel)
{
    if (ptrItemBag)
        SetItemBag(ptrItemBag);
}

CSolrCloudItem::~CSolrCloudItem() {}
