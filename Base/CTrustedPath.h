#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "Base/CZuError.h"
#include "Base/FXCodeLocation.h"

// Whether a folder, and every folder above it up to "/", can be changed only by root or by the
// agent's own account, so that what the agent finds there (its home, a plug-in library) was put
// there by one of them and cannot be swapped for something else afterwards.
//
// The rule, for each folder on the way down from "/":
// - it is a folder owned by root or the agent's account;
// - it is writable by nobody but its owner; a folder writable by its group or by others is
//   accepted above the last one only when it has the sticky bit (as /tmp) and the entry below it
//   on the way belongs to root or the agent's account: then nobody else can rename, remove or
//   replace that entry. The last folder itself (the one that holds the file, or the home) must
//   never be writable by anyone but its owner, sticky or not.
// The path is checked as given and, when links lead elsewhere, its real location too.
class CTrustedPath
{
public:
    // The agent's own account: root while root is any of the process's user ids (also while a
    // scan works with a user's effective id), else the effective user.
    static uid_t AgentAccount();
    // Root or the agent's own account.
    static bool IsTrustedOwner(uid_t uid);
    // The account of uid as a person knows it: its name ("skerrotest"), or "uid 12345 (no
    // account)" for a number no account has.
    static std::string Account(uid_t uid);

    // Checks the absolute folder and the folders above it; true when they hold, else false with
    // the reason ("folder [/x] is writable by others", "folder [/x] is owned by skerrotest", ...)
    // and, in pRefused when given, the folder the reason names as one someone else can change
    // (left alone for another reason, as a folder that cannot be examined). A folder that does
    // not exist yet is judged by its nearest existing ancestor, as the place the agent would make
    // it in (which may then be a shared sticky folder).
    static bool CheckFolder(const std::string& folder, std::string& reason, std::string* pRefused = nullptr);
    // The same for the folder that holds this file (named by an absolute path).
    static bool CheckParentOf(const std::string& file, std::string& reason, std::string* pRefused = nullptr);

    // Why a file or folder with this owner and mode may be changed by someone other than root or
    // the agent's account ("owned by skerrotest", "writable by group or others"); empty when it
    // may not.
    static std::string WhyUntrusted(uid_t owner, mode_t mode);
    // The same for a file the agent keeps for itself (an earlier job's image or change store),
    // as examined: it must also be a regular file of one name, since a second name may stand in
    // a folder others can write to ("a folder", "one of 2 names of its file", "owned by
    // 1000", ...); empty when only root or the agent's account can have changed it.
    static std::string WhyUntrustedFile(const struct stat& status);

    // What the file is to the agent, for the refusal of one that someone else could have changed.
    enum EKept
    {
        eEarlierState,  // what an earlier scan left ("may have changed it, so it is not taken as a scan's")
        eConfiguration  // settings or definitions ("could change it, so it is not read")
    };
    // Success when WhyUntrustedFile finds nothing; else Win32 5 "<what> [<path>] is <why>: an
    // account other than the agent's ...", advised as a second name (EAdvice::eSecondName), an
    // earlier state (eEarlierStateUntrusted) or a configuration file (eFileUntrusted).
    static CZuError RefuseUntrustedFile(const FXCodeLocation& location, const std::string& what, const std::string& path,
                                        const struct stat& status, EKept kept);
};
