/*
 * Decides per item whether a catalog scan collects it, by comparing the item with its record in
 * the previous dir-change index. Initialize stores that index, and IsSelected then calls
 * EvaluateTime for each item and hands back the answer left in m_bSelected. The tests run from
 * cheapest to dearest: catalog type, presence of an index, lookup of the record, comparison of
 * times. A lookup failure travels up as an error, and IsSelected turns it into a selection.
 */
#include "Scan/CBackupJobTypeEvaluatorV2.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CPathCacheFlatFileIndex.h"
#include "Platform/ScanEngine/CPathCacheScanData.h"
#include "Scan/CDirChangeItemInfoV2.h"

// The catalog type starts as full, so everything is selected until SetCatBackupType sets another
// type; the level given to Initialize does not change it.
CBackupJobTypeEvaluatorV2::CBackupJobTypeEvaluatorV2(std::shared_ptr<CVolumeBackupStatusData> ptrStatus)
    : CBackupJobTypeEvaluator(ptrStatus), m_ullBackupType(1), m_ullCatBackupType(kFullCatalogType), m_bSelected(false)
{
}

CBackupJobTypeEvaluatorV2::~CBackupJobTypeEvaluatorV2() {}

// The base Initialize is not called, so the base's reference time and option switches stay as its
// constructor left them. The times compared here come from the index records instead.
CZuError CBackupJobTypeEvaluatorV2::Initialize(uint32_t ulBackupLevel, const CTimeStamp& /*referenceTime*/,
                                               std::shared_ptr<CScannerOptions> /*ptrOptions*/,
                                               IDirChangePtr ptrPreviousDirChange)
{
    // Kept for GetBackupType; EvaluateTime decides by m_ullCatBackupType.
    m_ullBackupType = ulBackupLevel;
    LOG(2, "Backup type : %lu", (unsigned long)ulBackupLevel);
    CZuError error = InitializeReferenceDirchange(ulBackupLevel, ptrPreviousDirChange);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError();
}

// A null dir change is accepted and leaves the flag as it was, so on a fresh evaluator
// EvaluateTime selects every item. A null passed later does not clear an index set earlier.
CZuError CBackupJobTypeEvaluatorV2::InitializeReferenceDirchange(uint32_t /*ulBackupLevel*/, IDirChangePtr ptrDirChange)
{
    if (ptrDirChange)
    {
        // Only the job's dir-change index carries the reference times: anything else would
        // leave every item unselected, so it is refused here once.
        if (!dynamic_cast<CPathCacheFlatFileIndex*>(ptrDirChange.get()))
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kUnsupportedType, "Previous dirchange is not a dir-change index");
        m_ptrReferenceDirChange = ptrDirChange;
        m_bHasReferenceDirChange = true;
    }
    LOG(0, "Previous dirchange interface is %s", m_bHasReferenceDirChange ? "set" : "not set");
    return CZuError();
}

bool CBackupJobTypeEvaluatorV2::IsSelected(const CItemPtr& ptrItem)
{
    // EvaluateTime only ever sets this to true, so without the reset the answer for the previous
    // item would carry over to this one.
    m_bSelected = false;
    CZuError error = EvaluateTime(ptrItem);
    if (error.IsError() && ptrItem)
    {
        // The answer carries no error: an item that could not be judged is collected, never left
        // out, and why is said.
        LOG(-1, "Item [%s] is selected. Reason [it could not be evaluated: %s]",
            ptrItem->GetSourceFullyQualifiedItemName().c_str(), error.AsString().c_str());
        ptrItem->setNewInImage();
        return true;
    }
    // Only a null item gets here; EvaluateTime refuses it before touching m_bSelected, so the
    // answer is false.
    if (error.IsError())
        LOG(-1, "EvaluateTime failed: %s", error.AsString().c_str());
    return m_bSelected;
}

CZuError CBackupJobTypeEvaluatorV2::EvaluateTime(const CItemPtr& ptrItem)
{
    if (!ptrItem)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No item");
    const std::string& strPath = ptrItem->GetSourceFullyQualifiedItemName();
    if (m_ullCatBackupType == kFullCatalogType || m_ullCatBackupType == kSyntheticFullCatalogType)
    {
        LOG(5, "Item [%s] is selected. Reason [Full Job]", strPath.c_str());
        m_bSelected = true;
        return CZuError();
    }
    if (!m_bHasReferenceDirChange)
    {
        LOG(5, "Item [%s] is selected. Reason [Previous dirchange is not loaded]", strPath.c_str());
        m_bSelected = true;
        return CZuError();
    }
    auto* pIndex = dynamic_cast<CPathCacheFlatFileIndex*>(m_ptrReferenceDirChange.get());
    if (!pIndex)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInternalError,
                                       "The previous dir change is not a dir-change index (CPathCacheFlatFileIndex)");
    std::shared_ptr<CPathCacheScanData> ptrData;
    // The lookup takes path and kind together, so the kind must come from the item as it is now.
    int nKind = ptrItem->IsFolder() ? CPathCacheFlatFileIndex::eKindPreviousFolder
                                    : CPathCacheFlatFileIndex::eKindPreviousFile;
    // Kept apart from the error: not found is a normal answer that marks the item new, while a
    // failed read is passed up to IsSelected.
    bool bFound = false;
    CZuError error = pIndex->FindPreviousItem(strPath, nKind, ptrData, bFound);
    if (error.IsError())
        return error.Push(FXLOC);
    if (!bFound)
    {
        LOG(5, "Item [%s] is selected. Reason [Not in previous dir change]", strPath.c_str());
        ptrItem->setNewInImage();
        m_bSelected = true;
        return CZuError();
    }
    // A record without usable info gives no time to compare. The item is selected but not marked
    // new, because the previous index does know it.
    auto* pInfo = ptrData ? dynamic_cast<CDirChangeItemInfoV2*>(ptrData->m_ptrItemInfo.get()) : nullptr;
    if (!pInfo)
    {
        LOG(0, "Item [%s] is selected. Reason [Missing ref time]", strPath.c_str());
        m_bSelected = true;
        return CZuError();
    }
    // Full precision: an item changed later within the second of the reference time counts.
    CTimeStamp changeTime = ptrItem->GetLastChangeTime();
    // Strictly later: a change at 100.7 s against a reference of 100.2 s selects the item, while
    // one at exactly 100.2 s leaves m_bSelected false.
    if (changeTime > pInfo->GetRefTime())
    {
        LOG(5, "Item [%s] is selected. Reason [LastWriteTime(%lld > %lld)]", strPath.c_str(),
            (long long)changeTime.AsUnixTime(), (long long)pInfo->GetRefTime().AsUnixTime());
        m_bSelected = true;
    }
    return CZuError();
}
