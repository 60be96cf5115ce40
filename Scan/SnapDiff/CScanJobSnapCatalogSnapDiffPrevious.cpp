// CScanJobSnapCatalogSnapDiff: whether the previous snapshot the index names for a path belongs to
// this job's comparison. The storage names the snapshot of a file system taken by snapshot job J
// after that job (CFilerFixture::SnapshotName), so a snapshot tells the job that took it.
#include "Platform/Filer/CFilerFixture.h"
#include "Scan/SnapDiff/CScanJobSnapCatalogSnapDiff.h"

std::string CScanJobSnapCatalogSnapDiff::PreviousSnapshotProblem(const sNasFsBkpPathInfo& info, std::string& strRemedy) const
{
    strRemedy.clear();
    const std::string& strPrevious = info.m_sPrevSnap;
    if (strPrevious == info.m_sSnapshot || strPrevious == info.m_sPrimarySnapshot)
        return "it is the job's own snapshot";
    int64_t llPreviousJob = 0;
    if (!CFilerFixture::SnapJobOfSnapshot(strPrevious, llPreviousJob))
        return "it names no snapshot of a snapshot job";
    int64_t llOwnJob = 0;
    if (!CFilerFixture::SnapJobOfSnapshot(info.m_sPrimarySnapshot, llOwnJob))
        llOwnJob = (m_bDeferredCatalog || m_bBackupCopyWithScan) ? m_llSnapJobId : m_llJobId;
    if (llPreviousJob >= llOwnJob)
        return "it was taken by job " + std::to_string(llPreviousJob) + ", not before the job's own snapshot (job " +
               std::to_string(llOwnJob) + ")";
    // The job manager names the subclient's previous job; a snapshot of any other job is not the
    // subclient's last compared state.
    if (m_nPrevJobId == 0)
    {
        strRemedy = "when job " + std::to_string(llPreviousJob) + " is the subclient's previous job, give this job -pcj " +
                    std::to_string(llPreviousJob) + " and run it again";
        return "the job manager named no previous job of the subclient";
    }
    if (uint64_t(llPreviousJob) != m_nPrevJobId)
        return "it was taken by job " + std::to_string(llPreviousJob) + ", not by the subclient's previous job " +
               std::to_string(m_nPrevJobId);
    return std::string();
}
