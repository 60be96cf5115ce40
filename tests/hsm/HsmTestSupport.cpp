/*
 * Builds a throw-away tree for the stub tests, runs the tool on it and reads back the result. The
 * constructor makes the tree folder that MakeFile writes into; StatusOf and StubAttribute look at
 * the path itself, not at a link's target.
 */
#include "hsm/HsmTestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <random>
#include <stdexcept>

#include "support/RunProgram.h"

HsmTestHome::HsmTestHome() : CTempAgentHome("skerro_hsm")
{
    if (Path().empty() || mkdir(TreePath("").c_str(), 0750) != 0)
        throw std::runtime_error("cannot make the test tree");
}

std::string HsmTestHome::TreePath(const std::string& name) const
{
    return Path() + "/tree" + (name.empty() ? "" : "/" + name);
}

std::string HsmTestHome::MakeFile(const std::string& name, size_t size, int64_t atime, int64_t mtime) const
{
    // Seeded with the size, so two files of equal size hold the same bytes in each run.
    std::mt19937_64 random(size);
    std::string data(size, '\0');
    for (char& c : data)
        c = char(random());
    const std::string path = TreePath(name);
    WriteFile(path, data);
    // Set after the write, which would otherwise move the modification time.
    const struct timespec times[2] = {{atime, 0}, {mtime, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return path;
}

int RunHsmTool(const std::vector<std::string>& arguments, std::string& out, std::string& err)
{
    std::vector<std::string> command{SKERRO_HSM_PROGRAM};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return RunProgram(command, out, err);
}

struct stat StatusOf(const std::string& path)
{
    struct stat st = {};
    if (lstat(path.c_str(), &st) != 0)
        st = {};
    return st;
}

std::string StubAttribute(const std::string& path)
{
    char buffer[4096];
    // A value longer than the buffer fails with ERANGE and reads as empty, like a missing
    // attribute.
    const ssize_t length = lgetxattr(path.c_str(), "user.PSTUB", buffer, sizeof(buffer));
    return length > 0 ? std::string(buffer, size_t(length)) : std::string();
}
