/*
 * Makes the deduplication-database job creatable by binding its type to factories for its job and
 * callback.
 */
#include "Scan/CDDBJobTypes.h"

#include "Scan/CScanJobDDB.h"
#include "Scan/CScanJobDDBCallback.h"
#include "Scan/CScanJobTypeTable.h"

void CDDBJobTypes::Register()
{
    CScanJobTypeTable::Register(EScanJobType::eDedupDatabase, &CScanJobTypeTable::MakeJob<CScanJobDDB>,
                                &CScanJobTypeTable::MakeCallback<CScanJobDDBCallback>);
}
