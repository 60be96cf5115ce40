// The file-system job's prepare sequence, scan run and worker planning.
#include "Base/CLogWriter.h"
#include "Scan/CScanJobFileSystem.h"
#include "Scan/CScanJobFileSystemPrivate.h"

CZuError CScanJobFileSystem::Prepare()
{
    return NotBuilt(FXLOC, "Prepare");
}

CZuError CScanJobFileSystem::Run()
{
    CZuError error = RequirePrivate(FXLOC);
    if (error.IsError())
        return error;
    error = m_ptrPrivate->Run();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CScanJobFileSystem::Run1()
{
    return NotBuilt(FXLOC, "Run1");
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
