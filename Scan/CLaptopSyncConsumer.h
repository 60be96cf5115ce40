#pragma once
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/ScanEngine/CItemConsumerChain.h"

// Records the ids of the laptop sync folders in which selected items were seen.
// Placeholder: constructible; Process answers the not-built error (subsystem 17), so the list of
// changed sync folders stays empty.
class CLaptopSyncConsumer : public CItemConsumerChain
{
public:
    CLaptopSyncConsumer(const CItemConsumerPtr& ptrNext, int64_t llConsumerId,
                        const std::map<uint64_t, std::list<std::string>>& mapSyncFolders);
    ~CLaptopSyncConsumer() override;

    CZuError Process(const CItemPtr& ptrItem) override;
    // The ids of the sync folders that changed (in the order first seen).
    virtual const std::vector<uint64_t>& GetChangedSyncFolders();

protected:
    std::map<uint64_t, std::list<std::string>> m_mapSyncFolders;
    std::vector<uint64_t> m_vecChangedSyncFolders;
};

typedef std::shared_ptr<CLaptopSyncConsumer> CLaptopSyncConsumerPtr;
