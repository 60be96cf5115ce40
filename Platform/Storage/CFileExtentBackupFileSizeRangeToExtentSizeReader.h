#pragma once
#include <cstdint>
#include <list>
#include <map>
#include <string>

namespace FILEASEXTENTSAPI
{
// Turns the extent size table text, split at ":", into an ascending map from the largest file
// size (bytes) to the extent size (bytes) of that size class. The fields pair up as
// "maxSizeMiB:extentSizeMiB:maxSizeMiB:extentSizeMiB:...", both in MiB (decimal). A pair with a
// field that is not a whole decimal number, a zero, a number too large, or a missing extent
// size is left out (logged); a repeated maximum keeps its first extent size.
class CFileExtentBackupFileSizeRangeToExtentSizeReader
{
public:
    explicit CFileExtentBackupFileSizeRangeToExtentSizeReader(const std::list<std::string>& fields);
    const std::map<uint64_t, uint64_t>& GetMaxFileSizeToExtentSizeMap() const { return m_map; }

private:
    std::map<uint64_t, uint64_t> m_map;
};
}  // namespace FILEASEXTENTSAPI
