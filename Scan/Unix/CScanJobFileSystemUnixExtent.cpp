// Extent-level, ACL-only and commit-container configuration of the Unix platform half.
#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Platform/Storage/IExtentContainerTable.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/CScanJobFileSystem.h"
#include "Scan/CScannerOptions.h"
#include "Scan/CWorkFileDamage.h"
#include "Scan/IncrementalDirChange.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Unix/CScanJobFileSystemUnix.h"

using namespace SXScannerConfigurationBagId;

namespace
{
// Matches the finished files of all commit jobs and also leftovers of an interrupted generation,
// such as DBCommitContainerCollect_57.qdf.tmp.
const char* const kContainerCollectPattern = "DBCommitContainerCollect*";
const char* const kTableFull = "FileExtentTableTot";
const char* const kTableIncremental = "FileExtentTableInc";

} // namespace

// Settles the extent and hard-link switches by rewriting the job's configuration bag, so that
// steps reading the bag later see the outcome. The ad-hoc rule for hard links stands before the
// extent check because it must also hold for jobs without extent backup. ACL-only set-up is
// reached from here only while extent backup stays on.
CZuError CScanJobFileSystemUnix::Configure_ExtentLevelBackup()
{
    std::shared_ptr<CScannerOptions> ptrOptions = m_pScanJobFileSystem->GetScannerOptions();
    CBagPtr ptrBag = ptrOptions ? ptrOptions->GetConfigurationBag() : CBagPtr();
    // The hard-link files ("hardLinks*", "HCollect_split_config") have one name per subclient and
    // belong to its regular jobs: an ad-hoc run records files with several links as plain files.
    if (m_pScanJobFileSystem->IsAdHocJob() && idHardLinkEnable.ReadOr(GetOptionsBag(), false))
    {
        idHardLinkEnable.Write(*ptrBag, false);
        LOG(0, "HardLink Backup disabled for the adhoc job: the regular jobs' hard-link files stay");
    }
    if (!idMultiStreamExtentBackup.ReadOr(GetOptionsBag(), false))
        return CZuError::Success();
    if (idPreScan.ReadOr(GetOptionsBag(), false) || m_pScanJobFileSystem->IsAdHocJob())
    {
        // With the switch off, Prepare_CommitJobContainerItemsFromDB later returns at once with
        // nothing generated. The early return also skips the ACL-only set-up.
        idMultiStreamExtentBackup.Write(*ptrBag, false);
        return CZuError::Success();
    }
    if (idHadoopScan.ReadOr(GetOptionsBag(), false))
    {
        idHardLinkEnable.Write(*ptrBag, false);
        LOG(0, "HardLink Backup and Restore disabled for Extent Backup");
    }
    return Configure_ACLOnlyBackup();
}

CZuError CScanJobFileSystemUnix::Configure_ACLOnlyBackup()
{
    if (!idACLOnlyBackup.ReadOr(GetOptionsBag(), false))
        return CZuError::Success();
    if (idDataClassificationScanner.ReadOr(GetOptionsBag(), false))
        return CZuError::Success();
    const bool bCTime = idUseCTime.ReadOr(GetOptionsBag(), false);
    const bool bMTime = idUseMTime.ReadOr(GetOptionsBag(), false);
    const bool bKeepATime = idPreserveATime.ReadOr(GetOptionsBag(), false);
    const bool bDBCTime = idPreserveATimeThroughRegKey.ReadOr(GetOptionsBag(), false);
    // ACL-only detection rests on ctime, so it needs the ctime check. Putting back an access time
    // moves ctime itself, which would make untouched files look changed; either access-time option
    // therefore ends the set-up.
    if (!bCTime || bKeepATime || bDBCTime)
        return CZuError::Success();
    LOG(3, "Capture ACL info in DirChange");
    // This switch is set through the class, not in the job's bag, and it is set before the backup
    // type is looked at, so type 1 gets it too while its bag stays unchanged.
    IncrementalDirChange::SetACLOnlyBackupEnabled(true);
    if (m_pScanJobFileSystem->GetBackupType() == 1)
        return CZuError::Success();
    std::shared_ptr<CScannerOptions> ptrOptions = m_pScanJobFileSystem->GetScannerOptions();
    CBagPtr ptrBag = ptrOptions ? ptrOptions->GetConfigurationBag() : CBagPtr();
    idIdentifyACLOnlyItem.Write(*ptrBag, true);
    idHardLinkEnable.Write(*ptrBag, false);
    // Writing content moves both mtime and ctime, while an ACL change moves only ctime, so both
    // checks are needed to tell them apart. After a scan at 10:00, a file with mtime 09:00 and
    // ctime 10:05 points to changed attributes, not changed content.
    if (!bMTime)
    {
        LOG(0, "Enable MTime change checks for ACL only backups.");
        idUseMTime.Write(*ptrBag, true);
    }
    LOG(0, "Scan will identify ctime changed files for ACL only backup. HardLink backup will be disabled");
    return CZuError::Success();
}

// Produces the collect file of uncommitted container items for one commit job. Success with
// bGenerated false means that extent backup is off, that no table exists or that the table gave
// nothing to write. In the last two cases strCollectFile already holds a path, so callers must go
// by bGenerated and not by the path.
CZuError CScanJobFileSystemUnix::Prepare_CommitJobContainerItemsFromDB(const std::string strDirChangeFile,
                                                                       int64_t llCommitJobId, bool& bGenerated,
                                                                       std::string& strCollectFile)
{
    bGenerated = false;
    if (!idMultiStreamExtentBackup.ReadOr(GetOptionsBag(), false))
        return CZuError::Success();
    std::shared_ptr<CFileNameFactory> ptrFactory = m_pScanJobFileSystem->GetFileNameFactory();
    if (!ptrFactory)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "No file-name factory");
    const std::string strFolder = ptrFactory->WorkUnitDirChangeFolder();
    strCollectFile = strFolder;
    // The job id is part of the name: commit job 57 gets DBCommitContainerCollect_57.qdf.
    FXPath::Append(strCollectFile, FXErrorUtil::Format("DBCommitContainerCollect_%lld.qdf", (long long)llCommitJobId));
    // Only a complete file carries this name (it is generated under another one), so an earlier
    // attempt's file can be used again.
    if (FXPath::DoesPathExist(strCollectFile))
    {
        // This return must stay ahead of the deletion below, whose pattern matches this job's own
        // file as well.
        bGenerated = true;
        return CZuError::Success();
    }
    // Copies made for other commit jobs: each commit job reads only the copy of its own id, and
    // this one's is written afresh under a temporary name.
    FXErrorUtil::Ignore(FXFile::DeleteMatchingFiles(strFolder, kContainerCollectPattern, 0), FXLOC,
                        "no commit job reads another job's container collect file");

    // The choice is an exact string comparison: only the very path the factory returns selects the
    // full table, and another spelling of it falls to the incremental one.
    const char* table = strDirChangeFile == ptrFactory->ConsolidatedDirChange(1) ? kTableFull : kTableIncremental;
    std::string strData = strFolder, strIndex = strFolder;
    FXPath::Append(strData, std::string(table) + ".dat");
    FXPath::Append(strIndex, std::string(table) + ".idx");
    LOG(0, "Refrerring DB [%s] for uncomitted container items", strData.c_str());
    // No table: no extent job left container items. Half a table is damage, not "no items": the
    // uncommitted container items it held would be backed up by no job.
    const bool bData = FXPath::DoesPathExist(strData), bIndex = FXPath::DoesPathExist(strIndex);
    if (!bData && !bIndex)
        return CZuError::Success();
    if (bData != bIndex)
    {
        // The damage is reported against the half that exists, and the text names the absent one:
        // with only FileExtentTableTot.dat present, the message gives the .idx path as missing.
        const std::string& strPresent = bData ? strData : strIndex;
        return CWorkFileDamage::WithPendingCause(
            CWorkFileDamage::Damaged(FXLOC, "extent table", strPresent, 0,
                                     "its " + std::string(bData ? "format" : "data") + " file [" +
                                         (bData ? strIndex : strData) + "] is missing"),
            strPresent);
    }

    std::unique_ptr<IExtentContainerTable> ptrTable;
    CZuError error = IExtentContainerTable::Create(ptrTable);
    if (!error.IsError())
        error = ptrTable->Initialize(strFolder, false, table);
    if (error.IsError())
    {
        LOG(-1, "Failed to initialize DB. Error [%s]", error.AsString().c_str());
        return CWorkFileDamage::WithPendingCause(error.Push(FXLOC), strData);
    }
    const std::string strTemporary = strCollectFile + ".tmp";
    bool bWritten = false;
    error = ptrTable->GenerateCollectFile(strTemporary, 1, bWritten, true, false);
    // The move happens only when something was written. An empty result leaves no file under the
    // final name, so a later attempt consults the table again.
    if (!error.IsError() && bWritten)
        error = FXFile::QDMoveFileEx(strTemporary, strCollectFile, 1);
    // Covers a failed generation, a failed move and an empty result alike, and must run before the
    // error return below so that the temporary file is removed on those paths too.
    if (error.IsError() || !bWritten)
        FXErrorUtil::Ignore(FXFile::RemoveFile(strTemporary), FXLOC,
                            "the temporary name is read by nothing and may not exist");
    if (error.IsError())
    {
        LOG(-1, "Generate container collectfile  failed %s", error.AsString().c_str());
        return error.Push(FXLOC);
    }
    bGenerated = bWritten;
    LOG(0, "bCollectFileGenerated [%d], path [%s]", bGenerated ? 1 : 0, strCollectFile.c_str());
    return CZuError::Success();
}
