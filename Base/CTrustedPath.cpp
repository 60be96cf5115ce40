/*
 * Decides whether an account other than root or the agent's could change a file or folder, and
 * says why in words. Folder checks walk the path from "/" down and stop at the first component
 * that fails; file checks judge a stat result the caller already has. Both rest on the same owner
 * and mode rule, in which an empty reason means nothing was found against the item. Refusals of
 * files also carry advice naming the path.
 */
#include "Base/CTrustedPath.h"

#include <errno.h>
#include <pwd.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"

namespace
{
bool WritableByOthers(mode_t mode) { return (mode & (S_IWGRP | S_IWOTH)) != 0; }

std::string Join(const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// Walks the absolute path from "/" down, as the lookups of a name below it would; see the rule in
// the header.
bool CheckChain(const std::string& folder, std::string& reason, std::string* pRefused)
{
    // The reason is set on every refusal, but the refused folder only when its owner or
    // permissions are the cause; a relative path or a failed stat leaves it untouched.
    if (folder.empty() || folder[0] != '/')
    {
        reason = "[" + folder + "] is not an absolute path";
        return false;
    }
    std::vector<std::string> names;
    for (size_t pos = 1; pos <= folder.size();)
    {
        size_t next = folder.find('/', pos);
        if (next == std::string::npos)
            next = folder.size();
        // Empty parts and "." are dropped, so "/a//./b" gives a and b. A ".." is kept and left to
        // the system to resolve, because after a link it need not lead back to the folder named
        // before it.
        if (next > pos && folder.compare(pos, next - pos, ".") != 0)
            names.push_back(folder.substr(pos, next - pos));
        pos = next + 1;
    }
    std::string current = "/";
    struct stat status;
    if (stat(current.c_str(), &status) != 0)
    {
        reason = FXErrorUtil::Format("folder [/] cannot be examined: %s", strerror(errno));
        return false;
    }
    // Each round judges the current folder before looking up the next name in it, so there is one
    // round more than there are names.
    for (size_t i = 0;; ++i)
    {
        if (!S_ISDIR(status.st_mode))
        {
            reason = "[" + current + "] is not a folder";
            return false;
        }
        // The write bits are masked out to judge the owner alone; whether they matter depends on
        // the sticky bit and the position, tested next.
        std::string why = CTrustedPath::WhyUntrusted(status.st_uid, status.st_mode & ~(S_IWGRP | S_IWOTH));
        if (!why.empty())
        {
            reason = "folder [" + current + "] is " + why;
            if (pRefused)
                *pRefused = current;
            return false;
        }
        const bool bLast = i == names.size();
        // A sticky folder is accepted only on the way. With /tmp owned by root and mode 1777,
        // /tmp/work gets past /tmp, but /tmp as the folder asked about is refused, since others
        // could create names in it.
        if (WritableByOthers(status.st_mode) && (bLast || (status.st_mode & S_ISVTX) == 0))
        {
            reason = "folder [" + current + "] is " + CTrustedPath::WhyUntrusted(status.st_uid, status.st_mode);
            if (pRefused)
                *pRefused = current;
            return false;
        }
        if (bLast)
            return true;
        const std::string next = Join(current, names[i]);
        struct stat entry;
        // The entry itself is examined, not a link's target, because whoever owns the link decides
        // where it leads.
        if (lstat(next.c_str(), &entry) != 0)
        {
            if (errno == ENOENT)
                return true; // the agent makes the rest itself, as its own
            reason = FXErrorUtil::Format("[%s] cannot be examined: %s", next.c_str(), strerror(errno));
            return false;
        }
        // In a shared sticky folder only the entry's owner (or root) can rename or replace it.
        if (WritableByOthers(status.st_mode) && !CTrustedPath::IsTrustedOwner(entry.st_uid))
        {
            reason = FXErrorUtil::Format("folder [%s] is writable by others and [%s] in it is owned by %s",
                                         current.c_str(), next.c_str(), CTrustedPath::Account(entry.st_uid).c_str());
            // The shared folder is named as refused, not the entry in it.
            if (pRefused)
                *pRefused = current;
            return false;
        }
        // Now links are followed, so the next round judges the folder reached. A link to a missing
        // target is refused here, unlike a missing name above.
        if (stat(next.c_str(), &status) != 0)
        {
            reason = FXErrorUtil::Format("[%s] cannot be examined: %s", next.c_str(), strerror(errno));
            return false;
        }
        current = next;
    }
}
} // namespace

uid_t CTrustedPath::AgentAccount()
{
    uid_t real = 0, effective = 0, saved = 0;
    // A process whose real or saved id is 0 counts as root even while its effective id is another:
    // real 0 with effective 1000 gives 0.
    if (geteuid() == 0 || (getresuid(&real, &effective, &saved) == 0 && (real == 0 || saved == 0)))
        return 0;
    return geteuid();
}

bool CTrustedPath::IsTrustedOwner(uid_t uid) { return uid == 0 || uid == AgentAccount(); }

std::string CTrustedPath::Account(uid_t uid)
{
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[4096];
    // Where the lookup yields no usable name, the text falls back to the number, so a message can
    // always name the owner.
    if (getpwuid_r(uid, &entry, buffer, sizeof(buffer), &found) == 0 && found && found->pw_name && *found->pw_name)
        return found->pw_name;
    return FXErrorUtil::Format("uid %u (no account)", unsigned(uid));
}

// The first finding wins, owner before mode: a file of another account with mode 0666 is reported
// as owned by that account.
std::string CTrustedPath::WhyUntrusted(uid_t owner, mode_t mode)
{
    if (!IsTrustedOwner(owner))
        return "owned by " + Account(owner);
    if (mode & S_IWOTH)
        return "writable by others";
    if (mode & S_IWGRP)
        return "writable by its group";
    return std::string();
}

std::string CTrustedPath::WhyUntrustedFile(const struct stat& status)
{
    // The type comes before the link count, because folders commonly have more than one link
    // without having a second name.
    if (S_ISDIR(status.st_mode))
        return "a folder";
    if (!S_ISREG(status.st_mode))
        return "not a regular file";
    if (status.st_nlink != 1)
        return FXErrorUtil::Format("one of %llu names of its file", (unsigned long long)status.st_nlink);
    return WhyUntrusted(status.st_uid, status.st_mode);
}

CZuError CTrustedPath::RefuseUntrustedFile(const FXCodeLocation& location, const std::string& what,
                                           const std::string& path, const struct stat& status, EKept kept)
{
    const std::string why = WhyUntrustedFile(status);
    if (why.empty())
        return CZuError::Success();
    // Repeats the link test because a second name takes precedence in the advice: an earlier
    // scan's file with two links gets eSecondName, not eEarlierStateUntrusted.
    const bool bSecondName = S_ISREG(status.st_mode) && status.st_nlink != 1;
    return FXErrorUtil::ErrorWin32(location, FXWin32::kAccessDenied, "%s [%s] is %s: an account other than the agent's %s",
                                   what.c_str(), path.c_str(), why.c_str(),
                                   kept == eEarlierState ? "may have changed it, so it is not taken as a scan's"
                                                         : "could change it, so it is not read")
        .Advise(bSecondName ? EAdvice::eSecondName : kept == eEarlierState ? EAdvice::eEarlierStateUntrusted : EAdvice::eFileUntrusted,
                {path});
}

bool CTrustedPath::CheckFolder(const std::string& folder, std::string& reason, std::string* pRefused)
{
    if (!CheckChain(folder, reason, pRefused))
        return false;
    // Links on the way lead elsewhere: the folders really passed through must hold as well.
    char real[PATH_MAX];
    // If /data links to /srv/data, the first walk judges "/", the link and its target but not
    // /srv; the second walk, along the resolved path, does.
    if (realpath(folder.c_str(), real) != nullptr && folder != real)
        return CheckChain(real, reason, pRefused);
    return true;
}

bool CTrustedPath::CheckParentOf(const std::string& file, std::string& reason, std::string* pRefused)
{
    const size_t slash = file.rfind('/');
    if (file.empty() || file[0] != '/' || slash == std::string::npos)
    {
        reason = "[" + file + "] is not an absolute path";
        return false;
    }
    // Only the folder is judged, so the file need not exist. For "/x" the part before the slash is
    // empty and "/" is used.
    return CheckFolder(slash == 0 ? std::string("/") : file.substr(0, slash), reason, pRefused);
}
