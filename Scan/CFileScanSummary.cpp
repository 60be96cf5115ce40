// CFileScan: the summary of the phase for the person running it (CScanPhaseSummary).
#include "Scan/CFileScan.h"

#include <memory>

#include "Base/CLogWriter.h"
#include "Platform/ScanEngine/CFlatCollectFileWithAncestors.h"
#include "Platform/ScanEngine/CItemConsumer.h"
#include "Scan/Brindle/CScanJobFileArchivingDeleteCallback.h"
#include "Scan/CBackupOutConsumer.h"
#include "Scan/CFileScanPhase.h"
#include "Scan/CFileSystemScanFailureConsumer.h"

namespace
{
// What an archive-and-delete job deleted and kept.
void NoteDeleted(const CFileScanPhase& phase, CScanPhaseSummary::SDeleted& deleted)
{
    std::shared_ptr<CScanJobFileArchivingDeleteCallback> ptrCallback =
        std::dynamic_pointer_cast<CScanJobFileArchivingDeleteCallback>(phase.ptrCallback);
    if (!ptrCallback)
        return;
    deleted.bDeleteJob = true;
    // A refused job never had a guard: it deleted nothing and has no record to total.
    if (!ptrCallback->GetDeleteGuard())
        return;
    CScanStatsCachePtr ptrStats;
    CZuError error = ptrCallback->GetStats(ptrStats);
    if (error.IsError() || !ptrStats)
    {
        LOG(0, "The delete logs cannot be totalled for the summary: %s", error.AsString().c_str());
        return;
    }
    deleted.bCounted = true;
    deleted.llChecked = ptrCallback->GetCheckedFiles();
    deleted.llDeleted = ptrStats->llFilesDeleted;
    deleted.llDeletedEarlier = ptrStats->llDeletedEarlier;
    deleted.ullBytesFreed = ptrStats->ullDeletedDataSize;
    deleted.kept = ptrCallback->GetKeptCounts();
    deleted.llFailed = ptrCallback->GetFailedRemovals();
    deleted.strFirstFailure = ptrCallback->GetFirstRemovalFailure();
    deleted.strLogFolder = ptrStats->strDeleteLogFolder;
    deleted.nLogs = ptrStats->nDeleteLogs;
}
}  // namespace

void CFileScan::NoteReportedTotals(CFileScanPhase& phase, int nStreams)
{
    m_summary.nStreams = nStreams;
    if (!phase.ptrCallback)
        return;
    int nResources = 0;
    int nCollectFiles = 0;
    long long llItems = 0;
    unsigned long long ullDataSize = 0;  // the callback's TotalSizeOfBackup is what was sent
    unsigned long long ullFolders = 0;
    long long llDeleted = 0;
    CZuError error = phase.ptrCallback->GetScanStats(nResources, nCollectFiles, llItems, ullDataSize, ullFolders, llDeleted);
    if (error.IsError())
    {
        LOG(0, "The totals of the summary cannot be had: %s", error.AsString().c_str());
        return;
    }
    // The ancestor lines are counted as items and folders of the collect files they went to; the
    // summary counts the items of the content.
    uint64_t ullAncestors = 0;
    std::shared_ptr<CFlatCollectFileWithAncestors> ptrAncestors = phase.ptrCallback->GetAncestorConsumer();
    if (ptrAncestors)
        ullAncestors = ptrAncestors->GetWrittenLineCount();
    m_summary.bCounted = true;
    m_summary.ullAncestorFolders = ullAncestors;
    m_summary.llItems = llItems > (long long)ullAncestors ? llItems - (long long)ullAncestors : 0;
    m_summary.ullFolders = ullFolders > ullAncestors ? ullFolders - ullAncestors : 0;
    // The bytes the job manager was told to expect (the callback's totals give it).
    m_summary.ullBytes = phase.ptrCallback->TotalSizeOfBackup;
    m_summary.llDeleted = llDeleted;
}

void CFileScan::NoteSummary(const CFileScanPhase& phase)
{
    m_summary.llJobId = phase.llJobId;
    if (!phase.ptrJob)
        return;
    m_summary.ullBackupLevel = phase.ptrJob->GetBackupType();
    m_summary.strResultsFolder = phase.ptrJob->GetResultFolderForSubclient();
    if (m_summary.strResultsFolder.empty())
        m_summary.strResultsFolder = phase.ptrJob->GetResultFolderForJob();
    for (const CPreviousStateNotUsed& notice : phase.ptrJob->GetPreviousStateNotUsed())
        m_summary.previousStateNotUsed.push_back(notice.Text());
    if (!phase.ptrCallback)
        return;
    NoteDeleted(phase, m_summary.deleted);
    std::shared_ptr<CItemConsumer> ptrConsumer = phase.ptrCallback->PeekScanFailureConsumer();
    if (!ptrConsumer)
        return;
    m_summary.bFailuresKnown = true;
    m_summary.ullFailures = ptrConsumer->getProcessedItemsCount();
    m_summary.ullFailureLines = m_summary.ullFailures;
    std::shared_ptr<CFileSystemScanFailureConsumer> ptrFailures =
        std::dynamic_pointer_cast<CFileSystemScanFailureConsumer>(ptrConsumer);
    if (ptrFailures && ptrFailures->GetBackingWriter())
    {
        m_summary.strFailureList = ptrFailures->GetBackingWriter()->GetFileName();
        m_summary.ullFailureLines = ptrFailures->GetBackingWriter()->getProcessedItemsCount();
    }
}

