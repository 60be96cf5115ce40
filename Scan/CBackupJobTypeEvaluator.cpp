#include "Scan/CBackupJobTypeEvaluator.h"

#include <cinttypes>

#include "Base/CAutoTimeCounter.h"
#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Platform/ScanEngine/CDataClassificationItemInterface.h"
#include "Platform/ScanEngine/CScanPerformanceCounter.h"
#include "Scan/CScannerOptions.h"
#include "Scan/SXScannerConfigurationBagId.h"

namespace
{
const char* YesNo(bool bValue)
{
    return bValue ? "YES" : "NO";
}
}  // namespace

CBackupJobTypeEvaluator::CBackupJobTypeEvaluator(std::shared_ptr<CVolumeBackupStatusData> ptrStatus)
    : m_ptrStatus(ptrStatus), m_llReferenceUsn(0), m_bUsnTestOn(true), m_bDataClassificationTestOn(true),
      m_bUseMTime(true), m_bUseCTime(true), m_bUseArchiveBit(false), m_bHasReferenceDirChange(false),
      m_bIncludeEmptyFolders(false), m_bIdentifyACLOnlyItems(false), m_ptrCounters(CScanPerformanceCounter::GetInstance())
{
}

CBackupJobTypeEvaluator::~CBackupJobTypeEvaluator() {}

CZuError CBackupJobTypeEvaluator::Initialize(uint32_t ulBackupLevel, const CTimeStamp& referenceTime,
                                             std::shared_ptr<CScannerOptions> ptrOptions,
                                             IDirChangePtr ptrPreviousDirChange)
{
    namespace Id = SXScannerConfigurationBagId;
    CBagPtr ptrBag = ptrOptions ? ptrOptions->GetConfigurationBag() : CBagPtr();
    m_ptrCounters = CScanPerformanceCounter::GetInstance();
    // A job without a status record selects against the record's defaults.
    CVolumeBackupStatusData status = m_ptrStatus ? *m_ptrStatus : CVolumeBackupStatusData();

    m_llReferenceUsn = 0;
    m_referenceTime.Clear();
    m_ptrReferenceDirChange.reset();
    if (ulBackupLevel != 1)
    {
        m_ptrReferenceDirChange = ptrPreviousDirChange;
        if (ulBackupLevel == 2)
        {
            m_llReferenceUsn = status.LastUsn;
            m_referenceTime = status.RefTime;
        }
        else if (ulBackupLevel == 4)
        {
            m_llReferenceUsn = status.FullUsn;
            m_referenceTime = status.RefTime;
        }
        else
        {
            m_llReferenceUsn = status.RefTime == referenceTime ? status.LastGoodUsn : status.LastUsn;
        }
        bool bIdentify = false;
        if (ptrBag && !Id::idIdentifyACLOnlyItem.Read(*ptrBag, bIdentify).IsError())
            m_bIdentifyACLOnlyItems = bIdentify;
    }

    bool bUseMTime = false;
    if (!ptrBag || Id::idUseMTime.Read(*ptrBag, bUseMTime).IsError())
    {
        LOG(-1, "Use MTime option is not set; Force use MTime");
        bUseMTime = true;
    }
    SetUseMTime(bUseMTime);

    bool bUseCTime = false;
    if (!ptrBag || Id::idUseCTime.Read(*ptrBag, bUseCTime).IsError())
    {
        LOG(-1, "Use CTime option is not set; Force use CTime");
        bUseCTime = true;
    }
    SetUseCTime(bUseCTime);

    bool bUseArchiveBit = false;
    if (ptrBag)
        Id::idUseArchiveBit.TryRead(*ptrBag, bUseArchiveBit);
    SetUseArchiveBit(bUseArchiveBit);

    m_bHasReferenceDirChange = m_ptrReferenceDirChange != nullptr;

    bool bIncludeEmpty = false;
    if (ptrBag && !Id::idIncludeEmptyFoldersInIncrementalBackup.Read(*ptrBag, bIncludeEmpty).IsError())
        m_bIncludeEmptyFolders = bIncludeEmpty;

    LOG(0, "Evaluator, USN>=%lld, TimeStamp>=%s MTime:%s CTime:%s IDirChange:%s IncludeEmptyDirectoriesInInc:%s",
        (long long)m_llReferenceUsn, m_referenceTime.AsString().c_str(), YesNo(m_bUseMTime), YesNo(m_bUseCTime),
        m_bHasReferenceDirChange ? "set" : "not set", YesNo(m_bIncludeEmptyFolders));
    return CZuError();
}

CZuError CBackupJobTypeEvaluator::Complete()
{
    return CZuError();
}

bool CBackupJobTypeEvaluator::IsInPreviousImage(const CItemPtr& ptrItem) const
{
    return m_ptrReferenceDirChange->IsPresent(ptrItem->GetSourceFullyQualifiedItemName(),
                                              ptrItem->IsFolder() ? IDirChange::eKindFolder : IDirChange::eKindOther);
}

bool CBackupJobTypeEvaluator::IsSelectedByChangeTime(const CItemPtr& ptrItem)
{
    if (m_ptrCTimePreserver && ptrItem->IsRegularFile())
        return m_ptrCTimePreserver->IsSelected(ptrItem);
    if (m_bIdentifyACLOnlyItems && m_bHasReferenceDirChange &&
        SXScannerConfigurationBagId::idItemExtentQualifiedFile.ReadOr(ptrItem->PeekItemBag(), false) &&
        ptrItem->IsRegularFile() && !ptrItem->IsOffline())
    {
        const std::string& strPath = ptrItem->GetSourceFullyQualifiedItemName();
        if (IsInPreviousImage(ptrItem))
        {
            LOG(5, "Identified ACL only item [%s]", strPath.c_str());
            SXScannerConfigurationBagId::idItemDirChangeACLOnly.Write(*ptrItem->GetItemBag(), true);
            return false;
        }
        LOG(3, "declaring item [%s] as new in image", strPath.c_str());
        ptrItem->setNewInImage();
        return true;
    }
    return true;
}

bool CBackupJobTypeEvaluator::IsSelected(const CItemPtr& ptrItem)
{
    namespace Id = SXScannerConfigurationBagId;
    if (!ptrItem)
        return false;
    CAutoTimeCounter timer(m_ptrCounters ? m_ptrCounters->GetCounter(CScanPerformanceCounter::eBackupTypeEvaluation)
                                         : nullptr);
    const std::string& strPath = ptrItem->GetSourceFullyQualifiedItemName();
    // The description of the item's decision is built only when its lines are written.
    const bool bDescribe = IsLogEnabled(4);
    std::string strDescription;
    if (bDescribe)
        strDescription = std::string(ptrItem->IsFolder() ? "Folder" : "File") + " '" + strPath + "'";
    // Only looked at: an item that no earlier link marked has no bag, and none is made for it.
    CBagPtr ptrBag = ptrItem->PeekItemBag();

    // 0: a folder that stands where the previous image records another one, and everything
    // below it, is new whatever its times: what moved there with the folder keeps its times,
    // and its paths may all be in the previous image (folders swapped or rotated). Folders read
    // through a snapshot or another mapping record no identity and are not matched.
    IDirChange::EFolderMatch eFolderMatch = IDirChange::eFolderNew;
    const bool bMatchedFolder = m_bHasReferenceDirChange && ptrItem->IsFolder() && ptrItem->GetFileId() != 0 &&
                                ptrItem->IsReadAtSourcePath();
    if (m_bHasReferenceDirChange)
    {
        if (m_ptrReferenceDirChange->IsBelowReplacedFolder(strPath))
        {
            LOG(4, "%s lies in a replaced folder: new in this job", strDescription.c_str());
            ptrItem->setNewInImage();
            return true;
        }
        if (bMatchedFolder)
        {
            eFolderMatch = m_ptrReferenceDirChange->MatchFolder(strPath, ptrItem->GetDeviceId(), ptrItem->GetFileId());
            if (eFolderMatch == IDirChange::eFolderReplaced)
            {
                LOG(3, "declaring folder [%s] as new in image: another folder than the one recorded at its path",
                    strPath.c_str());
                ptrItem->setNewInImage();
                return true;
            }
        }
    }

    // 1: the update sequence number, where the file system has one.
    if (m_bUsnTestOn.load(std::memory_order_relaxed))
    {
        int64_t llUsn = 0;
        if (!ptrBag || !Id::idItemUsn.TryRead(*ptrBag, llUsn))
        {
            // A missing number ends the test for the volume; a number of another kind only for the item.
            if (!ptrBag || !Id::idItemUsn.Exists(*ptrBag))
                m_bUsnTestOn.store(false, std::memory_order_relaxed);
        }
        else
        {
            if (bDescribe)
            {
                char text[96];
                snprintf(text, sizeof(text), " FileUsn=%lld ReferenceUsn=%lld", (long long)llUsn,
                         (long long)m_llReferenceUsn);
                strDescription += text;
            }
            LOG(4, "%s", strDescription.c_str());
            if (llUsn >= m_llReferenceUsn)
            {
                LOG(4, "%s", strDescription.c_str());
                return true;
            }
        }
    }

    // 2: an ACL-only item of an earlier attempt stays out of the collect file.
    if (m_bIdentifyACLOnlyItems && m_bHasReferenceDirChange && Id::idItemACLOnlyCommitOrFailed.ReadOr(ptrBag, false) &&
        Id::idItemExtentQualifiedFile.ReadOr(ptrBag, false) && ptrItem->IsRegularFile() && !ptrItem->IsOffline())
    {
        Id::idItemDirChangeACLOnly.Write(*ptrBag, true);
        LOG(4, "ACL only item [%s]. Skip from collect file and add to DirChange.", strPath.c_str());
        return false;
    }
    // 3 to 6: flags of earlier links and of the item sources.
    if (Id::idItemPostProcessQualified.ReadOr(ptrBag, false))
    {
        LOG(4, "%s is selected for backup by Post-Processing.", strDescription.c_str());
        return true;
    }
    if (Id::idItemDeleted.ReadOr(ptrBag, false))
    {
        LOG(4, "%s is deleted in this job", strDescription.c_str());
        return true;
    }
    if (ptrItem->isNewInImage())
    {
        LOG(4, "%s is new in this job", strDescription.c_str());
        return true;
    }
    if (m_bIncludeEmptyFolders && ptrItem->IsFolder())
    {
        LOG(5, "%s included since IncludeEmptryDirectoriesInIncremetnal is ON", strDescription.c_str());
        return true;
    }

    // 7: the data-classification scanner's update time replaces the item's own times.
    bool bTimesDecide = true;
    if (m_bDataClassificationTestOn.load(std::memory_order_relaxed))
    {
        auto* pInterface = dynamic_cast<CDataClassificationItemInterface*>(
            ptrItem->GetInterface(CDataClassificationItemInterface::eInterfaceId));
        if (!pInterface)
        {
            m_bDataClassificationTestOn.store(false, std::memory_order_relaxed);
        }
        else
        {
            CTimeStamp lastUpdate = pInterface->GetLastDcUpdateTime();
            if (bDescribe)
            {
                char text[128];
                snprintf(text, sizeof(text), " DataClassification evaluation, DCtime=%lld RefTime=%lld",
                         (long long)lastUpdate.AsUnixTime(), (long long)m_referenceTime.AsUnixTime());
                strDescription += text;
            }
            LOG(4, "%s", strDescription.c_str());
            if (lastUpdate >= m_referenceTime)
                return true;
            bTimesDecide = false;
        }
    }

    // 8 to 9a: the item's own times.
    if (bTimesDecide)
    {
        CTimeStamp mtime = ptrItem->GetLastWriteTime();
        CTimeStamp ctime = ptrItem->GetLastChangeTime();
        if (bDescribe)
        {
            char text[128];
            snprintf(text, sizeof(text), " mtime=%lld ctime=%lld RefTime=%lld", (long long)mtime.AsUnixTime(),
                     (long long)ctime.AsUnixTime(), (long long)m_referenceTime.AsUnixTime());
            strDescription += text;
        }
        LOG(4, "%s", strDescription.c_str());
        if (m_referenceTime.IsClear())
            return true;
        if (m_bUseMTime && mtime >= m_referenceTime)
            return true;
        if (m_bUseCTime && ctime >= m_referenceTime)
            return IsSelectedByChangeTime(ptrItem);
    }

    // 10: the previous image decides; an item it does not know is new. Without the change time
    // a file put in place by a rename (mv -f, rsync) keeps its older times: one whose identity
    // differs from the one its record keeps is new too; so is one rewritten in place with its
    // older times put back (cp -p) whose size differs from the size its record keeps.
    if (m_bHasReferenceDirChange)
    {
        const bool bMatchedFile = !m_bUseCTime && !ptrItem->IsFolder() && ptrItem->GetFileId() != 0 &&
                                  ptrItem->IsReadAtSourcePath();
        if (bMatchedFile)
            eFolderMatch = m_ptrReferenceDirChange->MatchFile(strPath, ptrItem->GetDeviceId(), ptrItem->GetFileId(),
                                                               ptrItem->GetFileSize());
        if (bMatchedFolder || bMatchedFile ? eFolderMatch == IDirChange::eFolderSame : IsInPreviousImage(ptrItem))
            return false;
        LOG(3, "declaring item [%s] as new in image", strPath.c_str());
        ptrItem->setNewInImage();
        return true;
    }
    return false;
}
