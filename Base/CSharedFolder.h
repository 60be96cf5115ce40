#pragma once
#include <string>

// Whether a folder is one that other accounts share, or another account's own: advice never asks
// to change the owner or the permissions of such a folder (that would take their files, or shut
// them out of a folder they use); it asks for a folder of one's own instead.
//
// A folder with the sticky bit is shared (the system's temporary folders are). A folder is also
// shared when an account other than root or the agent's has something in it that is not part of
// an agent home, and it is another account's own when that account owns it and it holds no agent
// home (an agent home another account copied is still the agent's, whoever owns its items). Taken
// whole, a folder its group or every user may write in is shared too when it holds no agent home
// (what others may keep there, they may keep later).
class CSharedFolder
{
public:
    // Why the folder is shared or another account's, as a clause ("it has the sticky bit ...");
    // empty when the agent may take it as its own: with bWhole the folder and everything in it (a
    // recursive chown and chmod), else the folder alone. Empty too for a folder that cannot be
    // examined (no advice changes what is not there).
    static std::string Why(const std::string& folder, bool bWhole);
};
