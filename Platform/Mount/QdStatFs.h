#pragma once
#include <sys/statfs.h>

#include <string>

// The file-system status of a path (statfs64) as the scan sees it: for a path on an emulated
// GPFS volume (CVolumeEmulation) the type is GPFS (CVolumeEmulation::kGpfsMagic), whatever file
// system the folder really lies on; every other field is the real one. Answers 0, or -1 with
// errno set (the emulation's load failure is EINVAL).
class QdStatFs
{
public:
    static int StatFs64(const std::string& strPath, struct statfs64& info);
};
