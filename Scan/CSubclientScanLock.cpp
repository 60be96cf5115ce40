#include "Scan/CSubclientScanLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"

const char* const CSubclientScanLock::kFileName = ".subclient-scan.lock";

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
                                       std::strerror(err));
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
        return FXErrorUtil::ErrorWin32(FXLOC, 1920, "The subclient's scan lock [%s] is not a plain file with one name",
                                       strPath.c_str());
    }
    return CZuError::Success();
}

int64_t CSubclientScanLock::ReadHolder(int fd)
{
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof(text) - 1, 0);
    int64_t llJobId = 0;
    for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
    {
        if (llJobId > (INT64_MAX - (text[i] - '0')) / 10)
            return 0;
        llJobId = llJobId * 10 + (text[i] - '0');
    }
    return llJobId;
}

CZuError CSubclientScanLock::Take(const std::string& strFolder, int64_t llJobId)
{
    if (m_fd >= 0)
        return CZuError::Success();
    m_bRefused = true;
    std::string strPath = strFolder;
    FXPath::Append(strPath, kFileName, 0);
    int fd = -1;
    CZuError error = Open(strPath, fd);
    if (error.IsError())
        return error;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        const int err = errno;
        if (err == EINTR)
            continue;
        if (err == EWOULDBLOCK)
        {
            const int64_t llHolder = ReadHolder(fd);
            ::close(fd);
            LOG(-1, "The results folder [%s] is in use: [%s] is locked by the scan of job %lld", strFolder.c_str(),
                strPath.c_str(), (long long)llHolder);
            if (llHolder == 0)
                return FXErrorUtil::ErrorWin32(FXLOC, kBusyWin32,
                                               "another scan of this subclient is running (its job id is not written yet)");
            return FXErrorUtil::ErrorWin32(FXLOC, kBusyWin32, "another scan of this subclient is running: job %lld",
                                           (long long)llHolder);
        }
        ::close(fd);
        return FXErrorUtil::ErrorErrNo(FXLOC, err, "Cannot lock the subclient's scan lock [%s]: %s", strPath.c_str(),
                                       std::strerror(err));
    }

    // The id is written over the earlier holder's and then cut to its length, so that a scan
    // turned away reads one whole id at any moment (a full disk only costs the id).
    const std::string strId = std::to_string(llJobId) + "\n";
    if (::pwrite(fd, strId.data(), strId.size(), 0) != ssize_t(strId.size()) || ::ftruncate(fd, off_t(strId.size())) != 0)
        LOG(1, "The job id could not be written into [%s]: %s", strPath.c_str(), std::strerror(errno));
    m_fd = fd;
    m_bRefused = false;
    m_strPath = strPath;
    LOG(2, "Scan lock [%s] taken for job %lld", strPath.c_str(), (long long)llJobId);
    return CZuError::Success();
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
