#include "Scan/CSubclientScanLock.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <vector>

#include "Base/CAtomicFileWriter.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Platform/Services/CProcessIdentity.h"

const char* const CSubclientScanLock::kFileName = ".subclient-scan.lock";
const char* const CSubclientScanLock::kUnsettledRemovalsPrefix = ".unsettled-removals.";

bool CSubclientScanLock::BelongsToFolder(const std::string& strName)
{
    return strName == kFileName || strName.compare(0, strlen(kUnsettledRemovalsPrefix), kUnsettledRemovalsPrefix) == 0;
}

namespace
{
// The kernel's table of file locks.
const char* const kProcLocks = "/proc/locks";
const size_t kMaxProcLocksBytes = size_t(16) << 20;
// Replacing the file may meet another scan doing the same; it starts over a few times.
const int kAttempts = 5;

bool SameEntry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The process that holds the flock of the file, as the kernel names it: > 0 its id, 0 when the
// kernel names none (no /proc/locks, a lock given back meanwhile, a file system whose device
// numbers the table shows otherwise).
pid_t FlockHolder(const struct stat& status)
{
    std::string text;
    CZuError error = FXFile::ReadWholeFile(kProcLocks, text, kMaxProcLocksBytes);
    if (error.IsError())
    {
        LOG(1, "The kernel's lock table cannot be read; the scan lock's holder is judged by its file: %s",
            error.AsString().c_str());
        return 0;
    }
    // "1: FLOCK  ADVISORY  WRITE 1234 08:02:131074 0 EOF"; a waiter's line has "->" after the
    // number and holds nothing.
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
    {
        std::istringstream fields(line);
        std::string number, type, advisory, access, pid, file;
        if (!(fields >> number >> type >> advisory >> access >> pid >> file) || type != "FLOCK" ||
            access != "WRITE")
            continue;
        unsigned int devMajor = 0, devMinor = 0;
        unsigned long long inode = 0;
        char end = 0;
        if (sscanf(file.c_str(), "%x:%x:%llu%c", &devMajor, &devMinor, &inode, &end) != 3)
            continue;
        if (devMajor != major(status.st_dev) || devMinor != minor(status.st_dev) || inode != (unsigned long long)status.st_ino)
            continue;
        const long holder = strtol(pid.c_str(), nullptr, 10);
        return holder > 0 ? pid_t(holder) : 0;
    }
    return 0;
}
}  // namespace

CSubclientScanLock::CSubclientScanLock() : m_fd(-1), m_bRefused(false)
{
}

CSubclientScanLock::~CSubclientScanLock()
{
    Release();
}

CZuError CSubclientScanLock::Open(const std::string& strPath, int& fd)
{
    // Never through a link, never a FIFO or device that would block or act on the open; the
    // file is written only when it is a plain file with no other name (a hard link planted in
    // the folder must not let the agent overwrite another file).
    fd = ::open(strPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
    if (fd < 0)
    {
        const int err = errno;
        return FXErrorUtil::ErrorErrNo(FXLOC, err, "Cannot open the subclient's scan lock [%s]: %s", strPath.c_str(),
                                       std::strerror(err))
            .Advise(EAdvice::eItemWritten, {strPath});
    }
    struct stat status;
    if (::fstat(fd, &status) != 0)
    {
        const int err = errno;
        ::close(fd);
        fd = -1;
        return FXErrorUtil::ErrorErrNo(FXLOC, err, "Cannot examine the subclient's scan lock [%s]: %s", strPath.c_str(),
                                       std::strerror(err));
    }
    if (!S_ISREG(status.st_mode) || status.st_nlink != 1)
    {
        ::close(fd);
        fd = -1;
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kCannotAccessFile, "The subclient's scan lock [%s] is not a plain file with one name",
                                       strPath.c_str());
    }
    return CZuError::Success();
}

CSubclientScanLock::SHolder CSubclientScanLock::ReadHolder(int fd)
{
    char text[96] = {};
    const ssize_t n = ::pread(fd, text, sizeof(text) - 1, 0);
    SHolder holder;
    if (n <= 0)
        return holder;
    const std::string line(text, size_t(n));
    unsigned long long values[3] = {0, 0, 0};
    size_t at = 0;
    for (int field = 0; field < 3; ++field)
    {
        const size_t begin = at;
        while (at < line.size() && line[at] >= '0' && line[at] <= '9')
            ++at;
        if (at == begin || at - begin > 19)
            break;
        values[field] = std::strtoull(line.substr(begin, at - begin).c_str(), nullptr, 10);
        if (at >= line.size() || line[at] != ' ')
            break;
        ++at;
    }
    holder.llJobId = int64_t(values[0] > uint64_t(INT64_MAX) ? 0 : values[0]);
    holder.pid = values[1] > 0 && values[1] < 0x7fffffffull ? pid_t(values[1]) : 0;
    holder.ullStart = values[2];
    return holder;
}

bool CSubclientScanLock::WriteHolder(int fd, int64_t llJobId)
{
    // Written over the earlier holder's and then cut to its length, so that a scan turned away
    // reads one whole record at any moment (a full disk only costs the record).
    const std::string text = std::to_string(llJobId) + " " + std::to_string(::getpid()) + " " +
                              std::to_string(CProcessIdentity::OwnStartTime()) + "\n";
    return ::pwrite(fd, text.data(), text.size(), 0) == ssize_t(text.size()) && ::ftruncate(fd, off_t(text.size())) == 0;
}

bool CSubclientScanLock::IsAgentFile(const struct stat& status)
{
    return status.st_uid == ::geteuid() && (status.st_mode & 077) == 0;
}

bool CSubclientScanLock::IsAgentHolder(const struct stat& status, const SHolder& recorded, std::string& strWhy)
{
    const uid_t agent = ::geteuid();
    uid_t real = 0, saved = 0;
    const pid_t holder = FlockHolder(status);
    if (holder > 0)
    {
        if (!CProcessIdentity::UserIds(holder, real, saved))
        {
            strWhy = "process " + std::to_string(holder) + ", which has ended";
            return false;
        }
        if (real == agent)
            return true;
        // Impersonating, a scan keeps the agent's account as its saved id; it is the process
        // that wrote the file.
        if (saved == agent && holder == recorded.pid && CProcessIdentity::IsRunning(holder, recorded.ullStart))
            return true;
        strWhy = "process " + std::to_string(holder) + " of uid " + std::to_string(real) + ", which is no scan of the agent";
        return false;
    }
    // The kernel names no holder: the process the file names must run as the agent. A file that
    // names none (its holder has not written it yet) is taken for a scan.
    if (recorded.pid <= 0)
        return true;
    if (CProcessIdentity::IsRunning(recorded.pid, recorded.ullStart) &&
        CProcessIdentity::UserIds(recorded.pid, real, saved) && (real == agent || saved == agent))
        return true;
    strWhy = "no process of the agent (the file names process " + std::to_string(recorded.pid) +
             ", which has ended or is another one now)";
    return false;
}

CSubclientScanLock::EVerdict CSubclientScanLock::TryFile(int fd, const std::string& strPath, int64_t llJobId,
                                                         SHolder& holder)
{
    struct stat status;
    if (::fstat(fd, &status) != 0)
        return eAgain;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return eAgain;
        // A scan of the agent holds the subclient, whatever became of its file meanwhile.
        holder = ReadHolder(fd);
        std::string strWhy;
        if (IsAgentHolder(status, holder, strWhy))
            return eBusy;
        LOG(0, "The scan lock [%s] is held by %s (the file names job %lld); a new lock file takes its place",
            strPath.c_str(), strWhy.c_str(), (long long)holder.llJobId);
        return eReplace;
    }
    // Locked: it must still be the file under the name (another scan may have replaced it while
    // this one waited), or a third scan could lock the new one as well.
    struct stat named;
    if (::lstat(strPath.c_str(), &named) != 0 || !SameEntry(named, status))
        return eAgain;
    if (!IsAgentFile(status))
    {
        // Whoever could open it may lock it later: it is replaced while this lock keeps others out.
        LOG(0, "The scan lock [%s] is not the agent's file (owner uid %u, mode %o); a new lock file takes its place",
            strPath.c_str(), unsigned(status.st_uid), unsigned(status.st_mode & 07777));
        return eReplace;
    }
    if (!WriteHolder(fd, llJobId))
        LOG(1, "The job id could not be written into [%s]: %s", strPath.c_str(), std::strerror(errno));
    return eFree;
}

CSubclientScanLock::EVerdict CSubclientScanLock::Replace(const std::string& strFolder, const struct stat& judged,
                                                         int64_t llJobId)
{
    std::string strPath = strFolder;
    FXPath::Append(strPath, kFileName, 0);
    // "<name>.tmp.XXXXXX": a name the folder's sweeps take for a file being written.
    std::string pattern = strPath + ".tmp.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
    {
        LOG(-1, "Cannot make a new scan lock in [%s]: %s", strFolder.c_str(), std::strerror(errno));
        return eAgain;
    }
    const std::string strTemp(name.data());
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !WriteHolder(fd, llJobId))
    {
        LOG(-1, "Cannot prepare the new scan lock [%s]: %s", strTemp.c_str(), std::strerror(errno));
        ::unlink(strTemp.c_str());
        ::close(fd);
        return eAgain;
    }
    // In one step: the new file takes the name, the old one the temporary name. Only when the
    // old one is the very file judged does the new one stay; otherwise another scan put its own
    // in place meanwhile, and it gets its name back.
    if (::renameat2(AT_FDCWD, strTemp.c_str(), AT_FDCWD, strPath.c_str(), RENAME_EXCHANGE) == 0)
    {
        struct stat old;
        if (::lstat(strTemp.c_str(), &old) == 0 && SameEntry(old, judged))
        {
            ::unlink(strTemp.c_str());
            m_fd = fd;
            return eFree;
        }
        if (::renameat2(AT_FDCWD, strTemp.c_str(), AT_FDCWD, strPath.c_str(), RENAME_EXCHANGE) != 0)
            LOG(-1, "Cannot put [%s] back as [%s]: %s", strTemp.c_str(), strPath.c_str(), std::strerror(errno));
        ::unlink(strTemp.c_str());
        ::close(fd);
        return eAgain;
    }
    const int err = errno;
    if (err == ENOENT && ::renameat2(AT_FDCWD, strTemp.c_str(), AT_FDCWD, strPath.c_str(), RENAME_NOREPLACE) == 0)
    {
        m_fd = fd;
        return eFree;
    }
    if (err == EINVAL && ::rename(strTemp.c_str(), strPath.c_str()) == 0)
    {
        // A file system that cannot exchange two names: replaced in place.
        m_fd = fd;
        return eFree;
    }
    LOG(-1, "Cannot put a new scan lock in place of [%s]: %s", strPath.c_str(), std::strerror(err));
    ::unlink(strTemp.c_str());
    ::close(fd);
    return eAgain;
}

CZuError CSubclientScanLock::Take(const std::string& strFolder, int64_t llJobId)
{
    if (m_fd >= 0)
        return CZuError::Success();
    m_bRefused = true;
    std::string strPath = strFolder;
    FXPath::Append(strPath, kFileName, 0);
    for (int attempt = 0; attempt < kAttempts; ++attempt)
    {
        int fd = -1;
        SHolder holder;
        EVerdict verdict = eAgain;
        // A link, a FIFO or device, or a second name of a file under the lock's name: no scan of
        // the agent made it (the folder is one only the agent can change, so it was left from
        // before). It gives way to a new lock file, as a file of another owner does, and is never
        // opened (a device acts on an open); only a folder there is left for a person to look at.
        struct stat planted;
        const bool bPlanted = ::lstat(strPath.c_str(), &planted) == 0 && !S_ISDIR(planted.st_mode) &&
                              (!S_ISREG(planted.st_mode) || planted.st_nlink != 1);
        if (bPlanted)
        {
            LOG(0, "The scan lock [%s] is no plain file of one name (mode %o, %u names); a new lock file takes its place",
                strPath.c_str(), unsigned(planted.st_mode), unsigned(planted.st_nlink));
            verdict = Replace(strFolder, planted, llJobId);
        }
        else
        {
            CZuError error = Open(strPath, fd);
            if (error.IsError())
                return error;
            struct stat status;
            if (::fstat(fd, &status) != 0)
            {
                const int err = errno;
                ::close(fd);
                return FXErrorUtil::ErrorErrNo(FXLOC, err, "Cannot examine the subclient's scan lock [%s]: %s",
                                               strPath.c_str(), std::strerror(err));
            }
            verdict = TryFile(fd, strPath, llJobId, holder);
            if (verdict == eReplace)
                verdict = Replace(strFolder, status, llJobId);
            else if (verdict == eFree)
                m_fd = fd;
            if (m_fd != fd)
                ::close(fd);
        }
        if (verdict == eFree)
        {
            m_bRefused = false;
            m_strPath = strPath;
            LOG(2, "Scan lock [%s] taken for job %lld", strPath.c_str(), (long long)llJobId);
            return CZuError::Success();
        }
        if (verdict == eBusy)
        {
            LOG(-1, "The results folder [%s] is in use: [%s] is locked by the scan of job %lld", strFolder.c_str(),
                strPath.c_str(), (long long)holder.llJobId);
            if (holder.llJobId == 0)
                return FXErrorUtil::ErrorWin32(FXLOC, kBusyWin32,
                                               "another scan of this subclient is running (its job id is not written yet)")
                    .Advise(EAdvice::eSubclientBusy, {std::string()});
            return FXErrorUtil::ErrorWin32(FXLOC, kBusyWin32, "another scan of this subclient is running: job %lld",
                                           (long long)holder.llJobId)
                .Advise(EAdvice::eSubclientBusy, {std::to_string(holder.llJobId)});
        }
    }
    return FXErrorUtil::ErrorErrNo(FXLOC, EAGAIN, "The subclient's scan lock [%s] kept changing; it was not taken",
                                   strPath.c_str());
}

CZuError CSubclientScanLock::RemoveStaleTemporaries(std::vector<std::string>& vecRemoved) const
{
    vecRemoved.clear();
    const size_t slash = m_strPath.find_last_of('/');
    if (!IsHeld() || slash == std::string::npos)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidHandle,
                                       "The subclient's scan lock is not held: no temporary file of its folder is removed");
    const std::string strFolder = slash == 0 ? std::string("/") : m_strPath.substr(0, slash);
    CZuError error = CAtomicFileWriter::RemoveStaleTemporariesIn(strFolder, vecRemoved);
    for (const std::string& strName : vecRemoved)
        LOG(1, "Removed [%s/%s], a temporary file that a writer killed while writing left", strFolder.c_str(),
            strName.c_str());
    return error;
}

void CSubclientScanLock::Release()
{
    if (m_fd < 0)
        return;
    // Closing the only descriptor of the open file gives the lock back.
    ::close(m_fd);
    m_fd = -1;
    LOG(2, "Scan lock [%s] released", m_strPath.c_str());
}
