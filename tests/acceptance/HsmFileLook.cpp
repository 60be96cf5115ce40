/*
 * Looks up file attributes, inode numbers and account ids for the acceptance cases, each straight
 * from the system with nothing cached between calls.
 */
#include "HsmFileLook.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>

std::string AttributeOf(const std::string& path, const char* name)
{
    char value[1024];
    const ssize_t length = lgetxattr(path.c_str(), name, value, sizeof(value));
    // A value over 1024 bytes fails with ERANGE and so reads as empty, like a missing one; the
    // explicit length keeps embedded zero bytes.
    return length > 0 ? std::string(value, size_t(length)) : std::string();
}

ino_t InodeOf(const std::string& path)
{
    struct stat status = {};
    // EXPECT_EQ does not return, so after a failed lstat the zeroed status yields inode 0.
    EXPECT_EQ(0, lstat(path.c_str(), &status)) << path;
    return status.st_ino;
}

bool FindTestAccounts(STestAccounts& accounts)
{
    // getpwnam answers in one buffer: each account's ids are taken before the next look-up.
    const passwd* owner = getpwnam("skerrotest");
    if (!owner)
        return false;
    accounts.ownerName = owner->pw_name;
    accounts.ownerUid = owner->pw_uid;
    accounts.ownerGid = owner->pw_gid;
    const passwd* other = getpwnam("skerrotest2");
    // The owner's fields are already filled in when this returns false.
    if (!other)
        return false;
    accounts.otherUid = other->pw_uid;
    return true;
}
