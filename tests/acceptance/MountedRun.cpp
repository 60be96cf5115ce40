/*
 * Runs mounts and a program inside a child process and brings the outcome back as one text,
 * because variables set in the child are not seen by the parent. The first letter of that text
 * tells a skip, a failed set-up or a finished run apart, and the parent decodes it into the
 * result. BindMount reports in the form the mount step expects, empty for success, so it can serve
 * there.
 */
#include "MountedRun.h"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "support/CTempAgentHome.h"
#include "support/ChildProcess.h"

namespace
{
void CopyFiles(const std::string& folder, const std::string& copy)
{
    std::error_code error;
    std::filesystem::create_directories(copy, error);
    // An error ends the loop quietly, so the copy may be partial or empty. Subfolders are passed
    // over.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file())
            CTempAgentHome::WriteFile(copy + "/" + it->path().filename().string(),
                                      CTempAgentHome::ReadFile(it->path().string()));
}
}  // namespace

SMountedRun RunWithMounts(const std::function<std::string()>& mount,
                          const std::function<int(std::string& out, std::string& err)>& run, const std::string& folder,
                          const std::string& copy, unsigned seconds)
{
    // The child answers "S<why>" (skipped), "F<why>" (set-up failed) or
    // "R<code>\n<size of out>\n<out><err>".
    const ChildResult child = RunInChild(
        [&]() -> std::string {
            // A new namespace starts with the parent's mount propagation, so without the recursive
            // private mark later mounts could spread back out.
            if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                return std::string("S") + "no mount namespace of its own here: " + std::strerror(errno);
            const std::string failed = mount();
            if (!failed.empty())
                return "F" + failed;
            std::string out, err;
            const int code = run(out, err);
            if (!copy.empty())
                CopyFiles(folder, copy);
            // The size lets out hold newlines: code 3, out "ab\n" and err "x" travel as
            // "R3\n3\nab\nx".
            return "R" + std::to_string(code) + '\n' + std::to_string(out.size()) + '\n' + out + err;
        },
        false, seconds);
    SMountedRun result;
    const std::string& text = child.text;
    // Without an R reply the code stays -1.
    if (text.empty() || text[0] != 'R')
    {
        result.skipped = !text.empty() && text[0] == 'S';
        result.why = text.empty() ? "the child reported nothing" : text.substr(1);
        return result;
    }
    const size_t codeEnd = text.find('\n');
    const size_t sizeEnd = text.find('\n', codeEnd + 1);
    result.code = std::atoi(text.substr(1, codeEnd - 1).c_str());
    const size_t outSize = size_t(std::atoll(text.substr(codeEnd + 1, sizeEnd - codeEnd - 1).c_str()));
    result.out = text.substr(sizeEnd + 1, outSize);
    result.err = text.substr(sizeEnd + 1 + outSize);
    return result;
}

std::string BindMount(const std::string& from, const std::string& to, bool bReadOnly)
{
    if (::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return "cannot bind " + from + " to " + to + ": " + std::strerror(errno);
    // Linux ignores the read-only flag on the first bind, hence the remount. If it fails, the
    // writable bind stays.
    if (bReadOnly && ::mount(nullptr, to.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        return "cannot make " + to + " read-only: " + std::strerror(errno);
    return std::string();
}
