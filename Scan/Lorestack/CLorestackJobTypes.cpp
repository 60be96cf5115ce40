/*
 * Registers one scan type by handing the job-type table two maker functions, one for the job and
 * one for its callback.
 */
#include "Scan/Lorestack/CLorestackJobTypes.h"

#include "Scan/CScanJobFileSystem.h"
#include "Scan/CScanJobTypeTable.h"
#include "Scan/Lorestack/LorestackCallback.h"

void CLorestackJobTypes::Register()
{
    CScanJobTypeTable::Register(EScanJobType::eLorestack, &CScanJobTypeTable::MakeJob<CScanJobFileSystem>,
                                &CScanJobTypeTable::MakeCallback<LorestackCallback>);
}
