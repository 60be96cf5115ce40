#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Platform/ScanEngine/CItemConsumer.h"

// Creates the dir-change writer of one output group.
class CDirChangeFile
{
public:
    // A new dir-change writer (IncrementalDirChange) for the output group with the given index,
    // writing through its own buffer into the job's dir-change index, with true-up records or the
    // second record form as asked. The image flag, the two names and the mode are not consulted.
    // Empty only when memory runs out.
    static std::shared_ptr<CItemConsumer> GetDirChange(int64_t llJobId, bool bIncrImage, const std::string& strWorkUnitName,
                                                       const std::string& strConsolidatedName, const std::string& strMode,
                                                       int32_t nIndex, bool bTrueUp, bool bSecondVersion);
};
