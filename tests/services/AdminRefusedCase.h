#pragma once
#include <ostream>
#include <string>
#include <vector>

// One skerro-admin command line that must be refused: its exit code and a part of the message
// that names the mistake. Tables of these are instantiated by name.
struct AdminRefusedCase
{
    const char* name;
    std::vector<std::string> arguments;
    int exitCode;
    const char* told;
};

inline void PrintTo(const AdminRefusedCase& c, std::ostream* os)
{
    *os << c.name;
}
