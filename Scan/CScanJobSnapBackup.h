#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Scan/CScanJob.h"
#include "Scan/KhSnapBackupManager.h"

class CSnapBackupIdx;

// The backup copy of a storage snapshot (job type 11). An earlier snapshot job took the snapshot
// and cataloged it; the copy scans nothing. It registers the snapshot job with the snapshot
// backup manager and lets an index rebuilder put the snapshot job's collect files and stream
// numbers into this job's results folder ("Client:IndexV2": version 2, otherwise version 1), so
// that the backup phase copies the snapshot's data. Hard links are off. A multi-node copy
// ("-diDAFS") also writes "SubclientdirState.qdf" into the job's results folder.
class CScanJobSnapBackup : public CScanJob
{
public:
    CScanJobSnapBackup();
    ~CScanJobSnapBackup() override;

    std::string AsString() const override;
    CZuError ProcessCommandLine(std::shared_ptr<CCommandLineArguments> ptrArgs) override;
    CZuError Configure() override;
    CZuError Run() override;
    // The copy writes its work files to its own job folder.
    std::string GetWorkFolder() const override;
    virtual CZuError Cleanup_DistributedBackup();
    CZuError CreateJRStateFile();

    // Accessors (tests and derived kinds).
    int64_t GetSnapJobId() const { return m_llSnapJobId; }
    int64_t GetSnapRefTime() const { return m_llSnapRefTime; }
    uint64_t GetPrevSnapRefTime() const { return m_ullPrevSnapRefTime; }
    int64_t GetPrevBackupJobId() const { return m_llPrevBackupJobId; }
    bool IsMultiNode() const { return m_bMultiNode; }
    const CSnapBackupIdx* GetIndexRebuilder() const { return m_pIndex.get(); }

protected:
    std::string m_strStowkeepName;
    int64_t m_llSnapJobId;
    int64_t m_llSnapRefTime;
    uint64_t m_ullPrevSnapRefTime;
    int64_t m_llPrevBackupJobId;
    KhSnapBackupManagerPtr m_ptrSnapBackupManager;
    bool m_bMultiNode;
    std::unique_ptr<CSnapBackupIdx> m_pIndex;
};

typedef std::shared_ptr<CScanJobSnapBackup> CScanJobSnapBackupPtr;
