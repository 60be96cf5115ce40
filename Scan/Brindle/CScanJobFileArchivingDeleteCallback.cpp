/*
 * Supplies a delete job with its volume consumers and reads back what they did. For each volume
 * CreateArchivingResource builds a chain that ends in a delete consumer, and the job's guard is
 * shared by these consumers and the scan failure consumer. After the scan, GetScanStats closes the
 * consumers and adds up the job's delete logs, including those of earlier attempts, into a cache
 * that later calls reuse. Counts of checked, kept and failed files come from the live consumers
 * instead, and so cover this attempt. The guard has to be set before the volumes are made, because
 * each delete consumer receives it then.
 */
#include "Scan/Brindle/CScanJobFileArchivingDeleteCallback.h"

#include <cerrno>
#include <cstdlib>

#include "Base/CFileLineReader.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXString.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Base/auto_lock.h"
#include "Platform/JobManager/EvDebug.h"
#include "Platform/ScanEngine/CConsumerOutputHandler.h"
#include "Platform/ScanEngine/CFastFindFirstDeleteScanEngine.h"
#include "Platform/ScanEngine/CFindFirstItem.h"
#include "Platform/ScanEngine/CLinkChain.h"
#include "Platform/ScanEngine/CFindFirstScanEngine.h"
#include "Platform/ScanEngine/CItemConsumerChain.h"
#include "Platform/Services/StoreResults.h"
#include "Scan/Brindle/CArchiveDeleteConsumer.h"
#include "Scan/Brindle/CArchiveDeleteFailureConsumer.h"
#include "Scan/Brindle/CArchiveDeleteRecord.h"
#include "Scan/Brindle/CArchiveEvaluator.h"
#include "Scan/CScannerOptions.h"
#include "Scan/CSymLinkConsumer.h"
#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

namespace
{
// The dir-change and ancestor consumer of a delete volume.
class CDoNothingConsumer : public CItemConsumer
{
public:
    explicit CDoNothingConsumer(int64_t llId) : CItemConsumer(llId) {}
    // Success lets the scan go on; the item is dropped without a trace.
    CZuError Process(const CItemPtr&) override { return CZuError::Success(); }
};

// The evaluator of a volume whose archiving rules are all disabled.
class CEvaluatorNever : public CItemEvaluator
{
public:
    // With nothing selected nothing is deleted, yet the files still reach the delete consumer,
    // which counts them as checked. GetKeptCounts builds on that count.
    bool IsSelected(const CItemPtr&) override { return false; }
};
}  // namespace

// Serves as the key in GetKeptCounts for files of volumes whose evaluator keeps no reasons of its
// own.
const char* const CScanJobFileArchivingDeleteCallback::kKeptNothingToFree = "nothing to free on the volume";

CScanJobFileArchivingDeleteCallback::CScanJobFileArchivingDeleteCallback() {}

CScanJobFileArchivingDeleteCallback::~CScanJobFileArchivingDeleteCallback() {}

// Made once per callback, under the callback's lock; before the guard is set the plain one.
CZuError CScanJobFileArchivingDeleteCallback::GetScanFailureConsumer(std::shared_ptr<CItemConsumer>& ptrConsumer)
{
    {
        auto_lock guard(m_csOutputResources);
        // Without a guard nothing is stored, so a call that comes too early does not fix the
        // choice: the first call after the guard is set still makes the delete job's own consumer.
        if (!m_ptrScanFailureConsumer && m_ptrGuard)
        {
            bool bUserCentric = false;
            idUserCentricClientImpersonate.TryRead(GetOptionsBag(), bUserCentric);
            m_ptrScanFailureConsumer =
                MakeNoThrow<CArchiveDeleteFailureConsumer>(m_ptrFileNameFactory, m_ptrContentMapper, m_ptrGuard, bUserCentric);
            if (!m_ptrScanFailureConsumer)
                return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotEnoughMemory);
        }
    }
    return CScanFileSystemBrindleJobCallback::GetScanFailureConsumer(ptrConsumer);
}

std::string CScanJobFileArchivingDeleteCallback::AsString() const
{
    return CScanFileSystemBrindleJobCallback::AsString() + "/FileArchiving/Delete";
}

// Builds the chain from its end towards its head: the delete consumer first, then the link
// consumer if links are followed, then the selection links. An item passes through them in the
// opposite order, so the delete consumer sees what the others let through. The resource is filled
// in only at the end, and an error on the way leaves it untouched.
CZuError CScanJobFileArchivingDeleteCallback::CreateArchivingResource(const std::string& strVolume,
                                                                      const std::string& strLocalPath,
                                                                      const std::string& strVolumeId, int32_t nIndex,
                                                                      const CBagPtr& ptrBag, COutputResources& resource)
{
    // Has to pass before the bag is dereferenced below.
    CZuError error = CheckArchivingVolume(ptrBag, "archiver");
    if (error.IsError())
        return error;
    bool bRulesDisabled = false;
    idRulesDisabled.TryRead(*ptrBag, bRulesDisabled);

    std::shared_ptr<CItemConsumer> ptrDirChange = MakeNoThrow<CDoNothingConsumer>(0);
    if (!ptrDirChange)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    CItemEvaluatorPtr ptrEvaluator;
    if (!bRulesDisabled)
    {
        error = GetArchiveEvaluator(strVolume, ptrEvaluator);
        if (error.IsError())
            return error.Push(FXLOC);
    }
    else if (!(ptrEvaluator = MakeNoThrow<CEvaluatorNever>()))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);

    std::shared_ptr<CArchiveDeleteConsumer> ptrDelete = MakeNoThrow<CArchiveDeleteConsumer>(ptrEvaluator);
    if (!ptrDelete)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    // The volumes share one guard, so a record failure on one volume is visible to the others and
    // to GetRecordFailure.
    ptrDelete->SetGuard(m_ptrGuard);
    // Both ids start at 0, and that is what Initialize receives if the bag has no value for them.
    uint64_t ullRealmsetId = 0;
    int64_t llJobId = 0;
    idOptionsRealmsetId.TryRead(*ptrBag, ullRealmsetId);
    idJobID.TryRead(*ptrBag, llJobId);
    error = ptrDelete->Initialize((unsigned long)ullRealmsetId, (long long)llJobId);
    if (error.IsError())
        return error.Push(FXLOC, "CArchiveDeleteConsumer::Initialize failed");
    m_strDeleteLogPath = ptrDelete->GetDeleteLogFilePath();
    // The list gathers the logs of this attempt over all volumes, while the single path holds just
    // the latest. GetScanStats compares against the list to tell this attempt's logs from earlier
    // ones.
    m_listDeleteLogPaths.push_back(m_strDeleteLogPath);
    LOG(0, "File paths longer than 1024 characters are not supported, they will be ignored");

    // The links by which a backup of the subclient leaves items out, the backup's own: nothing is
    // deleted that the backup would not take.
    std::shared_ptr<CItemConsumer> ptrChain = ptrDelete;
    // Links are followed as the backup of the subclient follows them (the job turned it on then):
    // a link's target is scanned in a later pass, under its path without links.
    bool bFollowSymLink = false;
    idFollowSymLink.TryRead(*ptrBag, bFollowSymLink);
    if (bFollowSymLink)
    {
        // From here on the head of the chain is no longer the delete consumer, which is why
        // DeleteConsumers has to search for it.
        ptrChain = MakeNoThrow<CSymLinkConsumer>(this, ptrChain, 0);
        if (!ptrChain)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
        EnableSymLink();
    }
    // Takes the chain by reference, so the head stored as collect consumer below is the one this
    // call leaves behind.
    error = AddSelectionLinks(strLocalPath, ptrChain);
    if (error.IsError())
        return error.Push(FXLOC, "The selection links of volume [%s] cannot be made", strVolume.c_str());
    std::shared_ptr<CItemConsumer> ptrAncestors = MakeNoThrow<CDoNothingConsumer>(0);
    if (!ptrAncestors)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    resource.m_nIndex = nIndex;
    resource.m_strSourceVolume = strVolume;
    resource.m_strVolumeId = strVolumeId;
    resource.m_ptrDirChangeConsumer = ptrDirChange;
    resource.m_ptrCollectConsumer = ptrChain;
    resource.m_ptrAncestorConsumer = ptrAncestors;
    return CZuError::Success();
}

// Renames the target found by the base class so that its parent folders contain no links. If
// /a/link leads to /b, the target /a/link/f becomes /b/f. An error or an empty target from the
// base class is passed on unchanged.
CZuError CScanJobFileArchivingDeleteCallback::GetItemFromSymLink(const std::shared_ptr<CItem>& ptrLink,
                                                                std::shared_ptr<CItem>& ptrTarget)
{
    CZuError error = CScanFileSystemBrindleJobCallback::GetItemFromSymLink(ptrLink, ptrTarget);
    if (error.IsError() || !ptrTarget)
        return error;
    const std::string strTarget = ptrTarget->GetLocalFullyQualifiedItemName();
    const size_t nSlash = strTarget.rfind('/');
    // Leaves a target as it is when its source and local names differ, when it has no slash, or
    // when nothing follows the last slash. The root "/" is such a case: nSlash is 0 and the size
    // is 1.
    if (ptrTarget->GetSourceFullyQualifiedItemName() != strTarget || nSlash == std::string::npos || nSlash + 1 == strTarget.size())
        return CZuError::Success();
    // The removal opens every folder from "/" without following a link, so the folders that lead
    // to the target are named without links. The target itself is kept as named: when it is a
    // link again, the next pass follows it with the same rule of whose target it may lead to.
    const std::string strParent = nSlash == 0 ? std::string("/") : strTarget.substr(0, nSlash);
    // Given a null buffer, realpath allocates the result with malloc, hence free as the deleter.
    std::unique_ptr<char, void (*)(void*)> real(realpath(strParent.c_str(), nullptr), free);
    if (!real)
    {
        // Saved first, because destroying the target item may change errno. The target is cleared
        // so that the caller cannot go on with a path that was not resolved.
        const int nErr = errno;
        ptrTarget.reset();
        return FXErrorUtil::ErrorErrNo(FXLOC, nErr, "The folder [%s] of the target of symbolic link [%s] cannot be "
                                       "resolved; the link is not followed",
                                       strParent.c_str(), ptrLink->GetLocalFullyQualifiedItemName().c_str());
    }
    std::string strPath = real.get();
    // realpath ends its result with a slash only for the root. For the target /f the parent is "/"
    // and the path stays /f instead of becoming //f; for the parent /b the slash is added.
    if (strPath.back() != '/')
        strPath += '/';
    strPath += strTarget.substr(nSlash + 1);
    // The parent held no links, so the item of the base class already has the right name and is
    // kept.
    if (strPath == strTarget)
        return CZuError::Success();
    LOG(3, "Symbolic link [%s] leads to [%s], scanned as [%s]", ptrLink->GetLocalFullyQualifiedItemName().c_str(),
        strTarget.c_str(), strPath.c_str());
    FXFile::CFileData data(strPath, FXFile::CFileData::eSplitParentAndName);
    // The same entry by another name: the walk of it is held as the link's chain holds it.
    CLinkChain chain;
    // Read before the next statement replaces the target, as the old item's bag may go away with
    // it. The chain is written to the new item afterwards; otherwise the links walked so far would
    // be forgotten.
    const bool bChain = CLinkChain::ReadFrom(ptrTarget->GetItemBag(), chain);
    // The path goes in twice, since only targets whose source and local names agree get this far.
    ptrTarget = MakeNoThrow<CFindFirstItem>(ptrLink->GetWorkUnitBag(), strPath, strPath, data);
    if (!ptrTarget)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "Cannot allocate the item of [%s]", strPath.c_str());
    if (bChain)
        chain.WriteTo(*ptrTarget->GetItemBag());
    return CZuError::Success();
}

// Whatever the caller's list held is discarded, and the delete engine is placed ahead of the
// general find-first engine.
CZuError CScanJobFileArchivingDeleteCallback::GetScanEngineList(std::list<std::shared_ptr<CScanEngine>>& listEngines)
{
    listEngines.clear();
    listEngines.push_back(std::make_shared<CFastFindFirstDeleteScanEngine>());
    listEngines.push_back(std::make_shared<CFindFirstScanEngine>());
    return CZuError::Success();
}

std::shared_ptr<ISplitCollectFiles> CScanJobFileArchivingDeleteCallback::GetSplitCollectFileInterface()
{
    LOG(0, "Collect file splitting is not required");
    return nullptr;
}

std::shared_ptr<IPostProcessResultFolder> CScanJobFileArchivingDeleteCallback::GetPostProcessResultFolderInterface()
{
    LOG(0, "Job results folder processing not required");
    return nullptr;
}

CZuError CScanJobFileArchivingDeleteCallback::Compact()
{
    LOG(0, "No collect file compaction required");
    return CZuError::Success();
}

// Cleanup of the job stores this answer before it runs the base cleanup.
CZuError CScanJobFileArchivingDeleteCallback::ShouldCompleteInScan(bool& bComplete)
{
    bComplete = true;
    LOG(0, "Completing job in scan");
    return CZuError::Success();
}

CZuError CScanJobFileArchivingDeleteCallback::CreateMountConfigFile()
{
    LOG(0, "No need to create mount config file");
    return CZuError::Success();
}

// Answers success so that the volume is accepted although no driver watches it.
CZuError CScanJobFileArchivingDeleteCallback::StartWatchingVolume(const std::string& strVolume)
{
    LOG(0, "Not adding FS [%s] to monitored list, driver not required for delete job", strVolume.c_str());
    return CZuError::Success();
}

bool CScanJobFileArchivingDeleteCallback::SupportPostProcessDirChangeInterface() const { return false; }

// Collects the consumers afresh at each call, in the order of the output resources. A resource
// without a delete consumer is logged and left out, so the result can be shorter than the resource
// list.
std::list<std::shared_ptr<CArchiveDeleteConsumer>> CScanJobFileArchivingDeleteCallback::DeleteConsumers() const
{
    std::list<std::shared_ptr<CArchiveDeleteConsumer>> consumers;
    for (const COutputResources& resources : m_listOutputResources)
    {
        // Searches from the head of the chain, because link and selection consumers may stand in
        // front of the delete consumer.
        std::shared_ptr<CArchiveDeleteConsumer> ptrDelete =
            getItemConsumerInstanceOf<CArchiveDeleteConsumer>(resources.m_ptrCollectConsumer);
        if (ptrDelete)
            consumers.push_back(ptrDelete);
        else
            LOG(0, "ArchiveDelete consumer not found at index=[%d] for volume [%s]", resources.m_nIndex,
                resources.m_strSourceVolume.c_str());
    }
    return consumers;
}

// A path is listed as soon as its consumer was initialized, even if building the rest of that
// volume's chain failed afterwards.
std::list<std::string> CScanJobFileArchivingDeleteCallback::GetDeleteLogPaths() const { return m_listDeleteLogPaths; }

// Reports no error: when the options or their bag cannot be had, both ids are 0.
void CScanJobFileArchivingDeleteCallback::JobIds(uint64_t& ullRealmsetId, int64_t& llJobId)
{
    ullRealmsetId = 0;
    llJobId = 0;
    std::shared_ptr<CScannerOptions> ptrOptions;
    if (!GetScannerOptionsInstance(ptrOptions).IsError() && ptrOptions && ptrOptions->GetConfigurationBag())
    {
        idOptionsRealmsetId.TryRead(*ptrOptions->GetConfigurationBag(), ullRealmsetId);
        idJobID.TryRead(*ptrOptions->GetConfigurationBag(), llJobId);
    }
}

// Built from the same ids and arguments as the folder in GetScanStats, so the job settles earlier
// attempts in the very folder whose logs are later totalled.
std::string CScanJobFileArchivingDeleteCallback::GetJobRecordFolder()
{
    uint64_t ullRealmsetId = 0;
    int64_t llJobId = 0;
    JobIds(ullRealmsetId, llJobId);
    return StoreResults(uint32_t(ullRealmsetId), llJobId, true).GetFolder();
}

// Without a guard there is no cause to report, so a job that stopped before its preparation was
// complete gets success here.
CZuError CScanJobFileArchivingDeleteCallback::GetRecordFailure() const
{
    return m_ptrGuard ? m_ptrGuard->GetCause() : CZuError::Success();
}

long long CScanJobFileArchivingDeleteCallback::GetCheckedFiles() const
{
    long long llChecked = 0;
    for (const std::shared_ptr<CArchiveDeleteConsumer>& ptrDelete : DeleteConsumers())
        llChecked += ptrDelete->GetCheckedFiles();
    return llChecked;
}

long long CScanJobFileArchivingDeleteCallback::GetFailedRemovals() const
{
    long long llFailed = 0;
    for (const std::shared_ptr<CArchiveDeleteConsumer>& ptrDelete : DeleteConsumers())
        llFailed += ptrDelete->GetFailedRemovals();
    return llFailed;
}

// First in the order of the volumes, which need not be the earliest failure in time.
std::string CScanJobFileArchivingDeleteCallback::GetFirstRemovalFailure() const
{
    for (const std::shared_ptr<CArchiveDeleteConsumer>& ptrDelete : DeleteConsumers())
    {
        const std::string strFailure = ptrDelete->GetFirstFailure();
        if (!strFailure.empty())
            return strFailure;
    }
    return std::string();
}

// Adds up two sources per volume: the reasons for which the evaluator did not select a file, and
// those for which the delete consumer kept one. Equal reasons from different volumes are summed
// under one key.
std::map<std::string, int64_t> CScanJobFileArchivingDeleteCallback::GetKeptCounts() const
{
    std::map<std::string, int64_t> counts;
    for (const std::shared_ptr<CArchiveDeleteConsumer>& ptrDelete : DeleteConsumers())
    {
        std::shared_ptr<CArchiveEvaluator> ptrEvaluator =
            std::dynamic_pointer_cast<CArchiveEvaluator>(ptrDelete->GetEvaluator());
        if (ptrEvaluator)
            ptrEvaluator->GetKeptCounts().AddTo(counts);
        else if (ptrDelete->GetCheckedFiles() > 0)
            counts[kKeptNothingToFree] += ptrDelete->GetCheckedFiles();
        for (const auto& reason : ptrDelete->GetKeptCounts())
            counts[reason.first] += reason.second;
    }
    return counts;
}

// On the first run the item, size and deleted counts are added to what the caller passes in, so
// the caller has to start them at 0, as GetStats does. Once the cache is filled, the same
// parameters are overwritten from it.
CZuError CScanJobFileArchivingDeleteCallback::GetScanStats(int& nResources, int& nCollectFiles, long long& llItems,
                                                           unsigned long long& ullDataSize, unsigned long long& ullFolders,
                                                           long long& llDeletedItems)
{
    const int nCount = int(m_listOutputResources.size());
    // The cached numbers are those of the first successful run; deletions made after it would not
    // show. The totals should therefore be asked for when the scan is over.
    if (m_ptrStatsCache)
    {
        nResources = nCount + 1;
        nCollectFiles = m_ptrStatsCache->nCollectFiles;
        llItems = m_ptrStatsCache->llFilesFound;
        ullDataSize = m_ptrStatsCache->ullTotalDataSize;
        ullFolders = 0;
        llDeletedItems = m_ptrStatsCache->llFilesDeleted;
        LOG(0, "[cached] Total collect files=[%d], total files found = [%lld], total files to deleted = [%lld], total "
               "deleted size = [%llu]",
            nCollectFiles, llItems, llDeletedItems, (unsigned long long)m_ptrStatsCache->ullDeletedDataSize);
        return CZuError::Success();
    }
    // The logs are closed before they are read below. An error is not returned here because the
    // guard holds its cause, which the job's Cleanup asks for after the totals.
    for (const std::shared_ptr<CArchiveDeleteConsumer>& ptrDelete : DeleteConsumers())
        FXErrorUtil::Ignore(ptrDelete->Close(), FXLOC,
                            "a record that cannot be closed stops the job's guard with its cause");
    EvDebug::debugBreak("FindDeleteLogs");

    // The job's own delete logs, of this attempt and of earlier ones; no other file of the folder
    // is one of them.
    uint64_t ullRealmsetId = 0;
    int64_t llJobId = 0;
    JobIds(ullRealmsetId, llJobId);
    const std::string strFolder = StoreResults(uint32_t(ullRealmsetId), llJobId, true).GetFolder();
    LOG(0, "looking for pattern [backup_%lld_*.log] deleted logs under %s", (long long)llJobId, strFolder.c_str());
    std::list<std::string> listLogs;
    CZuError error = CArchiveDeleteRecord::DeleteLogsOf(strFolder, llJobId, listLogs);
    if (error.IsError())
        return error.Push(FXLOC, "Directory::open(%s) failed, error=%s", strFolder.c_str(),
                          error.AsString(eErrorOutputText).c_str());
    unsigned long long ullDeletedData = 0;
    long long llDeletedEarlier = 0;
    int nLogs = 0;
    for (const std::string& strPath : listLogs)
    {
        // Fresh counters for each log: if reading breaks off halfway, the lines counted so far are
        // thrown away with them and the totals do not take in part of a file.
        long long llFound = 0;
        long long llDeleted = 0;
        unsigned long long ullSize = 0;
        unsigned long long ullDeletedSize = 0;
        error = GetStatsFromCollectFile(strPath, llFound, llDeleted, ullSize, ullDeletedSize);
        if (error.IsError())
        {
            // A log that vanished after the listing is skipped silently, other errors are logged.
            // Neither stops the totals, which then lack that log.
            if (!FXErrorUtil::IsErrNo(error, ENOENT))
                LOG(0, "%s", error.AsString().c_str());
            continue;
        }
        LOG(3, "File[%s] NumFiles=[%lld], NumFilesToDelete=[%lld], TotalDataSize=[%llu], TotalDeletedDataSize=[%llu]",
            strPath.c_str(), llFound, llDeleted, ullSize, ullDeletedSize);
        ++nLogs;
        llItems += llFound;
        ullDataSize += ullSize;
        llDeletedItems += llDeleted;
        ullDeletedData += ullDeletedSize;
        // Own logs are recognised by their exact path. With 5 deletions in a log of this attempt
        // and 3 in an older one, the total is 8 and the earlier share is 3.
        bool bThisAttempt = false;
        for (const std::string& strOwn : m_listDeleteLogPaths)
            bThisAttempt = bThisAttempt || strOwn == strPath;
        if (!bThisAttempt)
            llDeletedEarlier += llDeleted;
    }
    LOG(0, "Done reading %s", strFolder.c_str());
    CScanStatsCachePtr ptrCache = MakeNoThrow<CScanStatsCache>();
    if (!ptrCache)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    // These counts follow the volumes and not the logs. With 2 volumes and 4 logs over two
    // attempts, nResources is 3, nCollectFiles is 2 and nDeleteLogs is 4.
    nResources = nCount + 1;
    nCollectFiles = nCount;
    ullFolders = 0;
    ptrCache->nCollectFiles = nCount;
    ptrCache->llFilesFound = llItems;
    ptrCache->ullTotalDataSize = ullDataSize;
    ptrCache->llFilesDeleted = llDeletedItems;
    ptrCache->ullDeletedDataSize = ullDeletedData;
    ptrCache->llDeletedEarlier = llDeletedEarlier;
    ptrCache->nDeleteLogs = nLogs;
    ptrCache->strDeleteLogFolder = strFolder;
    // Set only when all numbers are in place; after an error the cache stays empty and the next
    // GetStats reads the logs again.
    m_ptrStatsCache = ptrCache;
    LOG(0, "Total collect files=[%d], total files found = [%lld], total files to deleted = [%lld], total deleted size = "
           "[%llu]",
        nCollectFiles, llItems, llDeletedItems, ullDeletedData);
    return CZuError::Success();
}

// Adds to the counters it is given and leaves zeroing them to the caller. After an error they may
// already contain the lines read up to that point.
CZuError CScanJobFileArchivingDeleteCallback::GetStatsFromCollectFile(const std::string& strPath, long long& llFilesFound,
                                                                      long long& llFilesDeleted, unsigned long long& ullDataSize,
                                                                      unsigned long long& ullDeletedDataSize)
{
    LOG(3, "Processing collect file %s", strPath.c_str());
    CFileLineReader reader;
    CZuError error = reader.Open(strPath, FXFile::eReadCollectFile);
    if (error.IsError())
    {
        // Splits a failed open in two: a file that exists gives a general failure with the cause
        // attached, a missing one gives ENOENT, which GetScanStats looks for.
        if (FXPath::DoesPathExist(strPath))
            return FXErrorUtil::ErrorWin32CausedBy(FXLOC, FXWin32::kFunctionFailed, error, "open(%s) failed", strPath.c_str());
        return FXErrorUtil::ErrorErrNo(FXLOC, ENOENT, "%s doesnt exist", strPath.c_str());
    }
    std::string strLine;
    while (reader.Next(strLine))
    {
        if (strLine.empty())
            continue;
        const std::vector<std::string> fields = FXString::Split(strLine, "|");
        // A line that does not have three fields, such as one cut short, is ignored and does not
        // fail the file.
        if (fields.size() != 3)
        {
            LOG(5, "Ignoring invalid collect line [%s], number of token expected=[3], number of tokens found=[%ld]",
                strLine.c_str(), (long)fields.size());
            continue;
        }
        // Text that does not begin with a number yields 0, so such a line still counts as a file
        // but adds no size.
        const unsigned long long ullSize = strtoull(fields[1].c_str(), nullptr, 10);
        ++llFilesFound;
        ullDataSize += ullSize;
        // The third field is the result, and "0" stands for a deleted file. The line "x|4096|0"
        // adds 1 file and 4096 bytes to both the found and the deleted counts; "x|512|13" adds to
        // the found counts alone.
        if (fields[2] == "0")
        {
            ++llFilesDeleted;
            ullDeletedDataSize += ullSize;
        }
    }
    // Next ends the loop at the end of the file and on a read error alike, so this test is what
    // keeps a broken read from passing as a complete log.
    if (reader.Failed())
        return FXErrorUtil::ErrorWin32CausedBy(FXLOC, FXWin32::kFunctionFailed, FXErrorUtil::ErrorErrNo(FXLOC, reader.ReadErrNo()),
                                               "read(%s) failed", strPath.c_str());
    return CZuError::Success();
}

// Fills the cache on the first call and hands out the shared object, not a copy. The locals exist
// to satisfy GetScanStats and start at 0 because it adds to them; their values are dropped, as the
// cache holds the result.
CZuError CScanJobFileArchivingDeleteCallback::GetStats(CScanStatsCachePtr& ptrStats)
{
    if (!m_ptrStatsCache)
    {
        int nResources = 0;
        int nCollectFiles = 0;
        long long llItems = 0;
        unsigned long long ullDataSize = 0;
        unsigned long long ullFolders = 0;
        long long llDeleted = 0;
        CZuError error = GetScanStats(nResources, nCollectFiles, llItems, ullDataSize, ullFolders, llDeleted);
        if (error.IsError())
            return error.Push(FXLOC, "GetScanStats failed");
    }
    ptrStats = m_ptrStatsCache;
    return CZuError::Success();
}
