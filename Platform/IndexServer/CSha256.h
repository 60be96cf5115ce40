#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "Base/CZuError.h"

// SHA-256 of a byte stream (FIPS 180-4), fed in pieces.
class CSha256
{
public:
    CSha256();
    void Update(const void* pData, size_t nBytes);
    // The digest as 64 lower-case hex digits; the object is spent afterwards.
    std::string HexDigest();

    // The hex digest of a regular file's content (opened through the safe-open path).
    static CZuError HashFile(const std::string& strPath, std::string& strHex);

private:
    void Block(const uint8_t* pBlock);

    uint32_t m_state[8];
    uint8_t m_buffer[64];
    size_t m_nBuffered;
    uint64_t m_ullBytes;
};
