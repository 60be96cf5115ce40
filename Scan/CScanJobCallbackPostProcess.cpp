// CScanJobCallback: the post-processing steps handed to the job's cleanup, the deleted-items
// collect file, the statistics over the output resources and the completion decision.
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Base/auto_lock.h"
#include "Platform/ScanEngine/CItemConsumerChain.h"
#include "Scan/CBackupOutConsumer.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/CFileSystemScanFailureConsumer.h"
#include "Scan/CIncrFlatCollectFile.h"
#include "Scan/CPostProcessDirChange.h"
#include "Scan/CPostProcessingOptions.h"
#include "Scan/CProcessFailedFiles.h"
#include "Scan/CProcessFailedFilesFromIndex.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/IncrementalDirChange.h"
#include "Scan/SXScannerConfigurationBagId.h"

namespace
{
// Marks the deleted-items group in m_listOutputResources. GetDeletedItemsCollectFile finds the
// group by this name and GetScanStats uses it to keep deletions out of the backup totals, so both
// must compare against the same text.
const char* const kDeletedItemsVolume = "DeletedItems";
}  // namespace

// Creates the options on the first call and hands out that same object afterwards, so a stream
// count changed in the options bag later has no effect here. The count stays 0 if the bag yields
// no value. When allocation fails the caller's pointer is cleared, so no stale object is left
// beside the error.
CZuError CScanJobCallback::GetPostProcessingOptionsInstance(std::shared_ptr<CPostProcessingOptions>& ptrOptions)
{
    if (!m_ptrPostProcessingOptions)
    {
        int32_t nStreams = 0;
        SXScannerConfigurationBagId::idNumStreams.TryRead(GetOptionsBag(), nStreams);
        m_ptrPostProcessingOptions = MakeNoThrow<CPostProcessingOptions>(nStreams);
        if (!m_ptrPostProcessingOptions)
        {
            ptrOptions.reset();
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "Failed to allocate the post-processing options");
        }
    }
    ptrOptions = m_ptrPostProcessingOptions;
    return CZuError::Success();
}

std::shared_ptr<IPostProcessCollectFiles> CScanJobCallback::GetPostProcessCollectFilesInterface()
{
    return std::shared_ptr<IPostProcessCollectFiles>();
}

// Gathers the inputs of the dir-change step: the deleted-items file, the two images to compare
// with, the ancestor consumer and a temporary path. The result is null when the job does not
// support the step or when the allocation fails, so the caller must test it.
std::shared_ptr<IPostProcessDirChange> CScanJobCallback::GetPostProcessDirChangeInterface()
{
    if (!SupportPostProcessDirChangeInterface())
        return std::shared_ptr<IPostProcessDirChange>();

    bool bIncrImageMode = false;
    SXScannerConfigurationBagId::idIncrImageMode.TryRead(GetOptionsBag(), bIncrImageMode);

    std::shared_ptr<CIncrFlatCollectFile> ptrDeletedItems;
    // The call below may add an output group to the job, so level 1 outside incremental image mode
    // skips it altogether and the step receives a null deleted-items file.
    if (m_uBackupLevel != 1 || bIncrImageMode)
    {
        CZuError error = GetDeletedItemsCollectFile(ptrDeletedItems);
        if (error.IsError())
            LOG(-1, "No deleted-items collect file for the dir-change post-processing: %s", error.AsString().c_str());
    }

    // New and deleted items can be looked for against different images, hence two paths. At level
    // 4 with reference image R and previous image P, new items use R and deleted items use P; with
    // P empty, both use R.
    std::string strNewItemsPath = m_strReferenceDirChangePath;
    std::string strDeletedItemsPath = m_strReferenceDirChangePath;
    if (m_uBackupLevel == 4)
    {
        if (!m_strPreviousJobDirChangePath.empty())
        {
            strDeletedItemsPath = m_strPreviousJobDirChangePath;
        }
        else
        {
            // Without the previous job's image the deleted items are still found against the
            // reference image (the last full job's), never silently skipped.
            LOG(-1, "No dir change of the previous job; deleted items are found against the reference dir change [%s]",
                m_strReferenceDirChangePath.c_str());
        }
    }
    else if (!m_bNoEarlierDirChange && !FXPath::DoesPathExist(m_strReferenceDirChangePath) && m_ptrFileNameFactory)
    {
        // Levels other than 4 come here when the reference image is missing on disk and
        // m_bNoEarlierDirChange is not set. Both comparisons then move to the factory's
        // consolidated image 1; without a factory the reference path is kept as it is.
        strNewItemsPath = m_ptrFileNameFactory->ConsolidatedDirChange(1);
        strDeletedItemsPath = strNewItemsPath;
    }

    std::shared_ptr<CFlatCollectFileWithAncestors> ptrAncestors = GetAncestorConsumer();
    const std::string strTempPath = m_ptrFileNameFactory ? m_ptrFileNameFactory->ConsolidatedDirChangeTemp() : std::string();
    return MakeNoThrow<CPostProcessDirChange>(m_listOutputResources, m_uBackupLevel, m_llReferenceTime, ptrAncestors,
                                              ptrDeletedItems, strTempPath, strDeletedItemsPath, strNewItemsPath,
                                              bIncrImageMode);
}

// Finds the deleted-items group or creates it. The lock is held from the search to the insertion,
// so two callers cannot both miss the group and add it twice. Success does not promise a file: see
// the branch for a group without a usable consumer.
CZuError CScanJobCallback::GetDeletedItemsCollectFile(std::shared_ptr<CIncrFlatCollectFile>& ptrCollectFile)
{
    auto_lock guard(m_csOutputResources);
    for (const COutputResources& resource : m_listOutputResources)
    {
        if (resource.m_strSourceVolume != kDeletedItemsVolume)
            continue;
        ptrCollectFile = getItemConsumerInstanceOf<CIncrFlatCollectFile>(resource.m_ptrCollectConsumer);
        if (!ptrCollectFile)
        {
            // The group exists but its consumer is not a CIncrFlatCollectFile. The caller gets
            // success with a null pointer and has to check for it.
            LOG(0, "deleted items collect file is not initialized");
            return CZuError::Success();
        }
        if (!ptrCollectFile->IsOpen())
        {
            // The group already has its file from an earlier call, so it is reopened for
            // appending; mode "w", used for a new file further down, would discard the entries
            // written so far.
            CZuError error = ptrCollectFile->Open("a");
            if (error.IsError())
                return error.Push(FXLOC);
        }
        return CZuError::Success();
    }

    if (!m_ptrFileNameFactory)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "FileNameFactory not provided by %s", AsString().c_str());

    // The index is only tried here and becomes the job's count once the file is open. With a count
    // of 3 the file gets index 4; if the open fails the count stays 3 and the next attempt uses 4
    // again.
    const int32_t nIndex = m_nOutputResourcesCount + 1;
    std::shared_ptr<CIncrFlatCollectFile> ptrNew =
        MakeNoThrow<CIncrFlatCollectFile>(0, m_ptrFileNameFactory->WorkUnitCollect(nIndex), "w");
    if (!ptrNew)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "Failed to allocate the deleted items collect file");
    // The constructor opens the file but cannot return an error, so the outcome is asked for
    // separately before the group is registered.
    CZuError error = ptrNew->GetOpenError();
    if (error.IsError())
        return error.Push(FXLOC, "Cannot open the deleted items collect file [%s]", ptrNew->GetFileName().c_str());
    m_nOutputResourcesCount = nIndex;

    COutputResources resource;
    resource.m_nIndex = nIndex;
    resource.m_strSourceVolume = kDeletedItemsVolume;
    // "DeletedItems" names no volume, so the look-up finds no id; the group takes its name as id.
    // No real volume has this id, so steps that look groups up by volume id never pick this one.
    CZuError idError = FXPath::QDGetVolumeUniqueId(kDeletedItemsVolume, resource.m_strVolumeId);
    if (idError.IsError() || resource.m_strVolumeId.empty())
        resource.m_strVolumeId = kDeletedItemsVolume;
    resource.m_ptrCollectConsumer = ptrNew;
    LOG(5, "Adding output resource at index %d for volume[DeletedItems] ID[%s]", nIndex, resource.m_strVolumeId.c_str());
    // Added last, so none of the error returns above leaves a half-filled group in the list. The
    // group and the caller share ownership of the file.
    m_listOutputResources.push_back(resource);
    ptrCollectFile = ptrNew;
    return CZuError::Success();
}

std::shared_ptr<ISplitCollectFiles> CScanJobCallback::GetSplitCollectFileInterface()
{
    return std::shared_ptr<ISplitCollectFiles>();
}

std::shared_ptr<IPostProcessResultFolder> CScanJobCallback::GetPostProcessResultFolderInterface()
{
    return std::shared_ptr<IPostProcessResultFolder>();
}

std::shared_ptr<IPostProcessConsumerInterface> CScanJobCallback::GetPostProcessConsumerInterface()
{
    return std::shared_ptr<IPostProcessConsumerInterface>();
}

// Each call builds a new object, and the result is null when the allocation fails.
std::shared_ptr<IProcessContentFile> CScanJobCallback::GetProcessFailedFiles()
{
    return MakeNoThrow<CProcessFailedFiles>();
}

std::shared_ptr<IProcessContentFile> CScanJobCallback::GetProcessCommitFiles()
{
    return std::shared_ptr<IProcessContentFile>();
}

std::shared_ptr<CProcessMigrationAssistantContent> CScanJobCallback::GetProcessMigrationAssistantContent()
{
    return std::shared_ptr<CProcessMigrationAssistantContent>();
}

std::shared_ptr<CProcessFailedFilesFromIndex> CScanJobCallback::GetProcessFailedFilesFromIndex()
{
    return MakeNoThrow<CProcessFailedFilesFromIndex>();
}

std::shared_ptr<CFlatCollectFileWithAncestors> CScanJobCallback::GetAncestorConsumer()
{
    return std::shared_ptr<CFlatCollectFileWithAncestors>();
}

// Totals the collect files over the output groups. Take three groups: one with 10 items, one with
// none, and the deleted-items group with 4. The result is nResources 3, nCollectFiles 2, llItems
// 10 and llDeletedItems 4, with data size and folders taken from the first group alone.
CZuError CScanJobCallback::GetScanStats(int& nResources, int& nCollectFiles, long long& llItems,
                                        unsigned long long& ullDataSize, unsigned long long& ullFolders,
                                        long long& llDeletedItems)
{
    nResources = int(m_listOutputResources.size());
    nCollectFiles = 0;
    llItems = 0;
    ullDataSize = 0;
    ullFolders = 0;
    llDeletedItems = 0;
    for (const COutputResources& resource : m_listOutputResources)
    {
        LOG(7, "Output resource [%d] SourceVolumePath=[%s], ptrCollect=[0x%p]", resource.m_nIndex,
            resource.m_strSourceVolume.c_str(), (void*)resource.m_ptrCollectConsumer.get());
        std::shared_ptr<CFlatCollectFile> ptrCollect =
            getItemConsumerInstanceOf<CFlatCollectFile>(resource.m_ptrCollectConsumer);
        if (!ptrCollect)
            continue;
        const long long llCount = (long long)ptrCollect->getProcessedItemsCount();
        const unsigned long long ullFolderCount = ptrCollect->getTotalFolderCount();
        const bool bDeletedItems = resource.m_strSourceVolume == kDeletedItemsVolume;
        if (bDeletedItems)
            llDeletedItems += llCount;
        // An empty collect file is no work for the backup, so it must not raise nCollectFiles,
        // which GetNumStreams uses as its upper limit.
        if (llCount <= 0)
            continue;
        if (bDeletedItems)
        {
            LOG(4, "skipping deleted item in stats");
            // The deleted-items file still counts as a collect file, since it has to be processed
            // like the others, but its entries carry no data to back up and stay out of the item,
            // size and folder totals.
            ++nCollectFiles;
            continue;
        }
        ++nCollectFiles;
        ullDataSize += ptrCollect->getTotalDataSize();
        llItems += llCount;
        ullFolders += ullFolderCount;
        LOG(7, "Total Collect Files=[%d], Total Data Size=[%llu], Total items to Backup=[%lld], Total Folder to backup=[%lld]",
            nCollectFiles, ullDataSize, llItems, (long long)ullFolders);
    }
    LOG(7,
        "Next Collect Number=[%d], Total Collect Files=[%d], Total Data Size=[%llu], Total items to Backup=[%lld], Total "
        "Folder to backup=[%lld]",
        nResources, nCollectFiles, ullDataSize, llItems, (long long)ullFolders);
    return CZuError::Success();
}

// Goes through the overridable GetScanStats, so a derived class that supplies its own figures also
// changes what GetNumStreams and ShouldCompleteInScan of this class work with.
CZuError CScanJobCallback::CollectScanStats(ScanStats& stats)
{
    return GetScanStats(stats.nResources, stats.nCollectFiles, stats.llItems, stats.ullDataSize, stats.ullFolders,
                        stats.llDeletedItems);
}

// Limits the configured streams to the number of non-empty collect files: 4 configured with 2
// files gives 2, 4 with 7 files gives 4, and no files gives 0. If the statistics fail, the
// configured number is returned without the limit.
int CScanJobCallback::GetNumStreams()
{
    int32_t nStreams = 1;
    if (m_ptrScannerOptions)
        SXScannerConfigurationBagId::idNumStreams.TryRead(GetOptionsBag(), nStreams);
    ScanStats stats;
    CZuError error = CollectScanStats(stats);
    if (error.IsError())
    {
        LOG(-1, "GetScanStats failed. Using default number of streams configured in subclient");
        return nStreams;
    }
    return nStreams < stats.nCollectFiles ? nStreams : stats.nCollectFiles;
}

// Decides whether the job can end without a backup phase. The answer is set to false first, so an
// error or an early return leaves the job going on.
CZuError CScanJobCallback::ShouldCompleteInScan(bool& bComplete)
{
    bComplete = false;
    ScanStats stats;
    CZuError error = CollectScanStats(stats);
    if (error.IsError())
        return error.Push(FXLOC);
    // Deletions alone are enough to go on: 0 items with 3 deletions still needs the backup phase
    // to record them.
    if (stats.llItems != 0 || stats.llDeletedItems != 0)
        return CZuError::Success();
    // Items that failed were not collected either: such a job must not end in the scan phase as a
    // success, which would move the reference time past files never backed up.
    const uint64_t ullFailures = m_ptrScanFailureConsumer ? m_ptrScanFailureConsumer->getProcessedItemsCount() : 0;
    if (ullFailures != 0)
    {
        LOG(0, "No items to back up, but %llu items failed in the scan; the job goes on to the backup phase",
            (unsigned long long)ullFailures);
        return CZuError::Success();
    }
    bComplete = true;
    return CZuError::Success();
}

// Flushes the groups whose dir-change consumer is an IncrementalDirChange; the cast gives null for
// a missing or different consumer. The first error ends the loop, leaving later groups unflushed.
CZuError CScanJobCallback::FlushBuffer()
{
    for (const COutputResources& resource : m_listOutputResources)
    {
        std::shared_ptr<IncrementalDirChange> ptrDirChange =
            std::dynamic_pointer_cast<IncrementalDirChange>(resource.m_ptrDirChangeConsumer);
        if (!ptrDirChange)
            continue;
        CZuError error = ptrDirChange->FlushBuffer();
        if (error.IsError())
            return error.Push(FXLOC);
    }
    return CZuError::Success();
}

// Keeps the first failure and drops later ones, because FlushFailureBuffer needs just one to fail
// the job.
void CScanJobCallback::NoteUnrecordedFailure(const CZuError& error)
{
    auto_lock guard(m_mtxUnrecordedFailure);
    if (!m_unrecordedFailure.IsError())
        m_unrecordedFailure = error;
}

// Closes the list before looking at any error, so the writer is closed on the failing paths too.
// Errors are then reported in a fixed order: an unrecorded item, a failed open, a failed close.
CZuError CScanJobCallback::FlushFailureBuffer()
{
    // The scan-failure list is read by the backup phase: a list that could not be written whole
    // (a failed write sticks to its writer and comes back from the close, a list that never
    // opened has nothing) fails the job, and so does a failed item the list never received.
    std::shared_ptr<CBackupOutConsumer> ptrWriter =
        m_ptrScanFailureConsumer ? m_ptrScanFailureConsumer->GetBackingWriter() : nullptr;
    // Put in place with the job's other work files once the cleanup's steps are done.
    CZuError error = ptrWriter ? ptrWriter->CloseWithJobFiles() : CZuError::Success();
    // Copied under the lock, so that building the message and returning happen after it is
    // released.
    CZuError unrecorded;
    {
        auto_lock guard(m_mtxUnrecordedFailure);
        unrecorded = m_unrecordedFailure;
    }
    if (unrecorded.IsError())
        return unrecorded.Push(FXLOC, "A failed item could not be put on the scan failures");
    if (ptrWriter && ptrWriter->GetOpenError().IsError())
        return CZuError(ptrWriter->GetOpenError())
            .Push(FXLOC, "Failed to write the scan failures [%s]", ptrWriter->GetFileName().c_str());
    // An error here can only come from the close, which ran only with a writer present, so
    // ptrWriter is not null.
    if (error.IsError())
        return error.Push(FXLOC, "Failed to write the scan failures [%s]", ptrWriter->GetFileName().c_str());
    return CZuError::Success();
}

std::shared_ptr<IDirChange> CScanJobCallback::GetPreviousDirChangeInterface()
{
    return m_ptrPreviousDirChange;
}

// Drops this callback's reference only; a caller still holding the pointer from
// GetPreviousDirChangeInterface keeps the object alive.
void CScanJobCallback::CleanupPreviousDirChangeInterface()
{
    m_ptrPreviousDirChange.reset();
}
