#pragma once
#include <list>
#include <memory>
#include <string>

#include "Base/CZuError.h"
#include "Scan/COutputResources.h"
#include "Scan/IPostProcessCollectFiles.h"

class CPostProcessingOptions;

// First collect-file step after the scan: closes every volume's collect-file writer and removes
// the collect files that hold nothing, detaching them from their record (the record stays, with
// no collect consumer), so that the split and later steps see only files with content. Runs on
// the job's thread once the scan threads have ended.
class CPostProcessCollectFiles : public IPostProcessCollectFiles
{
public:
    CPostProcessCollectFiles(const std::shared_ptr<CPostProcessingOptions>& ptrOptions,
                             std::list<COutputResources>& outputResources);
    ~CPostProcessCollectFiles() override;

    // Fails when a collect file could not be written (its close failed) or when a collect file
    // holding items cannot be read back (gone, unreadable): the first such failure, after every
    // writer was closed. A file that held nothing may be absent. A failed removal of an empty
    // file is logged and leaves the file in place.
    CZuError Run() override;

    // empty := the file has no bytes, or is shorter than 16 bytes and holds, up to its second "/"
    // line or its end, nothing but empty lines and "/" lines. A failed status read is the errno
    // error; a failed open or read Win32 774.
    CZuError ShouldSkipCollectFile(const std::string& strPath, bool& bEmpty);

protected:
    std::shared_ptr<CPostProcessingOptions> m_ptrOptions;
    std::list<COutputResources>& m_outputResources;
};
