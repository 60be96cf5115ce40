#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/CTempAgentHome.h"

// A private agent home with a tree for the HSM stand-in's tests (under /tmp, which carries user
// extended attributes here), and the stand-in's tool.
class HsmTestHome : public CTempAgentHome
{
public:
    HsmTestHome();
    // <home>/tree/<name>
    std::string TreePath(const std::string& name) const;
    // A file of that many pseudo-random bytes with these access and modification times.
    std::string MakeFile(const std::string& name, size_t size, int64_t atime, int64_t mtime) const;
};

// Runs skerro-hsm with the arguments; its exit code, what it printed in out and err.
int RunHsmTool(const std::vector<std::string>& arguments, std::string& out, std::string& err);
// The status of a path (not following a link); a zeroed record when it cannot be had.
struct stat StatusOf(const std::string& path);
// The value of the attribute "user.PSTUB" (empty when there is none).
std::string StubAttribute(const std::string& path);
