// The true-up handle's qualification: whether this job runs true-up and in which mode.
#include <ctime>

#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/CTimeStamp.h"
#include "Platform/TrueUp/TrueUpStateManager.h"
#include "Scan/CWorkFileDamage.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Unix/CUnixTrueUpJobHandle.h"

using namespace SXScannerConfigurationBagId;

namespace
{
const int64_t kBackupFull = 1;
const int64_t kBackupDifferential = 4;
const uint64_t kSecondsPerDay = 86400;
} // namespace

CZuError CUnixTrueUpJobHandle::IsJobQualifiedForRunningTrueUp(bool& bQualified, bool& bDCReady, bool& bQueryIndex,
                                                              int& nJobType)
{
    bQualified = false;
    bDCReady = false;
    bQueryIndex = false;
    CBagPtr ptrBag = GetBag();

    uint64_t ullSkip = 0;
    if (ptrBag)
        idTrueUpSkipped.TryRead(*ptrBag, ullSkip);
    if (ullSkip != 0)
    {
        LOG(0, "TrueUp will be skipped because of nSkipTrueUp regkey");
        return CZuError::Success();
    }
    if (idFileServerTrueUp.ReadOr(GetBag(), false))
    {
        LOG(0, "True-Up is enabled for this FileServer Scan");
        bQualified = true;
        bQueryIndex = true;
        return CZuError::Success();
    }

    bool bEnabled = false;
    int32_t nDays = 0;
    if (ptrBag)
    {
        idTrueUpEnabled.TryRead(*ptrBag, bEnabled);
        idDaysToTrueUp.TryRead(*ptrBag, nDays);
    }
    const std::string strStateFile = GetStateFile();
    TrueUpStateManager state;
    const CZuError loadError = state.LoadStateFromDoc(strStateFile);
    const bool bStateLoaded = !loadError.IsError();
    // A state an earlier job left damaged is not taken for "no state": what it held (an index
    // query or a true-up image still due) would be lost. A full job writes the state anew and a
    // differential never reads it.
    if (loadError.IsError() && !TrueUpStateManager::IsMissing(loadError) && m_config.m_llBackupType != kBackupFull &&
        m_config.m_llBackupType != kBackupDifferential)
        return CWorkFileDamage::WithPendingCause(CZuError(loadError).Push(FXLOC), strStateFile);
    const bool bStateDCReady = bStateLoaded && state.IsTrueUpDCReadyForScan();
    const bool bStateQueryIndex = bStateLoaded && state.IsQueryIndexSet();

    const bool bForced = m_config.m_bForcedTrueUp;
    const bool bAfterSynthFull = m_config.m_bAfterSynthFull;
    if (!bForced && !bEnabled && !bAfterSynthFull)
    {
        if (!m_config.m_bLaptopClient && !bStateDCReady && !bStateQueryIndex)
            return CZuError::Success();
    }
    else
        LOG(0,
            "TrueUp is enabled via subclient Option [%d], Forced TrueUp [%d], Incremental after SynthFull [%d], "
            "State file set to run scan [%d], State file set to run index query [%d]",
            bEnabled ? 1 : 0, bForced ? 1 : 0, bAfterSynthFull ? 1 : 0, bStateDCReady ? 1 : 0, bStateQueryIndex ? 1 : 0);

    const int64_t llBackupType = m_config.m_llBackupType;
    if (llBackupType == kBackupFull || llBackupType == kBackupDifferential)
    {
        LOG(2, "FULL and DIFFERENTIAL backups will not qualify for TrueUp.");
        if (llBackupType == kBackupDifferential)
            return CZuError::Success();
        // A full restarts the interval; the state is the loaded one (or empty) with the job's values.
        state.SetJobId(m_config.m_llJobId);
        state.SetlastSuccessfulJobId(m_config.m_llJobId);
        state.SetJobType(int32_t(llBackupType));
        state.SetRefTime(uint64_t(CTimeStamp::Now().AsUnixTime()));
        state.SetLaptopBackup(m_config.m_bLaptopClient);
        state.SetQueryIndexSet(false);
        state.SetTrueUpDCReadyForScan(false);
        // A state left as it was would have the next job act on an earlier job's flags.
        CZuError saveError = state.SaveStatetoDoc(strStateFile);
        if (saveError.IsError())
            return saveError.Push(FXLOC, "Failed to restart the TrueUp interval in [%s]", strStateFile.c_str());
        return CZuError::Success();
    }

    m_ullLastTrueUpRefTime = 0;
    if (!bStateLoaded)
    {
        LOG(0, "Job qualified for TrueUp as state file not found.");
        bQualified = true;
        bDCReady = false;
        bQueryIndex = !m_config.m_bLaptopClient;
        return CZuError::Success();
    }

    bool bDue = false;
    if (!bAfterSynthFull && !bForced)
    {
        if (bEnabled)
        {
            m_ullLastTrueUpRefTime = state.GetRefTime();
            const uint64_t ullElapsed = uint64_t(time(nullptr)) - m_ullLastTrueUpRefTime;
            const int64_t llLimit = int64_t(nDays) * int64_t(kSecondsPerDay);
            // A negative interval never makes a job due.
            bDue = llLimit >= 0 && ullElapsed >= uint64_t(llLimit);
        }
    }
    else
    {
        LOG(0, "This job is running TrueUp because %s",
            bAfterSynthFull ? "the job is incremental after synthetic full"
                            : "the job is forced to do so by command line parameters");
        bQualified = true;
    }

    if (bQualified || bDue || bStateDCReady || bStateQueryIndex)
    {
        LOG(0, "Job qualified for TrueUp as TrueUp rules are met.");
        bQualified = true;
        bDCReady = state.IsTrueUpDCReadyForScan();
        bQueryIndex = state.IsQueryIndexSet();
        nJobType = state.GetJobType();
    }
    return CZuError::Success();
}
