#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Scan/CScanJobFileSystem.h"

class KJHSMLowLevelCtx;

// The archiving scan job (job type 42). On this platform the job refuses itself: once the
// file-system configuration has succeeded, Configure fails the whole job, raises the pending
// cause kEventJobNotAllowed and answers Win32 1627 "Brindle job not allowed on this platform"; for
// a subclient that deletes files without backup, whose -stub scan the agent setting DeleteFileJob=1
// makes the archive-and-delete scan, the answer says that setting is missing.
// Its cleanup then only undoes the HSM watching of volumes and the auto-mounted shares.
//
// The complete archiving flow of a run whose configuration succeeds is kept: Prepare turns off
// following symbolic links for native-snapshot scans; the cleanup queries the index for
// backup-only archive candidates, records the time of job-based stub pruning in
// "StubPruningInfo.qdf" (decimal Unix seconds, nothing else) and runs the file-system cleanup.
//
// Everything runs on the job's thread.
class CUnixScanJobFileSystemBrindle : public CScanJobFileSystem
{
public:
    CUnixScanJobFileSystemBrindle();
    ~CUnixScanJobFileSystemBrindle() override;

    std::string AsString() const override;
    CZuError Configure() override;
    CZuError Prepare() override;
    CZuError Run() override;
    CZuError Cleanup() override;

    // Appends "<client id>:<application type>," to the agent setting "sBrindleDriverLoadInfo"
    // (an entry already there is appended again); a failed write is logged. Always success. No
    // step of the job calls it.
    virtual CZuError SaveInfoInRegistry();
    // Does nothing; success. No step of the job calls it.
    virtual CZuError LoadFSFDriver();
    // Records the current time in "StubPruningInfo.qdf" when the scan enabled job-based stub
    // pruning ("Brindle::isJobBasedRetentionStubPruningEnabled"); a file that cannot be written
    // is logged and is no failure of the job.
    virtual CZuError Cleanup_StubPruning();

    // Why the archiving scan does not run for subclient strApplicationId: on this platform only
    // the archive-and-delete scan runs, and the job factory chose it only with the subclient option
    // deleteFilesWithoutBackup=yes and the agent setting DeleteFileJob=1; that scan runs with the
    // archive-and-delete rule (diskCleanupRuleFlags=4, bArchiveAndDeleteRule). Names what of these
    // is missing.
    static CZuError NotArchiveAndDelete(const std::string& strApplicationId, bool bArchiveAndDeleteRule);

private:
    CZuError CleanupAfterFailure();

    // The job's HSM context: kept for the job's life, set by no step (the callback's is used).
    std::shared_ptr<KJHSMLowLevelCtx> m_ptrLowLevelCtx;
};

typedef std::shared_ptr<CUnixScanJobFileSystemBrindle> CUnixScanJobFileSystemBrindlePtr;
