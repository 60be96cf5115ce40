// Scan databases of the file-system job: the Nutanix carry-over after a synthetic full and the
// safe copy of a scan database between folders.
#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Scan/CScanDatabaseRenameList.h"
#include "Scan/CScanJobFileSystem.h"
#include "Scan/CWorkFileDamage.h"
#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

namespace
{
const char* const kRenameList = "NutanixRenameFileList.qdf";
const char* const kDatabase = "QdScanDB.dat";
const char* const kIndex = "QdScanDB.idx";
const char* const kTemporaryPart = "TemporaryBackupDatabase";
const int32_t kNutanixClient = 2;

// A file that is already gone counts as removed, so callers may pass names that were never
// created. Other failures are only logged and never change the caller's result.
void RemoveTemporary(const std::string& path)
{
    CZuError error = FXFile::RemoveFile(path);
    if (error.IsError() && !FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound))
        LOG(-1, "Delete(%s) failed, error=%s", path.c_str(), error.AsString().c_str());
}
}  // namespace

CZuError CScanJobFileSystem::Prepare_DB()
{
    // The carry-over needs all three: a backup type other than 1, the synthetic-full flag set, and
    // no full job just before. Otherwise the job goes on with its databases untouched.
    if (GetBackupType() == 1 || !m_bAfterSynthFull || m_bPreceedingJobFull)
        return CZuError::Success();
    LOG(0, "AfterSynthFull flag ON, renaming databases that belong to Nutanix Volume");
    // Without an options bag the value stays 0, which the check below refuses just like a wrong
    // client type.
    int32_t nClientAppType = 0;
    CBagPtr ptrBag = GetOptionsBag();
    if (ptrBag)
        idClientAppType.TryRead(*ptrBag, nClientAppType);
    if (nClientAppType != kNutanixClient)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Invalid Client App type.");

    std::string strList = m_strResultFolderForSubclient;
    FXPath::Append(strList, kRenameList, 0);
    std::vector<CScanDatabaseRenameList::Entry> entries;
    CZuError error = CScanDatabaseRenameList::ReadEntries(strList, entries);
    // No list means nothing to rename, so this ends in success; it must be tested before the
    // general error check, which fails the job.
    if (FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound))
    {
        LOG(0, "open(%s) failed, error=[%s]", strList.c_str(), error.AsString(eErrorOutputText).c_str());
        return CZuError::Success();
    }
    // A list that is there but cannot be read whole would leave the earlier database in use.
    if (error.IsError())
        return CWorkFileDamage::WithPendingCause(error.Push(FXLOC, "Cannot read the rename list [%s]", strList.c_str()),
                                                 strList);
    // Only the first "Folder" entry is promoted: entries before it are skipped, and the break
    // ignores those after it. A list without one succeeds with no change.
    for (const CScanDatabaseRenameList::Entry& entry : entries)
    {
        if (entry.first != "Folder")
            continue;
        error = CScanDatabaseRenameList::PromoteDatabase(*this, m_strResultFolderForSubclient, strList, entry.second,
                                                         kTemporaryPart, "CurrentBackupDatabase",
                                                         "FullBackupDatabase");
        if (error.IsError())
            return error.Push(FXLOC);
        break;
    }
    return CZuError::Success();
}

// For a target folder /b, the database is staged as /b/QdScanDB.dat.tmp and the old one waits as
// /b/QdScanDB.dat.old; the index is handled alike. Staging beside the target leaves only moves for
// the moment of the switch.
CZuError CScanJobFileSystem::CopyQdScanDBDatabaseFiles(const std::string& strFrom, const std::string& strTo)
{
    const std::string names[] = {kDatabase, kIndex};
    std::string source[2], target[2], temporary[2], kept[2];
    for (int i = 0; i < 2; ++i)
    {
        source[i] = strFrom;
        FXPath::Append(source[i], names[i], 0);
        target[i] = strTo;
        FXPath::Append(target[i], names[i], 0);
        temporary[i] = target[i] + ".tmp";
        kept[i] = target[i] + ".old";
    }

    // Both new files are staged first; the old pair is set aside and comes back unless both new
    // files are in place, so the target never holds a new database beside an old index.
    CZuError error;
    // The existing pair is still untouched here, so a failed copy costs nothing but the staged
    // files. Once an error is set, the later loops do not run either.
    for (int i = 0; i < 2 && !error.IsError(); ++i)
        error = FXFile::QDCopyFile(source[i], temporary[i], 0);
    bool aside[2] = {false, false};
    bool placed[2] = {false, false};
    for (int i = 0; i < 2 && !error.IsError(); ++i)
    {
        // On a first copy there is no old file; its aside flag stays false, so the rollback does
        // not try to restore one.
        if (!FXFile::DoesFileExist(target[i]))
            continue;
        error = FXFile::QDMoveFileEx(target[i], kept[i], FXFile::kMoveReplaceExisting);
        aside[i] = !error.IsError();
    }
    for (int i = 0; i < 2 && !error.IsError(); ++i)
    {
        error = FXFile::QDMoveFileEx(temporary[i], target[i], FXFile::kMoveReplaceExisting);
        placed[i] = !error.IsError();
    }

    if (error.IsError())
    {
        // If the database was placed but the index move failed, placed is {true, false}: the new
        // database is removed, then each file set aside returns. With no old pair, the target ends
        // up with neither file.
        for (int i = 0; i < 2; ++i)
        {
            if (placed[i])
                RemoveTemporary(target[i]);
            if (aside[i])
            {
                // A failed restore is logged and leaves the old file under its .old name; the
                // caller still gets the error that stopped the copy.
                CZuError restore = FXFile::QDMoveFileEx(kept[i], target[i], FXFile::kMoveReplaceExisting);
                if (restore.IsError())
                    LOG(-1, "Failed to put back [%s]: %s", target[i].c_str(), restore.AsString().c_str());
            }
            RemoveTemporary(temporary[i]);
        }
        return error.Push(FXLOC, "Couldn't copy QdScanDB from %s to %s", strFrom.c_str(), strTo.c_str());
    }
    // The old pair is deleted only now, since until both moves succeeded it was the rollback's
    // only source.
    for (int i = 0; i < 2; ++i)
        if (aside[i])
            RemoveTemporary(kept[i]);
    LOG(0, "Copying QdScanDB from %s to %s completed successfully", strFrom.c_str(), strTo.c_str());
    return CZuError::Success();
}
