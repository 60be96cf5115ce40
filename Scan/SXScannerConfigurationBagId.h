#pragma once

// Names of the configuration-bag keys. Each key is written and read with one value kind;
// the scanner options write most of them while the job's settings are loaded. Code reads and
// writes every key through these constants, never through its text: a misspelt text would
// silently read the default. A new key is added here.
namespace SXScannerConfigurationBagId
{
extern const char* const idJobID;  // "jobid"
extern const char* const idJobType;  // "jobType"
extern const char* const idLastJobID;  // "LastJobID"
// The job's own keys, written by its configuration step.
extern const char* const idAnalyticsJob;  // "AnalyticsJob"
extern const char* const idHadoopScan;  // "SC:idHadoopScan"
extern const char* const idSnapTape;  // "snaptape"
extern const char* const idIsPrevJobValid;  // "IsPrevJobValid"
extern const char* const idInstance;  // "instance"
extern const char* const idBackupType;  // "backupType"
extern const char* const idJobResultsSubclient;  // "JR:subclient"
extern const char* const idJobResultsJob;  // "JR:job"
extern const char* const idJobResultsClient;  // "JR:client"
extern const char* const idAppId;  // "appId"
extern const char* const idRealmsetId;  // "RealmsetId"
// Written by the settings load; the job writes its own "RealmsetId" afterwards, both stay.
extern const char* const idOptionsRealmsetId;  // "realmsetId"
// Keys of the scan entry (start, run and report).
extern const char* const idAppType;  // "appType"
extern const char* const idScanStartTime;  // "ScanStartTime"
extern const char* const idClientName;  // "Client::ClientName"
extern const char* const idBrindlePOCMode;  // "Brindle::isBrindlePOCMode"
extern const char* const idAutoMountRequired;  // "SC:AutoMountRequired"
extern const char* const idSnapBackupWithoutSnapCatalog;  // "SC:idSnapBackupWithouSnapCatalog"
extern const char* const idFileServerTrueUp;  // "SC::FileServerTrueUp"
extern const char* const idRetryScanAttempt;  // "SC:RetryScanAttempt"
extern const char* const idRestartScanForFileServerTrueUp;  // "SC:RestartScanForFileServerTrueUp"
extern const char* const idTrueUpQualified;  // "SC:TrueUpQualified"
extern const char* const idFailJobSet;  // "FailJobSet"
extern const char* const idSkipBackupPhase;  // "SkipBackupPhase"
// Keys the callback reads for the arguments of the following phases.
extern const char* const idUseArchiveBit;  // "JO:UseArchiveBit"
extern const char* const idOnDemandPrevJobReferenceTime;  // "OnDemandAdHoc::PrevJobRefrenceTime"
extern const char* const idLastFullJobID;  // "JO:isLastFullJobID"
extern const char* const idLastIncrJobID;  // "JO:lastIncrJobID"
extern const char* const idLastSynthFullJobID;  // "JO:lastSuccessSynthfulJobID"
extern const char* const idTrueUpLaptopFirstPhase;  // "SC:TrueUpLaptopFirstPhase"
// Keys of the settings load.
extern const char* const idCollectACL;  // "SC:idCollectACL"
extern const char* const idTrueUpSkipped;  // "SC:TrueUpSkipped"
extern const char* const idTrueUpEnabled;  // "SC:TrueUpEnabled"
extern const char* const idDaysToTrueUp;  // "SC:idDaysToTrueUp"
extern const char* const idJobsToTrueUp;  // "SC:idJobsToTrueUp"
extern const char* const idIncludeEmptyFoldersInIncrementalBackup;  // "JO:IncludeEmptyFolders"
extern const char* const idPreserveATime;  // "JO:KEEPATIME"
extern const char* const idBackupAfterDate;  // "SC:BackupAfterDate"
extern const char* const idClientID;  // "ClientID"
extern const char* const idLaptopClient;  // "SC:IsLaptopClient"
extern const char* const idIndexV2;  // "Client:IndexV2"
extern const char* const idIncrImageMode;  // "SC:IncrImageMode"
extern const char* const idOnDemandAutoExpandDirs;  // "OnDemand::AutoExpandDirs"
extern const char* const idUsePSTEvaluator;  // "JO:UsePSTEvaluator"
extern const char* const idPreserveATimeThroughRegKey;  // "JO:DBCTIME"
extern const char* const idEnhancedSymbolicLinkIdentification;  // "EnhancedSymbolicLinkIdentification"
extern const char* const idFollowSymLink;  // "SC:FollowSymLink"
extern const char* const idLongPathFlag;  // "SC:LongPathEnabled"
extern const char* const idProcessLongPaths;  // "ProcessLongPaths"
extern const char* const idAppleDouble;  // "SC:AppleDouble"
extern const char* const idClusterFilter;  // "Client:ClusterFilter"
extern const char* const idClusterFSTypes;  // "Client::ClusterFSTypes"
extern const char* const idBackupSubmountUnderSkippedFS;  // "Client::BackupSubmountUnderSkippedFS"
extern const char* const idSkipNonLocalMountDetails;  // "RegKey:SkipNonLocalMountDetails"
extern const char* const idInstanceBaseVersion;  // "SC:InstanceBaseVersion"
extern const char* const idUseFileCtimeAsRefTime;  // "UseFileCtimeAsRefTime"
extern const char* const idAdhocDisableMultiThread;  // "AdHocDisableMultiThread"
extern const char* const idOnDemandHonorSCFilters;  // "OnDemandAdHoc::HonorSCFilters"
extern const char* const idOnDemandDisableFailedFilesProcessing;  // "OnDemandAdHoc::DisableFailedFileProcessing"
extern const char* const idMaxScanThreads;  // "RegKey:MaxScanThreads"
extern const char* const idEnableFolderLevelMultithread;  // "EnableFolderLevelMultithread"
extern const char* const idMaxWorkers;  // "MaxWorkers"
extern const char* const idLoadContentFile;  // "SC:LoadContentFile"
extern const char* const idDistributedAppType;  // "SC:DistributedAppType"
extern const char* const idGpfsSnap;  // "SC:GpfsSnap"
extern const char* const idDistributedFSMode;  // "SC:idDistributedFSMode"
extern const char* const idFailedFilesInIndex;  // "JO:idFailedFilesInIndex"
extern const char* const idUseMTime;  // "JO:MTIME"
extern const char* const idFileShareAutoMountOptions;  // "FileShareAutoMountOptions"
extern const char* const idUseCTime;  // "JO:CTIME"
extern const char* const idGpfsScan;  // "RegKey:GpfsScan"
extern const char* const idHardLinkEnable;  // "HL:enable"
extern const char* const idProcessTopLevelContent;  // "JO:ProcessTopLevelContent"
extern const char* const idSkipIncompleteLargeFileBrowse;  // "SC:SkipIncompleteLargeFileBrowse"
extern const char* const idNumStreams;  // "SC:NumStreams"
extern const char* const idClientAppType;  // "SC:ClientAppType"
extern const char* const idNutanixAFS;  // "SC:NutanixAFS"
extern const char* const idFileServerScan;  // "SC:FileServerScan"
extern const char* const idFileServerSnapBackupFromSnapshotOnly;  // "idFileServerSnapBackupFromSnapshotOnly"
extern const char* const idFSIScanEngine;  // "SC:FSIScanEngine"
extern const char* const idEnableDeletedConsumer;  // "SC::EnableDeletedConsumer"
extern const char* const idDisableDCCompare;  // "SC:DisableDCCompare"
extern const char* const idIsNetworkShareClient;  // "idIsNetworkShareClient"
extern const char* const idNetworkShareClientId;  // "idNetworkShareClientId"
extern const char* const idNutanixRestAPIUser;  // "SC:NutanixRestAPIUser"
extern const char* const idNutanixRestAPIPassword;  // "SC:NutanixRestAPIPassword"
extern const char* const idNutanixRestAPIURL;  // "SC:NutanixRestAPIURL"
extern const char* const idCloudLaptopBackup;  // "Mode:idCloudLaptopBackup"
extern const char* const idDataClassificationScanner;  // "DataClassification:Scanner"
extern const char* const idOnDemandAdHocBackup;  // "OnDemandAdHoc::Backup"
extern const char* const idEnableAutoSubclientDirCleanup;  // "bEnableAutoSubclientDirCleanup"
// File-system job (command line, configuration, content).
extern const char* const idFollowMount;  // "JO:FollowMount"
extern const char* const idReferenceTime;  // "ReferenceTime"
extern const char* const idSkipEmptyIncrementalBackup;  // "JO:SkipEmptyIncrementalBackup"
extern const char* const idWildCardISC;  // "SC::WildCardISC"
extern const char* const idFileScanDebugEnabled;  // "FileScanDebugEnabled"
extern const char* const idAfterSynthFull;  // "JO:afterSynthFull"
extern const char* const idLastJobWithIncompleteFiles;  // "JO:lastJobWithIncompleteFiles"
extern const char* const idLastSuccessfulJobID;  // "lastSuccessfulJobID"
extern const char* const idIsLastJobFull;  // "isLastJobFull"
extern const char* const idDisableSkipOverlapContent;  // "SC::DisableSkipOverlapContent"
extern const char* const idIsDefaultSCContentRoot;  // "SC:isDefaultSCContentRoot"
extern const char* const idOnDemandCriteriaBased;  // "OnDemandAdHoc::CriteriaBased"
extern const char* const idUpdatePreScanContentFile;  // "SC:idUpdatePreScanContentFile"
extern const char* const idCollectMAUserSettings;  // "SC::idCollectMAUserSettings"
extern const char* const idMultiStreamExtentBackup;  // "RegKey:MultiStreamExtentBackup"
extern const char* const idACLOnlyBackup;  // "SC::ACLOnlyBackup"
extern const char* const idUseNativeSnap;  // "UseNativeSnap"
extern const char* const idUserCentricClientImpersonate;  // "SC:UserCentricClientImpersonate"
extern const char* const idImpersonateUID;  // "ImpersonateUID"
extern const char* const idAnalyticsBackupType;  // "AnalyticsBackupType"
// Item-bag keys of the item links.
// Set (true) on an item whose dir-change record is written with files included, whatever the
// job-wide include-files setting says (raw devices); the dir-change writer honours it.
extern const char* const idItemIncludeFiles;  // "DC:ItemIncludeFiles"
// Written on a file marked for extent-level backup: the mark, its extent size in bytes (uint64)
// and the job's explicit-extent flag.
extern const char* const idItemExtentQualifiedFile;  // "ExtentQualifiedFile"
extern const char* const idItemExtentSize;  // "ExtentBackupFileExtentSize"
extern const char* const idItemExtentFeatureEnabledExplicitly;  // "ExtentFeatureEnabledExplicitly"
// The backup-type evaluator's keys: the job option, then the item-bag keys it reads and writes.
extern const char* const idIdentifyACLOnlyItem;  // "SC::IdentifyACLOnlyItem"
extern const char* const idItemUsn;  // "USN:Windows"
extern const char* const idItemACLOnlyCommitOrFailed;  // "ItemACLOnlyCommitOrFailed"
extern const char* const idItemPostProcessQualified;  // "POSTPROCESS_QUALIFIED"
extern const char* const idItemDeleted;  // "DELETED"
extern const char* const idItemDirChangeACLOnly;  // "DirChangeItemACLOnly"
// Work-unit bag: bit 0 leaves the unit's items uncounted, bit 1 unsized, in the basic collect.
extern const char* const idItemStatsFlag;  // "ItemStatsFlag"
// Item bag: the failure code of an item written to the scan failures (errno signed, Win32 unsigned).
extern const char* const idItemErrorCode;  // "errorCode"
// Keys of the file-system job's scan run and cleanup.
extern const char* const idSnapDiffIdxCopy;  // "SC:idSnapDiffIdxCopy"
extern const char* const idPreScan;  // "Mode:idPreScan"
extern const char* const idStaleFSCheckRequired;  // "SC:idStaleFSCheckRequired"
extern const char* const idSkipProcessWorkUnit;  // "OnDemandAdHoc::SkipProcessWorkUnit"
extern const char* const idFailPhaseSet;  // "FailPhaseSet"
extern const char* const idEnableMultiThread;  // "EnableMultiThread"
// Keys of the Unix volume chains and the splitter choice.
extern const char* const idUseIdxLogWriterBasedCataloging;  // "UseIdxLogWriterBasedCataloging" (uint64)
extern const char* const idForceFullScan;  // "SC:idForceFullScan"
extern const char* const idForceFullScanContents;  // "SC:idForceFullScanContents" (any: list of strings)
extern const char* const idMultipleReadersWithinSameMount;  // "SC:MultipleReadersWithinSameMount"
// Keys of the Unix volume-chain links (skip-file-system, extent-level, user-centric skip).
extern const char* const idDontCreateSkipFSConsumer;  // "DontCreateSkipFSConsumer"
extern const char* const idExtentBackupFileSize;  // "SC:ExtentBackupFileSize" (uint64: smallest file marked)
extern const char* const idExtentBackupFileExtentSlabs;  // "RegKey:ExtentBackupFileExtentSlabsKey"
extern const char* const idExtentFeatureEnabledExplicitly;  // "SC::ExtentFeatureEnabledExplicitly"
extern const char* const idUserCentricClientImpersonateUid;  // "SC:UserCentricClientImpersonateUid" (uint64)
// Keys of the Unix callback's finishing steps (next-phase switches and scan totals). The
// extent and container totals are written by the multi-stream extent splitter.
extern const char* const idHadoopNameNodeHost;  // "SC:idHadoopNameNodeHost"
extern const char* const idHadoopUser;  // "SC:idHadoopUser"
extern const char* const idExtentSz;  // "ExtentSz"
extern const char* const idContainerCollectId;  // "ContainerCollectId"
extern const char* const idTotalExtentCount;  // "TotalExtentCount"
extern const char* const idTotalContainerCount;  // "TotalContainerCount"
// Keys of the extent split and the re-add processors (commit files, failed files, result folder,
// migration assistant).
extern const char* const idIsDefaultSC;  // "SC:isDefaultSC"
// Item-bag keys of migration-assistant items.
extern const char* const idItemDirChangeBackupFrequency;  // "DirChangeItemBackupFrequency"
extern const char* const idItemMigrationAssistant;  // "MigrationAssistant"
// Keys of the file-system job's metadata upload: the data mover's host and the archive file id.
extern const char* const idStowkeep;  // "Stowkeep"
extern const char* const idArchiveFileId;  // "aFileID"
// True-up: the keys the true-up handles read, and the item-bag mark of an ACL-only item the
// true-up backs up.
extern const char* const idHonorArchiveRetention;  // "Brindle::HonorArchiveRetention"
extern const char* const idBlockLevel;  // "BlockLevel"
extern const char* const idPerformIndexCopy;  // "SC:idPerformIndexCopy"
extern const char* const idLastTrueUpJobTime;  // "SC:LastTrueUpJobTime"
extern const char* const idSnapDiffScanForSnapBackup;  // "SC:idSnapDiffScanForSnapBackup"
// Dir-change tracking: item-bag keys the dir-change writer reads (the record's backup frequency,
// 1 for a full-only item) and the comparison writes on an item re-fed for its ACL only.
extern const char* const idItemACLOnly;  // "ItemACLOnly"
// Keys of the file-system job's periphery (file-server, Nutanix, distributed and laptop steps).
extern const char* const idWorkUnitEnableExamine;  // "WorkUnit:EnableExamine"
// Keys of native-snapshot preparation: the access-time rule, the volumes data classification
// could not freeze (any-typed std::list<std::string>), and the parameters of the volume
// expansion of content paths (a bag of their own).
extern const char* const idBrindleNumDaysAccessed;  // "Brindle:NumDaysAccessed" (uint32)
extern const char* const idDataClassificationFreezeFailVolumesList;  // "idDataClassificationFreezeFailVolumesList"
extern const char* const idExpandIsClusterGroupClient;  // "isClusterGroupClient"
extern const char* const idExpandIsClusterFSFilter;  // "isClusterFSFilter"
extern const char* const idExpandIsSkipFSCheck;  // "isSkipFSCheck"
extern const char* const idExpandClusteredFSTypes;  // "sClusteredFSTypes"
extern const char* const idExpandIsFollowMountPoint;  // "isFollowMountPoint"
extern const char* const idExpandIsGpfsScan;  // "isGpfsScan"
// Item-bag key the dir-change writer of a true-up job reads: the item's data version.
extern const char* const idItemDataVersionGuidForTrueUp;  // "DATA_VERSION_GUID_FOR_TRUEUP"
extern const char* const idItemDataVersionGuid;  // "DATA_VERSION_GUID"
// Archiving scan: the subclient's disk-cleanup rules and stub-pruning settings, the archiving
// agent settings and the Unix archiving switches. Both family prefixes occur ("Brindle:" and
// "Brindle::"); each text is the system's own. "Brindle:NumDaysAccessed" is
// idBrindleNumDaysAccessed, "Brindle::HonorArchiveRetention" idHonorArchiveRetention and
// "Brindle::isBrindlePOCMode" idBrindlePOCMode (above).
extern const char* const idRulesDisabled;  // "Brindle:AllRulesDisabled"
extern const char* const idDiskCleanupEnabled;  // "Brindle::DiskCleanupEnabled"
extern const char* const idHighPercentDiskSpace;  // "Brindle::HighPercentDiskSpace"
extern const char* const idLowPercentDiskSpace;  // "Brindle::LowPercentDiskSpace"
extern const char* const idNumDaysModified;  // "Brindle:NumDaysModified"
extern const char* const idMinFileSize;  // "Brindle:MinFileSize"
extern const char* const idMaxFileSize;  // "Brindle:MaxFileSize"
extern const char* const idDisableStubPruning;  // "Brindle::DisableStubPruning"
extern const char* const idContentAwareArchiving;  // "Brindle::ContentAwareArchiving"
extern const char* const idExtensionsForDiskCleanup;  // "Brindle::idExtensionsForDiskCleanup"
extern const char* const idStubPruningOptions;  // "Brindle::StubPruningOptions"
extern const char* const idStubPruningRetentionTime;  // "Brindle::StubPruningRetentionTime"
extern const char* const idHonorArchiveRetentionStubPruning;  // "Brindle::isHonorArchiveRetentionStubPruning"
extern const char* const idArchiveAndDelete;  // "Brindle:ArchiveAndDelete"
extern const char* const idBackupOnlyArchive;  // "Brindle:BackupOnlyArchiveCandidate"
extern const char* const idAppIdGUID;  // "SC:AppIdGUID"
extern const char* const idLimitStubCollectEntries;  // "Brindle::LimiteStubCollectEntries"
extern const char* const idReportStubbingCandidates;  // "Brindle::idReportStubbingCandidates"
extern const char* const idBackupStubs;  // "Brindle::isBackupStubs"
extern const char* const idDoNotUseArchiverDriver;  // "Brindle::idDoNotUseArchiverDriver"
extern const char* const idJobBasedRetentionStubPruningEnabled;  // "Brindle::isJobBasedRetentionStubPruningEnabled"
extern const char* const idSkipSmallerFiles;  // "SkipSmallerFiles"
extern const char* const idSkipLockTest;  // "SkipLockTest"
extern const char* const idStubCacheRoot;  // "StubCacheRoot"
extern const char* const idUseStubCache;  // "UseStubCache"
// File analytics: the job's keys and the item-bag content-push mark.
extern const char* const idContentPush;  // "ContentPush"
extern const char* const idUseATime;  // "JO:ATIME"
extern const char* const idItemCountUpdateInterval;  // "ItemCountUpdateInterval"
extern const char* const idSecurityInfoVal;  // "SecurityInfoVal"
extern const char* const idReanalyzeData;  // "ReanalyzeData"
extern const char* const idJobToken;  // "jobToken"

// Keys of the snapshot catalogs.
extern const char* const idCacheDBBackup;  // "CacheDBBackup"
extern const char* const idDCFreezeDoneByQDFSSnap;  // "DCFreezeDoneByQDFSSnap"

// Index backups and the basic collect consumer.
extern const char* const idWUVolumePath;  // "WU:VolumePath"
extern const char* const idItemBackupAtPath;  // "BackupAtPath"
extern const char* const idSolrCloudClientID;  // "SolrCloudClientID"
extern const char* const idSolrServerUrl;  // "SolrServerUrl"
extern const char* const idRootIsMountPoint;  // "RootIsMountPoint"

// Ad-hoc jobs.
extern const char* const idAllowSharedTempAdHocHooks;  // "RegKey:AllowSharedTempAdHocHooks"
// Virtual-machine scans: the virtual-server file scan's directive, the VM catalog's identities,
// and the options handed to the VM job's index transmitter (and the root item's mark).
extern const char* const idHYVScanDirectiveFile;  // "HYVScanDirectiveFile"
extern const char* const idHYVCatalogBackupSetGUID;  // "HYVCatalogBackupSetGUID"
extern const char* const idHYVCatalogVMGUID;  // "HYVCatalogVMGUID"
extern const char* const idHYVCatalogVMName;  // "HYVCatalogVMName"
extern const char* const idSnapJobID;  // "SnapJobID"
extern const char* const idLastCatalogJobID;  // "LastCatalogJobID"
extern const char* const idVMMountPaths;  // "VMMountPaths"
extern const char* const idTransmitterJobId;  // "JobId:Transmitter"
extern const char* const idTransmitterCollectSecurityInfo;  // "CollectSecurityInfo:Transmitter"
extern const char* const idTransmitterCollectOwnerInfo;  // "CollectOwnerInfo:Transmitter"
extern const char* const idTransmitterRetainVersion;  // "RetainVersion:Transmitter"
extern const char* const idTransmitterMaxItemsPerTransaction;  // "MaxItemsPerTransaction:Transmitter"
extern const char* const idTransmitterIncludeFilters;  // "IncludeFilters:Transmitter"
extern const char* const idTransmitterExcludeFilters;  // "ExcludeFilters:Transmitter"
extern const char* const idTransmitterExcludePaths;  // "ExcludePaths:Transmitter"
extern const char* const idTransmitterAppGUID;  // "AppGUID:Transmitter"
extern const char* const idTransmitterAppId;  // "AppId:Transmitter"
extern const char* const idTransmitterJobResultsDir;  // "JobResultsDir:Transmitter"
extern const char* const idTransmitterMaxFileSizePushContents;  // "MaxFileSizePushContents:Transmitter"
extern const char* const idTransmitterMinFileSizePushContents;  // "MinFileSizePushContents:Transmitter"
extern const char* const idTransmitterPushOnlyMetaData;  // "PushOnlyMetaData:Transmitter"
extern const char* const idTransmitterSubClientDir;  // "SubClientDir:Transmitter"
extern const char* const idTransmitterIsVMContentIndexing;  // "isVMContentIndexing:Transmitter"
extern const char* const idTransmitterVMGUID;  // "VMGUID:Transmitter"
extern const char* const idTransmitterVMName;  // "VMName:Transmitter"
extern const char* const idTransmitterVMMountPaths;  // "VMMountPaths:Transmitter"
extern const char* const idTransmitterVMCatalogOptions;  // "VMCatalogOptions:Transmitter"
extern const char* const idTransmitterClientId;  // "ClientId:Transmitter"
extern const char* const idItemIsRootTransmitter;  // "IsRoot:Transmitter"
// Catalogs indexed straight into the search index.
extern const char* const idBackupJobID;  // "BackupJobID" (the job whose data is cataloged)
extern const char* const idChangeJournalScanner;  // "ChangeJournal:Scanner"
// Content-store scan.
extern const char* const idLorestackBackupRefTime;  // "bkRefTime"
// Block-level snapshot copies and catalogs.
extern const char* const idBlockScanPhaseId;  // "BlockScanPhaseId"
extern const char* const idBlockLevelTrueUpEnabled;  // "BlockLevelTrueUpEnabled"
extern const char* const idBlockTotalExtentsToBackup;  // "BlockTotalExtentsToBackup"
extern const char* const idMetaDataEnabled;  // "MetaDataEnabled"
// SnapDiff catalogs.
extern const char* const idSnapDiffScan;  // "SC:idSnapDiffScan"
extern const char* const idSnapDiffScanMetadata;  // "idSnapDiffScanMetadata" (any: SnapDiffMetadataMap)
}  // namespace SXScannerConfigurationBagId
