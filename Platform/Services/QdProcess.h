#pragma once
#include <string>
#include <vector>

#include "Base/CZuError.h"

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
    // program exactly as given. The first argument is found and checked by FindProgram, and the
    // file it answers is run; -1 with FindProgram's reason in standardError when it answers an
    // error (nothing runs). Output and results as for system. With kRegainRoot the child (never
    // the agent itself) takes back root's ids, and drops the user's groups, just before exec;
    // when that fails the program does not run (exit status 126). Every program gets an
    // environment of root's PATH alone (with or without kRegainRoot): nothing of the agent's
    // environment (its PATH, the loader's LD_* variables) reaches it or what it runs by name.
    static int run(const std::vector<std::string>& arguments, std::string& standardOutput,
                   std::string& standardError, unsigned options = 0);

    // The one way the agent finds a program to run. A name with "/" must be an absolute path;
    // a name without is looked for in the absolute folders of PATH ("/usr/bin:/bin" when unset;
    // an empty entry, "." or any relative folder is never searched), and the first executable
    // regular file of that name is the program. The program runs with the agent's rights, so it
    // is checked (CTrustedPath): its real file is a regular file owned by root or the agent's
    // account (root alone while root is any id of the process) and writable by no one else, and
    // the folder it was found in and the folder of its real file, and every folder above them,
    // are ones nobody else can change. Answers the real file to run; Win32 2 when there is no
    // such program, Win32 5 naming the program and the reason when it is refused (a later folder
    // of PATH is then not tried: the program PATH names is refused, never replaced).
    static CZuError FindProgram(const std::string& name, std::string& file);
};
