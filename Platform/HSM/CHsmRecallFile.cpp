#include "Platform/HSM/CHsmRecallFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Base/auto_handle.h"
#include "Platform/HSM/CHsmAsideFolder.h"
#include "Platform/HSM/CHsmDigest.h"
#include "Platform/HSM/CHsmLease.h"
#include "Platform/HSM/CHsmOpenStub.h"
#include "Platform/HSM/CHsmPositionalIo.h"
#include "Platform/HSM/CHsmRecallTag.h"
#include "Platform/HSM/CHsmStep.h"
#include "Platform/HSM/CHsmStubContent.h"
#include "Platform/HSM/CHsmVolume.h"
#include "Platform/HSM/KJHSMStubData.h"
#include "Platform/HSM/KJHSMStubIdentity.h"
#include "Platform/Services/CServiceIdentity.h"

namespace
{
const size_t kPiece = size_t(1) << 16;
const char* const kTemporaryPrefix = ".skerro-recall-";
const char* const kAsideSuffix = ".private";

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether what an exchange took out of the stub's name is the stub the recall checked: its inode,
// with the size and modification time the stub had (the stub's descriptor shows them still).
bool IsTheStub(int folder, const std::string& name, const CHsmOpenStub& stub)
{
    struct stat out, now;
    return fstatat(folder, name.c_str(), &out, AT_SYMLINK_NOFOLLOW) == 0 && fstat(stub.File(), &now) == 0 &&
           S_ISREG(out.st_mode) && SameFile(out, stub.Status()) && SameFile(now, stub.Status()) &&
           now.st_size == stub.Status().st_size && now.st_mtim.tv_sec == stub.Status().st_mtim.tv_sec &&
           now.st_mtim.tv_nsec == stub.Status().st_mtim.tv_nsec;
}

// The new file under construction; a named one is removed unless it went in place.
class CTemporary
{
public:
    CTemporary(int folder, const std::string& name, const std::string& path) : m_folder(folder), m_name(name), m_path(path) {}
    ~CTemporary()
    {
        // Only the file this recall made goes, never another of that name: it is removed in a
        // private folder of the recall, once what was moved there is seen to be it.
        struct stat own;
        if (!m_bNamed || m_bInPlace)
            return;
        CZuError error = fstat(m_fd.get(), &own) == 0
                             ? CHsmAsideFolder::RemoveChecked(m_folder, m_name, own, m_name + " beside " + m_path)
                             : FXErrorUtil::ErrorErrNo(FXLOC, errno, "The recalled file of [%s] cannot be examined", m_path.c_str());
        if (error.IsError())
            LOG(0, "The temporary file [%s] of the recall of [%s] is left (the next recall removes it when it is still its own): %s",
                m_name.c_str(), m_path.c_str(), error.AsString(eErrorOutputText).c_str());
    }

    // The recalled file is made beside the stub: its folder is named, since that is what must
    // take a new file.
    static CZuError CannotMake(const std::string& path, int err)
    {
        const size_t slash = path.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        return FXErrorUtil::ErrorErrNo(FXLOC, err, "Cannot make the recalled file of [%s]: no new file can be made in %s: %s",
                                       path.c_str(), folder.c_str(), strerror(err));
    }

    CZuError Create(const std::string& path)
    {
        m_fd.reset(openat(m_folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
        if (!m_fd.is_valid())
        {
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
                return CannotMake(path, errno);
            m_fd.reset(openat(m_folder, m_name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (!m_fd.is_valid())
                return CannotMake(path, errno);
            m_bNamed = true;
        }
        return CZuError::Success();
    }
    // Gives the unnamed file its temporary name.
    CZuError Name(const std::string& path)
    {
        if (m_bNamed)
            return CZuError::Success();
        const std::string self = "/proc/self/fd/" + std::to_string(m_fd.get());
        if (linkat(AT_FDCWD, self.c_str(), m_folder, m_name.c_str(), AT_SYMLINK_FOLLOW) != 0 &&
            linkat(m_fd.get(), "", m_folder, m_name.c_str(), AT_EMPTY_PATH) != 0)
            return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot name the recalled file of [%s] [%s]", path.c_str(),
                                           m_name.c_str());
        m_bNamed = true;
        return CZuError::Success();
    }
    void InPlace() { m_bInPlace = true; }
    int Fd() const { return m_fd.get(); }

private:
    int m_folder;
    std::string m_name;
    std::string m_path;
    auto_handle m_fd;
    bool m_bNamed = false;
    bool m_bInPlace = false;
};

// The archive copy's data into the new file; its checksum in sum, its length in copied.
CZuError Fill(int source, int target, const std::string& copy, const std::string& path, std::string& sum, int64_t& copied)
{
    CHsmDigest digest;
    std::vector<char> buffer(kPiece);
    copied = 0;
    for (;;)
    {
        size_t got = 0;
        CZuError error = CHsmPositionalIo::ReadAt(source, buffer.data(), buffer.size(), off_t(copied), got, copy);
        if (error.IsError())
            return error.Push(FXLOC);
        if (got == 0)
            break;
        digest.Add(buffer.data(), got);
        if (!CHsmStubContent::IsZero(buffer.data(), got))
        {
            error = CHsmPositionalIo::WriteAt(target, buffer.data(), got, off_t(copied), path);
            if (error.IsError())
                return error.Push(FXLOC, "Cannot write the recalled data of [%s]", path.c_str());
        }
        copied += int64_t(got);
        CHsmStep::Reached("recall-copying");
    }
    sum = digest.Hex();
    return CZuError::Success();
}

// The stub's extended attributes on the new file, but its stub data and the recall's tag.
CZuError CopyAttributes(int from, int to, const std::string& path)
{
    const ssize_t length = flistxattr(from, nullptr, 0);
    if (length < 0 && (errno == ENOTSUP || errno == ENODATA))
        return CZuError::Success();
    if (length < 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot list the attributes of [%s]", path.c_str());
    std::vector<char> names(size_t(length) + 1, '\0');
    const ssize_t listed = flistxattr(from, names.data(), names.size());
    if (listed < 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot list the attributes of [%s]", path.c_str());
    for (size_t at = 0; at < size_t(listed); at += strlen(names.data() + at) + 1)
    {
        const std::string name(names.data() + at);
        if (name.empty() || name == KJHSMStubData::kAttributeName || name == CHsmRecallTag::kAttribute)
            continue;
        const ssize_t size = fgetxattr(from, name.c_str(), nullptr, 0);
        std::vector<char> value(size > 0 ? size_t(size) : 1);
        const ssize_t got = size < 0 ? size : fgetxattr(from, name.c_str(), value.data(), value.size());
        if (got < 0 || fsetxattr(to, name.c_str(), value.data(), size_t(got), 0) != 0)
            return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot give the recalled file of [%s] its attribute %s", path.c_str(),
                                           name.c_str());
    }
    return CZuError::Success();
}

// Owner, group, mode, attributes and times of the stub on the new file, synced.
CZuError TakeOverStatus(int stub, const struct stat& status, int target, const struct timespec times[2], const std::string& path)
{
    if (fchown(target, status.st_uid, status.st_gid) != 0 || fchmod(target, status.st_mode & 07777) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot give the recalled file of [%s] the stub's owner and mode", path.c_str());
    CZuError error = CopyAttributes(stub, target, path);
    if (error.IsError())
        return error.Push(FXLOC);
    if (futimens(target, times) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot set the times of the recalled file of [%s]", path.c_str());
    if (fsync(target) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot sync the recalled file of [%s]", path.c_str());
    return CZuError::Success();
}

// The recalled file (named with the temporary name, open as made) in place of the stub: the two
// names are exchanged in one step, so that whatever is under the stub's name then comes out under
// the temporary name. That is moved into a private folder of the recall (CHsmAsideFolder) and
// checked there: only the stub is removed, in the private folder. Any other file (one saved over
// the stub's name after its last check) gets its name back untouched, in exchange for what is
// under the name then, which is removed in the private folder only when it is the new file, and
// the recall stops. On a file system that cannot exchange two names the recall stops before it
// touches the stub's name: without the exchange there is a moment in which a rename replaces
// whatever is under the name, or the name is free, so that a file saved then would be replaced, or
// a kill then would leave nothing under the name.
CZuError PutInPlace(const CHsmOpenStub& stub, int made)
{
    const std::string& path = stub.Path();
    const std::string temporary = CHsmRecallFile::TemporaryName(stub.Status());
    const int folder = stub.Folder();
    if (renameat2(folder, stub.Name().c_str(), folder, temporary.c_str(), RENAME_EXCHANGE) != 0)
    {
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return FXErrorUtil::ErrorErrNo(FXLOC, errno, "[%s] is not recalled and stays a stub", path.c_str());
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "[%s] is not recalled: its file system cannot exchange two names in one step, "
                                       "which a recall needs so that it never replaces a file saved over the stub meanwhile. The stub "
                                       "stays as it is, and the archive store keeps its data", path.c_str());
    }
    CHsmStep::Reached("recall-exchanged");
    // What came out under the temporary name goes into a private folder of the recall, where no
    // other account can put a file or take one out: it is checked there, and only what was checked
    // is removed, through the private folder's descriptor. The private folder, and what is moved
    // into it, are named after the stub, so that the next recall finds them when this one stops
    // here (CHsmExchangedRecall).
    const std::string asideFolder = CHsmRecallFile::AsideFolderName(stub.Status());
    const std::string& asideName = asideFolder;
    auto_handle aside;
    CZuError error = CHsmAsideFolder::Make(folder, asideFolder, stub.Status().st_dev, aside);
    if (!error.IsError())
        CHsmStep::Reached("recall-aside-made");
    const int moved = error.IsError() ? 0 : CHsmAsideFolder::RenameNoReplace(folder, temporary, aside.get(), asideName, path);
    if (moved != 0)
        error = FXErrorUtil::ErrorErrNo(FXLOC, moved, "[%s] cannot be moved into the private folder [%s]", temporary.c_str(),
                                        asideFolder.c_str());
    if (error.IsError())
    {
        if (aside.is_valid())
            CHsmAsideFolder::Remove(folder, asideFolder, aside.get());
        // Whatever came out gets the name back; the new file its temporary name (which the recall
        // removes when it is still its own).
        if (renameat2(folder, stub.Name().c_str(), folder, temporary.c_str(), RENAME_EXCHANGE) != 0)
            return error.Push(FXLOC, "[%s] is not recalled, and what was under its name is [%s] beside it", path.c_str(),
                              temporary.c_str());
        return error.Push(FXLOC, "[%s] is not recalled and stays a stub", path.c_str());
    }
    CHsmStep::Reached("recall-aside-moved");
    struct SDropAside
    {
        int folder;
        const std::string& name;
        int aside;
        ~SDropAside() { CHsmAsideFolder::Remove(folder, name, aside); }
    } dropAside{folder, asideFolder, aside.get()};
    if (IsTheStub(aside.get(), asideName, stub))
    {
        if (unlinkat(aside.get(), asideName.c_str(), 0) == 0)
            return CZuError::Success();
        error = FXErrorUtil::ErrorErrNo(FXLOC, errno, "[%s] is recalled, but its stub could not be removed", path.c_str());
        CZuError back = CHsmAsideFolder::PutBack(aside.get(), asideName, folder, temporary, path);
        if (back.IsError())
            back = CHsmAsideFolder::LeaveInFolder(aside.get(), asideName, folder, path);
        if (back.IsError())
            LOG(-1, "%s", back.AsString(eErrorOutputText).c_str());
        return error;
    }
    // Another file was under the name: it gets the name back, and what is under the name now (the
    // new file, unless yet another file took the name) comes into the private folder, where it is
    // removed only when it is the new file.
    struct stat back, own;
    if (renameat2(aside.get(), asideName.c_str(), folder, stub.Name().c_str(), RENAME_EXCHANGE) != 0)
    {
        error = FXErrorUtil::ErrorErrNo(FXLOC, errno, "[%s] is not recalled: another file took its name while it was recalled, and "
                                        "that file could not be given its name back", path.c_str());
        CZuError left = CHsmAsideFolder::PutBack(aside.get(), asideName, folder, temporary, path);
        if (left.IsError())
            left = CHsmAsideFolder::LeaveInFolder(aside.get(), asideName, folder, path);
        return left.IsError() ? left.Push(FXLOC, "%s", error.AsString(eErrorOutputText).c_str())
                              : error.Push(FXLOC, "it is [%s] beside it", temporary.c_str());
    }
    if (fstat(made, &own) != 0 || fstatat(aside.get(), asideName.c_str(), &back, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(back, own))
    {
        // Not the new file: it stays within its owner's reach.
        CZuError left = CHsmAsideFolder::LeaveInFolder(aside.get(), asideName, folder, path);
        return left.Push(FXLOC, "[%s] is not recalled: other files took its name while it was recalled", path.c_str());
    }
    if (unlinkat(aside.get(), asideName.c_str(), 0) != 0)
        LOG(-1, "The recalled data of [%s] cannot be removed from the private folder [%s] (errno %d)", path.c_str(),
            asideFolder.c_str(), errno);
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "[%s] is not recalled: another file was saved under its "
                                   "name meanwhile; that file keeps the name", path.c_str());
}
}  // namespace

std::string CHsmRecallFile::TemporaryName(const struct stat& status)
{
    return kTemporaryPrefix + std::to_string((unsigned long long)status.st_ino);
}

std::string CHsmRecallFile::AsideFolderName(const struct stat& status) { return TemporaryName(status) + kAsideSuffix; }

bool CHsmRecallFile::IsStoppedRecallName(const std::string& name, uint64_t& inode)
{
    const size_t suffix = strlen(kAsideSuffix);
    if (name.size() > suffix && name.compare(name.size() - suffix, suffix, kAsideSuffix) == 0)
        return IsTemporaryName(name.substr(0, name.size() - suffix), inode);
    return IsTemporaryName(name, inode);
}

bool CHsmRecallFile::IsTemporaryName(const std::string& name, uint64_t& inode)
{
    const size_t prefix = strlen(kTemporaryPrefix);
    if (name.size() <= prefix || name.size() > prefix + 20 || name.compare(0, prefix, kTemporaryPrefix) != 0 ||
        name.find_first_not_of("0123456789", prefix) != std::string::npos || name[prefix] == '0')
        return false;
    errno = 0;
    inode = strtoull(name.c_str() + prefix, nullptr, 10);
    return errno == 0;
}

CZuError CHsmRecallFile::OpenCopy(const std::string& copy, int& fd, struct stat& status)
{
    auto_handle opened;
    CZuError error;
    {
        CServiceIdentity identity;
        error = FXFile::OpenForReading(copy, FXFile::eReadCollectFile, opened, status);
    }
    if (error.IsError())
        return error.Push(FXLOC);
    fd = opened.release();
    return CZuError::Success();
}

void CHsmRecallFile::UnsealIfGone(const CHsmOpenStub& stub, std::string* pStays)
{
    const CZuError error = KJHSMStubIdentity::UnsealOnceNameless(stub.File(), pStays);
    if (error.IsError())
        LOG(0, "The seal of the stub recalled at [%s] cannot be removed: %s", stub.Path().c_str(), error.AsString(eErrorOutputText).c_str());
}

CZuError CHsmRecallFile::RemoveLeftover(const CHsmOpenStub& stub)
{
    const std::string name = TemporaryName(stub.Status());
    struct stat found;
    if (fstatat(stub.Folder(), name.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0)
    {
        if (errno == ENOENT)
            return CZuError::Success();
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot examine [%s] beside [%s]", name.c_str(), stub.Path().c_str());
    }
    auto_handle leftover(S_ISREG(found.st_mode)
                             ? openat(stub.Folder(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)
                             : -1);
    struct stat opened;
    if (!leftover.is_valid() || fstat(leftover.get(), &opened) != 0 || opened.st_ino != found.st_ino ||
        opened.st_dev != stub.Status().st_dev || CHsmRecallTag::InodeNamed(leftover.get(), opened) != uint64_t(stub.Status().st_ino))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAlreadyExists, "[%s] is not recalled: [%s] beside it is in the way",
                                       stub.Path().c_str(), name.c_str());
    // What was checked is removed, never another file renamed onto its name meanwhile.
    CZuError error = CHsmAsideFolder::RemoveChecked(stub.Folder(), name, opened, name + " beside " + stub.Path());
    if (error.IsError())
        return error.Push(FXLOC, "[%s] is not recalled: [%s] beside it cannot be removed", stub.Path().c_str(), name.c_str());
    return CZuError::Success();
}

CZuError CHsmRecallFile::Recall(const CHsmOpenStub& stub, const std::string& copy, int64_t size, const std::string& copySum,
                                const struct timespec times[2], const CHsmLease& lease)
{
    const std::string& path = stub.Path();
    CZuError error = RemoveLeftover(stub);
    if (error.IsError())
        return error.Push(FXLOC);
    int copyFd = -1;
    struct stat copyStatus;
    error = OpenCopy(copy, copyFd, copyStatus);
    auto_handle source(copyFd);
    if (error.IsError())
        return error.Push(FXLOC, "The archived data of [%s] cannot be read", path.c_str());
    if (int64_t(copyStatus.st_size) != size)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "[%s] is not recalled: its archive copy is not as long as the stub; "
                                       "the stub is left as it is", path.c_str());

    CTemporary temporary(stub.Folder(), TemporaryName(stub.Status()), path);
    error = temporary.Create(path);
    if (error.IsError())
        return error.Push(FXLOC);
    const std::string tag = CHsmRecallTag::Of(stub.File(), stub.Status());
    if (fsetxattr(temporary.Fd(), CHsmRecallTag::kAttribute, tag.data(), tag.size(), 0) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot tag the recalled file of [%s]", path.c_str());
    CHsmStep::Reached("recall-temporary");
    std::string sum;
    int64_t copied = 0;
    error = Fill(source.get(), temporary.Fd(), copy, path, sum, copied);
    if (error.IsError())
        return error.Push(FXLOC, "[%s] is not recalled and stays a stub", path.c_str());
    if (copied != size)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "[%s] is not recalled: its archive copy is not as long as the stub; "
                                       "the stub is left as it is", path.c_str());
    if (!copySum.empty() && sum != copySum)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "[%s] is not recalled: its archive copy does not hold the data that "
                                       "was stubbed (its checksum differs); the stub is left as it is", path.c_str());
    if (ftruncate(temporary.Fd(), off_t(size)) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot size the recalled file of [%s]", path.c_str());
    error = TakeOverStatus(stub.File(), stub.Status(), temporary.Fd(), times, path);
    if (error.IsError())
        return error.Push(FXLOC, "[%s] is not recalled and stays a stub", path.c_str());
    CHsmStep::Reached("recall-synced");
    error = temporary.Name(path);
    if (error.IsError())
        return error.Push(FXLOC, "[%s] is not recalled and stays a stub", path.c_str());
    CHsmStep::Reached("recall-named");

    std::string why;
    if (lease.Broken(why))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kSharingViolation, "[%s] is not recalled and stays a stub: %s", path.c_str(),
                                       why.c_str());
    if (!stub.StillNamed())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "[%s] is not recalled: the stub left its name meanwhile",
                                       path.c_str());
    error = PutInPlace(stub, temporary.Fd());
    UnsealIfGone(stub);
    if (error.IsError())
        return error.Push(FXLOC);
    temporary.InPlace();
    CHsmStep::Reached("recall-renamed");
    // The folder is the file owner's: what went in place must be the file this recall made.
    struct stat placed, made;
    if (fstatat(stub.Folder(), stub.Name().c_str(), &placed, AT_SYMLINK_NOFOLLOW) != 0 || fstat(temporary.Fd(), &made) != 0 ||
        placed.st_dev != made.st_dev || placed.st_ino != made.st_ino)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "[%s] was changed while it was recalled: what is under its "
                                       "name now is not the recalled file", path.c_str());
    if (fsync(stub.Folder()) != 0 && errno != EINVAL)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "[%s] is recalled, but its folder could not be synced", path.c_str());
    CHsmRecallTag::Remove(temporary.Fd(), path);
    return CZuError::Success();
}
