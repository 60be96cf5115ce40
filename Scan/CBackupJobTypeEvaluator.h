#pragma once
#include <atomic>
#include <memory>

#include "Platform/ScanEngine/CItemEvaluator.h"

class CVolumeBackupStatusData;

// Selects the items of one volume for a full, incremental or differential backup.
// Placeholder: constructible; IsSelected selects nothing and logs once that it is not built
// (subsystem 6).
class CBackupJobTypeEvaluator : public CItemEvaluator
{
public:
    explicit CBackupJobTypeEvaluator(std::shared_ptr<CVolumeBackupStatusData> ptrStatus);
    ~CBackupJobTypeEvaluator() override;

    bool IsSelected(const CItemPtr& ptrItem) override;

    const std::shared_ptr<CVolumeBackupStatusData>& GetVolumeBackupStatusData() const { return m_ptrStatus; }

protected:
    std::shared_ptr<CVolumeBackupStatusData> m_ptrStatus;
    std::atomic<bool> m_bNotBuiltLogged;
};

typedef std::shared_ptr<CBackupJobTypeEvaluator> CBackupJobTypeEvaluatorPtr;
