/*
 * Decides which database files hold the job's change stores. The image of a backup type gets the
 * name ChangeStore gives for that type, the running job's store a fixed name in the results
 * folder, and deletion is left to the base class.
 */
#include "Scan/Dirchange/CFileNameFactorySQLiteDirchange.h"

CFileNameFactorySQLiteDirchange::CFileNameFactorySQLiteDirchange(uint64_t ullBackupType,
                                                                 const std::string& strResultsFolder)
    : CUnixFileNameFactory(uint32_t(ullBackupType), strResultsFolder)
{
}

CFileNameFactorySQLiteDirchange::~CFileNameFactorySQLiteDirchange() {}

std::string CFileNameFactorySQLiteDirchange::ConsolidatedDirChange(uint32_t uBackupType) const
{
    return ChangeStore(uBackupType);
}

std::string CFileNameFactorySQLiteDirchange::ConsolidatedDirChangeTemp() const
{
    return InFolder("DirChangePending.db");
}

CZuError CFileNameFactorySQLiteDirchange::DeleteSubclientFiles()
{
    return CUnixFileNameFactory::DeleteSubclientFiles();
}
