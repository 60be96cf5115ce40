#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Scan/CScanJobFileSystem.h"

// The job of the virtual-server file scan (driven by CFileScanHYV). It is a file-system job that
// keeps Prepare, Run and Cleanup but configures itself in five short steps from what the entry
// set through the setters: the fixed options (CScannerOptionsHYV) with the job's identity in the
// bag, the job and subclient results folders, the prefixed work-file names of its callback,
// the performance counters, and the directive content (CSubclientContentHYV). It takes no
// subclient lock (scans of several machines share the subclient folder, each with its own
// prefix), starts no job control and no alive thread.
class CScanJobHYV : public CScanJobFileSystem
{
public:
    CScanJobHYV();
    ~CScanJobHYV() override;

    std::string AsString() const override;
    CZuError Configure() override;
    CZuError Configure_PreConfig() override;
    CZuError Configure_SubclientContent() override;
    void StartAliveThread() override;
    void EndAliveThread() override;
    virtual CZuError Configure_JobResults();
    virtual CZuError Configure_FileNameFactory();
    bool NamesNoEarlierJob() const override { return true; }

    // The job id is kept whole (64 bits).
    void SetJobId(int64_t llJobId) { m_llJobId = llJobId; }
    void SetApplicationId(const std::string& strApplicationId) { m_strApplicationId = strApplicationId; }
    void SetRealmsetId(uint32_t uRealmsetId) { m_uRealmsetId = uRealmsetId; }
    void SetApplicationNumber(uint32_t uApplicationNumber) { m_uApplicationNumber = uApplicationNumber; }
    void SetClientName(const std::string& strClientName) { m_strClientName = strClientName; }
    void SetBackupType(uint32_t uBackupType) { m_ulBackupType = uBackupType; }
    void SetReferenceTime(uint32_t uReferenceTime) { m_nRefTime = int64_t(uReferenceTime); }
    int64_t GetReferenceTime() const { return m_nRefTime; }
};

typedef std::shared_ptr<CScanJobHYV> CScanJobHYVPtr;
