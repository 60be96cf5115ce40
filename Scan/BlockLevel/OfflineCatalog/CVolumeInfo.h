#pragma once
#include <cstdint>
#include <memory>
#include <string>

class SMVolSnapInfo;

// One volume of an offline block-level catalog: its source path as the index names it ("/data/"),
// the pseudo-snapshot archive file that holds its image, and, once the image is mounted, the local
// mount path and the record that mounted it (kept so that the same record unmounts it).
struct CVolumeInfo
{
    std::string strVolumeName;
    std::string strMountPath;
    uint64_t ullPseudoSnapArchiveFileId = 0;
    std::shared_ptr<SMVolSnapInfo> ptrSnapInfo;
};

typedef std::shared_ptr<CVolumeInfo> CVolumeInfoPtr;
