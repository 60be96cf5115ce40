/*
 * Decides whether a file counts as mandatorily locked, from its mode bits and the kernel's lock
 * table. The mode is tested first, and only a marked regular file causes the table to be read and
 * searched for its device and inode. A table that cannot be read stays distinct from "no lock" all
 * the way to the caller.
 */
#include "Platform/HSM/KJHSMMandatoryLock.h"

#include <sys/sysmacros.h>

#include <atomic>
#include <cstdlib>

#include "Base/CLogWriter.h"
#include "Base/FXFile.h"
#include "Base/FXString.h"

namespace
{
// Atomic, since a test may set it while other threads look up locks; the pointed-to text is not
// copied and must outlive its use.
std::atomic<const char*> g_pszLockTableForTest{nullptr};
}  // namespace

void KJHSMMandatoryLock::SetLockTableForTest(const char* pszPath)
{
    g_pszLockTableForTest = pszPath;
}

CZuError KJHSMMandatoryLock::IsListedInLockTable(dev_t device, ino_t inode, bool& bListed)
{
    bListed = false;
    const char* pszForTest = g_pszLockTableForTest;
    std::string text;
    CZuError error = FXFile::ReadWholeFile(pszForTest ? pszForTest : "/proc/locks", text, FXFile::eReadSmallFile);
    if (error.IsError())
        return error;
    // "1: POSIX  ADVISORY  WRITE 4711 08:02:1234567 0 EOF": the lock's file is the field
    // "<major>:<minor>:<inode>", device numbers in hex, the inode in decimal.
    for (const std::string& line : FXString::Split(text, "\n", FXString::kSplitSkipEmpty))
    {
        // Every field is tried, so the column does not matter: the line of a waiting lock has an
        // extra "->" before the type.
        for (const std::string& field : FXString::Split(line, " ", FXString::kSplitSkipEmpty))
        {
            const std::vector<std::string> parts = FXString::Split(field, ":");
            if (parts.size() != 3 || parts[0].empty() || parts[1].empty() || parts[2].empty())
                continue;
            // Each number must use up its whole part. Empty parts were refused above, as strtoul
            // would read them as 0.
            char* end = nullptr;
            const unsigned long major = strtoul(parts[0].c_str(), &end, 16);
            if (*end)
                continue;
            const unsigned long minor = strtoul(parts[1].c_str(), &end, 16);
            if (*end)
                continue;
            const unsigned long long lockedInode = strtoull(parts[2].c_str(), &end, 10);
            if (*end)
                continue;
            // Followed by a parenthesis, major and minor are the macros of sys/sysmacros.h; alone
            // they are the locals. "08:02:1234567" matches device 8:2 with inode 1234567.
            if (major == major(device) && minor == minor(device) && lockedInode == (unsigned long long)inode)
            {
                bListed = true;
                return CZuError::Success();
            }
        }
    }
    return CZuError::Success();
}

int kjhsmIsMandLocked(const char* path, const struct stat* status)
{
    // Mode 02644 is marked and goes on to the table; 02755 has group execute and ends here with 0.
    if (!status || !S_ISREG(status->st_mode) || !KJHSMMandatoryLock::HasMandatoryMarking(status->st_mode))
        return 0;
    bool bListed = false;
    CZuError error = KJHSMMandatoryLock::IsListedInLockTable(status->st_dev, status->st_ino, bListed);
    if (error.IsError())
    {
        LOG(-1, "Cannot tell whether [%s] has a mandatory lock: %s", path ? path : "", error.AsString().c_str());
        return -1;
    }
    return bListed ? 1 : 0;
}
