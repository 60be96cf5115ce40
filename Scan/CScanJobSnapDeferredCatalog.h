#pragma once
#include <memory>
#include <string>

#include "Scan/CScanJobSnapCatalog.h"

// The catalog phase of a snapshot job whose cataloging was deferred (job type 30, "-snap -dc").
// It scans an earlier snapshot job's snapshots as the snapshot catalog does, with three
// differences: the snapshot's time is optional and the reference time is "-pcr" alone; the
// catalog chain continues from the previously cataloged snapshot job ("-pcj", "-pcb"), whose
// ids replace the last full and incremental jobs; and the content is the subclient's
// configuration as it was when the snapshot job started. The manager learns the running job's id
// before it mounts the snapshots.
class CScanJobSnapDeferredCatalog : public CScanJobSnapCatalog
{
public:
    CScanJobSnapDeferredCatalog();
    ~CScanJobSnapDeferredCatalog() override;

    std::string AsString() const override;
    CZuError ProcessCommandLine(std::shared_ptr<CCommandLineArguments> ptrArgs) override;
    CZuError Configure() override;
    CZuError Prepare() override;
};

typedef std::shared_ptr<CScanJobSnapDeferredCatalog> CScanJobSnapDeferredCatalogPtr;
