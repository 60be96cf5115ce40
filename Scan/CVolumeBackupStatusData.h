#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Base/CTimeStamp.h"

// One volume's backup status record: the reference values the backup-type evaluator selects by.
// A plain record; the backup status file creates it with these defaults and the caller sets the
// reference time before handing it on.
class CVolumeBackupStatusData
{
public:
    std::string m_strVolumeName;
    int64_t m_llLastUsn = 0;
    CTimeStamp m_referenceTime;
    int64_t m_llLastGoodUsn = 0;
    int64_t m_llFullUsn = 0;
    int64_t m_llReserved = 0;
};

typedef std::shared_ptr<CVolumeBackupStatusData> CVolumeBackupStatusDataPtr;
