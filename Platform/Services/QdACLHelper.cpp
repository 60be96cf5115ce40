/*
 * Probes for user extended attributes by reading one and judging the error.
 */
#include "Platform/Services/QdACLHelper.h"

#include <sys/xattr.h>

#include <cerrno>

namespace QdACL
{
std::shared_ptr<Helper> Helper::getInstance(int type) { return std::make_shared<Helper>(type); }

int Helper::isUserXattrSupported(const std::string& path) const
{
    char value[1];
    if (lgetxattr(path.c_str(), "user.skerro.probe", value, sizeof(value)) >= 0)
        return 1;
    // ERANGE means the attribute exists but exceeds the one-byte buffer.
    return (errno == ENODATA || errno == ERANGE) ? 1 : 0;
}
}  // namespace QdACL
