#pragma once
#include <list>

#include "Scan/COutputResources.h"
#include "Scan/IPostProcessCollectFiles.h"

// Collect-file step of index backups after the scan: closes every output group's collect file and
// keeps it, also when it is empty (a collection without files), because the collect-files
// information names every one of them. Runs on the job's thread after the workers ended.
class CPostProcessCollectFilesSolrCloud : public IPostProcessCollectFiles
{
public:
    explicit CPostProcessCollectFilesSolrCloud(const std::list<COutputResources>& outputResources)
        : m_outputResources(outputResources)
    {
    }
    // Closes every writer; the first failure is the result.
    CZuError Run() override;

private:
    std::list<COutputResources> m_outputResources;
};
