#pragma once
#include <memory>

#include "Platform/ScanEngine/FVBase.h"

// What the dir-change index answers for a path of the previous image: the record's item
// information (of the record format that wrote it).
class CPathCacheScanData
{
public:
    FVBasePtr m_ptrItemInfo;
};
