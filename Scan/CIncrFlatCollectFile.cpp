#include "Scan/CIncrFlatCollectFile.h"

#include "Scan/CNotBuiltError.h"

CIncrFlatCollectFile::CIncrFlatCollectFile(int64_t llJobId, const std::string& strFileName, const std::string& strMode)
    : CFlatCollectFile(llJobId, strFileName, strMode)
{
}

CIncrFlatCollectFile::~CIncrFlatCollectFile() {}

CZuError CIncrFlatCollectFile::RawWriteDeletedItem(const std::string& /*strLine*/)
{
    return CNotBuiltError::Make(FXLOC, "CIncrFlatCollectFile::RawWriteDeletedItem", 9);
}
