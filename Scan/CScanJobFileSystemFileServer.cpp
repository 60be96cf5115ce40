// File-server and Nutanix steps of the file-system job: leftover scan databases turn the job into
// a file-server true-up, differential jobs are refused, the shares the callback did not prepare
// are reported, and the Nutanix snapshots are prepared.
#include <set>

#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Platform/JobManager/ISendEventInterface.h"
#include "Scan/CScanContentConfiguration.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/CScanJobFileSystem.h"
#include "Scan/CScannerOptions.h"
#include "Scan/CSubclientContent.h"
#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

namespace
{
// Prepares file-system jobs whose content lies on file-server shares or Nutanix, and leaves other
// jobs untouched by returning success early. During configuration, leftover scan databases are
// removed and a true-up is requested through the options bag. During preparation, differential
// jobs are refused, and the callback then works on the content and discovered path lists. For file
// servers, those lists are compared before and after the call, so that shares the callback dropped
// are reported as failed items.
const uint64_t kDifferential = 4;

// Whether the job protects the shares of a file server ("SC:ClientAppType" 3, 5 or 10).
bool IsShareClientJob(const CBagPtr& ptrBag)
{
    // Without a bag the type stays 0, which is not one of the share client types.
    int32_t nClientAppType = 0;
    if (ptrBag)
        idClientAppType.TryRead(*ptrBag, nClientAppType);
    return CScannerOptions::IsShareClientType(nClientAppType);
}

// A differential job of a share client: the pending cause names the kind of backup, the job is
// marked to fail as a whole.
CZuError RefuseDifferential(const char* kind)
{
    // Two errors are built: this one carries the kind and goes to the event interface as the
    // pending cause, the returned one stops the preparation. Marking the job as failed is left to
    // the callers, which call FailJob first.
    CZuError cause = FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kChangelistBackup);
    cause << kind;
    ISendEventInterfacePtr ptrEvents = ISendEventInterface::GetInstance();
    if (ptrEvents)
        ptrEvents->SetPendingCause(cause, 0);
    else
        LOG(-1, "No event interface installed; pending cause 0x%08X not set", FXEventId::kChangelistBackup);
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Differential Job not supported for %s", kind);
}
}  // namespace

// Applies to share client jobs on the FSI engine. Trouble with listing or deleting files is logged
// and does not fail the job.
CZuError CScanJobFileSystem::Configure_FileServerScan()
{
    CBagPtr ptrBag = GetOptionsBag();
    if (!IsShareClientJob(ptrBag) || !idFSIScanEngine.ReadOr(ptrBag, false))
        return CZuError::Success();

    // Scan databases that an earlier job left behind mean the index no longer matches them.
    const std::string& strFolder = m_strResultFolderForSubclient;
    const char* const patterns[] = {"FSDBTmp", "FSDBInc"};
    bool bFound = false;
    for (const char* word : patterns)
    {
        std::list<std::string> files;
        CZuError error = FXFile::GetMatchingFiles(strFolder, std::string("*") + word + "*", files, false);
        // A failed listing does not end the search: the other pattern is still tried, and one
        // match from either is enough.
        if (error.IsError())
            LOG(-1, "Could not find *%s* matching files in [%s]. Error [%s]", word, strFolder.c_str(),
                error.AsString().c_str());
        bFound = bFound || !files.empty();
    }
    if (!bFound)
        return CZuError::Success();

    LOG(0, "Found database files during backup related to Fileserver backups. Deleting them and forcing TrueUp");
    // Set before the files are deleted, so the true-up is requested even if a deletion fails.
    // Files that remain are found again by the next such job, which then requests a true-up too.
    idFileServerTrueUp.Write(*ptrBag, true);
    CZuError error = FXFile::DeleteMatchingFiles(strFolder, "*FSDBTmp*", 0);
    if (error.IsError())
        LOG(-1, "Could not delete *%s* matching files in [%s]. Error [%s]", patterns[0], strFolder.c_str(),
            error.AsString().c_str());
    error = FXFile::DeleteMatchingFiles(strFolder, "*FSDBInc*", 0);
    if (error.IsError())
        LOG(-1, "Could not delete %s* matching files in [%s]. Error [%s]", patterns[1], strFolder.c_str(),
            error.AsString().c_str());
    return CZuError::Success();
}

// Needs the callback and a configured content object, so the content steps have to come first.
CZuError CScanJobFileSystem::Prepare_FileServerScan()
{
    CBagPtr ptrBag = GetOptionsBag();
    if (!IsShareClientJob(ptrBag))
        return CZuError::Success();

    if (GetBackupType() == kDifferential)
    {
        FailJob();
        return RefuseDifferential("FileServer Changelist Backup");
    }
    if (!m_ptrScanJobCallback || !m_ptrSubclientContent || !m_ptrSubclientContent->GetConfiguration())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "File-server preparation needs a configured job");

    if (!idFSIScanEngine.ReadOr(ptrBag, false))
    {
        // Without the FSI engine an empty incremental must still go through its later phases. The
        // member and the bag entry are kept equal.
        m_bSkipEmptyIncremental = false;
        LOG(0, "This is a FileServerScan, all phases of the backup job will be run if the Incremental Scan is empty.");
        idSkipEmptyIncrementalBackup.Write(*ptrBag, m_bSkipEmptyIncremental);
    }
    m_ptrScanJobCallback->SetBackupLevel(uint32_t(GetBackupType()));

    CScanContentConfigurationPtr ptrConfig = m_ptrSubclientContent->GetConfiguration();
    const bool bAutoMount = idAutoMountRequired.ReadOr(ptrBag, false);
    // Has to be a copy: the callback is handed the same lists and may change them, and a reference
    // would then show no difference. With auto-mount the discovered paths are compared, otherwise
    // the scan content.
    const std::list<std::string> listBefore = bAutoMount ? m_discoveredPaths : ptrConfig->ScanContent;
    // The result is held back until the dropped shares are reported, so they are reported even
    // when the callback fails.
    CZuError result = m_ptrScanJobCallback->PrepareFileServerScan(ptrConfig->ScanContent, m_discoveredPaths,
                                                                  m_ptrContentMapper, ptrConfig->Filters,
                                                                  ptrConfig->FilterExceptions);
    const std::list<std::string>& listAfter = bAutoMount ? m_discoveredPaths : ptrConfig->ScanContent;

    // Compared as sets: a callback that drops one share and adds another still reports the
    // dropped one.
    const std::set<std::string> setAfter(listAfter.begin(), listAfter.end());
    std::set<std::string> setReported;
    for (const std::string& strShare : listBefore)
    {
        // With A, B, B before and A, C after, A is passed over, the first B is reported, and the
        // second B is skipped because its insert fails. C is not looked at, since the loop runs
        // over the earlier list.
        if (setAfter.count(strShare) != 0 || !setReported.insert(strShare).second)
            continue;
        LOG(0, "Share [%s] not processed in snap client; reporting as failed item.", strShare.c_str());
        ReportScanFailure(strShare, FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kScanErrors));
        m_ptrScanJobCallback->SetSCContentFailed(true);
    }

    if (result.IsError())
        return result.Push(FXLOC);
    return CZuError::Success();
}

// Follows the same pattern as the file-server preparation, but needs the database step first and
// does not compare the shares afterwards.
CZuError CScanJobFileSystem::Prepare_NutanixAFSBackup()
{
    CBagPtr ptrBag = GetOptionsBag();
    if (!idNutanixAFS.ReadOr(ptrBag, false))
        return CZuError::Success();

    if (GetBackupType() == kDifferential)
    {
        FailJob();
        return RefuseDifferential("Nutanix Changelist Backup");
    }
    if (!m_ptrScanJobCallback || !m_ptrSubclientContent || !m_ptrSubclientContent->GetConfiguration())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Nutanix preparation needs a configured job");

    // Runs before the option below is changed and before the callback is used, so a failure here
    // leaves both as they were.
    CZuError error = Prepare_DB();
    if (error.IsError())
        return error.Push(FXLOC);
    idWorkUnitEnableExamine.Write(*ptrBag, false);
    m_ptrScanJobCallback->SetBackupLevel(uint32_t(GetBackupType()));
    // The scan content and the discovered paths are passed as the job's own lists, not as copies
    // made here.
    error = m_ptrScanJobCallback->PrepareNutanixAFSBackup(m_ptrSubclientContent->GetConfiguration()->ScanContent,
                                                          m_discoveredPaths, m_ptrContentMapper);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}
