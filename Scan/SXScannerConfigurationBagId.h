#pragma once
#include <boost/any.hpp>
#include <cstdint>
#include <string>

#include "Base/BagKey.h"
#include "Platform/ScanEngine/SXScanEngineBagId.h"

// Names of the configuration-bag keys, each with the one value kind it is written and read with
// (BagKey<T>); the scanner options write most of them while the job's settings are loaded. Code
// reads and writes every key through these constants, never through its text: a misspelt text
// would silently read the default, and CBag refuses at compile time a read or a write of another
// kind than the key's. A new key is added here; the keys the walker engine reads or writes are
// defined in the engine (Platform/ScanEngine/SXScanEngineBagId.h) and named here.
namespace SXScannerConfigurationBagId
{
extern const BagKey<int64_t> idJobID;  // "jobid"
extern const BagKey<boost::any> idJobType;  // "jobType"
extern const BagKey<int64_t> idLastJobID;  // "LastJobID"
// The job's own keys, written by its configuration step.
extern const BagKey<bool> idAnalyticsJob;  // "AnalyticsJob"
extern const BagKey<bool> idHadoopScan;  // "SC:idHadoopScan"
extern const BagKey<bool> idSnapTape;  // "snaptape"
extern const BagKey<bool> idIsPrevJobValid;  // "IsPrevJobValid"
extern const BagKey<std::string> idInstance;  // "instance"
extern const BagKey<uint32_t> idBackupType;  // "backupType"
extern const BagKey<std::string> idJobResultsSubclient;  // "JR:subclient"
extern const BagKey<std::string> idJobResultsJob;  // "JR:job"
extern const BagKey<std::string> idJobResultsClient;  // "JR:client"
extern const BagKey<uint32_t> idAppId;  // "appId"
extern const BagKey<uint64_t> idRealmsetId;  // "RealmsetId"
// Written by the settings load; the job writes its own "RealmsetId" afterwards, both stay.
extern const BagKey<uint64_t> idOptionsRealmsetId;  // "realmsetId"
// Keys of the scan entry (start, run and report).
extern const BagKey<uint64_t> idAppType;  // "appType"
extern const BagKey<int64_t> idScanStartTime;  // "ScanStartTime"
extern const BagKey<std::string> idClientName;  // "Client::ClientName"
extern const BagKey<bool> idBrindlePOCMode;  // "Brindle::isBrindlePOCMode"
extern const BagKey<bool> idAutoMountRequired;  // "SC:AutoMountRequired"
extern const BagKey<bool> idSnapBackupWithoutSnapCatalog;  // "SC:idSnapBackupWithouSnapCatalog"
extern const BagKey<bool> idFileServerTrueUp;  // "SC::FileServerTrueUp"
extern const BagKey<bool> idRetryScanAttempt;  // "SC:RetryScanAttempt"
extern const BagKey<bool> idRestartScanForFileServerTrueUp;  // "SC:RestartScanForFileServerTrueUp"
extern const BagKey<bool> idTrueUpQualified;  // "SC:TrueUpQualified"
extern const BagKey<bool> idFailJobSet;  // "FailJobSet"
extern const BagKey<bool> idSkipBackupPhase;  // "SkipBackupPhase"
// Keys the callback reads for the arguments of the following phases.
extern const BagKey<bool> idUseArchiveBit;  // "JO:UseArchiveBit"
extern const BagKey<int64_t> idOnDemandPrevJobReferenceTime;  // "OnDemandAdHoc::PrevJobRefrenceTime"
extern const BagKey<int64_t> idLastFullJobID;  // "JO:isLastFullJobID"
extern const BagKey<int64_t> idLastIncrJobID;  // "JO:lastIncrJobID"
extern const BagKey<int64_t> idLastSynthFullJobID;  // "JO:lastSuccessSynthfulJobID"
extern const BagKey<bool> idTrueUpLaptopFirstPhase;  // "SC:TrueUpLaptopFirstPhase"
// Keys of the settings load.
extern const BagKey<bool> idCollectACL;  // "SC:idCollectACL"
extern const BagKey<uint64_t> idTrueUpSkipped;  // "SC:TrueUpSkipped"
extern const BagKey<bool> idTrueUpEnabled;  // "SC:TrueUpEnabled"
extern const BagKey<int32_t> idDaysToTrueUp;  // "SC:idDaysToTrueUp"
extern const BagKey<int32_t> idJobsToTrueUp;  // "SC:idJobsToTrueUp"
extern const BagKey<bool> idIncludeEmptyFoldersInIncrementalBackup;  // "JO:IncludeEmptyFolders"
extern const BagKey<bool> idPreserveATime;  // "JO:KEEPATIME"
extern const BagKey<uint64_t> idBackupAfterDate;  // "SC:BackupAfterDate"
extern const BagKey<uint64_t> idClientID;  // "ClientID"
extern const BagKey<bool> idLaptopClient;  // "SC:IsLaptopClient"
extern const BagKey<bool> idIndexV2;  // "Client:IndexV2"
extern const BagKey<bool> idIncrImageMode;  // "SC:IncrImageMode"
extern const BagKey<bool> idOnDemandAutoExpandDirs;  // "OnDemand::AutoExpandDirs"
extern const BagKey<bool> idUsePSTEvaluator;  // "JO:UsePSTEvaluator"
extern const BagKey<bool> idPreserveATimeThroughRegKey;  // "JO:DBCTIME"
extern const BagKey<bool> idEnhancedSymbolicLinkIdentification;  // "EnhancedSymbolicLinkIdentification"
extern const BagKey<bool> idFollowSymLink;  // "SC:FollowSymLink"
extern const BagKey<bool> idLongPathFlag;  // "SC:LongPathEnabled"
using SXScanEngineBagId::idProcessLongPaths;  // "ProcessLongPaths"
extern const BagKey<bool> idAppleDouble;  // "SC:AppleDouble"
extern const BagKey<bool> idClusterFilter;  // "Client:ClusterFilter"
extern const BagKey<std::string> idClusterFSTypes;  // "Client::ClusterFSTypes"
extern const BagKey<bool> idBackupSubmountUnderSkippedFS;  // "Client::BackupSubmountUnderSkippedFS"
extern const BagKey<bool> idSkipNonLocalMountDetails;  // "RegKey:SkipNonLocalMountDetails"
extern const BagKey<uint32_t> idInstanceBaseVersion;  // "SC:InstanceBaseVersion"
extern const BagKey<bool> idUseFileCtimeAsRefTime;  // "UseFileCtimeAsRefTime"
extern const BagKey<bool> idAdhocDisableMultiThread;  // "AdHocDisableMultiThread"
extern const BagKey<bool> idOnDemandHonorSCFilters;  // "OnDemandAdHoc::HonorSCFilters"
extern const BagKey<bool> idOnDemandDisableFailedFilesProcessing;  // "OnDemandAdHoc::DisableFailedFileProcessing"
extern const BagKey<int32_t> idMaxScanThreads;  // "RegKey:MaxScanThreads"
using SXScanEngineBagId::idEnableFolderLevelMultithread;  // "EnableFolderLevelMultithread"
using SXScanEngineBagId::idMaxWorkers;  // "MaxWorkers"
extern const BagKey<bool> idLoadContentFile;  // "SC:LoadContentFile"
extern const BagKey<int32_t> idDistributedAppType;  // "SC:DistributedAppType"
extern const BagKey<bool> idGpfsSnap;  // "SC:GpfsSnap"
extern const BagKey<bool> idDistributedFSMode;  // "SC:idDistributedFSMode"
extern const BagKey<bool> idFailedFilesInIndex;  // "JO:idFailedFilesInIndex"
extern const BagKey<bool> idUseMTime;  // "JO:MTIME"
extern const BagKey<std::string> idFileShareAutoMountOptions;  // "FileShareAutoMountOptions"
extern const BagKey<bool> idUseCTime;  // "JO:CTIME"
extern const BagKey<bool> idGpfsScan;  // "RegKey:GpfsScan"
extern const BagKey<bool> idHardLinkEnable;  // "HL:enable"
extern const BagKey<bool> idProcessTopLevelContent;  // "JO:ProcessTopLevelContent"
extern const BagKey<bool> idSkipIncompleteLargeFileBrowse;  // "SC:SkipIncompleteLargeFileBrowse"
extern const BagKey<int32_t> idNumStreams;  // "SC:NumStreams"
extern const BagKey<int32_t> idClientAppType;  // "SC:ClientAppType"
extern const BagKey<bool> idNutanixAFS;  // "SC:NutanixAFS"
extern const BagKey<bool> idFileServerScan;  // "SC:FileServerScan"
extern const BagKey<bool> idFileServerSnapBackupFromSnapshotOnly;  // "idFileServerSnapBackupFromSnapshotOnly"
extern const BagKey<bool> idFSIScanEngine;  // "SC:FSIScanEngine"
extern const BagKey<bool> idEnableDeletedConsumer;  // "SC::EnableDeletedConsumer"
extern const BagKey<bool> idDisableDCCompare;  // "SC:DisableDCCompare"
extern const BagKey<bool> idIsNetworkShareClient;  // "idIsNetworkShareClient"
extern const BagKey<uint64_t> idNetworkShareClientId;  // "idNetworkShareClientId"
extern const BagKey<std::string> idNutanixRestAPIUser;  // "SC:NutanixRestAPIUser"
extern const BagKey<std::string> idNutanixRestAPIPassword;  // "SC:NutanixRestAPIPassword"
extern const BagKey<std::string> idNutanixRestAPIURL;  // "SC:NutanixRestAPIURL"
extern const BagKey<bool> idCloudLaptopBackup;  // "Mode:idCloudLaptopBackup"
extern const BagKey<bool> idDataClassificationScanner;  // "DataClassification:Scanner"
extern const BagKey<bool> idOnDemandAdHocBackup;  // "OnDemandAdHoc::Backup"
extern const BagKey<bool> idEnableAutoSubclientDirCleanup;  // "bEnableAutoSubclientDirCleanup"
// File-system job (command line, configuration, content).
extern const BagKey<bool> idFollowMount;  // "JO:FollowMount"
extern const BagKey<int64_t> idReferenceTime;  // "ReferenceTime"
extern const BagKey<bool> idSkipEmptyIncrementalBackup;  // "JO:SkipEmptyIncrementalBackup"
using SXScanEngineBagId::idWildCardISC;  // "SC::WildCardISC"
extern const BagKey<bool> idFileScanDebugEnabled;  // "FileScanDebugEnabled"
extern const BagKey<bool> idAfterSynthFull;  // "JO:afterSynthFull"
extern const BagKey<uint64_t> idLastJobWithIncompleteFiles;  // "JO:lastJobWithIncompleteFiles"
extern const BagKey<int64_t> idLastSuccessfulJobID;  // "lastSuccessfulJobID"
extern const BagKey<bool> idIsLastJobFull;  // "isLastJobFull"
extern const BagKey<bool> idDisableSkipOverlapContent;  // "SC::DisableSkipOverlapContent"
extern const BagKey<bool> idIsDefaultSCContentRoot;  // "SC:isDefaultSCContentRoot"
extern const BagKey<bool> idOnDemandCriteriaBased;  // "OnDemandAdHoc::CriteriaBased"
extern const BagKey<bool> idUpdatePreScanContentFile;  // "SC:idUpdatePreScanContentFile"
extern const BagKey<bool> idCollectMAUserSettings;  // "SC::idCollectMAUserSettings"
extern const BagKey<bool> idMultiStreamExtentBackup;  // "RegKey:MultiStreamExtentBackup"
extern const BagKey<bool> idACLOnlyBackup;  // "SC::ACLOnlyBackup"
extern const BagKey<bool> idUseNativeSnap;  // "UseNativeSnap"
extern const BagKey<bool> idUserCentricClientImpersonate;  // "SC:UserCentricClientImpersonate"
extern const BagKey<uint32_t> idImpersonateUID;  // "ImpersonateUID"
extern const BagKey<uint32_t> idAnalyticsBackupType;  // "AnalyticsBackupType"
// Item-bag keys of the item links.
// Set (true) on an item whose dir-change record is written with files included, whatever the
// job-wide include-files setting says (raw devices); the dir-change writer honours it.
extern const BagKey<bool> idItemIncludeFiles;  // "DC:ItemIncludeFiles"
// Written on a file marked for extent-level backup: the mark, its extent size in bytes (uint64)
// and the job's explicit-extent flag.
using SXScanEngineBagId::idItemExtentQualifiedFile;  // "ExtentQualifiedFile"
using SXScanEngineBagId::idItemExtentSize;  // "ExtentBackupFileExtentSize"
extern const BagKey<bool> idItemExtentFeatureEnabledExplicitly;  // "ExtentFeatureEnabledExplicitly"
// The backup-type evaluator's keys: the job option, then the item-bag keys it reads and writes.
extern const BagKey<bool> idIdentifyACLOnlyItem;  // "SC::IdentifyACLOnlyItem"
extern const BagKey<int64_t> idItemUsn;  // "USN:Windows"
extern const BagKey<bool> idItemACLOnlyCommitOrFailed;  // "ItemACLOnlyCommitOrFailed"
extern const BagKey<bool> idItemPostProcessQualified;  // "POSTPROCESS_QUALIFIED"
extern const BagKey<bool> idItemDeleted;  // "DELETED"
extern const BagKey<bool> idItemDirChangeACLOnly;  // "DirChangeItemACLOnly"
// Work-unit bag: bit 0 leaves the unit's items uncounted, bit 1 unsized, in the basic collect.
extern const BagKey<uint32_t> idItemStatsFlag;  // "ItemStatsFlag"
// Item bag: the failure code of an item written to the scan failures (errno signed, Win32 unsigned).
using SXScanEngineBagId::idItemErrorCode;  // "errorCode"
// Item bag: what a failed item's line says after its code ("#<text>"); most failures have none.
using SXScanEngineBagId::idItemErrorText;  // "errorText"
// Keys of the file-system job's scan run and cleanup.
extern const BagKey<bool> idSnapDiffIdxCopy;  // "SC:idSnapDiffIdxCopy"
extern const BagKey<bool> idPreScan;  // "Mode:idPreScan"
extern const BagKey<bool> idStaleFSCheckRequired;  // "SC:idStaleFSCheckRequired"
extern const BagKey<bool> idSkipProcessWorkUnit;  // "OnDemandAdHoc::SkipProcessWorkUnit"
extern const BagKey<bool> idFailPhaseSet;  // "FailPhaseSet"
extern const BagKey<bool> idEnableMultiThread;  // "EnableMultiThread"
// Keys of the Unix volume chains and the splitter choice.
extern const BagKey<uint64_t> idUseIdxLogWriterBasedCataloging;  // "UseIdxLogWriterBasedCataloging" (uint64)
extern const BagKey<bool> idForceFullScan;  // "SC:idForceFullScan"
extern const BagKey<boost::any> idForceFullScanContents;  // "SC:idForceFullScanContents" (any: list of strings)
extern const BagKey<bool> idMultipleReadersWithinSameMount;  // "SC:MultipleReadersWithinSameMount"
// Keys of the Unix volume-chain links (skip-file-system, extent-level, user-centric skip).
extern const BagKey<bool> idDontCreateSkipFSConsumer;  // "DontCreateSkipFSConsumer"
extern const BagKey<uint64_t> idExtentBackupFileSize;  // "SC:ExtentBackupFileSize" (uint64: smallest file marked)
extern const BagKey<std::string> idExtentBackupFileExtentSlabs;  // "RegKey:ExtentBackupFileExtentSlabsKey"
extern const BagKey<bool> idExtentFeatureEnabledExplicitly;  // "SC::ExtentFeatureEnabledExplicitly"
extern const BagKey<uint64_t> idUserCentricClientImpersonateUid;  // "SC:UserCentricClientImpersonateUid" (uint64)
// Keys of the Unix callback's finishing steps (next-phase switches and scan totals). The
// extent and container totals are written by the multi-stream extent splitter.
extern const BagKey<std::string> idHadoopNameNodeHost;  // "SC:idHadoopNameNodeHost"
extern const BagKey<std::string> idHadoopUser;  // "SC:idHadoopUser"
extern const BagKey<uint64_t> idExtentSz;  // "ExtentSz"
extern const BagKey<int32_t> idContainerCollectId;  // "ContainerCollectId"
extern const BagKey<uint64_t> idTotalExtentCount;  // "TotalExtentCount"
extern const BagKey<uint64_t> idTotalContainerCount;  // "TotalContainerCount"
// Keys of the extent split and the re-add processors (commit files, failed files, result folder,
// migration assistant).
extern const BagKey<bool> idIsDefaultSC;  // "SC:isDefaultSC"
// Item-bag keys of migration-assistant items.
extern const BagKey<int32_t> idItemDirChangeBackupFrequency;  // "DirChangeItemBackupFrequency"
using SXScanEngineBagId::idItemMigrationAssistant;  // "MigrationAssistant"
// Keys of the file-system job's metadata upload: the data mover's host and the archive file id.
extern const BagKey<std::string> idStowkeep;  // "Stowkeep"
extern const BagKey<uint64_t> idArchiveFileId;  // "aFileID"
// True-up: the keys the true-up handles read, and the item-bag mark of an ACL-only item the
// true-up backs up.
extern const BagKey<bool> idHonorArchiveRetention;  // "Brindle::HonorArchiveRetention"
extern const BagKey<std::string> idBlockLevel;  // "BlockLevel"
extern const BagKey<bool> idPerformIndexCopy;  // "SC:idPerformIndexCopy"
extern const BagKey<std::string> idLastTrueUpJobTime;  // "SC:LastTrueUpJobTime"
extern const BagKey<bool> idSnapDiffScanForSnapBackup;  // "SC:idSnapDiffScanForSnapBackup"
// Dir-change tracking: item-bag keys the dir-change writer reads (the record's backup frequency,
// 1 for a full-only item) and the comparison writes on an item re-fed for its ACL only.
extern const BagKey<bool> idItemACLOnly;  // "ItemACLOnly"
// Keys of the file-system job's periphery (file-server, Nutanix, distributed and laptop steps).
extern const BagKey<bool> idWorkUnitEnableExamine;  // "WorkUnit:EnableExamine"
// Keys of native-snapshot preparation: the access-time rule, the volumes data classification
// could not freeze (any-typed std::list<std::string>), and the parameters of the volume
// expansion of content paths (a bag of their own).
extern const BagKey<uint32_t> idBrindleNumDaysAccessed;  // "Brindle:NumDaysAccessed" (uint32)
extern const BagKey<boost::any> idDataClassificationFreezeFailVolumesList;  // "idDataClassificationFreezeFailVolumesList"
extern const BagKey<bool> idExpandIsClusterGroupClient;  // "isClusterGroupClient"
using SXScanEngineBagId::idExpandIsClusterFSFilter;  // "isClusterFSFilter"
using SXScanEngineBagId::idExpandIsSkipFSCheck;  // "isSkipFSCheck"
using SXScanEngineBagId::idExpandClusteredFSTypes;  // "sClusteredFSTypes"
using SXScanEngineBagId::idExpandIsFollowMountPoint;  // "isFollowMountPoint"
using SXScanEngineBagId::idExpandIsGpfsScan;  // "isGpfsScan"
// Item-bag key the dir-change writer of a true-up job reads: the item's data version.
extern const BagKey<std::string> idItemDataVersionGuidForTrueUp;  // "DATA_VERSION_GUID_FOR_TRUEUP"
extern const BagKey<std::string> idItemDataVersionGuid;  // "DATA_VERSION_GUID"
// Archiving scan: the subclient's disk-cleanup rules and stub-pruning settings, the archiving
// agent settings and the Unix archiving switches. Both family prefixes occur ("Brindle:" and
// "Brindle::"); each text is the system's own. "Brindle:NumDaysAccessed" is
// idBrindleNumDaysAccessed, "Brindle::HonorArchiveRetention" idHonorArchiveRetention and
// "Brindle::isBrindlePOCMode" idBrindlePOCMode (above).
extern const BagKey<bool> idRulesDisabled;  // "Brindle:AllRulesDisabled"
extern const BagKey<bool> idDiskCleanupEnabled;  // "Brindle::DiskCleanupEnabled"
extern const BagKey<uint32_t> idHighPercentDiskSpace;  // "Brindle::HighPercentDiskSpace"
extern const BagKey<uint32_t> idLowPercentDiskSpace;  // "Brindle::LowPercentDiskSpace"
extern const BagKey<uint32_t> idNumDaysModified;  // "Brindle:NumDaysModified"
extern const BagKey<uint64_t> idMinFileSize;  // "Brindle:MinFileSize"
extern const BagKey<uint64_t> idMaxFileSize;  // "Brindle:MaxFileSize"
extern const BagKey<bool> idDisableStubPruning;  // "Brindle::DisableStubPruning"
extern const BagKey<bool> idContentAwareArchiving;  // "Brindle::ContentAwareArchiving"
extern const BagKey<std::string> idExtensionsForDiskCleanup;  // "Brindle::idExtensionsForDiskCleanup"
extern const BagKey<uint32_t> idStubPruningOptions;  // "Brindle::StubPruningOptions"
extern const BagKey<uint32_t> idStubPruningRetentionTime;  // "Brindle::StubPruningRetentionTime"
extern const BagKey<bool> idHonorArchiveRetentionStubPruning;  // "Brindle::isHonorArchiveRetentionStubPruning"
extern const BagKey<bool> idArchiveAndDelete;  // "Brindle:ArchiveAndDelete"
// Whether the backup of the subclient follows symbolic links ("SC:FollowSymLink" as the file-system
// options set it), kept by the archiving options, which turn following off for their own scan.
extern const BagKey<bool> idBackupFollowsSymLink;  // "Brindle:BackupFollowsSymLink"
extern const BagKey<bool> idBackupOnlyArchive;  // "Brindle:BackupOnlyArchiveCandidate"
extern const BagKey<std::string> idAppIdGUID;  // "SC:AppIdGUID"
extern const BagKey<uint32_t> idLimitStubCollectEntries;  // "Brindle::LimiteStubCollectEntries"
extern const BagKey<bool> idReportStubbingCandidates;  // "Brindle::idReportStubbingCandidates"
extern const BagKey<bool> idBackupStubs;  // "Brindle::isBackupStubs"
extern const BagKey<bool> idDoNotUseArchiverDriver;  // "Brindle::idDoNotUseArchiverDriver"
extern const BagKey<bool> idJobBasedRetentionStubPruningEnabled;  // "Brindle::isJobBasedRetentionStubPruningEnabled"
extern const BagKey<bool> idSkipSmallerFiles;  // "SkipSmallerFiles"
extern const BagKey<bool> idSkipLockTest;  // "SkipLockTest"
extern const BagKey<std::string> idStubCacheRoot;  // "StubCacheRoot"
extern const BagKey<bool> idUseStubCache;  // "UseStubCache"
// File analytics: the job's keys and the item-bag content-push mark.
using SXScanEngineBagId::idContentPush;  // "ContentPush"
extern const BagKey<bool> idUseATime;  // "JO:ATIME"
extern const BagKey<uint32_t> idItemCountUpdateInterval;  // "ItemCountUpdateInterval"
extern const BagKey<bool> idSecurityInfoVal;  // "SecurityInfoVal"
extern const BagKey<bool> idReanalyzeData;  // "ReanalyzeData"
extern const BagKey<std::string> idJobToken;  // "jobToken"

// Keys of the snapshot catalogs.
extern const BagKey<bool> idCacheDBBackup;  // "CacheDBBackup"
extern const BagKey<bool> idDCFreezeDoneByQDFSSnap;  // "DCFreezeDoneByQDFSSnap"

// Index backups and the basic collect consumer.
extern const BagKey<std::string> idWUVolumePath;  // "WU:VolumePath"
extern const BagKey<std::string> idItemBackupAtPath;  // "BackupAtPath"
extern const BagKey<uint32_t> idSolrCloudClientID;  // "SolrCloudClientID"
extern const BagKey<std::string> idSolrServerUrl;  // "SolrServerUrl"
extern const BagKey<bool> idRootIsMountPoint;  // "RootIsMountPoint"

// Ad-hoc jobs.
extern const BagKey<bool> idAllowSharedTempAdHocHooks;  // "RegKey:AllowSharedTempAdHocHooks"
// Virtual-machine scans: the virtual-server file scan's directive, the VM catalog's identities,
// and the options handed to the VM job's index transmitter (and the root item's mark).
extern const BagKey<std::string> idHYVScanDirectiveFile;  // "HYVScanDirectiveFile"
extern const BagKey<std::string> idHYVCatalogBackupSetGUID;  // "HYVCatalogBackupSetGUID"
extern const BagKey<std::string> idHYVCatalogVMGUID;  // "HYVCatalogVMGUID"
extern const BagKey<std::string> idHYVCatalogVMName;  // "HYVCatalogVMName"
extern const BagKey<std::string> idSnapJobID;  // "SnapJobID"
extern const BagKey<uint64_t> idLastCatalogJobID;  // "LastCatalogJobID"
extern const BagKey<boost::any> idVMMountPaths;  // "VMMountPaths"
extern const BagKey<int64_t> idTransmitterJobId;  // "JobId:Transmitter"
extern const BagKey<bool> idTransmitterCollectSecurityInfo;  // "CollectSecurityInfo:Transmitter"
extern const BagKey<bool> idTransmitterCollectOwnerInfo;  // "CollectOwnerInfo:Transmitter"
extern const BagKey<bool> idTransmitterRetainVersion;  // "RetainVersion:Transmitter"
extern const BagKey<uint32_t> idTransmitterMaxItemsPerTransaction;  // "MaxItemsPerTransaction:Transmitter"
extern const BagKey<std::string> idTransmitterIncludeFilters;  // "IncludeFilters:Transmitter"
extern const BagKey<std::string> idTransmitterExcludeFilters;  // "ExcludeFilters:Transmitter"
extern const BagKey<boost::any> idTransmitterExcludePaths;  // "ExcludePaths:Transmitter"
extern const BagKey<std::string> idTransmitterAppGUID;  // "AppGUID:Transmitter"
extern const BagKey<std::string> idTransmitterAppId;  // "AppId:Transmitter"
extern const BagKey<std::string> idTransmitterJobResultsDir;  // "JobResultsDir:Transmitter"
extern const BagKey<uint64_t> idTransmitterMaxFileSizePushContents;  // "MaxFileSizePushContents:Transmitter"
extern const BagKey<uint64_t> idTransmitterMinFileSizePushContents;  // "MinFileSizePushContents:Transmitter"
extern const BagKey<bool> idTransmitterPushOnlyMetaData;  // "PushOnlyMetaData:Transmitter"
extern const BagKey<std::string> idTransmitterSubClientDir;  // "SubClientDir:Transmitter"
extern const BagKey<bool> idTransmitterIsVMContentIndexing;  // "isVMContentIndexing:Transmitter"
extern const BagKey<std::string> idTransmitterVMGUID;  // "VMGUID:Transmitter"
extern const BagKey<std::string> idTransmitterVMName;  // "VMName:Transmitter"
extern const BagKey<boost::any> idTransmitterVMMountPaths;  // "VMMountPaths:Transmitter"
extern const BagKey<boost::any> idTransmitterVMCatalogOptions;  // "VMCatalogOptions:Transmitter"
extern const BagKey<uint64_t> idTransmitterClientId;  // "ClientId:Transmitter"
extern const BagKey<bool> idItemIsRootTransmitter;  // "IsRoot:Transmitter"
// Catalogs indexed straight into the search index.
extern const BagKey<std::string> idBackupJobID;  // "BackupJobID" (the job whose data is cataloged)
extern const BagKey<bool> idChangeJournalScanner;  // "ChangeJournal:Scanner"
// Content-store scan.
extern const BagKey<int64_t> idLorestackBackupRefTime;  // "bkRefTime"
// Block-level snapshot copies and catalogs.
extern const BagKey<int32_t> idBlockScanPhaseId;  // "BlockScanPhaseId"
extern const BagKey<bool> idBlockLevelTrueUpEnabled;  // "BlockLevelTrueUpEnabled"
extern const BagKey<uint32_t> idBlockTotalExtentsToBackup;  // "BlockTotalExtentsToBackup"
extern const BagKey<bool> idMetaDataEnabled;  // "MetaDataEnabled"
// SnapDiff catalogs.
extern const BagKey<bool> idSnapDiffScan;  // "SC:idSnapDiffScan"
extern const BagKey<boost::any> idSnapDiffScanMetadata;  // "idSnapDiffScanMetadata" (any: SnapDiffMetadataMap)
}  // namespace SXScannerConfigurationBagId
