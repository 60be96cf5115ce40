/*
 * Runs the plain content processing for a snapshot catalog, with a preparation step put in front.
 * Process calls PopulateSnapCatalogContent first and then the base class; the other overrides pass
 * straight on to the base.
 */
#include "Scan/CSubclientContentSnapCatalog.h"

#include "Base/QDDebugFunction.h"

CSubclientContentSnapCatalog::CSubclientContentSnapCatalog(const std::string& strAppId, const std::string& strClientName,
                                                           const CTimeStamp& referenceTime)
    : CSubclientContent(strAppId, strClientName, referenceTime)
{
}

CSubclientContentSnapCatalog::~CSubclientContentSnapCatalog() {}

CZuError CSubclientContentSnapCatalog::Process()
{
    // Must succeed before the base processing starts; an error ends Process here, with the base
    // step not run.
    CZuError error = PopulateSnapCatalogContent();
    if (error.IsError())
        return error.Push(FXLOC);
    return CSubclientContent::Process();
}

CZuError CSubclientContentSnapCatalog::PopulateSnapCatalogContent()
{
    QDDebugFunction trace(3, "CSubclientContentSnapCatalog::PopulateSnapCatalogContent");
    return CZuError::Success();
}

CZuError CSubclientContentSnapCatalog::LoadSystemFilters()
{
    QDDebugFunction trace(3, "CSubclientContentSnapCatalog::LoadSystemFilters");
    return CSubclientContent::LoadSystemFilters();
}

CZuError CSubclientContentSnapCatalog::PostProcessFilterBlock()
{
    return CSubclientContent::PostProcessFilterBlock();
}
