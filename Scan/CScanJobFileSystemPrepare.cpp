// The file-system job's prepare sequence.
#include "Scan/CScanJobFileSystem.h"

CZuError CScanJobFileSystem::Prepare()
{
    return NotBuilt(FXLOC, "Prepare");
}

CZuError CScanJobFileSystem::Prepare_CommitJobs()
{
    return NotBuilt(FXLOC, "Prepare_CommitJobs");
}

CZuError CScanJobFileSystem::Prepare_AdHocJob()
{
    return NotBuilt(FXLOC, "Prepare_AdHocJob");
}

CZuError CScanJobFileSystem::ProcessCriteriaBasedFiles()
{
    return NotBuilt(FXLOC, "ProcessCriteriaBasedFiles");
}
