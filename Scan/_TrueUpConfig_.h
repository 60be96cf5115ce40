#pragma once
#include <cstdint>
#include <memory>
#include <string>

class CScanJobCallback;
class CScannerOptions;

// The true-up configuration of a job, filled by the file-system job's platform half from the
// job and copied whole into the job's true-up handle.
struct _TrueUpConfig_
{
    _TrueUpConfig_()
        : m_bAfterSynthFull(false), m_bLaptopClient(false), m_bLastJobFull(false), m_bForcedTrueUp(false),
          m_llJobId(0), m_llLastJobId(0), m_llBackupType(0)
    {
    }

    bool m_bAfterSynthFull;   // the job is the first incremental after a synthetic full
    bool m_bLaptopClient;     // the client is a laptop
    bool m_bLastJobFull;      // the previous backup of the subclient was a full
    bool m_bForcedTrueUp;     // true-up on demand (command line, or a missing previous image)
    int64_t m_llJobId;
    int64_t m_llLastJobId;    // the last full or incremental job, whose image a true-up image stands in for
    int64_t m_llBackupType;   // 1 full, 2 incremental, 4 differential
    std::string m_strApplicationId;
    std::string m_strClientName;
    std::shared_ptr<CScanJobCallback> m_ptrScanJobCallback;
    std::shared_ptr<CScannerOptions> m_ptrScannerOptions;
};
