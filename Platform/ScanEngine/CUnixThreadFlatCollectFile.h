#pragma once
#include <memory>
#include <string>

#include "Platform/ScanEngine/CUnixFlatCollectFile.h"

// The collect file that several scan threads share (one per volume when the job runs a handler
// per thread). Every write, count and close of CFlatCollectFile takes the writer's lock, so lines
// of different threads never interleave and the counters stay exact.
class CUnixThreadFlatCollectFile : public CUnixFlatCollectFile
{
public:
    CUnixThreadFlatCollectFile(int64_t llId, const std::string& strFileName, const std::string& strMode)
        : CUnixFlatCollectFile(llId, strFileName, strMode)
    {
    }
    virtual ~CUnixThreadFlatCollectFile();
};

typedef std::shared_ptr<CUnixThreadFlatCollectFile> CUnixThreadFlatCollectFilePtr;
