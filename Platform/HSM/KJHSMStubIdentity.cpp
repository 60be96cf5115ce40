#include "Platform/HSM/KJHSMStubIdentity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Base/auto_handle.h"
#include "Platform/HSM/CHsmDigest.h"
#include "Platform/HSM/CHsmStubContent.h"
#include "Platform/HSM/CHsmVolume.h"
#include "Platform/HSM/CHsmVolumeTwins.h"
#include "Platform/HSM/KJHSMStubData.h"
#include "Platform/JobManager/CFailureCauseLines.h"
#include "Platform/Services/CServiceIdentity.h"

namespace
{
// Data extents a stub may hold beyond those it held when it was sealed (a file system that
// allocates differently later): read, and the checksum decides.
const uint64_t kExtentSlack = uint64_t(1) << 20;

bool SameTime(const struct timespec& a, const struct timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Whether the open file's content can be read without moving its access time: O_NOATIME is set
// on the descriptor (for the file's owner and a process with CAP_FOWNER only).
bool ReadsWithoutAccessTime(int fd)
{
    if (fd < 0)
        return false;
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && ((flags & O_NOATIME) || fcntl(fd, F_SETFL, flags | O_NOATIME) == 0);
}

// The seal of the file on this volume, or why there is none that can be used.
bool ReadSeal(const std::string& volume, const struct stat& status, CHsmSeal& seal, std::string& why)
{
    bool bFound = false;
    CZuError error = CHsmSeal::Read(volume, uint64_t(status.st_dev), uint64_t(status.st_ino), seal, bFound);
    if (error.IsError())
    {
        why = "its seal cannot be read: " + CFailureCauseLines::Text(error);
        return false;
    }
    if (!bFound)
    {
        why = "there is no record of it becoming a stub (no seal [" + CHsmSeal::PathOf(volume, uint64_t(status.st_ino)) +
              "]): no seal matches this file (a copy, a move, or a stub on a volume whose identity changed)";
        return false;
    }
    return true;
}

// The seal of the second layout: the file as it was once it was a stub, change time and owner
// included.
KJHSMStubIdentity::EState CheckByChangeTime(const CHsmSeal& seal, const struct stat& status, std::string& why)
{
    if (seal.owner != int64_t(status.st_uid))
    {
        why = "the file's owner is not the stub's owner";
        return KJHSMStubIdentity::eDiffers;
    }
    if (!SameTime(seal.ctime, status.st_ctim))
    {
        why = "its status changed since it became a stub (its seal is of an older layout, which tells a stub by its "
              "change time)";
        return KJHSMStubIdentity::eDiffers;
    }
    return KJHSMStubIdentity::eMatches;
}

// The seal of the third layout: mark and content as sealed.
KJHSMStubIdentity::EState CheckByContent(int fd, const CHsmSeal& seal, const ReparseData& data,
                                         const struct stat& status, std::string& why)
{
    if (fd >= 0 && seal.IsOfEarlierFile(CHsmSeal::BirthOf(fd)))
    {
        why = "there is no record of it becoming a stub (its seal is of an earlier file of the same inode number)";
        return KJHSMStubIdentity::eDiffers;
    }
    // A handle tells a later file of the inode number from the stub where no birth time does; it
    // also changes with an inode generation the file's owner set, so the seal is never removed for
    // it: it serves again once the file has its handle back.
    if (seal.HandleDiffers(fd))
    {
        why = "its file handle is not the one its seal records (an earlier file of the same inode number, or the "
              "volume mounted with options that number its files otherwise; the seal stays)";
        return KJHSMStubIdentity::eDiffers;
    }
    if (seal.state != CHsmSeal::eComplete)
    {
        why = "a stubbing run of it stopped before the stub was complete (skerro-hsm stub or recall of the file "
              "settles it)";
        return KJHSMStubIdentity::eDiffers;
    }
    std::string blob;
    if (!KJHSMStubData::Format(data, blob) || CHsmDigest::Of(blob) != seal.markSum)
    {
        why = "its stub data was changed since it became a stub";
        return KJHSMStubIdentity::eDiffers;
    }
    if (!ReadsWithoutAccessTime(fd))
    {
        if (SameTime(seal.ctime, status.st_ctim))
            return KJHSMStubIdentity::eMatches;
        why = "its status changed since it became a stub, and its content cannot be read without moving its access time";
        return KJHSMStubIdentity::eDiffers;
    }
    std::string sum;
    uint64_t dataBytes = 0;
    bool bOver = false;
    CZuError error = CHsmStubContent::Of(fd, int64_t(status.st_size), seal.dataBytes + kExtentSlack, sum, dataBytes, bOver);
    if (error.IsError())
    {
        why = "its content cannot be read: " + error.AsString(eErrorOutputText);
        return KJHSMStubIdentity::eDiffers;
    }
    if (bOver || sum != seal.dataSum)
    {
        why = "it was written to since it became a stub";
        return KJHSMStubIdentity::eDiffers;
    }
    return KJHSMStubIdentity::eMatches;
}
}  // namespace

std::string KJHSMStubIdentity::SealFolder() { return CHsmSeal::Folder(); }

std::string KJHSMStubIdentity::SealOf(const std::string& path)
{
    struct stat status;
    if (lstat(path.c_str(), &status) != 0)
        return std::string();
    return CHsmSeal::PathOf(CHsmVolume::IdentityOfPath(path, status), uint64_t(status.st_ino));
}

void KJHSMStubIdentity::Record(const struct stat& status, ReparseData& data)
{
    data.hasIdentity = true;
    data.device = uint64_t(status.st_dev);
    data.inode = uint64_t(status.st_ino);
    data.originalSize = int64_t(status.st_size);
    data.originalMTime = int64_t(status.st_mtim.tv_sec);
    data.mtimeNsec = int64_t(status.st_mtim.tv_nsec);
}

CZuError KJHSMStubIdentity::Unseal(int fd, const struct stat& status, std::string* pStays)
{
    if (status.st_nlink > 1)
        return CZuError::Success();
    struct stat on;
    if (fstat(fd, &on) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "The seal of inode %llu cannot be found: its file system cannot be told",
                                       (unsigned long long)status.st_ino);
    const std::string volume =
        on.st_dev == status.st_dev ? CHsmVolume::IdentityOf(fd, status) : CHsmVolume::OfDevice((unsigned long long)status.st_dev);
    CHsmSeal seal;
    bool bFound = false;
    CZuError error = CHsmSeal::Read(volume, uint64_t(status.st_dev), uint64_t(status.st_ino), seal, bFound);
    if (!error.IsError() && bFound && !SealStaysForTwin(fd, on.st_dev == status.st_dev, status, pStays))
        error = CHsmSeal::Remove(seal);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError KJHSMStubIdentity::UnsealOnceNameless(int fd, std::string* pStays)
{
    struct stat status;
    if (fstat(fd, &status) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Whether the stub has a name left cannot be told");
    if (status.st_nlink != 0)
        return CZuError::Success();
    CZuError error = Unseal(fd, status, pStays);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

bool KJHSMStubIdentity::SealStaysForTwin(int fd, bool bOnVolume, const struct stat& status, std::string* pStays)
{
    // A seal filed under the device number names one mounted file system only.
    std::string line;
    if (!bOnVolume || !CHsmVolumeTwins::KeepsSeal(fd, line))
        return false;
    LOG(0, "The seal of inode %llu: %s", (unsigned long long)status.st_ino, line.c_str());
    if (pStays)
        *pStays = line;
    return true;
}

CZuError KJHSMStubIdentity::HasSeal(int fd, const struct stat& status, bool& bSealed)
{
    bSealed = false;
    CHsmSeal seal;
    bool bFound = false;
    CZuError error = CHsmSeal::Read(CHsmVolume::IdentityOf(fd, status), uint64_t(status.st_dev), uint64_t(status.st_ino), seal, bFound);
    // Anything at the seal's name that does not read counts: only the agent writes in the seal
    // folder.
    if (FXErrorUtil::IsWin32(error, FXWin32::kInvalidData))
    {
        bSealed = true;
        return CZuError::Success();
    }
    if (error.IsError())
        return error.Push(FXLOC, "Whether inode %llu was stubbed cannot be told", (unsigned long long)status.st_ino);
    // A seal of an earlier file of the inode number (a run stopped before it could remove it) is
    // not this file's: the file was never stubbed. The seal itself stays (see CheckByContent).
    bSealed = bFound && !seal.IsOfEarlierFileThan(fd);
    return CZuError::Success();
}

std::string KJHSMStubIdentity::NamesFile(const ReparseData& data, const struct stat& status)
{
    return NamesFileOn(data, status, uint64_t(status.st_dev));
}

std::string KJHSMStubIdentity::NamesFileOn(const ReparseData& data, const struct stat& status, uint64_t device)
{
    if (!data.hasIdentity)
        return "its stub data names no file (it was written before stubs named the file they were made of)";
    if (data.device != device || data.inode != uint64_t(status.st_ino))
        return FXErrorUtil::Format("it is not the file that was stubbed (it is inode %llu of device %llu, the stub was "
                                   "made of inode %llu of device %llu): a copy, a move, or a stub on a volume whose "
                                   "identity changed",
                                   (unsigned long long)status.st_ino, (unsigned long long)status.st_dev,
                                   (unsigned long long)data.inode, (unsigned long long)data.device);
    if (data.originalSize != int64_t(status.st_size))
        return FXErrorUtil::Format("its size is %lld bytes, the stub's was %lld: it was written to since it was stubbed",
                                   (long long)status.st_size, (long long)data.originalSize);
    if (data.originalMTime != int64_t(status.st_mtim.tv_sec) || data.mtimeNsec != int64_t(status.st_mtim.tv_nsec))
        return "its modification time is not the stub's: it was written to since it was stubbed";
    return std::string();
}

KJHSMStubIdentity::EState KJHSMStubIdentity::Check(int fd, const ReparseData& data, const struct stat& status,
                                                   std::string& why, CHsmSeal* pSeal, const std::string& knownVolume)
{
    const std::string volume = !knownVolume.empty() ? knownVolume : CHsmVolume::IdentityOf(fd, status);
    CHsmSeal seal;
    std::string sealWhy;
    const bool bSealed = ReadSeal(volume, status, seal, sealWhy);
    // The stub data names the device number the stub had when it was made: a volume that came
    // back on another one still holds the stub its seal (filed under the volume) records.
    const uint64_t device = bSealed && seal.layout >= CHsmSeal::eLayoutVolume ? seal.device : uint64_t(status.st_dev);
    why = NamesFileOn(data, status, device);
    if (!why.empty())
        return eDiffers;
    if (!bSealed)
    {
        why = sealWhy;
        return eDiffers;
    }
    if (pSeal)
        *pSeal = seal;
    if (seal.layout == CHsmSeal::eLayoutNoOwner)
    {
        why = "its seal [" + CHsmSeal::PathOf(volume, seal.inode) + "] is of an older layout that does not record the file's owner; only a "
              "person can tell whose data it is";
        return eDiffers;
    }
    if (seal.size != data.originalSize || !SameTime(seal.mtime, {time_t(data.originalMTime), long(data.mtimeNsec)}) ||
        seal.ref1 != data.archiveRef1 || seal.ref2 != data.archiveRef2 || seal.ref3 != data.archiveRef3)
    {
        why = "its stub data names an archive copy that was not made of this file";
        return eDiffers;
    }
    if (seal.layout == CHsmSeal::eLayoutChangeTime)
        return CheckByChangeTime(seal, status, why);
    return CheckByContent(fd, seal, data, status, why);
}

CZuError KJHSMStubIdentity::OpenForContent(const std::string& path, auto_handle& fd, struct stat& status)
{
    CZuError error = FXFile::OpenForReading(path, FXFile::eReadContent, fd, status);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

bool KJHSMStubIdentity::MatchesSealAlone(int fd, const struct stat& status, const CHsmSeal& seal)
{
    if (seal.layout < CHsmSeal::eLayoutContent || seal.state != CHsmSeal::eComplete ||
        seal.volume != CHsmVolume::IdentityOf(fd, status) || seal.inode != uint64_t(status.st_ino) || seal.size != int64_t(status.st_size) ||
        !SameTime(seal.mtime, status.st_mtim) || !ReadsWithoutAccessTime(fd) || seal.IsOfEarlierFileThan(fd))
        return false;
    std::string sum;
    uint64_t dataBytes = 0;
    bool bOver = false;
    return !CHsmStubContent::Of(fd, int64_t(status.st_size), seal.dataBytes + kExtentSlack, sum, dataBytes, bOver).IsError() &&
           !bOver && sum == seal.dataSum;
}

KJHSMStubIdentity::EState KJHSMStubIdentity::CheckPath(const std::string& path, const ReparseData& data,
                                                       const struct stat& status, std::string& why)
{
    auto_handle fd;
    struct stat opened;
    CZuError error = OpenForContent(path, fd, opened);
    const int errnum = FXErrorUtil::GetErrNo(error);
    if (error.IsError() && errnum != EACCES && errnum != EWOULDBLOCK)
    {
        why = "it cannot be opened: " + error.AsString(eErrorOutputText);
        return eDiffers;
    }
    if (fd.is_valid() && (opened.st_dev != status.st_dev || opened.st_ino != status.st_ino))
    {
        why = "it was replaced while it was examined";
        return eDiffers;
    }
    // A file that may not be read (without moving its access time), or that another run holds
    // under a lease, is judged by its status; its volume is told through its folder.
    return Check(fd.get(), data, status, why, nullptr, fd.is_valid() ? std::string() : CHsmVolume::IdentityOfPath(path, status));
}

CZuError KJHSMStubIdentity::OfPath(const std::string& path, struct stat& status, EState& state, std::string& blob,
                                   ReparseData& data, std::string& why)
{
    if (lstat(path.c_str(), &status) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot examine [%s]", path.c_str());
    state = eNoMark;
    why.clear();
    if (!S_ISREG(status.st_mode))
        return CZuError::Success();
    int errnum = 0;
    if (!KJHSMStubData::ReadAttribute(path, blob, data, errnum))
    {
        if (errnum != 0)
            return FXErrorUtil::ErrorErrNo(FXLOC, errnum, "Cannot read the stub data of [%s]", path.c_str());
        return CZuError::Success();
    }
    state = CheckPath(path, data, status, why);
    return CZuError::Success();
}

CZuError KJHSMStubIdentity::OfOpenFile(int fd, const struct stat& status, EState& state, std::string& blob,
                                       ReparseData& data, std::string& why)
{
    state = eNoMark;
    why.clear();
    if (!S_ISREG(status.st_mode))
        return CZuError::Success();
    int errnum = 0;
    if (!KJHSMStubData::ReadAttribute(fd, blob, data, errnum))
    {
        if (errnum != 0)
            return FXErrorUtil::ErrorErrNo(FXLOC, errnum, "Cannot read the stub data of inode %llu",
                                           (unsigned long long)status.st_ino);
        return CZuError::Success();
    }
    state = Check(fd, data, status, why);
    return CZuError::Success();
}
