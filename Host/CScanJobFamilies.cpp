/*
 * Fills the job-type table by calling the Register of each listed scan-job family, once per
 * process.
 */
#include "Host/CScanJobFamilies.h"

#include <mutex>

#include "Scan/BlockLevel/CBlockLevelJobTypes.h"
#include "Scan/Brindle/CArchivingJobTypes.h"
#include "Scan/CAnalyticsJobTypes.h"
#include "Scan/CDDBJobTypes.h"
#include "Scan/CFileSystemJobTypes.h"
#include "Scan/COnDemandJobTypes.h"
#include "Scan/CSnapshotJobTypes.h"
#include "Scan/Dirchange/CSQLiteStoreJobTypes.h"
#include "Scan/Lorestack/CLorestackJobTypes.h"
#include "Scan/SnapDiff/CSnapDiffJobTypes.h"
#include "Scan/Solr/CIndexBackupJobTypes.h"

void CScanJobFamilies::Register()
{
    static std::once_flag once;
    // A second thread waits here until the first has finished, so the table is filled whenever
    // Register returns. If a family throws, the next call starts again from the first one.
    std::call_once(once, [] {
        CFileSystemJobTypes::Register();
        CSQLiteStoreJobTypes::Register();
        CLorestackJobTypes::Register();
        COnDemandJobTypes::Register();
        CSnapshotJobTypes::Register();
        CBlockLevelJobTypes::Register();
        CSnapDiffJobTypes::Register();
        CArchivingJobTypes::Register();
        CAnalyticsJobTypes::Register();
        CIndexBackupJobTypes::Register();
        CDDBJobTypes::Register();
    });
}
