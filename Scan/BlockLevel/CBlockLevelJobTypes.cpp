/*
 * Connects three block-level job types with their classes by entering two maker functions for each
 * in the job-type table, one for the job and one for its callback. Register has to run before the
 * table is asked for one of these types.
 */
#include "Scan/BlockLevel/CBlockLevelJobTypes.h"

#include "Scan/BlockLevel/CScanJobSnapBackupBlockLevel.h"
#include "Scan/BlockLevel/CScanJobSnapBackupCallbackBlockLevel.h"
#include "Scan/BlockLevel/CScanJobSnapCatalogBlockLevel.h"
#include "Scan/BlockLevel/CScanJobSnapCatalogCallbackBlockLevel.h"
#include "Scan/BlockLevel/OfflineCatalog/CScanJobBlkLvlCatalog.h"
#include "Scan/BlockLevel/OfflineCatalog/CScanJobBlkLvlCatalogCallback.h"
#include "Scan/CScanJobTypeTable.h"

void CBlockLevelJobTypes::Register()
{
    // The type value, job class and callback class in a call belong together; a further type needs
    // its own call here.
    CScanJobTypeTable::Register(EScanJobType::eSnapCatalogBlockLevel, &CScanJobTypeTable::MakeJob<CScanJobSnapCatalogBlockLevel>,
                                &CScanJobTypeTable::MakeCallback<CScanJobSnapCatalogCallbackBlockLevel>);
    CScanJobTypeTable::Register(EScanJobType::eSnapBackupBlockLevel, &CScanJobTypeTable::MakeJob<CScanJobSnapBackupBlockLevel>,
                                &CScanJobTypeTable::MakeCallback<CScanJobSnapBackupCallbackBlockLevel>);
    CScanJobTypeTable::Register(EScanJobType::eBlockLevelOfflineCatalog, &CScanJobTypeTable::MakeJob<CScanJobBlkLvlCatalog>,
                                &CScanJobTypeTable::MakeCallback<CScanJobBlkLvlCatalogCallback>);
}
