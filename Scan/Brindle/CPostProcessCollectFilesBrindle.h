#pragma once
#include <list>
#include <memory>

#include "Scan/CPostProcessCollectFiles.h"

// The archiving jobs' first collect-file step after the scan: closes every volume's collect and
// StubCollect files and removes those without content. Placeholder (the StubCollect files are not
// built yet): Run answers "CPostProcessCollectFilesBrindle::Run not built yet (subsystem 12)"
// and changes nothing.
class CPostProcessCollectFilesBrindle : public CPostProcessCollectFiles
{
public:
    CPostProcessCollectFilesBrindle(const std::shared_ptr<CPostProcessingOptions>& ptrOptions,
                                    std::list<COutputResources>& outputResources);
    ~CPostProcessCollectFilesBrindle() override;

    CZuError Run() override;
};
