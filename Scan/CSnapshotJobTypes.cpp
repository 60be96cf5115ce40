/*
 * Fills the job-type table with the snapshot kinds, pairing each type value with a function for
 * its job and one for its callback. The functions are instances of two templates of
 * CScanJobTypeTable and are passed by address, so registering builds no job and no callback
 * itself.
 */
#include "Scan/CSnapshotJobTypes.h"

#include "Scan/CScanJobSnapBackup.h"
#include "Scan/CScanJobSnapBackupCallback.h"
#include "Scan/CScanJobSnapBackupWithScan.h"
#include "Scan/CScanJobSnapBackupWithScanCallback.h"
#include "Scan/CScanJobSnapBackupWithScanCallbackDB.h"
#include "Scan/CScanJobSnapBackupWithScanDB.h"
#include "Scan/CScanJobSnapCatalog.h"
#include "Scan/CScanJobSnapCatalogCallback.h"
#include "Scan/CScanJobSnapCatalogDirectCopy.h"
#include "Scan/CScanJobSnapCatalogDirectIndexCallback.h"
#include "Scan/CScanJobSnapDeferredCatalog.h"
#include "Scan/CScanJobSnapDeferredCatalogCallback.h"
#include "Scan/CScanJobTypeTable.h"

// Each type value is entered once. A further snapshot kind needs its job and callback headers
// included above and one more call here.
void CSnapshotJobTypes::Register()
{
    CScanJobTypeTable::Register(EScanJobType::eSnapBackup, &CScanJobTypeTable::MakeJob<CScanJobSnapBackup>,
                                &CScanJobTypeTable::MakeCallback<CScanJobSnapBackupCallback>);
    CScanJobTypeTable::Register(EScanJobType::eSnapCatalog, &CScanJobTypeTable::MakeJob<CScanJobSnapCatalog>,
                                &CScanJobTypeTable::MakeCallback<CScanJobSnapCatalogCallback>);
    CScanJobTypeTable::Register(EScanJobType::eSnapDeferredCatalog, &CScanJobTypeTable::MakeJob<CScanJobSnapDeferredCatalog>,
                                &CScanJobTypeTable::MakeCallback<CScanJobSnapDeferredCatalogCallback>);
    CScanJobTypeTable::Register(EScanJobType::eSnapBackupWithScan, &CScanJobTypeTable::MakeJob<CScanJobSnapBackupWithScan>,
                                &CScanJobTypeTable::MakeCallback<CScanJobSnapBackupWithScanCallback>);
    // The names do not run parallel in this entry: the direct-index type takes the DirectCopy job
    // together with the DirectIndex callback.
    CScanJobTypeTable::Register(EScanJobType::eSnapCatalogDirectIndex, &CScanJobTypeTable::MakeJob<CScanJobSnapCatalogDirectCopy>,
                                &CScanJobTypeTable::MakeCallback<CScanJobSnapCatalogDirectIndexCallback>);
    // The callback class has "DB" at its very end, after "Callback"; the similar name without it
    // belongs to the entry for eSnapBackupWithScan.
    CScanJobTypeTable::Register(EScanJobType::eSnapBackupWithScanDB, &CScanJobTypeTable::MakeJob<CScanJobSnapBackupWithScanDB>,
                                &CScanJobTypeTable::MakeCallback<CScanJobSnapBackupWithScanCallbackDB>);
}
