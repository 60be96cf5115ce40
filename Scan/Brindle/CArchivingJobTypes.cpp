/*
 * Ties two job types to the classes that carry them out. For both, the table receives the
 * addresses of two maker functions, one for the job and one for its callback, so no job is made
 * here. Register has to run before the table is asked for either type.
 */
#include "Scan/Brindle/CArchivingJobTypes.h"

#include "Scan/Brindle/CScanFileSystemBrindleJobCallback.h"
#include "Scan/Brindle/CScanJobFileArchivingDelete.h"
#include "Scan/Brindle/CScanJobFileArchivingDeleteCallback.h"
#include "Scan/CScanJobTypeTable.h"
#include "Scan/Unix/Brindle/CUnixScanJobFileSystemBrindle.h"

void CArchivingJobTypes::Register()
{
    CScanJobTypeTable::Register(EScanJobType::eFileArchiving, &CScanJobTypeTable::MakeJob<CUnixScanJobFileSystemBrindle>,
                                &CScanJobTypeTable::MakeCallback<CScanFileSystemBrindleJobCallback>);
    CScanJobTypeTable::Register(EScanJobType::eFileArchivingDelete, &CScanJobTypeTable::MakeJob<CScanJobFileArchivingDelete>,
                                &CScanJobTypeTable::MakeCallback<CScanJobFileArchivingDeleteCallback>);
}
