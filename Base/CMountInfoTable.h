#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Base/CZuError.h"

// The kernel's mount table of this process (/proc/self/mountinfo), parsed.
class CMountInfoTable
{
public:
    struct Entry
    {
        uint32_t mountId = 0;
        uint32_t parentId = 0;
        uint32_t major = 0;
        uint32_t minor = 0;
        std::string root;        // the mounted folder of the file system
        std::string mountPoint;  // octal escapes ("\040") decoded
        std::string fsType;
        std::string source;
    };

    // The most a table may hold: the kernel's default limit of mounts a namespace may have
    // (100,000) at well over 300 bytes each.
    static constexpr size_t kMaxTableBytes = size_t(64) << 20;

    explicit CMountInfoTable(const std::string& file = "/proc/self/mountinfo") : m_file(file) {}
    ~CMountInfoTable() {}

    // Reads the table through the safe-open path (a regular file, no link followed, no wait on a
    // FIFO); a longer table than kMaxTableBytes is errno EFBIG, never read in part. Lines that do
    // not parse are skipped.
    CZuError Load();
    const std::vector<Entry>& GetEntries() const { return m_entries; }

    // The entry with the longest mount point at or above the absolute, normalised path; when
    // device numbers are given, entries of that device are preferred. Null when none matches.
    const Entry* FindHolder(const std::string& path, bool haveDevice, uint32_t major, uint32_t minor) const;

    // Parses one line; false when it is malformed.
    static bool ParseLine(const std::string& line, Entry& entry);
    static std::string DecodeOctalEscapes(const std::string& text);

private:
    std::string m_file;
    std::vector<Entry> m_entries;
};
