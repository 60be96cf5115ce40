#pragma once
#include <cstdint>
#include <string>

namespace IdxMetadata
{
// One snapped volume as the snapshot job's metadata records it.
struct FsSnapMountData
{
    int64_t archFileId = 0;
    int64_t backupSize = 0;
    std::string mountPath;
};
}  // namespace IdxMetadata
