#include "Platform/HSM/CHsmRecallTag.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstdlib>

#include "Base/FXErrorUtil.h"
#include "Platform/HSM/CHsmVolume.h"

namespace
{
// A tag is at most a volume identity (40 characters), "_" and a 64-bit inode number.
const size_t kMaxTag = 96;
const size_t kMaxInodeDigits = 20;
}  // namespace

std::string CHsmRecallTag::Of(int fd, const struct stat& status)
{
    return CHsmVolume::IdentityOf(fd, status) + "_" + std::to_string((unsigned long long)status.st_ino);
}

uint64_t CHsmRecallTag::Parse(const char* value, ssize_t length, const std::string& volume, uint64_t device)
{
    if (length <= 0)
        return 0;
    const std::string tag(value, size_t(length));
    const size_t split = tag.rfind('_');
    if (split == std::string::npos || split + 1 >= tag.size() || tag.size() - split - 1 > kMaxInodeDigits ||
        tag.find_first_not_of("0123456789", split + 1) != std::string::npos)
        return 0;
    const std::string named = tag.substr(0, split);
    if (named != volume && named != std::to_string((unsigned long long)device))
        return 0;
    errno = 0;
    const unsigned long long inode = strtoull(tag.c_str() + split + 1, nullptr, 10);
    return errno == 0 ? uint64_t(inode) : 0;
}

uint64_t CHsmRecallTag::InodeNamed(int fd, const struct stat& status)
{
    char value[kMaxTag];
    const ssize_t length = fgetxattr(fd, kAttribute, value, sizeof(value));
    return Parse(value, length, CHsmVolume::IdentityOf(fd, status), uint64_t(status.st_dev));
}

uint64_t CHsmRecallTag::InodeNamedAt(int folder, const std::string& name, const std::string& volume, uint64_t device)
{
    // Read by name through the folder's descriptor: the file is not opened (no lease of another
    // run is broken, no access time moves) and a link is not followed.
    const std::string path = "/proc/self/fd/" + std::to_string(folder) + "/" + name;
    char value[kMaxTag];
    const ssize_t length = lgetxattr(path.c_str(), kAttribute, value, sizeof(value));
    return Parse(value, length, volume, device);
}

void CHsmRecallTag::Remove(int fd, const std::string& path)
{
    if (fremovexattr(fd, kAttribute) != 0 && errno != ENODATA)
        FXErrorUtil::Ignore(FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot untag [%s]", path.c_str()), FXLOC,
                            "the recalled file is in place; the tag only marks a file a recall made");
}
