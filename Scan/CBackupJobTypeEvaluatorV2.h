#pragma once
#include <cstdint>

#include "Scan/CBackupJobTypeEvaluator.h"

// The selection evaluator of catalog scans: a full job selects everything; otherwise an item is
// selected when the previous dir change does not record it (marked new in the image), records it
// without a reference time, or records a reference time older than the item's change time
// (compared at full precision; an equal time is not selected). Each selection logs its reason.
// An item that cannot be evaluated (the previous image cannot be read where its record would
// be) is selected and marked new, and the failure is logged with its cause: never left out.
//
// The previous dir change must be the job's dir-change index (a CPathCacheFlatFileIndex):
// another kind is refused by InitializeReferenceDirchange with Win32 1630.
//
// IsSelected returns its answer through a field: one evaluator must never evaluate on two
// threads at once. The callbacks make one per output handler.
class CBackupJobTypeEvaluatorV2 : public CBackupJobTypeEvaluator
{
public:
    static constexpr uint64_t kFullCatalogType = 1;
    static constexpr uint64_t kSyntheticFullCatalogType = 8388608;

    explicit CBackupJobTypeEvaluatorV2(std::shared_ptr<CVolumeBackupStatusData> ptrStatus);
    ~CBackupJobTypeEvaluatorV2() override;

    bool IsSelected(const CItemPtr& ptrItem) override;
    CZuError Initialize(uint32_t ulBackupLevel, const CTimeStamp& referenceTime,
                        std::shared_ptr<CScannerOptions> ptrOptions, IDirChangePtr ptrPreviousDirChange) override;
    virtual CZuError InitializeReferenceDirchange(uint32_t ulBackupLevel, IDirChangePtr ptrDirChange);
    virtual CZuError EvaluateTime(const CItemPtr& ptrItem);

    void SetCatBackupType(uint64_t ullType) { m_ullCatBackupType = ullType; }
    uint64_t GetCatBackupType() const { return m_ullCatBackupType; }
    uint64_t GetBackupType() const { return m_ullBackupType; }

private:
    uint64_t m_ullBackupType;
    uint64_t m_ullCatBackupType;
    bool m_bSelected;
};
