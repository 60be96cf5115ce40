#include "Platform/HSM/CHsmOpenFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Base/FXFile.h"
#include "Base/FXString.h"
#include "Base/auto_handle.h"
#include "Platform/HSM/CHsmInodeLock.h"
#include "Platform/HSM/CHsmLeaseSignal.h"

namespace
{
bool IsNumber(const char* name)
{
    if (!*name)
        return false;
    for (const char* p = name; *p; ++p)
        if (*p < '0' || *p > '9')
            return false;
    return true;
}

// Calls f with each entry of a folder (without "." and ".."); f answers true to stop. False with
// errno when the folder cannot be listed.
template <typename F>
bool ForEachEntry(const std::string& folder, F f)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return false;
    while (struct dirent* entry = readdir(dir))
    {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        if (f(entry->d_name))
            break;
    }
    closedir(dir);
    return true;
}

// A process that ended while it was looked at holds nothing; any other failure to look means its
// files are unknown.
bool ProcessGone(int errnum) { return errnum == ENOENT || errnum == ESRCH; }

// 1 when a descriptor of the process is the file, 0 when none is, -1 with errnum when the
// descriptors cannot be looked through.
int HasDescriptorOf(const std::string& pidFolder, dev_t device, ino_t inode, int& errnum)
{
    bool found = false;
    if (!ForEachEntry(pidFolder + "/fd", [&](const char* name) {
            struct stat st;
            const std::string link = pidFolder + "/fd/" + name;
            if (stat(link.c_str(), &st) == 0 && st.st_dev == device && st.st_ino == inode)
                found = true;
            return found;
        }))
    {
        if (ProcessGone(errno))
            return 0;
        errnum = errno;
        return -1;
    }
    return found ? 1 : 0;
}

// 1 when a mapping of the process is the file, else 0. A process whose descriptors could be seen
// but whose mappings cannot (a process that shields its memory map even from root) is judged by
// its descriptors: a file written through is open on a descriptor.
int HasMappingOf(const std::string& pidFolder, dev_t device, ino_t inode)
{
    std::string text;
    if (FXFile::ReadWholeFile(pidFolder + "/maps", text, FXFile::eReadSmallFile).IsError())
        return 0;
    // "<from>-<to> <perms> <offset> <major>:<minor> <inode> [<path>]", device numbers in hex.
    for (const std::string& line : FXString::Split(text, "\n", FXString::kSplitSkipEmpty))
    {
        const std::vector<std::string> fields = FXString::Split(line, " ", FXString::kSplitSkipEmpty);
        if (fields.size() < 5)
            continue;
        const size_t colon = fields[3].find(':');
        if (colon == std::string::npos)
            continue;
        const unsigned long major = strtoul(fields[3].substr(0, colon).c_str(), nullptr, 16);
        const unsigned long minor = strtoul(fields[3].substr(colon + 1).c_str(), nullptr, 16);
        const unsigned long long mappedInode = strtoull(fields[4].c_str(), nullptr, 10);
        if (mappedInode == (unsigned long long)inode && major == major(device) && minor == minor(device))
            return 1;
    }
    return 0;
}
}  // namespace

int CHsmOpenFiles::Probe(const std::string& path, const struct stat& st, int& errnum)
{
    const int byLease = ProbeByLease(path, st, errnum);
    if (byLease != kNoLease)
        return byLease;
    errnum = 0;
    return ProbeByProcfs(st.st_dev, st.st_ino, &errnum);
}

int CHsmOpenFiles::ProbeByLease(const std::string& path, const struct stat& st, int& errnum)
{
    errnum = 0;
    // Not while this process removes the same file through another path (its descriptor and
    // lease would answer "open" here, and this look would break that lease).
    CHsmInodeLock own(st.st_dev, st.st_ino);
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    auto_handle fd(open(path.c_str(), flags | O_NOATIME));
    if (fd.get() < 0 && errno == EPERM)
        fd.reset(open(path.c_str(), flags));
    if (fd.get() < 0)
    {
        // Another holder's lease makes a non-blocking open fail: it has the file open.
        if (errno == EWOULDBLOCK)
            return 1;
        errnum = errno;
        return -1;
    }
    struct stat opened;
    if (fstat(fd.get(), &opened) != 0)
    {
        errnum = errno;
        return -1;
    }
    if (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino)
    {
        errnum = ESTALE;
        return -1;
    }
    // An opener that comes along while the lease is held must not end this process.
    CHsmLeaseSignal signal;
    if (fcntl(fd.get(), F_SETLEASE, F_WRLCK) == 0)
    {
        // Given back at once (closing the descriptor would give it back as well).
        fcntl(fd.get(), F_SETLEASE, F_UNLCK);
        return 0;
    }
    if (errno == EAGAIN || errno == EBUSY)
        return 1;
    return kNoLease;
}

int CHsmOpenFiles::ProbeByProcfs(dev_t device, ino_t inode, int* errnum, bool bOthersOnly)
{
    const std::string self = std::to_string(getpid());
    // Why some process could not be looked into (0: every one could).
    int why = 0;
    // A proc file system that hides other users' processes (hidepid) does not even list process
    // 1 to them: what is listed is then not every process.
    if (access("/proc/1", F_OK) != 0)
        why = errno == ENOENT ? EACCES : errno;
    bool found = false;
    if (why == 0 && !ForEachEntry("/proc", [&](const char* name) {
            if (!IsNumber(name) || (bOthersOnly && self == name))
                return false;
            const std::string pidFolder = std::string("/proc/") + name;
            int failed = 0;
            const int descriptor = HasDescriptorOf(pidFolder, device, inode, failed);
            if (descriptor < 0)
                why = failed;
            else
                found = descriptor == 1 || HasMappingOf(pidFolder, device, inode) == 1;
            // A process that cannot be looked into does not end the look: another may still show
            // the file open.
            return found;
        }))
        why = errno;
    if (found)
        return 1;
    if (why == 0)
        return 0;
    if (errnum)
        *errnum = why;
    return kCannotTell;
}
