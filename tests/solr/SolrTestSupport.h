#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/CBag.h"
#include "Scan/CScannerOptions.h"
#include "Platform/ScanEngine/CBasicCollectFileSolr.h"
#include "Scan/Solr/SolrCloud/CScanJobCallbackSolrCloud.h"
#include "support/IndexServerFixtures.h"

namespace solrtest
{
// The index callback of a job whose results folder is given; its bag is the scanner options'
// bag, and every output group gets a dir-change writer that takes every item and keeps nothing.
template <typename TCallback>
class CTestIndexCallback : public TCallback
{
public:
    CTestIndexCallback(const std::string& strResults, uint32_t uLevel)
    {
        std::shared_ptr<CScannerOptions> ptrOptions;
        EXPECT_FALSE(this->GetScannerOptionsInstance(ptrOptions).IsError());
        if (ptrOptions)
        {
            EXPECT_FALSE(this->SetScannerConfigurationBag(ptrOptions->GetConfigurationBag()).IsError());
        }
        this->SetBackupLevel(uLevel);
        this->GetFileNameFactory(uLevel, strResults);
    }
    CBagPtr Bag() const { return this->GetOptionsBag(); }
    std::vector<COutputResources> Groups()
    {
        return std::vector<COutputResources>(this->GetListOutputGroupsRef().begin(), this->GetListOutputGroupsRef().end());
    }
    std::shared_ptr<CItemConsumer> CreateDirChangeConsumer(int32_t, bool, bool) override
    {
        return std::make_shared<CItemConsumer>();
    }
};

}  // namespace solrtest
