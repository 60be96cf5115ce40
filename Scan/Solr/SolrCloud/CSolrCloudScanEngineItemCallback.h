#pragma once
#include "Platform/IndexServer/CSolrItemCallBack.h"

class CSolrCloudScanEngine;

// Turns each index file an API object lists into an item of the engine that created it.
class CSolrCloudScanEngineItemCallback : public CSolrItemCallBack
{
public:
    explicit CSolrCloudScanEngineItemCallback(CSolrCloudScanEngine* pEngine) : m_pEngine(pEngine) {}
    ~CSolrCloudScanEngineItemCallback() override;

    CZuError OnItem(std::shared_ptr<FileDetail> ptrDetail) override;

private:
    CSolrCloudScanEngine* m_pEngine;
};
