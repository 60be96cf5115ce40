/*
 * Enters three job types in the job-type table, which then makes the job and callback objects from
 * the functions given here; all three types run the same job class, and the third passes a null
 * callback maker.
 */
#include "Scan/CFileSystemJobTypes.h"

#include "Scan/CScanJobFileSystem.h"
#include "Scan/CScanJobTypeTable.h"
#include "Scan/Unix/CUnixScanJobCallback.h"

void CFileSystemJobTypes::Register()
{
    CScanJobTypeTable::Register(EScanJobType::eFileSystem, &CScanJobTypeTable::MakeJob<CScanJobFileSystem>,
                                &CScanJobTypeTable::MakeCallback<CUnixScanJobCallback>);
    CScanJobTypeTable::Register(EScanJobType::eKeyhubDisasterRecovery, &CScanJobTypeTable::MakeJob<CScanJobFileSystem>,
                                &CScanJobTypeTable::MakeCallback<CUnixScanJobCallback>);
    CScanJobTypeTable::Register(EScanJobType::eFileSystemSnapCatalogFallback, &CScanJobTypeTable::MakeJob<CScanJobFileSystem>,
                                nullptr);
}
