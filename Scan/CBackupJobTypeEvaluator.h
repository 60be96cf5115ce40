#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Base/CTimeStamp.h"
#include "Base/CZuError.h"
#include "Platform/ScanEngine/CATimePreserver.h"
#include "Platform/ScanEngine/CItemEvaluator.h"
#include "Scan/CVolumeBackupStatusData.h"
#include "Scan/IDirChange.h"

class CScannerOptions;
class CScanPerformanceCounter;

// Selects the items of one volume for a full (level 1), incremental (2) or differential (4)
// backup: by the item's update sequence number where it has one, by flags earlier links left in
// the item bag, by its modification and change times against the reference time and by its
// presence in the previous dir change. Items unknown to the previous dir change are marked new in
// the image, and so are a folder that stands where the previous dir change records another one
// (IDirChange::MatchFolder) and everything below it; extent-qualified files whose only change is
// their access control are marked "DirChangeItemACLOnly" (recorded in the dir change, left out
// of the collect file).
//
// One evaluator per volume and output handler. It takes no lock: after Initialize its only own
// writes are the two one-way switches (USN test, data-classification test), and the previous
// dir change answers concurrent lookups itself.
class CBackupJobTypeEvaluator : public CItemEvaluator
{
public:
    explicit CBackupJobTypeEvaluator(std::shared_ptr<CVolumeBackupStatusData> ptrStatus);
    ~CBackupJobTypeEvaluator() override;

    bool IsSelected(const CItemPtr& ptrItem) override;
    // Takes the reference values of the level and the options of the job's bag. Always succeeds.
    virtual CZuError Initialize(uint32_t ulBackupLevel, const CTimeStamp& referenceTime,
                                std::shared_ptr<CScannerOptions> ptrOptions, IDirChangePtr ptrPreviousDirChange);
    virtual CZuError Complete();

    void SetUseMTime(bool bValue) { m_bUseMTime = bValue; }
    void SetUseCTime(bool bValue) { m_bUseCTime = bValue; }
    void SetUseArchiveBit(bool bValue) { m_bUseArchiveBit = bValue; }
    void SetDBCTimeEvaluator(const CATimePreserverPtr& ptrPreserver) { m_ptrCTimePreserver = ptrPreserver; }
    const CATimePreserverPtr& GetDBCTimeEvaluator() const { return m_ptrCTimePreserver; }

    const std::shared_ptr<CVolumeBackupStatusData>& GetVolumeBackupStatusData() const { return m_ptrStatus; }
    int64_t GetReferenceUsn() const { return m_llReferenceUsn; }
    const CTimeStamp& GetReferenceTime() const { return m_referenceTime; }
    bool IsUsnTestOn() const { return m_bUsnTestOn; }
    bool IsDataClassificationTestOn() const { return m_bDataClassificationTestOn; }
    bool IsUseMTime() const { return m_bUseMTime; }
    bool IsUseCTime() const { return m_bUseCTime; }
    bool HasReferenceDirChange() const { return m_bHasReferenceDirChange; }
    bool IsIncludeEmptyFolders() const { return m_bIncludeEmptyFolders; }
    bool IsIdentifyACLOnlyItems() const { return m_bIdentifyACLOnlyItems; }

protected:
    // The previous-image lookup of the item (folder or other kind).
    bool IsInPreviousImage(const CItemPtr& ptrItem) const;
    // The change-time decision of an item whose change time is not older than the reference time.
    bool IsSelectedByChangeTime(const CItemPtr& ptrItem);

    std::shared_ptr<CVolumeBackupStatusData> m_ptrStatus;
    int64_t m_llReferenceUsn;
    CTimeStamp m_referenceTime;
    std::atomic<bool> m_bUsnTestOn;
    std::atomic<bool> m_bDataClassificationTestOn;
    bool m_bUseMTime;
    bool m_bUseCTime;
    bool m_bUseArchiveBit;
    bool m_bHasReferenceDirChange;
    IDirChangePtr m_ptrReferenceDirChange;
    CATimePreserverPtr m_ptrCTimePreserver;
    bool m_bIncludeEmptyFolders;
    bool m_bIdentifyACLOnlyItems;
    // The job's counter set, taken once (construction and Initialize) rather than per item.
    std::shared_ptr<CScanPerformanceCounter> m_ptrCounters;
};

typedef std::shared_ptr<CBackupJobTypeEvaluator> CBackupJobTypeEvaluatorPtr;
