#include "Platform/ScanEngine/CPathCacheImageChecksum.h"

#include <cstring>

namespace
{
// Odd constants with well mixed bits (the golden ratio and large primes' bit patterns).
constexpr uint64_t kK0 = 0x9E3779B97F4A7C15ull;
constexpr uint64_t kK1 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t kK2 = 0x165667B19E3779F9ull;
constexpr uint64_t kK3 = 0xD6E8FEB86659FD93ull;

// Both halves of the 128-bit product, folded.
inline uint64_t Mix(uint64_t a, uint64_t b)
{
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return uint64_t(product) ^ uint64_t(product >> 64);
}

inline uint64_t Load64(const unsigned char* p)
{
    uint64_t word;
    memcpy(&word, p, 8);
    return word;
}

inline uint64_t Load32(const unsigned char* p)
{
    uint32_t word;
    memcpy(&word, p, 4);
    return word;
}

// Spreads every input bit over the whole word.
inline uint64_t Finish(uint64_t h)
{
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}
} // namespace

uint64_t CPathCacheImageChecksum::LineHash(std::string_view line)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(line.data());
    size_t n = line.size();
    // The length goes in first, so that the overlapping reads of the tail below never make two
    // lines of different lengths alike.
    uint64_t state = kK0 ^ Mix(uint64_t(n) ^ kK1, kK2);
    while (n > 16)
    {
        state = Mix(Load64(p) ^ kK1, Load64(p + 8) ^ state);
        p += 16;
        n -= 16;
    }
    uint64_t a = 0;
    uint64_t b = 0;
    if (n >= 8)
    {
        a = Load64(p);
        b = Load64(p + n - 8);
    }
    else if (n >= 4)
    {
        a = Load32(p);
        b = Load32(p + n - 4);
    }
    else if (n > 0)
    {
        a = (uint64_t(p[0]) << 16) | (uint64_t(p[n >> 1]) << 8) | p[n - 1];
    }
    return Finish(Mix(a ^ kK3, b ^ state) ^ state);
}

std::string CPathCacheImageChecksum::Text() const
{
    static const char kHex[] = "0123456789abcdef";
    std::string text(kTextSize, '0');
    uint64_t value = m_ullSum;
    for (size_t i = kTextSize; i-- > 0; value >>= 4)
        text[i] = kHex[value & 15];
    return text;
}

bool CPathCacheImageChecksum::FromText(std::string_view text, CPathCacheImageChecksum& checksum)
{
    if (text.size() != kTextSize)
        return false;
    uint64_t value = 0;
    for (char c : text)
    {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = unsigned(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = unsigned(c - 'a' + 10);
        else
            return false;
        value = (value << 4) | digit;
    }
    checksum.m_ullSum = value;
    return true;
}
