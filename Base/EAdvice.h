#pragma once
#include <cstdint>
#include <string>
#include <vector>

// What a person can do about an error, named where the error is made (CZuError::Advise) with the
// arguments each key lists below. The programs' advice ("what to do: ...") switches on these keys
// and never on the words of a message, so that a message can be reworded without losing its
// advice. Each key is named here once; a value crosses to plug-ins and to the proxy client's
// process as it stands, so a value here never changes.
enum class EAdvice : int32_t
{
    eNone = 0,

    // An item the system refused, with the error's system answer (SAdvice::answer: no space, a
    // read-only file system, permission denied, not a folder, no such file).
    eItemRead = 1,     // {path}: read, examined or looked up; a path that ends with "/" is a folder whose entries were read
    eItemWritten = 2,  // {path}: made or written

    // An item of the agent home (or the home) that an account other than the agent's could have changed.
    eSecondName = 10,             // {file}: one of several names of its file
    eEarlierStateUntrusted = 11,  // {file}: what an earlier scan left
    eFileUntrusted = 12,          // {file}: a setting or definition
    eFolderUntrusted = 13,        // {folder}: a folder of the home or on the way to it
    eFolderOfOtherUser = 14,      // {folder}: a folder another user made in the agent's place
    eHomeUntrusted = 15,          // {home}: the agent home itself

    // A step of a job's setting-up that was left out, or a file of the job's own to correct.
    eDeleteWithoutBackupNotAvailable = 20,  // {}: archive-and-delete job of a subclient without the rule
    eDirectivePathsNotScanned = 21,         // {directive file}
    eEarlierStateDamaged = 22,              // {file}: the earlier state a scan compares with
    eVMMountDocumentMissing = 23,           // {}
    eIndexServerNotSet = 24,                // {}
    eContentEntryNotRole = 25,              // {entry, the role entry meant ("" when none is seen)}
    eRoleUnknown = 26,                      // {role}
    eRoleEmpty = 27,                        // {role}
    eCollectionOfRole = 28,                 // {role, collection}: what failed was this collection's
    eCollectionFolderUnlisted = 29,         // {folder}: a collection's folder could not be listed
    eObjectServerLibraryMissing = 30,       // {}
    eObjectServerLibraryUnloadable = 31,    // {}
    eClientHostUndefined = 32,              // {client host}
    eClientHostJobNotCompleted = 33,        // {client host}
    eClientHostReadNothing = 34,            // {client host}
    eClientHostNameMissing = 35,            // {client}: no host name
    eClientHostNameRefused = 56,            // {client}: a host name a proxy client does not take
    eOpenVMSValueMissing = 36,              // {client, property ("properties.<name>")}
    eOpenVMSProxyClientId = 37,             // {client}
    eNoLastJobGiven = 38,                   // {"full" or "incremental", "lf" or "li", writer job}
    eEarlierStateOfOtherJob = 39,           // {writer job, "full" or "incremental", "lf" or "li"}
    eLastFullZero = 40,                     // {writer job}
    eEarlierImageDamaged = 41,              // {}
    eBackupPhaseNotRun = 42,                // {job, level}
    eSubclientBusy = 43,                    // {job ("" when its id is not written yet)}
    eProxyLibraryMissing = 44,              // {}
    eClientProgramMissing = 45,             // {}
    eClientProgramNotOwn = 46,              // {}
    eClientProgramNoGreeting = 47,          // {client program}
    eSnapshotsUnknown = 48,                 // {snapshot job}
    eSnapshotLacksContent = 49,             // {snapshot job, content}
    ePolicyUnknown = 50,                    // {policy}
    eChangeBitmapMissing = 51,              // {snapshot job}
    eSnapCatalogNotKept = 52,               // {snapshot job}
    eArchiveFilesNotRecorded = 53,          // {snapshot job}
    eArchiveRecordIncomplete = 54,          // {snapshot job}
    eMetadataTimeTooLate = 55,              // {snapshot job}

    // A job the scan refuses, and what asked for it.
    eJobKindRefused = 60,             // {scan job type number}
    eContentNotOnShare = 61,          // {}: -amr of content that is no share of a file server
    eDeleteJobSettingOff = 62,        // {}: agent setting DeleteFileJob is not 1
    eArchivingNeedsDeleteRule = 63,   // {what is missing: "deleteFilesWithoutBackup=yes", "diskCleanupRuleFlags=4", "DeleteFileJob=1"}
    eDirectiveNotSet = 64,            // {job}: an on-demand job without its directive file
    eDirectiveRefused = 65,           // {directive file}: writable by its group or by others
    eAdHocPathsNotScanned = 66,       // {job}: none of the ad-hoc job's paths could be scanned
    eAdHocTaskOptions = 67,           // {job}: the ad-hoc job's task options
    eSubclientConfigurationUnread = 68,  // {}
    eSubclientNotDefined = 69,        // {}
    eContentPath = 70,                // {path}: the subclient's content, which the system answered for

    // What failed, where a program words its headline after it (and advises by it).
    eNoContentScanned = 80,   // {}: no content could be scanned
    eImageDamaged = 81,       // {image, why}: a dir-change image an earlier scan wrote does not read as written
};

// One piece of advice an error carries: its key, the arguments the key lists, and the errno the
// system answered (0 when the error was none) of the error it was given to.
struct SAdvice
{
    EAdvice key = EAdvice::eNone;
    std::vector<std::string> arguments;
    int answer = 0;
};
