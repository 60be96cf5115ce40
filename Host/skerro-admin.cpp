#include <iostream>
#include <string>
#include <vector>

#include "Base/CAgentHome.h"
#include "Base/CLogWriter.h"
#include "Base/CProgramVersion.h"
#include "Base/FXPath.h"
#include "Platform/Config/CServerAdmin.h"
#include "Scan/CBackupPhaseScanLock.h"

// skerro-admin: defines and edits the management-server fixtures of the agent home.
int main(int argc, char** argv)
{
    // The user reads the command's own messages; log lines (with process, thread and function
    // names) go to <agent home>/Log/skerro-admin.log, or nowhere when that cannot be opened.
    // Commands that only read (help, list, show) write no log and so make no folder.
    g_ptrLogWriter->SetLevel(-1);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (CProgramVersion::IsRequest(arguments))
    {
        std::cout << CProgramVersion::Line("skerro-admin");
        return 0;
    }
    std::string strLog = CAgentHome::LogDirectory();
    FXPath::Append(strLog, "skerro-admin.log", 0);
    if (!CServerAdmin::WritesLog(arguments) || CAgentHome::EnsureFolder(CAgentHome::LogDirectory()).IsError() ||
        !g_ptrLogWriter->Open(strLog))
        g_ptrLogWriter->Open("/dev/null");
    // backup-phase promotes a scan's work files only under the subclient's scan lock.
    CBackupPhaseScanLock::Install();
    return CServerAdmin::Run(arguments, std::cin, std::cout, std::cerr);
}
