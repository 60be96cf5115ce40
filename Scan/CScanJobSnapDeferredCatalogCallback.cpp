/*
 * Gives the inherited snapshot catalog callback its own name and changes nothing else in its
 * behaviour.
 */
#include "Scan/CScanJobSnapDeferredCatalogCallback.h"

CScanJobSnapDeferredCatalogCallback::CScanJobSnapDeferredCatalogCallback() {}

CScanJobSnapDeferredCatalogCallback::~CScanJobSnapDeferredCatalogCallback() {}

std::string CScanJobSnapDeferredCatalogCallback::AsString() const
{
    return "CScanJobSnapDeferredCatalogCallback";
}
