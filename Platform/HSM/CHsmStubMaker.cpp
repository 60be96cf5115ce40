#include "Platform/HSM/CHsmStubMaker.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "Base/CAgentHome.h"
#include "Base/CAtomicFileWriter.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Base/auto_handle.h"
#include "Platform/HSM/CHsmDigest.h"
#include "Platform/HSM/CHsmExchangedRecall.h"
#include "Platform/HSM/CHsmFileHandle.h"
#include "Platform/HSM/CHsmLease.h"
#include "Platform/HSM/CHsmOpenStub.h"
#include "Platform/HSM/CHsmPositionalIo.h"
#include "Platform/HSM/CHsmRecallFile.h"
#include "Platform/HSM/CHsmSeal.h"
#include "Platform/HSM/CHsmVolume.h"
#include "Platform/HSM/CHsmStateFile.h"
#include "Platform/HSM/CHsmStep.h"
#include "Platform/HSM/CHsmStoppedStubbing.h"
#include "Platform/HSM/CHsmStubContent.h"
#include "Platform/HSM/KJHSMStubCache.h"
#include "Platform/HSM/KJHSMStubData.h"
#include "Platform/HSM/KJHSMStubIdentity.h"
#include "Platform/Services/CServiceIdentity.h"

namespace
{
std::mutex g_hookLock;
CHsmStubMaker::Hook g_beforeRelease;
const size_t kPiece = size_t(1) << 20;

CZuError RestoreTimes(int fd, const struct timespec& atime, const struct timespec& mtime, const std::string& path)
{
    const struct timespec times[2] = {atime, mtime};
    if (futimens(fd, times) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot restore the times of [%s]", path.c_str());
    return CZuError::Success();
}

bool SameTime(const struct timespec& a, const struct timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Win32 995 unless the open file's size and modification time (and change time, when asked) are
// still those of before.
CZuError Unchanged(int fd, const struct stat& before, bool bChangeTime, const std::string& path)
{
    struct stat now;
    if (fstat(fd, &now) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot examine [%s]", path.c_str());
    const char* what = now.st_size != before.st_size                             ? "its size changed"
                       : !SameTime(now.st_mtim, before.st_mtim)                  ? "it was written to"
                       : bChangeTime && !SameTime(now.st_ctim, before.st_ctim)   ? "its status changed"
                                                                                 : nullptr;
    if (what)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "[%s] changed while it was being stubbed (%s)", path.c_str(), what);
    return CZuError::Success();
}

// Win32 32 when another process opened the file (or asked to) since the lease was taken.
CZuError NotOpened(const CHsmLease& lease, const std::string& path)
{
    std::string why;
    if (lease.Broken(why))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kSharingViolation, "[%s] was opened by another process while it was being stubbed (%s)",
                                       path.c_str(), why.c_str());
    return CZuError::Success();
}

CZuError NotStubbed(CZuError cause, const std::string& path)
{
    return cause.Push(FXLOC, "[%s] is not stubbed and keeps its data", path.c_str());
}

// The archive copy a stubbing run makes: written under a temporary name and synced while its
// checksum is taken, committed (renamed, folder synced) once the seal says what it is for. The
// archive folder is locked meanwhile, so two runs never make a copy of one name.
class CArchiveCopyWriter
{
public:
    explicit CArchiveCopyWriter(const std::string& copy) : m_copy(copy), m_writer(copy, 0600) {}
    ~CArchiveCopyWriter() { m_writer.Abort(); }

    // Copies the first size bytes of the open file; their SHA-256 in sum.
    CZuError Write(int fd, int64_t size, const std::string& path, std::string& sum)
    {
        {
            CServiceIdentity identity;
            CZuError error = CAgentHome::EnsureFolder(CHsmStubMaker::ArchiveFolder());
            if (error.IsError())
                return error.Push(FXLOC);
            m_folder.reset(open(CHsmStubMaker::ArchiveFolder().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!m_folder.is_valid() || flock(m_folder.get(), LOCK_EX) != 0)
                return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot lock the archive store [%s]",
                                               CHsmStubMaker::ArchiveFolder().c_str());
            if (FXPath::DoesPathExist(m_copy))
                return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAlreadyExists, "The archive copy [%s] exists already", m_copy.c_str());
            error = m_writer.Open();
            if (error.IsError())
                return error.Push(FXLOC);
        }
        CHsmDigest digest;
        std::vector<char> buffer(kPiece);
        int64_t done = 0;
        while (done < size)
        {
            size_t got = 0;
            CZuError error = CHsmPositionalIo::ReadAt(fd, buffer.data(), size_t(std::min<int64_t>(size - done, int64_t(kPiece))), off_t(done), got, path);
            if (!error.IsError() && got == 0)
                error = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "[%s] became shorter while it was being stubbed", path.c_str());
            if (!error.IsError())
                error = m_writer.Write(buffer.data(), got);
            if (error.IsError())
                return error.Push(FXLOC);
            digest.Add(buffer.data(), got);
            done += int64_t(got);
            CHsmStep::Reached("stub-copying");
        }
        sum = digest.Hex();
        CServiceIdentity identity;
        CZuError error = m_writer.Sync();
        if (error.IsError())
            return error.Push(FXLOC);
        return CZuError::Success();
    }
    CZuError Commit()
    {
        CServiceIdentity identity;
        CZuError error = m_writer.Commit();
        if (error.IsError())
            return error.Push(FXLOC);
        m_bCommitted = true;
        return CZuError::Success();
    }
    // The copy is not needed (the file keeps its data): gone, committed or not.
    void Drop()
    {
        m_writer.Abort();
        if (!m_bCommitted)
            return;
        CServiceIdentity identity;
        FXErrorUtil::Ignore(FXFile::RemoveFile(m_copy), FXLOC, "the file keeps its data: its archive copy is not needed");
        m_bCommitted = false;
    }

private:
    std::string m_copy;
    CAtomicFileWriter m_writer;
    auto_handle m_folder;
    bool m_bCommitted = false;
};

// Releases the data of a marked file: the file becomes sparse with its size, its blob at its
// start when it fits, and the times of st.
CZuError ReleaseData(int fd, const struct stat& st, const std::string& blob, const std::string& path)
{
    if (ftruncate(fd, 0) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot release the data of [%s]", path.c_str());
    CHsmStep::Reached("stub-truncated");
    if (ftruncate(fd, st.st_size) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot release the data of [%s]", path.c_str());
    CHsmStep::Reached("stub-extended");
    if (off_t(blob.size()) <= st.st_size)
    {
        CZuError error = CHsmPositionalIo::WriteAt(fd, blob.data(), blob.size(), 0, path);
        if (error.IsError())
            return error.Push(FXLOC);
        CHsmStep::Reached("stub-blob-written");
    }
    if (fsync(fd) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot sync [%s]", path.c_str());
    CZuError error = RestoreTimes(fd, st.st_atim, st.st_mtim, path);
    if (error.IsError())
        return error.Push(FXLOC);
    CHsmStep::Reached("stub-released");
    return CZuError::Success();
}

// A stubbing run that failed (or met an opener) after the data was released: the file gets its
// data back in place from the archive copy (so a process waiting to open it finds it), loses its
// mark and gets its times back; then the copy and the seal go. A run stopped meanwhile leaves a
// file of the copy's blocks and the stub's, which the next run settles (CHsmStoppedStubbing). If
// the data cannot be put back, the copy and the seal stay and the error says where the data is.
CZuError GiveDataBack(int fd, const struct stat& st, const CHsmSeal& seal, CArchiveCopyWriter& copyWriter,
                      const std::string& copy, const std::string& path, CZuError cause)
{
    int copyFd = -1;
    struct stat copyStatus;
    CZuError error = CHsmRecallFile::OpenCopy(copy, copyFd, copyStatus);
    auto_handle source(copyFd);
    CHsmDigest digest;
    std::vector<char> buffer(kPiece);
    for (int64_t done = 0; !error.IsError() && done < int64_t(st.st_size);)
    {
        size_t got = 0;
        error = CHsmPositionalIo::ReadAt(source.get(), buffer.data(), buffer.size(), off_t(done), got, copy);
        if (!error.IsError() && got == 0)
            error = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "The archive copy [%s] is shorter than the file", copy.c_str());
        digest.Add(buffer.data(), got);
        // Past the first block a released file holds zeros already.
        if (!error.IsError() && (done < CHsmStubContent::kBlock || !CHsmStubContent::IsZero(buffer.data(), got)))
            error = CHsmPositionalIo::WriteAt(fd, buffer.data(), got, off_t(done), path);
        done += int64_t(got);
    }
    if (!error.IsError() && digest.Hex() != seal.copySum)
        error = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "The archive copy [%s] does not hold the data that was copied", copy.c_str());
    if (!error.IsError() && (ftruncate(fd, st.st_size) != 0 || fsync(fd) != 0))
        error = FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot put the data of [%s] back", path.c_str());
    if (!error.IsError() && fremovexattr(fd, KJHSMStubData::kAttributeName) != 0 && errno != ENODATA)
        error = FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot unmark [%s]", path.c_str());
    if (!error.IsError())
        error = RestoreTimes(fd, st.st_atim, st.st_mtim, path);
    if (!error.IsError() && fsync(fd) != 0)
        error = FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot sync [%s]", path.c_str());
    if (error.IsError())
        return cause.Push(FXLOC, "[%s] is not stubbed, and its data could not be put back (%s): it is kept in the "
                          "archive copy [%s]", path.c_str(), error.AsString(eErrorOutputText).c_str(), copy.c_str());
    CHsmStep::Reached("stub-given-back");
    copyWriter.Drop();
    FXErrorUtil::Ignore(CHsmSeal::Remove(seal), FXLOC,
                        "the file holds its data; a seal left saying \"stubbing\" is settled by the next run");
    return NotStubbed(cause, path);
}

// A marked file that is not released after all: mark, seal and copy go.
CZuError Unmark(int fd, const CHsmSeal& seal, CArchiveCopyWriter& copyWriter, const std::string& path, CZuError cause)
{
    if (fremovexattr(fd, KJHSMStubData::kAttributeName) != 0 && errno != ENODATA)
    {
        LOG(0, "Cannot unmark [%s]: %s; its seal says \"stubbing\", and the next run settles it", path.c_str(), strerror(errno));
        return NotStubbed(cause, path);
    }
    copyWriter.Drop();
    FXErrorUtil::Ignore(CHsmSeal::Remove(seal), FXLOC,
                        "the file holds its data; a seal left saying \"stubbing\" is settled by the next run");
    return NotStubbed(cause, path);
}

// The seal of a file about to be released: what it will be.
CHsmSeal StubbingSeal(int fd, const struct stat& st, const ReparseData& data, const std::string& blob,
                      const std::string& copySum, const CHsmFileHandle& handle)
{
    CHsmSeal seal;
    seal.state = CHsmSeal::eStubbing;
    seal.device = uint64_t(st.st_dev);
    seal.volume = CHsmVolume::IdentityOf(fd, st);
    seal.inode = uint64_t(st.st_ino);
    seal.size = int64_t(st.st_size);
    seal.mtime = st.st_mtim;
    seal.ref1 = data.archiveRef1;
    seal.ref2 = data.archiveRef2;
    seal.ref3 = data.archiveRef3;
    seal.owner = int64_t(st.st_uid);
    seal.birth = CHsmSeal::BirthOf(fd);
    seal.markSum = CHsmDigest::Of(blob);
    seal.dataSum = CHsmStubContent::OfStub(blob, int64_t(st.st_size));
    seal.copySum = copySum;
    seal.handle = handle;
    return seal;
}

// Stubs the open, locked and leased file. bAgain: a stopped run was settled by putting a new
// file in its place, which is to be opened again.
CZuError StubOpenFile(CHsmOpenStub& stub, const CHsmLease& lease, const ReparseData& fields, bool& bAgain)
{
    bAgain = false;
    const int fd = stub.File();
    const std::string& path = stub.Path();
    CHsmSeal earlier;
    bool bFound = false;
    CZuError error = CHsmSeal::Read(CHsmVolume::IdentityOf(fd, stub.Status()), uint64_t(stub.Status().st_dev),
                                    uint64_t(stub.Status().st_ino), earlier, bFound);
    if (error.IsError())
        return NotStubbed(error.Push(FXLOC, "Whether an earlier run left [%s] half stubbed cannot be told", path.c_str()), path);
    if (bFound && earlier.layout >= CHsmSeal::eLayoutContent && earlier.state == CHsmSeal::eStubbing)
    {
        CHsmStoppedStubbing::EOutcome outcome = CHsmStoppedStubbing::eEarlierFile;
        error = CHsmStoppedStubbing::Settle(stub, earlier, lease, outcome);
        if (error.IsError())
            return error.Push(FXLOC);
        if (outcome == CHsmStoppedStubbing::eRecalled)
        {
            bAgain = true;
            return CZuError::Success();
        }
        if (outcome == CHsmStoppedStubbing::eHoldsItsData)
            LOG(0, "[%s] was being stubbed when a run stopped; it held its data, and that run is undone", path.c_str());
        error = stub.Refresh();
        if (error.IsError())
            return error.Push(FXLOC);
    }
    // A recall stopped once it exchanged the recalled file with the stub is settled first: what
    // is under the name afterwards is stubbed in a second round.
    if (CHsmExchangedRecall::Tagged(stub))
    {
        bool bStopped = false;
        error = CHsmExchangedRecall::Settle(stub, bStopped);
        if (error.IsError())
            return error.Push(FXLOC, "[%s] is not stubbed", path.c_str());
        if (bStopped)
        {
            bAgain = true;
            return CZuError::Success();
        }
    }
    const struct stat st = stub.Status();
    KJHSMStubIdentity::EState state = KJHSMStubIdentity::eNoMark;
    std::string existing, why;
    ReparseData current;
    error = KJHSMStubIdentity::OfOpenFile(fd, st, state, existing, current, why);
    if (error.IsError())
        return error.Push(FXLOC);
    if (state == KJHSMStubIdentity::eMatches)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAlreadyExists, "[%s] is a stub already", path.c_str());
    // A stub whose stub data was taken away: stubbing it again would leave the data it stands for in
    // an archive copy that nothing names. One that still holds the stub's content is recalled from
    // its seal; one written to since is for a person to judge.
    if (state == KJHSMStubIdentity::eNoMark && bFound && earlier.layout >= CHsmSeal::eLayoutContent &&
        earlier.state == CHsmSeal::eComplete && !earlier.IsOfEarlierFileThan(fd))
    {
        if (KJHSMStubIdentity::MatchesSealAlone(fd, st, earlier))
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAlreadyExists, "[%s] is a stub already (its stub data was removed; a "
                                           "recall brings its data back)", path.c_str());
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAlreadyExists, "[%s] was a stub whose stub data was removed, and it was written to "
                                       "since; it is left as it is (only a person can tell which data is current)", path.c_str());
    }
    // Its mark still names an archive copy: whether the file's own data is current is for a person
    // to tell, not for a new stub to decide.
    if (state == KJHSMStubIdentity::eDiffers)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAlreadyExists, "[%s] carries stub data that it no longer matches (%s); it is left "
                                       "as it is", path.c_str(), why.c_str());

    ReparseData data = fields;
    KJHSMStubIdentity::Record(st, data);
    std::string blob;
    if (!KJHSMStubData::Format(data, blob))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "The stub data of [%s] cannot be written (a text holds a line "
                                       "feed, or the data is longer than %zu bytes)", path.c_str(), KJHSMStubData::kMaxBytes);

    // The data goes to the archive store first: from here on nothing of it can be lost.
    const std::string copy = CHsmStubMaker::ArchiveCopy(data);
    CArchiveCopyWriter copyWriter(copy);
    std::string copySum;
    error = copyWriter.Write(fd, int64_t(st.st_size), path, copySum);
    if (error.IsError())
        return NotStubbed(error.Push(FXLOC, "No copy of its data could be kept in the archive store [%s]",
                                     CHsmStubMaker::ArchiveFolder().c_str()),
                          path);
    CHsmStep::Reached("stub-copied");
    {
        CHsmStubMaker::Hook hook;
        {
            std::lock_guard<std::mutex> guard(g_hookLock);
            hook = g_beforeRelease;
        }
        if (hook)
            hook(path);
    }
    // The copy holds all of the data only if nothing changed or opened the file meanwhile.
    error = NotOpened(lease, path);
    if (!error.IsError())
        error = Unchanged(fd, st, true, path);
    if (error.IsError())
        return NotStubbed(error.Push(FXLOC), path);

    // The file handle tells the stub from a later file of its inode number (unknown where the
    // file system gives none: the seal is then of the fourth layout).
    CHsmFileHandle handle;
    error = CHsmFileHandle::Of(fd, handle);
    if (error.IsError())
        return NotStubbed(error.Push(FXLOC, "Cannot take the file handle of [%s]", path.c_str()), path);
    CHsmSeal seal = StubbingSeal(fd, st, data, blob, copySum, handle);
    error = seal.Write();
    if (error.IsError())
        return NotStubbed(error.Push(FXLOC), path);
    CHsmStep::Reached("stub-sealed-stubbing");
    error = copyWriter.Commit();
    if (error.IsError())
    {
        FXErrorUtil::Ignore(CHsmSeal::Remove(seal), FXLOC, "the file holds its data; the next run settles the seal");
        return NotStubbed(error.Push(FXLOC), path);
    }
    CHsmStep::Reached("stub-copy-committed");
    // The attribute makes the file a stub; only then is its data released.
    if (fsetxattr(fd, KJHSMStubData::kAttributeName, blob.data(), blob.size(), 0) != 0 || fsync(fd) != 0)
        return Unmark(fd, seal, copyWriter, path, FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot mark [%s] as a stub", path.c_str()));
    CHsmStep::Reached("stub-marked");
    // Setting the mark moved the change time; nothing else may have changed.
    error = Unchanged(fd, st, false, path);
    if (!error.IsError())
        error = NotOpened(lease, path);
    if (error.IsError())
        return Unmark(fd, seal, copyWriter, path, error.Push(FXLOC));

    error = ReleaseData(fd, st, blob, path);
    if (!error.IsError())
        error = NotOpened(lease, path);
    std::string sum;
    uint64_t dataBytes = 0;
    bool bOver = false;
    if (!error.IsError())
        error = CHsmStubContent::Of(fd, int64_t(st.st_size), UINT64_MAX, sum, dataBytes, bOver);
    if (!error.IsError() && sum != seal.dataSum)
        error = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "[%s] does not read as its stub once its data is released", path.c_str());
    struct stat released;
    if (!error.IsError() && fstat(fd, &released) != 0)
        error = FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot examine [%s]", path.c_str());
    if (!error.IsError())
    {
        seal.state = CHsmSeal::eComplete;
        seal.ctime = released.st_ctim;
        seal.dataBytes = dataBytes;
        error = seal.Write();
    }
    if (error.IsError())
        return GiveDataBack(fd, st, seal, copyWriter, copy, path, error.Push(FXLOC));
    CHsmStep::Reached("stub-sealed");
    return CZuError::Success();
}
}  // namespace

void CHsmStubMaker::SetBeforeReleaseHookForTest(Hook hook)
{
    std::lock_guard<std::mutex> guard(g_hookLock);
    g_beforeRelease = std::move(hook);
}

std::string CHsmStubMaker::ArchiveFolder()
{
    std::string path = CHsmStateFile::Folder();
    FXPath::Append(path, "archive", 0);
    return path;
}

std::string CHsmStubMaker::ArchiveCopy(const ReparseData& data)
{
    std::string path = ArchiveFolder();
    FXPath::Append(path,
                   FXErrorUtil::Format("%llu_%llu_%llu", (unsigned long long)data.archiveRef1,
                                       (unsigned long long)data.archiveRef2, (unsigned long long)data.archiveRef3),
                   0);
    return path;
}

CZuError CHsmStubMaker::MakeStub(const std::string& path, const ReparseData& fields)
{
    return MakeStub(path, fields, nullptr);
}

CZuError CHsmStubMaker::MakeStub(const std::string& path, const ReparseData& fields,
                                 const std::function<CZuError(const struct stat&)>& check)
{
    // A stopped run settled by a recall leaves a new file at the path: it is stubbed in a second round.
    for (int round = 0; round < 2; ++round)
    {
        CHsmOpenStub stub;
        CZuError error = stub.Open(path, true);
        if (error.IsError())
            return error.Push(FXLOC);
        CHsmLease lease;
        error = lease.Take(stub.File(), stub.Status(), true, path);
        if (error.IsError())
            return error.Push(FXLOC, "[%s] is not stubbed", path.c_str());
        if (check && (error = check(stub.Status())).IsError())
            return error;
        CHsmStep::Reached("stub-leased");
        bool bAgain = false;
        error = StubOpenFile(stub, lease, fields, bAgain);
        if (error.IsError() || !bAgain)
            return error;
    }
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "[%s] is not stubbed: it changed while a stopped run was settled",
                                   path.c_str());
}

namespace
{
// Whether the open file shows no sign of a stub that its reader can see: no stub data, no tag of
// a recall that stopped, and no seal of its inode. False when the stub data cannot be read, or the
// seal cannot be read for another reason than that the user may not: a user who may not read the
// agent's seals recalls nothing by a seal (the recall reads it the same way), so a file without
// stub data and without a tag is no stub to that user.
bool ShowsNoStub(const CHsmOpenStub& file)
{
    const struct stat& st = file.Status();
    std::string blob;
    ReparseData data;
    int errnum = 0;
    if (KJHSMStubData::ReadAttribute(file.File(), blob, data, errnum) || errnum != 0 || CHsmExchangedRecall::Tagged(file))
        return false;
    CHsmSeal seal;
    bool bSealed = false;
    const CZuError error = CHsmSeal::Read(CHsmVolume::IdentityOf(file.File(), st), uint64_t(st.st_dev), uint64_t(st.st_ino), seal, bSealed);
    if (error.IsError())
        return FXErrorUtil::GetErrNo(error) == EACCES || FXErrorUtil::GetErrNo(error) == EPERM;
    return !bSealed;
}

// Recalls the open stub (CHsmStubMaker::Recall).
CZuError RecallOpen(CHsmOpenStub& stub, std::string* pStays)
{
    const std::string& path = stub.Path();
    CZuError error;
    // A file without stub data, without a seal and without the tag of a stopped recall is no stub
    // for whoever asks: said before anything that needs more than reading the file (the lease, or
    // a look at the other processes, which a user may not be allowed). The other runs are kept out
    // by the file's lock meanwhile.
    if (ShowsNoStub(stub))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotAReparsePoint, "[%s] is not a stub", path.c_str());
    CHsmLease lease;
    error = lease.Take(stub.File(), stub.Status(), false, path);
    if (error.IsError())
        return error.Push(FXLOC, "[%s] is not recalled and stays as it is", path.c_str());
    CHsmStep::Reached("recall-leased");
    const struct stat& st = stub.Status();
    CHsmSeal seal;
    bool bFound = false;
    error = CHsmSeal::Read(CHsmVolume::IdentityOf(stub.File(), st), uint64_t(st.st_dev), uint64_t(st.st_ino), seal, bFound);
    if (!error.IsError() && bFound && seal.layout >= CHsmSeal::eLayoutContent && seal.state == CHsmSeal::eStubbing)
    {
        CHsmStoppedStubbing::EOutcome outcome = CHsmStoppedStubbing::eEarlierFile;
        error = CHsmStoppedStubbing::Settle(stub, seal, lease, outcome);
        if (error.IsError())
            return error.Push(FXLOC);
        if (outcome != CHsmStoppedStubbing::eEarlierFile)
            return CZuError::Success();
    }
    // The mark is the file owner's to write: only a file the seal records as the one the archive
    // copy was made of gets its data, and a refusal tells nothing of any archive copy.
    std::string blob, why;
    ReparseData data;
    int errnum = 0;
    if (!KJHSMStubData::ReadAttribute(stub.File(), blob, data, errnum))
    {
        if (errnum != 0)
            return FXErrorUtil::ErrorErrNo(FXLOC, errnum, "Cannot read the stub data of [%s]", path.c_str());
        // A stub whose stub data was taken away is recalled from its seal.
        if (!bFound || !KJHSMStubIdentity::MatchesSealAlone(stub.File(), st, seal))
        {
            // A recall stopped once it had exchanged the recalled file with the stub is settled.
            bool bStopped = false;
            error = CHsmExchangedRecall::Settle(stub, bStopped, pStays);
            if (error.IsError() || bStopped)
                return error;
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotAReparsePoint, "[%s] is not a stub", path.c_str());
        }
        data.archiveRef1 = seal.ref1;
        data.archiveRef2 = seal.ref2;
        data.archiveRef3 = seal.ref3;
        data.originalSize = seal.size;
        data.originalMTime = int64_t(seal.mtime.tv_sec);
        data.mtimeNsec = int64_t(seal.mtime.tv_nsec);
    }
    else if (KJHSMStubIdentity::Check(stub.File(), data, st, why, &seal) != KJHSMStubIdentity::eMatches)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "[%s] is not recalled: %s. The file keeps what it holds, and the "
                                       "archive store keeps what it holds", path.c_str(), why.c_str());
    // A recall gives the data to the file's owner: a stub given to another owner since (only the
    // administrator can) is still a stub, but its data goes to no one but the owner it had.
    // The refusal names no owner: the stub's is not the file owner's to learn. A seal of the first
    // layout records no owner (it matches no file either).
    if (seal.layout >= CHsmSeal::eLayoutChangeTime && seal.owner != int64_t(st.st_uid))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "[%s] is not recalled: the file's owner is not the stub's owner. "
                                       "It stays as it is, and the archive store keeps what it holds", path.c_str());

    const struct timespec times[2] = {st.st_atim, {time_t(data.originalMTime), long(data.mtimeNsec)}};
    const std::string copySum = seal.layout >= CHsmSeal::eLayoutContent ? seal.copySum : std::string();
    error = CHsmRecallFile::Recall(stub, CHsmStubMaker::ArchiveCopy(data), data.originalSize, copySum, times, lease);
    // A recall that failed once the stub lost its last name (a user renamed the recalled file
    // meanwhile) leaves no seal of an inode without a name either.
    CHsmRecallFile::UnsealIfGone(stub, pStays);
    if (error.IsError())
        return error.Push(FXLOC);
    // The stub's cache entry follows the data to the new file.
    std::string cacheRoot;
    struct stat recalled;
    if (getStubCacheInfo(std::string(), nullptr, &cacheRoot) && !cacheRoot.empty() &&
        fstatat(stub.Folder(), stub.Name().c_str(), &recalled, AT_SYMLINK_NOFOLLOW) == 0)
        FXErrorUtil::Ignore(KJHSMStubCache::FollowRecall(cacheRoot, stub.File(), st, recalled), FXLOC,
                            "the file is recalled; without a cache entry it is archived again before it is stubbed again");
    CHsmStep::Reached("recall-unsealed");
    return CZuError::Success();
}
}  // namespace

CZuError CHsmStubMaker::Recall(const std::string& path, std::string* pStays)
{
    std::string partner;
    {
        CHsmOpenStub stub;
        CZuError error = stub.Open(path, false);
        if (!error.IsError())
            error = CHsmExchangedRecall::PartnerOf(stub, partner);
        if (error.IsError())
            return error.Push(FXLOC);
        if (partner.empty())
            return RecallOpen(stub, pStays);
    }
    // A file under a stopped recall's temporary name: the recall of the file it stands for (never
    // itself under such a name) settles it.
    return Recall(partner, pStays);
}

// Opens the stub at path, reached from "/" without following a link on the way as stub and recall
// reach it, with its status and stub data; a file that is no stub, or no longer matches its stub
// data, is refused.
static CZuError OpenStubOf(const std::string& path, auto_handle& fd, struct stat& st, std::string& blob)
{
    auto_handle folder;
    std::string name;
    CZuError error = CHsmOpenStub::OpenFolderOf(path, folder, name);
    if (error.IsError())
        return error.Push(FXLOC);
    fd.reset(openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.is_valid())
        return CHsmOpenStub::OpenRefused(folder.get(), name, path, errno, false);
    if (fstat(fd.get(), &st) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot examine [%s]", path.c_str());
    if (!S_ISREG(st.st_mode))
        return CHsmOpenStub::NotARegularFile(path, st);
    KJHSMStubIdentity::EState state = KJHSMStubIdentity::eNoMark;
    std::string why;
    ReparseData data;
    error = KJHSMStubIdentity::OfOpenFile(fd.get(), st, state, blob, data, why);
    if (error.IsError())
        return error.Push(FXLOC);
    if (state == KJHSMStubIdentity::eNoMark)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotAReparsePoint, "[%s] is not a stub", path.c_str());
    if (state == KJHSMStubIdentity::eDiffers)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "[%s] is no stub any more: %s", path.c_str(), why.c_str());
    return CZuError::Success();
}

CZuError CHsmStubMaker::CheckStub(const std::string& path)
{
    auto_handle fd;
    struct stat st;
    std::string blob;
    return OpenStubOf(path, fd, st, blob);
}

CZuError CHsmStubMaker::MakeCacheEntry(const std::string& path, const std::string& cacheRoot, bool bAtOffset1000,
                                       std::string& entry)
{
    if (cacheRoot.empty() || cacheRoot[0] != '/')
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "The stub cache root [%s] is not an absolute path", cacheRoot.c_str());
    auto_handle fd;
    struct stat st;
    std::string blob;
    CZuError error = OpenStubOf(path, fd, st, blob);
    if (error.IsError())
        return error.Push(FXLOC);

    error = KJHSMStubCache::EntryOf(cacheRoot, fd.get(), st, entry);
    // No other account may put a link on the way to the entry.
    if (!error.IsError())
        error = KJHSMStubCache::CheckEntryFolder(entry);
    if (error.IsError())
        return error.Push(FXLOC);
    std::string entryFolder, entryName;
    error = FXPath::SplitParentPath(entry, entryFolder, entryName);
    if (!error.IsError())
        error = FXFile::CreateFoldersIteratively(entryFolder);
    if (error.IsError())
        return error.Push(FXLOC);
    const std::string content = (bAtOffset1000 ? std::string(1000, '#') : std::string()) + blob;
    error = CAtomicFileWriter::WriteWholeFile(entry, content, 0600);
    if (error.IsError())
        return error.Push(FXLOC);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (utimensat(AT_FDCWD, entry.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot set the times of [%s]", entry.c_str());
    return CZuError::Success();
}
