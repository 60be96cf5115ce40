// Subclient: the catalog jobs of the subclient.
#include "Platform/Config/Subclient.h"

int Subclient::getLastCatalogJobId(uint64_t& jobId) const
{
    return QueryInteger("getLastCatalogJobId", "options.lastCatalogJobId", jobId);
}
