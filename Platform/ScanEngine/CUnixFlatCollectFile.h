#pragma once
#include <memory>
#include <string>

#include "Platform/ScanEngine/CFlatCollectFile.h"

// The collect file of one Unix volume; adds no members to CFlatCollectFile. The scan threads of
// the volume share it: like the shared-writer type (CUnixThreadFlatCollectFile) each writing
// thread fills a block of lines of its own and the writer's lock is taken once per block. The
// lines of one thread keep their order; lines of different threads come block by block (Flush
// hands every thread's lines to the file, so that what any thread writes later comes after them).
class CUnixFlatCollectFile : public CFlatCollectFile
{
public:
    CUnixFlatCollectFile() {}
    CUnixFlatCollectFile(int64_t llId, const std::string& strFileName, const std::string& strMode)
        : CFlatCollectFile(llId, strFileName, strMode, true)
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
