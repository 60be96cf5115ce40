#include <string>
#include <vector>

#include "Host/CSkerroHost.h"
#include "Platform/ScanEngine/CFileDiscarder.h"

// skerro: the host program of the scan phase (see CSkerroHost and "skerro --help").
int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    CSkerroHost host;
    const int nExit = host.Run(arguments);
    // Earlier work files still being removed behind the scan are gone before the process ends.
    CFileDiscarder::Instance().Drain();
    return nExit;
}
