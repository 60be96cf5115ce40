#pragma once
#include <memory>
#include <string>

#include "Platform/ScanEngine/CFlatCollectFile.h"

// The collect file of one Unix volume; adds no members to CFlatCollectFile.
class CUnixFlatCollectFile : public CFlatCollectFile
{
public:
    CUnixFlatCollectFile() {}
    CUnixFlatCollectFile(int64_t llId, const std::string& strFileName, const std::string& strMode)
        : CFlatCollectFile(llId, strFileName, strMode)
    {
    }
    virtual ~CUnixFlatCollectFile();

protected:
    CUnixFlatCollectFile(int64_t llId, const std::string& strFileName, const std::string& strMode, bool bThreadBlocks)
        : CFlatCollectFile(llId, strFileName, strMode, bThreadBlocks)
    {
    }
};

typedef std::shared_ptr<CUnixFlatCollectFile> CUnixFlatCollectFilePtr;
