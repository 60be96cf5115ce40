/*
 * Answers queries about one subclient from its record, mostly by handing a dotted key such as
 * options.trueUp, the output and sometimes a default to the typed Query helpers inherited through
 * SubclientConf and passing their status on: 0 for success, otherwise an error code. Methods that
 * read the record directly give their own name to FailStatus first, so that they can report a
 * failure too. Readers that gather several values collect them in locals and hand them over at the
 * end. The two writers edit a copy of the record and give it to StoreRecord, which saves it and
 * rebinds the object.
 */
#include "Platform/Config/Subclient.h"

#include "Base/FXString.h"
#include "Base/FXWin32Error.h"

Subclient::Subclient(CServerFixtures::RecordPtr record) : SubclientConf(record) {}
Subclient::~Subclient() {}

int Subclient::getSubclientName(std::string& name, void*) const
{
    return QueryText("getSubclientName", "name", name, "default");
}
int Subclient::getGUIDStr(std::string& guid) const { return QueryText("getGUIDStr", "guid", guid); }
int Subclient::isDefaultSubclient(bool& isDefault) const
{
    return QueryBool("isDefaultSubclient", "options.defaultSubclient", isDefault);
}
int Subclient::isOnDemandSubclient(bool& onDemand) const
{
    return QueryBool("isOnDemandSubclient", "options.onDemand", onDemand);
}
int Subclient::isSystemRecoverySubclient(bool& flag) const
{
    return QueryBool("isSystemRecoverySubclient", "options.systemRecovery", flag);
}
int Subclient::getSystemRecoveryContent(std::string& content) const
{
    return QueryText("getSystemRecoveryContent", "options.systemRecoveryContent", content);
}
int Subclient::isIBMiBackupAsObjects(bool& flag) const
{
    return QueryBool("isIBMiBackupAsObjects", "options.ibmiBackupAsObjects", flag);
}
int Subclient::getSubclientPolicyId(uint64_t& policyId) const
{
    // The default is 1 rather than 0, so a subclient without the option still names a policy.
    return QueryInteger("getSubclientPolicyId", "options.storagePolicyId", policyId, uint64_t(1));
}
int Subclient::getOpenvmsBackupDate(bool& flag) const
{
    // Despite the method's name this is a yes-or-no option; no date is answered.
    return QueryBool("getOpenvmsBackupDate", "options.openvmsBackupDate", flag);
}
int Subclient::isUseMultipleStreamsWithinDrive(bool& flag) const
{
    // Shares its key with isMultipleReadersPerDiskAllowed, so one stored option decides both
    // answers. Changing the key in only one of them would let the two disagree.
    return QueryBool("isUseMultipleStreamsWithinDrive", "options.multipleReadersPerDisk", flag);
}
int Subclient::getUseBlockLevelBackup(uint64_t& value) const
{
    return QueryInteger("getUseBlockLevelBackup", "options.blockLevelBackup", value);
}
int Subclient::getDDBbackupFlag(bool& flag) const { return QueryBool("getDDBbackupFlag", "options.ddbBackup", flag); }
int Subclient::getDeleteFilesWithoutBackup(bool& flag) const
{
    return QueryBool("getDeleteFilesWithoutBackup", "options.deleteFilesWithoutBackup", flag);
}
int Subclient::getSnapEngineId(uint64_t& engine) const
{
    return QueryInteger("getSnapEngineId", "options.snapEngine", engine);
}
int Subclient::getBlockLevelEngineType(int& engine) const
{
    return QueryInteger("getBlockLevelEngineType", "options.blockLevelEngine", engine);
}
int Subclient::isACLCollectionEnabled(bool& flag) const
{
    return QueryBool("isACLCollectionEnabled", "options.aclCollection", flag);
}
int Subclient::getTrueUpOptionsForFS(bool& enabled, int& days, int& jobs) const
{
    // Collected in locals so that the outputs change together or not at all: if reading the jobs
    // fails, the caller's enabled and days still hold their earlier values.
    bool e = false;
    int d = 0, j = 0;
    if (int s = QueryBool("getTrueUpOptionsForFS", "options.trueUp", e))
        return s;
    // The days and jobs are read even when trueUp is off, so a failure in either one fails the
    // call regardless of the flag.
    if (int s = QueryInteger("getTrueUpOptionsForFS", "options.trueUpDays", d))
        return s;
    if (int s = QueryInteger("getTrueUpOptionsForFS", "options.trueUpJobs", j))
        return s;
    enabled = e;
    days = d;
    jobs = j;
    return 0;
}
int Subclient::isTrueUpOptionEnabled(bool& enabled) const
{
    return QueryBool("isTrueUpOptionEnabled", "options.trueUp", enabled);
}
int Subclient::getRunTrueUpJobAfterDays(int& days) const
{
    // Does not look at the trueUp flag: a day count can be answered while the option is off, so
    // callers need isTrueUpOptionEnabled as well.
    return QueryInteger("getRunTrueUpJobAfterDays", "options.trueUpDays", days);
}
int Subclient::isPreserveFileAccessTimes(bool& flag) const
{
    return QueryBool("isPreserveFileAccessTimes", "options.preserveAccessTimes", flag);
}
int Subclient::isOnlyBackupFileCreatedOrModifiedOnAndAfter(bool& flag) const
{
    return QueryBool("isOnlyBackupFileCreatedOrModifiedOnAndAfter", "options.backupAfter", flag);
}
int Subclient::getOnlyBackupFileCreatedOrModifiedOnAndAfterDate(uint64_t& date) const
{
    // Independent of the backupAfter flag. A stored date says nothing about whether it applies;
    // isOnlyBackupFileCreatedOrModifiedOnAndAfter answers that.
    return QueryInteger("getOnlyBackupFileCreatedOrModifiedOnAndAfterDate", "options.backupAfterDate", date);
}
int Subclient::isFollowSymbolicLinkEnabled(bool& flag, void*) const
{
    return QueryBool("isFollowSymbolicLinkEnabled", "options.followSymLinks", flag);
}
int Subclient::isAppleDoubleSupportEnabled(bool& flag) const
{
    return QueryBool("isAppleDoubleSupportEnabled", "options.appleDouble", flag);
}
int Subclient::isEnableFolderLevelMultiThreading(bool& flag) const
{
    return QueryBool("isEnableFolderLevelMultiThreading", "options.folderLevelMultiThreading", flag);
}
int Subclient::getFolderLevelThreadCount(int& count) const
{
    return QueryInteger("getFolderLevelThreadCount", "options.folderLevelThreadCount", count);
}
int Subclient::getNASShareMountOptions(std::string& options) const
{
    return QueryText("getNASShareMountOptions", "options.nasShareMountOptions", options);
}
int Subclient::isUseArchiveBit(bool& flag) const { return QueryBool("isUseArchiveBit", "options.useArchiveBit", flag); }
int Subclient::getLastBackupStartTime(int& unixSeconds, void*) const
{
    return QueryInteger("getLastBackupStartTime", "options.lastBackupStartTime", unixSeconds);
}
int Subclient::getNumberOfDataStreams(int& streams, void*) const
{
    // The count is signed because -1 is a legal value meaning the maximum; a caller must handle it
    // before using the result as a number of streams.
    return QueryInteger("getNumberOfDataStreams", "options.dataStreams", streams, 1);
}
int Subclient::isMultipleReadersPerDiskAllowed(bool& flag, void*) const
{
    return QueryBool("isMultipleReadersPerDiskAllowed", "options.multipleReadersPerDisk", flag);
}
int Subclient::isFileExtentBackupEnabled(bool& flag) const
{
    return QueryBool("isFileExtentBackupEnabled", "options.extentBackup", flag);
}
int Subclient::isACLOnlyBackupEnabled(bool& flag) const
{
    return QueryBool("isACLOnlyBackupEnabled", "options.aclOnlyBackup", flag);
}
int Subclient::getFileExtentBackupMinFileSize(uint64_t& bytes) const
{
    return QueryInteger("getFileExtentBackupMinFileSize", "options.extentBackupFileSize", bytes);
}
int Subclient::getFileExtentBackupSlabs(std::string& slabs) const
{
    return QueryText("getFileExtentBackupSlabs", "options.extentBackupSlabs", slabs);
}

int Subclient::getDiskCleanupRuleFlags(uint64_t& flags) const
{
    return QueryInteger("getDiskCleanupRuleFlags", "options.diskCleanupRuleFlags", flags);
}
int Subclient::getDiskCleanupHighPercent(uint32_t& percent) const
{
    // The high and low percentages are separate options and are not compared here, so a caller
    // that needs high above low has to check that itself.
    return QueryInteger("getDiskCleanupHighPercent", "options.diskCleanupHighPercent", percent);
}
int Subclient::getDiskCleanupLowPercent(uint32_t& percent) const
{
    return QueryInteger("getDiskCleanupLowPercent", "options.diskCleanupLowPercent", percent);
}
// The two age rules and the two size rules go through QueryRule instead of QueryInteger, because
// for them an unset option must stay distinguishable from a stored 0.
int Subclient::getDiskCleanupAccessedDays(uint64_t& days) const
{
    return QueryRule("getDiskCleanupAccessedDays", "options.diskCleanupAccessedDays", days);
}
int Subclient::getDiskCleanupModifiedDays(uint64_t& days) const
{
    return QueryRule("getDiskCleanupModifiedDays", "options.diskCleanupModifiedDays", days);
}
int Subclient::getDiskCleanupMinFileSize(uint64_t& kilobytes) const
{
    return QueryRule("getDiskCleanupMinFileSize", "options.diskCleanupMinFileSizeKB", kilobytes);
}
int Subclient::getDiskCleanupMaxFileSize(uint64_t& kilobytes) const
{
    return QueryRule("getDiskCleanupMaxFileSize", "options.diskCleanupMaxFileSizeKB", kilobytes);
}
// Checks that the option holds text before letting QueryInteger convert it. With the option absent
// or empty, the result is kNotFound and out is untouched; with "0" stored, the text is not empty,
// so the call goes on to QueryInteger and the rule counts as set.
int Subclient::QueryRule(const char* query, const char* key, uint64_t& out) const
{
    // Asked first so that a failure status for this query is reported as such and not hidden
    // behind kNotFound.
    if (int s = FailStatus(query))
        return s;
    std::string text;
    // Any non-zero status of getProperty is folded into kNotFound, so callers see a single code
    // for a rule that is not set.
    if (getProperty(key, text) != 0 || text.empty())
        return FXWin32::kNotFound;
    return QueryInteger(query, key, out);
}
int Subclient::getStubPruningRetentionDays(uint64_t& days) const
{
    return QueryInteger("getStubPruningRetentionDays", "options.stubPruningRetentionDays", days);
}
int Subclient::isHonorArchiverAgentRetention(bool& flag) const
{
    return QueryBool("isHonorArchiverAgentRetention", "options.honorArchiverRetention", flag);
}
int Subclient::getDiskCleanupPatternMatch(std::string& pattern) const
{
    return QueryText("getDiskCleanupPatternMatch", "options.diskCleanupPatternMatch", pattern);
}
int Subclient::getDiskCleanupEntityMatch(std::string& entity) const
{
    return QueryText("getDiskCleanupEntityMatch", "options.diskCleanupEntityMatch", entity);
}
int Subclient::getExpandedDiskCleanupFileTypes(std::list<std::string>& types) const
{
    // Flattens two levels: the option is a list, and each entry may itself name several types. The
    // entries "*.doc,,*.xls" and "*.tmp" give three types, since the empty piece between the
    // commas is dropped. Order is kept and duplicates are not removed.
    std::vector<std::string> entries;
    if (int s = QueryList("getExpandedDiskCleanupFileTypes", "options.diskCleanupFileTypes", entries))
        return s;
    std::list<std::string> result;
    for (const std::string& entry : entries)
        for (const std::string& type : FXString::Split(entry, ",", FXString::kSplitSkipEmpty))
            result.push_back(type);
    // Swapped in only after the list was read, so a failed query leaves the caller's list as it
    // was; on success its previous contents are replaced, not extended.
    types.swap(result);
    return 0;
}
int Subclient::getBackupOnlyArchivingFiles(bool& flag) const
{
    return QueryBool("getBackupOnlyArchivingFiles", "options.backupOnlyArchivingFiles", flag);
}
int Subclient::getBackupJobId(uint64_t level, bool, uint64_t& jobId) const
{
    // Only level 64 has a stored job id. Another level, for example 1, gives jobId 0 with status
    // 0, which callers must read as "no such job" and not as a failure.
    if (level != 64)
    {
        // This branch reads no option, so it has to ask FailStatus itself for a failure to reach
        // the caller.
        if (int s = FailStatus("getBackupJobId"))
            return s;
        jobId = 0;
        return 0;
    }
    return QueryInteger("getBackupJobId", "options.synthFullJobId", jobId);
}

int Subclient::getSymbolicLinkContentAssociations(std::map<std::string, std::vector<std::string>>& associations) const
{
    if (int s = FailStatus("getSymbolicLinkContentAssociations"))
        return s;
    std::map<std::string, std::vector<std::string>> result;
    // A record without this object is no error: the map stays empty and the call returns 0.
    if (auto child = GetRecord().get_child_optional("symlinkAssociations"))
    {
        for (const auto& entry : *child)
        {
            // The key is taken from the tree node as it stands, so a path containing "." comes
            // back whole. Should a key occur twice in the record, its paths are appended to the
            // same vector.
            std::vector<std::string>& paths = result[entry.first];
            for (const auto& path : entry.second)
                paths.push_back(path.second.data());
        }
    }
    associations.swap(result);
    return 0;
}

// Replaces the whole stored set with the given map. Associations missing from the argument are
// lost, so to change one, read them with getSymbolicLinkContentAssociations, edit the map and pass
// it back complete.
int Subclient::updateSymbolicLinkAssociations(const std::map<std::string, std::vector<std::string>>& associations,
                                               void*)
{
    // Without an application number StoreRecord would have no proper file to write, so an unbound
    // object is refused before anything is built.
    if (!IsLoaded())
        return FXWin32::kNotFound;
    if (int s = FailStatus("updateSymbolicLinkAssociations"))
        return s;
    // Edited as a copy: if saving fails, the bound record still matches what was there before.
    CServerFixtures::Record record = GetRecord();
    CServerFixtures::Record map;
    for (const auto& entry : associations)
    {
        CServerFixtures::Record paths;
        // Children with an empty key are how a property tree represents array elements. Order
        // matters, because the first path is the physical one and the rest are links.
        for (const std::string& path : entry.second)
            paths.push_back(std::make_pair("", CServerFixtures::Record(path)));
        // Content paths hold "/" and may hold ".": keep them as single keys.
        map.push_back(std::make_pair(entry.first, paths));
    }
    // Here the dotted-path lookup of put_child is harmless, as the fixed key has no "."; it
    // overwrites an earlier object of that name instead of adding a second.
    record.put_child("symlinkAssociations", map);
    return StoreRecord(record);
}

int Subclient::copyBkpRefTime(std::string& text, bool, bool) const
{
    // This text sits at the top level of the record, not under options, which is why
    // removeBkpRefTime can erase it by its plain key.
    return QueryText("copyBkpRefTime", "bkpRefTime", text);
}

int Subclient::removeBkpRefTime(bool, bool)
{
    if (!IsLoaded())
        return FXWin32::kNotFound;
    if (int s = FailStatus("removeBkpRefTime"))
        return s;
    CServerFixtures::Record record = GetRecord();
    // Erasing a key that is not there does nothing, so removing twice succeeds, though the record
    // is still written each time.
    record.erase("bkpRefTime");
    return StoreRecord(record);
}
