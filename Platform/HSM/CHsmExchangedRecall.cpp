#include "Platform/HSM/CHsmExchangedRecall.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/auto_handle.h"
#include "Platform/HSM/CHsmAsideFolder.h"
#include "Platform/HSM/CHsmDigest.h"
#include "Platform/HSM/CHsmOpenStub.h"
#include "Platform/HSM/CHsmPositionalIo.h"
#include "Platform/HSM/CHsmRecallFile.h"
#include "Platform/HSM/CHsmRecallTag.h"
#include "Platform/HSM/CHsmSeal.h"
#include "Platform/HSM/CHsmStep.h"
#include "Platform/HSM/CHsmVolume.h"
#include "Platform/HSM/KJHSMStubCache.h"
#include "Platform/HSM/KJHSMStubData.h"
#include "Platform/HSM/KJHSMStubIdentity.h"

namespace
{
const size_t kPiece = size_t(1) << 16;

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

bool SameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The inode the tag of the open file names, when that is another inode of its volume; 0 otherwise.
uint64_t OtherInodeNamed(int fd, const struct stat& status)
{
    const uint64_t inode = CHsmRecallTag::InodeNamed(fd, status);
    return inode == uint64_t(status.st_ino) ? 0 : inode;
}

struct stat StatusOfInode(uint64_t inode)
{
    struct stat named = {};
    named.st_ino = ino_t(inode);
    return named;
}

std::string TemporaryNameOf(uint64_t inode) { return CHsmRecallFile::TemporaryName(StatusOfInode(inode)); }

std::string AsideFolderOf(uint64_t inode) { return CHsmRecallFile::AsideFolderName(StatusOfInode(inode)); }

// What is beside the file (in the open folder) under the temporary name of the recall of inode, or
// in that recall's private folder (where it stopped before it had checked what its exchange took
// out of the name); false when neither holds anything.
CZuError FindBeside(int folder, uint64_t inode, struct stat& beside, bool& bFound)
{
    bFound = false;
    const std::string aside = AsideFolderOf(inode);
    for (const std::string& name : {TemporaryNameOf(inode), aside + "/" + aside})
    {
        if (fstatat(folder, name.c_str(), &beside, AT_SYMLINK_NOFOLLOW) == 0)
        {
            bFound = true;
            return CZuError::Success();
        }
        if (errno != ENOENT && errno != ENOTDIR)
            return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot examine [%s] beside the file", name.c_str());
    }
    return CZuError::Success();
}

// The folder part of a path as given ("." for a bare name, "/" for a name right below the root).
std::string FolderPartOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}
}  // namespace

bool CHsmExchangedRecall::Tagged(const CHsmOpenStub& file) { return OtherInodeNamed(file.File(), file.Status()) != 0; }

CZuError CHsmExchangedRecall::ProveRecalledData(int fd, const struct stat& status, uint64_t inode, const std::string& path,
                                                CHsmSeal& seal, const char*& why)
{
    why = nullptr;
    bool bSealed = false;
    CZuError error = CHsmSeal::Read(CHsmVolume::IdentityOf(fd, status), uint64_t(status.st_dev), inode, seal, bSealed);
    if (error.IsError())
        return error.Push(FXLOC);
    if (!bSealed || seal.layout < CHsmSeal::eLayoutContent || seal.state != CHsmSeal::eComplete)
        why = "the stub its tag names has no complete seal";
    else if (seal.owner != int64_t(status.st_uid))
        why = "the file's owner is not the stub's owner";
    else if (int64_t(status.st_size) != seal.size)
        why = "the file does not hold the stub's archived data (its size differs)";
    if (why)
        return CZuError::Success();
    std::string sum;
    error = ContentSum(fd, int64_t(status.st_size), path, sum);
    if (error.IsError())
        return error.Push(FXLOC);
    struct stat now;
    if (sum != seal.copySum)
        why = "the file does not hold the stub's archived data (its checksum differs)";
    else if (fstat(fd, &now) != 0 || now.st_size != status.st_size || now.st_mtim.tv_sec != status.st_mtim.tv_sec ||
             now.st_mtim.tv_nsec != status.st_mtim.tv_nsec)
        why = "the file was written to while it was checked";
    return CZuError::Success();
}

CZuError CHsmExchangedRecall::IsUnsettled(int folder, int fd, const struct stat& status, bool& bUnsettled)
{
    bUnsettled = false;
    const uint64_t inode = OtherInodeNamed(fd, status);
    if (inode == 0)
        return CZuError::Success();
    // Something must be under the temporary name, and not the file itself: the recall's own
    // temporary file under that name (left there once the names were exchanged back) is only a
    // copy of the archived data.
    struct stat beside;
    bool bBeside = false;
    CZuError error = FindBeside(folder, inode, beside, bBeside);
    if (error.IsError())
        return error.Push(FXLOC, "Whether a recall of the file stopped cannot be told");
    if (!bBeside || SameInode(beside, status))
        return CZuError::Success();
    CHsmSeal seal;
    const char* why = nullptr;
    error = ProveRecalledData(fd, status, inode, "the file", seal, why);
    if (error.IsError())
        return error.Push(FXLOC, "Whether a recall of the file stopped cannot be told");
    bUnsettled = why == nullptr;
    return CZuError::Success();
}

CZuError CHsmExchangedRecall::Settle(const CHsmOpenStub& file, bool& bFound, std::string* pStays)
{
    bFound = false;
    const uint64_t inode = OtherInodeNamed(file.File(), file.Status());
    if (inode == 0)
        return CZuError::Success();
    const std::string temporary = TemporaryNameOf(inode);
    CZuError error = PutBackFromAside(file, inode);
    if (error.IsError())
        return error.Push(FXLOC);
    struct stat found;
    if (fstatat(file.Folder(), temporary.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0)
    {
        if (errno == ENOENT)
            return CZuError::Success();
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot examine [%s] beside [%s]", temporary.c_str(), file.Path().c_str());
    }
    bFound = true;
    if (S_ISREG(found.st_mode) && uint64_t(found.st_ino) == inode && found.st_dev == file.Status().st_dev)
        return Finish(file, temporary, found, pStays);
    return Undo(file, temporary, found, inode);
}

CZuError CHsmExchangedRecall::PutBackFromAside(const CHsmOpenStub& file, uint64_t inode)
{
    // The private folder is root's alone: what is in it was moved there by the recall, from under
    // the temporary name, and goes back there (never over another file), so that the recall is
    // settled as one stopped right after its exchange.
    const std::string name = AsideFolderOf(inode);
    const std::string temporary = TemporaryNameOf(inode);
    auto_handle aside;
    CZuError error = CHsmAsideFolder::Open(file.Folder(), name, aside);
    // A folder of that name that other accounts may use is none a recall made (it cannot make its
    // own there): nothing of the recall is in it.
    if (error.IsError() && FXErrorUtil::GetErrNo(error) != EPERM)
        return error.Push(FXLOC, "A recall of [%s] that stopped cannot be settled", file.Path().c_str());
    if (error.IsError())
        FXErrorUtil::Ignore(error, FXLOC, "a folder other accounts may use holds nothing of a recall");
    if (error.IsError() || !aside.is_valid())
        return CZuError::Success();
    struct stat held;
    if (fstatat(aside.get(), name.c_str(), &held, AT_SYMLINK_NOFOLLOW) == 0)
    {
        error = CHsmAsideFolder::PutBack(aside.get(), name, file.Folder(), temporary, temporary + " beside " + file.Path());
        if (error.IsError())
            error = CHsmAsideFolder::LeaveInFolder(aside.get(), name, file.Folder(), temporary + " beside " + file.Path());
    }
    else if (errno != ENOENT)
        error = FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot examine the private folder [%s] beside [%s]", name.c_str(),
                                        file.Path().c_str());
    CHsmAsideFolder::Remove(file.Folder(), name, aside.get());
    if (error.IsError())
        return error.Push(FXLOC, "A recall of [%s] that stopped cannot be settled", file.Path().c_str());
    return CZuError::Success();
}

CZuError CHsmExchangedRecall::Finish(const CHsmOpenStub& file, const std::string& temporary, const struct stat& found,
                                     std::string* pStays)
{
    const std::string& path = file.Path();
    const struct stat& status = file.Status();
    const uint64_t inode = uint64_t(found.st_ino);
    // The file under the temporary name, through its descriptor: the tag's inode, and the stub its
    // seal records.
    auto_handle stub(openat(file.Folder(), temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat stubStatus;
    if (!stub.is_valid() || fstat(stub.get(), &stubStatus) != 0 || !S_ISREG(stubStatus.st_mode))
        return Refused(path, temporary, "the file under its temporary name is no regular file that can be opened");
    if (!SameInode(stubStatus, found))
        return Refused(path, temporary, "the file under its temporary name is not the inode its tag names");
    if (flock(stub.get(), LOCK_EX | LOCK_NB) != 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kSharingViolation, "[%s] beside [%s] is being stubbed or recalled",
                                       temporary.c_str(), path.c_str());
    CHsmSeal seal;
    bool bSealed = false;
    CZuError error =
        CHsmSeal::Read(CHsmVolume::IdentityOf(stub.get(), stubStatus), uint64_t(stubStatus.st_dev), inode, seal, bSealed);
    if (error.IsError())
        return error.Push(FXLOC, "[%s] is not a stub, and a recall of it that stopped cannot be finished", path.c_str());
    if (bSealed && seal.HandleDiffers(stub.get()))
        return Refused(path, temporary, "the file handle of the file under its temporary name is not the one the seal records (an "
                                        "earlier file of the same inode number, or the volume mounted with options that number its "
                                        "files otherwise; the seal stays)");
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
    // The file at the name: the stub's owner, and the archive copy's data.
    const char* notProven = nullptr;
    error = ProveRecalledData(file.File(), status, inode, path, seal, notProven);
    if (error.IsError())
        return error.Push(FXLOC, "[%s] is not a stub, and a recall of it that stopped cannot be finished", path.c_str());
    if (notProven)
        return Refused(path, temporary, notProven);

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
    CHsmRecallTag::Remove(file.File(), path);
    return CZuError::Success();
}

CZuError CHsmExchangedRecall::Undo(const CHsmOpenStub& file, const std::string& temporary, const struct stat& found, uint64_t inode)
{
    const std::string& path = file.Path();
    const struct stat& status = file.Status();
    // What is under the temporary name gets the name back only when the file at the name is
    // proven to be the recall's own copy of the archived data.
    CHsmSeal seal;
    const char* notProven = nullptr;
    CZuError error = ProveRecalledData(file.File(), status, inode, path, seal, notProven);
    if (error.IsError())
        return error.Push(FXLOC, "[%s] is not a stub, and a recall of it that stopped cannot be undone", path.c_str());
    if (notProven)
        return Refused(path, temporary, notProven);
    if (!S_ISREG(found.st_mode))
        return Refused(path, temporary, "the file under its temporary name is no regular file");
    if (SameInode(found, status))
        return Refused(path, temporary, "the temporary name is another name of the file itself");
    // In a folder with the sticky bit, only the owner of the file at the name, or the folder's,
    // could have saved a file over it: no one else's file takes the name.
    struct stat folder;
    if (fstat(file.Folder(), &folder) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot examine the folder of [%s]", path.c_str());
    if ((folder.st_mode & S_ISVTX) != 0 && found.st_uid != status.st_uid && found.st_uid != folder.st_uid)
        return Refused(path, temporary, "the file under its temporary name belongs to another account, in a folder where only "
                                        "a file's owner may replace it");
    if (!file.StillNamed())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "[%s] changed while a recall of it that stopped was undone",
                                       path.c_str());

    // The two names exchanged back in one step: nothing is replaced.
    if (renameat2(file.Folder(), temporary.c_str(), file.Folder(), file.Name().c_str(), RENAME_EXCHANGE) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "[%s] and [%s] beside it cannot be exchanged back; they are left as they are",
                                       path.c_str(), temporary.c_str());
    CHsmStep::Reached("recall-undone");
    // The name must now hold the file that was checked under the temporary name, and the temporary
    // name the recalled file: names changed meanwhile are put back as they were.
    struct stat named, beside;
    if (fstatat(file.Folder(), file.Name().c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        fstatat(file.Folder(), temporary.c_str(), &beside, AT_SYMLINK_NOFOLLOW) != 0 || !SameInode(named, found) ||
        !SameInode(beside, status))
    {
        if (renameat2(file.Folder(), temporary.c_str(), file.Folder(), file.Name().c_str(), RENAME_EXCHANGE) != 0)
            LOG(-1, "[%s] and [%s] beside it changed while they were exchanged back, and cannot be exchanged again (errno %d)",
                path.c_str(), temporary.c_str(), errno);
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "[%s] changed while a recall of it that stopped was undone; "
                                       "it is left as it was", path.c_str());
    }
    // The recalled file is a copy of the archive copy, which keeps the data.
    error = CHsmAsideFolder::RemoveChecked(file.Folder(), temporary, status, temporary + " beside " + path);
    if (error.IsError())
        LOG(0, "The recalled copy [%s] beside [%s] cannot be removed: %s", temporary.c_str(), path.c_str(),
            error.AsString(eErrorOutputText).c_str());
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "[%s]: a recall of it that stopped is undone, since another "
                                   "file was saved under its name while the recall was made; that file has its name back, and the "
                                   "archive store keeps the archived data", path.c_str());
}

CZuError CHsmExchangedRecall::PartnerOf(const CHsmOpenStub& file, std::string& partner)
{
    partner.clear();
    uint64_t inode = 0;
    if (!CHsmRecallFile::IsTemporaryName(file.Name(), inode))
        return CZuError::Success();
    const struct stat& status = file.Status();
    const std::string volume = CHsmVolume::IdentityOf(file.File(), status);
    // The recall's own temporary file stands for the stub; anything else for the tagged file.
    const bool bLeftover = CHsmRecallTag::InodeNamed(file.File(), status) == inode && uint64_t(status.st_ino) != inode;
    auto_handle listed(openat(file.Folder(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* folder = listed.is_valid() ? fdopendir(listed.get()) : nullptr;
    if (!folder)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "The folder of [%s] cannot be listed", file.Path().c_str());
    listed.release();
    std::vector<std::string> found;
    for (struct dirent* entry; (entry = readdir(folder)) != nullptr;)
    {
        const std::string name = entry->d_name;
        struct stat candidate;
        // Names a recall or a removal makes are never the partner.
        if (name == "." || name == ".." || name.compare(0, 8, ".skerro-") == 0 ||
            fstatat(file.Folder(), name.c_str(), &candidate, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(candidate.st_mode) ||
            candidate.st_dev != status.st_dev)
            continue;
        if (bLeftover ? uint64_t(candidate.st_ino) == inode
                      : uint64_t(candidate.st_ino) != inode &&
                            CHsmRecallTag::InodeNamedAt(file.Folder(), name, volume, uint64_t(status.st_dev)) == inode)
            found.push_back(name);
    }
    closedir(folder);
    const std::string& path = file.Path();
    if (found.size() > 1)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "[%s] is under the temporary name of a recall that stopped, "
                                       "and several files beside it carry that recall's tag (%s, %s): nothing is recalled; only a "
                                       "person can tell which is the recalled file", path.c_str(), found[0].c_str(), found[1].c_str());
    if (found.empty() && bLeftover)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "[%s] is the temporary file of a recall that stopped, and the "
                                       "stub it was made for is no longer beside it: nothing is recalled, and it is left as it is (it "
                                       "holds a copy of data the archive store keeps)", path.c_str());
    if (found.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "[%s] is under the temporary name of a recall that stopped, "
                                       "and no file beside it carries that recall's tag, so the name it was taken from cannot be told: "
                                       "nothing is recalled, and it is left as it is. Give it the name it should have (mv), and recall "
                                       "that if it is a stub", path.c_str());
    partner = FolderPartOf(path) + "/" + found[0];
    return CZuError::Success();
}
