#pragma once
#include <memory>
#include <string>

#include "Platform/ScanEngine/CUnixFlatCollectFile.h"

// The collect file that several scan threads share (one per volume when the job runs a handler
// per thread). Each writing thread fills a block of lines of its own (32 KiB) and the writer's
// lock is taken once per block, so the threads do not queue for it line by line. Lines never
// interleave, the lines of one thread keep their order, and the counters (which include the
// lines still in blocks) are exact once the writing calls have returned.
class CUnixThreadFlatCollectFile : public CUnixFlatCollectFile
{
public:
    CUnixThreadFlatCollectFile(int64_t llId, const std::string& strFileName, const std::string& strMode)
        : CUnixFlatCollectFile(llId, strFileName, strMode, true)
    {
    }
    virtual ~CUnixThreadFlatCollectFile();
};

typedef std::shared_ptr<CUnixThreadFlatCollectFile> CUnixThreadFlatCollectFilePtr;
