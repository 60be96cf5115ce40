#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Platform/ScanEngine/CFlatCollectFile.h"

// The deleted-items collect file: the collect file of the "DeletedItems" output group, which
// receives one "??D" or "??d" line for every item that disappeared since the previous image.
// The constructor opens the file as CFlatCollectFile does. RawWriteDeletedItem is a placeholder
// answering the not-built error (subsystem 9).
class CIncrFlatCollectFile : public CFlatCollectFile
{
public:
    CIncrFlatCollectFile(int64_t llJobId, const std::string& strFileName, const std::string& strMode);
    ~CIncrFlatCollectFile() override;

    CZuError RawWriteDeletedItem(const std::string& strLine);
};

typedef std::shared_ptr<CIncrFlatCollectFile> CIncrFlatCollectFilePtr;
