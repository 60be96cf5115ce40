#include <iostream>
#include <string>
#include <vector>

#include "Base/CLogWriter.h"
#include "Base/CProgramVersion.h"
#include "Base/CHelpRequest.h"
#include "Platform/Storage/CBlockBitmapTool.h"

// skerro-blkbitmap: computes, keeps and shows the change bitmaps of block-level volumes.
int main(int argc, char** argv)
{
    // The user reads the command's own messages; log lines go nowhere.
    g_ptrLogWriter->SetLevel(-1);
    if (!g_ptrLogWriter->Open("/dev/null"))
        return 1;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (CProgramVersion::IsRequest(arguments))
    {
        std::cout << CProgramVersion::Line("skerro-blkbitmap");
        return 0;
    }
    std::string extra;
    if (CProgramVersion::HasExtraWord(arguments, extra) || CHelpRequest::HasExtraWord(arguments, extra))
    {
        std::cerr << "skerro-blkbitmap: " << arguments[0] << " takes no other argument, not [" << extra << "]\n"
                  << "Run \"skerro-blkbitmap --help\" for the usage.\n";
        return 2;
    }
    if (CHelpRequest::IsHelp(arguments))
    {
        CBlockBitmapTool::PrintUsage(std::cout);
        return 0;
    }
    return CBlockBitmapTool::Run(arguments, std::cout, std::cerr);
}
