/*
 * Brings a file whose stubbing was cut short back to holding its data, judged by its seal. Settle
 * first makes sure that the seal belongs to this file and owner. A file whose checksum matches the
 * archive copy's is whole, and Undo takes the stub data, copy and seal away. Otherwise the data is
 * recalled from the copy, but only when IsPartlyReleased can explain each block of the file. Where
 * that fails, Refused answers an error and file, copy and seal stay as they are.
 */
#include "Platform/HSM/CHsmStoppedStubbing.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Base/auto_handle.h"
#include "Platform/HSM/CHsmDigest.h"
#include "Platform/HSM/CHsmLease.h"
#include "Platform/HSM/CHsmOpenStub.h"
#include "Platform/HSM/CHsmRecallFile.h"
#include "Platform/HSM/CHsmSeal.h"
#include "Platform/HSM/CHsmStep.h"
#include "Platform/HSM/CHsmStubContent.h"
#include "Platform/HSM/CHsmStubMaker.h"
#include "Platform/HSM/KJHSMStubData.h"
#include "Platform/Services/CServiceIdentity.h"

namespace
{
const size_t kBlock = size_t(CHsmStubContent::kBlock);

// The offset must lie below size, as the callers' loops ensure; otherwise the length would go
// negative and turn into a huge size_t. The last block is cut to the rest: with size 2 * kBlock +
// 5, index 2 reads 5 bytes.
CZuError ReadBlock(int fd, int64_t index, int64_t size, std::vector<char>& block, const std::string& what)
{
    const off_t offset = off_t(index * int64_t(kBlock));
    const size_t want = size_t(std::min<int64_t>(int64_t(kBlock), size - int64_t(offset)));
    block.assign(want, '\0');
    size_t got = 0;
    while (got < want)
    {
        const ssize_t n = pread(fd, block.data() + got, want - got, offset + off_t(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot read [%s]", what.c_str());
        // The size was taken earlier, so an early end means the file changed meanwhile; going on
        // would judge zeros that were not read.
        if (n == 0)
            return FXErrorUtil::ErrorErrNo(FXLOC, ESTALE, "[%s] became shorter while it was read", what.c_str());
        got += size_t(n);
    }
    return CZuError::Success();
}

// The SHA-256 of the open file's first size bytes (as an archive copy's checksum is made).
CZuError SumOfData(int fd, int64_t size, const std::string& path, std::string& sum)
{
    CHsmDigest digest;
    std::vector<char> block;
    for (int64_t index = 0; index * int64_t(kBlock) < size; ++index)
    {
        CZuError error = ReadBlock(fd, index, size, block, path);
        if (error.IsError())
            return error.Push(FXLOC);
        digest.Add(block.data(), block.size());
    }
    sum = digest.Hex();
    return CZuError::Success();
}

// The stub data the stopped run gave the file, when its attribute is the one sealed; else empty.
std::string SealedBlob(int fd, const CHsmSeal& seal)
{
    std::string blob, formatted;
    ReparseData data;
    int errnum = 0;
    // The checksum is made over the data formatted anew, not over the raw attribute. An empty
    // answer also covers a run that stopped before it marked the file.
    if (!KJHSMStubData::ReadAttribute(fd, blob, data, errnum) || !KJHSMStubData::Format(data, formatted) ||
        CHsmDigest::Of(formatted) != seal.markSum)
        return std::string();
    return formatted;
}

// Whether every block of the file is the archive copy's, zeros, or the stub's first block (a
// release stopped half-way, or data given back half-way).
CZuError IsPartlyReleased(int fd, const struct stat& status, int copy, const CHsmSeal& seal, const std::string& blob,
                          const std::string& path, bool& bPartly)
{
    bPartly = false;
    // A size of 0 passes and skips the loop, so a file cut to nothing counts as released. Another
    // size than the sealed one means someone wrote to it.
    if (status.st_size != 0 && status.st_size != seal.size)
        return CZuError::Success();
    std::vector<char> file, archived;
    for (int64_t index = 0; index * int64_t(kBlock) < int64_t(status.st_size); ++index)
    {
        CZuError error = ReadBlock(fd, index, status.st_size, file, path);
        if (!error.IsError())
            error = ReadBlock(copy, index, seal.size, archived, "the archive copy");
        if (error.IsError())
            return error.Push(FXLOC);
        // The copy's block, a released one (zeros), or the first block with the stub data.
        if (file == archived || CHsmStubContent::IsZero(file.data(), file.size()))
            continue;
        // What the first block of a stub looks like: a blob of 100 bytes, then zeros to the end of
        // the block. For other blocks, or without a blob, this stays zeros, and the block, known
        // not to be zero, does not match.
        std::vector<char> stub(file.size(), '\0');
        if (index == 0 && !blob.empty() && int64_t(blob.size()) <= seal.size)
            std::copy(blob.begin(), blob.begin() + std::min(blob.size(), stub.size()), stub.begin());
        if (file != stub)
            return CZuError::Success();
    }
    bPartly = true;
    return CZuError::Success();
}

std::string CopyOf(const CHsmSeal& seal)
{
    ReparseData refs;
    refs.archiveRef1 = seal.ref1;
    refs.archiveRef2 = seal.ref2;
    refs.archiveRef3 = seal.ref3;
    return CHsmStubMaker::ArchiveCopy(refs);
}

// A copy already gone is success, so a settling that stopped after this step can be repeated.
CZuError RemoveCopy(const std::string& copy)
{
    CServiceIdentity identity;
    CZuError error = FXFile::RemoveFile(copy);
    if (error.IsError() && !FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound))
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError Refused(const std::string& path, const char* why)
{
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "[%s] was being stubbed when a run stopped, and %s; it keeps what it "
                                   "holds and the archived data stays (only a person can tell which data is current)",
                                   path.c_str(), why);
}

// The file holds all of its data: its stub data, the archive copy and the seal go, in that
// order, so that a run stopped in between finds the same again.
CZuError Undo(const CHsmOpenStub& stub, const CHsmSeal& seal)
{
    const int fd = stub.File();
    const std::string& path = stub.Path();
    // ENODATA is accepted: the run may have stopped before marking the file, or an earlier Undo
    // already took the mark off.
    if (fremovexattr(fd, KJHSMStubData::kAttributeName) != 0 && errno != ENODATA)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot unmark [%s]", path.c_str());
    const struct stat& status = stub.Status();
    const struct timespec times[2] = {status.st_atim, seal.mtime};
    // The fsync comes before the copy is removed; otherwise a crash could leave a file still
    // marked as a stub whose copy is gone.
    if (futimens(fd, times) != 0 || fsync(fd) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot put the times of [%s] back", path.c_str());
    CHsmStep::Reached("settle-unmarked");
    CZuError error = RemoveCopy(CopyOf(seal));
    if (error.IsError())
        return error.Push(FXLOC);
    CHsmStep::Reached("settle-copy-removed");
    error = CHsmSeal::Remove(seal);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}
}  // namespace

CZuError CHsmStoppedStubbing::Settle(const CHsmOpenStub& stub, const CHsmSeal& seal, const CHsmLease& lease,
                                     EOutcome& outcome)
{
    // Set first, so it also stands when an error is returned; the outcome counts only on success.
    outcome = eEarlierFile;
    const int fd = stub.File();
    const struct stat& status = stub.Status();
    const std::string& path = stub.Path();
    if (seal.IsOfEarlierFileThan(fd))
        return CZuError::Success();
    // Checked before data moves, so that archived content does not go into a file that now belongs
    // to someone else.
    if (seal.owner != int64_t(status.st_uid))
        return Refused(path, "the file's owner is not the stub's owner");
    // The size alone does not prove the data is there, since released blocks read as zeros at an
    // unchanged size; the checksum decides.
    if (status.st_size == seal.size)
    {
        std::string sum;
        CZuError error = SumOfData(fd, status.st_size, path, sum);
        if (error.IsError())
            return error.Push(FXLOC);
        if (sum == seal.copySum)
        {
            error = Undo(stub, seal);
            if (error.IsError())
                return error.Push(FXLOC, "[%s] holds its data; the stubbing run that stopped is not undone yet", path.c_str());
            outcome = eHoldsItsData;
            return CZuError::Success();
        }
    }

    const std::string copy = CopyOf(seal);
    int copyFd = -1;
    struct stat copyStatus;
    CZuError error = CHsmRecallFile::OpenCopy(copy, copyFd, copyStatus);
    auto_handle source(copyFd);
    // The handle is owned before this test, so an opened copy is closed on the early returns. The
    // status is read only when the opening succeeded.
    if (error.IsError() || copyStatus.st_size != seal.size)
        return Refused(path, "its archive copy is missing or not whole");
    bool bPartly = false;
    error = IsPartlyReleased(fd, status, source.get(), seal, SealedBlob(fd, seal), path, bPartly);
    if (error.IsError())
        return error.Push(FXLOC);
    // A single block that is neither archived data, zeros nor stub data may be newer content,
    // which a recall would replace.
    if (!bPartly)
        return Refused(path, "it was written to since");
    // The modification time comes from the seal, as the file's own may date from the stopped run.
    const struct timespec times[2] = {status.st_atim, seal.mtime};
    error = CHsmRecallFile::Recall(stub, copy, seal.size, seal.copySum, times, lease);
    if (error.IsError())
        return error.Push(FXLOC);
    outcome = eRecalled;
    CHsmStep::Reached("settle-recalled");
    // Other names of the old inode still hold what it holds; the copy and the seal stay for them.
    struct stat old;
    // The descriptor still refers to the old inode. With two hard links, one name now has the
    // recalled file and st_nlink is 1, so the copy stays; a failed fstat is treated the same way.
    if (fstat(fd, &old) != 0 || old.st_nlink > 0)
        return CZuError::Success();
    // The copy goes before the seal, as in Undo. A failure is only logged and the outcome stays
    // eRecalled, because the file already has its data.
    error = RemoveCopy(copy);
    if (!error.IsError())
        error = CHsmSeal::Remove(seal);
    if (error.IsError())
        FXErrorUtil::Ignore(error, FXLOC, "the file holds its data again; the copy and the seal of the old inode only name data it holds");
    return CZuError::Success();
}
