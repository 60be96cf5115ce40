#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Base/CZuError.h"

class CScanJobCallback;

// Rebuilds, in a snapshot backup copy's results folder, the collect files and stream numbers that
// the snapshot job's catalog produced, so that the backup phase copies the snapshot's data without
// a scan. The job (CScanJobSnapBackup) fills the values below in Configure and calls Run once.
// Version 1 fetches the catalog's files from the data mover (CSnapBackupIdxV1), version 2
// rebuilds them from the index (CSnapBackupIdxV2).
class CSnapBackupIdx
{
public:
    CSnapBackupIdx();
    virtual ~CSnapBackupIdx();

    virtual CZuError Run() = 0;

    std::string m_strStowkeepName;
    std::string m_strResultsFolder;
    std::string m_strApplicationId;
    int32_t m_nBackupType;
    uint32_t m_uRealmsetId;
    uint32_t m_uAppNumber;
    int64_t m_llSnapRefTime;
    int64_t m_llJobId;
    int64_t m_llSnapJobId;
    std::shared_ptr<CScanJobCallback> m_ptrCallback;
    int32_t m_iNumStreams;
    int32_t nextCollectFileNum;
    int32_t skipCol;
    int64_t sizeOfBackup;

    // The reuse file's name in a results folder.
    static const char* const kReuseFile;
    // The error of a callback that is not a snapshot backup copy's.
    static CZuError WrongCallbackError(const FXCodeLocation& location);
    // Sets the running job's pending cause to the event with one text argument (through the
    // job's event sink when one is installed, else the job-manager client).
    static void SetJobPendingCause(int64_t llJobId, uint32_t uEvent, const std::string& strArgument);

private:
    CSnapBackupIdx(const CSnapBackupIdx&) = delete;
    CSnapBackupIdx& operator=(const CSnapBackupIdx&) = delete;
};
