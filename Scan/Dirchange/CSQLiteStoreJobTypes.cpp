/*
 * Hands the job-type table two factory functions for the file-system type, one making the job and
 * one its callback, so that both work with the SQLite store.
 */
#include "Scan/Dirchange/CSQLiteStoreJobTypes.h"

#include "Scan/CScanJobTypeTable.h"
#include "Scan/Dirchange/CScanJobFileSystemCallbackSQLiteDirchange.h"
#include "Scan/Dirchange/CScanJobFileSystemSQLiteDirchange.h"

void CSQLiteStoreJobTypes::Register()
{
    CScanJobTypeTable::RegisterSQLiteDirchange(EScanJobType::eFileSystem, &CScanJobTypeTable::MakeJob<CScanJobFileSystemSQLiteDirchange>,
                                               &CScanJobTypeTable::MakeCallback<CScanJobFileSystemCallbackSQLiteDirchange>);
}
