/*
 * Finds a plug-in's file and copies it into the agent home, in two steps joined by a Source. Find
 * searches the folders and keeps the descriptor that passed the check; Copy reads from that
 * descriptor and does not open the path again, so a file put under the same name in between is not
 * what gets copied. Install runs both for a single plug-in. The output names are set only on
 * success.
 */
#include "Platform/Config/CAdminPluginInstaller.h"

#include "Platform/Config/CAdminCommandLine.h"

#include <unistd.h>

#include <climits>
#include <utility>
#include <vector>

#include "Base/CAgentHome.h"
#include "Base/CAtomicFileWriter.h"
#include "Base/CZuLibrary.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/auto_handle.h"
#include "Platform/Config/CAdminMissingPath.h"

namespace
{
// A folder named relative to the working folder, made absolute: the checks need the whole way
// down from "/".
std::string Absolute(const std::string& folder)
{
    // From the working folder "/opt/a", "build" becomes "/opt/a/build"; "." and ".." parts are
    // kept as written. When the working folder cannot be told, the answer is empty, which
    // OpenSource skips.
    if (!folder.empty() && folder[0] == '/')
        return folder;
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof(cwd)) == nullptr)
        return std::string();
    return std::string(cwd) + "/" + folder;
}

// Opens and checks the source: in the folder given, or in the first library folder that has it.
CZuError OpenSource(const std::string& name, const std::string& fromFolder, auto_handle& fd, std::string& source)
{
    std::vector<std::string> folders;
    // A folder given is the only one searched: when the file is not in it, the library folders are
    // not tried instead.
    if (!fromFolder.empty())
        folders.push_back(Absolute(fromFolder));
    else
        folders = CZuLibrary::GetLibraryFolders();
    std::string looked;
    for (const std::string& folder : folders)
    {
        if (folder.empty())
            continue;
        source = folder + "/" + name;
        bool bMissing = false;
        CZuError error = CZuLibrary::OpenChecked(source, fd, bMissing);
        if (!error.IsError())
            return CZuError::Success();
        // Only a missing file lets the search go on. A file that is there but fails the check ends
        // it with that error, so it is not silently passed over for one of the same name in a
        // later folder.
        if (!bMissing)
            return error.Push(FXLOC);
        // Gathers the folders searched in vain, for the message below.
        looked += (looked.empty() ? "" : ", ") + folder;
    }
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFileNotFound, "%s is not in %s%s", name.c_str(), looked.empty() ? "any folder" : looked.c_str(),
                                   fromFolder.empty() ? " (give the folder it was built in with --from)" : "");
}
}  // namespace

bool CAdminPluginInstaller::CheckFrom(const CAdminCommandLine& line, std::string& problem)
{
    if (!line.Has("--from") || !line.Get("--from").empty())
        return true;
    problem = "--from of " + line.Command() +
              " takes the folder that holds the plug-in, not [] (leave --from out to take it from the agent's library folders)";
    return false;
}

CZuError CAdminPluginInstaller::Install(const std::string& name, const std::string& fromFolder, mode_t mode,
                                        std::string& source, std::string& installed)
{
    Source found;
    CZuError error = Find(name, fromFolder, mode, found);
    if (error.IsError())
        return error;
    error = Copy(found, installed);
    if (error.IsError())
        return error;
    source = found.path;
    return CZuError::Success();
}

CZuError CAdminPluginInstaller::Find(const std::string& name, const std::string& fromFolder, mode_t mode, Source& found)
{
    // The folder --from names is looked up only to say why the library is not found in it.
    auto_handle fd;
    std::string source;
    CZuError error = OpenSource(name, fromFolder, fd, source);
    // Looks for a plainer reason than the search gave: the folder is missing, or is no folder.
    // When neither holds, the error of the search itself is returned below.
    if (error.IsError() && !fromFolder.empty())
    {
        const std::string missing = CAdminMissingPath::Problem("the folder --from names", fromFolder);
        if (!missing.empty())
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kPathNotFound, "%s", missing.c_str());
        const std::string notAFolder = CAdminMissingPath::NotAFolder("--from", fromFolder);
        if (!notAFolder.empty())
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "%s: --from names the folder that holds %s",
                                           notAFolder.c_str(), name.c_str());
    }
    if (error.IsError())
        return error.Push(FXLOC);
    found.name = name;
    found.mode = mode;
    found.path = source;
    // Hands the open descriptor over to the Source; left in the local handle, it would be closed
    // on return. The Source is filled only here, so a failed Find leaves the caller's as it was.
    found.fd = std::move(fd);
    return CZuError::Success();
}

CZuError CAdminPluginInstaller::Copy(const Source& found, std::string& installed)
{
    const std::string& source = found.path;
    const std::string home = CAgentHome::Root();
    CZuError error = CAgentHome::EnsureFolder(home);
    if (error.IsError())
        return error.Push(FXLOC);
    const std::string target = home + "/" + found.name;
    // The mask takes the write bits of group and others, and any set-id bit, out of the mode: 0775
    // becomes 0755, while 0644 stays as it is.
    CAtomicFileWriter writer(target, found.mode & 0755);
    // Each step runs only if the one before it succeeded, so Commit does not put a partly copied
    // file in place.
    error = writer.Open();
    if (!error.IsError())
        error = writer.CopyFrom(found.fd.get(), source);
    if (!error.IsError())
        error = writer.Commit();
    if (error.IsError())
        return error.Push(FXLOC, "cannot copy [%s] into the agent home", source.c_str());  // the cause names the copy
    // Where a job will load it from, the copy must pass the same check.
    auto_handle copy;
    bool bMissing = false;
    // Comes after Commit because it checks the target under its final path. The installed path is
    // reported only once this has passed.
    error = CZuLibrary::OpenChecked(target, copy, bMissing);
    if (error.IsError())
        return error.Push(FXLOC);
    installed = target;
    return CZuError::Success();
}
