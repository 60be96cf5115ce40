#include "Platform/HSM/CHsmStubMaker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

#include "Base/CAgentHome.h"
#include "Base/CAtomicFileWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/auto_handle.h"
#include "Platform/HSM/CHsmStateFile.h"
#include "Platform/HSM/KJHSMStubCache.h"
#include "Platform/HSM/KJHSMStubData.h"
#include "Platform/Services/CServiceIdentity.h"

namespace
{
// Opens a regular file for writing, never through a link and never waiting.
CZuError OpenRegularFile(const std::string& path, auto_handle& fd, struct stat& st)
{
    fd.reset(open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot open [%s]", path.c_str());
    if (fstat(fd.get(), &st) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot examine [%s]", path.c_str());
    if (!S_ISREG(st.st_mode))
        return FXErrorUtil::ErrorWin32(FXLOC, 13, "[%s] is not a regular file", path.c_str());
    return CZuError::Success();
}

// The stub blob of an open file's attribute; false when it holds none.
bool ReadBlob(int fd, std::string& blob, ReparseData& data)
{
    char buffer[KJHSMStubData::kMaxBytes + 1];
    const ssize_t length = fgetxattr(fd, KJHSMStubData::kAttributeName, buffer, KJHSMStubData::kMaxBytes);
    if (length < 0)
        return false;
    buffer[length] = '\0';
    if (!KJHSMStubData::Parse(buffer, size_t(length) + 1, data))
        return false;
    blob.assign(buffer, size_t(length));
    if (blob.empty() || blob.back() != '\0')
        blob.push_back('\0');
    return true;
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
}  // namespace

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
    CZuError error = OpenRegularFile(path, fd, st);
    if (error.IsError())
        return error.Push(FXLOC);
    std::string existing;
    ReparseData current;
    if (ReadBlob(fd.get(), existing, current))
        return FXErrorUtil::ErrorWin32(FXLOC, 183, "[%s] is a stub already", path.c_str());

    ReparseData data = fields;
    data.originalSize = int64_t(st.st_size);
    data.originalMTime = int64_t(st.st_mtim.tv_sec);
    std::string blob;
    if (!KJHSMStubData::Format(data, blob))
        return FXErrorUtil::ErrorWin32(FXLOC, 87, "The stub data of [%s] cannot be written (a text holds a line "
                                       "feed, or the data is longer than %zu bytes)", path.c_str(), KJHSMStubData::kMaxBytes);

    // The data goes to the archive store first: from here on nothing of it can be lost.
    const std::string copy = ArchiveCopy(data);
    {
        CServiceIdentity identity;
        error = CAgentHome::EnsureFolder(ArchiveFolder());
        if (!error.IsError() && FXPath::DoesPathExist(copy))
            error = FXErrorUtil::ErrorWin32(FXLOC, 183, "The archive copy [%s] exists already", copy.c_str());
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

    // The attribute makes the file a stub; only then is its data released.
    if (fsetxattr(fd.get(), KJHSMStubData::kAttributeName, blob.data(), blob.size(), 0) != 0)
    {
        const int errnum = errno;
        FXErrorUtil::Ignore(FXFile::RemoveFile(copy), FXLOC, "the file keeps its data: its archive copy is not needed");
        return FXErrorUtil::ErrorErrNo(FXLOC, errnum, "Cannot mark [%s] as a stub", path.c_str());
    }
    if (ftruncate(fd.get(), 0) != 0 || ftruncate(fd.get(), st.st_size) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot release the data of [%s]", path.c_str());
    if (off_t(blob.size()) <= st.st_size)
    {
        error = WriteAll(fd.get(), blob.data(), blob.size(), 0, path);
        if (error.IsError())
            return error.Push(FXLOC);
    }
    if (fsync(fd.get()) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot sync [%s]", path.c_str());
    error = RestoreTimes(fd.get(), st, path);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CHsmStubMaker::Recall(const std::string& path)
{
    auto_handle fd;
    struct stat st;
    CZuError error = OpenRegularFile(path, fd, st);
    if (error.IsError())
        return error.Push(FXLOC);
    std::string blob;
    ReparseData data;
    if (!ReadBlob(fd.get(), blob, data))
        return FXErrorUtil::ErrorErrNo(FXLOC, ENODATA, "[%s] is not a stub", path.c_str());

    const std::string copy = ArchiveCopy(data);
    auto_handle source;
    struct stat copyStatus;
    {
        CServiceIdentity identity;
        error = FXFile::OpenForReading(copy, FXFile::eReadCollectFile, source, copyStatus);
    }
    if (error.IsError())
        return error.Push(FXLOC, "The archived data of [%s] cannot be read", path.c_str());
    if (int64_t(copyStatus.st_size) != data.originalSize)
        return FXErrorUtil::ErrorWin32(FXLOC, 13, "The archive copy [%s] holds %lld bytes, the stub names %lld",
                                       copy.c_str(), (long long)copyStatus.st_size, (long long)data.originalSize);

    if (ftruncate(fd.get(), 0) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot recall [%s]", path.c_str());
    std::vector<char> buffer(size_t(1) << 16);
    off_t offset = 0;
    for (;;)
    {
        const ssize_t got = read(source.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot read [%s]", copy.c_str());
        if (got == 0)
            break;
        error = WriteAll(fd.get(), buffer.data(), size_t(got), offset, path);
        if (error.IsError())
            return error.Push(FXLOC);
        offset += got;
    }
    if (fsync(fd.get()) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot sync [%s]", path.c_str());
    // The data is back: only now is the file no stub any more.
    if (fremovexattr(fd.get(), KJHSMStubData::kAttributeName) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot unmark the stub [%s]", path.c_str());
    error = RestoreTimes(fd.get(), st, path);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CHsmStubMaker::MakeCacheEntry(const std::string& path, const std::string& cacheRoot, bool bAtOffset1000,
                                       std::string& entry)
{
    if (cacheRoot.empty() || cacheRoot[0] != '/')
        return FXErrorUtil::ErrorWin32(FXLOC, 87, "The stub cache root [%s] is not an absolute path", cacheRoot.c_str());
    auto_handle fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot examine [%s]", path.c_str());
    std::string blob;
    ReparseData data;
    if (!S_ISREG(st.st_mode) || !ReadBlob(fd.get(), blob, data))
        return FXErrorUtil::ErrorErrNo(FXLOC, ENODATA, "[%s] is not a stub", path.c_str());

    entry = KJHSMStubCache::EntryName(cacheRoot, st.st_dev, st.st_ino);
    std::string folder, name;
    CZuError error = FXPath::SplitParentPath(entry, folder, name);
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
