// Loading of an archiving job's settings (the subclient's disk-cleanup rules, stub pruning with
// the archiver's retention, the archiving agent settings and the Unix switches): the exact bag
// keys and log lines for subclient fixtures and settings files in a private agent home.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Scan/Brindle/ScannerOptionsBrindle_UNIX.h"
#include "options/BagExpect.h"
#include "options/COptionsTestHome.h"

namespace
{
using namespace BagKinds;

// One agent setting that a row puts in place before the load. The braces list section, name,
// value, while SetSetting is called with name, value, section; the three are plain char pointers,
// so a swapped pair compiles and the load then sees a setting under the wrong name.
struct Setting
{
    // Belongs to the lookup as much as the name does: StubCacheRoot is given under "HSM", the
    // other settings under FSA.
    const char* section;
    // May carry the application number: "LimitStubCollect_17" limits application 17, whereas
    // "LimitStubCollect_18" leaves the same subclient without a limit.
    const char* name;
    // Text even for numbers and switches, so a row can try spellings: "yes please" counts as yes
    // for the small-file setting, and sSKIPLOCKF takes "Y" but not "1".
    const char* value;
};

// One log line that a row requires. Lines are looked up one by one, so their order in a row says
// nothing about the order in which the load writes them.
struct Line
{
    // Part of the match: the right text at another level fails the row. The rows use levels from
    // -1, for example for a size limit that is dropped, up to 4.
    int level;
    // A part is enough, which lets a row stop before text that depends on the machine, as "\tStub
    // cache not configured for client=[" does. Leading tabs count, because they are characters of
    // the line.
    const char* text;  // a line of this level contains it
};

// One case of the table: what goes in (subclient and settings) and what must come out (error,
// keys, lines). Rows are brace-initialised by position, so a new or moved field means changing
// each row. The char pointers refer to string literals or to the constants below, which live as
// long as the program, so copies of a row stay valid.
struct ArchivingRow
{
    // Ends up in the test's name through RowTestName. Googletest refuses duplicate names within
    // one instantiation, so two rows must not share one.
    const char* name;
    // Fixture fields laid over the appNumber that the test sets first. A "fail.<query>" field
    // makes that query fail with the given number: "fail.getDiskCleanupRuleFlags" = "3" leads to
    // the text "getDiskCleanupRuleFlags failed, error=3". Not each failing query fails the load;
    // the GUID, the mount options and the stored procedure only leave a log line and a fallback.
    COptionsTestHome::Fields subclient;
    // Empty braces leave the agent without extra settings. Three rows set nBackupSymLinkData to 1
    // to get a "SC:FollowSymLink" of true from the base: it must turn false in a full load, and
    // stay true when the rules are disabled or the load fails early.
    std::vector<Setting> settings;
    // Keys and lines are checked in both cases, so a failing row also pins how far the load came.
    // With unreadable accessed-since days, "Brindle::DiskCleanupEnabled" is already written, but
    // the percentages and "SkipSmallerFiles" are not.
    const char* error;  // null: the load succeeds; else a part of the error's text
    // Each entry is key, kind and value as text; a null value means that the key must be absent,
    // which differs from an empty string or "0". The kind pins the width, so MinFileSize is
    // expected as U64 even for 4096. Keys mix one and two colons after their prefix
    // ("Brindle:MinFileSize", "Brindle::HighPercentDiskSpace") and must be copied exactly.
    std::vector<KeyExpect> keys;
    // Values in these lines can differ from the bag: for 4294967296 days the log prints the full
    // number, while the key holds 4294967295.
    std::vector<Line> lines;
    // Searched at whatever level the line was logged, so a text must not be part of a line the row
    // expects. "High Percent Disk Space [50] is above" is fine beside "... is above High Percent
    // Disk Space [50]; both are used as given", because there a semicolon follows the bracket.
    std::vector<const char*> absentLines;  // no line contains these
};

// The section name also appears inside expected log texts, which spell it out as a literal;
// changing it here alone would break those rows.
const char* const FSA = "FileSystemAgent";
// Given as hexadecimal text, unlike the decimal flag below. With it the load writes
// "Brindle:AllRulesDisabled" and stops short of the rule keys, so even a configured high
// percentage of 80 is not written.
const char* const kRulesDisabled = "0x2000";
// Shows up as "Rules Flag=[4]" and changes other defaults. "SkipSmallerFiles" turns false unless
// the agent setting says yes. Change times are switched off only if access times are preserved and
// the backup set has archiving enabled as well; take away one of the three conditions and
// "JO:CTIME" stays true.
const char* const kArchiveAndDelete = "4";
// A node list without nodes, for the distributed rows. These differ in cluster type alone: 3 turns
// "SkipSmallerFiles" off and the GPFS scan on, 11 only turns "SkipSmallerFiles" off, and 2 leaves
// it true as for a plain subclient.
const char* const kDistributedNoNodes = "<App_DataAccessNodes/>";

// Builds the whole table anew on each call. Sizes are entered in KB and expected in bytes: 4 gives
// 4096, and 5242880 gives 5368709120, which needs more than 32 bits. A maximum of 5 or 10 against
// a minimum of 10 is written as 0, whereas a maximum that was not set leaves its key out. Day
// counts keep 32 bits and stop at the top: 4294967296 becomes 4294967295.
std::vector<ArchivingRow> Rows()
{
    // The retention rows vary one input at a time. With stub pruning on and archiver retention
    // honoured, 30 days give "Brindle::isHonorArchiveRetentionStubPruning" true; -1 (kept for
    // ever) or a synthetic full job such as 4711 gives false. If the stored procedure fails, the
    // -1 is not learned and the key stays true. If the agent disables pruning, the retention is
    // not queried and the key is true too. Pruning options 1, 2 and 3 go by modification, access
    // and migration time; 0 retention days turn the option itself to 0.
    return {
        // Rules switched off: two keys, and the base's follow-links value stays.
        {"rules disabled",
         {{"options.diskCleanupRuleFlags", kRulesDisabled}, {"options.diskCleanupHighPercent", "80"}},
         {{FSA, "nBackupSymLinkData", "1"}},
         nullptr,
         {{"SC::DisableSkipOverlapContent", B, "true"},
          {"Brindle:AllRulesDisabled", B, "true"},
          {"Brindle::DiskCleanupEnabled", B, nullptr},
          {"Brindle::HighPercentDiskSpace", U32, nullptr},
          {"Brindle:ArchiveAndDelete", B, nullptr},
          {"SkipSmallerFiles", B, nullptr},
          {"JO:ProcessTopLevelContent", B, nullptr},
          {"SC:FollowSymLink", B, "true"}},
         {{0, "All Disk Cleanup rules are disabled"}},
         {"Follow symlink is disabled", "High Percent Disk Space"}},

        // A regular archiving job of a plain subclient: every key with its width.
        {"regular job with rules",
         {{"options.diskCleanupHighPercent", "80"},
          {"options.diskCleanupLowPercent", "60"},
          {"options.diskCleanupAccessedDays", "30"},
          {"options.diskCleanupModifiedDays", "45"},
          {"options.diskCleanupMinFileSizeKB", "4"},
          {"options.nasShareMountOptions", "vers=3"},
          {"guid", "6F1A-22"}},
         {{FSA, "nBackupSymLinkData", "1"}},
         nullptr,
         {{"SC::DisableSkipOverlapContent", B, "true"},
          {"Brindle:AllRulesDisabled", B, nullptr},
          {"Brindle::DiskCleanupEnabled", B, "true"},
          {"FileShareAutoMountOptions", S, "vers=3"},
          {"Brindle::HighPercentDiskSpace", U32, "80"},
          {"Brindle::LowPercentDiskSpace", U32, "60"},
          {"Brindle:NumDaysAccessed", U32, "30"},
          {"Brindle:NumDaysModified", U32, "45"},
          {"Brindle:MinFileSize", U64, "4096"},
          {"Brindle:MaxFileSize", U64, nullptr},
          {"Brindle::HonorArchiveRetention", B, "false"},
          {"Brindle::DisableStubPruning", B, "false"},
          {"Brindle::ContentAwareArchiving", B, "false"},
          {"Brindle::idExtensionsForDiskCleanup", S, ""},
          {"Brindle::StubPruningOptions", U32, "0"},
          {"Brindle::StubPruningRetentionTime", U32, "0"},
          {"Brindle::isHonorArchiveRetentionStubPruning", B, "false"},
          {"Brindle:ArchiveAndDelete", B, "false"},
          {"Brindle:BackupOnlyArchiveCandidate", B, "false"},
          {"SC:AppIdGUID", S, "6F1A-22"},
          {"Brindle::LimiteStubCollectEntries", U32, nullptr},
          {"Brindle::idReportStubbingCandidates", B, nullptr},
          {"Brindle::isBackupStubs", B, nullptr},
          {"SC:FollowSymLink", B, "false"},
          {"SkipSmallerFiles", B, "true"},
          {"SkipLockTest", B, "false"},
          {"UseNativeSnap", B, "false"},
          {"StubCacheRoot", S, nullptr},
          {"UseStubCache", B, "false"},
          {"SC:LoadContentFile", B, "false"},
          {"JO:CTIME", B, "false"},
          {"JO:MTIME", B, "true"},
          {"RegKey:GpfsScan", B, nullptr},
          {"Brindle::idDoNotUseArchiverDriver", B, nullptr},
          {"JO:ProcessTopLevelContent", B, "true"}},
         {{0, "\tHigh Percent Disk Space=[80]"},
          {0, "\tLow Percent  Disk Space=[60]"},
          {0, "\tAccessed Since Days=[30]"},
          {0, "\tModified Since Days=[45]"},
          {0, "\tMin File Size=[4096B]"},
          {0, "\tMax File Size=[not set]"},
          {0, "\tArchive and Delete=[NO]"},
          {0, "\tRules Flag=[0]"},
          {0, "\tBackup archive candidate only=[NO]"},
          {0, "\tHonor Archive Retention=[NO]"},
          {0, "\tContent-aware Archiving=[NO]"},
          {0, "\tExtension list=[None]"},
          {0, "\tStub pruning is disabled on GUI"},
          {0, "Follow symlink is disabled"},
          {0, "\tSkip mandatory lock test=[NO]"},
          {0, "\tSkip stubbing files smaller than file system block size=[YES]"},
          {0, "\tUse native snap for AccessTime rule=[NO]"},
          {0, "\tStub cache not configured for client=["},
          {0, "\t\tUse Mtime=[Yes]"},
          {0, "\t\tUse Ctime=[No]"}},
         {"Forcing to archive", "is not above", "Load content file is enabled", "Checking archiver retention"}},

        // Archive and delete: small files are archived unless the setting says otherwise.
        {"archive-and-delete job archives small files",
         {{"options.diskCleanupRuleFlags", kArchiveAndDelete}},
         {},
         nullptr,
         {{"Brindle:ArchiveAndDelete", B, "true"}, {"SkipSmallerFiles", B, "false"}},
         {{0, "Forcing to archive files smaller than file system block size for archive-delete job"},
          {0, "\tArchive and Delete=[YES]"},
          {0, "\tRules Flag=[4]"},
          {0, "\tSkip stubbing files smaller than file system block size=[NO]"}},
         {}},
        {"archive-and-delete job with the small-file setting",
         {{"options.diskCleanupRuleFlags", kArchiveAndDelete}},
         {{FSA, "sKJHSM_SKIP_FILES_SMALLER_THAN_FSBLOCK", "yes please"}},
         nullptr,
         {{"SkipSmallerFiles", B, "true"}},
         {{0, "Forcing to archive files smaller than file system block size for archive-delete job"},
          {0, "Registry key sKJHSM_SKIP_FILES_SMALLER_THAN_FSBLOCK exists under FileSystemAgent section, with value "
              "yes please"}},
         {}},
        {"regular job with the small-file setting saying no",
         {},
         {{FSA, "sKJHSM_SKIP_FILES_SMALLER_THAN_FSBLOCK", "no"}},
         nullptr,
         {{"SkipSmallerFiles", B, "false"}},
         {},
         {"Forcing to archive"}},
        {"GPFS cluster",
         {{"kind", "distributed"}, {"options.clusterType", "3"}, {"options.dataAccessNodesXml", kDistributedNoNodes}},
         {},
         nullptr,
         {{"SkipSmallerFiles", B, "false"}, {"RegKey:GpfsScan", B, "true"}},
         {{0, "Forcing to archive files smaller than file system block size for distributed cluster type GPFS"},
          {0, "This is a Distributed GPFS instance. Enabling Gpfs scan by default"}},
         {"Registry key set to use GPFS scan"}},
        {"Gluster cluster",
         {{"kind", "distributed"}, {"options.clusterType", "11"}, {"options.dataAccessNodesXml", kDistributedNoNodes}},
         {},
         nullptr,
         {{"SkipSmallerFiles", B, "false"}, {"RegKey:GpfsScan", B, nullptr}},
         {{0, "Forcing to archive files smaller than file system block size for distributed cluster type GLUSTERFS"}},
         {}},
        {"Hadoop cluster keeps the small-file rule",
         {{"kind", "distributed"}, {"options.clusterType", "2"}, {"options.dataAccessNodesXml", kDistributedNoNodes}},
         {},
         nullptr,
         {{"SkipSmallerFiles", B, "true"}},
         {},
         {"Forcing to archive"}},

        // Unix switches from agent settings and the subclient, for a regular and an archive-and-delete job.
        {"lock test, native snapshots, stub cache, content file, GPFS scan, driver",
         {{"options.archiveUseNativeSnap", "yes"}},
         {{FSA, "sSKIPLOCKF", "Y"},
          {"HSM", "StubCacheRoot", "/srv/stubcache"},
          {FSA, "nLoadContentFile", "1"},
          {FSA, "nUseGpfsScan", "1"},
          {FSA, "DoNotUseArchiverDriver", "1"}},
         nullptr,
         {{"SkipSmallerFiles", B, "true"},
          {"SkipLockTest", B, "true"},
          {"UseNativeSnap", B, "true"},
          {"StubCacheRoot", S, "/srv/stubcache"},
          {"UseStubCache", B, "true"},
          {"SC:LoadContentFile", B, "true"},
          {"RegKey:GpfsScan", B, "true"},
          {"Brindle::idDoNotUseArchiverDriver", B, "true"}},
         {{0, "\tSkip mandatory lock test=[YES]"},
          {0, "\tUse native snap for AccessTime rule=[YES]"},
          {0, "\tStub cache configured at [/srv/stubcache]"},
          {0, "Load content file is enabled"},
          {0, "Registry key set to use GPFS scan"},
          {0, "DoNotUseArchiverDriver is set in FileSystemAgent registry section"}},
         {}},
        {"lock test, native snapshots, stub cache, content file, GPFS scan, driver of an archive-and-delete job",
         {{"options.archiveUseNativeSnap", "yes"}, {"options.diskCleanupRuleFlags", kArchiveAndDelete}},
         {{FSA, "sSKIPLOCKF", "Y"},
          {"HSM", "StubCacheRoot", "/srv/stubcache"},
          {FSA, "nLoadContentFile", "1"},
          {FSA, "nUseGpfsScan", "1"},
          {FSA, "DoNotUseArchiverDriver", "1"}},
         nullptr,
         {{"SkipSmallerFiles", B, "false"},
          {"SkipLockTest", B, "true"},
          {"UseNativeSnap", B, "true"},
          {"StubCacheRoot", S, "/srv/stubcache"},
          {"UseStubCache", B, "true"},
          {"SC:LoadContentFile", B, "true"},
          {"RegKey:GpfsScan", B, "true"},
          {"Brindle::idDoNotUseArchiverDriver", B, "true"}},
         {{0, "\tSkip mandatory lock test=[YES]"},
          {0, "\tUse native snap for AccessTime rule=[YES]"},
          {0, "\tStub cache configured at [/srv/stubcache]"},
          {0, "Load content file is enabled"},
          {0, "Registry key set to use GPFS scan"},
          {0, "DoNotUseArchiverDriver is set in FileSystemAgent registry section"}},
         {}},
        {"lock setting without y and driver setting 2",
         {},
         {{FSA, "sSKIPLOCKF", "1"}, {FSA, "DoNotUseArchiverDriver", "2"}},
         nullptr,
         {{"SkipLockTest", B, "false"}, {"Brindle::idDoNotUseArchiverDriver", B, nullptr}},
         {},
         {"DoNotUseArchiverDriver is set"}},
        {"modification times cannot be switched off",
         {{"options.unixMtime", "no"}, {"options.unixCtime", "yes"}},
         {},
         nullptr,
         {{"JO:MTIME", B, "true"}, {"JO:CTIME", B, "true"}},
         {{0, "Use mtime cannot be set false for Brindle job, using mtime anyways"}, {0, "\t\tUse Ctime=[Yes]"}},
         {}},
        {"archive-and-delete job preserving access times of an archiving backup set",
         {{"options.diskCleanupRuleFlags", kArchiveAndDelete},
          {"options.preserveAccessTimes", "yes"},
          {"options.unixCtime", "yes"},
          {"backupSet.archivingEnabled", "yes"}},
         {},
         nullptr,
         {{"JO:KEEPATIME", B, "true"}, {"JO:CTIME", B, "false"}, {"JO:MTIME", B, "true"}},
         {{1, "Its an archiving subclient with archive-delete option. Preserve Access Time option will be honored."},
          {4, "Configuring for preserve access time"},
          {0, "Disabling CTime since preserve access time is set"}},
         {}},
        {"archive-and-delete job preserving access times of another backup set",
         {{"options.diskCleanupRuleFlags", kArchiveAndDelete},
          {"options.preserveAccessTimes", "yes"},
          {"options.unixCtime", "yes"}},
         {},
         nullptr,
         {{"JO:CTIME", B, "true"}},
         {},
         {"Disabling CTime"}},
        {"regular job preserving access times keeps change times",
         {{"options.preserveAccessTimes", "yes"}, {"options.unixCtime", "yes"}, {"backupSet.archivingEnabled", "yes"}},
         {},
         nullptr,
         {{"JO:CTIME", B, "true"}},
         {},
         {"Disabling CTime"}},

        // Sizes: a maximum at or below the minimum is no upper bound, and says so.
        {"maximum below minimum",
         {{"options.diskCleanupMinFileSizeKB", "10"}, {"options.diskCleanupMaxFileSizeKB", "5"}},
         {},
         nullptr,
         {{"Brindle:MinFileSize", U64, "10240"}, {"Brindle:MaxFileSize", U64, "0"}},
         {{-1, "Max File Size [5 KB] is not above Min File Size [10 KB]: no upper size bound is used"},
          {0, "\tMax File Size=[0B]"}},
         {}},
        {"maximum equal to minimum",
         {{"options.diskCleanupMinFileSizeKB", "10"}, {"options.diskCleanupMaxFileSizeKB", "10"}},
         {},
         nullptr,
         {{"Brindle:MaxFileSize", U64, "0"}},
         {{-1, "Max File Size [10 KB] is not above Min File Size [10 KB]"}},
         {}},
        {"no maximum",
         {{"options.diskCleanupMinFileSizeKB", "10"}},
         {},
         nullptr,
         {{"Brindle:MinFileSize", U64, "10240"}, {"Brindle:MaxFileSize", U64, nullptr}},
         {},
         {"is not above"}},
        {"maximum above no minimum",
         {{"options.diskCleanupMaxFileSizeKB", "20"}},
         {},
         nullptr,
         {{"Brindle:MinFileSize", U64, nullptr}, {"Brindle:MaxFileSize", U64, "20480"}},
         {{0, "\tMax File Size=[20480B]"}, {0, "\tMin File Size=[not set]"}},
         {"is not above"}},

        // Age and size rules the subclient does not set are not written (never read as 0); a set 0 is.
        {"age and size rules not set",
         {{"options.diskCleanupHighPercent", "80"}, {"options.diskCleanupModifiedDays", ""}},
         {},
         nullptr,
         {{"Brindle::HighPercentDiskSpace", U32, "80"},
          {"Brindle:NumDaysAccessed", U32, nullptr},
          {"Brindle:NumDaysModified", U32, nullptr},
          {"Brindle:MinFileSize", U64, nullptr},
          {"Brindle:MaxFileSize", U64, nullptr},
          {"Brindle::HonorArchiveRetention", B, "false"}},
         {{0, "\tAccessed Since Days=[not set]"},
          {0, "\tModified Since Days=[not set]"},
          {0, "\tMin File Size=[not set]"},
          {0, "\tMax File Size=[not set]"},
          {0, "Accessed Since Days is not set: the disk-cleanup rules select no file"},
          {0, "Modified Since Days is not set: the disk-cleanup rules select no file"}},
         {}},
        {"age and size rules set to 0",
         {{"options.diskCleanupAccessedDays", "0"},
          {"options.diskCleanupModifiedDays", "0"},
          {"options.diskCleanupMinFileSizeKB", "0"},
          {"options.diskCleanupMaxFileSizeKB", "0"}},
         {},
         nullptr,
         {{"Brindle:NumDaysAccessed", U32, "0"},
          {"Brindle:NumDaysModified", U32, "0"},
          {"Brindle:MinFileSize", U64, "0"},
          {"Brindle:MaxFileSize", U64, "0"}},
         {{0, "\tAccessed Since Days=[0]"},
          {0, "\tModified Since Days=[0]"},
          {0, "\tMin File Size=[0B]"},
          {0, "\tMax File Size=[0B]"}},
         {"is not set", "not set]"}},
        {"five gigabytes",
         {{"options.diskCleanupMinFileSizeKB", "1"}, {"options.diskCleanupMaxFileSizeKB", "5242880"}},
         {},
         nullptr,
         {{"Brindle:MaxFileSize", U64, "5368709120"}},
         {},
         {}},
        {"percentages taken as given",
         {{"options.diskCleanupHighPercent", "50"}, {"options.diskCleanupLowPercent", "130"}},
         {},
         nullptr,
         {{"Brindle::HighPercentDiskSpace", U32, "50"}, {"Brindle::LowPercentDiskSpace", U32, "130"}},
         {{-1, "Low Percent Disk Space [130] is above 100; it is used as given"},
          {-1, "Low Percent Disk Space [130] is above High Percent Disk Space [50]; both are used as given"}},
         {"High Percent Disk Space [50] is above"}},
        {"day counts beyond 32 bits",
         {{"options.diskCleanupAccessedDays", "4294967296"}},
         {},
         nullptr,
         {{"Brindle:NumDaysAccessed", U32, "4294967295"}},
         {{-1, "Accessed Since Days [4294967296] does not fit 32 bits"}, {0, "\tAccessed Since Days=[4294967296]"}},
         {}},

        // Extensions: the subclient's, else the setting's as written, else none.
        {"extensions from the subclient",
         {{"options.diskCleanupFileTypes", "*.pdf,*.doc"}},
         {{FSA, "sExtensionsForArchiving", "*.mp3"}},
         nullptr,
         {{"Brindle::idExtensionsForDiskCleanup", S, "*.pdf,*.doc"}},
         {{2, "2 extensions set as disk cleanup rules"}, {0, "\tExtension list=[*.pdf,*.doc]"}},
         {"from registry for Extension rules"}},
        {"extensions from the setting",
         {},
         {{FSA, "sExtensionsForArchiving", "*.mp3, *.wav"}},
         nullptr,
         {{"Brindle::idExtensionsForDiskCleanup", S, "*.mp3, *.wav"}},
         {{0, "Using '*.mp3, *.wav' from registry for Extension rules"}, {0, "\tExtension list=[*.mp3, *.wav]"}},
         {}},

        // Content-aware archiving, backup-only candidates, limits and reports.
        {"content-aware, backup-only, limit, report and stub backup",
         {{"options.diskCleanupPatternMatch", "invoice*"},
          {"options.diskCleanupEntityMatch", "creditcard"},
          {"options.backupOnlyArchivingFiles", "yes"}},
         {{FSA, "LimitStubCollect_17", "500"}, {FSA, "nReportStubbingCandidates", "1"}, {FSA, "nBackupStubs", "2"}},
         nullptr,
         {{"Brindle::ContentAwareArchiving", B, "true"},
          {"Brindle:BackupOnlyArchiveCandidate", B, "true"},
          {"Brindle::LimiteStubCollectEntries", U32, "500"},
          {"Brindle::idReportStubbingCandidates", B, "true"},
          {"Brindle::isBackupStubs", B, "true"}},
         {{0, "\tContent-aware Archiving=[YES]"},
          {0, "\tEntity Match=[creditcard]"},
          {0, "\tPattern=[invoice*]"},
          {0, "\tBackup archive candidate only=[YES]"},
          {0, "Registry key 'LimitStubCollect_17' exists under FileSystemAgent section, will limit archive candidates "
              "per volume to 500"},
          {0, "Registry key 'nReportStubbingCandidates' exists under FileSystemAgent section, will report stubbing "
              "candidates"}},
         {}},
        {"limit of another application and of 0",
         {},
         {{FSA, "LimitStubCollect_18", "500"}, {FSA, "LimitStubCollect_17", "0"}},
         nullptr,
         {{"Brindle::LimiteStubCollectEntries", U32, nullptr}},
         {},
         {"will limit archive candidates"}},
        {"GUID that cannot be had",
         {{"fail.getGUIDStr", "5"}},
         {},
         nullptr,
         {{"SC:AppIdGUID", S, nullptr}, {"SC:FollowSymLink", B, "false"}},
         {{-1, "Could not get App GUID for AppIDString[=2:17]"}},
         {}},
        {"mount options that cannot be had",
         {{"options.nasShareMountOptions", "vers=3"}, {"fail.getNASShareMountOptions", "5"}},
         {},
         nullptr,
         {{"FileShareAutoMountOptions", S, ""}},
         {{0, "getFileShareAutoMountOptions() failed, no mount options will be used."}},
         {}},

        // Stub pruning and the archiver's retention.
        {"stub pruning disabled by the agent",
         {{"options.stubPruning", "1"},
          {"options.stubPruningRetentionDays", "30"},
          {"options.honorArchiverRetention", "yes"},
          {"options.archiverRetentionDays", "-1"}},
         {{FSA, "DisableStubPruning", "1"}},
         nullptr,
         {{"Brindle::DisableStubPruning", B, "true"},
          {"Brindle::StubPruningOptions", U32, nullptr},
          {"Brindle::StubPruningRetentionTime", U32, nullptr},
          {"Brindle::HonorArchiveRetention", B, "true"},
          {"Brindle::isHonorArchiveRetentionStubPruning", B, "true"}},
         {{0, "Stub pruning disabled via registry key"}, {0, "\tStub pruning is disabled on GUI"}},
         {"Checking archiver retention", "Prune stubs past"}},
        {"archiver keeps archive files for ever",
         {{"options.stubPruning", "1"},
          {"options.stubPruningRetentionDays", "30"},
          {"options.honorArchiverRetention", "yes"},
          {"options.archiverRetentionDays", "-1"}},
         {},
         nullptr,
         {{"Brindle::StubPruningOptions", U32, "1"},
          {"Brindle::StubPruningRetentionTime", U32, "30"},
          {"Brindle::isHonorArchiveRetentionStubPruning", B, "false"}},
         {{2, "Checking archiver retention setting XML-[<App_GetHonorArchiverRetentionDaysReq><subclient "
              "subclientId=\"17\"/></App_GetHonorArchiverRetentionDaysReq>]"},
          {2, "Archiver retention setting out XML-[<App_GetHonorArchiverRetentionDaysResp retentionDays=\"-1\"/>]"},
          {0, "Archiver retention is set to infinite, forcing archive file validity based retention to false"},
          {0, "\tHonor Archive Retention=[YES]"},
          {0, "\tPrune stubs past 30 days of modification time"}},
         {}},
        {"archiver retention of 30 days",
         {{"options.stubPruning", "3"},
          {"options.stubPruningRetentionDays", "90"},
          {"options.honorArchiverRetention", "yes"},
          {"options.archiverRetentionDays", "30"}},
         {},
         nullptr,
         {{"Brindle::StubPruningOptions", U32, "3"}, {"Brindle::isHonorArchiveRetentionStubPruning", B, "true"}},
         {{0, "\tPrune stubs past 90 days of migration time"}},
         {"forcing archive file validity", "synthetic full"}},
        {"stored procedure fails",
         {{"options.stubPruning", "2"},
          {"options.stubPruningRetentionDays", "7"},
          {"options.honorArchiverRetention", "yes"},
          {"options.archiverRetentionDays", "-1"},
          {"fail.executeStoredProcedure", "5"}},
         {},
         nullptr,
         {{"Brindle::isHonorArchiveRetentionStubPruning", B, "true"}},
         {{-1, "Failed to execute stored procedure GetHonorArchiverRetentionDaysReq[<App_GetHonorArchiverRetentionDaysReq>"
               "<subclient subclientId=\"17\"/></App_GetHonorArchiverRetentionDaysReq>], error=5. Stub pruning based on "
               "archive file validity will be in effect"},
          {0, "\tPrune stubs past 7 days of access time"}},
         {}},
        {"synthetic full ran",
         {{"options.stubPruning", "1"},
          {"options.stubPruningRetentionDays", "30"},
          {"options.honorArchiverRetention", "yes"},
          {"options.archiverRetentionDays", "30"},
          {"options.synthFullJobId", "4711"}},
         {},
         nullptr,
         {{"Brindle::isHonorArchiveRetentionStubPruning", B, "false"}},
         {{0, "This subclient has run atleast one synthetic full job [4711], disabling arhiver retention stub pruning"}},
         {}},
        {"retention of 0 days turns pruning off",
         {{"options.stubPruning", "2"}, {"options.stubPruningRetentionDays", "0"}},
         {},
         nullptr,
         {{"Brindle::StubPruningOptions", U32, "0"}, {"Brindle::StubPruningRetentionTime", U32, "0"}},
         {{-1, "Stub pruning option [2] with a retention of 0 days would prune every stub; stub pruning is turned off"},
          {0, "\tStub pruning is disabled on GUI"}},
         {"Prune stubs past"}},

        // A rule that cannot be read fails the load with its query's name.
        {"rule flags cannot be read",
         {{"fail.getDiskCleanupRuleFlags", "3"}},
         {},
         "getDiskCleanupRuleFlags failed, error=3",
         {{"SC::DisableSkipOverlapContent", B, "true"},
          {"Brindle::DiskCleanupEnabled", B, nullptr},
          {"Brindle:AllRulesDisabled", B, nullptr}},
         {},
         {}},
        {"accessed-since days cannot be read",
         {{"options.diskCleanupAccessedDays", "30"}, {"fail.getDiskCleanupAccessedDays", "5"}},
         {{FSA, "nBackupSymLinkData", "1"}},
         "getDiskCleanupAccessedDays failed, error=5",
         {{"Brindle::DiskCleanupEnabled", B, "true"},
          {"Brindle:NumDaysAccessed", U32, nullptr},
          {"Brindle::HighPercentDiskSpace", U32, nullptr},
          {"SC:FollowSymLink", B, "true"},
          {"SkipSmallerFiles", B, nullptr}},
         {},
         {"Follow symlink is disabled"}},
        {"stub-pruning retention cannot be read",
         {{"options.stubPruning", "1"}, {"fail.getStubPruningRetentionDays", "6"}},
         {},
         "getStubPruningRetentionDays failed, error=6",
         {{"Brindle::StubPruningOptions", U32, nullptr}},
         {},
         {}},
        {"file types cannot be read",
         {{"fail.getExpandedDiskCleanupFileTypes", "4"}},
         {{FSA, "sExtensionsForArchiving", "*.mp3"}},
         "getExpandedDiskCleanupFileTypes failed, error=4",
         {{"Brindle::idExtensionsForDiskCleanup", S, nullptr}},
         {},
         {}},
        {"synthetic-full job id cannot be read",
         {{"options.stubPruning", "1"},
          {"options.stubPruningRetentionDays", "30"},
          {"options.honorArchiverRetention", "yes"},
          {"options.archiverRetentionDays", "30"},
          {"fail.getBackupJobId", "8"}},
         {},
         "getBackupJobId failed, error=8",
         {{"Brindle::isHonorArchiveRetentionStubPruning", B, nullptr}},
         {},
         {}},
    };
}

// Googletest prints the parameter of a failed test with this; without it the report would show the
// bytes of the struct. It has to stay in the row's own namespace to be found by argument-dependent
// lookup.
std::ostream& operator<<(std::ostream& out, const ArchivingRow& row) { return out << row.name; }

// Adds nothing to the base but its name and the parameter type. Googletest creates a new object
// for each row, and the test body holds the home, options and log as locals, so no state passes
// from one row to the next through the fixture.
class ArchivingOptions : public ::testing::TestWithParam<ArchivingRow>
{
};
}  // namespace

// Runs one row from fixture to checks: set up the home, load, then compare error, bag and log. The
// checks are EXPECT rather than ASSERT, so a single run reports each wrong key and line of a row,
// even after the error check has failed.
TEST_P(ArchivingOptions, WritesTheKeysAndLinesOfTheRules)
{
    // A reference is enough, as googletest keeps the parameter for the whole test.
    const ArchivingRow& row = GetParam();
    // Declared before the options and the log capture, so it is destroyed after them and the home
    // is there for as long as they are.
    COptionsTestHome home;
    // The subclient's id (its application number) names it to the archiver-retention query.
    home.Apply({{"appNumber", "17"}}, {});
    // Comes second and adds to the first Apply: rows that do not name appNumber still get 17, as
    // the expected "AppIDString[=2:17]" and subclientId="17" show. A row that gave its own
    // appNumber would have to change these texts too.
    home.Apply(row.subclient, {});
    // The settings have to be in place before LoadConfiguration, which reads them. They are
    // written in the row's order.
    for (const Setting& setting : row.settings)
        home.SetSetting(setting.name, setting.value, setting.section);

    // Constructed only once the home is filled, so neither its constructor nor the load can meet a
    // half-prepared home.
    ScannerOptionsBrindle_UNIX options;
    // Has to exist before the load, or the load's lines are missed. The required lines would then
    // fail, but the checks for absent lines would pass without having tested a thing.
    COptionsLogCapture log(10);
    // Kept instead of asserted at once, because whether an error is right depends on the row.
    CZuError error = options.LoadConfiguration(COptionsTestHome::kAppId);
    // Both branches fall through to the key and line checks; an expected error does not end the
    // test.
    if (row.error)
    {
        // The error code is the same whichever query failed. The query's own number, such as 3 or
        // 8, is found only in the text, which is why the next check is needed to tell the failures
        // apart.
        EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kFunctionFailed)) << error.AsString();
        // Looks for a part of the text form, so the row names just the query and its number and
        // does not depend on what surrounds them.
        EXPECT_NE(std::string::npos, error.AsString(eErrorOutputText).find(row.error)) << error.AsString();
    }
    else
    {
        // Lines at level -1 do not make a load fail: a maximum below the minimum or a low
        // percentage of 130 is reported there, and the load must still succeed.
        EXPECT_FALSE(error.IsError()) << error.AsString();
    }
    // The bag is read after a failed load as well, so it must exist then and hold what was written
    // before the failure.
    ExpectKeys(*options.GetConfigurationBag(), row.keys);
    // The whole captured log is added to a failure message, which shows whether the line is
    // missing, worded differently or logged at another level.
    for (const Line& line : row.lines)
        EXPECT_TRUE(log.ContainsAtLevel(line.level, line.text)) << "[" << line.level << "] " << line.text << "\n"
                                                                << log.Dump();
    // No level is given here, unlike above: a text that moved to another level still counts as
    // present and fails the row.
    for (const char* text : row.absentLines)
        EXPECT_FALSE(log.Contains(text)) << text << "\n" << log.Dump();
}

// Ties the table to the TEST_P above, which has no cases to run without it. ValuesIn copies the
// rows, so the temporary vector from Rows() may go. The lambda names each case after its row
// instead of its index, so adding a row in the middle does not rename the others.
INSTANTIATE_TEST_SUITE_P(Rows, ArchivingOptions, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<ArchivingRow>& info) { return RowTestName(info.param.name); });

// Readers take the integer keys with the width they need: a percentage written as unsigned
// 32-bit reads as signed 32-bit, a day count as unsigned 64-bit; a number a width cannot hold is
// refused, never cut.
TEST(ArchivingOptionsBag, IntegerKeysReadWithAnyWidthThatHoldsThem)
{
    // A home of its own, so the rows of the table have no influence on these reads.
    COptionsTestHome home;
    // The three values are picked by width. 85 fits each integer type. 4000000000 lies between
    // 2147483647 and 4294967295, so it fits unsigned but not signed 32-bit. 5242880 KB is
    // 5368709120 bytes, which fits only 64 bits.
    home.Apply({{"options.diskCleanupHighPercent", "85"},
                {"options.diskCleanupAccessedDays", "4000000000"},
                {"options.diskCleanupMaxFileSizeKB", "5242880"}},
               {});
    // Has to outlive the bag reference taken from it below.
    ScannerOptionsBrindle_UNIX options;
    // An ASSERT, as the reads below say nothing about widths if the load failed and the keys are
    // missing.
    ASSERT_FALSE(options.LoadConfiguration(COptionsTestHome::kAppId).IsError());
    // Not a copy: the reads go to the very bag that the load filled.
    CBag& bag = *options.GetConfigurationBag();

    // Starts at a value other than 85, so the comparison proves that the read stored something.
    int32_t high = 0;
    EXPECT_FALSE(bag.Read("Brindle::HighPercentDiskSpace", high).IsError());
    EXPECT_EQ(85, high);
    // A wider target than the key was written with: the 32-bit day count must arrive unchanged,
    // without sign extension to a huge number.
    uint64_t days = 0;
    EXPECT_FALSE(bag.Read("Brindle:NumDaysAccessed", days).IsError());
    EXPECT_EQ(4000000000u, days);
    // The start value serves as a marker. Cutting 4000000000 to signed 32-bit would give
    // -294967296, and a reader that cleared its target would leave 0; -7 can be neither.
    int32_t daysSigned = -7;
    // The exact code matters: it tells a value that does not fit from other errors of the read.
    EXPECT_TRUE(FXErrorUtil::IsWin32(bag.Read("Brindle:NumDaysAccessed", daysSigned), FXWin32::kInvalidData));
    // A refused read must leave the target alone, so a caller that set a default beforehand still
    // has it afterwards.
    EXPECT_EQ(-7, daysSigned);
    // Again a marker. The low 32 bits of 5368709120 are 1073741824, a believable size that would
    // go unnoticed if the value were cut.
    uint32_t max32 = 9;
    // Here the key itself is 64 bits wide, so the refusal is about narrowing; the case above was
    // about the sign.
    EXPECT_TRUE(FXErrorUtil::IsWin32(bag.Read("Brindle:MaxFileSize", max32), FXWin32::kInvalidData));
    EXPECT_EQ(9u, max32);
}
