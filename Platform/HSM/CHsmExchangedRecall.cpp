#include "Platform/HSM/CHsmExchangedRecall.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/auto_handle.h"
#include "Platform/HSM/CHsmAsideFolder.h"
#include "Platform/HSM/CHsmDigest.h"
#include "Platform/HSM/CHsmOpenStub.h"
#include "Platform/HSM/CHsmPositionalIo.h"
#include "Platform/HSM/CHsmRecallFile.h"
#include "Platform/HSM/CHsmSeal.h"
#include "Platform/HSM/CHsmStep.h"
#include "Platform/HSM/CHsmVolume.h"
#include "Platform/HSM/KJHSMStubCache.h"
#include "Platform/HSM/KJHSMStubData.h"
#include "Platform/HSM/KJHSMStubIdentity.h"

namespace
{
const size_t kPiece = size_t(1) << 16;

// The inode the tag names when it names this volume (or, as recalls tagged before, this device
// number); 0 when it names none.
uint64_t TaggedInode(int fd, const struct stat& status)
{
    char value[96];
    const ssize_t length = fgetxattr(fd, CHsmRecallFile::kTagAttribute, value, sizeof(value));
    if (length <= 0)
        return 0;
    const std::string tag(value, size_t(length));
    const size_t split = tag.rfind('_');
    if (split == std::string::npos || split + 1 >= tag.size() || tag.find_first_not_of("0123456789", split + 1) != std::string::npos ||
        tag.size() - split > 20)
        return 0;
    const std::string volume = tag.substr(0, split);
    if (volume != CHsmVolume::IdentityOf(fd, status) && volume != std::to_string((unsigned long long)status.st_dev))
        return 0;
    return std::stoull(tag.substr(split + 1));
}

// The SHA-256 of the whole content of the open file (size bytes), as the archive copy's is taken.
CZuError ContentSum(int fd, int64_t size, const std::string& path, std::string& sum)
{
    CHsmDigest digest;
    std::vector<char> buffer(kPiece);
    for (int64_t done = 0; done < size;)
    {
        size_t got = 0;
        CZuError error = CHsmPositionalIo::ReadAt(fd, buffer.data(), buffer.size(), off_t(done), got, path);
        if (error.IsError())
            return error.Push(FXLOC);
        if (got == 0)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "[%s] became shorter while it was read", path.c_str());
        digest.Add(buffer.data(), got);
        done += int64_t(got);
    }
    sum = digest.Hex();
    return CZuError::Success();
}

CZuError Refused(const std::string& path, const std::string& temporary, const char* found)
{
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "[%s] is not a stub, and a recall of it that stopped cannot be "
                                   "finished: %s. [%s] and [%s] beside it are left as they are", path.c_str(), found, path.c_str(),
                                   temporary.c_str());
}
}  // namespace

bool CHsmExchangedRecall::Tagged(const CHsmOpenStub& file)
{
    const uint64_t inode = TaggedInode(file.File(), file.Status());
    return inode != 0 && inode != uint64_t(file.Status().st_ino);
}

CZuError CHsmExchangedRecall::Finish(const CHsmOpenStub& file, bool& bFound, std::string* pStays)
{
    bFound = false;
    const std::string& path = file.Path();
    const struct stat& status = file.Status();
    const uint64_t inode = TaggedInode(file.File(), status);
    if (inode == 0 || inode == uint64_t(status.st_ino))
        return CZuError::Success();
    struct stat named;
    named.st_ino = ino_t(inode);
    const std::string temporary = CHsmRecallFile::TemporaryName(named);
    struct stat found;
    if (fstatat(file.Folder(), temporary.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0)
    {
        if (errno == ENOENT)
            return CZuError::Success();
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot examine [%s] beside [%s]", temporary.c_str(), path.c_str());
    }
    bFound = true;

    // The file under the temporary name, through its descriptor: the tag's inode, and the stub its
    // seal records.
    auto_handle stub(S_ISREG(found.st_mode) ? openat(file.Folder(), temporary.c_str(),
                                                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)
                                            : -1);
    struct stat stubStatus;
    if (!stub.is_valid() || fstat(stub.get(), &stubStatus) != 0 || !S_ISREG(stubStatus.st_mode))
        return Refused(path, temporary, "the file under its temporary name is no regular file that can be opened");
    if (uint64_t(stubStatus.st_ino) != inode || stubStatus.st_dev != status.st_dev)
        return Refused(path, temporary, "the file under its temporary name is not the inode its tag names");
    if (flock(stub.get(), LOCK_EX | LOCK_NB) != 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kSharingViolation, "[%s] beside [%s] is being stubbed or recalled",
                                       temporary.c_str(), path.c_str());
    const std::string volume = CHsmVolume::IdentityOf(stub.get(), stubStatus);
    CHsmSeal seal;
    bool bSealed = false;
    CZuError error = CHsmSeal::Read(volume, uint64_t(stubStatus.st_dev), inode, seal, bSealed);
    if (error.IsError())
        return error.Push(FXLOC, "[%s] is not a stub, and a recall of it that stopped cannot be finished", path.c_str());
    if (!bSealed || seal.layout < CHsmSeal::eLayoutContent || seal.state != CHsmSeal::eComplete ||
        seal.IsOfEarlierFileThan(stub.get()))
        return Refused(path, temporary, "the file under its temporary name has no complete seal of its own");
    std::string blob, why;
    ReparseData data;
    int errnum = 0;
    const bool bMarked = KJHSMStubData::ReadAttribute(stub.get(), blob, data, errnum);
    if (!bMarked && errnum != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errnum, "Cannot read the stub data of [%s] beside [%s]", temporary.c_str(), path.c_str());
    if (bMarked ? KJHSMStubIdentity::Check(stub.get(), data, stubStatus, why) != KJHSMStubIdentity::eMatches
                : !KJHSMStubIdentity::MatchesSealAlone(stub.get(), stubStatus, seal))
        return Refused(path, temporary, "the file under its temporary name is not the stub its seal records");

    // The file at the name: the stub's owner, and the archive copy's data (the tag alone proves
    // nothing: it is the file owner's to write).
    if (seal.owner != int64_t(status.st_uid))
        return Refused(path, temporary, "the file's owner is not the stub's owner");
    std::string sum;
    if (int64_t(status.st_size) != seal.size)
        return Refused(path, temporary, "the file does not hold the stub's archived data (its size differs)");
    error = ContentSum(file.File(), int64_t(status.st_size), path, sum);
    if (error.IsError())
        return error.Push(FXLOC, "[%s] is not a stub, and a recall of it that stopped cannot be finished", path.c_str());
    if (sum != seal.copySum)
        return Refused(path, temporary, "the file does not hold the stub's archived data (its checksum differs)");
    struct stat now;
    if (fstat(file.File(), &now) != 0 || now.st_size != status.st_size || now.st_mtim.tv_sec != status.st_mtim.tv_sec ||
        now.st_mtim.tv_nsec != status.st_mtim.tv_nsec)
        return Refused(path, temporary, "the file was written to while it was checked");

    CHsmStep::Reached("finish-checked");
    error = CHsmAsideFolder::RemoveChecked(file.Folder(), temporary, stubStatus, temporary + " beside " + path);
    if (error.IsError())
        return error.Push(FXLOC, "[%s] holds its data, but its stub [%s] beside it cannot be removed", path.c_str(), temporary.c_str());
    CHsmStep::Reached("finish-stub-removed");
    // The stub's cache entry follows the data; its seal goes once no name of its inode is left.
    std::string cacheRoot;
    if (getStubCacheInfo(std::string(), nullptr, &cacheRoot) && !cacheRoot.empty())
        FXErrorUtil::Ignore(KJHSMStubCache::FollowRecall(cacheRoot, file.File(), stubStatus, status), FXLOC,
                            "the file is recalled; without a cache entry it is archived again before it is stubbed again");
    struct stat left;
    if (fstat(stub.get(), &left) == 0 && left.st_nlink == 0)
    {
        error = KJHSMStubIdentity::Unseal(stub.get(), left, pStays);
        if (error.IsError())
            return error.Push(FXLOC, "[%s] is recalled, but the seal of its stub cannot be removed", path.c_str());
    }
    if (fremovexattr(file.File(), CHsmRecallFile::kTagAttribute) != 0 && errno != ENODATA)
        FXErrorUtil::Ignore(FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot untag [%s]", path.c_str()), FXLOC,
                            "the recalled file is in place; the tag only marks a file a recall made");
    return CZuError::Success();
}
