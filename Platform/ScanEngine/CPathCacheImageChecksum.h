#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// The checksum of a dir-change image's record lines, carried by its closing line: the sum
// (modulo 2^64) of a 64-bit hash of each record line (its bytes without the line feed). A sum
// does not depend on the order the lines are added in, so the writers that format ranges of an
// image on several threads, and the check that reads an image in stretches on several threads,
// add up each range on its own and then add the ranges' sums. The order of the lines is checked
// apart (every reader checks the path order).
//
// The line hash mixes eight bytes at a time through 64x64->128-bit products; one byte changed,
// added, removed or moved within a line, or a line added, removed, repeated or exchanged for
// another, changes the sum except with a chance of about 2^-64. It detects damage and stale
// files, not a deliberate forgery.
class CPathCacheImageChecksum
{
public:
    CPathCacheImageChecksum() : m_ullSum(0) {}

    static uint64_t LineHash(std::string_view line);

    void AddLine(std::string_view line) { m_ullSum += LineHash(line); }
    void Add(const CPathCacheImageChecksum& other) { m_ullSum += other.m_ullSum; }
    uint64_t Value() const { return m_ullSum; }
    bool operator==(const CPathCacheImageChecksum& other) const { return m_ullSum == other.m_ullSum; }
    bool operator!=(const CPathCacheImageChecksum& other) const { return m_ullSum != other.m_ullSum; }

    // The closing line's form: sixteen lower-case hexadecimal digits.
    static constexpr size_t kTextSize = 16;
    std::string Text() const;
    // Reads exactly that form; false for anything else.
    static bool FromText(std::string_view text, CPathCacheImageChecksum& checksum);

private:
    uint64_t m_ullSum;
};
