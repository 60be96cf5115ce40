// The true-up handle's index browse (Prepare) and comparison (Cleanup).
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/JobManager/CJobQuitCheck.h"
#include "Platform/TrueUp/CTrueUpBrowseHandler.h"
#include "Platform/TrueUp/CTrueUpCompareOptions.h"
#include "Platform/TrueUp/TrueUpStateManager.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/Unix/CUnixTrueUpDifferenceCallback.h"
#include "Scan/Unix/CUnixTrueUpJobHandle.h"

namespace
{
std::string InFolder(const std::string& strFolder, const char* name)
{
    std::string path = strFolder;
    FXPath::Append(path, name);
    return path;
}

// The state file tells the next job whether to query the index and whether the true-up image is
// ready: a job whose state could not be written must not end in success.
CZuError SaveState(TrueUpStateManager& state, const std::string& strStateFile)
{
    CZuError error = state.SaveStatetoDoc(strStateFile);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot save the true-up state to [%s]", strStateFile.c_str());
    return CZuError::Success();
}

// Gives this job's true-up up: clears the true-up flag and records in the state file that the
// index query is to run again (not for a laptop client) and that the index image is not ready.
CZuError GiveUpTrueUp(const _TrueUpConfig_& config, const std::string& strStateFile)
{
    if (config.m_ptrScanJobCallback)
        config.m_ptrScanJobCallback->SetTrueUpFlag(false);
    TrueUpStateManager state;
    CZuError error = state.LoadStateFromDoc(strStateFile);
    if (error.IsError())
        LOG(2, "TrueUp state not loaded: %s", error.AsString().c_str());
    state.SetQueryIndexSet(!config.m_bLaptopClient);
    state.SetTrueUpDCReadyForScan(false);
    return SaveState(state, strStateFile);
}
} // namespace

CZuError CUnixTrueUpJobHandle::TrueUpBrowseIndex()
{
    std::shared_ptr<CScanJobCallback> ptrCallback = m_config.m_ptrScanJobCallback;
    if (!ptrCallback || !ptrCallback->GetTrueUpFlag())
        return CZuError::Success();
    // The initialisation makes these whenever it sets the true-up flag.
    if (!m_ptrJMBkpOps || !m_ptrBrowseHandler)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "TrueUp is not initialized");
    std::shared_ptr<CJobQuitCheck> ptrQuitCheck = MakeNoThrow<CJobQuitCheck>(m_ptrJMBkpOps);
    if (!ptrQuitCheck)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    LOG(1, "Processing TrueUp DirChange File");
    const std::string strStateFile = GetStateFile();
    TrueUpStateManager state(m_config.m_llJobId, m_config.m_llJobId, int32_t(m_config.m_llBackupType),
                             m_ullLastTrueUpRefTime, false, m_config.m_bLaptopClient);
    if (!m_ptrBrowseHandler->IsQueryIndexSet())
        return CZuError::Success();

    LOG(1, "Index Query for TrueUp will be done in this scan phase");
    const std::string strTrueUpImage = InFolder(m_strResultsFolder, "DCTrueUp.qdf");
    CZuError error = m_ptrBrowseHandler->SetTrueUpDirChangeFileName(strTrueUpImage);
    if (error.IsError())
        return error.Push(FXLOC);
    // The image replaces the last job's image ("DCTot.qdf" or "DCInc.qdf" below), which this job
    // then loads as the earlier image of its chain: it carries the last job's id.
    m_ptrBrowseHandler->SetTrueUpImageJobId(m_config.m_llLastJobId);
    error = m_ptrBrowseHandler->GenerateTrueUpDirChange(*ptrQuitCheck);
    if (error.IsError())
    {
        // The job goes on without the true-up; the next one queries the index again.
        LOG(-1, "Failed to generate information necessary to perform TrueUp job, error=%s", error.AsString().c_str());
        ptrCallback->SetTrueUpFlag(false);
        state.SetQueryIndexSet(true);
        return SaveState(state, strStateFile);
    }

    const bool bFullImage = m_config.m_bLastJobFull || m_config.m_bAfterSynthFull;
    const std::string strTarget = InFolder(m_strResultsFolder, bFullImage ? "DCTot.qdf" : "DCInc.qdf");
    error = FXFile::QDMoveFileEx(m_ptrBrowseHandler->GetTrueUpDirChangeFileName(), strTarget, 1);
    if (error.IsError())
    {
        LOG(-1, "FXFile::QDMoveFileEx failed, error=%s", error.AsString().c_str());
        ptrCallback->SetTrueUpFlag(false);
        state.SetQueryIndexSet(true);
        return SaveState(state, strStateFile);
    }
    LOG(1, "TrueUp DirChange file moved into place, From=[%s], To=[%s]",
        m_ptrBrowseHandler->GetTrueUpDirChangeFileName().c_str(), strTarget.c_str());
    error = m_ptrBrowseHandler->SetTrueUpDirChangeFileName(strTarget);
    if (error.IsError())
        return error.Push(FXLOC);
    RequestPostOps();
    state.SetQueryIndexSet(false);
    return SaveState(state, strStateFile);
}

CZuError CUnixTrueUpJobHandle::ProcessTrueUpToCollect()
{
    std::shared_ptr<CScanJobCallback> ptrCallback = m_config.m_ptrScanJobCallback;
    if (!ptrCallback || !ptrCallback->GetTrueUpFlag())
        return CZuError::Success();
    if (!m_ptrJMBkpOps || !m_ptrBrowseHandler || !m_ptrCompareOptions || !m_ptrDifferenceCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "TrueUp is not initialized");
    std::shared_ptr<CJobQuitCheck> ptrQuitCheck = MakeNoThrow<CJobQuitCheck>(m_ptrJMBkpOps);
    if (!ptrQuitCheck)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);

    CZuError error = m_ptrDifferenceCallback->Prepare();
    if (error.IsError())
    {
        LOG(-1, "TrueUp collect consumer failed, error=%s", error.AsString().c_str());
        return GiveUpTrueUp(m_config, GetStateFile());
    }
    error = m_ptrBrowseHandler->SetComparisonDirChangeFileName(InFolder(m_strResultsFolder, "DCTmp.qdf"));
    if (error.IsError())
        return error.Push(FXLOC);
    LOG(1, "Start TrueUp comparison");
    error = m_ptrBrowseHandler->EnumerateDifferences(*m_ptrCompareOptions, *m_ptrDifferenceCallback, *ptrQuitCheck);
    if (error.IsError())
    {
        LOG(-1, "TrueUp processing failed, error=%s", error.AsString().c_str());
        return GiveUpTrueUp(m_config, GetStateFile());
    }
    const int64_t llCount = m_ptrDifferenceCallback->GetNewFileCount() + m_ptrDifferenceCallback->GetNewFolderCount();
    ptrCallback->SetTrueUpItemCount(llCount);
    LOG(1, "%lld files/folders backed up by TrueUp", (long long)llCount);
    return CZuError::Success();
}
