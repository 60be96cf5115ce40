#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "Platform/ScanEngine/CFlatCollectFile.h"
#include "Platform/ScanEngine/CItemConsumerChain.h"
#include "Scan/IncrementalDirChange.h"

// Takes one item that the dir-change comparison qualified after the scan, for one collect index:
// runs it down the volume's whole chain when all consumers apply (hard links, multi-stream extent
// backup), and writes an item that the chain did not select straight into the dir change and the
// collect file of the index, as an ordinary collect line ("*??", the escaped path, "|size").
class CPostProcessConsumer : public CItemConsumerChain
{
public:
    typedef std::pair<IncrementalDirChangePtr, std::shared_ptr<CFlatCollectFile>> Targets;

    CPostProcessConsumer(const CItemConsumerPtr& ptrNext, int64_t llConsumerId, const Targets& targets,
                         bool bApplyAllConsumers);
    ~CPostProcessConsumer() override;

    using CItemConsumerChain::Process;
    virtual CZuError Process(const CItemPtr& ptrItem, uint64_t ullSize, const std::string& strPath);

    const Targets& GetTargets() const { return m_targets; }

private:
    Targets m_targets;
    bool m_bApplyAllConsumers;
};

typedef std::shared_ptr<CPostProcessConsumer> CPostProcessConsumerPtr;
