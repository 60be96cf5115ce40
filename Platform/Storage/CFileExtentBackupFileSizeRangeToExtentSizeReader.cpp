/*
 * Builds the size-class map once, in the constructor, by walking the fields two at a time and
 * converting both from MiB to bytes. A bad pair costs only itself, as the walk goes on with the
 * next one.
 */
#include "Platform/Storage/CFileExtentBackupFileSizeRangeToExtentSizeReader.h"

#include <vector>

#include "Base/CLogWriter.h"
#include "Base/FXString.h"

namespace FILEASEXTENTSAPI
{
namespace
{
const uint64_t kMiB = uint64_t(1) << 20;

bool ParseMiB(const std::string& text, uint64_t& bytes)
{
    uint64_t value = 0;
    // UINT64_MAX / kMiB is the largest count whose product with kMiB still fits in 64 bits.
    if (!FXString::ParseDigits(text, 0, text.size(), 10, UINT64_MAX / kMiB, value) || value == 0)
        return false;
    bytes = value * kMiB;
    return true;
}
}  // namespace

CFileExtentBackupFileSizeRangeToExtentSizeReader::CFileExtentBackupFileSizeRangeToExtentSizeReader(
    const std::list<std::string>& fields)
{
    std::vector<std::string> list(fields.begin(), fields.end());
    for (size_t i = 0; i < list.size(); i += 2)
    {
        uint64_t maxSize = 0, extentSize = 0;
        if (i + 1 >= list.size() || !ParseMiB(list[i], maxSize) || !ParseMiB(list[i + 1], extentSize))
        {
            LOG(0, "Extent size table: pair %zu [%s:%s] is not two sizes in MiB; left out", i / 2 + 1,
                list[i].c_str(), i + 1 < list.size() ? list[i + 1].c_str() : "");
            continue;
        }
        // emplace leaves an existing key alone, so the first pair wins.
        m_map.emplace(maxSize, extentSize);
    }
}
}  // namespace FILEASEXTENTSAPI
