#pragma once
#include <string>
#include <vector>

// Runs a program (no shell, argument vector; arguments[0] is its path) with the environment of the
// test, collecting what it prints on standard output and standard error; its exit code, or -1 when
// it could not be started or did not exit normally.
int RunProgram(const std::vector<std::string>& arguments, std::string& out, std::string& err);
