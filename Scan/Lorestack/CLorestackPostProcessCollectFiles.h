#pragma once
#include <list>
#include <string>

#include "Scan/COutputResources.h"
#include "Scan/IPostProcessCollectFiles.h"

// After the content-store scan: closes every output group's collect file and deletes those that
// hold nothing to back up (empty, or only "/" and empty lines).
class CLorestackPostProcessCollectFiles : public IPostProcessCollectFiles
{
public:
    explicit CLorestackPostProcessCollectFiles(const std::list<COutputResources>& listResources);
    ~CLorestackPostProcessCollectFiles() override;

    // Always succeeds; a file that cannot be examined or removed is logged and stays.
    CZuError Run() override;
    virtual CZuError ShouldSkipCollectFile(const std::string& strFileName, bool& bSkip);

private:
    std::list<COutputResources> m_listResources;
};
