#pragma once
#include <cstdint>
#include <functional>

// A file system entry known by its device and inode, as a key of a hash table.
struct SFileKey
{
    uint64_t ullDev;
    uint64_t ullIno;
    bool operator==(const SFileKey& other) const { return ullDev == other.ullDev && ullIno == other.ullIno; }

    struct SHash
    {
        size_t operator()(const SFileKey& key) const
        {
            return std::hash<uint64_t>()(key.ullIno * 0x9E3779B97F4A7C15ull ^ key.ullDev);
        }
    };
};
