#pragma once
#include <memory>

#include "Scan/CFileSystemScanFailureConsumer.h"

class CScanJobAnalyticsCallback;

// The failure consumer of file-analytics jobs: the file-system failure line, then the item goes
// into the callback's failures map (sent as a failed document after the scan). The callback owns
// the consumer and outlives it.
class CScanFailureConsumerAnalytics : public CFileSystemScanFailureConsumer
{
public:
    CScanFailureConsumerAnalytics(CScanJobAnalyticsCallback* pCallback, std::shared_ptr<CFileNameFactory> ptrFileNameFactory,
                                  std::shared_ptr<ContentMapperAPI> ptrContentMapper);
    ~CScanFailureConsumerAnalytics() override;

    CZuError Process(const CItemPtr& ptrItem) override;

private:
    CScanJobAnalyticsCallback* m_pCallback;
};
