#include "Base/CZuLibrary.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <link.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <vector>

#include "Base/CLogWriter.h"
#include "Base/CTrustedPath.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Base/auto_handle.h"

namespace
{
const uint32_t kWin32ModuleNotFound = FXWin32::kModuleNotFound;
const uint32_t kWin32ProcNotFound = FXWin32::kProcNotFound;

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

// The path of an open descriptor as the kernel names it ("/proc/self/fd/<n>").
std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Whether a loaded object goes by this name: the loader answers an object loaded under the same
// name again without opening anything, so a descriptor path another library still goes by (its
// descriptor closed since, the number reused) must not be used.
bool IsLoadedName(const std::string& name)
{
    struct Search
    {
        const std::string* name;
        bool found;
    } search = {&name, false};
    ::dl_iterate_phdr(
        [](struct dl_phdr_info* info, size_t, void* data) {
            Search* s = static_cast<Search*>(data);
            if (info->dlpi_name && *s->name == info->dlpi_name)
                s->found = true;
            return s->found ? 1 : 0;
        },
        &search);
    return search.found;
}

// Opens a library file once and checks the open file and its folders; fd holds it when it may be
// loaded. bMissing tells a file that is not there (the search goes on) from one that is refused.
CZuError OpenLibrary(const std::string& path, auto_handle& fd, bool& bMissing)
{
    bMissing = false;
    struct stat status;
    CZuError error = FXFile::OpenForReading(path, FXFile::eReadCollectFile, fd, status);
    if (FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound))
    {
        bMissing = true;
        return FXErrorUtil::ErrorWin32(FXLOC, kWin32ModuleNotFound, "Library [%s] not found", path.c_str());
    }
    if (error.IsError())
        return FXErrorUtil::ErrorWin32(FXLOC, kWin32ModuleNotFound, "Library [%s] is refused: %s", path.c_str(),
                                       error.AsString(eErrorOutputText).c_str());
    std::string reason = CTrustedPath::WhyUntrusted(status.st_uid, status.st_mode);
    if (!reason.empty())
    {
        fd.reset();
        return FXErrorUtil::ErrorWin32(FXLOC, kWin32ModuleNotFound,
                                       "Library [%s] is refused: it is %s (a library runs with the agent's rights: "
                                       "only root's or the agent's own, which nobody else can change, is loaded)",
                                       path.c_str(), reason.c_str());
    }
    // The folders of the name as given and of the file that was really opened.
    char real[PATH_MAX];
    const ssize_t length = ::readlink(DescriptorPath(fd.get()).c_str(), real, sizeof(real) - 1);
    const std::string opened = length > 0 ? std::string(real, size_t(length)) : path;
    for (const std::string& file : {path, opened})
    {
        if (!CTrustedPath::CheckParentOf(file, reason))
        {
            fd.reset();
            return FXErrorUtil::ErrorWin32(FXLOC, kWin32ModuleNotFound,
                                           "Library [%s] is refused: %s (someone other than root or the agent's "
                                           "account could put another library in its place)",
                                           path.c_str(), reason.c_str());
        }
        if (opened == path)
            break;
    }
    return CZuError::Success();
}

std::mutex g_loadLock;
// Names this process loaded a library under that may still name a loaded object: the loader also
// answers an object loaded under another name by the name of a later load of the same file (an
// alias that dl_iterate_phdr does not show), and an object that cannot be unloaded (unique
// symbols) keeps its names for good. A name leaves the set when a probe finds it free after the
// library is freed. Guarded by g_loadLock.
std::set<std::string> g_namesInUse;

bool IsNameTaken(const std::string& name)
{
    return g_namesInUse.count(name) != 0 || IsLoadedName(name);
}
} // namespace

CZuLibrary::CZuLibrary(bool bKeepLoaded) : m_bKeepLoaded(bKeepLoaded), m_pHandle(nullptr), m_fd(-1) {}

CZuLibrary::~CZuLibrary()
{
    if (!m_bKeepLoaded)
        Free();
}

std::string CZuLibrary::GetLibraryNameForName(const std::string& strName)
{
    return "lib" + strName + ".so";
}

CZuError CZuLibrary::OpenChecked(const std::string& strPath, auto_handle& fd, bool& bMissing)
{
    return OpenLibrary(strPath, fd, bMissing);
}

std::vector<std::string> CZuLibrary::GetLibraryFolders()
{
    std::vector<std::string> folders;
    const std::string program = ProgramFolder();
    if (program.empty())
        return folders;
    folders.push_back(program);
    // "../lib" beside it, said as a plain path: the program's folder is the kernel's own name of
    // it (no link, no ".."), so its parent is the name without its last part.
    const size_t slash = program.rfind('/');
    folders.push_back(program == "/" || slash == 0 ? std::string("/lib") : program.substr(0, slash) + "/lib");
    return folders;
}

CZuError CZuLibrary::Resolve(const std::string& strName, std::string& strPath, int& fd) const
{
    fd = -1;
    if (strName.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, kWin32ModuleNotFound, "No library name given");
    auto_handle file;
    bool bMissing = false;
    if (strName.find('/') != std::string::npos)
    {
        if (strName[0] != '/')
            return FXErrorUtil::ErrorWin32(FXLOC, kWin32ModuleNotFound, "Library path [%s] is not absolute",
                                           strName.c_str());
        CZuError error = OpenLibrary(strName, file, bMissing);
        if (error.IsError())
            return error;
        strPath = strName;
        fd = file.release();
        return CZuError::Success();
    }
    std::string searched;
    for (const std::string& folder : GetLibraryFolders())
    {
        const std::string candidate = folder + "/" + strName;
        CZuError error = OpenLibrary(candidate, file, bMissing);
        if (!error.IsError())
        {
            strPath = candidate;
            fd = file.release();
            return CZuError::Success();
        }
        if (!bMissing)
            return error;
        searched += (searched.empty() ? "" : ", ") + folder;
    }
    return FXErrorUtil::ErrorWin32(FXLOC, kWin32ModuleNotFound, "Library [%s] not found in [%s]", strName.c_str(),
                                   searched.c_str());
}

CZuError CZuLibrary::Load(const std::string& strName, bool bGlobal)
{
    Free();
    std::string path;
    int fd = -1;
    CZuError error = Resolve(strName, path, fd);
    if (error.IsError())
        return error;
    auto_handle file(fd);
    // Loaded through the descriptor that was checked, under a name no loaded object goes by.
    std::vector<auto_handle> taken;
    std::lock_guard<std::mutex> guard(g_loadLock);
    while (IsNameTaken(DescriptorPath(file.get())))
    {
        auto_handle other(::fcntl(file.get(), F_DUPFD_CLOEXEC, 0));
        if (!other.is_valid())
            return FXErrorUtil::ErrorWin32(FXLOC, kWin32ModuleNotFound, "Cannot load library [%s]: %s", path.c_str(),
                                           strerror(errno));
        taken.push_back(std::move(file));
        file = std::move(other);
    }
    ::dlerror();
    void* handle = ::dlopen(DescriptorPath(file.get()).c_str(), RTLD_NOW | (bGlobal ? RTLD_GLOBAL : RTLD_LOCAL));
    if (!handle)
    {
        // The loader names the descriptor it was given ("/proc/self/fd/7: file too short"): the
        // library is named once, by its own path.
        std::string reason = ::dlerror() ?: "";
        const std::string descriptor = DescriptorPath(file.get()) + ": ";
        if (reason.compare(0, descriptor.size(), descriptor) == 0)
            reason.erase(0, descriptor.size());
        return FXErrorUtil::ErrorWin32(FXLOC, kWin32ModuleNotFound, "Cannot load library [%s]: %s", path.c_str(),
                                       reason.empty() ? "unknown error" : reason.c_str());
    }
    g_namesInUse.insert(DescriptorPath(file.get()));
    m_pHandle = handle;
    m_fd = file.release();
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
    std::lock_guard<std::mutex> guard(g_loadLock);
    if (::dlclose(m_pHandle) != 0)
    {
        const char* text = ::dlerror();
        LOG(-1, "Cannot unload library [%s]: %s", m_strPath.c_str(), text ? text : "unknown error");
    }
    m_pHandle = nullptr;
    // The name stays taken while any loaded object still goes by it.
    const std::string name = DescriptorPath(m_fd);
    if (void* still = ::dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD))
        ::dlclose(still);
    else
        g_namesInUse.erase(name);
    // Closed only now: while the library was loaded its name, the descriptor's path, named it.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_strPath.clear();
}
