#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One record of a hard-link collect file in memory: the file's inode, device, change time
// (seconds) and size, and the path as the record holds it (escaped).
struct HLinkGroupElement
{
    uint64_t ino = 0;
    uint64_t dev = 0;
    int64_t ctime = 0;
    uint64_t size = 0;
    std::string path;
};

// The key of one file: its inode on its device. Inode numbers repeat across devices (bind
// mounts, subvolumes, nested mounts in one walk), so a file is only known by both. Keys order
// by inode, then device.
struct HLGroupKey
{
    uint64_t ino = 0;
    uint64_t dev = 0;

    bool operator<(const HLGroupKey& other) const
    {
        return ino != other.ino ? ino < other.ino : dev < other.dev;
    }
    bool operator==(const HLGroupKey& other) const { return ino == other.ino && dev == other.dev; }
};

// The records of each file, in file order, by file.
typedef std::map<HLGroupKey, std::vector<HLinkGroupElement>> HLGroupsMap_t;
