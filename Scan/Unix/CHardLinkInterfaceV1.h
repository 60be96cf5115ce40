#pragma once
#include <memory>
#include <string>

#include "Scan/Unix/CHardLinkInterface.h"

// The hard-link link of jobs without the version-2 index: every item goes down the chain first;
// a file (not a folder) with two or more links that the chain selected for this backup is then
// recorded as well. The item keeps its ordinary collect line.
class CHardLinkInterfaceV1 : public CHardLinkInterface
{
public:
    CHardLinkInterfaceV1(const std::string& strResultsFolder, const std::shared_ptr<CUnixFileNameFactory>& ptrFactory,
                         int nCollectNumber, const CItemConsumerPtr& ptrNext);
    ~CHardLinkInterfaceV1() override;

    CZuError Process(const CItemPtr& ptrItem) override;
    CZuError CloseHardLinkTable(std::list<COutputResources>& listResources) override;
};
