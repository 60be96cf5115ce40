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
bool Has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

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

std::string CAgentHomeAdvice::ForText(const std::string& text) const
{
    // A full file system: space is made on it, no permission mends it.
    const std::string full = PathWritten(text);
    if (Has(text, "No space left on device") && !full.empty())
        return ForFullFileSystem(FolderOf(full));
    // Something else at the place of a folder of the home: its place is cleared.
    static const std::string kNotAFolder = "] is not a folder";
    const size_t notAFolder = text.find(kNotAFolder);
    const size_t named = notAFolder == std::string::npos ? std::string::npos : text.rfind('[', notAFolder);
    if (named != std::string::npos)
    {
        const std::string item = text.substr(named + 1, notAFolder - named - 1);
        const std::string root = CAgentHome::Root();
        if (item != root && IsWithin(item, root))
            return NotAFolderAt(item);
    }
    const bool readOnly = Has(text, "Read-only file system");
    if (!readOnly && !Has(text, "Permission denied"))
        return std::string();
    std::string path = PathWritten(text);
    if (path.empty())
    {
        const size_t open = text.find("[/");
        const size_t close = open == std::string::npos ? std::string::npos : text.find(']', open);
        if (close == std::string::npos)
            return std::string();
        path = text.substr(open + 1, close - open - 1);
    }
    const std::string root = CAgentHome::Root();
    if (!IsWithin(path, root) && !IsWithin(root, path))
        return std::string();
    if (readOnly && IsWithin(path, root))
        return ReadOnly();
    // A folder that could not be listed or read is mended itself, unless a folder above it cannot
    // be looked into: the advice is about an item in it.
    const bool bFolderRead = Has(text, "Cannot read the folder [") || Has(text, ("folder [" + path + "] cannot be read").c_str());
    if (bFolderRead)
    {
        const std::string advice = ForItem(path + "/", eRead);
        return advice.empty() ? ForFolder(path, eRead) : advice;
    }
    const EUse use = Has(text, "for reading") || Has(text, "examine") || Has(text, "cannot be read") ? eRead : eWrite;
    const std::string advice = ForItem(path, use);
    return advice.empty() ? ForRefused(path, use) : advice;
}

std::string CAgentHomeAdvice::ForFullFileSystem(const std::string& folder) const
{
    return "Free space on the file system of " + folder + " and " + m_again + ".";
}

std::string CAgentHomeAdvice::PathWritten(const std::string& text)
{
    static const std::string kWrite = "Cannot write ";
    size_t start = text.find(kWrite);
    if (start == std::string::npos)
        return std::string();
    start += kWrite.size();
    if (text.compare(start, 11, "the folder ") == 0)
        start += 11;
    // "Cannot write the password key [<path>]": the file named in brackets.
    if (text.compare(start, 4, "the ") == 0)
    {
        const size_t open = text.find('[', start);
        const size_t close = open == std::string::npos ? std::string::npos : text.find(']', open);
        if (close == std::string::npos || text.compare(open, 2, "[/") != 0 || text.find(": ", start) < open)
            return std::string();
        return text.substr(open + 1, close - open - 1);
    }
    if (start >= text.size() || text[start] != '/')
        return std::string();
    size_t end = std::string::npos;
    for (const char* after : {": ", " to the disk", " (closing"})
        end = std::min(end, text.find(after, start));
    return end == std::string::npos ? text.substr(start) : text.substr(start, end - start);
}
