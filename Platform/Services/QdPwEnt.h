#pragma once
#include <cstdint>
#include <string>
#include <sys/types.h>

#include "Base/CZuError.h"

// An entry of the system's user database (getpwnam_r/getpwuid_r). The name is empty when the
// system has no such user.
class QdPwEnt
{
public:
    explicit QdPwEnt(const std::string& userName);
    explicit QdPwEnt(uint32_t uid);

    // Stand-in password check: the credentials fixture "<server folder>/credentials.json",
    // "<user name>" = the stored (encoded) password. Passwords are never logged.
    CZuError checkPassword(const std::string& password) const;

    std::string m_name;
    uint32_t m_uid;
    uint32_t m_gid;
    std::string m_gecos;
    std::string m_dir;
    std::string m_shell;
    std::string m_passwd;

private:
    void Fill(const void* entry);
};
