#pragma once
#include <string>

// Child processes of the agent.
class QdProcess
{
public:
    // Runs the command line through /bin/sh and collects its standard output and standard error
    // (each capped at 16 MiB). 0 when the command ran and exited with 0; otherwise its exit
    // status, 128 + signal, or -1 when it could not be started. timeout and flag are accepted for
    // the caller's form (no timeout).
    static int system(const std::string& command, std::string& standardOutput, std::string& standardError,
                      int timeout = 0, bool flag = false);
};
