/*
 * Codes sorted paths and reads them back: Append writes one record against the path before it, and
 * Read or Skip move from record to record in the same order.
 */
#include "Platform/ScanEngine/CPathFrontCoding.h"

#include <algorithm>

// 300 becomes the bytes AC 02: its low seven bits 2C with the top bit set, then 2.
void CPathFrontCoding::PutVarint(std::string& out, uint64_t value)
{
    while (value >= 0x80)
    {
        out.push_back(char(uint8_t(value) | 0x80));
        value >>= 7;
    }
    out.push_back(char(value));
}

uint64_t CPathFrontCoding::GetVarint(const std::string& in, size_t& pos)
{
    uint64_t value = 0;
    for (unsigned shift = 0;; shift += 7)
    {
        const uint8_t byte = uint8_t(in[pos++]);
        value |= uint64_t(byte & 0x7f) << shift;
        if (!(byte & 0x80))
            return value;
    }
}

// After "/a/bc", the path "/a/bd" is written as 4, 1 and "d".
void CPathFrontCoding::Append(std::string& out, std::string_view last, std::string_view path)
{
    const size_t limit = std::min(path.size(), last.size());
    size_t shared = 0;
    while (shared < limit && path[shared] == last[shared])
        ++shared;
    PutVarint(out, shared);
    PutVarint(out, path.size() - shared);
    out.append(path.substr(shared));
}

size_t CPathFrontCoding::Read(const std::string& in, size_t pos, std::string& path)
{
    const size_t shared = size_t(GetVarint(in, pos));
    const size_t rest = size_t(GetVarint(in, pos));
    // Keeps the shared beginning from the record before, so path must hold exactly that one.
    path.resize(shared);
    path.append(in, pos, rest);
    return pos + rest;
}

size_t CPathFrontCoding::Skip(const std::string& in, size_t pos)
{
    GetVarint(in, pos);
    const size_t rest = size_t(GetVarint(in, pos));
    return pos + rest;
}
