#include "Base/CAtomicFileWriter.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "Base/CLogWriter.h"
#include "Base/CRootFileAccess.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"

namespace
{
int DefaultSync(int fd) { return fsync(fd); }
int DefaultRename(const char* from, const char* to) { return rename(from, to); }
const CAtomicFileWriter::SOps kDefaultOps = {DefaultSync, DefaultRename};
std::atomic<const CAtomicFileWriter::SOps*> g_pOps(&kDefaultOps);

// The temporary files this process's writers hold open now. Never destroyed: a writer that a
// static object holds (an index left open by a job that failed) aborts during the process's exit,
// after the statics of this file would be gone.
std::mutex& g_liveLock = *new std::mutex;
// By the path the writer made it under; each is told from other files by its identity (device
// and inode), whatever path spelling a later writer of the same target uses.
std::map<std::string, std::pair<dev_t, ino_t>>& g_live = *new std::map<std::string, std::pair<dev_t, ino_t>>;

// Creates "<path>.tmp.XXXXXX" (0600, a name of its own, never a link followed).
CZuError CreateTemporary(const std::string& path, int& fd, std::string& tempPath)
{
    std::string pattern = path + ".tmp.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
    {
        const int err = errno;
        const size_t slash = path.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        return FXErrorUtil::ErrorErrNo(FXLOC, err, "Cannot write %s: no new file can be made in %s", path.c_str(), folder.c_str())
            .Advise(EAdvice::eItemWritten, {path});
    }
    tempPath.assign(name.data());
    return CZuError::Success();
}

void KeepTemporary(const std::string& tempPath, int fd)
{
    struct stat status = {};
    if (::fstat(fd, &status) != 0)
        return;
    std::lock_guard<std::mutex> guard(g_liveLock);
    g_live[tempPath] = std::make_pair(status.st_dev, status.st_ino);
}

bool IsLiveTemporary(dev_t device, ino_t inode)
{
    std::lock_guard<std::mutex> guard(g_liveLock);
    for (const auto& live : g_live)
        if (live.second.first == device && live.second.second == inode)
            return true;
    return false;
}

// The files this process committed, by target path, as they were at their commit: a file found
// unchanged later is still this process's own content.
struct SCommitted
{
    dev_t device;
    ino_t inode;
    off_t size;
    struct timespec modified;
};
std::mutex& g_committedLock = *new std::mutex;
std::map<std::string, SCommitted>& g_committed = *new std::map<std::string, SCommitted>;

SCommitted CommittedOf(const struct stat& status)
{
    return SCommitted{status.st_dev, status.st_ino, status.st_size, status.st_mtim};
}

bool SameFile(const SCommitted& a, const SCommitted& b)
{
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modified.tv_sec == b.modified.tv_sec &&
           a.modified.tv_nsec == b.modified.tv_nsec;
}

void RememberCommitted(const std::string& path, const SCommitted& committed)
{
    std::lock_guard<std::mutex> guard(g_committedLock);
    g_committed[path] = committed;
}

// Takes the record out: a file is adopted by one writer at a time.
bool TakeCommitted(const std::string& path, SCommitted& committed)
{
    std::lock_guard<std::mutex> guard(g_committedLock);
    auto it = g_committed.find(path);
    if (it == g_committed.end())
        return false;
    committed = it->second;
    g_committed.erase(it);
    return true;
}

void ForgetTemporary(std::string& tempPath)
{
    if (tempPath.empty())
        return;
    std::lock_guard<std::mutex> guard(g_liveLock);
    g_live.erase(tempPath);
    tempPath.clear();
}

// Removes the entries of the folder that `matches` takes (names of the writer's own form) and
// that no writer of this process holds, whatever path spelling it was made under: only regular
// files when bRegularOnly, never a folder, never a link's target. removed: the names removed. The
// first failure to open the folder or to remove an entry is answered; the others are still tried.
CZuError SweepTemporaries(const std::string& folder, const std::function<bool(const std::string&)>& matches,
                          bool bRegularOnly, std::vector<std::string>& removed)
{
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dfd < 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot open the folder %s to remove its stale temporary files", folder.c_str())
            .Advise(EAdvice::eItemRead, {folder + "/"});
    DIR* dir = ::fdopendir(dfd);
    if (!dir)
    {
        const int err = errno;
        ::close(dfd);
        return FXErrorUtil::ErrorErrNo(FXLOC, err, "Cannot list the folder %s to remove its stale temporary files", folder.c_str())
            .Advise(EAdvice::eItemRead, {folder + "/"});
    }
    std::vector<std::string> stale;
    while (dirent* entry = ::readdir(dir))
    {
        const std::string name = entry->d_name;
        if (!matches(name))
            continue;
        struct stat status = {};
        if (::fstatat(::dirfd(dir), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            (!bRegularOnly || S_ISREG(status.st_mode)) && !IsLiveTemporary(status.st_dev, status.st_ino))
            stale.push_back(name);
    }
    CZuError first;
    for (const std::string& name : stale)
    {
        if (::unlinkat(::dirfd(dir), name.c_str(), 0) == 0)
            removed.push_back(name);
        else if (errno != ENOENT && !first.IsError())
            first = FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot remove the stale temporary file %s/%s", folder.c_str(),
                                            name.c_str())
                        .Advise(EAdvice::eItemWritten, {folder + "/" + name});
    }
    ::closedir(dir);
    return first;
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
    std::vector<std::string> removed;
    FXErrorUtil::Ignore(SweepTemporaries(
                            folder,
                            [&prefix](const std::string& name) {
                                return name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0;
                            },
                            false, removed),
                        FXLOC, "a stale temporary file only takes space; the folder's sweep tries it again");
}
} // namespace

void CAtomicFileWriter::SetOpsForTest(const SOps* pOps) { g_pOps.store(pOps ? pOps : &kDefaultOps); }

int CAtomicFileWriter::SyncFile(int fd) { return g_pOps.load()->pfnSync(fd); }

CAtomicFileWriter::CAtomicFileWriter(const std::string& path, mode_t mode)
    : m_path(path), m_mode(mode), m_fd(-1), m_bSynced(false), m_ullWritten(0), m_ullWritebackFrom(0),
      m_bAdopted(false), m_ullBase(0), m_bTextLines(false)
{
}


CAtomicFileWriter::~CAtomicFileWriter() { Abort(); }

CZuError CAtomicFileWriter::Open()
{
    CRootFileAccess rootAccess;
    Abort();
    int fd = -1;
    CZuError error = CreateTemporary(m_path, fd, m_tempPath);
    if (error.IsError())
        return error.Push(FXLOC);
    m_fd = fd;
    KeepTemporary(m_tempPath, fd);
    RemoveStaleTemporaries(m_path);
    m_bSynced = false;
    m_bAdopted = false;
    m_ullBase = 0;
    m_ullWritten = m_ullWritebackFrom = 0;
    return CZuError::Success();
}

CZuError CAtomicFileWriter::OpenAppendingToOwn(bool& bAdopted, struct stat& adopted, int& nLastByte)
{
    CRootFileAccess rootAccess;
    Abort();
    bAdopted = false;
    adopted = {};
    nLastByte = -1;
    SCommitted committed;
    struct stat status;
    if (!TakeCommitted(m_path, committed) || ::lstat(m_path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        !SameFile(committed, CommittedOf(status)))
        return CZuError::Success();

    // A fresh name of the temporary form (ours alone), then the file moved over it.
    int placeholder = -1;
    std::string tempPath;
    CZuError error = CreateTemporary(m_path, placeholder, tempPath);
    if (error.IsError())
        return error.Push(FXLOC);
    ::close(placeholder);
    if (::rename(m_path.c_str(), tempPath.c_str()) != 0)
    {
        ::unlink(tempPath.c_str());
        return CZuError::Success();
    }
    const int fd = ::open(tempPath.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // Whatever was moved goes back under the name (a failure to append, or a file replaced
    // between the look and the move).
    auto moveBack = [&]() {
        if (fd >= 0)
            ::close(fd);
        if (::rename(tempPath.c_str(), m_path.c_str()) != 0)
            LOG(-1, "Cannot move [%s] back to [%s]: errno %d", tempPath.c_str(), m_path.c_str(), errno);
    };
    if (fd < 0 || ::fstat(fd, &status) != 0 || !SameFile(committed, CommittedOf(status)))
    {
        moveBack();
        return CZuError::Success();
    }
    char last = 0;
    if (status.st_size > 0 && ::pread(fd, &last, 1, status.st_size - 1) == 1)
        nLastByte = static_cast<unsigned char>(last);
    if (::lseek(fd, 0, SEEK_END) < 0)
    {
        const int err = errno;
        moveBack();
        return FXErrorUtil::ErrorErrNo(FXLOC, err, "Cannot append to %s", m_path.c_str()).Advise(EAdvice::eItemWritten, {m_path});
    }
    m_fd = fd;
    m_tempPath = tempPath;
    KeepTemporary(m_tempPath, fd);
    m_bSynced = false;
    m_bAdopted = true;
    m_ullBase = uint64_t(status.st_size);
    m_ullWritten = m_ullWritebackFrom = 0;
    bAdopted = true;
    adopted = status;
    return CZuError::Success();
}

void CAtomicFileWriter::RestoreAdopted()
{
    if (::truncate(m_tempPath.c_str(), off_t(m_ullBase)) != 0 || ::rename(m_tempPath.c_str(), m_path.c_str()) != 0)
        LOG(-1, "Cannot give [%s] its previous content back (it stays in [%s]): errno %d", m_path.c_str(),
            m_tempPath.c_str(), errno);
    m_bAdopted = false;
    ForgetTemporary(m_tempPath);
}

CZuError CAtomicFileWriter::Write(const void* data, size_t size)
{
    if (m_fd < 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidHandle, "%s is not open for writing", m_path.c_str());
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
            return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot write %s", m_path.c_str()).Advise(EAdvice::eItemWritten, {m_path});
        }
        p += n;
        size -= size_t(n);
    }
    return CZuError::Success();
}

CZuError CAtomicFileWriter::CopyFrom(int fdSource, const std::string& strSource)
{
    if (m_fd < 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidHandle, "%s is not open for writing", m_path.c_str());
    const size_t kPiece = size_t(8) << 20;
    const uint64_t ullStart = m_ullWritten;
    for (;;)
    {
        const ssize_t n = ::copy_file_range(fdSource, nullptr, m_fd, nullptr, kPiece, 0);
        if (n > 0)
        {
            m_bSynced = false;
            m_ullWritten += uint64_t(n);
            StartWriteback(kPiece);
            continue;
        }
        // Nothing at all at the first call is read again through the buffer: some kernels copy
        // nothing between file systems for a file whose recorded size is smaller than what it
        // holds (/proc, some network and user-space file systems). A really empty file ends
        // there too.
        if (n == 0 && m_ullWritten == ullStart)
            break;
        if (n == 0)
            return CZuError::Success();
        if (errno == EINTR)
            continue;
        // Not between these files (another file system, a kernel without it): the buffer.
        if (m_ullWritten == ullStart && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP))
            break;
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot copy %s into %s", strSource.c_str(), m_path.c_str())
            .Advise(EAdvice::eItemWritten, {m_path});
    }
    std::vector<char> buffer(size_t(1) << 16);
    for (;;)
    {
        const ssize_t got = ::read(fdSource, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot read %s to copy it into %s", strSource.c_str(),
                                             m_path.c_str())
                .Advise(EAdvice::eItemRead, {strSource});
        if (got == 0)
            return CZuError::Success();
        CZuError error = Write(buffer.data(), size_t(got));
        if (error.IsError())
            return error.Push(FXLOC);
        StartWriteback(kPiece);
    }
}

CZuError CAtomicFileWriter::Sync()
{
    CRootFileAccess rootAccess;
    if (m_fd < 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidHandle, "%s is not open for writing", m_path.c_str());
    if (m_bSynced)
        return CZuError::Success();
    if (fchmod(m_fd, m_mode) != 0 || g_pOps.load()->pfnSync(m_fd) != 0)
    {
        int err = errno;
        Abort();
        return FXErrorUtil::ErrorErrNo(FXLOC, err, "Cannot write %s to the disk", m_path.c_str()).Advise(EAdvice::eItemWritten, {m_path});
    }
    m_bSynced = true;
    return CZuError::Success();
}

void CAtomicFileWriter::StartWriteback(uint64_t minimum)
{
    if (m_fd < 0 || m_ullWritten <= m_ullWritebackFrom || m_ullWritten - m_ullWritebackFrom < minimum)
        return;
    sync_file_range(m_fd, off64_t(m_ullBase + m_ullWritebackFrom), off64_t(m_ullWritten - m_ullWritebackFrom),
                    SYNC_FILE_RANGE_WRITE);
    m_ullWritebackFrom = m_ullWritten;
}

CZuError CAtomicFileWriter::Commit(bool bSyncFolder)
{
    CRootFileAccess rootAccess;
    CZuError e = Sync();
    if (e.IsError())
        return e.Push(FXLOC);
    struct stat status;
    const bool bKnown = ::fstat(m_fd, &status) == 0;
    e = CheckBeforeRename(bKnown ? &status : nullptr);
    if (e.IsError())
    {
        Abort();
        return e.Push(FXLOC);
    }
    int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
    {
        int err = errno;
        DropTemporary();
        return FXErrorUtil::ErrorErrNo(FXLOC, err, "Cannot write %s (closing it failed)", m_path.c_str())
            .Advise(EAdvice::eItemWritten, {m_path});
    }
    if (g_pOps.load()->pfnRename(m_tempPath.c_str(), m_path.c_str()) != 0)
    {
        int err = errno;
        DropTemporary();
        return FXErrorUtil::ErrorErrNo(FXLOC, err, "Cannot put the new %s in place", m_path.c_str()).Advise(EAdvice::eItemWritten, {m_path});
    }
    ForgetTemporary(m_tempPath);
    m_bAdopted = false;
    if (bKnown)
        RememberCommitted(m_path, CommittedOf(status));
    if (bSyncFolder)
    {
        e = SyncFolderOf(m_path);
        if (e.IsError())
            return e.Push(FXLOC, "%s is in place, but may not outlast a crash", m_path.c_str());
    }
    return CZuError::Success();
}

CZuError CAtomicFileWriter::CheckBeforeRename(const struct stat* pStatus)
{
    // The temporary file is the agent's own and holds exactly what this writer wrote: nothing
    // was added through a descriptor someone else kept, and no other account owns it.
    if (!pStatus)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "%s is not put in place: its new content cannot be examined", m_path.c_str())
            .Advise(EAdvice::eItemRead, {m_path});
    const uint64_t ullExpected = m_ullBase + m_ullWritten;
    if (pStatus->st_uid != ::getuid())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAccessDenied,
                                       "%s is not put in place: its new content (%s) is owned by uid %u, not by the agent (uid %u)",
                                       m_path.c_str(), m_tempPath.c_str(), unsigned(pStatus->st_uid), unsigned(::getuid()));
    if (!S_ISREG(pStatus->st_mode) || uint64_t(pStatus->st_size) != ullExpected)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData,
                                       "%s is not put in place: its new content (%s) holds %llu bytes where %llu were written",
                                       m_path.c_str(), m_tempPath.c_str(), (unsigned long long)pStatus->st_size,
                                       (unsigned long long)ullExpected);
    if (m_bTextLines && ullExpected > 0)
    {
        char last = 0;
        if (::pread(m_fd, &last, 1, off_t(ullExpected - 1)) != 1 || last != '\n')
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData,
                                           "%s is not put in place: its new content does not end with a whole line",
                                           m_path.c_str());
    }
    return CZuError::Success();
}

void CAtomicFileWriter::DropTemporary()
{
    if (m_bAdopted)
    {
        RestoreAdopted();
        return;
    }
    unlink(m_tempPath.c_str());
    ForgetTemporary(m_tempPath);
}

CZuError CAtomicFileWriter::SyncFolderOf(const std::string& path)
{
    CRootFileAccess rootAccess;
    // Makes a rename in the folder durable.
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot open the folder %s to write it to the disk", folder.c_str())
            .Advise(EAdvice::eItemWritten, {folder});
    const SOps* pOps = g_pOps.load();
    const int synced = pOps->pfnSyncFolder ? pOps->pfnSyncFolder(dfd) : ::fsync(dfd);
    const int err = errno;
    ::close(dfd);
    if (synced != 0 && err != EINVAL)
        return FXErrorUtil::ErrorErrNo(FXLOC, err, "Cannot write the folder %s to the disk", folder.c_str())
            .Advise(EAdvice::eItemWritten, {folder});
    return CZuError::Success();
}

void CAtomicFileWriter::Abort()
{
    CRootFileAccess rootAccess;
    if (m_fd >= 0)
    {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_tempPath.empty())
        DropTemporary();
}

void CAtomicFileWriter::CommitTogether(const std::vector<CAtomicFileWriter*>& writers, std::vector<CZuError>& errors)
{
    // A few syncs in flight are enough for the disk to take them in one journal commit; more
    // threads only cost their start.
    const size_t kMaxSyncThreads = 8;
    const size_t n = writers.size();
    errors.assign(n, CZuError::Success());
    std::atomic<size_t> next(0);
    auto syncSome = [&]() {
        for (size_t i; (i = next.fetch_add(1)) < n;)
        {
            try
            {
                errors[i] = writers[i]->Sync();
            }
            catch (const std::exception& e)
            {
                errors[i] = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInternalError, "Cannot write %s to the disk: %s",
                                                    writers[i]->GetPath().c_str(), e.what());
            }
        }
    };
    // This thread syncs too: a helper that cannot be started leaves its share to the others.
    std::vector<std::thread> helpers;
    for (size_t k = 1; k < n && k < kMaxSyncThreads; ++k)
    {
        try
        {
            helpers.emplace_back(syncSome);
        }
        catch (const std::system_error&)
        {
            break;
        }
    }
    syncSome();
    for (std::thread& helper : helpers)
        helper.join();

    // Only then the renames, and each folder synced once so that they last (by a path in it).
    std::map<std::string, std::vector<size_t>> folders;
    for (size_t i = 0; i < n; ++i)
    {
        if (!errors[i].IsError())
            errors[i] = writers[i]->Commit(false);
        if (!errors[i].IsError())
        {
            const std::string& path = writers[i]->GetPath();
            const size_t slash = path.find_last_of('/');
            folders[slash == std::string::npos ? std::string() : path.substr(0, slash + 1)].push_back(i);
        }
    }
    for (const auto& folder : folders)
    {
        const CZuError e = SyncFolderOf(writers[folder.second.front()]->GetPath());
        if (e.IsError())
            // Every file renamed into that folder may lose its rename to a crash.
            for (size_t i : folder.second)
                errors[i] = CZuError(e).Push(FXLOC, "%s is in place, but may not outlast a crash",
                                             writers[i]->GetPath().c_str());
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

CZuError CAtomicFileWriter::RemoveStaleTemporariesIn(const std::string& folder, std::vector<std::string>& removed)
{
    CRootFileAccess rootAccess;
    return SweepTemporaries(folder, &CAtomicFileWriter::IsTemporaryName, true, removed);
}

bool CAtomicFileWriter::IsTemporaryName(const std::string& name)
{
    const size_t at = name.rfind(".tmp.");
    return at != std::string::npos && at > 0 && name.size() == at + 5 + 6 && name.find('/', at) == std::string::npos;
}
