#pragma once
#include <list>
#include <memory>

#include "Scan/CPostProcessCollectFiles.h"

// The archiving jobs' first collect-file step after the scan: closes every volume's collect and
// StubCollect files and removes those without content. A volume without a collect writer (the
// archive-and-delete job's) is logged and passed over. Not built yet for a volume with a collect
// writer (the StubCollect files): Run then answers "CPostProcessCollectFilesBrindle::Run not built
// yet (subsystem 12)" and changes nothing.
class CPostProcessCollectFilesBrindle : public CPostProcessCollectFiles
{
public:
    CPostProcessCollectFilesBrindle(const std::shared_ptr<CPostProcessingOptions>& ptrOptions,
                                    std::list<COutputResources>& outputResources);
    ~CPostProcessCollectFilesBrindle() override;

    CZuError Run() override;
};
