#include "Base/CTrustAdvice.h"

#include <regex>

#include "Base/CAgentHome.h"
#include "Base/CShellWord.h"

namespace
{
// What is given back to root when the item refused lies in the agent home (or is the home): the
// whole home at once, since a home another account has changed has most often more such items
// (one copied or unpacked as that account), and one advice per run would name them one by one.
enum EInHome
{
    eItemOnly,   // the advice stands as it is (a second name, an earlier scan's file)
    eHomeFile,   // a file of the home: checked, then the home given back
    eHomeFolder  // a folder of the home, or the home: the home given back
};

struct SStep
{
    std::regex refusal;  // $1: the file or folder refused
    const char* todo;    // "<again>", "<remake>": as the program says them
    EInHome inHome;
};

// Whether `inner` is `outer` or below it.
bool IsWithin(const std::string& inner, const std::string& outer)
{
    return !outer.empty() && (inner == outer || inner.compare(0, outer.size() + 1, outer + "/") == 0);
}

std::string HomeTodo(const std::string& refused, EInHome inHome)
{
    const std::string home = CShellWord::Quote(CAgentHome::Root());
    return std::string(inHome == eHomeFile ? "Check " + refused + ", then let" : "Let") +
           " nobody but root (or the agent's account) change the agent home or anything in it: chown -R root " + home +
           "; chmod -R go-w " + home + " (or set SKERRO_HOME to another folder). Then <again>.";
}

const SStep kSteps[] = {
    // A second name may stand in a folder others can write to: no permission of this one mends it.
    {std::regex("\\[([^\\]\n]+)\\] is one of [0-9]+ names of its file"),
     "Remove the other names of $1 (find / -xdev -samefile $1 lists them), or copy the file over itself (cp $1 $1.new "
     "&& mv $1.new $1). Then <again>.", eItemOnly},
    // What an earlier scan left is not mended but made again.
    {std::regex("\\[([^\\]\n]+)\\] is [^:\n]+: an account other than the agent's may have changed it"),
     "Remove $1 and <remake>: what an earlier scan left that someone else could have changed is not used.", eItemOnly},
    {std::regex("\\[([^\\]\n]+)\\] is owned by [^,\n]+, not by the agent: no scan of the agent wrote it"),
     "Remove $1 and <remake>: what an earlier scan left that someone else could have changed is not used.", eItemOnly},
    {std::regex("\\[([^\\]\n]+)\\] is [^:\n]+: an account other than the agent's could change it"),
     "Check $1, then let nobody but root (or the agent's account) write it: chown root $1; chmod go-w $1. Then "
     "<again>.", eHomeFile},
    {std::regex("an account other than the agent's can change[: (]+folder \\[([^\\]\n]+)\\]"),
     "Let nobody but root (or the agent's account) change the folder $1: chown root $1; chmod go-w $1. Then <again>.", eHomeFolder},
    // A folder the agent writes its work files in that someone else can change: one a user made
    // is also the user's, so the advice gives it to root as well (else a second refusal follows).
    {std::regex("Folder \\[([^\\]\n]+)\\] is writable by others"),
     "Let nobody but root (or the agent's account) change the folder $1: chown root $1; chmod go-w $1. Then <again>.", eHomeFolder},
    {std::regex("Folder \\[([^\\]\n]+)\\] belongs to another user"),
     "Give the folder $1 to root (or the agent's account): chown root $1; chmod go-w $1. Then <again>.", eHomeFolder},
    {std::regex("The agent home \\[[^\\]\n]+\\] is refused: folder \\[([^\\]\n]+)\\]"),
     "Let nobody but root (or the agent's account) change the folder $1: chown root $1; chmod go-w $1. Then <again>.", eHomeFolder},
    {std::regex("The agent home \\[([^\\]\n]+)\\] is (writable by|owned by)"),
     "Let nobody but root (or the agent's account) change the agent home $1: chown root $1; chmod go-w $1 (or set "
     "SKERRO_HOME to another folder). Then <again>.", eHomeFolder},
};

void ReplaceAll(std::string& text, const std::string& mark, const std::string& value)
{
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
        text.replace(at, mark.size(), value);
}
}  // namespace

std::string CTrustAdvice::For(const std::string& text) const
{
    for (const SStep& step : kSteps)
    {
        std::smatch named;
        if (!std::regex_search(text, named, step.refusal))
            continue;
        std::string todo = step.inHome != eItemOnly && IsWithin(named[1].str(), CAgentHome::Root())
                               ? HomeTodo(named[1].str(), step.inHome)
                               : std::string(step.todo);
        ReplaceAll(todo, "<again>", m_again);
        ReplaceAll(todo, "<remake>", m_remake);
        ReplaceAll(todo, "$1", named[1].str());
        return todo;
    }
    return std::string();
}
