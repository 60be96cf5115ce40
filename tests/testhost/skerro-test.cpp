#include <string>
#include <vector>

#include "testhost/CSkerroTestHost.h"

// skerro-test: the host program skerro with the scripted test kinds ("skerro-test --help").
int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    CSkerroTestHost host;
    return host.Run(arguments);
}
