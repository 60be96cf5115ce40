/*
 * Runs the backup copy with scan on content taken from the database snapshot job. Configure calls
 * the catalog's setup directly and then borrows the folder move from its parent class. It passes
 * over the parent's own Configure, which would replace the database content with the deferred
 * catalog's.
 */
#include "Scan/CScanJobSnapBackupWithScanDB.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Scan/CSubclientContentSnapDB.h"

CScanJobSnapBackupWithScanDB::CScanJobSnapBackupWithScanDB() {}

CScanJobSnapBackupWithScanDB::~CScanJobSnapBackupWithScanDB() {}

std::string CScanJobSnapBackupWithScanDB::AsString() const
{
    return CScanJobSnapBackupWithScan::AsString() + "/SnapJobSnapBackupWithScanDB";
}

CZuError CScanJobSnapBackupWithScanDB::Configure_InitializeSubclientContent(CTimeStamp /*tsReferenceTime*/)
{
    LOG(0, "Initialize subclient content for the Database");
    m_ptrSubclientContent = MakeNoThrow<CSubclientContentSnapDB>(m_strApplicationId, m_llSnapJobId);
    if (!m_ptrSubclientContent)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    return CZuError::Success();
}

CZuError CScanJobSnapBackupWithScanDB::Configure()
{
    CZuError error = CScanJobSnapCatalog::Configure();
    if (error.IsError())
        return error.Push(FXLOC);
    // The path is built now because MoveToJobResultsFolder overwrites the member with the job's
    // own folder, and the stale file lies in the old one.
    std::string strRestartFile = m_strResultFolderForSubclient;
    FXPath::Append(strRestartFile, "restartFile");
    error = FXFile::RemoveFile(strRestartFile);
    // A missing file is the normal case, and other failures are just logged.
    if (error.IsError() && !FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound))
        LOG(-1, "Cannot remove the stale [%s]: %s", strRestartFile.c_str(), error.AsString().c_str());
    error = MoveToJobResultsFolder();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}
