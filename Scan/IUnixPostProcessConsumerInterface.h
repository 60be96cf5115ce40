#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "Scan/CPostProcessConsumer.h"
#include "Scan/IPostProcessConsumerInterface.h"

// The Unix post-process consumer interface: one CPostProcessConsumer per collect index, made on
// first use from the output handler of the volume holding the path and the output group of that
// index. Every item it takes is marked "POSTPROCESS_QUALIFIED", so the backup-type evaluator
// selects it. Items reach one interface from one thread at a time (the map takes no lock).
class IUnixPostProcessConsumerInterface : public IPostProcessConsumerInterface
{
public:
    IUnixPostProcessConsumerInterface();
    ~IUnixPostProcessConsumerInterface() override;

    CZuError Prepare(std::shared_ptr<CScanJobCallback> ptrCallback) override;
    CZuError Process(const std::string& strPath, uint64_t ullSize, std::shared_ptr<CItem> ptrItem,
                     int32_t nCollectIndex) override;

    bool IsApplyAllConsumers() const { return m_bApplyAllConsumers; }
    size_t GetConsumerCount() const { return m_consumers.size(); }

private:
    CZuError CreateConsumer(const std::string& strPath, const CItemPtr& ptrItem, int32_t nCollectIndex,
                            bool& bDropped);

    std::shared_ptr<CScanJobCallback> m_ptrCallback;
    bool m_bApplyAllConsumers;
    std::map<int32_t, CPostProcessConsumerPtr> m_consumers;
};
