/*
 * Compares each item's source path with the listed paths and calls setNewInImage on a match, then
 * hands the item to the next consumer in the chain.
 */
#include "Scan/CForceFullScanConsumer.h"

#include "Base/CLogWriter.h"
#include "Base/FXPath.h"

CForceFullScanConsumer::CForceFullScanConsumer(const std::vector<std::string>& paths, const CItemConsumerPtr& ptrNext,
                                               int64_t llConsumerId)
    : CItemConsumerChain(ptrNext, llConsumerId), m_paths(paths)
{
}

CForceFullScanConsumer::~CForceFullScanConsumer() {}

CZuError CForceFullScanConsumer::Process(const CItemPtr& ptrItem)
{
    // A null item skips the comparison but still goes down the chain.
    if (ptrItem)
    {
        const std::string& strSource = ptrItem->GetSourceFullyQualifiedItemName();
        for (const std::string& strPath : m_paths)
        {
            LOG(3, "Force full path is: %s, Item path is: %s", strPath.c_str(), strSource.c_str());
            // Equality is tested apart from ancestry, so an item that is itself a listed path is
            // marked whatever IsAncestorOf answers for equal paths.
            if (strPath == strSource || FXPath::IsAncestorOf(strPath, strSource, true))
            {
                LOG(3, "Found path");
                ptrItem->setNewInImage();
            }
        }
    }
    return CItemConsumerChain::Process(ptrItem);
}
