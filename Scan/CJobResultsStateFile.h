#pragma once
#include <cstdint>
#include <string>

#include "Base/CZuError.h"

// "SubclientdirState.qdf" in a subclient's job-results folder: the id of the job that left the
// folder ("%lld", no line end). Written by multi-node file-system jobs and by snapshot jobs; the
// file is replaced as a whole (temporary name, then renamed), never left half-written.
class CJobResultsStateFile
{
public:
    static const char* const kFileName;

    static std::string PathIn(const std::string& strFolder);
    static CZuError Write(const std::string& strFolder, int64_t llJobId);
};
