#include "Base/CAgentHomeAdvice.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "Base/CAgentHome.h"
#include "Base/CTrustedPath.h"

namespace
{
// The folder of an item.
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Whether `inner` is `outer` or below it.
bool IsWithin(const std::string& inner, const std::string& outer)
{
    return inner == outer || outer == "/" || inner.compare(0, outer.size() + 1, outer + "/") == 0;
}

// The user the program runs as, by name where it has one.
std::string UserName()
{
    struct passwd* pw = ::getpwuid(::geteuid());
    return pw && pw->pw_name ? pw->pw_name : "uid " + std::to_string(::geteuid());
}

// Whether SKERRO_HOME leaves the agent home to its default.
bool IsDefault()
{
    const char* named = ::getenv("SKERRO_HOME");
    return !named || !*named;
}

const char* Adjective(CAgentHomeAdvice::EUse use) { return use == CAgentHomeAdvice::eRead ? "readable" : "writable"; }

// Whether a file that could not be read is refused by itself: its folder lets the user through to
// it and the file is there, but it may not be read. A write makes a new file beside the old one
// (written to a temporary name and renamed), so its folder is what refuses it.
bool RefusedByItself(const std::string& path, const std::string& folder, CAgentHomeAdvice::EUse use)
{
    struct stat status;
    return use == CAgentHomeAdvice::eRead && !path.empty() && path.back() != '/' && !folder.empty() &&
           ::faccessat(AT_FDCWD, folder.c_str(), X_OK, AT_EACCESS) == 0 && ::stat(path.c_str(), &status) == 0 &&
           !S_ISDIR(status.st_mode) && ::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0 && errno == EACCES;
}
}  // namespace

CAgentHomeAdvice::CAgentHomeAdvice(const std::string& program, const std::string& again)
    : m_program(program), m_again(again)
{
}

std::string CAgentHomeAdvice::ForOtherAccount(const std::string& path) const
{
    const std::string root = CAgentHome::Root();
    if (::geteuid() == 0 || !IsWithin(path, root))
        return std::string();
    // The home first, then each folder in it down to the one that holds the item (a path that ends
    // with "/" names a folder that is itself looked into).
    const std::string last = !path.empty() && path.back() == '/' ? path.substr(0, path.size() - 1) : FolderOf(path);
    for (std::string folder = root;;)
    {
        struct stat status;
        if (::lstat(folder.c_str(), &status) != 0)
            return std::string();
        if (status.st_uid != ::geteuid())
        {
            const std::string account = CTrustedPath::Account(status.st_uid);
            return (folder == root ? "The agent home " + root : "The folder " + folder + " of the agent home") +
                   " belongs to " + account + "; run as " + account +
                   ", or set SKERRO_HOME to a home of your own, and " + m_again + ".";
        }
        if (folder.size() >= last.size() || !IsWithin(last, folder))
            return std::string();
        const size_t next = last.find('/', folder.size() + 1);
        folder = next == std::string::npos ? last : last.substr(0, next);
    }
}

std::string CAgentHomeAdvice::ForItem(const std::string& path, EUse use) const
{
    const std::string other = ForOtherAccount(path);
    if (!other.empty())
        return other;
    const std::string root = CAgentHome::Root();
    const std::string folder = FolderOf(path);
    const std::string user = UserName();
    if (path == root && use == eRead)
        return "Make the agent home " + root + " readable by the user running " + m_program + " (" + user +
               "), or set SKERRO_HOME to another absolute folder, and " + m_again + ".";
    if (IsWithin(root, path))
        return IsDefault() ? "The default agent home " + root + " cannot be made in " + folder +
                                 ": set SKERRO_HOME to a writable absolute folder and " + m_again + "."
                           : "Make the folder " + folder + " " + Adjective(use) + " by " + user +
                                 ", or set SKERRO_HOME to another writable absolute folder, and " + m_again + ".";
    // An item below a folder of the home that cannot be looked into: that folder is what to mend,
    // the agent home itself first.
    if (IsWithin(path, root) && path != root)
        for (std::string above = root; IsWithin(folder, above);)
        {
            if (::access(above.c_str(), X_OK) != 0 && errno == EACCES)
                return above == root ? ForItem(root, eRead) : ForFolder(above, eRead);
            if (above == folder)
                break;
            const size_t next = folder.find('/', above.size() + 1);
            above = next == std::string::npos ? folder : folder.substr(0, next);
        }
    if (IsWithin(path, root) && path != root && RefusedByItself(path, folder, use))
        return ForRefused(path, use);
    if (folder == root)
        return std::string("Make the agent home ") + root + " " + Adjective(use) + " by the user running " + m_program +
               " (" + user + "), or set SKERRO_HOME to a " + Adjective(use) + " absolute folder, and " + m_again + ".";
    return std::string();
}

std::string CAgentHomeAdvice::ForFolder(const std::string& folder, EUse use) const
{
    const std::string other = ForOtherAccount(folder + "/");
    if (!other.empty())
        return other;
    return "Make the folder " + folder + " " + Adjective(use) + " by the user running " + m_program + " (" + UserName() + ") and " +
           m_again + ".";
}

std::string CAgentHomeAdvice::ForRefused(const std::string& path, EUse use) const
{
    const std::string other = ForOtherAccount(path);
    if (!other.empty())
        return other;
    const std::string folder = FolderOf(path);
    if (!RefusedByItself(path, folder, use))
        return ForFolder(folder, use);
    return "Make the file " + path + " " + Adjective(use) + " by the user running " + m_program + " (" + UserName() + ") and " +
           m_again + ".";
}

std::string CAgentHomeAdvice::NotAFolder() const
{
    const std::string root = CAgentHome::Root();
    return (IsDefault() ? "Move what is at " + root + " away, or set SKERRO_HOME to an absolute folder,"
                        : "Check SKERRO_HOME (it names no folder), or move what is at " + root + " away,") +
           " and " + m_again + ".";
}

std::string CAgentHomeAdvice::NotAFolderAt(const std::string& path) const
{
    return "Remove what is at " + path + ", or move it away, so that the agent can make its folder there, and " + m_again + ".";
}

std::string CAgentHomeAdvice::ReadOnly() const
{
    return "The agent home " + CAgentHome::Root() +
           " lies on a read-only file system: mount it writable, or set SKERRO_HOME to a writable absolute folder, "
           "and " + m_again + ".";
}

std::string CAgentHomeAdvice::Missing() const
{
    return std::string(IsDefault() ? "Set SKERRO_HOME to the agent home you meant" : "Check SKERRO_HOME for a typing mistake") +
           ", or define a client first (skerro-admin client add makes the home), and " + m_again + ".";
}

std::string CAgentHomeAdvice::For(const CZuError& error) const
{
    const std::string root = CAgentHome::Root();
    for (const SAdvice& advice : error.GetAdvice())
    {
        if ((advice.key != EAdvice::eItemRead && advice.key != EAdvice::eItemWritten) || advice.arguments.empty())
            continue;
        // A folder whose entries were read is named with a "/" after it.
        const std::string& named = advice.arguments[0];
        const bool bListed = named.size() > 1 && named.back() == '/';
        const std::string path = bListed ? named.substr(0, named.size() - 1) : named;
        // A full file system: space is made on it, no permission mends it.
        if (advice.answer == ENOSPC)
            return ForFullFileSystem(FolderOf(path));
        // Something else at the place of a folder of the home: its place is cleared.
        if (advice.answer == ENOTDIR && path != root && IsWithin(path, root))
            return NotAFolderAt(path);
        if (advice.answer != EROFS && advice.answer != EACCES)
            continue;
        if (!IsWithin(path, root) && !IsWithin(root, path))
            return std::string();
        if (advice.answer == EROFS && IsWithin(path, root))
            return ReadOnly();
        // A folder that could not be listed is mended itself, unless a folder above it cannot be
        // looked into: the advice is about an item in it.
        if (bListed)
        {
            const std::string todo = ForItem(path + "/", eRead);
            return todo.empty() ? ForFolder(path, eRead) : todo;
        }
        const EUse use = advice.key == EAdvice::eItemRead ? eRead : eWrite;
        const std::string todo = ForItem(path, use);
        return todo.empty() ? ForRefused(path, use) : todo;
    }
    return std::string();
}

std::string CAgentHomeAdvice::ForFullFileSystem(const std::string& folder) const
{
    return "Free space on the file system of " + folder + " and " + m_again + ".";
}
