// CFileScan: the summary of the phase for the person running it (CScanPhaseSummary).
#include "Scan/CFileScan.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Platform/Config/CCommandLineArguments.h"
#include "Platform/IndexServer/CCollectFilesInfo.h"
#include "Platform/IndexTransmitter/CSolrTransmitter.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/Loadable/Interface/QdBlkLvl.h"
#include "Platform/ScanEngine/CFlatCollectFileWithAncestors.h"
#include "Platform/ScanEngine/CItemConsumer.h"
#include "Scan/CBackupOutConsumer.h"
#include "Scan/CFileScanPhase.h"
#include "Scan/CFileSystemScanFailureConsumer.h"
#include "Scan/CNextJobOptions.h"
#include "Scan/CPhaseWorkFiles.h"
#include "Scan/CScanJobFileSystem.h"
#include "Scan/IAnalyticsResults.h"
#include "Scan/IArchiveDeleteResults.h"
#include "Scan/IIndexBackupResults.h"
#include "Scan/IOwnFailureReport.h"
#include "Scan/Unix/CUnixFileNameFactory.h"

namespace
{
// What an archive-and-delete job deleted and kept.
void NoteDeleted(const CFileScanPhase& phase, CScanPhaseSummary::SDeleted& deleted)
{
    std::shared_ptr<IArchiveDeleteResults> ptrCallback = std::dynamic_pointer_cast<IArchiveDeleteResults>(phase.ptrCallback);
    if (!ptrCallback)
        return;
    deleted.bDeleteJob = true;
    // A refused job never had a guard: it deleted nothing and has no record to total.
    if (!ptrCallback->HasDeleteGuard())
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

bool IsSnapBackupCopy(EScanJobType type)
{
    return type == EScanJobType::eSnapBackup || type == EScanJobType::eSnapBackupWithScan ||
           type == EScanJobType::eSnapBackupWithScanDB;
}

// The kinds whose next incremental job takes this job's reference time and id.
bool IsFileSystemBackup(EScanJobType type)
{
    return type == EScanJobType::eFileSystem || type == EScanJobType::eIndexV1Admitted ||
           type == EScanJobType::eFileAnalytics || type == EScanJobType::eProxyClient ||
           type == EScanJobType::eFileArchiving;
}

// The number after the whole word `option` of the next-phase text ("" when it has none).
std::string ArgumentValue(const std::string& strText, const std::string& strOption)
{
    size_t at = 0;
    while ((at = strText.find(strOption, at)) != std::string::npos)
    {
        const size_t end = at + strOption.size();
        if ((at == 0 || strText[at - 1] == ' ') && end < strText.size() && strText[end] == ' ')
        {
            const size_t start = strText.find_first_not_of(' ', end);
            if (start == std::string::npos)
                return std::string();
            const size_t stop = strText.find(' ', start);
            const std::string value = strText.substr(start, stop == std::string::npos ? std::string::npos : stop - start);
            return value.find_first_not_of("0123456789") == std::string::npos ? value : std::string();
        }
        at = end;
    }
    return std::string();
}

// What a copy of a snapshot job hands on: the items of the collect files it wrote (it scanned
// nothing, or only what changed since, so the callback's totals are not the copy's). They carry
// the catalog's names, as the copy counts them for the next phase: an incremental catalog's
// folder also holds the last full's files.
void CountCopiedItems(const std::string& strFolder, const std::vector<CScanPhaseSummary::SWorkFile>& files,
                      CScanPhaseSummary& summary)
{
    std::vector<std::string> vecNames;
    for (const CScanPhaseSummary::SWorkFile& file : files)
        vecNames.push_back(file.strName);
    const uint32_t uLevel = CUnixFileNameFactory::CatalogLevelOf(vecNames);
    CPhaseWorkFiles::SCollectCounts counts;
    CZuError error = CPhaseWorkFiles::CountCollectFiles(
        strFolder, files, {CUnixFileNameFactory(uLevel, strFolder).CollectFileBaseName()}, {}, counts);
    if (error.IsError())
    {
        LOG(0, "The items of the copy's collect files cannot be counted for the summary: %s", error.AsString().c_str());
        return;
    }
    summary.llItems = counts.llItems;
    summary.bKindCountsOnly = true;
    summary.kindCounts.emplace_back("items to back up", std::to_string((long long)counts.llItems));
}

// The items, deleted items and ancestor folders of a scan are what its collect files hold (the
// callback's totals count marker lines and deletions a job writes on its own as items). A job
// that wrote no collect file of these names (a proxy client's selection is the client's list)
// keeps the totals it reported.
void CountCollectedItems(const std::string& strFolder, const std::vector<CScanPhaseSummary::SWorkFile>& files,
                         CScanPhaseSummary& summary)
{
    const uint32_t uLevel = summary.ullBackupLevel == 1 ? 1u : 2u;
    std::vector<std::string> vecRoots;
    bool bContentKnown = false;
    CPhaseWorkFiles::SCollectCounts counts;
    CZuError error = CPhaseWorkFiles::ContentRoots(strFolder, files, vecRoots, bContentKnown);
    if (!error.IsError())
        error = CPhaseWorkFiles::CountCollectFiles(
            strFolder, files, {CUnixFileNameFactory(uLevel, strFolder).CollectFileBaseName(), "CollectOD"}, vecRoots, counts);
    if (error.IsError())
    {
        LOG(0, "The collect files of [%s] cannot be counted for the summary: %s", strFolder.c_str(), error.AsString().c_str());
        return;
    }
    if (counts.nFiles == 0)
        return;
    summary.llItems = counts.llItems;
    summary.llDeleted = counts.llDeleted;
    summary.bContentKnown = bContentKnown;
    summary.ullAncestorFolders = counts.ullAncestorsAbove;
    summary.ullAncestorsWithin = counts.ullAncestorsWithin;
    // A content store lists each folder in every collect file of a bucket run.
    if (counts.llStoreRecords != 0)
        summary.ullFolders = counts.ullStoreFolders;
}
}  // namespace

void CFileScan::NoteNextPhaseArguments(const CFileScanPhase& phase, const std::string& strText)
{
    // A job that hands on a reference time succeeded; what the next job of its kind takes from it
    // is the kind's (CNextJobOptions).
    if (!phase.ptrJob)
        return;
    const std::shared_ptr<CScanJobFileSystem> ptrFileSystemJob = std::dynamic_pointer_cast<CScanJobFileSystem>(phase.ptrJob);
    const bool bBackupCopy = m_ptrArgs && !m_ptrArgs->GetOption("snaptape").IsError();
    const CNextJobOptions::EFollow follow =
        CNextJobOptions::Of(phase.jobType, ptrFileSystemJob && ptrFileSystemJob->IsAdHocJob(), bBackupCopy);
    CNextJobOptions::SJob job;
    job.strReference = ArgumentValue(strText, "-r");
    if (follow == CNextJobOptions::eNothing || job.strReference.empty())
        return;
    job.llJob = phase.llJobId;
    job.ullLevel = phase.ptrJob->GetBackupType();
    // A catalog of another job's snapshot names it (-sjid); a catalog job is its own snapshot job.
    job.llSnapJob = phase.llJobId;
    std::string strSnapJob;
    if (m_ptrArgs && !m_ptrArgs->GetOption("sjid", strSnapJob).IsError() &&
        !strSnapJob.empty() && strSnapJob.find_first_not_of("0123456789") == std::string::npos)
        job.llSnapJob = std::strtoll(strSnapJob.c_str(), nullptr, 10);
    // After an incremental or differential job: the full it followed stays the last full, as the
    // job read it ("-lf" is in automatic base: "0x3e9" is job 1001), in decimal.
    std::string& strLastFull = job.strLastFull;
    if (ptrFileSystemJob)
        strLastFull = ptrFileSystemJob->GetLastFullJobId() > 0 ? std::to_string((long long)ptrFileSystemJob->GetLastFullJobId())
                                                              : std::string();
    else if (m_ptrArgs && !m_ptrArgs->GetOption("lf", strLastFull).IsError() &&
             strLastFull.find_first_not_of("0123456789") != std::string::npos)
        strLastFull.clear();
    // A last full this agent has no journal of is unknown to it (the run said so): it is not
    // handed on, and the next job is told none.
    if (!strLastFull.empty() && !FXFile::DoesFileExist(CJobJournal::JournalFile(std::strtoll(strLastFull.c_str(), nullptr, 10))))
        strLastFull.clear();
    m_summary.strNextIncremental = CNextJobOptions::Line(follow, job);
}

void CFileScan::KeepWrittenFailureList(CScanPhaseSummary& summary)
{
    // The failure list is named only when this phase wrote it: a list never put in place (the
    // phase failed before) or one an earlier job left is no list of these failures.
    // Compared as the files they name, not as spelled.
    bool bListWritten = false;
    struct stat list = {};
    if (!summary.strFailureList.empty() && ::lstat(summary.strFailureList.c_str(), &list) == 0)
        for (const CScanPhaseSummary::SWorkFile& file : summary.workFiles)
        {
            struct stat named = {};
            bListWritten = bListWritten || (::lstat((summary.strResultsFolder + "/" + file.strName).c_str(), &named) == 0 &&
                                            named.st_dev == list.st_dev && named.st_ino == list.st_ino);
        }
    if (!bListWritten)
    {
        summary.strFailureList.clear();
        summary.ullFailureLines = 0;
    }
}

void CFileScan::NoteWorkFiles(EScanJobType jobType)
{
    const std::string& strFolder = m_summary.strResultsFolder;
    CZuError error = strFolder.empty() ? CZuError::Success() : CPhaseWorkFiles::List(strFolder, m_phaseStart, m_summary.workFiles);
    if (error.IsError())
        LOG(0, "The work files of [%s] cannot be listed for the summary: %s", strFolder.c_str(), error.AsString().c_str());
    m_summary.bWorkFilesListed = !strFolder.empty() && !error.IsError();
    KeepWrittenFailureList(m_summary);
    if (!m_summary.bWorkFilesListed)
        return;
    if (IsSnapBackupCopy(jobType))
        CountCopiedItems(strFolder, m_summary.workFiles, m_summary);
    else if (jobType == EScanJobType::eSnapBackupBlockLevel)
    {
        int64_t llExtents = 0;
        uint64_t ullBytes = 0;
        error = CPhaseWorkFiles::CountExtents(strFolder, m_summary.workFiles, QdBlkLvl::kExtentCollectPrefix, llExtents,
                                              ullBytes);
        if (error.IsError())
            LOG(0, "The extents of [%s] cannot be counted for the summary: %s", strFolder.c_str(), error.AsString().c_str());
        else
        {
            m_summary.bKindCountsOnly = true;
            m_summary.kindCounts.emplace_back("extents", std::to_string((long long)llExtents));
            m_summary.kindCounts.emplace_back("bytes", std::to_string((unsigned long long)ullBytes));
        }
    }
    else if (jobType == EScanJobType::eDedupDatabase)
    {
        // The scan lists nothing: the backup phase backs up the deduplication database itself.
        m_summary.bKindCountsOnly = true;
        m_summary.kindCounts.emplace_back("items to back up",
                                          "none listed (the backup phase backs up the deduplication database)");
    }
    else if (jobType == EScanJobType::eProxyClient && m_summary.bCounted && !m_summary.bKindCountsOnly)
    {
        // The client host walks and reads the items; it answers with their count only.
        m_summary.bKindCountsOnly = true;
        m_summary.kindCounts.emplace_back("items to back up", std::to_string(m_summary.llItems));
        m_summary.kindCounts.emplace_back("folders, bytes", "not known here: the client host reads the items");
    }
    else if (m_summary.bCounted && !m_summary.bKindCountsOnly)
        CountCollectedItems(strFolder, m_summary.workFiles, m_summary);
}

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

namespace
{
// The name of a job kind that is not the scan of a backup level; empty for the others.
std::string KindName(EScanJobType jobType)
{
    switch (jobType)
    {
    case EScanJobType::eFileArchiving:
    case EScanJobType::eArchivingRequest:
    case EScanJobType::eArchivingRequestSynthFull:
    case EScanJobType::eArchivingSynthFull: return "archiving scan";
    case EScanJobType::eSnapCatalog:
    case EScanJobType::eSnapCatalogDirectIndex:
    case EScanJobType::eSnapDiffCatalog: return "snapshot catalog";
    case EScanJobType::eSnapDeferredCatalog: return "deferred snapshot catalog";
    case EScanJobType::eSnapCatalogBlockLevel: return "block-level snapshot catalog";
    case EScanJobType::eSnapBackup:
    case EScanJobType::eSnapBackupWithScan:
    case EScanJobType::eSnapBackupWithScanDB: return "snapshot backup copy";
    case EScanJobType::eSnapBackupBlockLevel: return "block-level snapshot backup copy";
    case EScanJobType::eBlockLevelOfflineCatalog: return "block-level offline catalog";
    case EScanJobType::eFileAnalytics: return "file analytics";
    case EScanJobType::eVMCatalog: return "VM catalog";
    case EScanJobType::eVMContentIndexing: return "VM content indexing";
    case EScanJobType::eSolr:
    case EScanJobType::eSolrCloud: return "index backup";
    default: return std::string();
    }
}
}  // namespace

void CFileScan::NoteSummary(const CFileScanPhase& phase)
{
    m_summary.llJobId = phase.llJobId;
    m_summary.strKind = KindName(phase.jobType);
    // A phase that stopped before its job was made names the level of its command line.
    std::string strLevel;
    if (m_ptrArgs && (!m_ptrArgs->GetOption("f", strLevel).IsError() || !m_ptrArgs->GetOption("t", strLevel).IsError()))
        m_summary.ullBackupLevel = std::strtoull(strLevel.c_str(), nullptr, 10);
    if (!phase.ptrJob)
        return;
    m_summary.ullBackupLevel = phase.ptrJob->GetBackupType();
    m_summary.strResultsFolder = phase.ptrJob->GetWorkFolder();
    std::shared_ptr<CScanJobFileSystem> ptrFileSystemJob = std::dynamic_pointer_cast<CScanJobFileSystem>(phase.ptrJob);
    // An ad-hoc job backs up the paths named for it (or its index query's answer), not a level's scan.
    if (m_summary.strKind.empty() && ptrFileSystemJob && ptrFileSystemJob->IsAdHocJob())
        m_summary.strKind = "ad-hoc backup";
    m_summary.bWithoutReferenceTime = ptrFileSystemJob && IsFileSystemBackup(phase.jobType) &&
                                      phase.ptrJob->GetBackupType() != 1 && !ptrFileSystemJob->IsAdHocJob() &&
                                      !ptrFileSystemJob->WasReferenceTimeGiven();
    if (ptrFileSystemJob)
        m_summary.mountsNotScanned = ptrFileSystemJob->GetMountPathsNotScanned();
    for (const CPreviousStateNotUsed& notice : phase.ptrJob->GetPreviousStateNotUsed())
        m_summary.previousStateNotUsed.push_back(notice);
    if (!phase.ptrCallback)
        return;
    NoteDeleted(phase, m_summary.deleted);
    std::shared_ptr<IAnalyticsResults> ptrAnalytics = std::dynamic_pointer_cast<IAnalyticsResults>(phase.ptrCallback);
    if (ptrAnalytics && ptrAnalytics->GetSolrTransmitter())
        m_summary.kindCounts.emplace_back("documents sent",
                                          std::to_string((long long)ptrAnalytics->GetSolrTransmitter()->GetSentDocumentCount()));
    // An index backup describes one collect file per collection it listed (per node of a role
    // for a single-node index).
    std::shared_ptr<IIndexBackupResults> ptrIndex = std::dynamic_pointer_cast<IIndexBackupResults>(phase.ptrCallback);
    if (ptrIndex && ptrIndex->GetCollectFilesInfo())
        m_summary.kindCounts.emplace_back(phase.jobType == EScanJobType::eSolr ? "index nodes" : "collections",
                                          std::to_string((unsigned long long)ptrIndex->GetCollectFilesInfo()->GetCollectEntryCount()));
    // A job whose scan ran elsewhere counts the failures it reported itself.
    IOwnFailureReport::SOwnFailures own;
    std::shared_ptr<IOwnFailureReport> ptrProxyJob = std::dynamic_pointer_cast<IOwnFailureReport>(phase.ptrJob);
    if (ptrProxyJob && ptrProxyJob->GetOwnFailures(own))
    {
        m_summary.bFailuresKnown = true;
        m_summary.ullFailures = own.ullFailures;
        m_summary.ullFailureLines = own.ullListLines;
        m_summary.strFailureList = own.strList;
        m_summary.strScannedOn = own.strScannedOn;
        m_summary.contentNotRead = own.contentNotRead;
        return;
    }
    NoteFailures(*phase.ptrCallback, m_summary);
}

void CFileScan::NoteFailures(CScanJobCallback& callback, CScanPhaseSummary& summary)
{
    std::shared_ptr<CItemConsumer> ptrConsumer = callback.PeekScanFailureConsumer();
    if (!ptrConsumer)
        return;
    summary.bFailuresKnown = true;
    summary.ullFailures = ptrConsumer->getProcessedItemsCount();
    summary.ullFailureLines = summary.ullFailures;
    std::shared_ptr<CFileSystemScanFailureConsumer> ptrFailures =
        std::dynamic_pointer_cast<CFileSystemScanFailureConsumer>(ptrConsumer);
    if (ptrFailures)
        summary.firstFailureLines = ptrFailures->GetFirstLines();
    if (ptrFailures && ptrFailures->GetBackingWriter())
    {
        // Named only when the phase put it in place (see KeepWrittenFailureList).
        summary.strFailureList = ptrFailures->GetBackingWriter()->GetFileName();
        summary.ullFailureLines = ptrFailures->GetBackingWriter()->getProcessedItemsCount();
    }
}

