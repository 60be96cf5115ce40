/*
 * Turns the snapshot catalog job into a copy that scans relative to an earlier backup. The command
 * line supplies the snapshot job, the reference time and the previous job; Configure then runs the
 * catalog's setup, moves the work files and swaps in content built from those three values.
 * Contents new since the previous job are marked in the options bag for a whole scan. Prepare and
 * the ancestor step reuse the catalog's code with other arguments.
 */
#include "Scan/CScanJobSnapBackupWithScan.h"

#include <cstdlib>

#include "Base/CAgentHome.h"
#include "Base/CLogWriter.h"
#include "Base/CTimeStamp.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Scan/CJobNumberOption.h"
#include "Platform/Config/CCommandLineArguments.h"
#include "Platform/Services/StoreResults.h"
#include "Scan/CScanContentConfiguration.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/CSubclientContentDeferredCatalog.h"
#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

CScanJobSnapBackupWithScan::CScanJobSnapBackupWithScan() : m_llPrevBackupJobId(0) {}

CScanJobSnapBackupWithScan::~CScanJobSnapBackupWithScan() {}

std::string CScanJobSnapBackupWithScan::AsString() const
{
    return CScanJobSnapCatalog::AsString() + "/SnapBackupWithScan";
}

CZuError CScanJobSnapBackupWithScan::ProcessCommandLine(std::shared_ptr<CCommandLineArguments> ptrArgs)
{
    // The common parsing may leave the snapshot's time in m_nRefTime, so the reset and the "pbr"
    // value below must come after it.
    CZuError error = ProcessCommandLineAfterSnapJob(ptrArgs);
    if (error.IsError())
        return error.Push(FXLOC);
    // The scan's reference time is the previous backup's, never the snapshot's.
    m_nRefTime = 0;
    // Both read as their entries of the option list say: a value that is not wholly a number in
    // range is refused, never read in part.
    uint64_t ullValue = 0;
    bool bPresent = false;
    if ((error = CJobNumberOption::GetIfGiven(ptrArgs, "pbr", bPresent, ullValue)).IsError())
        return error.Push(FXLOC);
    if (bPresent)
        m_nRefTime = static_cast<uint32_t>(ullValue);
    if ((error = CJobNumberOption::GetIfGiven(ptrArgs, "pbj", bPresent, ullValue)).IsError())
        return error.Push(FXLOC);
    // Without "pbj" the member stays 0, which FindNewSubclientContents takes as no previous job.
    if (bPresent)
        m_llPrevBackupJobId = static_cast<int64_t>(ullValue);
    return CZuError::Success();
}

CZuError CScanJobSnapBackupWithScan::MoveToJobResultsFolder()
{
    // The member changes first because the folder creation, the bag entry and the file names below
    // all use it; Prepare later passes it to the snapshot manager too.
    m_strResultFolderForSubclient = m_strResultFolderForJob;
    LOG(0, "Changing the subclient results directory to: %s", m_strResultFolderForSubclient.c_str());
    CZuError error = CAgentHome::EnsureFolder(m_strResultFolderForSubclient);
    if (error.IsError())
        return error.Push(FXLOC);
    // A missing bag is tolerated here: the member already holds the new folder, and just the bag
    // entry is skipped.
    CBagPtr ptrBag = GetOptionsBag();
    if (ptrBag)
        idJobResultsSubclient.Write(*ptrBag, m_strResultFolderForSubclient);

    StoreResults results(m_uRealmsetId, m_llJobId, false);
    std::string strResultsFile;
    if (results.openRaw(StoreResults::kBackupResults, strResultsFile) != 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Failed to open backup results for Job=%lld", static_cast<long long>(m_llJobId));
    LOG(0, "Setting up Backup results file '%s'", strResultsFile.c_str());

    // Every work file goes to the new folder: the names are made for it.
    m_ptrFileNameFactory.reset();
    m_ptrFileNameFactory = m_ptrScanJobCallback->GetFileNameFactory(uint32_t(m_ulBackupType), m_strResultFolderForSubclient);
    if (!m_ptrFileNameFactory)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "FileNameFactory not provided by %s", m_ptrScanJobCallback->AsString().c_str());
    return CZuError::Success();
}

CZuError CScanJobSnapBackupWithScan::Configure()
{
    // The catalog's setup comes first, since the steps below replace the folder, the file names
    // and the content it leaves behind.
    CZuError error = CScanJobSnapCatalog::Configure();
    if (error.IsError())
        return error.Push(FXLOC);
    error = MoveToJobResultsFolder();
    if (error.IsError())
        return error.Push(FXLOC);

    // A failed allocation arrives as a null pointer, which LoadReplacementContent reports as out
    // of memory.
    error = LoadReplacementContent(MakeNoThrow<CSubclientContentDeferredCatalog>(
        m_strApplicationId, CTimeStamp::FromUnixTime(m_nRefTime), m_llSnapJobId, m_llPrevBackupJobId));
    if (error.IsError())
        return error.Push(FXLOC);
    // This reads the configuration of the content just loaded, so it cannot move above the
    // replacement.
    error = FindNewSubclientContents();
    if (error.IsError())
        return error.Push(FXLOC);
    // A failure here is logged and dropped; Configure still succeeds.
    error = GetDCFreezeForSnapJob();
    if (error.IsError())
        LOG(-1, "Couldn't determine the DC freeze for snap job, will not run DC scan if enabled");
    return CZuError::Success();
}

CZuError CScanJobSnapBackupWithScan::FindNewSubclientContents()
{
    // With no previous job there is nothing to compare with, and backup type 1 needs no list of
    // additions.
    if (m_llPrevBackupJobId == 0 || m_ulBackupType == 1 || !m_ptrSubclientContent)
        return CZuError::Success();
    CScanContentConfigurationPtr ptrConfiguration = m_ptrSubclientContent->GetConfiguration();
    if (!ptrConfiguration || ptrConfiguration->NewContent.empty())
        return CZuError::Success();
    CBagPtr ptrBag = GetOptionsBag();
    if (!ptrBag)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "Bag is not initialized by ScannerOptions");
    // The flag and the list belong together: the list names the contents that the forced full scan
    // is for.
    idForceFullScan.Write(*ptrBag, true);
    idForceFullScanContents.Write(*ptrBag, boost::any(ptrConfiguration->NewContent));
    LOG(0, "%zu contents added since job %lld are scanned whole", ptrConfiguration->NewContent.size(),
        static_cast<long long>(m_llPrevBackupJobId));
    return CZuError::Success();
}

CZuError CScanJobSnapBackupWithScan::Prepare()
{
    return PrepareAfterSnapJob();
}

CZuError CScanJobSnapBackupWithScan::AddAncestorsToArchiveCollectFile()
{
    // Cleanup calls the overload without arguments, so this override is what brings the true into
    // the catalog's common code.
    return CScanJobSnapCatalog::AddAncestorsToArchiveCollectFile(true);
}
