#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Base/CZuError.h"
#include "Platform/ScanEngine/CItem.h"

class CScanJobCallback;

// Re-feeds items that the dir-change comparison qualified after the scan: Prepare once with the
// job's callback, then Process per item (path, size, the item, a kind value).
class IPostProcessConsumerInterface
{
public:
    IPostProcessConsumerInterface() {}
    virtual ~IPostProcessConsumerInterface();

    virtual CZuError Prepare(std::shared_ptr<CScanJobCallback> ptrCallback) = 0;
    virtual CZuError Process(const std::string& strPath, uint64_t ullSize, std::shared_ptr<CItem> ptrItem,
                             int32_t nKind) = 0;
};

typedef std::shared_ptr<IPostProcessConsumerInterface> IPostProcessConsumerInterfacePtr;
