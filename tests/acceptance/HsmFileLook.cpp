#include "HsmFileLook.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>

std::string AttributeOf(const std::string& path, const char* name)
{
    char value[1024];
    const ssize_t length = lgetxattr(path.c_str(), name, value, sizeof(value));
    return length > 0 ? std::string(value, size_t(length)) : std::string();
}

ino_t InodeOf(const std::string& path)
{
    struct stat status = {};
    EXPECT_EQ(0, lstat(path.c_str(), &status)) << path;
    return status.st_ino;
}
