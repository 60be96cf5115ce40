#include "Base/CAgentHome.h"

#include <dirent.h>
#include <errno.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "Base/CShellWord.h"
#include "Base/CTrustedPath.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXLineEscape.h"
#include "Base/FXWin32Error.h"

namespace
{
std::mutex g_foldersMadeMutex;
std::vector<std::string> g_foldersMade;

// The entries the agent's programs make right in its home (the layout above, the stand-ins' own
// folders, the plug-ins skerro-admin installs): a folder that holds one of them is an agent home.
const char* const kOwnEntries[] = {"settings.ini", "settings.ini.lock", "password.key", "JobResults", "Jobs", "Log",
                                   "Server", "Temp", "Snapshots", "HSM", "Grants", "Filer", "LiveMount", "IndexCache",
                                   "ClientCache", "Registry", "Emulation", "AutoMount", "NativeSnapMount",
                                   "libClProxy.so", "skerro-proxyclient", "libObjSrvWEX.so"};

// The home accepted as an agent home (by what it holds, or confirmed), by path and identity: it
// stays one, so that the folder is not listed again at every check.
std::mutex g_acceptedMutex;
std::string g_acceptedRoot;
dev_t g_acceptedDevice = 0;
ino_t g_acceptedInode = 0;

bool IsOwnEntry(const std::string& name)
{
    for (const char* own : kOwnEntries)
        if (name == own)
            return true;
    return false;
}

// Whether the folder holds an entry of the agent's or nothing at all ("lost+found" of a file
// system mounted there aside); otherwise the first entries it holds, by name, and how many there
// are. A folder that cannot be listed passes: its use says why it cannot be read.
bool HoldsAnAgentHome(const std::string& folder, std::string& foreign, size_t& count)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return true;
    bool bOwn = false;
    count = 0;
    while (const dirent* entry = readdir(dir))
    {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || name == "lost+found")
            continue;
        if (IsOwnEntry(name))
        {
            bOwn = true;
            break;
        }
        if (++count > 3)
            continue;
        // A name is printed escaped: it may hold a line feed or a terminal's control characters.
        foreign += foreign.empty() ? "[" : ", [";
        FXLineEscape::Append(foreign, name);
        foreign += "]";
    }
    closedir(dir);
    return bOwn || count == 0;
}

// Whether CAgentHome::kConfirmVariable names the folder (the same folder written with "/" at its
// end too).
bool IsConfirmed(const std::string& root)
{
    const char* env = getenv(CAgentHome::kConfirmVariable);
    std::string confirmed = env ? env : "";
    while (confirmed.size() > 1 && confirmed.back() == '/')
        confirmed.pop_back();
    return !confirmed.empty() && confirmed == root;
}

// The agent home is the folder of the agent's files alone: not the root folder, and no folder
// that holds other files, unless the person confirmed it (kConfirmVariable).
CZuError CheckOwnFolder(const std::string& root, const struct stat& st)
{
    // The root folder by any name ("/", "/.", "/tmp/.."): by its identity.
    struct stat rootFolder;
    if (root == "/" || (::stat("/", &rootFolder) == 0 && rootFolder.st_dev == st.st_dev && rootFolder.st_ino == st.st_ino))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter,
                                       "The agent home [%s] is the root folder (SKERRO_HOME=\"$X/\" names it when X is not "
                                       "set): the agent would put its settings, logs and job results right into [/]; set "
                                       "SKERRO_HOME to a folder of the agent's own",
                                       root.c_str());
    {
        std::lock_guard<std::mutex> lock(g_acceptedMutex);
        if (root == g_acceptedRoot && st.st_dev == g_acceptedDevice && st.st_ino == g_acceptedInode)
            return CZuError::Success();
    }
    std::string foreign;
    size_t count = 0;
    const bool bHome = HoldsAnAgentHome(root, foreign, count);
    if (!bHome && !IsConfirmed(root))
        return FXErrorUtil::ErrorWin32(
            FXLOC, FXWin32::kInvalidParameter,
            "The agent home [%s] is a folder that holds other files (%s%s) and none of an agent home: the agent would put "
            "its settings, logs and job results among them; set SKERRO_HOME to a new or empty folder, or, to keep the "
            "agent home in this folder all the same, set %s=%s",
            root.c_str(), foreign.c_str(), count > 3 ? FXErrorUtil::Format(" and %zu more", count - 3).c_str() : "",
            CAgentHome::kConfirmVariable, CShellWord::Quote(root).c_str());
    if (count > 0 || bHome)
    {
        std::lock_guard<std::mutex> lock(g_acceptedMutex);
        g_acceptedRoot = root;
        g_acceptedDevice = st.st_dev;
        g_acceptedInode = st.st_ino;
    }
    return CZuError::Success();
}

// Where a link in place of the home leads, as a person would set SKERRO_HOME to it: its real path,
// or words for a link that leads nowhere (or to a name that could not be printed as it is).
std::string LinkedFolder(const std::string& link)
{
    char* resolved = realpath(link.c_str(), nullptr);
    if (!resolved)
        return "the folder itself (this link leads nowhere: " + std::string(strerror(errno)) + ")";
    std::string real(resolved);
    free(resolved);
    for (const char c : real)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return "the folder itself";
    return real;
}
// The refusal of a folder on the way that someone else can change (CTrustedPath::CheckFolder),
// advised as such when the check named one.
CZuError RefusedFolder(CZuError error, const std::string& refused)
{
    return refused.empty() ? error : error.Advise(EAdvice::eFolderUntrusted, {refused});
}
}  // namespace

std::vector<std::string> CAgentHome::FoldersMade()
{
    std::lock_guard<std::mutex> lock(g_foldersMadeMutex);
    return g_foldersMade;
}

std::string CAgentHome::Root()
{
    const char* env = getenv("SKERRO_HOME");
    if (env && *env)
    {
        std::string root(env);
        while (root.size() > 1 && root.back() == '/')
            root.pop_back();
        return root;
    }
    // Root's home also while the process scans as an impersonated user (root is its saved id).
    uid_t real = 0, effective = 0, saved = 0;
    if (geteuid() == 0 || (getresuid(&real, &effective, &saved) == 0 && saved == 0))
        return "/var/opt/skerro";
    const char* home = getenv("HOME");
    if (!home || !*home)
    {
        struct passwd* pw = getpwuid(geteuid());
        home = pw ? pw->pw_dir : "/tmp";
    }
    // "/" and "/home/user/" name the folder without a slash doubled.
    std::string folder(home);
    while (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    return folder + "/.skerro";
}

std::string CAgentHome::SettingsFile() { return Root() + "/settings.ini"; }
std::string CAgentHome::JobResultsRoot() { return Root() + "/JobResults"; }
std::string CAgentHome::TempDirectory() { return Root() + "/Temp"; }
std::string CAgentHome::LogDirectory() { return Root() + "/Log"; }
std::string CAgentHome::ServerDirectory() { return Root() + "/Server"; }
std::string CAgentHome::JobDirectory(int64_t jobId) { return Root() + "/Jobs/" + std::to_string(jobId); }

CZuError CAgentHome::CheckRoot()
{
    const char* env = getenv("SKERRO_HOME");
    if (env && *env && env[0] != '/')
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter,
                                       "SKERRO_HOME [%s] is a relative path; the agent home must be given as an "
                                       "absolute path",
                                       env);
    // A path that holds a line break or another control character would be printed, logged and
    // read back as another one.
    for (const char* c = env; env && *c; ++c)
        if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter,
                                           "SKERRO_HOME holds a control character (a line break, a tab, ...); the "
                                           "agent home must be given as a path without one");
    const std::string root = Root();
    struct stat st;
    // A link in place of the home is never followed, for reading as for writing: whoever can
    // replace the link would choose the folder the agent keeps root's settings and tokens in. The
    // folder it leads to is named, so that the person can name it instead.
    if (lstat(root.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAccessDenied,
                                       "The agent home [%s] is a symbolic link; set SKERRO_HOME to %s: the agent "
                                       "follows no link to its home, as the link could be replaced",
                                       root.c_str(), LinkedFolder(root).c_str());
    if (stat(root.c_str(), &st) != 0)
    {
        if (errno != ENOENT)
            return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot examine the agent home [%s]", root.c_str())
                .Advise(EAdvice::eItemRead, {root});
        // Made 0750 when first needed, where nobody else can take its place.
        std::string reason, refused;
        if (!CTrustedPath::CheckFolder(root, reason, &refused))
            return RefusedFolder(FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAccessDenied, "The agent home [%s] is refused: %s",
                                                         root.c_str(), reason.c_str()),
                                 refused);
        return CZuError::Success();
    }
    if (!S_ISDIR(st.st_mode))
        return FXErrorUtil::ErrorErrNo(FXLOC, ENOTDIR, "The agent home [%s] is not a folder", root.c_str())
            .Advise(EAdvice::eItemRead, {root});
    if (st.st_mode & S_IWOTH)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAccessDenied,
                                       "The agent home [%s] is writable by every user; it holds settings and job "
                                       "tokens, so it is refused",
                                       root.c_str())
            .Advise(EAdvice::eHomeUntrusted, {root});
    if (st.st_mode & S_IWGRP)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAccessDenied,
                                       "The agent home [%s] is writable by its group; it holds settings, job tokens "
                                       "and plug-ins, so it is refused",
                                       root.c_str())
            .Advise(EAdvice::eHomeUntrusted, {root});
    if (!CTrustedPath::IsTrustedOwner(st.st_uid))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAccessDenied,
                                       "The agent home [%s] is owned by %s, neither root nor the agent's own "
                                       "account; it is refused (its owner could change settings and plug-ins)",
                                       root.c_str(), CTrustedPath::Account(st.st_uid).c_str())
            .Advise(EAdvice::eHomeUntrusted, {root});
    std::string reason, refused;
    if (!CTrustedPath::CheckFolder(root, reason, &refused))
        return RefusedFolder(FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAccessDenied,
                                                     "The agent home [%s] is refused: %s, so someone other than root or "
                                                     "the agent's account could put another folder in its place",
                                                     root.c_str(), reason.c_str()),
                             refused);
    return CheckOwnFolder(root, st);
}

const char* CAgentHome::HelpText()
{
    return "The agent home is the folder SKERRO_HOME names, an absolute path (unset or empty: /var/opt/skerro\n"
           "for root, ~/.skerro for another account). It holds the agent's files alone: the root folder \"/\" is\n"
           "refused, and so is a folder that holds other files and no agent home, unless SKERRO_HOME_CONFIRMED\n"
           "names the same folder (SKERRO_HOME_CONFIRMED=\"$SKERRO_HOME\"). A new or empty folder is taken.\n";
}

std::string CAgentHome::Named()
{
    const char* env = getenv("SKERRO_HOME");
    std::string text = Root();
    if (!env)
        text += " (the default home: SKERRO_HOME is not set)";
    else if (!*env)
        text += " (the default home: SKERRO_HOME is empty)";
    else
        text += " (SKERRO_HOME)";
    return text;
}

std::string CAgentHome::Missing()
{
    struct stat status;
    const std::string root = Root();
    if (lstat(root.c_str(), &status) == 0 || errno != ENOENT)
        return std::string();
    return "the agent home " + root + " does not exist " + Named().substr(root.size() + 1);
}

std::string CAgentHome::Describe()
{
    std::string text = Named();
    CZuError refused = CheckRoot();
    struct stat st;
    if (refused.IsError())
        text += ", refused: " + refused.AsString(eErrorOutputText);
    else if (stat(Root().c_str(), &st) != 0 && errno == ENOENT)
        text += ", none yet: the first command that stores something makes it";
    return text;
}

CZuError CAgentHome::EnsureFolder(const std::string& path)
{
    if (path.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Empty folder path");
    // Nothing is made in an agent home that is refused.
    const std::string root = Root();
    const bool bInHome = path.compare(0, root.size(), root) == 0 && (path.size() == root.size() || path[root.size()] == '/');
    if (bInHome)
    {
        CZuError rootError = CheckRoot();
        if (rootError.IsError())
            return rootError;
    }
    // Walk the components from the root, creating what is missing.
    std::string current;
    size_t pos = 0;
    if (path[0] == '/')
    {
        current = "/";
        pos = 1;
    }
    while (pos <= path.size())
    {
        size_t next = path.find('/', pos);
        if (next == std::string::npos)
            next = path.size();
        std::string component = path.substr(pos, next - pos);
        pos = next + 1;
        if (component.empty() || component == ".")
            continue;
        if (!current.empty() && current.back() != '/')
            current += '/';
        current += component;

        struct stat st;
        if (lstat(current.c_str(), &st) != 0)
        {
            if (errno != ENOENT)
                return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot examine folder [%s]", current.c_str())
                    .Advise(EAdvice::eItemRead, {current});
            if (mkdir(current.c_str(), 0750) == 0)
            {
                std::lock_guard<std::mutex> lock(g_foldersMadeMutex);
                g_foldersMade.push_back(current);
            }
            else if (errno != EEXIST)
                return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot create folder [%s]", current.c_str())
                    .Advise(EAdvice::eItemWritten, {current});
            if (lstat(current.c_str(), &st) != 0)
                return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot examine folder [%s]", current.c_str())
                    .Advise(EAdvice::eItemRead, {current});
        }
        if (S_ISLNK(st.st_mode))
        {
            // Links above the agent home (such as /var -> /private/var) are the system's own;
            // inside the part we create, a link is refused.
            struct stat target;
            if (pos <= path.size() && stat(current.c_str(), &target) == 0 && S_ISDIR(target.st_mode) &&
                target.st_uid == 0 && (target.st_mode & S_IWOTH) == 0 && current.size() < Root().size() &&
                Root().compare(0, current.size(), current) == 0)
                continue;
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAccessDenied, "Refusing symbolic link in place of folder [%s]", current.c_str());
        }
        if (!S_ISDIR(st.st_mode))
            return FXErrorUtil::ErrorErrNo(FXLOC, ENOTDIR, "[%s] is not a folder", current.c_str())
                .Advise(EAdvice::eItemRead, {current});
    }
    struct stat st;
    if (lstat(path.c_str(), &st) == 0)
    {
        if ((st.st_mode & S_IWOTH) && !(st.st_mode & S_ISVTX))
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAccessDenied, "Folder [%s] is writable by others", path.c_str())
                .Advise(EAdvice::eFolderUntrusted, {path});
        // A folder someone else made in our place (for example in a shared temporary folder) is
        // not ours to fill.
        if (st.st_uid != geteuid() && st.st_uid != 0)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAccessDenied, "Folder [%s] belongs to another user (%s)", path.c_str(),
                                           CTrustedPath::Account(st.st_uid).c_str())
                .Advise(EAdvice::eFolderOfOtherUser, {path});
    }
    // What the agent keeps in its home (a subclient's earlier images and stores, a job's journal)
    // is taken as its own by the next job: every folder down to it must be one that nobody but
    // root or the agent's account can change, or another account could put a file of its choice
    // there, or a side file next to one of the agent's.
    std::string reason, refused;
    if (bInHome && !CTrustedPath::CheckFolder(path, reason, &refused))
        return RefusedFolder(FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAccessDenied,
                                                     "The agent keeps its state in [%s], which an account other than the "
                                                     "agent's can change: %s",
                                                     path.c_str(), reason.c_str()),
                             refused);
    return CZuError::Success();
}
