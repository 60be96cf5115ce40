#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Base/CZuError.h"

// What the backup phase that follows a scan does to the subclient's work files, for runs without a
// real backup phase (tests, the demo, `skerro-admin backup-phase`): the dir-change image the scan
// wrote ("DCTmp.qdf") becomes the previous image the next scan compares against, "DCTot.qdf" after
// a full backup (level 1) and "DCInc.qdf" after any other level. The rename replaces the old image
// in one step, so a crash leaves either the old or the new one. A SQLite change store the scan
// filled ("DirChangePending.db") is copied to "DirChangeFull.db" or "DirChangeIncremental.db" in
// the same way (the copy is renamed into place once whole). A laptop scan's sync content
// ("SyncContent.qdf.tmp") is renamed to "SyncContent.qdf", which the next job reads.
//
// Only what a scan finished is promoted, and never while a scan of the subclient runs: the
// subclient's scan lock is held for the whole promotion, and the store must carry its completion
// mark and the image its whole closing line (both are checked before either is promoted), the
// run of the job the store or the image names as its writer must have sent the job manager a
// successful outcome (its journal), and the level given must be that of the job that wrote them:
// the level the store records, else the one of the job the store or the image names as its writer
// (its journal's command line). A refusal changes nothing and is returned with its cause.
class CBackupPhaseStandIn
{
public:
    // Takes the scan lock of the subclient's results folder; ptrHold keeps it until released.
    // A scan holding it: the lock's own error (Win32 33 naming the scan's job).
    typedef std::function<CZuError(const std::string& strFolder, std::shared_ptr<void>& ptrHold)> ScanLockTaker;
    // The program that promotes installs the taker of the scan's own lock; without one every
    // promotion is refused.
    static void SetScanLockTaker(const ScanLockTaker& taker);

    // Promotes the image of the subclient "<realmset>:<app>". `strDone` says what was done. Neither
    // "DCTmp.qdf" nor "DirChangePending.db" (the scan completed in its own phase, or failed) is
    // Win32 2.
    static CZuError Finish(uint32_t uRealmset, uint32_t uApp, uint32_t uBackupLevel, std::string& strDone);
    // The backup level (1, 2 or 4) of the job's last run that named one and did not tell the job
    // manager it failed; 0 when none did.
    static int LevelOfJob(int64_t llJobId);
    // The job whose pending store at strPendingStore the backup phase copied, as the record it
    // writes beside it ("<store>.promoted", "<job id>") says, in llJobId; 0 when there is no
    // record (no backup phase copied it, or one of an older version did). A record that cannot be
    // read is the read's error, one that holds anything else Win32 13. A scan removes the record
    // with the store.
    static CZuError PromotedStoreJob(const std::string& strPendingStore, int64_t& llJobId);

private:
    // Success when what a scan left at the path is whole: the store's completion mark, or the
    // image's closing line over its records. The store's pages are checked too (SQLite's quick
    // check) unless only root or the agent's account can have written to it.
    static CZuError CheckStore(const std::string& strStore);
    // True when the store is a regular file of one name, owned by root or the agent's account
    // and writable by nobody else, in a folder chain that only they can change
    // (CTrustedPath); otherwise false with the reason.
    static bool OnlyAgentCanChange(const std::string& strStore, std::string& strReason);
    static CZuError CheckImage(const std::string& strImage);
    // Win32 13 when the image's closing line names another subclient. Success when the level is the
    // one of the job the image's closing line names, as that
    // job's journal shows its command line ("-f"/"-t"), or when no journal shows it; otherwise
    // Win32 87 naming the job and its level.
    static CZuError CheckLevel(const std::string& strImage, const std::string& strExpectedSubclient, uint32_t uBackupLevel);
    // The same for a change store: the level it records, else the one of the job it names as its
    // writer, as that job's journal shows it; a store that names neither is taken as given.
    static CZuError CheckStoreLevel(const std::string& strStore, const std::string& strExpectedSubclient,
                                    uint32_t uBackupLevel);
    // Win32 13 naming both subclients: what is at the path was written for another subclient.
    static CZuError OtherSubclient(const char* pszWhat, const std::string& strPath, const std::string& strWriter,
                                   const std::string& strExpected);
    // Success when the file is owned by root or the agent's account; otherwise Win32 5.
    static CZuError CheckOwner(const std::string& strPath);
    // Success when the level of the job that wrote what is at the path (nLevel) is the one
    // given; otherwise Win32 87 naming what, the job and its level.
    static CZuError SameLevel(const char* pszWhat, const std::string& strPath, int64_t llJobId, int nLevel,
                              uint32_t uBackupLevel);
    // Success when the run of job llJobId that last wrote the file at strPath finished: it sent the
    // job manager its outcome, success or success with errors, and the job manager took it. That
    // run is the last one of the job's journal that started before the file was last written (the
    // first one when none did). A run that sent no outcome (killed, or still running), one that
    // failed and one whose outcome the job manager refused: Win32 13 naming what, the job and the
    // run, and saying to run the scan again. A job no journal shows (llJobId 0 included) is taken
    // as given.
    static CZuError CheckWriterFinished(const char* pszWhat, const std::string& strPath, int64_t llJobId);
    // The job that wrote the pending store (bStore), else the pending image (bImage), in llJobId;
    // 0 when neither names one (a store of an older version names none). A writer that cannot be
    // read is the read's error, naming the file: nothing is promoted then, as whether its run
    // finished cannot be told.
    static CZuError PendingJob(const std::string& strStore, bool bStore, const std::string& strImage, bool bImage,
                               int64_t& llJobId);
    // Success when the sync content a laptop scan left is a regular file (no link in its place)
    // whose first line "#<job id>" names the job whose scan is promoted (any job when that is not
    // known); otherwise Win32 13 or the read's error, naming the file.
    static CZuError CheckSyncContent(const std::string& strSync, int64_t llPendingJob);
};
