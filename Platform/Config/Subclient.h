#pragma once
#include "Base/QDDate.h"
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "Platform/Config/SubclientConf.h"

// A subclient. The one object answers both the subclient queries and those of its
// configuration (SubclientConf). Option names in parentheses are keys of the fixture's
// "options" object; absent options answer the default named.
class Subclient : public SubclientConf
{
public:
    explicit Subclient(CServerFixtures::RecordPtr record);
    ~Subclient() override;

    int getSubclientName(std::string& name, void* context = nullptr) const;   // "name", default "default"
    int getGUIDStr(std::string& guid) const;                                  // "guid"
    int isDefaultSubclient(bool& isDefault) const;                            // ("defaultSubclient")
    int isOnDemandSubclient(bool& onDemand) const;                            // ("onDemand")

    // Proxy-client subclients (remote IBM i and OpenVMS clients).
    int isSystemRecoverySubclient(bool& flag) const;                          // ("systemRecovery")
    int getSystemRecoveryContent(std::string& content) const;                 // ("systemRecoveryContent")
    int isIBMiBackupAsObjects(bool& flag) const;                              // ("ibmiBackupAsObjects")
    int getSubclientPolicyId(uint64_t& policyId) const;                       // ("storagePolicyId", default 1)
    int getOpenvmsBackupDate(bool& flag) const;                               // ("openvmsBackupDate")
    int isUseMultipleStreamsWithinDrive(bool& flag) const;                    // ("multipleReadersPerDisk")

    // Identification.
    int getUseBlockLevelBackup(uint64_t& value) const;                        // ("blockLevelBackup"); 1 = block level
    int getDDBbackupFlag(bool& flag) const;                                   // ("ddbBackup")
    int getDeleteFilesWithoutBackup(bool& flag) const;                        // ("deleteFilesWithoutBackup")
    int getSnapEngineId(uint64_t& engine) const;                              // ("snapEngine")
    int getBlockLevelEngineType(int& engine) const;                           // ("blockLevelEngine", default 0)

    // Settings loading.
    int isACLCollectionEnabled(bool& flag) const;                             // ("aclCollection")
    int getTrueUpOptionsForFS(bool& enabled, int& days, int& jobs) const;     // ("trueUp", "trueUpDays", "trueUpJobs")
    int isTrueUpOptionEnabled(bool& enabled) const;                           // ("trueUp")
    int getRunTrueUpJobAfterDays(int& days) const;                            // ("trueUpDays")
    int isPreserveFileAccessTimes(bool& flag) const;                          // ("preserveAccessTimes")
    int isOnlyBackupFileCreatedOrModifiedOnAndAfter(bool& flag) const;        // ("backupAfter")
    int getOnlyBackupFileCreatedOrModifiedOnAndAfterDate(uint64_t& date) const; // ("backupAfterDate", Unix seconds)
    int isFollowSymbolicLinkEnabled(bool& flag, void* context = nullptr) const; // ("followSymLinks")
    int isAppleDoubleSupportEnabled(bool& flag) const;                        // ("appleDouble")
    int isEnableFolderLevelMultiThreading(bool& flag) const;                  // ("folderLevelMultiThreading")
    int getFolderLevelThreadCount(int& count) const;                          // ("folderLevelThreadCount")
    int getNASShareMountOptions(std::string& options) const;                  // ("nasShareMountOptions")
    int isUseArchiveBit(bool& flag) const;                                    // ("useArchiveBit")
    int getLastBackupStartTime(int& unixSeconds, void* context = nullptr) const; // ("lastBackupStartTime")
    // The stored reference-time text of SnapDiff catalogs ("bkpRefTime": the serialized list of
    // each content path's previous snapshots). copyBkpRefTime answers an empty text when none is
    // stored; removeBkpRefTime removes it from the subclient.
    int copyBkpRefTime(std::string& text, bool bFlag1, bool bFlag2) const;
    int removeBkpRefTime(bool bFlag1, bool bFlag2);

    // Streams and readers of the post-processing options.
    int getNumberOfDataStreams(int& streams, void* context = nullptr) const;  // ("dataStreams", default 1; -1 = max)
    int isMultipleReadersPerDiskAllowed(bool& flag, void* context = nullptr) const; // ("multipleReadersPerDisk")

    // File-extent backup configuration.
    int isFileExtentBackupEnabled(bool& flag) const;                          // ("extentBackup")
    int isACLOnlyBackupEnabled(bool& flag) const;                             // ("aclOnlyBackup")
    int getFileExtentBackupMinFileSize(uint64_t& bytes) const;                // ("extentBackupFileSize", bytes)
    int getFileExtentBackupSlabs(std::string& slabs) const;                   // ("extentBackupSlabs")

    // Archiving (disk-cleanup) rules of the subclient. Rule flags: 0x4 archive and delete,
    // 0x2000 every rule disabled. Sizes in KB. The file types are the option's entries, each
    // split at ",", empty entries left out.
    //
    // The age and size rules have no default: a rule the subclient does not set (option absent
    // or empty) answers FXWin32::kNotFound and leaves the output as it was, so that it is never
    // taken for 0 (0 days would make every file old enough). A set 0 is answered as 0.
    int getDiskCleanupRuleFlags(uint64_t& flags) const;                       // ("diskCleanupRuleFlags")
    int getDiskCleanupHighPercent(uint32_t& percent) const;                   // ("diskCleanupHighPercent")
    int getDiskCleanupLowPercent(uint32_t& percent) const;                    // ("diskCleanupLowPercent")
    int getDiskCleanupAccessedDays(uint64_t& days) const;                     // ("diskCleanupAccessedDays"), kNotFound
    int getDiskCleanupModifiedDays(uint64_t& days) const;                     // ("diskCleanupModifiedDays"), kNotFound
    int getDiskCleanupMinFileSize(uint64_t& kilobytes) const;                 // ("diskCleanupMinFileSizeKB"), kNotFound
    int getDiskCleanupMaxFileSize(uint64_t& kilobytes) const;                 // ("diskCleanupMaxFileSizeKB"), kNotFound
    int getStubPruningRetentionDays(uint64_t& days) const;                    // ("stubPruningRetentionDays")
    int isHonorArchiverAgentRetention(bool& flag) const;                      // ("honorArchiverRetention")
    int getDiskCleanupPatternMatch(std::string& pattern) const;               // ("diskCleanupPatternMatch")
    int getDiskCleanupEntityMatch(std::string& entity) const;                 // ("diskCleanupEntityMatch")
    int getExpandedDiskCleanupFileTypes(std::list<std::string>& types) const; // ("diskCleanupFileTypes")
    int getBackupOnlyArchivingFiles(bool& flag) const;                        // ("backupOnlyArchivingFiles")
    // The id of the subclient's last job of a backup level; 0 when it ran none. Level 64, the
    // synthetic full, is ("synthFullJobId"); every other level answers 0.
    int getBackupJobId(uint64_t level, bool flag, uint64_t& jobId) const;
    // The subclient's last successful catalog job; 0 when none ran.
    int getLastCatalogJobId(uint64_t& jobId) const;                           // ("lastCatalogJobId")

    // Symbolic-link content associations: content path -> (physical path, link paths...).
    // Stored in the fixture object "symlinkAssociations" as arrays.
    int getSymbolicLinkContentAssociations(std::map<std::string, std::vector<std::string>>& associations) const;
    int updateSymbolicLinkAssociations(const std::map<std::string, std::vector<std::string>>& associations,
                                       void* context = nullptr);

    // The date the subclient's settings are read as of (a deferred catalog reads them as they
    // were when its snapshot job started); 0 (clear): now.
    void setDate(const QDDate& date) { m_date = date; }
    const QDDate& getDate() const { return m_date; }

private:
    // A rule value without default: FXWin32::kNotFound when the option is absent or empty.
    int QueryRule(const char* query, const char* key, uint64_t& out) const;

    QDDate m_date;
};
