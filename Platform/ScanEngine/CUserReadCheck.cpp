/*
 * Tests read access as the user an impersonated scan runs for. The constructor records the
 * process's effective ids and prepares the refusal text; the checks compare against or switch to
 * those ids. A walk thread passes CheckThread first and then uses Check, which changes no ids,
 * while CheckPath borrows the user's file-system ids for a single test and puts the thread's own
 * back.
 */
#include "Platform/ScanEngine/CUserReadCheck.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "Base/CActAsUser.h"
#include "Base/CRootFileAccess.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/CProcessCapabilities.h"

namespace
{
// A mask with one bit per capability number: 1 and 2 give binary 110, which is tested against the
// effective set.
const uint64_t kPassOverPermissions = (uint64_t(1) << CAP_DAC_OVERRIDE) | (uint64_t(1) << CAP_DAC_READ_SEARCH);

int ReadAccess(int folder, const char* name) { return CActAsUser::Access(folder, name, R_OK); }

// Escapes byte by byte, so "a b:c" becomes "a%20b%3Ac"; "%" is escaped too, which keeps the result
// unambiguous.
std::string NameText(const std::string& name)
{
    std::string text;
    for (unsigned char c : name)
    {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '_' || c == '-' || c == '$' || c == '@';
        if (plain)
        {
            text.push_back(char(c));
            continue;
        }
        // Room for "%", two digits and the closing NUL; the unsigned byte keeps values from 0x80
        // up at two digits.
        char hex[4];
        snprintf(hex, sizeof(hex), "%%%02X", unsigned(c));
        text += hex;
    }
    return text;
}

std::string UserName(uid_t uid)
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may give -1 when it has no limit to tell, hence the fixed size.
    std::vector<char> buffer(size > 0 ? size_t(size) : size_t(16384));
    struct passwd entry;
    struct passwd* found = nullptr;
    // A failed lookup and an unknown uid both give an empty name, which the constructor shows as
    // "?".
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name)
        return std::string();
    return found->pw_name;
}
}  // namespace

CUserReadCheck::CUserReadCheck() : m_bActive(CRootFileAccess::ProcessImpersonated()), m_uid(geteuid()), m_gid(getegid())
{
    if (!m_bActive)
        return;
    const std::string name = UserName(m_uid);
    m_text = "not readable by user " + (name.empty() ? std::string("?") : NameText(name)) + " (uid " + std::to_string(m_uid) + ")";
}

CZuError CUserReadCheck::CheckThread() const
{
    uint64_t permitted = 0, effective = 0;
    CZuError error = CProcessCapabilities::Read(permitted, effective);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot tell whether the walk reads as uid %u", unsigned(m_uid));
    // setfsuid returns the previous id, and -1 is no valid one, so this reads the current id
    // without changing it.
    const uid_t fsuid = uid_t(setfsuid(uid_t(-1)));
    if (fsuid != m_uid || (effective & kPassOverPermissions) != 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAccessDenied,
                                       "A walk thread of the scan as uid %u would read as more than that user (file-system "
                                       "uid %u, effective capabilities %llx): nothing is collected",
                                       unsigned(m_uid), unsigned(fsuid), (unsigned long long)effective);
    return CZuError::Success();
}

int CUserReadCheck::Check(int folder, const char* name) const { return ReadAccess(folder, name); }

int CUserReadCheck::CheckPath(const std::string& path) const
{
    // A revert of the identity does not run while the thread's ids are the user's for the check.
    std::shared_lock<std::shared_mutex> switching(CRootFileAccess::SwitchLock());
    // The ids in force are read first, so a thread that already has the user's skips the switch.
    const uid_t fsuid = uid_t(setfsuid(uid_t(-1)));
    const gid_t fsgid = gid_t(setfsgid(gid_t(-1)));
    const bool bSwitch = fsuid != m_uid || fsgid != m_gid;
    if (bSwitch)
    {
        // Leaving file-system uid 0 takes the file capabilities out of the thread's effective set.
        setfsgid(m_gid);
        setfsuid(m_uid);
    }
    // The result is kept while the ids go back, so they are restored whether access was granted or
    // refused.
    const int result = ReadAccess(AT_FDCWD, path.c_str());
    if (bSwitch)
    {
        // Going back to file-system uid 0 puts the permitted file capabilities into effect again.
        setfsuid(fsuid);
        setfsgid(fsgid);
    }
    return result;
}
