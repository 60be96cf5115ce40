#pragma once
#include <memory>
#include <string>

#include "Scan/CSubclientContent.h"

// The subclient content of a snapshot catalog: the subclient's current configuration, loaded as
// the plain content loads it; its own preparation step adds nothing.
class CSubclientContentSnapCatalog : public CSubclientContent
{
public:
    CSubclientContentSnapCatalog(const std::string& strAppId, const std::string& strClientName, const CTimeStamp& referenceTime);
    ~CSubclientContentSnapCatalog() override;

    CZuError Process() override;
    CZuError LoadSystemFilters() override;
    using CSubclientContent::LoadSystemFilters;
    CZuError PostProcessFilterBlock() override;

    // The catalog's own preparation of the content: nothing to add.
    CZuError PopulateSnapCatalogContent();
};

typedef std::shared_ptr<CSubclientContentSnapCatalog> CSubclientContentSnapCatalogPtr;
