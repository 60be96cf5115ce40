#pragma once
#include <memory>
#include <string>

#include "Scan/CScanJobSnapCatalogCallback.h"

// The callback of the backup copy with scan (job type 48): the snapshot catalog's callback whose
// evaluators get no previous dir-change image, also for incremental jobs. Items are selected by
// the reference time ("-pbr") and the content scanned whole, never by a difference to an image.
class CScanJobSnapBackupWithScanCallback : public CScanJobSnapCatalogCallback
{
public:
    CScanJobSnapBackupWithScanCallback();
    ~CScanJobSnapBackupWithScanCallback() override;

    std::string AsString() const override;
    std::shared_ptr<IDirChange> GetPreviousDirChangeInterface() override;
};

typedef std::shared_ptr<CScanJobSnapBackupWithScanCallback> CScanJobSnapBackupWithScanCallbackPtr;
