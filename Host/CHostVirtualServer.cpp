#include "Host/CHostVirtualServer.h"

#include <cstdio>
#include <memory>

#include "Base/CLogWriter.h"
#include "Host/CHostErrorLines.h"
#include "Platform/Config/CCommandLineArguments.h"
#include "Scan/VirtualServer/CFileScanHYV.h"

const char* CHostVirtualServer::Usage()
{
    return "  --virtual-server            run the virtual-server file scan instead of a job's scan phase:\n"
           "                              -vm <instance> -cn <client> -a <application id> -j <job id> -t <level>\n"
           "                              [-r <seconds>] -directive <file of paths> -prefix <work-file prefix>;\n"
           "                              prints the dir-change files and the subclient results folder\n";
}

int CHostVirtualServer::Run(const char* program, const std::vector<std::string>& jobArguments)
{
    std::shared_ptr<CCommandLineArguments> ptrArgs = std::make_shared<CCommandLineArguments>(jobArguments);
    CFileScanHYV scan;
    CZuError error = scan.CreateScanJob();
    if (!error.IsError())
        error = scan.CreateScanJobCallback();
    if (!error.IsError())
        error = scan.ProcessCommandLine(ptrArgs);
    if (!error.IsError())
        error = scan.Process();
    std::string strDirChange;
    std::string strTempDirChange;
    std::string strResults;
    if (!error.IsError())
        error = scan.GetDirchangeFileName(strDirChange);
    if (!error.IsError())
        error = scan.GetTempDirchangeFileName(strTempDirChange);
    if (!error.IsError())
        error = scan.GetSubclientJRPath(strResults);
    if (error.IsError())
    {
        LOG(-1, "Virtual-server file scan failed: %s", error.AsString().c_str());
        CHostErrorLines::Print(program, "virtual-server scan failed", error);
        return 1;
    }
    std::printf("%s: virtual-server scan finished\n", program);
    std::printf("DirChangeFile=%s\n", strDirChange.c_str());
    std::printf("TempDirChangeFile=%s\n", strTempDirChange.c_str());
    std::printf("SubclientResultsFolder=%s\n", strResults.c_str());
    return 0;
}
