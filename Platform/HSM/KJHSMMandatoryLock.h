#pragma once
#include <sys/stat.h>

#include <string>

// Mandatory locks, as the HSM library sees them. Current kernels no longer enforce mandatory
// locking, so the stand-in tells it the way the kernel used to mark it: the file's mode has
// set-group-id without group execute, and a lock is held on the file (a line of the kernel's
// lock table /proc/locks names its device and inode).
class KJHSMMandatoryLock
{
public:
    // Whether the lock table lists a lock on that device and inode; false also when it cannot be
    // read.
    static bool IsListedInLockTable(dev_t device, ino_t inode);
    // Whether the mode carries the mandatory-lock marking.
    static bool HasMandatoryMarking(mode_t mode) { return (mode & S_ISGID) != 0 && (mode & S_IXGRP) == 0; }
};

// 1 when the file that the status record describes has a mandatory lock, 0 otherwise (the path
// names it for the caller's messages only).
int kjhsmIsMandLocked(const char* path, const struct stat* status);
