#include "Platform/Config/QDPassword.h"

#include <algorithm>
#include <cstring>

#include "Base/FXString.h"

namespace
{
const char kPrefix[] = "ENC1:";
const unsigned char kKey[] = {0x5a, 0x13, 0xc7, 0x2e, 0x91, 0x6b, 0xd4, 0x38};
} // namespace

QDPassword::QDPassword() : m_lastError(0) {}
QDPassword::~QDPassword() {}

std::string QDPassword::Encrypt(const std::string& plain)
{
    static const char digits[] = "0123456789abcdef";
    std::string out(kPrefix);
    for (size_t i = 0; i < plain.size(); ++i)
    {
        unsigned char b = static_cast<unsigned char>(plain[i]) ^ kKey[i % sizeof(kKey)];
        out += digits[b >> 4];
        out += digits[b & 0xf];
    }
    return out;
}

bool QDPassword::Decrypt(const std::string& encoded, std::string& plain)
{
    const size_t prefixLength = sizeof(kPrefix) - 1;
    if (encoded.compare(0, prefixLength, kPrefix) != 0 || (encoded.size() - prefixLength) % 2 != 0)
        return false;
    std::string out;
    for (size_t i = prefixLength, n = 0; i < encoded.size(); i += 2, ++n)
    {
        int hi = FXString::HexDigitValue(encoded[i]), lo = FXString::HexDigitValue(encoded[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        unsigned char b = static_cast<unsigned char>((hi << 4) | lo) ^ kKey[n % sizeof(kKey)];
        if (b == 0)
            return false;   // a zero byte would cut the password short
        out += static_cast<char>(b);
    }
    plain.swap(out);
    return true;
}

int QDPassword::decrypt(const char* encoded, char* out, int& len)
{
    m_lastError = 0;
    std::string plain;
    if (!encoded || !out || len <= 0 || !Decrypt(encoded, plain))
    {
        m_lastError = 13;
        return 0;
    }
    if (plain.size() + 1 > size_t(len))
    {
        std::fill(plain.begin(), plain.end(), '\0');
        m_lastError = 122;
        return 0;
    }
    memcpy(out, plain.c_str(), plain.size() + 1);
    len = int(plain.size());
    std::fill(plain.begin(), plain.end(), '\0');
    return 1;
}
