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

// The entries of a folder (without "." and ".."); empty when it cannot be listed.
template <typename F>
void ForEachEntry(const std::string& folder, F f)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    while (struct dirent* entry = readdir(dir))
    {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        if (f(entry->d_name))
            break;
    }
    closedir(dir);
}

bool HasDescriptorOf(const std::string& pidFolder, dev_t device, ino_t inode)
{
    bool found = false;
    ForEachEntry(pidFolder + "/fd", [&](const char* name) {
        struct stat st;
        const std::string link = pidFolder + "/fd/" + name;
        if (stat(link.c_str(), &st) == 0 && st.st_dev == device && st.st_ino == inode)
            found = true;
        return found;
    });
    return found;
}

bool HasMappingOf(const std::string& pidFolder, dev_t device, ino_t inode)
{
    std::string text;
    if (FXFile::ReadWholeFile(pidFolder + "/maps", text, FXFile::eReadSmallFile).IsError())
        return false;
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
            return true;
    }
    return false;
}
}  // namespace

int CHsmOpenFiles::Probe(const std::string& path, const struct stat& st, int& errnum)
{
    const int byLease = ProbeByLease(path, st, errnum);
    if (byLease != -2)
        return byLease;
    errnum = 0;
    return ProbeByProcfs(st.st_dev, st.st_ino);
}

int CHsmOpenFiles::ProbeByLease(const std::string& path, const struct stat& st, int& errnum)
{
    errnum = 0;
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
    if (fcntl(fd.get(), F_SETLEASE, F_WRLCK) == 0)
    {
        // Given back at once (closing the descriptor would give it back as well).
        fcntl(fd.get(), F_SETLEASE, F_UNLCK);
        return 0;
    }
    if (errno == EAGAIN || errno == EBUSY)
        return 1;
    return -2;
}

int CHsmOpenFiles::ProbeByProcfs(dev_t device, ino_t inode)
{
    bool found = false;
    ForEachEntry("/proc", [&](const char* name) {
        if (!IsNumber(name))
            return false;
        const std::string pidFolder = std::string("/proc/") + name;
        found = HasDescriptorOf(pidFolder, device, inode) || HasMappingOf(pidFolder, device, inode);
        return found;
    });
    return found ? 1 : 0;
}
