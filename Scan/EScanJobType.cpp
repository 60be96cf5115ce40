/*
 * Maps a raw job-type number to its short text; the member overload in the header casts its stored
 * value and ends here too. The switch works on the plain number, not on the enum, so a value that
 * FromNumber kept without a meaning still gets a text.
 */
#include "Scan/EScanJobType.h"

std::string EScanJobType::AsString(uint32_t value)
{
    switch (value)
    {
    case eNone: return "None";
    case eClientOnDemand: return "ClientOnDemand";
    // Some texts differ from their enumerators, as here, FileSystemSnapApp for 3 and DDB for 17,
    // so a text can't be derived from the enumerator's name.
    case eKeyhubDisasterRecovery: return "KeyhubDR";
    case eFileSystemSnapCatalogFallback: return "FileSystemSnapApp";
    case eFileSystem: return "FileSystem";
    case eOnDemand: return "OnDemand";
    case eBackupSetJob: return "BackupSetJob";
    case eSnapBackup: return "SnapBackup";
    case eSnapCatalog: return "SnapCatalog";
    case eLorestack: return "Lorestack";
    case eProxyClient: return "ProxyClient";
    case eDedupDatabase: return "DDB";
    case eReplicationPair: return "ReplicationPair";
    case eFileSyncClient: return "FileSyncClient";
    case eSnapDeferredCatalog: return "SnapDeferredCatalog";
    case eFileAnalytics: return "FileAnalytics";
    case eSolrCloud: return "SolrCloud";
    case eVMContentIndexing: return "VMContentIndexing";
    case eVMCatalog: return "VMCatalog";
    case eSnapCatalogBlockLevel: return "SnapCatalogBlockLevel";
    case eSnapBackupBlockLevel: return "SnapBackupBlockLevel";
    case eFileArchiving: return "FileArchiving";
    case eSnapDiffCatalog: return "SnapDiffCatalog";
    case eArchivingRequest: return "ArchivingRequest";
    case eArchivingRequestSynthFull: return "ArchivingRequestSynthFull";
    case eArchivingSynthFull: return "ArchivingSynthFull";
    case eSnapBackupWithScan: return "SnapBackupWithScan";
    case eBlockLevelOfflineCatalog: return "BlockLevelOfflineCatalog";
    case eSnapCatalogDirectIndex: return "SnapCatalogDirectIndex";
    case eSolr: return "Solr";
    case eSnapBackupWithScanDB: return "SnapBackupWithScanDB";
    case eFileArchivingDelete: return "FileArchivingDelete";
    // Gaps in the numbering end here with the number kept readable: 4 gives "Unknown(4)" and 56
    // gives "Unknown(56)".
    default: return "Unknown(" + std::to_string(value) + ")";
    }
}
