#pragma once
#include <cstdint>

// The job manager's event messages: the numbers passed to FXErrorUtil::ErrorEventMessage and
// FXEventMessage::Make, raised as events and set as pending causes. The job manager's message
// catalogue holds their texts and fills them from the message's arguments. Each number is named
// here once; code and tests use these names, never the number, and a value here never changes.
namespace FXEventId
{
// Job control and configuration files.
constexpr uint32_t kJobControlInitFailed = 0x06000006;   // the job-manager client cannot start
constexpr uint32_t kFileOpenFailed = 0x0600001E;         // a configuration or work file cannot be opened (argument: path)
constexpr uint32_t kEmptyMount = 0x0600003A;             // a snapshot mount path holds nothing (argument: text)
constexpr uint32_t kLinkLoop = 0x06000041;               // a content link leads to one of its ancestors (path, ancestor)
constexpr uint32_t kJobSuspended = 0x06000093;           // the job is suspended or killed
constexpr uint32_t kClientQueryFailed = 0x060000B0;      // the proxy cannot query the client
constexpr uint32_t kClientIncomplete = 0x060000B1;       // the proxied client's scan is incomplete
constexpr uint32_t kContentNotExpanded = 0x070000F4;     // auto-mount: a content path cannot be expanded
constexpr uint32_t kServerNotExpanded = 0x070000F5;      // auto-mount: the root path "/" cannot be expanded
// The server argument of kContentNotExpanded and kServerNotExpanded for content that names none.
constexpr const char* kNoServerArgument = "UNKNOWN";
constexpr uint32_t kShareNotMounted = 0x070000F6;        // auto-mount: no share could be mounted
constexpr uint32_t kDeleteNotAvailable = 0x0700012B;     // archive-and-delete is not available
constexpr uint32_t kFilesNotDeleted = 0x0700012C;        // archive-and-delete left files in place
constexpr uint32_t kScanFailedPlain = 0x09000058;        // the scan failed (no argument)
constexpr uint32_t kDuplicateLink = 0x0E00005A;          // a content element is listed twice (element, subclient)

// Scan-phase events.
constexpr uint32_t kNothingToBackup = 0x11000002;        // nothing to back up in the on-demand content
constexpr uint32_t kArchiveIndexQueryFailed = 0x11000009;  // the index query for the archive backup failed
constexpr uint32_t kFailedWithText = 0x1100000A;         // the job failed; the argument says why
constexpr uint32_t kNoContent = 0x1100000B;              // the scan content is empty or the file scan failed
constexpr uint32_t kAnalyticsFailedOther = 0x1100000C;   // an analytics failure other than the default
constexpr uint32_t kLongPath = 0x11000014;               // an item's path is too long to scan
constexpr uint32_t kContentLoadFailed = 0x1100001C;      // the scan content cannot be got or loaded
constexpr uint32_t kWorkFileUnusable = 0x11000027;       // a work file cannot be opened or written (argument: path)
constexpr uint32_t kWorkFileWriteFailed = 0x11000028;    // a dir-change or deleted-items file cannot be written
constexpr uint32_t kScanFolderFailures = 0x11000029;     // folders the proxied scan could not read (list)
constexpr uint32_t kSkippedFileSystem = 0x11000036;      // a path on a skipped file-system type
constexpr uint32_t kCompletedInScan = 0x11000040;        // information: the job completes in the scan phase
constexpr uint32_t kSubclientNotConfigured = 0x11000049; // the subclient's configuration cannot be loaded
constexpr uint32_t kNoXattrSupport = 0x1100004A;         // a volume without extended-attribute support
constexpr uint32_t kGpfsNoContent = 0x11000053;          // GPFS content not found
constexpr uint32_t kStaleMount = 0x1100005E;             // a stale mount among the content
constexpr uint32_t kExtentConfiguration = 0x11000062;    // the file-extent configuration (four byte counts)
constexpr uint32_t kNutanixManagerUnavailable = 0x11000063;
constexpr uint32_t kNoAdHocContent = 0x1100006A;         // an ad-hoc directive names no content (argument: path)
constexpr uint32_t kBitmapsReset = 0x1100006C;           // block level: the change bitmaps were reset
constexpr uint32_t kCollectsFailed = 0x1100006D;         // block level: the collect files cannot be made
constexpr uint32_t kLibraryFailed = 0x1100006E;          // block level: the block-level library failed
constexpr uint32_t kMergeFailed = 0x1100006F;            // block level: the merge failed
constexpr uint32_t kCommitFile = 0x11000071;             // a previous job's commit file cannot be used
constexpr uint32_t kTaskOptions = 0x11000076;            // the ad-hoc task options cannot be read
constexpr uint32_t kFileSets = 0x11000078;               // GPFS filesets cannot be listed
constexpr uint32_t kRebuildFailed = 0x1100007A;          // block level: the rebuild failed
constexpr uint32_t kJobNotAllowed = 0x1100007D;          // the archive job is not allowed
constexpr uint32_t kSnapFailed = 0x1100007E;             // the native snapshot failed
constexpr uint32_t kAccessTimeRule = 0x11000084;         // an access-time rule with a snapshot
constexpr uint32_t kScanErrors = 0x11000086;             // errors while scanning the subclient content
constexpr uint32_t kScanErrorsContentMissing = 0x11000087;
constexpr uint32_t kItemsNotSent = 0x11000088;
constexpr uint32_t kNothingToBackUpContentFailed = 0x1100008A;
constexpr uint32_t kAdHocIndexQueryFailed = 0x1100008F;  // the ad-hoc content's index query failed
constexpr uint32_t kControlHostNotFound = 0x1100009D;
constexpr uint32_t kChangelistBackup = 0x1100009F;
constexpr uint32_t kAnalyticsFailed = 0x110000A8;        // the default analytics failure; a proxied client's scan failed
constexpr uint32_t kContentFileUnusable = 0x110000C0;    // a content file cannot be used
constexpr uint32_t kNoShareMounted = 0x110000C2;         // "-amsd" and the manager mounted no share
constexpr uint32_t kIndexQueryFailed = 0x110000C3;       // an index query failed
constexpr uint32_t kPreviousSnapshotRefused = 0x110000D4;
constexpr uint32_t kPreviousStateNotUsed = 0x110000D5;

// Phase failures with a text.
constexpr uint32_t kClientScanFailed = 0x13000257;       // argument "CLIENTSCAN"
constexpr uint32_t kScanFailedWithText = 0x13000359;
constexpr uint32_t kMaxScanRetries = 0x13000457;         // carried as a Win32 error: "Scan exceeds max scan retries!"

// Pending causes and access.
constexpr uint32_t kSubclientLoadFailed = 0x1C000075;    // pending cause: the subclient cannot be loaded
constexpr uint32_t kInvalidAppId = 0x41000037;
constexpr uint32_t kAppTypeUnreadable = 0x4100003B;
constexpr uint32_t kPasswordCheckFailed = 0x4800002F;
}  // namespace FXEventId
