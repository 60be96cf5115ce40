#pragma once
#include <list>
#include <memory>

#include "Scan/CPostProcessCollectFiles.h"

// The archiving jobs' first collect-file step after the scan: closes every volume's collect and
// StubCollect files and removes those without content. For an archiving volume:
//   collect empty,     no candidates  -> both files removed, the record's collect pointer cleared
//   collect empty,     candidates     -> collect file removed, StubCollect kept, pointer kept
//   collect not empty, no candidates  -> both kept (the empty StubCollect file is merged later)
//   collect not empty, candidates     -> both kept
// A volume without a collect writer (the archive-and-delete job's) is logged and passed over.
// Fails only when a file could not be written completely (its close failed), after every file
// was closed.
class CPostProcessCollectFilesBrindle : public CPostProcessCollectFiles
{
public:
    CPostProcessCollectFilesBrindle(const std::shared_ptr<CPostProcessingOptions>& ptrOptions,
                                    std::list<COutputResources>& outputResources);
    ~CPostProcessCollectFilesBrindle() override;

    CZuError Run() override;
};
