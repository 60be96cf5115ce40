#pragma once
#include <string>
#include <vector>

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

    // Options of run.
    static constexpr unsigned kRegainRoot = 1;  // a process that dropped to a user (root kept as
                                                // saved id) runs the program as root again

    // Runs a program with this argument vector, never through a shell: every argument reaches the
    // program exactly as given. A first argument without "/" is looked for in the folders of
    // PATH (executable regular files only). Output and results as for system; a program that
    // cannot be found is -1 with the reason in standardError. With kRegainRoot the child (never
    // the agent itself) takes back root's ids, and drops the user's groups, just before exec;
    // when that fails the program does not run (exit status 126). A program run so must be a
    // file in a folder that root alone owns and may change, found in such a folder (-1 with the
    // reason otherwise); the checked file is run, with an environment of root's PATH alone.
    static int run(const std::vector<std::string>& arguments, std::string& standardOutput,
                   std::string& standardError, unsigned options = 0);

    // The file a program name stands for: itself when it holds a "/", otherwise the first
    // executable regular file of that name in the folders of PATH ("" when none).
    static std::string FindProgram(const std::string& name);
};
