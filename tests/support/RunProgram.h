#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

// A user to run a program as (root only can switch): its ids, supplementary groups dropped.
struct RunAsUser
{
    uid_t uid;
    gid_t gid;
};

// Runs a program (no shell, argument vector; arguments[0] is its path) with the environment of the
// test, collecting what it prints on standard output and standard error; its exit code, or -1 when
// it could not be started or did not exit normally. With `user`, the program runs as that user
// (real, effective and saved ids).
int RunProgram(const std::vector<std::string>& arguments, std::string& out, std::string& err,
               const RunAsUser* user = nullptr);

// Starts a program (as RunProgram does, without waiting) with its standard output and error on the
// given descriptors; its pid, or -1 when it could not be started.
pid_t StartProgram(const std::vector<std::string>& arguments, int outFd, int errFd, const RunAsUser* user = nullptr);
