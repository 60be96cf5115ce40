#include "Platform/HSM/CHsmStubMaker.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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
#include "Platform/HSM/CHsmStateFile.h"
#include "Platform/HSM/KJHSMStubCache.h"
#include "Platform/HSM/KJHSMStubData.h"
#include "Platform/HSM/KJHSMStubIdentity.h"
#include "Platform/Services/CServiceIdentity.h"

namespace
{
std::mutex g_hookLock;
CHsmStubMaker::Hook g_beforeRelease;

// Opens a regular file for writing, never through a link and never waiting.
CZuError OpenRegularFile(const std::string& path, int flags, auto_handle& fd, struct stat& st)
{
    fd.reset(open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot open [%s]", path.c_str());
    if (fstat(fd.get(), &st) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot examine [%s]", path.c_str());
    if (!S_ISREG(st.st_mode))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "[%s] is not a regular file", path.c_str());
    return CZuError::Success();
}

// Opens the file for writing and takes its exclusive lock without waiting (a user's own lock of
// the file must not hold a stubbing run up); st is its status under the lock.
CZuError OpenAndLock(const std::string& path, auto_handle& fd, struct stat& st)
{
    CZuError error = OpenRegularFile(path, O_RDWR, fd, st);
    if (error.IsError())
        return error.Push(FXLOC);
    if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
    {
        if (errno == EWOULDBLOCK)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kSharingViolation, "[%s] is being stubbed or recalled by another run; it is left to "
                                           "that run", path.c_str());
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot lock [%s]", path.c_str());
    }
    if (fstat(fd.get(), &st) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot examine [%s]", path.c_str());
    return CZuError::Success();
}

// Opens the file (to change it: OpenAndLock; else for reading) and reads what its stub mark says
// of it (KJHSMStubIdentity::OfOpenFile).
CZuError OpenAndIdentify(const std::string& path, bool bToChange, auto_handle& fd, struct stat& st,
                         KJHSMStubIdentity::EState& state, std::string& blob, ReparseData& data, std::string& why)
{
    CZuError error = bToChange ? OpenAndLock(path, fd, st) : OpenRegularFile(path, O_RDONLY, fd, st);
    if (error.IsError())
        return error.Push(FXLOC);
    error = KJHSMStubIdentity::OfOpenFile(fd.get(), st, state, blob, data, why);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError RestoreTimes(int fd, const struct stat& st, const std::string& path)
{
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (futimens(fd, times) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot restore the times of [%s]", path.c_str());
    return CZuError::Success();
}

CZuError WriteAll(int fd, const void* data, size_t size, off_t offset, const std::string& path)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0)
    {
        const ssize_t n = pwrite(fd, p, size, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot write [%s]", path.c_str());
        p += n;
        size -= size_t(n);
        offset += n;
    }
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
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "[%s] changed while it was being stubbed (%s); it is not stubbed "
                                       "and keeps its data", path.c_str(), what);
    return CZuError::Success();
}

// Copies the data of the archive copy (open) into the file, in place of what the file holds, and
// makes it durable.
CZuError CopyInto(int fd, int source, const std::string& copy, const std::string& path)
{
    if (ftruncate(fd, 0) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot recall [%s]", path.c_str());
    std::vector<char> buffer(size_t(1) << 16);
    off_t offset = 0;
    for (;;)
    {
        const ssize_t got = pread(source, buffer.data(), buffer.size(), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot read [%s]", copy.c_str());
        if (got == 0)
            break;
        CZuError error = WriteAll(fd, buffer.data(), size_t(got), offset, path);
        if (error.IsError())
            return error.Push(FXLOC);
        offset += got;
    }
    if (fsync(fd) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot sync [%s]", path.c_str());
    return CZuError::Success();
}

// Releases the data of a file whose mark is set: the file becomes sparse with its size, its blob
// at its start when it fits, and the times of st.
CZuError ReleaseData(int fd, const struct stat& st, const std::string& blob, const std::string& path)
{
    if (ftruncate(fd, 0) != 0 || ftruncate(fd, st.st_size) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot release the data of [%s]", path.c_str());
    if (off_t(blob.size()) <= st.st_size)
    {
        CZuError error = WriteAll(fd, blob.data(), blob.size(), 0, path);
        if (error.IsError())
            return error.Push(FXLOC);
    }
    if (fsync(fd) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot sync [%s]", path.c_str());
    CZuError error = RestoreTimes(fd, st, path);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

// Releases the data (as ReleaseData) and seals the stub as it is then.
CZuError ReleaseAndSeal(int fd, const struct stat& st, const std::string& blob, const ReparseData& data,
                        const std::string& path)
{
    CZuError error = ReleaseData(fd, st, blob, path);
    if (error.IsError())
        return error.Push(FXLOC);
    struct stat sealed;
    if (fstat(fd, &sealed) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot examine [%s]", path.c_str());
    error = KJHSMStubIdentity::Seal(data, sealed);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError OpenArchiveCopy(const std::string& copy, auto_handle& source, struct stat& status)
{
    CServiceIdentity identity;
    return FXFile::OpenForReading(copy, FXFile::eReadCollectFile, source, status);
}

void DropArchiveCopy(const std::string& copy)
{
    CServiceIdentity identity;
    FXErrorUtil::Ignore(FXFile::RemoveFile(copy), FXLOC, "the file keeps its data: its archive copy is not needed");
}

// A stubbing run that failed after the mark was set: the file gets its data back from the archive
// copy and loses its mark, and the copy goes. If that fails too, the copy stays and the error says
// where the data is.
CZuError GiveDataBack(int fd, const struct stat& st, const std::string& copy, const std::string& path, CZuError cause)
{
    auto_handle source;
    struct stat copyStatus;
    CZuError error = OpenArchiveCopy(copy, source, copyStatus);
    if (!error.IsError())
        error = CopyInto(fd, source.get(), copy, path);
    if (!error.IsError() && fremovexattr(fd, KJHSMStubData::kAttributeName) != 0 && errno != ENODATA)
        error = FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot unmark [%s]", path.c_str());
    if (!error.IsError())
        error = RestoreTimes(fd, st, path);
    if (error.IsError())
        return cause.Push(FXLOC, "[%s] is not stubbed, and its data could not be put back (%s): it is kept in the "
                          "archive copy [%s]", path.c_str(), error.AsString(eErrorOutputText).c_str(), copy.c_str());
    DropArchiveCopy(copy);
    return cause.Push(FXLOC, "[%s] is not stubbed and keeps its data", path.c_str());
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
    auto_handle fd;
    struct stat st;
    KJHSMStubIdentity::EState state = KJHSMStubIdentity::eNoMark;
    std::string existing, why;
    ReparseData current;
    CZuError error = OpenAndIdentify(path, true, fd, st, state, existing, current, why);
    if (error.IsError())
        return error.Push(FXLOC);
    if (state == KJHSMStubIdentity::eMatches)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAlreadyExists, "[%s] is a stub already", path.c_str());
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
    const std::string copy = ArchiveCopy(data);
    {
        CServiceIdentity identity;
        error = CAgentHome::EnsureFolder(ArchiveFolder());
        if (!error.IsError() && FXPath::DoesPathExist(copy))
            error = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAlreadyExists, "The archive copy [%s] exists already", copy.c_str());
        if (error.IsError())
            return error.Push(FXLOC);
        CAtomicFileWriter writer(copy, 0600);
        error = writer.Open();
        if (!error.IsError())
            error = writer.CopyFrom(fd.get(), path);
        if (!error.IsError())
            error = writer.Commit();
        if (error.IsError())
            return error.Push(FXLOC, "Cannot keep the data of [%s]", path.c_str());
    }
    {
        Hook hook;
        {
            std::lock_guard<std::mutex> guard(g_hookLock);
            hook = g_beforeRelease;
        }
        if (hook)
            hook(path);
    }

    // The copy holds all of the data only if nothing changed the file meanwhile.
    error = Unchanged(fd.get(), st, true, path);
    if (error.IsError())
    {
        DropArchiveCopy(copy);
        return error.Push(FXLOC);
    }
    // The attribute makes the file a stub; only then is its data released.
    if (fsetxattr(fd.get(), KJHSMStubData::kAttributeName, blob.data(), blob.size(), 0) != 0)
    {
        const int errnum = errno;
        DropArchiveCopy(copy);
        return FXErrorUtil::ErrorErrNo(FXLOC, errnum, "Cannot mark [%s] as a stub", path.c_str());
    }
    // Setting the mark moved the change time; nothing else may have changed.
    error = Unchanged(fd.get(), st, false, path);
    if (error.IsError())
    {
        if (fremovexattr(fd.get(), KJHSMStubData::kAttributeName) != 0)
            LOG(0, "Cannot unmark [%s]: %s; without a seal its stub data matches nothing", path.c_str(), strerror(errno));
        DropArchiveCopy(copy);
        return error.Push(FXLOC);
    }
    error = ReleaseAndSeal(fd.get(), st, blob, data, path);
    if (error.IsError())
        return GiveDataBack(fd.get(), st, copy, path, error.Push(FXLOC));
    return CZuError::Success();
}

CZuError CHsmStubMaker::Recall(const std::string& path)
{
    auto_handle fd;
    struct stat st;
    KJHSMStubIdentity::EState state = KJHSMStubIdentity::eNoMark;
    std::string blob, why;
    ReparseData data;
    CZuError error = OpenAndIdentify(path, true, fd, st, state, blob, data, why);
    if (error.IsError())
        return error.Push(FXLOC);
    if (state == KJHSMStubIdentity::eNoMark)
        return FXErrorUtil::ErrorErrNo(FXLOC, ENODATA, "[%s] is not a stub", path.c_str());
    // The mark is the file owner's to write: only a file the seal records as the one the archive
    // copy was made of gets its data, and a refusal tells nothing of any archive copy.
    if (state == KJHSMStubIdentity::eDiffers)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "[%s] is not recalled: %s. The file keeps what it holds, and the "
                                       "archive store keeps what it holds", path.c_str(), why.c_str());
    const std::string copy = ArchiveCopy(data);

    auto_handle source;
    struct stat copyStatus;
    error = OpenArchiveCopy(copy, source, copyStatus);
    if (error.IsError())
        return error.Push(FXLOC, "The archived data of [%s] cannot be read", path.c_str());
    if (int64_t(copyStatus.st_size) != data.originalSize)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "[%s] is not recalled: its archive copy is not as long as the stub; "
                                       "the stub is left as it is", path.c_str());

    error = CopyInto(fd.get(), source.get(), copy, path);
    if (error.IsError())
    {
        // Half a recall is no file: the stub is made again as it was, so that a recall can be
        // tried again.
        CZuError restub = ReleaseAndSeal(fd.get(), st, blob, data, path);
        if (restub.IsError())
            return error.Push(FXLOC, "[%s] is half recalled and could not be made a stub again (%s); its data is in "
                              "[%s]", path.c_str(), restub.AsString(eErrorOutputText).c_str(), copy.c_str());
        return error.Push(FXLOC, "[%s] is not recalled and stays a stub", path.c_str());
    }
    // The data is back: only now is the file no stub any more.
    if (fremovexattr(fd.get(), KJHSMStubData::kAttributeName) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot unmark the stub [%s]", path.c_str());
    error = RestoreTimes(fd.get(), st, path);
    if (error.IsError())
        return error.Push(FXLOC);
    FXErrorUtil::Ignore(KJHSMStubIdentity::Unseal(st), FXLOC, "a seal without its stub data matches no file");
    return CZuError::Success();
}

CZuError CHsmStubMaker::MakeCacheEntry(const std::string& path, const std::string& cacheRoot, bool bAtOffset1000,
                                       std::string& entry)
{
    if (cacheRoot.empty() || cacheRoot[0] != '/')
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "The stub cache root [%s] is not an absolute path", cacheRoot.c_str());
    auto_handle fd;
    struct stat st;
    KJHSMStubIdentity::EState state = KJHSMStubIdentity::eNoMark;
    std::string blob, why;
    ReparseData data;
    CZuError error = OpenAndIdentify(path, false, fd, st, state, blob, data, why);
    if (error.IsError())
        return error.Push(FXLOC);
    if (state == KJHSMStubIdentity::eNoMark)
        return FXErrorUtil::ErrorErrNo(FXLOC, ENODATA, "[%s] is not a stub", path.c_str());
    if (state == KJHSMStubIdentity::eDiffers)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "[%s] is no stub any more: %s", path.c_str(), why.c_str());

    entry = KJHSMStubCache::EntryName(cacheRoot, st.st_dev, st.st_ino);
    std::string folder, name;
    error = FXPath::SplitParentPath(entry, folder, name);
    if (!error.IsError())
        error = FXFile::CreateFoldersIteratively(folder);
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
