#pragma once
#include <memory>

#include "Base/CZuError.h"
#include "Scan/_TrueUpConfig_.h"

// The true-up handle of a job: decides whether the job reconciles the backup index with the
// disk, browses the index before the scan, turns the differences into collect entries after it
// and marks true-up complete. The file-system job holds one per job (its platform half makes
// it); this base does nothing and answers success.
class CTrueUpJobHandle
{
public:
    explicit CTrueUpJobHandle(const _TrueUpConfig_& config);
    virtual ~CTrueUpJobHandle();
    virtual CZuError InitializeTrueUpJob();
    virtual CZuError TrueUpBrowseIndex();
    virtual CZuError MarkTrueUpJobComplete();
    virtual CZuError ProcessTrueUpToCollect();

private:
    CTrueUpJobHandle(const CTrueUpJobHandle&) = delete;
    CTrueUpJobHandle& operator=(const CTrueUpJobHandle&) = delete;
};

typedef std::shared_ptr<CTrueUpJobHandle> CTrueUpJobHandlePtr;
