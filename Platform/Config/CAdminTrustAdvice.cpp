#include "Platform/Config/CAdminTrustAdvice.h"

#include <regex>

namespace
{
struct SStep
{
    std::regex refusal;  // $1: the file or folder refused
    const char* todo;
};

const SStep kSteps[] = {
    // A second name may stand in a folder others can write to: no permission of this one mends it.
    {std::regex("\\[([^\\]\n]+)\\] is one of [0-9]+ names of its file"),
     "Remove the other names of $1 (find / -xdev -samefile $1 lists them), then run the command again."},
    // What an earlier scan left is not mended but made again.
    {std::regex("\\[([^\\]\n]+)\\] is [^:\n]+: an account other than the agent's may have changed it"),
     "Remove $1 and run a scan of the subclient: what an earlier scan left that someone else could have changed is "
     "not used."},
    {std::regex("\\[([^\\]\n]+)\\] is owned by uid [0-9]+, not by the agent: no scan of the agent wrote it"),
     "Remove $1 and run a scan of the subclient: what an earlier scan left that someone else could have changed is "
     "not used."},
    {std::regex("\\[([^\\]\n]+)\\] is [^:\n]+: an account other than the agent's could change it"),
     "Check $1, then let nobody but root (or the agent's account) write it: chown root $1; chmod go-w $1. Then run the "
     "command again."},
    {std::regex("an account other than the agent's can change[: (]+folder \\[([^\\]\n]+)\\]"),
     "Let nobody but root (or the agent's account) change the folder $1: chown root $1; chmod go-w $1. Then run the "
     "command again."},
    {std::regex("The agent home \\[[^\\]\n]+\\] is refused: folder \\[([^\\]\n]+)\\]"),
     "Let nobody but root (or the agent's account) change the folder $1: chown root $1; chmod go-w $1. Then run the "
     "command again."},
    {std::regex("The agent home \\[([^\\]\n]+)\\] is (writable by|owned by uid)"),
     "Let nobody but root (or the agent's account) change the agent home $1: chown root $1; chmod go-w $1 (or set "
     "SKERRO_HOME to another folder). Then run the command again."},
};
}  // namespace

std::string CAdminTrustAdvice::For(const std::string& text)
{
    for (const SStep& step : kSteps)
    {
        std::smatch named;
        if (!std::regex_search(text, named, step.refusal))
            continue;
        std::string todo = step.todo;
        const std::string path = named[1].str();
        for (size_t at = todo.find("$1"); at != std::string::npos; at = todo.find("$1", at + path.size()))
            todo.replace(at, 2, path);
        return todo;
    }
    return std::string();
}
