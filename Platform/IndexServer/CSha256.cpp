/*
 * Computes SHA-256 over data that arrives in pieces of any size. Update collects bytes in a
 * 64-byte buffer and passes each full buffer to Block, which folds it into the eight-word state.
 * HexDigest pads the rest through the same Update and prints the state, so it changes the object
 * and comes last, once. HashFile runs that whole sequence over one file with an object of its own.
 */
#include "Platform/IndexServer/CSha256.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/auto_handle.h"

namespace
{
const uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5, 0xd807aa98,
    0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786,
    0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8,
    0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13,
    0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819,
    0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a,
    0x5b9cca4f, 0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
    0xc67178f2};

// Rotates right. n must stay within 1 to 31, since a shift by 32 is undefined for a 32-bit value;
// the callers here use 2 to 25.
inline uint32_t Rotr(uint32_t x, int n)
{
    return (x >> n) | (x << (32 - n));
}
}  // namespace

CSha256::CSha256() : m_nBuffered(0), m_ullBytes(0)
{
    const uint32_t initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    memcpy(m_state, initial, sizeof(m_state));
}

void CSha256::Block(const uint8_t* p)
{
    // The first 16 words are read big-endian byte by byte, so the digest does not depend on the
    // host's byte order. The other 48 are derived from them.
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = (uint32_t(p[4 * i]) << 24) | (uint32_t(p[4 * i + 1]) << 16) | (uint32_t(p[4 * i + 2]) << 8) | p[4 * i + 3];
    for (int i = 16; i < 64; ++i)
    {
        uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    uint32_t e = m_state[4], f = m_state[5], g = m_state[6], h = m_state[7];
    for (int i = 0; i < 64; ++i)
    {
        uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
        uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // The working variables are added to the old state rather than replacing it, which chains each
    // block to those before it.
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
    m_state[4] += e;
    m_state[5] += f;
    m_state[6] += g;
    m_state[7] += h;
}

void CSha256::Update(const void* pData, size_t nBytes)
{
    const uint8_t* p = static_cast<const uint8_t*>(pData);
    m_ullBytes += nBytes;
    while (nBytes)
    {
        // The buffer is never left full, so there is always room and the loop advances. With an
        // empty buffer, 100 bytes go in as 64, which run Block, and then 36, which wait.
        size_t n = std::min(nBytes, sizeof(m_buffer) - m_nBuffered);
        memcpy(m_buffer + m_nBuffered, p, n);
        m_nBuffered += n;
        p += n;
        nBytes -= n;
        if (m_nBuffered == sizeof(m_buffer))
        {
            Block(m_buffer);
            m_nBuffered = 0;
        }
    }
}

std::string CSha256::HexDigest()
{
    // Taken before the padding, because Update counts the padding bytes in m_ullBytes too.
    const uint64_t ullBits = m_ullBytes * 8;
    const uint8_t one = 0x80;
    Update(&one, 1);
    const uint8_t zero = 0;
    // Stops at 56 so that the 8 length bytes end the block exactly. Three message bytes plus the
    // 0x80 take 52 zeros; with 60 bytes waiting, the zeros first fill and process that block, then
    // run to 56 in the next.
    while (m_nBuffered != 56)
        Update(&zero, 1);
    uint8_t length[8];
    for (int i = 0; i < 8; ++i)
        length[i] = uint8_t(ullBits >> (56 - 8 * i));
    Update(length, 8);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (uint32_t word : m_state)
        for (int shift = 28; shift >= 0; shift -= 4)
            hex += kHex[(word >> shift) & 0xf];
    return hex;
}

CZuError CSha256::HashFile(const std::string& strPath, std::string& strHex)
{
    auto_handle fd;
    struct stat status;
    CZuError error = FXFile::OpenForReading(strPath, FXFile::eReadCollectFile, fd, status);
    if (error.IsError())
        return error.Push(FXLOC);
    CSha256 hash;
    char buffer[65536];
    for (;;)
    {
        ssize_t n = read(fd.get(), buffer, sizeof(buffer));
        // A read interrupted by a signal has delivered nothing, so it is repeated rather than
        // reported.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot read [%s]", strPath.c_str());
        if (n == 0)
            break;
        hash.Update(buffer, size_t(n));
    }
    // Assigned only after the end of the file, so a failed open or read leaves strHex as it was.
    strHex = hash.HexDigest();
    return CZuError::Success();
}
