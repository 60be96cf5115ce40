#include "Base/CAtomicFileWriter.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <atomic>
#include <mutex>
#include <set>
#include <vector>

#include "Base/FXErrorUtil.h"

namespace
{
int DefaultSync(int fd) { return fsync(fd); }
int DefaultRename(const char* from, const char* to) { return rename(from, to); }
const CAtomicFileWriter::SOps kDefaultOps = {DefaultSync, DefaultRename};
std::atomic<const CAtomicFileWriter::SOps*> g_pOps(&kDefaultOps);

// The temporary files this process's writers hold open now.
std::mutex g_liveLock;
std::set<std::string> g_live;

void ForgetTemporary(std::string& tempPath)
{
    if (tempPath.empty())
        return;
    std::lock_guard<std::mutex> guard(g_liveLock);
    g_live.erase(tempPath);
    tempPath.clear();
}

// Removes the temporary files of the same target that a writer no longer holds: those of a
// process killed while writing (the named file is then still the previous complete one). Only
// names of the writer's own form are touched, "<name>.tmp.XXXXXX", never a folder, never a
// link's target; what this process's writers hold stays.
void RemoveStaleTemporaries(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".tmp.";
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dfd < 0)
        return;
    DIR* dir = ::fdopendir(dfd);
    if (!dir)
    {
        ::close(dfd);
        return;
    }
    std::vector<std::string> stale;
    while (dirent* entry = ::readdir(dir))
    {
        const std::string name = entry->d_name;
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::string full = folder == "/" ? "/" + name : folder + "/" + name;
        std::lock_guard<std::mutex> guard(g_liveLock);
        if (!g_live.count(full))
            stale.push_back(name);
    }
    for (const std::string& name : stale)
        ::unlinkat(::dirfd(dir), name.c_str(), 0);
    ::closedir(dir);
}
} // namespace

void CAtomicFileWriter::SetOpsForTest(const SOps* pOps) { g_pOps.store(pOps ? pOps : &kDefaultOps); }

CAtomicFileWriter::CAtomicFileWriter(const std::string& path, mode_t mode)
    : m_path(path), m_mode(mode), m_fd(-1), m_bSynced(false), m_ullWritten(0), m_ullWritebackFrom(0)
{
}

CAtomicFileWriter::~CAtomicFileWriter() { Abort(); }

CZuError CAtomicFileWriter::Open()
{
    Abort();
    std::string pattern = m_path + ".tmp.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot create temporary file for [%s]", m_path.c_str());
    m_fd = fd;
    m_tempPath.assign(name.data());
    {
        std::lock_guard<std::mutex> guard(g_liveLock);
        g_live.insert(m_tempPath);
    }
    RemoveStaleTemporaries(m_path);
    m_bSynced = false;
    m_ullWritten = m_ullWritebackFrom = 0;
    return CZuError::Success();
}

CZuError CAtomicFileWriter::Write(const void* data, size_t size)
{
    if (m_fd < 0)
        return FXErrorUtil::ErrorWin32(FXLOC, 6, "File [%s] is not open for writing", m_path.c_str());
    const char* p = static_cast<const char*>(data);
    if (size > 0)
        m_bSynced = false;
    m_ullWritten += size;
    while (size > 0)
    {
        ssize_t n = ::write(m_fd, p, size);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Write to [%s] failed", m_tempPath.c_str());
        }
        p += n;
        size -= size_t(n);
    }
    return CZuError::Success();
}

CZuError CAtomicFileWriter::Sync()
{
    if (m_fd < 0)
        return FXErrorUtil::ErrorWin32(FXLOC, 6, "File [%s] is not open for writing", m_path.c_str());
    if (m_bSynced)
        return CZuError::Success();
    if (fchmod(m_fd, m_mode) != 0 || g_pOps.load()->pfnSync(m_fd) != 0)
    {
        int err = errno;
        Abort();
        return FXErrorUtil::ErrorErrNo(FXLOC, err, "Cannot flush [%s]", m_path.c_str());
    }
    m_bSynced = true;
    return CZuError::Success();
}

void CAtomicFileWriter::StartWriteback(uint64_t minimum)
{
    if (m_fd < 0 || m_ullWritten <= m_ullWritebackFrom || m_ullWritten - m_ullWritebackFrom < minimum)
        return;
    sync_file_range(m_fd, off64_t(m_ullWritebackFrom), off64_t(m_ullWritten - m_ullWritebackFrom),
                    SYNC_FILE_RANGE_WRITE);
    m_ullWritebackFrom = m_ullWritten;
}

CZuError CAtomicFileWriter::Commit(bool bSyncFolder)
{
    CZuError e = Sync();
    if (e.IsError())
        return e.Push(FXLOC);
    int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
    {
        int err = errno;
        unlink(m_tempPath.c_str());
        ForgetTemporary(m_tempPath);
        return FXErrorUtil::ErrorErrNo(FXLOC, err, "Cannot close [%s]", m_path.c_str());
    }
    if (g_pOps.load()->pfnRename(m_tempPath.c_str(), m_path.c_str()) != 0)
    {
        int err = errno;
        unlink(m_tempPath.c_str());
        ForgetTemporary(m_tempPath);
        return FXErrorUtil::ErrorErrNo(FXLOC, err, "Cannot rename temporary file to [%s]", m_path.c_str());
    }
    ForgetTemporary(m_tempPath);
    if (bSyncFolder)
        SyncFolderOf(m_path);
    return CZuError::Success();
}

void CAtomicFileWriter::SyncFolderOf(const std::string& path)
{
    // Makes a rename in the folder durable.
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0)
    {
        fsync(dfd);
        ::close(dfd);
    }
}

void CAtomicFileWriter::Abort()
{
    if (m_fd >= 0)
    {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_tempPath.empty())
    {
        unlink(m_tempPath.c_str());
        ForgetTemporary(m_tempPath);
    }
}

CZuError CAtomicFileWriter::WriteWholeFile(const std::string& path, const std::string& content, mode_t mode)
{
    CAtomicFileWriter writer(path, mode);
    CZuError e = writer.Open();
    if (e.IsError())
        return e.Push(FXLOC);
    e = writer.Write(content);
    if (e.IsError())
        return e.Push(FXLOC);
    e = writer.Commit();
    if (e.IsError())
        return e.Push(FXLOC);
    return CZuError::Success();
}
