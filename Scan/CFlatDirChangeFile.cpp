#include "Scan/CFlatDirChangeFile.h"

#include "Scan/CNotBuiltError.h"

CFlatDirChangeFile::CFlatDirChangeFile(int64_t llJobId) : CItemConsumer(llJobId) {}

CFlatDirChangeFile::~CFlatDirChangeFile() {}

CZuError CFlatDirChangeFile::Compact(bool /*bSort*/)
{
    return CNotBuiltError::Make(FXLOC, "CFlatDirChangeFile::Compact", 9);
}
