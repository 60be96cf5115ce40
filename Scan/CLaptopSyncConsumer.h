#pragma once
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/ScanEngine/CItemConsumerChain.h"

// A link of a laptop job's chain: records the id of every sync folder that holds a file selected
// for this backup. It passes each item on first and looks at it afterwards, once the links behind
// it have decided whether the item is selected. A sync folder is recorded once and then no longer
// tested. One consumer serves one output group: its calls must not overlap.
class CLaptopSyncConsumer : public CItemConsumerChain
{
public:
    CLaptopSyncConsumer(const CItemConsumerPtr& ptrNext, int64_t llConsumerId,
                        const std::map<uint64_t, std::list<std::string>>& mapSyncFolders);
    ~CLaptopSyncConsumer() override;

    CZuError Process(const CItemPtr& ptrItem) override;
    // Records the sync folders (still unmatched) that hold the path. Always success.
    CZuError ProcessSyncFolderChange(const std::string& strItemPath);
    // The ids of the sync folders that changed, in the order found, each once.
    virtual const std::vector<uint64_t>& GetChangedSyncFolders();

protected:
    std::map<uint64_t, std::list<std::string>> m_mapSyncFolders;
    std::vector<uint64_t> m_vecChangedSyncFolders;
};

typedef std::shared_ptr<CLaptopSyncConsumer> CLaptopSyncConsumerPtr;
