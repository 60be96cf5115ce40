#include <iostream>
#include <string>
#include <vector>

#include "Base/CAgentHome.h"
#include "Base/CLogWriter.h"
#include "Base/FXPath.h"
#include "Platform/HSM/CHsmTool.h"

// skerro-hsm: stubs, recalls and caches files through the HSM stand-in, and lists the watched
// volumes.
int main(int argc, char** argv)
{
    // The user reads the command's own messages; log lines go to <agent home>/Log/skerro-hsm.log,
    // or nowhere when that cannot be opened.
    g_ptrLogWriter->SetLevel(-1);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::string strLog = CAgentHome::LogDirectory();
    FXPath::Append(strLog, "skerro-hsm.log", 0);
    if (CAgentHome::EnsureFolder(CAgentHome::LogDirectory()).IsError() || !g_ptrLogWriter->Open(strLog))
        g_ptrLogWriter->Open("/dev/null");
    return CHsmTool::Run(arguments, std::cout, std::cerr);
}
