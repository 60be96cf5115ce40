#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Front coding of sorted paths in a byte string: each path as the length it shares with the one
// before it, the length of the rest (both as varints: seven bits a byte, low bits first) and the
// rest. Neighbouring paths of a sorted list share most of their beginning, so a path takes a few
// bytes. The reader keeps the path before (the first one of a list is read after an empty one).
class CPathFrontCoding
{
public:
    // Appends path, coded after last.
    static void Append(std::string& out, std::string_view last, std::string_view path);
    // Reads the path at pos into path (which holds the path before it); answers the position
    // after it.
    static size_t Read(const std::string& in, size_t pos, std::string& path);
    // Skips the path at pos; answers the position after it.
    static size_t Skip(const std::string& in, size_t pos);

    static void PutVarint(std::string& out, uint64_t value);
    static uint64_t GetVarint(const std::string& in, size_t& pos);
};
