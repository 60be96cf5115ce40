#pragma once
#include <memory>
#include <string>

#include "Scan/CScanJobSnapCatalogCallback.h"

// The callback of deferred snapshot catalogs (job type 30): the snapshot catalog's callback
// under its own name.
class CScanJobSnapDeferredCatalogCallback : public CScanJobSnapCatalogCallback
{
public:
    CScanJobSnapDeferredCatalogCallback();
    ~CScanJobSnapDeferredCatalogCallback() override;

    std::string AsString() const override;
};

typedef std::shared_ptr<CScanJobSnapDeferredCatalogCallback> CScanJobSnapDeferredCatalogCallbackPtr;
