#include "Base/CTrustAdvice.h"

#include "Base/CAgentHome.h"
#include "Base/CSharedFolder.h"
#include "Base/CShellWord.h"
#include "Base/FXErrorUtil.h"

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

// The refusals in the order the advice prefers them, each with what to do about the item it names
// ("$1"; "<again>", "<remake>": as the program says them).
const struct
{
    EAdvice key;
    const char* todo;
    EInHome inHome;
} kSteps[] = {
    // A second name may stand in a folder others can write to: no permission of this one mends it.
    {EAdvice::eSecondName,
     "Remove the other names of $1 (find / -xdev -samefile $1 lists them), or copy the file over itself (cp $1 $1.new "
     "&& mv $1.new $1). Then <again>.", eItemOnly},
    // What an earlier scan left is not mended but made again.
    {EAdvice::eEarlierStateUntrusted,
     "Remove $1 and <remake>: what an earlier scan left that someone else could have changed is not used.", eItemOnly},
    {EAdvice::eFileUntrusted,
     "Check $1, then let nobody but root (or the agent's account) write it: chown root $1; chmod go-w $1. Then "
     "<again>.", eHomeFile},
    // A folder the agent writes its work files in that someone else can change: one a user made
    // is also the user's, so the advice gives it to root as well (else a second refusal follows).
    {EAdvice::eFolderUntrusted,
     "Let nobody but root (or the agent's account) change the folder $1: chown root $1; chmod go-w $1. Then <again>.", eHomeFolder},
    {EAdvice::eFolderOfOtherUser,
     "Give the folder $1 to root (or the agent's account): chown root $1; chmod go-w $1. Then <again>.", eHomeFolder},
    {EAdvice::eHomeUntrusted,
     "Let nobody but root (or the agent's account) change the agent home $1: chown root $1; chmod go-w $1 (or set "
     "SKERRO_HOME to another folder). Then <again>.", eHomeFolder},
};

// Whether `inner` is `outer` or below it.
bool IsWithin(const std::string& inner, const std::string& outer)
{
    return !outer.empty() && (inner == outer || inner.compare(0, outer.size() + 1, outer + "/") == 0);
}

// For a folder other accounts share, or another account's own: it stays as it is.
std::string SharedTodo(const std::string& folder, const std::string& why)
{
    return "Leave " + folder + " as it is (" + why +
           "), and set SKERRO_HOME to a folder of your own that no other account can change. Then <again>.";
}

std::string HomeTodo(const std::string& refused, EInHome inHome)
{
    const std::string root = CAgentHome::Root();
    const std::string shared = CSharedFolder::Why(root, true);
    if (!shared.empty())
        return SharedTodo(root, shared);
    const std::string home = CShellWord::Quote(root);
    return std::string(inHome == eHomeFile ? "Check " + refused + ", then let" : "Let") +
           " nobody but root (or the agent's account) change the agent home or anything in it: chown -R root " + home +
           "; chmod -R go-w " + home + " (or set SKERRO_HOME to another folder). Then <again>.";
}

void ReplaceAll(std::string& text, const std::string& mark, const std::string& value)
{
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
        text.replace(at, mark.size(), value);
}
}  // namespace

std::string CTrustAdvice::For(const CZuError& error) const
{
    for (const auto& step : kSteps)
    {
        SAdvice advice;
        if (!FXErrorUtil::FindAdvice(error, step.key, &advice) || advice.arguments.empty())
            continue;
        const std::string& item = advice.arguments[0];
        const bool bInHome = step.inHome != eItemOnly && IsWithin(item, CAgentHome::Root());
        const std::string shared = step.inHome == eHomeFolder && !bInHome ? CSharedFolder::Why(item, false) : std::string();
        std::string todo = bInHome ? HomeTodo(item, step.inHome) : !shared.empty() ? SharedTodo(item, shared) : std::string(step.todo);
        ReplaceAll(todo, "<again>", m_again);
        ReplaceAll(todo, "<remake>", m_remake);
        ReplaceAll(todo, "$1", item);
        return todo;
    }
    return std::string();
}
