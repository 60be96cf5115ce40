#pragma once
#include <cstdint>
#include <list>
#include <string>

#include "Base/CZuError.h"

// The GPFS library, as far as the scan asks it. No GPFS file system is mounted on this platform:
// its GPFS file systems are the emulated GPFS volumes (CVolumeEmulation), whose filesets are
// listed in the order the emulation names them.
class Gpfs
{
public:
    // The unique id of the GPFS fileset that holds the path (the fileset whose junction is the
    // longest one at or above it): "<device>:<junction path>". Win32 1168 when no fileset holds
    // the path (the id is left as it was); the emulation's load error when it cannot be read.
    static CZuError GetFilesetUniqueId(const std::string& strPath, std::string& strId);

    // One fileset: a flag (linked), a number (the fileset's id), its name and its junction path.
    struct FileSetInfo
    {
        bool bLinked = true;
        int32_t nId = 0;
        std::string name;
        std::string junctionPath;
    };
    // The filesets of the GPFS file system of a device (the device of an emulated GPFS volume);
    // the list is replaced. Win32 1168 when no GPFS file system has that device; the emulation's
    // load error when it cannot be read.
    static CZuError GetFileSets(const std::string& strDevice, std::list<FileSetInfo>& listFileSets, bool bAll);
    // The same for the GPFS file system that holds the path.
    static CZuError GetFileSetsForPath(const std::string& strPath, std::list<FileSetInfo>& listFileSets, bool bAll);
};
