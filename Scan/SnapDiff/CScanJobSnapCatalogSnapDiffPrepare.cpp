// CScanJobSnapCatalogSnapDiff: Prepare, the scan-method decision and the work units.
#include <boost/any.hpp>

#include "Base/CLogWriter.h"
#include "Base/CShellWord.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/Index/CJobInfoIndexNasFs.h"
#include "Scan/CScanContentConfiguration.h"
#include "Scan/CSubclientContent.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/SnapDiff/CScanJobSnapCatalogSnapDiff.h"
#include "Scan/SnapDiff/CScanJobSnapCatalogSnapDiffCallback.h"
#include "Scan/SnapDiff/CSnapDiffScanEngineManager.h"
#include "Scan/SnapDiff/CSnapDiffWorkUnitManager.h"

using namespace SXScannerConfigurationBagId;

CZuError CScanJobSnapCatalogSnapDiff::Prepare()
{
    // The snapshot manager gets the job id before the base Prepare runs, so that anything the base
    // does with it already sees the id.
    if (m_bSnapRefTimeOptional && m_ptrSnapBackupManager)
        m_ptrSnapBackupManager->SetJobId(m_llJobId);
    CZuError error = CScanJobSnapCatalog::Prepare();
    if (error.IsError())
        return error.Push(FXLOC);
    // The error is assigned inside the condition, so for a backup copy with scan the check is not
    // run at all and error keeps the success of the base call.
    if (!m_bBackupCopyWithScan && (error = IsFirstFullBackup()).IsError())
        return error.Push(FXLOC);
    if ((error = CollectSnapInfoForSnapDiff()).IsError())
        return error.Push(FXLOC);
    CBagPtr ptrBag = GetOptionsBag();
    if (!ptrBag)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "Bag is not initialized by ScannerOptions");
    // Published only after the snapshot info is collected. The any takes a copy, so later changes
    // to the member do not reach the bag; the callback and GetWorkUnitManager read it back by this
    // exact type.
    idSnapDiffScanMetadata.Write(*ptrBag, boost::any(m_mapSnapDiffMetadata));

    std::shared_ptr<CScanEngine> ptrEngine;
    error = CSnapDiffScanEngineManager::getInstance(ptrEngine);
    if (error.IsError() || !ptrEngine)
    {
        const std::string strText = error.AsString(eErrorOutputText);
        LOG(-1, "Failed to instantiate SnapDiff engine instance: [%s]", strText.c_str());
        return FXErrorUtil::ErrorErrNo(FXLOC, -1, "Failed to instantiate SnapDiff engine instance: [%s]", strText.c_str());
    }
    // The callback is attached before the engine is asked to validate anything below.
    ptrEngine->SetScannerCallback(m_ptrScanJobCallback);
    // getInstance hands out the general engine type, while the validation below belongs to the
    // SnapDiff manager. Both pointers share one object, and ptrEngine is the one later passed to
    // the callback.
    std::shared_ptr<CSnapDiffScanEngineManager> ptrSnapDiffEngine = std::dynamic_pointer_cast<CSnapDiffScanEngineManager>(ptrEngine);
    if (!ptrSnapDiffEngine)
    {
        LOG(-1, "Couldn't validate snap info");
        return FXErrorUtil::ErrorErrNo(FXLOC, -1, "Failed to instantiate SnapDiff engine instance");
    }
    uint64_t ullEngineId = 0;
    error = GetSnapshotEngineId(ullEngineId);
    if (error.IsError())
    {
        const std::string strCause = error.AsString(eErrorOutputText);
        LOG(-1, "Failed to get the snapshot engine: %s", strCause.c_str());
        return FXErrorUtil::ErrorErrNo(FXLOC, -1, "Failed to get the snapshot engine: %s", strCause.c_str());
    }
    SDecisionInputs inputs;
    inputs.nScanMethod = m_nScanMethod;
    // The snapshots are validated only if the job came in with method 1; otherwise the call is
    // skipped and bSupported and bPresent keep their initial values.
    if (m_nScanMethod == 1 &&
        (error = ptrSnapDiffEngine->ValidateSnapDiffSnapInfo(inputs.bSupported, inputs.bPresent, ullEngineId)).IsError())
    {
        const std::string strCause = error.AsString(eErrorOutputText);
        LOG(-1, "Failed to determine if SnapDiff is supported or given snapshots are present: %s", strCause.c_str());
        return FXErrorUtil::ErrorErrNo(FXLOC, -1,
                                       "Failed to determine if SnapDiff is supported or given snapshots are present: %s",
                                       strCause.c_str());
    }

    idTrueUpQualified.TryRead(*ptrBag, inputs.bTrueUp);
    idIndexV2.TryRead(*ptrBag, inputs.bIndexV2);
    inputs.bBackupCopy = m_bBackupCopyWithScan;
    // Both parts are needed: a full backup (type 1) gives false whatever the reference time, and
    // an incremental with reference time 0 also gives false.
    inputs.bIncrementalWithReference = m_ulBackupType != 1 && m_nRefTime != 0;
    std::string strDontCopy;
    (void)QDPlatformInfo().getString(kSettingsSection, kSettingDontCopyPrevIndexOnFull, strDontCopy);
    inputs.bCopyAllowed = !ForbidsIndexCopy(strDontCopy);
    // The filter check is passed as a callable, so its request to the server is sent only if
    // DecideScanMethod calls it.
    SDecision decision = DecideScanMethod(inputs, [this]() { return CheckSubclientFilterChange(); });
    if (std::string(decision.pszRow) == "1")
        LOG(3, "This job is qualified for TrueUp, and use the Traditional scan method rather than using the SnapDiff scan.");
    // Only the first character is compared, so every row whose name starts with 4 matches, whereas
    // row 1 above must match in full.
    if (decision.pszRow[0] == '4' && !inputs.bCopyAllowed)
        LOG(1, "Setting 'sDontCopyPrevIndexOnFull' is present, do not copy index from previous backup");
    LOG(3, "Scan-method decision row %s", decision.pszRow);
    m_nScanMethod = decision.nScanMethod;
    // The result is kept twice: the member steers the rest of Prepare, while the callback and
    // GetWorkUnitManager read the bag. Whoever changes one must change the other.
    idSnapDiffScan.Write(*ptrBag, decision.bSnapDiffScan);
    idSnapDiffIdxCopy.Write(*ptrBag, decision.bIndexCopy);

    if (!m_bBackupCopyWithScan)
    {
        bool bForceFull = false;
        // A deferred catalog is checked under the id of the snapshot job, not under its own.
        const int64_t llJobToCheck = m_bDeferredCatalog ? m_llSnapJobId : m_llJobId;
        error = CJobInfoIndexNasFs::ShouldForceFullScan(m_uRealmsetId, m_uApplicationNumber, m_ulBackupType, llJobToCheck,
                                                        m_nPrevJobId, bForceFull);
        if (error.IsError())
        {
            LOG(0, "Error occurred while determining the subclient property to force full scan [%s]",
                error.AsString(eErrorOutputText).c_str());
            return FXErrorUtil::ErrorErrNo(FXLOC, -1, "Error occurred while determining the subclient property to force full scan");
        }
        if (bForceFull)
        {
            LOG(0, "Avoid SnapDiff scan, run full scan");
            // Overrides the decision already stored, so the member and both flags are written
            // again; leaving one out would let the callback act on the old decision. The forced
            // list holds all content paths, where FindNewSubclientContents stores only the new
            // ones.
            decision = ForceFull(decision);
            m_nScanMethod = decision.nScanMethod;
            idSnapDiffIdxCopy.Write(*ptrBag, decision.bIndexCopy);
            idSnapDiffScan.Write(*ptrBag, decision.bSnapDiffScan);
            idForceFullScan.Write(*ptrBag, true);
            idForceFullScanContents.Write(*ptrBag, boost::any(ScanContentPaths()));
        }
    }

    // Waits until the method is final, since a forced full scan may just have changed it. A
    // failure to move the images is ignored and does not stop the job.
    if (!m_bBackupCopyWithScan && m_nScanMethod == 1)
        FXErrorUtil::Ignore(CleanPrevJobResults(), FXLOC, "the previous images are only moved aside");
    if (m_nScanMethod == 1)
        NotePreviousSnapshotsNotKnown();
    if (m_nScanMethod == 1)
    {
        std::shared_ptr<CScanJobSnapCatalogSnapDiffCallback> ptrCallback =
            std::dynamic_pointer_cast<CScanJobSnapCatalogSnapDiffCallback>(m_ptrScanJobCallback);
        // Without this call the callback has no engine to put in front, and its list stays as the
        // base made it.
        if (ptrCallback)
            ptrCallback->SetSnapDiffEngine(ptrEngine);
    }

    bool bIndexCopy = false;
    // Read back from the bag so that the log shows the value the callback will see, including any
    // forced change.
    idSnapDiffIdxCopy.TryRead(*ptrBag, bIndexCopy);
    LOG(1, "SnapDiff scan:[%s], Index copy:[%s]", m_nScanMethod == 1 ? "True" : "False", bIndexCopy ? "True" : "False");
    return CZuError::Success();
}

void CScanJobSnapCatalogSnapDiff::NotePreviousSnapshotsNotKnown()
{
    // A full backup refers to no previous snapshot, so a missing one is not worth a notice.
    if (m_ulBackupType == 1)
        return;
    // With no known previous job, the suggested command carries a placeholder that the
    // administrator has to replace.
    const std::string strPrevJob = m_nPrevJobId > 0 ? std::to_string(m_nPrevJobId) : std::string("<the last catalog's job>");
    for (const std::string& strPath : m_listPathsWithoutPrevSnap)
    {
        LOG(-1, "For backup path[%s], the backup index names no previous snapshot; the path is walked whole", strPath.c_str());
        CPreviousStateNotUsed notice(FXErrorUtil::Format("The previous snapshot of [%s]", strPath.c_str()),
                                     "is not known (the backup index names none)", "the path is walked whole",
                                     int64_t(m_nPrevJobId));
        // The path is quoted because the command is meant to be run in a shell, where a path such
        // as /vol/my data would otherwise split into two arguments.
        notice.SetRemedy(FXErrorUtil::Format("state it (skerro-admin previous-snapshot --job %lld --snapshot-job %s --path %s) "
                                             "and run the job again",
                                             (long long)m_llJobId, strPrevJob.c_str(), CShellWord::Quote(strPath).c_str()));
        NotePreviousStateNotUsed(notice);
    }
}

CZuError CScanJobSnapCatalogSnapDiff::CollectSnapInfoForSnapDiff()
{
    CNMessageBase listRefTimes(kRefTimesFamily, kRefTimesType);
    // The previous snapshots must be collected first: the same list is then passed to the step for
    // the current ones.
    CZuError error = CollectPrevSnapInfoForSnapDiff(listRefTimes);
    if (error.IsError())
        return error.Push(FXLOC);
    error = CollectCurrSnapInfoForSnapDiff(listRefTimes);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CScanJobSnapCatalogSnapDiff::GetWorkUnitManager(std::shared_ptr<CWorkUnitManager>& ptrManager)
{
    std::shared_ptr<CSnapDiffWorkUnitManager> ptrSnapDiff = MakeNoThrow<CSnapDiffWorkUnitManager>(m_llJobId);
    if (!ptrSnapDiff)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "Failed to allocate memory for SnapDiff WorkUnit manager");
    bool bSnapDiffScan = false;
    CBagPtr ptrBag = GetOptionsBag();
    if (ptrBag)
        idSnapDiffScan.TryRead(*ptrBag, bSnapDiffScan);
    ptrSnapDiff->SetSnapDiffScanEnabled(bSnapDiffScan);
    // Metadata is passed on only for a SnapDiff scan. If the bag has none, or holds another type,
    // the manager is given an empty map and the call still succeeds.
    if (bSnapDiffScan)
    {
        SnapDiffMetadataMap mapMetadata;
        boost::any value;
        if (ptrBag && !idSnapDiffScanMetadata.Read(*ptrBag, value).IsError())
            if (const SnapDiffMetadataMap* pMap = boost::any_cast<SnapDiffMetadataMap>(&value))
                mapMetadata = *pMap;
        ptrSnapDiff->SetSnapDiffMetadata(mapMetadata);
    }
    // The ordinary units are mounted snapshots, as in every snapshot catalog.
    ptrSnapDiff->SetMappedRootsAreVolumes(true);
    // The caller's pointer is set only here, so a failed allocation leaves it as it was.
    ptrManager = ptrSnapDiff;
    return CZuError::Success();
}
