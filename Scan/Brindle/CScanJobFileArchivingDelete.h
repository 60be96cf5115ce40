#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Scan/CScanJobFileSystem.h"

class CBag;
class KJHSMLowLevelCtx;
class CScanJobFileArchivingDeleteCallback;

// The archive-and-delete job (job type 55): deletes the files the archiving rules select, without
// backing them up, records every deletion in a delete log and reports the totals to the job
// manager; the job completes in the scan phase.
//
// Configure runs the file-system configuration, then lets the job run only with every consent in
// place: the agent setting "DeleteFileJob" = 1, the subclient's delete-without-backup flag and its
// archive-and-delete rule ("Brindle:ArchiveAndDelete"), a job that is neither ad hoc nor criteria
// based, and no native snapshot ("UseNativeSnap": the snapshot road neither sees open files nor
// deletes the live file). A refused job raises event kEventDeleteNotAvailable with the kind of job
// as pending cause and critical event, fails the whole job and answers Win32 87 "Delete file
// without backup not available for <kind>"; it deletes nothing. An allowed job then records the
// identity of the agent's own folders (CArchiveDeleteGuard: nothing below them is deleted,
// however the content reaches them) and settles what earlier attempts of the same job left
// unfinished (CArchiveDeleteRecovery), and those of the subclient's earlier delete jobs that
// stopped before their records were complete (CUnsettledRemovals: the job marks itself in the
// subclient's results folder before it deletes and takes the mark away when it ends cleanly);
// any of these failing fails the job before anything is deleted. A removal left unsettled (a twin
// of its volume is mounted: CArchiveDeleteRecovery) keeps the mark of its job, this job's own
// included, so that the next delete job of the subclient settles it.
// Symbolic links are followed where the backup of the subclient follows them, and only there.
//
// Cleanup reports addStubSize, setFilesSoFar, setUnCompBytesSoFar (the deleted files' count and
// size on disk, over every attempt of the job) and updateInfo, also on a job that failed after
// its consumers wrote delete logs. Selected files whose removal failed raise the major event
// kEventFilesNotDeleted with their number and the first failure's text; the job completes with
// errors. A deletion that could not be recorded stopped all deleting: the job fails with that
// cause (it wins over any other failure of the job), and it is the pending cause the job manager
// gets, naming the record file that could not be written.
//
// Everything runs on the job's thread.
class CScanJobFileArchivingDelete : public CScanJobFileSystem
{
public:
    CScanJobFileArchivingDelete();
    ~CScanJobFileArchivingDelete() override;

    std::string AsString() const override;
    CZuError Configure() override;
    CZuError Cleanup() override;
    // The job records no image of its own: the subclient's previous images stay as they are, not
    // carried over as if this job had backed the subclient up.
    CZuError Cleanup_RenameDCAndOtherImportantFiles() override;
    CZuError Cleanup_IncrementalAfterSynthFull() override;

    // The refusal of a job of `strKind` ("stubbing job", ...) that may not delete.
    static CZuError NotAvailable(const std::string& strKind);

protected:
    // The delete job selects within what the backup of the subclient selects: the content of the
    // backup set's other subclients stays out of it as it stays out of the backup (the archiving
    // options let an archiving scan into it; deleting there would delete what this subclient's
    // backup never backs up), and content files ("<INCLUDE>" entries) are read as the backup reads
    // them; a filter file that cannot be used fails the job instead of leaving its filters out.
    CZuError Configure_SubclientContentParameters() override;

private:
    // The kind of job that may not delete, or empty when the job may run.
    std::string RefusedKind();
    CZuError Refuse(const std::string& strKind);
    // Follows symbolic links ("SC:FollowSymLink") exactly where the backup of the subclient
    // does; a content path that is a link the backup keeps as a link is logged.
    void FollowLinksAsTheBackup(CBag& bag);
    // Records the agent folders and settles earlier attempts; the guard goes to the callback.
    CZuError PrepareDeleting(CScanJobFileArchivingDeleteCallback& callback);
    // Settles the removals of the subclient's earlier delete jobs that stopped before their
    // records were complete (CUnsettledRemovals), each in its own job folder.
    CZuError SettleEarlierJobs();
    // Reports the delete logs' totals to the job manager (and the failed removals as an event).
    CZuError ReportTotals(CScanJobFileArchivingDeleteCallback& callback);
    // Makes the record failure that stopped the deleting the job manager's pending cause (after
    // the cleanup, whose own failures on the same disk set theirs); answers the cause.
    CZuError RecordFailureAsCause(const CZuError& cause);

    std::shared_ptr<KJHSMLowLevelCtx> m_ptrLowLevelCtx;
    // An earlier attempt of this job left a removal unsettled: the job keeps its mark.
    bool m_bKeepMark = false;
};

typedef std::shared_ptr<CScanJobFileArchivingDelete> CScanJobFileArchivingDeletePtr;
