#pragma once
#include <memory>

#include "Scan/CBackupJobTypeEvaluator.h"

// The backup-type evaluator of file-analytics scans: the base rules, and then an item that they
// do not select is still selected (and marked selected for access) when it was read at or after
// the reference time, while access-time selection is on ("JO:ATIME") and the base has left its
// change-journal mode. The rule only adds selections.
class CBackupJobTypeEvaluatorAnalytics : public CBackupJobTypeEvaluator
{
public:
    explicit CBackupJobTypeEvaluatorAnalytics(std::shared_ptr<CVolumeBackupStatusData> ptrStatus);
    ~CBackupJobTypeEvaluatorAnalytics() override;

    bool IsSelected(const CItemPtr& ptrItem) override;
    CZuError Initialize(uint32_t ulBackupLevel, const CTimeStamp& referenceTime, std::shared_ptr<CScannerOptions> ptrOptions,
                        IDirChangePtr ptrPreviousDirChange) override;

    void SetUseATime(bool bValue) { m_bUseATime = bValue; }
    bool IsUseATime() const { return m_bUseATime; }

private:
    bool m_bUseATime;
};
