#include "Scan/Brindle/CArchiveFileIdentity.h"

#include <fcntl.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "Base/FXErrorUtil.h"

namespace
{
bool SameTime(const struct timespec& a, const struct timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

std::string TimeText(const struct timespec& time)
{
    char text[48];
    snprintf(text, sizeof(text), "%lld.%09ld", (long long)time.tv_sec, (long)time.tv_nsec);
    return text;
}

bool ParseUnsigned(const std::string& strText, unsigned long long& ullValue)
{
    if (strText.empty() || strText.size() > 20 || strText.find_first_not_of("0123456789") != std::string::npos)
        return false;
    errno = 0;
    ullValue = strtoull(strText.c_str(), nullptr, 10);
    return errno == 0;
}

bool ParseTime(const std::string& strText, struct timespec& time)
{
    const size_t nDot = strText.find('.');
    if (nDot == std::string::npos || strText.size() - nDot - 1 != 9)
        return false;
    const bool bNegative = strText[0] == '-';
    unsigned long long ullSeconds = 0;
    unsigned long long ullNanoseconds = 0;
    if (!ParseUnsigned(strText.substr(bNegative ? 1 : 0, nDot - (bNegative ? 1 : 0)), ullSeconds) ||
        !ParseUnsigned(strText.substr(nDot + 1), ullNanoseconds) || ullSeconds > 0x7FFFFFFFFFFFFFFFull)
        return false;
    time.tv_sec = bNegative ? -(long long)ullSeconds : (long long)ullSeconds;
    time.tv_nsec = long(ullNanoseconds);
    return true;
}

struct timespec FromStatx(const struct statx_timestamp& stamp) { return {stamp.tv_sec, long(stamp.tv_nsec)}; }
}  // namespace

CZuError CArchiveFileIdentity::Of(int nFolder, const std::string& strName, CArchiveFileIdentity& identity)
{
    struct statx status;
    const int nFlags = AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT | (strName.empty() ? AT_EMPTY_PATH : 0);
    if (statx(nFolder, strName.c_str(), nFlags, STATX_BASIC_STATS | STATX_BTIME, &status) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "statx(%s) failed", strName.c_str());
    identity = CArchiveFileIdentity();
    identity.dev = makedev(status.stx_dev_major, status.stx_dev_minor);
    identity.ino = ino_t(status.stx_ino);
    identity.ullSize = status.stx_size;
    identity.mode = mode_t(status.stx_mode);
    identity.mtime = FromStatx(status.stx_mtime);
    identity.ctime = FromStatx(status.stx_ctime);
    identity.bBirth = (status.stx_mask & STATX_BTIME) != 0;
    if (identity.bBirth)
        identity.btime = FromStatx(status.stx_btime);
    return CZuError::Success();
}

CArchiveFileIdentity CArchiveFileIdentity::FromStatus(const struct stat& status)
{
    CArchiveFileIdentity identity;
    identity.dev = status.st_dev;
    identity.ino = status.st_ino;
    identity.ullSize = uint64_t(status.st_size);
    identity.mode = status.st_mode;
    identity.mtime = status.st_mtim;
    identity.ctime = status.st_ctim;
    return identity;
}

bool CArchiveFileIdentity::MatchesStatus(const struct stat& status) const
{
    return dev == status.st_dev && ino == status.st_ino && ullSize == uint64_t(status.st_size) &&
           SameTime(mtime, status.st_mtim) && SameTime(ctime, status.st_ctim);
}

bool CArchiveFileIdentity::IsUnchanged(const CArchiveFileIdentity& now, bool bMovedByUs) const
{
    return dev == now.dev && ino == now.ino && ullSize == now.ullSize && SameTime(mtime, now.mtime) &&
           (bMovedByUs || SameTime(ctime, now.ctime)) && bBirth == now.bBirth && (!bBirth || SameTime(btime, now.btime));
}

bool CArchiveFileIdentity::IsSameFile(const CArchiveFileIdentity& now, bool bMovedByUs) const
{
    if (dev != now.dev || ino != now.ino)
        return false;
    if (bOnlyInode)
        return true;
    if (bBirth && now.bBirth)
        return SameTime(btime, now.btime);
    return ullSize == now.ullSize && SameTime(mtime, now.mtime) && (bMovedByUs || SameTime(ctime, now.ctime));
}

std::string CArchiveFileIdentity::Fields() const
{
    return std::to_string((unsigned long long)dev) + "|" + std::to_string((unsigned long long)ino) + "|" +
           std::to_string((unsigned long long)ullSize) + "|" + TimeText(mtime) + "|" + TimeText(ctime) + "|" +
           (bBirth ? TimeText(btime) : std::string("-"));
}

bool CArchiveFileIdentity::Parse(const std::string* pFields, CArchiveFileIdentity& identity)
{
    identity = CArchiveFileIdentity();
    unsigned long long ullDev = 0;
    unsigned long long ullIno = 0;
    unsigned long long ullSize = 0;
    if (!ParseUnsigned(pFields[0], ullDev) || !ParseUnsigned(pFields[1], ullIno) || !ParseUnsigned(pFields[2], ullSize) ||
        !ParseTime(pFields[3], identity.mtime) || !ParseTime(pFields[4], identity.ctime))
        return false;
    identity.dev = dev_t(ullDev);
    identity.ino = ino_t(ullIno);
    identity.ullSize = ullSize;
    if (pFields[5] == "-")
        return true;
    identity.bBirth = true;
    return ParseTime(pFields[5], identity.btime);
}
