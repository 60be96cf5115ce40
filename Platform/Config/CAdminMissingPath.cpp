/*
 * Looks up paths named on a command line and words what is wrong with them. Most methods return a
 * problem text, and an empty string means there is nothing to report. Trailing slashes get special
 * care, because "/a/file/" fails with ENOTDIR although the file is there. Warn combines the lookup
 * with the printing.
 */
#include "Platform/Config/CAdminMissingPath.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ostream>

namespace
{
// Whether `path` ends in "/" and names, without it, something that is not a folder: a trailing
// "/" names a folder, so the system answers that nothing is there (ENOTDIR).
bool NamesFileWithSlash(const std::string& path)
{
    // For "/a/b/" this is the index of "b", and the path without its slash is "/a/b". An empty
    // path or one of slashes alone gives npos and is not a file.
    const size_t end = path.find_last_not_of('/');
    if (end == std::string::npos || end + 1 == path.size())
        return false;
    struct stat status;
    return ::stat(path.substr(0, end + 1).c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}
}  // namespace

namespace
{
std::string DoesNotExist(const std::string& what, const std::string& path)
{
    return what + " [" + path + "] does not exist on this host";
}
}  // namespace

std::string CAdminMissingPath::Problem(const std::string& what, const std::string& path)
{
    struct stat status;
    // lstat does not follow a final symbolic link, so a link whose target is gone still counts as
    // present.
    if (::lstat(path.c_str(), &status) == 0)
        return std::string();
    // errno is copied at once, because the stat in NamesFileWithSlash may overwrite it.
    const int error = errno;
    if (error == ENOTDIR && NamesFileWithSlash(path))
        return what + " [" + path + "] is not a folder";
    if (error == ENOENT || error == ENOTDIR)
        return DoesNotExist(what, path);
    return what + " [" + path + "] cannot be looked up on this host (" + std::strerror(error) + ")";
}

std::string CAdminMissingPath::NotAFolder(const std::string& what, const std::string& path)
{
    struct stat status;
    // A path that does not exist gives no problem here; callers that care use Problem or Warn.
    if (::stat(path.c_str(), &status) == 0 ? !S_ISDIR(status.st_mode) : errno == ENOTDIR && NamesFileWithSlash(path))
        return what + " [" + path + "] is not a folder";
    return std::string();
}

std::string CAdminMissingPath::AFolder(const std::string& what, const std::string& path)
{
    struct stat status;
    if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
        return what + " [" + path + "] is a folder, not a file";
    return std::string();
}

std::string CAdminMissingPath::FolderPath(const std::string& path, bool onThisHost)
{
    const size_t end = path.find_last_not_of('/');
    if (path.empty() || end + 1 == path.size())
        return path;
    // "/a/b//" becomes "/a/b", and a path of slashes alone becomes "/" rather than an empty text.
    const std::string folder = end == std::string::npos ? std::string("/") : path.substr(0, end + 1);
    struct stat status;
    // The slash stays when the name is a file on this host, so a later check can still see and
    // report it.
    if (onThisHost && ::stat(folder.c_str(), &status) == 0 && !S_ISDIR(status.st_mode))
        return path;
    return folder;
}

std::string CAdminMissingPath::FileWithSlash(const std::string& what, const std::string& path, bool toWrite)
{
    const std::string kWithout = "; write it without the trailing /";
    if (NamesFileWithSlash(path))
        return what + " [" + path + "] names a file" + kWithout;
    // A file to be made names nothing yet: the "/" at its end would make it a folder's name.
    struct stat status;
    // With toWrite, "/a/new/" is refused while nothing is there, but an existing folder passes.
    if (toWrite && !path.empty() && path.back() == '/' && (::stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)))
        return what + " [" + path + "] ends in \"/\", which names a folder: a file name cannot end in \"/\"" + kWithout;
    return std::string();
}

bool CAdminMissingPath::Warn(std::ostream& err, const std::string& what, const std::string& path, const std::string& kept)
{
    const std::string problem = Problem(what, path);
    if (problem.empty())
        return false;
    WarnThat(err, problem, kept);
    return true;
}

void CAdminMissingPath::WarnMissing(std::ostream& err, const std::string& what, const std::string& path, const std::string& kept)
{
    // Nothing is looked up here: the caller already knows that the path is missing.
    WarnThat(err, DoesNotExist(what, path), kept);
}

void CAdminMissingPath::WarnThat(std::ostream& err, const std::string& problem, const std::string& kept)
{
    err << "skerro-admin: warning: " << problem << "; " << kept << "\n";
}
