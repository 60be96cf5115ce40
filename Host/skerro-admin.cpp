#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "Base/CAgentHome.h"
#include "Base/CLogWriter.h"
#include "Base/CProgramVersion.h"
#include "Base/FXPath.h"
#include "Host/CHostDeferredLog.h"
#include "Platform/Config/CServerAdmin.h"
#include "Scan/CBackupPhaseScanLock.h"

// skerro-admin: defines and edits the management-server fixtures of the agent home.
int main(int argc, char** argv)
{
    // The user reads the command's own messages; log lines (with process, thread and function
    // names) go to <agent home>/Log/skerro-admin.log, or nowhere when that cannot be opened. The
    // folder and the file are made only when the command logged a line (CHostDeferredLog): a
    // command-line mistake and a refused command make nothing, and commands that only read
    // (help, list, show) write no log at all.
    g_ptrLogWriter->SetLevel(-1);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (CProgramVersion::IsRequest(arguments))
    {
        std::cout << CProgramVersion::Line("skerro-admin");
        return 0;
    }
    std::string extra;
    if (CProgramVersion::HasExtraWord(arguments, extra))
    {
        std::cerr << "skerro-admin: --version takes no other argument, not [" << extra << "]\n"
                  << "Run \"skerro-admin help\" for the commands.\n";
        return 2;
    }
    std::string strLog;
    if (CServerAdmin::WritesLog(arguments))
    {
        strLog = CAgentHome::LogDirectory();
        FXPath::Append(strLog, "skerro-admin.log", 0);
    }
    // A typing mistake in SKERRO_HOME would make a new, empty home unseen: it is said once.
    struct stat status;
    const bool bHomeWasThere = ::lstat(CAgentHome::Root().c_str(), &status) == 0;
    CHostDeferredLog log(strLog, [] { return !CAgentHome::EnsureFolder(CAgentHome::LogDirectory()).IsError(); });
    // backup-phase promotes a scan's work files only under the subclient's scan lock.
    CBackupPhaseScanLock::Install();
    const int nExitCode = CServerAdmin::Run(arguments, std::cin, std::cout, std::cerr);
    log.Finish();
    // A command that failed takes back the folders it made and left empty, deepest first (the
    // folder of a file it could not write): a folder that holds anything stays.
    const std::string root = CAgentHome::Root();
    const std::vector<std::string> made = CAgentHome::FoldersMade();
    if (nExitCode != 0)
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            if (it->compare(0, root.size() + 1, root + "/") == 0)
                (void)::rmdir(it->c_str());
    if (!bHomeWasThere && ::lstat(root.c_str(), &status) == 0)
    {
        // The folders above the home that were made with it are named too: a typing mistake in
        // SKERRO_HOME may have made them.
        std::string parents;
        for (const std::string& folder : made)
            if (folder.size() < root.size() && root.compare(0, folder.size() + 1, folder + "/") == 0)
                parents += (parents.empty() ? "" : ", ") + folder;
        std::cerr << "skerro-admin: made a new agent home " << root
                  << (parents.empty() ? "" : " and its parent folders " + parents) << "\n";
    }
    return nExitCode;
}
