#pragma once
#include <cstddef>
#include <string>

#include "Base/CZuError.h"

// The key that seals the passwords the agent stores (QDPassword::Seal): 32 random bytes, kept as
// 64 hex digits and a line feed in "<home>/password.key". Only the agent's own account may read
// it: the file must be a regular file (no link followed) owned by the account the agent runs as
// (root), with no permission for group or others. Anything else is refused with the reason, and
// never replaced: the passwords sealed under the key would be lost, and a key others could read
// must be made anew by the administrator (remove it, then store the passwords again).
class CPasswordKey
{
public:
    static constexpr size_t kKeyBytes = 32;

    CPasswordKey();
    ~CPasswordKey();
    CPasswordKey(const CPasswordKey&) = delete;
    CPasswordKey& operator=(const CPasswordKey&) = delete;

    static std::string Path();

    // Reads the key file. With bCreate a missing file is made (random key, mode 0600, written to
    // a temporary name and linked into place, so two agents making it at once both end up with
    // the one that was linked first). Errors name the file: missing Win32 2, refused owner or
    // mode Win32 5, malformed Win32 13, others as the safe-open path reports them.
    CZuError Load(bool bCreate);

    const unsigned char* Bytes() const { return m_key; }

private:
    CZuError Read(bool& bMissing);
    CZuError Create();

    unsigned char m_key[kKeyBytes];
};
