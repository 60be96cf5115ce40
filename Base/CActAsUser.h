#pragma once
#include <sys/types.h>

#include <cstdint>
#include <vector>

// The calling thread, and only it, reaches files as another user for the length of a scope: its
// file-system user and group ids and its supplementary groups become the user's, so that the
// kernel answers the thread's opens and access checks as it would answer the user's own (the
// user's groups, supplementary ones too, and access lists count; the capabilities that pass over
// file permissions leave the thread's effective set while its file-system uid is not 0). When the
// scope ends the thread has its own ids, groups and capabilities back.
//
// Root's job switches with its own capabilities. An impersonated scan (effective id a user, root
// the saved id) has none in effect: the thread takes CAP_SETUID and CAP_SETGID from its permitted
// set into its effective set for the scope alone. A thread that cannot switch (no such
// capability) stays as it was and Entered() is false: the caller refuses what it meant to check.
// The identity switch of an impersonated scan and its revert wait for the scope (they hold
// CRootFileAccess::SwitchLock exclusively).
//
// Supplementary groups are set with the system call itself: the C library's setgroups sets them
// for every thread of the process. A thread started inside the scope takes the user's identity
// for good (a new thread takes its creator's): none is started there.
class CActAsUser
{
public:
    struct SUser
    {
        uid_t uid = 0;
        gid_t gid = 0;
        std::vector<gid_t> groups;
    };

    // The user's primary group and groups from the account database, looked up once per process
    // and uid (the record stays while the process runs). A uid without an account gets the
    // overflow group (65534) and no other.
    static const SUser& Lookup(uid_t uid);

    explicit CActAsUser(const SUser& user);
    ~CActAsUser();
    CActAsUser(const CActAsUser&) = delete;
    CActAsUser& operator=(const CActAsUser&) = delete;

    bool Entered() const { return m_bEntered; }

    // The kernel's answer to an access check of the entry `name` of the open folder (a link there
    // is not followed; an empty name: the open file `folder` itself, which may be an O_PATH
    // descriptor) with the calling thread's own ids, groups, access lists and capabilities
    // (faccessat2 with AT_EACCESS): 0 or the errno. Where the kernel lacks faccessat2 a read (and,
    // for a folder, a search) is tried by opening it by name (an empty name cannot be asked so:
    // ENOSYS); a write cannot be told that way and is refused (EACCES).
    static int Access(int folder, const char* name, int mode);

private:
    bool m_bEntered = false;
    bool m_bSwitched = false;  // the ids and groups below were saved and may have changed
    bool m_bCapsSaved = false;  // m_effective holds the thread's effective set before the scope
    uint32_t m_effective[2] = {0, 0};
    uid_t m_fsuid = 0;
    gid_t m_fsgid = 0;
    std::vector<gid_t> m_groups;
};
