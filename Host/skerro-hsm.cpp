#include <iostream>
#include <string>
#include <vector>

#include "Base/CAgentHome.h"
#include "Base/CLogWriter.h"
#include "Base/CProgramVersion.h"
#include "Base/FXPath.h"
#include "Base/CHelpRequest.h"
#include "Host/CHostDeferredLog.h"
#include "Platform/HSM/CHsmTool.h"

// skerro-hsm: stubs, recalls and caches files through the HSM stand-in, and lists the watched
// volumes.
int main(int argc, char** argv)
{
    // The user reads the command's own messages; log lines go to <agent home>/Log/skerro-hsm.log,
    // or nowhere when that cannot be made.
    g_ptrLogWriter->SetLevel(-1);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // The usage and the version need no agent home.
    if (CProgramVersion::IsRequest(arguments))
    {
        std::cout << CProgramVersion::Line("skerro-hsm");
        return 0;
    }
    std::string extra;
    if (CProgramVersion::HasExtraWord(arguments, extra) || CHelpRequest::HasExtraWord(arguments, extra))
    {
        std::cerr << "skerro-hsm: " << arguments[0] << " takes no other argument, not [" << extra << "]\n"
                  << "Run \"skerro-hsm --help\" for the usage.\n";
        return 2;
    }
    if (CHelpRequest::IsHelp(arguments))
    {
        CHsmTool::PrintUsage(std::cout);
        return 0;
    }
    // A command line without a command, "<command> --help" and an option word where a file
    // belongs need no agent home either.
    if (arguments.empty())
        return CHsmTool::Run(arguments, std::cout, std::cerr);
    int nAnswered = 0;
    if (CHsmTool::AnswerOptionWord(arguments, std::cout, std::cerr, nAnswered))
        return nAnswered;
    // The archive store and the stubs' seals are in the agent home: a home that someone else
    // could change is refused before anything is read from it or written to it.
    // An unknown command is a mistake of the line, whatever the home (CHsmTool::Run says it).
    CZuError homeError = CAgentHome::CheckRoot();
    if (homeError.IsError() && CHsmTool::IsCommand(arguments[0]))
        return CHsmTool::RefuseHome(arguments[0], homeError, std::cerr);
    // The folder and the file are made only when the command logged a line (CHostDeferredLog): a
    // command-line mistake makes nothing.
    std::string strLog = CAgentHome::LogDirectory();
    FXPath::Append(strLog, "skerro-hsm.log", 0);
    CHostDeferredLog log(strLog, [] { return !CAgentHome::EnsureFolder(CAgentHome::LogDirectory()).IsError(); });
    const int nExitCode = CHsmTool::Run(arguments, std::cout, std::cerr);
    log.Finish();
    return nExitCode;
}
