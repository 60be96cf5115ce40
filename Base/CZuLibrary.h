#pragma once
#include <string>
#include <vector>

#include "Base/CZuError.h"
#include "Base/auto_handle.h"

// A library loaded at run time by name (dlopen). A bare name is looked for in the agent's
// library folders only: the folder of the running program, then "../lib" beside it; a name with a
// "/" must be an absolute path. The library runs with the agent's rights, so only a file that
// nobody but root or the agent's own account can have put there or changed is loaded: a regular
// file (no symbolic link in its place) owned by root or the agent's account, writable by nobody
// else, in a folder whose every folder up to "/" holds the same (CTrustedPath). The file is
// opened once, that descriptor is checked, and the library is loaded through it
// ("/proc/self/fd/<n>"), so nothing can take its place between the check and the load. The
// descriptor stays open while the library is loaded. The library is unloaded by Free and by the
// destructor unless the object was made to keep it loaded.
//
// Errors: a library that cannot be found, is refused or cannot be loaded is Win32 126 with the
// reason, a missing entry Win32 127; both name the library.
class CZuLibrary
{
public:
    explicit CZuLibrary(bool bKeepLoaded = false);
    ~CZuLibrary();
    CZuLibrary(const CZuLibrary&) = delete;
    CZuLibrary& operator=(const CZuLibrary&) = delete;

    // The file name of a library's logical name: "lib<name>.so".
    static std::string GetLibraryNameForName(const std::string& strName);
    // The folders a bare name is looked for in, in order.
    static std::vector<std::string> GetLibraryFolders();

    // Opens a library file by an absolute path and checks it as Load does (the open file, its
    // folders and those of the file really opened); fd holds it when it may be loaded. bMissing
    // tells a file that is not there from one that is refused. For those who put a library in
    // place for the agent.
    static CZuError OpenChecked(const std::string& strPath, auto_handle& fd, bool& bMissing);

    // Loads the library (an earlier one of this object is freed first). bGlobal makes its symbols
    // available to libraries loaded later.
    CZuError Load(const std::string& strName, bool bGlobal = false);
    // The address of an entry; an entry that is there may resolve to a null address (success, the
    // address null): callers check it before calling.
    CZuError GetAddress(const std::string& strSymbol, void*& pAddress) const;
    void Free();

    bool IsLoaded() const { return m_pHandle != nullptr; }
    // The file that was loaded (empty when none).
    const std::string& GetPath() const { return m_strPath; }

private:
    CZuError Resolve(const std::string& strName, std::string& strPath, int& fd) const;

    bool m_bKeepLoaded;
    void* m_pHandle;
    int m_fd;
    std::string m_strPath;
};
