#pragma once
#include <string>
#include <vector>

#include "Scan/CSubclientContent.h"

// The subclient content with the filter, system-filter and deny-list steps answered by the
// test: each records its name and succeeds, so that the whole load can run.
class CTestSubclientContent : public CSubclientContent
{
public:
    using CSubclientContent::CSubclientContent;

    CZuError LoadFilterContent() override { return Step("LoadFilterContent"); }
    CZuError LoadSystemFilters() override { return Step("LoadSystemFilters"); }
    CZuError LoadAndParseBlackListScanContent() override { return Step("LoadAndParseBlackListScanContent"); }

    std::vector<std::string> steps;

private:
    CZuError Step(const char* name)
    {
        steps.push_back(name);
        return CZuError::Success();
    }
};
