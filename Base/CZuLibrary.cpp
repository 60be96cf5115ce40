#include "Base/CZuLibrary.h"

#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"

namespace
{
const uint32_t kWin32ModuleNotFound = 126;
const uint32_t kWin32ProcNotFound = 127;

std::string ProgramFolder()
{
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0)
        return std::string();
    std::string path(buffer, size_t(n));
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// A library file that may be loaded: a regular file in place (no link), not writable by group
// or others. Answers the reason when it is not.
bool IsLoadable(const std::string& path, std::string& reason)
{
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0)
    {
        reason = errno == ENOENT ? "not found" : "cannot be examined";
        return false;
    }
    if (!S_ISREG(status.st_mode))
    {
        reason = "not a regular file";
        return false;
    }
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    {
        reason = "writable by group or others";
        return false;
    }
    return true;
}
} // namespace

CZuLibrary::CZuLibrary(bool bKeepLoaded) : m_bKeepLoaded(bKeepLoaded), m_pHandle(nullptr) {}

CZuLibrary::~CZuLibrary()
{
    if (!m_bKeepLoaded)
        Free();
}

std::string CZuLibrary::GetLibraryNameForName(const std::string& strName)
{
    return "lib" + strName + ".so";
}

std::vector<std::string> CZuLibrary::GetLibraryFolders()
{
    std::vector<std::string> folders;
    const std::string program = ProgramFolder();
    if (program.empty())
        return folders;
    folders.push_back(program);
    folders.push_back(program == "/" ? std::string("/lib") : program + "/../lib");
    return folders;
}

CZuError CZuLibrary::Resolve(const std::string& strName, std::string& strPath) const
{
    if (strName.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, kWin32ModuleNotFound, "No library name given");
    std::string reason;
    if (strName.find('/') != std::string::npos)
    {
        if (strName[0] != '/')
            return FXErrorUtil::ErrorWin32(FXLOC, kWin32ModuleNotFound, "Library path [%s] is not absolute",
                                           strName.c_str());
        if (!IsLoadable(strName, reason))
            return FXErrorUtil::ErrorWin32(FXLOC, kWin32ModuleNotFound, "Library [%s] %s", strName.c_str(),
                                           reason.c_str());
        strPath = strName;
        return CZuError::Success();
    }
    std::string searched;
    for (const std::string& folder : GetLibraryFolders())
    {
        const std::string candidate = folder + "/" + strName;
        if (IsLoadable(candidate, reason))
        {
            strPath = candidate;
            return CZuError::Success();
        }
        if (reason != "not found")
            return FXErrorUtil::ErrorWin32(FXLOC, kWin32ModuleNotFound, "Library [%s] %s", candidate.c_str(),
                                           reason.c_str());
        searched += (searched.empty() ? "" : ", ") + folder;
    }
    return FXErrorUtil::ErrorWin32(FXLOC, kWin32ModuleNotFound, "Library [%s] not found in [%s]", strName.c_str(),
                                   searched.c_str());
}

CZuError CZuLibrary::Load(const std::string& strName, bool bGlobal)
{
    Free();
    std::string path;
    CZuError error = Resolve(strName, path);
    if (error.IsError())
        return error;
    ::dlerror();
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | (bGlobal ? RTLD_GLOBAL : RTLD_LOCAL));
    if (!handle)
    {
        const char* text = ::dlerror();
        return FXErrorUtil::ErrorWin32(FXLOC, kWin32ModuleNotFound, "Cannot load library [%s]: %s", path.c_str(),
                                       text ? text : "unknown error");
    }
    m_pHandle = handle;
    m_strPath = path;
    LOG(3, "Loaded library [%s]", path.c_str());
    return CZuError::Success();
}

CZuError CZuLibrary::GetAddress(const std::string& strSymbol, void*& pAddress) const
{
    pAddress = nullptr;
    if (!m_pHandle)
        return FXErrorUtil::ErrorWin32(FXLOC, kWin32ProcNotFound, "No library loaded to find [%s] in",
                                       strSymbol.c_str());
    ::dlerror();
    void* address = ::dlsym(m_pHandle, strSymbol.c_str());
    // A symbol that is there may still resolve to a null address (the callers check that).
    const char* text = ::dlerror();
    if (text)
        return FXErrorUtil::ErrorWin32(FXLOC, kWin32ProcNotFound, "Entry [%s] not found in [%s]%s%s", strSymbol.c_str(),
                                       m_strPath.c_str(), text ? ": " : "", text ? text : "");
    pAddress = address;
    return CZuError::Success();
}

void CZuLibrary::Free()
{
    if (!m_pHandle)
        return;
    if (::dlclose(m_pHandle) != 0)
    {
        const char* text = ::dlerror();
        LOG(-1, "Cannot unload library [%s]: %s", m_strPath.c_str(), text ? text : "unknown error");
    }
    m_pHandle = nullptr;
    m_strPath.clear();
}
