#pragma once
#include <sys/types.h>

#include <string>

// What the HSM acceptance cases look at in a file of the tree.

// The value of the extended attribute of what is at the path (a link itself, never followed);
// empty when it has none.
std::string AttributeOf(const std::string& path, const char* name);
// The inode number of what is at the path (a link itself); a test failure when nothing is there.
ino_t InodeOf(const std::string& path);

// The test accounts skerrotest (the owner) and skerrotest2 (another account).
struct STestAccounts
{
    std::string ownerName;
    uid_t ownerUid = 0;
    gid_t ownerGid = 0;
    uid_t otherUid = 0;
};
// Looks both accounts up; false when either is missing (the case is skipped then).
bool FindTestAccounts(STestAccounts& accounts);
