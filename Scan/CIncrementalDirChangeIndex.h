#pragma once
#include <string>

#include "Platform/ScanEngine/CPathCacheFlatFileIndex.h"
#include "Scan/IDirChange.h"

// The job's dir-change index as the rest of the scan sees it: the container itself, and the
// evaluators' previous dir change, whose presence look-up answers from the previous image.
class CIncrementalDirChangeIndex : public CPathCacheFlatFileIndex, public IDirChange
{
public:
    CIncrementalDirChangeIndex() {}
    ~CIncrementalDirChangeIndex() override;

    bool IsPresent(const std::string& strSourcePath, int nKind) const override;
};
