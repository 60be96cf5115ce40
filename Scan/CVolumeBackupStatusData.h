#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Base/CTimeStamp.h"

// The backup status of one source volume: journal positions and reference time from earlier
// backups. A new record is blank (empty name, positions 0, clear time).
class CVolumeBackupStatusData
{
public:
    CVolumeBackupStatusData();

    std::string VolumeName;
    int64_t LastUsn;
    CTimeStamp RefTime;
    int64_t LastGoodUsn;
    int64_t FullUsn;
    // Carried along by copies; nothing else reads it.
    uint64_t m_ullReserved;
};

typedef std::shared_ptr<CVolumeBackupStatusData> CVolumeBackupStatusDataPtr;
