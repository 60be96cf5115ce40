#pragma once
#include "Scan/CFileNameFactory.h"

// Work-file names of the content-store scan: collect files "CollectTot<n>.qdf" (full) or
// "CollectInc<n>.qdf"; every other name is the base's.
class CLorestackFileNameFactory : public CFileNameFactory
{
public:
    CLorestackFileNameFactory(uint32_t uBackupType, const std::string& strResultsFolder);

    std::string WorkUnitCollect(int n) const override;
    std::string WorkUnitCollectNamePattern() const override;
};
