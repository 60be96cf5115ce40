#include "Scan/CLaptopSyncConsumer.h"

#include "Scan/CNotBuiltError.h"

CLaptopSyncConsumer::CLaptopSyncConsumer(const CItemConsumerPtr& ptrNext, int64_t llConsumerId,
                                         const std::map<uint64_t, std::list<std::string>>& mapSyncFolders)
    : CItemConsumerChain(ptrNext, llConsumerId), m_mapSyncFolders(mapSyncFolders)
{
}

CLaptopSyncConsumer::~CLaptopSyncConsumer() {}

CZuError CLaptopSyncConsumer::Process(const CItemPtr& /*ptrItem*/)
{
    return CNotBuiltError::Make(FXLOC, "CLaptopSyncConsumer", 17);
}

const std::vector<uint64_t>& CLaptopSyncConsumer::GetChangedSyncFolders()
{
    return m_vecChangedSyncFolders;
}
