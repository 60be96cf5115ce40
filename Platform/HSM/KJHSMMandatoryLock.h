#pragma once
#include <sys/stat.h>

#include <string>

#include "Base/CZuError.h"

// Mandatory locks, as the HSM library sees them. Current kernels no longer enforce mandatory
// locking, so the stand-in tells it the way the kernel used to mark it: the file's mode has
// set-group-id without group execute, and a lock is held on the file (a line of the kernel's
// lock table /proc/locks names its device and inode).
class KJHSMMandatoryLock
{
public:
    // Whether the lock table lists a lock on that device and inode; the read's error when the
    // table cannot be read (nothing is known then).
    static CZuError IsListedInLockTable(dev_t device, ino_t inode, bool& bListed);
    // Tests: reads this file as the lock table instead of /proc/locks (nullptr: /proc/locks again).
    static void SetLockTableForTest(const char* pszPath);
    // Whether the mode carries the mandatory-lock marking.
    static bool HasMandatoryMarking(mode_t mode) { return (mode & S_ISGID) != 0 && (mode & S_IXGRP) == 0; }
};

// 1 when the file that the status record describes has a mandatory lock, 0 when it has none, -1
// when that cannot be told (a marked file and a lock table that cannot be read: logged with the
// path and the cause; a caller keeps such a file as if it were locked).
int kjhsmIsMandLocked(const char* path, const struct stat* status);
