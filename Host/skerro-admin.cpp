#include <iostream>
#include <string>
#include <vector>

#include "Base/CLogWriter.h"
#include "Platform/Config/CServerAdmin.h"

// skerro-admin: defines and edits the management-server fixtures of the agent home.
int main(int argc, char** argv)
{
    g_ptrLogWriter->SetLevel(-1);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    return CServerAdmin::Run(arguments, std::cin, std::cout, std::cerr);
}
