#include "Scan/Brindle/CPostProcessCollectFilesBrindle.h"

#include "Scan/CNotBuiltError.h"

CPostProcessCollectFilesBrindle::CPostProcessCollectFilesBrindle(const std::shared_ptr<CPostProcessingOptions>& ptrOptions,
                                                                 std::list<COutputResources>& outputResources)
    : CPostProcessCollectFiles(ptrOptions, outputResources)
{
}

CPostProcessCollectFilesBrindle::~CPostProcessCollectFilesBrindle() {}

CZuError CPostProcessCollectFilesBrindle::Run()
{
    return CNotBuiltError::Make(FXLOC, "CPostProcessCollectFilesBrindle::Run", 12);
}
