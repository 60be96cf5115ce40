#include <string>
#include <vector>

#include "Host/CSkerroHost.h"

// skerro: the host program of the scan phase (see CSkerroHost and "skerro --help").
int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    CSkerroHost host;
    return host.Run(arguments);
}
