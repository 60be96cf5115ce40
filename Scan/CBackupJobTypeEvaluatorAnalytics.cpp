/*
 * Widens the base selection with a test on last access time. Initialize runs the base setup and
 * then reads the access-time option from the same options, so it has to run before IsSelected.
 * IsSelected asks the base first and looks at access time only for an item the base turned down.
 */
#include "Scan/CBackupJobTypeEvaluatorAnalytics.h"

#include "Base/CLogWriter.h"
#include "Scan/CScannerOptions.h"
#include "Scan/SXScannerConfigurationBagId.h"

CBackupJobTypeEvaluatorAnalytics::CBackupJobTypeEvaluatorAnalytics(std::shared_ptr<CVolumeBackupStatusData> ptrStatus)
    : CBackupJobTypeEvaluator(ptrStatus), m_bUseATime(false)
{
}

CBackupJobTypeEvaluatorAnalytics::~CBackupJobTypeEvaluatorAnalytics() {}

CZuError CBackupJobTypeEvaluatorAnalytics::Initialize(uint32_t ulBackupLevel, const CTimeStamp& referenceTime,
                                                      std::shared_ptr<CScannerOptions> ptrOptions,
                                                      IDirChangePtr ptrPreviousDirChange)
{
    CZuError error = CBackupJobTypeEvaluator::Initialize(ulBackupLevel, referenceTime, ptrOptions, ptrPreviousDirChange);
    if (error.IsError())
        return error.Push(FXLOC);
    bool bUseATime = false;
    CBagPtr ptrBag = ptrOptions ? ptrOptions->GetConfigurationBag() : CBagPtr();
    // The null test stands first because the bag is dereferenced in the same condition. No
    // options, no bag and no readable value all end with the switch off.
    if (!ptrBag || !SXScannerConfigurationBagId::idUseATime.TryRead(*ptrBag, bUseATime))
    {
        LOG(-1, "Use ATime option is not set");
        bUseATime = false;
    }
    SetUseATime(bUseATime);
    return CZuError::Success();
}

bool CBackupJobTypeEvaluatorAnalytics::IsSelected(const CItemPtr& ptrItem)
{
    if (CBackupJobTypeEvaluator::IsSelected(ptrItem))
        return true;
    // While the USN test is on, the base answer stands and access time is not consulted.
    if (!m_bUseATime || IsUsnTestOn() || !ptrItem)
        return false;
    const CTimeStamp accessTime = ptrItem->GetLastAccessTime();
    // Compared as unix times, and an equal time counts: with a reference of 1000, an access at
    // 1000 selects the item and one at 999 does not.
    if (accessTime.AsUnixTime() < m_referenceTime.AsUnixTime())
        return false;
    LOG(4, "Item [%s] %s selected for access: mtime[%lld] ctime[%lld] atime[%lld] reference[%lld]",
        ptrItem->GetFullyQualifiedItemName().c_str(), ptrItem->IsFolder() ? "folder" : "file",
        (long long)ptrItem->GetLastWriteTime().AsUnixTime(), (long long)ptrItem->GetCreationTime().AsUnixTime(),
        (long long)accessTime.AsUnixTime(), (long long)m_referenceTime.AsUnixTime());
    ptrItem->SetSelectedForAccess(true);
    return true;
}
