/*
 * Copies one account of the system's user database, looked up by name or by uid, into the object's
 * own strings, and checks a password against the credentials file. Both constructors fill the
 * object through Fill; after a failed lookup the name stays empty, and checkPassword relies on
 * that to recognise a missing user. Each refusal of checkPassword has the same Win32 code, and the
 * text tells the cause.
 */
#include "Platform/Services/QdPwEnt.h"

#include <pwd.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "Base/CAgentHome.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/CServerFixtures.h"
#include "Platform/Config/QDPassword.h"

namespace
{
const uint32_t kLogonFailure = FXWin32::kLogonFailure;

size_t BufferSize()
{
    // sysconf gives -1 when the system states no size.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    return size > 0 ? size_t(size) : 16384;
}

// Compares without stopping at the first difference.
bool SameText(const std::string& a, const std::string& b)
{
    // A difference in length counts as a mismatch from the start, so "ab" never equals "abc"
    // although the loop finds no difference.
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        diff |= (unsigned char)(a[i] ^ b[i]);
    return diff == 0;
}
}  // namespace

QdPwEnt::QdPwEnt(const std::string& userName) : m_uid(0), m_gid(0)
{
    // The ids stay 0 here, which is also root's uid, so test m_name before using them.
    if (userName.empty())
        return;
    std::vector<char> buffer(BufferSize());
    struct passwd entry;
    struct passwd* found = nullptr;
    if (getpwnam_r(userName.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        Fill(found);
}

QdPwEnt::QdPwEnt(uint32_t uid) : m_uid(0), m_gid(0)
{
    std::vector<char> buffer(BufferSize());
    struct passwd entry;
    struct passwd* found = nullptr;
    if (getpwuid_r(uid_t(uid), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        Fill(found);
}

void QdPwEnt::Fill(const void* p)
{
    // The entry's pointers lead into the constructor's buffer, which is gone when it returns;
    // hence the copies.
    const struct passwd* entry = static_cast<const struct passwd*>(p);
    m_name = entry->pw_name ? entry->pw_name : "";
    m_uid = entry->pw_uid;
    m_gid = entry->pw_gid;
    m_gecos = entry->pw_gecos ? entry->pw_gecos : "";
    m_dir = entry->pw_dir ? entry->pw_dir : "";
    m_shell = entry->pw_shell ? entry->pw_shell : "";
}

CZuError QdPwEnt::checkPassword(const std::string& password) const
{
    if (m_name.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, kLogonFailure, "no such user");
    CZuError problem;
    CServerFixtures::RecordPtr record = CServerFixtures::LoadShared(CAgentHome::ServerDirectory() + "/credentials.json", problem);
    if (problem.IsError())
        return FXErrorUtil::ErrorWin32CausedBy(FXLOC, kLogonFailure, problem, "the stored credentials cannot be read");
    if (!record)
        return FXErrorUtil::ErrorWin32(FXLOC, kLogonFailure, "no credentials for user [%s]", m_name.c_str());
    // The separator '\0' keeps a dot in the name literal: with the default one, "a.b" would be
    // looked up as b inside a.
    auto stored = record->get_child_optional(CServerFixtures::Record::path_type(m_name, '\0'));
    if (!stored)
        return FXErrorUtil::ErrorWin32(FXLOC, kLogonFailure, "no credentials for user [%s]", m_name.c_str());
    std::string plain;
    CZuError error = QDPassword::Open(stored->data(), plain);
    if (error.IsError())
        return FXErrorUtil::ErrorWin32CausedBy(FXLOC, kLogonFailure, error,
                                               "the stored password of user [%s] cannot be read", m_name.c_str());
    bool same = SameText(plain, password);
    // Wiped before the result is examined, so both outcomes leave no plain text in this string.
    if (!plain.empty())
        explicit_bzero(&plain[0], plain.size());
    if (!same)
        return FXErrorUtil::ErrorWin32(FXLOC, kLogonFailure, "wrong password for user [%s]", m_name.c_str());
    return CZuError::Success();
}
