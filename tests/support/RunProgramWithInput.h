#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

#include "support/RunProgram.h"

// Runs a program as RunProgram does, with `input` as its standard input (a file of its own, so
// the program may read as much or as little of it as it likes); its exit code, or -1.
int RunProgramWithInput(const std::vector<std::string>& arguments, const std::string& input, std::string& out,
                        std::string& err, const RunAsUser* user = nullptr);

// Starts a program as StartProgram does, with standard input on `inFd` (a pipe the test writes to
// when it likes); its pid, or -1.
pid_t StartProgramWithInput(const std::vector<std::string>& arguments, int inFd, int outFd, int errFd,
                            const RunAsUser* user = nullptr);
