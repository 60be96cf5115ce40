// CScanFileSystemBrindleJobCallback: the per-volume archiving chain. Every volume gets one output
// resource (collect file, StubCollect file, dir change, ancestors, evaluators, pruner) the first
// time the scan asks for it; later requests get a new handler over the same chain. The whole call
// holds the output-resources lock, so chains are built one at a time.
//
// Links, innermost first: CArchiveItemConsumer (head), extent-level backup, AppleDouble
// ("SC:AppleDouble"), symbolic links ("SC:FollowSymLink"), long paths ("ProcessLongPaths",
// default false here), then the backup's selection links (AddSelectionLinks: back-up-after-date,
// forced full paths, raw devices, ad hoc, skip-file-system, user-centric skip).

#include <cerrno>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Base/auto_lock.h"
#include "Platform/ScanEngine/CConsumerOutputHandler.h"
#include "Platform/ScanEngine/CFlatCollectFileWithAncestors.h"
#include "Platform/ScanEngine/CItemConsumerChain.h"
#include "Scan/Brindle/CArchiveItemConsumer.h"
#include "Scan/Brindle/CArchiveStubPruningRecord.h"
#include "Scan/Brindle/CEvaluatorNever.h"
#include "Scan/Brindle/CNeverConsumer.h"
#include "Scan/Brindle/CScanFileSystemBrindleJobCallback.h"
#include "Scan/Brindle/CSkipDirChangeConsumer.h"
#include "Scan/Brindle/CStubCandidateConsumer.h"
#include "Scan/Brindle/CStubPruningConsumer.h"
#include "Scan/CBackupJobTypeEvaluator.h"
#include "Scan/CLongPathConsumer.h"
#include "Scan/CScannerOptions.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Unix/Brindle/CStubEvaluator_UNIX.h"
#include "Scan/Unix/Brindle/CUnixFileNameFactoryBrindle.h"

using namespace SXScannerConfigurationBagId;

// Turns a volume name into a handler whose items run through that volume's archiving chain.
// GetOutputHandler takes the lock, resolves the name to a local path and an id, looks the id up in
// m_listOutputResources, and on a miss has CreateArchivingResource open the files, gather the
// evaluators and wrap the links round the head. CreatePruner is reached from there, so the pruning
// record and settled flag that the volumes share change under that same lock. FinishStubPruning
// takes the lock again to close the record, so it has to come after the pruners' last use of it.
std::string CScanFileSystemBrindleJobCallback::ArchivingVolumeId(const std::string& strLocalPath)
{
    std::string strVolumeId;
    CZuError error = FXPath::QDGetVolumeUniqueId(strLocalPath, strVolumeId);
    if (error.IsError())
    {
        LOG(-1, "The volume id of [%s] cannot be read; the volume is named by its path: %s", strLocalPath.c_str(),
            error.AsString().c_str());
        // Drops whatever the failed call may have left in the string, so that the test below falls
        // back to the path.
        strVolumeId.clear();
    }
    // Also catches a call that succeeds with an empty id. Without this, all volumes lacking an id
    // would compare equal and share one chain. With it, /data becomes "path:/data", and the prefix
    // keeps such names apart from real ids.
    if (strVolumeId.empty())
        strVolumeId = "path:" + strLocalPath;
    return strVolumeId;
}

// The id, not the volume name, is the key for finding a chain again: two names whose local paths
// give the same unique id end up on the same output resource.
void CScanFileSystemBrindleJobCallback::ResolveArchivingVolume(const std::string& strVolume, std::string& strLocalPath,
                                                               std::string& strVolumeId) const
{
    strLocalPath = GetLocalVolumePath(strVolume);
    strVolumeId = ArchivingVolumeId(strLocalPath);
    LOG(0, "SourceVolumeName [%s] referenceTime=%lld, Volume ID is [%s] for local path [%s]", strVolume.c_str(),
        (long long)m_llReferenceTime, strVolumeId.c_str(), strLocalPath.c_str());
}

// Searches for a chain already built under this id. Not finding one is a success with bFound
// false, so the caller must test both the error and bFound. It takes no lock itself and relies on
// the one GetOutputHandler holds.
CZuError CScanFileSystemBrindleJobCallback::FindArchivingResource(const std::string& strVolumeId,
                                                                  std::shared_ptr<COutputHandler>& ptrHandler, bool& bFound)
{
    bFound = false;
    for (const COutputResources& resources : m_listOutputResources)
    {
        if (resources.m_strVolumeId != strVolumeId)
            continue;
        // The handler is new for each request, but the chain behind it is shared, so items from
        // several handlers end in the same collect file.
        std::shared_ptr<CConsumerOutputHandler> ptrReuse = MakeNoThrow<CConsumerOutputHandler>();
        if (!ptrReuse)
            return FXErrorUtil::ErrorErrNo(FXLOC, ENOMEM, "CConsumerOutputHandler");
        bool bProcessLongPaths = false;
        idProcessLongPaths.TryRead(GetOptionsBag(), bProcessLongPaths);
        // The option is read again on reuse because it may have changed since the chain was built.
        // This can only switch long paths off: a chain built without the link does not gain one
        // here. As the chain is shared, the change also reaches handlers given out earlier.
        if (!bProcessLongPaths)
        {
            std::shared_ptr<CLongPathConsumer> ptrLongPath = getItemConsumerInstanceOf<CLongPathConsumer>(resources.m_ptrCollectConsumer);
            if (ptrLongPath)
                ptrLongPath->SetProcessLongPath(false);
        }
        ptrReuse->SetItemConsumer(resources.m_ptrCollectConsumer);
        ptrHandler = ptrReuse;
        bFound = true;
        return CZuError::Success();
    }
    return CZuError::Success();
}

// Gives the scan its handler for a volume. ptrHandler, the list and the count change only once
// everything has succeeded, so a failed volume leaves no half-built entry behind, and a later
// request for it starts from the beginning.
CZuError CScanFileSystemBrindleJobCallback::GetOutputHandler(const std::string& strVolume, std::shared_ptr<COutputHandler>& ptrHandler)
{
    auto_lock guard(m_csOutputResources);
    // The time the next phase is told; a volume with nothing to archive clears it only while no
    // volume archives (GetArchiveEvaluator).
    if (!m_bVolumeArchives)
        SetArchivingRefTime(CTimeStamp::FromUnixTime(m_llReferenceTime));

    std::string strLocalPath;
    std::string strVolumeId;
    ResolveArchivingVolume(strVolume, strLocalPath, strVolumeId);

    std::shared_ptr<CScannerOptions> ptrOptions;
    CZuError error = GetScannerOptionsInstance(ptrOptions);
    if (error.IsError())
        return error.Push(FXLOC);
    CBagPtr ptrBag = ptrOptions->GetConfigurationBag();

    bool bFound = false;
    error = FindArchivingResource(strVolumeId, ptrHandler, bFound);
    // One exit for two cases: a failed lookup returns its error, and a hit returns the success
    // value with ptrHandler already set.
    if (error.IsError() || bFound)
        return error;

    COutputResources resource;
    // Indexes start at 1 and name the volume's work files. The count goes up only after success:
    // with two volumes listed the next one gets 3, and if that one fails, the following attempt
    // gets 3 again.
    error = CreateArchivingResource(strVolume, strLocalPath, strVolumeId, m_nOutputResourcesCount + 1, ptrBag, resource);
    if (error.IsError())
        return error.Push(FXLOC);
    std::shared_ptr<CConsumerOutputHandler> ptrNew = MakeNoThrow<CConsumerOutputHandler>();
    if (!ptrNew)
        return FXErrorUtil::ErrorErrNo(FXLOC, ENOMEM, "CConsumerOutputHandler");
    ptrNew->SetItemConsumer(resource.m_ptrCollectConsumer);
    // The list keeps the chain alive beyond the handler, which both later lookups and the merge in
    // Compact depend on.
    m_listOutputResources.push_back(resource);
    LOG(5, "Adding output resource [%d] SourceVolumePath=[%s], VolumeID=[%s], ptrCollect=[%p], ptrDirChange=[%p], "
           "ptrAncestorConsumer=[%p]",
        resource.m_nIndex, strVolume.c_str(), strVolumeId.c_str(), static_cast<void*>(resource.m_ptrCollectConsumer.get()),
        static_cast<void*>(resource.m_ptrDirChangeConsumer.get()), static_cast<void*>(resource.m_ptrAncestorConsumer.get()));
    ptrHandler = ptrNew;
    ++m_nOutputResourcesCount;
    return CZuError::Success();
}

// Checks what archiving needs before any file is opened. strJobKind is used for the log text only.
CZuError CScanFileSystemBrindleJobCallback::CheckArchivingVolume(const CBagPtr& ptrBag, const char* strJobKind)
{
    // CreatePruner hands this context to the stub evaluator, so a missing one is refused here,
    // before the volume has any output.
    if (!m_ptrLowLevelCtx)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "NULL Low level object cannot work with Brindle jobs");
    bool bHardLinks = false;
    idHardLinkEnable.TryRead(*ptrBag, bHardLinks);
    if (bHardLinks)
    {
        LOG(0, "Optimized Hard link backups are not supported with %s job, ignoring", strJobKind);
        // Written back to the bag, not just ignored locally, so that whoever reads the option from
        // this bag afterwards also finds hard links off.
        idHardLinkEnable.Write(*ptrBag, false);
    }
    return CZuError::Success();
}

// Builds one volume's chain from the inside out: first the parts the head needs, then the head,
// then the links around it. Any failure returns before resource is filled, so the caller can use
// the resource only on success.
CZuError CScanFileSystemBrindleJobCallback::CreateArchivingResource(const std::string& strVolume, const std::string& strLocalPath,
                                                                    const std::string& strVolumeId, int32_t nIndex,
                                                                    const CBagPtr& ptrBag, COutputResources& resource)
{
    CZuError error = CheckArchivingVolume(ptrBag, "Brindle");
    if (error.IsError())
        return error;
    bool bRulesDisabled = false;
    bool bNativeSnap = false;
    idRulesDisabled.TryRead(*ptrBag, bRulesDisabled);
    idUseNativeSnap.TryRead(*ptrBag, bNativeSnap);
    // With a native snapshot the volume cannot go on without the content mapper, so this stops
    // before the work files are created.
    if (bNativeSnap && !m_ptrContentMapper)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Using native snap, but content mapper not initialized");

    CItemEvaluatorPtr ptrPreFilter = MakeNoThrow<CItemEvaluator>();
    if (!ptrPreFilter)
        return FXErrorUtil::ErrorErrNo(FXLOC, ENOMEM, "CItemEvaluator");
    bool bIncrImageMode = false;
    idIncrImageMode.TryRead(*ptrBag, bIncrImageMode);
    LOG(5, "Incremental Image Mode %s", bIncrImageMode ? "Enabled" : "Not Enabled");

    std::shared_ptr<CItemConsumer> ptrDirChange;
    // Both conditions must hold for the skipping consumer to take the place of the dir change
    // file; any other job, including an ad hoc one that still processes failed files, gets the
    // real one with this volume's index.
    if (IsCriteriaBasedAdHocBackupJob() && IsDisableFailedFileProcessingForAdHocBackupJob())
    {
        if (!(ptrDirChange = MakeNoThrow<CSkipDirChangeConsumer>(0)))
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    }
    else if (!(ptrDirChange = CreateDirChangeConsumer(nIndex, bIncrImageMode, false)))
        return FXErrorUtil::ErrorErrNo(FXLOC, ENOMEM, "CDirChangeFile");

    // The StubCollect and pruning list names come from the Brindle factory, not the base one, so
    // the cast has to succeed before either file can be named.
    std::shared_ptr<CUnixFileNameFactoryBrindle> ptrFactory =
        std::dynamic_pointer_cast<CUnixFileNameFactoryBrindle>(m_ptrFileNameFactory);
    if (!ptrFactory)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Dynamic cast failed CFileNameFactory->CFileNameFactoryBrindle");

    uint32_t uEntryLimit = 0;
    idLimitStubCollectEntries.TryRead(*ptrBag, uEntryLimit);
    LOG(0, "Will use scan time as [%s] for stubbing candidates for volume[%s]", m_tsScanStartTime.AsLocalDateTimeString().c_str(),
        strVolume.c_str());
    // Candidates are judged against the moment the data was frozen: with a native snapshot that is
    // the snapshot's reference time, otherwise the scan start. An entry limit that is not
    // configured is passed as 0.
    std::shared_ptr<CStubCandidateConsumer> ptrStubCollect = MakeNoThrow<CStubCandidateConsumer>(
        0, ptrFactory->WorkUnitStubCollect(nIndex), "w", bNativeSnap ? m_tsNativeSnapRefTime : m_tsScanStartTime, uEntryLimit,
        m_tsArchivingRefTime, ptrBag);
    if (!ptrStubCollect)
        return FXErrorUtil::ErrorErrNo(FXLOC, ENOMEM, "CStubCandidateConsumerPtr");
    // The constructor opens the file and cannot return an error, so the result has to be fetched
    // here before the consumer is used. The head below follows the same pattern.
    error = ptrStubCollect->GetOpenError();
    if (error.IsError())
        return error.Push(FXLOC, "StubCollect file of volume [%s]", strVolume.c_str());

    std::shared_ptr<CBackupJobTypeEvaluator> ptrBackupEvaluator;
    error = CreateBackupTypeEvaluator(strLocalPath, ptrBackupEvaluator);
    if (error.IsError())
        return error.Push(FXLOC);
    // Done while the evaluator is still at hand as its own type, before the head takes it.
    AttachChangeTimePreserver(strVolume, *ptrBackupEvaluator);

    CItemEvaluatorPtr ptrArchive;
    CItemEvaluatorPtr ptrRestub;
    // With rules disabled both evaluators are the never kind, so the head still gets two valid
    // objects and the rules are not consulted. In the other branch the archive evaluator is asked
    // for only if the restubbing one succeeded, and one check covers both.
    if (!bRulesDisabled)
    {
        error = GetRestubbingEvaluator(strLocalPath, ptrRestub);
        if (!error.IsError())
            error = GetArchiveEvaluator(strVolume, ptrArchive);
        if (error.IsError())
            return error.Push(FXLOC);
    }
    else if (!(ptrArchive = MakeNoThrow<CEvaluatorNever>()) || !(ptrRestub = MakeNoThrow<CEvaluatorNever>()))
        return FXErrorUtil::ErrorErrNo(FXLOC, ENOMEM, "CEvaluatorNever");

    std::shared_ptr<CFlatCollectFileWithAncestors> ptrAncestors;
    error = CreateAncestorConsumer(ptrAncestors);
    if (error.IsError())
        return error.Push(FXLOC);
    bool bBackupOnly = false;
    idBackupOnlyArchive.TryRead(*ptrBag, bBackupOnly);
    std::shared_ptr<CItemConsumer> ptrPruner;
    // Runs before the collect file is opened because settling earlier pruning can fail, and the
    // head needs the pruner, real or inert, as a constructor argument.
    error = CreatePruner(ptrBag, ptrFactory, ptrPruner);
    if (error.IsError())
        return error.Push(FXLOC);

    const std::string strCollect = m_ptrFileNameFactory->WorkUnitCollect(nIndex);
    // The head is given every part at construction, which is why the evaluators, consumers and
    // pruner above must all exist by now.
    std::shared_ptr<CArchiveItemConsumer> ptrHead =
        MakeNoThrow<CArchiveItemConsumer>(0, strCollect, "w", bBackupOnly, ptrPreFilter, ptrDirChange, ptrArchive, ptrStubCollect,
                                          ptrBackupEvaluator, ptrRestub, ptrAncestors, ptrPruner, ptrBag);
    if (!ptrHead)
        return FXErrorUtil::ErrorErrNo(FXLOC, ENOMEM, "CArchiveItemConsumer");
    error = ptrHead->GetOpenError();
    if (error.IsError())
        return error.Push(FXLOC, "collect file of volume [%s]", strVolume.c_str());

    // From here each step replaces ptrChain with a link that wraps the previous value. The order
    // of the calls is therefore the nesting order: the link added last is the first to see an
    // item, and the head sees it last.
    std::shared_ptr<CItemConsumer> ptrChain = ptrHead;
    error = AddExtentAppleDoubleAndSymLinkLinks(strVolume, ptrChain);
    if (error.IsError())
        return error.Push(FXLOC);
    bool bLongPathQueue = false;
    idLongPathFlag.TryRead(*ptrBag, bLongPathQueue);
    // This option only logs here; whether the long path link is added depends on
    // idProcessLongPaths below. When it is, the flag is passed on to the link.
    if (bLongPathQueue)
        LOG(0, "File paths longer than 1024 characters are not supported with Brindle job, and they will not be archived");
    bool bProcessLongPaths = false;
    idProcessLongPaths.TryRead(*ptrBag, bProcessLongPaths);
    if (bProcessLongPaths)
        ptrChain = std::make_shared<CLongPathConsumer>(ptrChain, 0, this, bLongPathQueue, strLocalPath);
    error = AddSelectionLinks(strLocalPath, ptrChain);
    if (error.IsError())
        return error.Push(FXLOC);

    // ptrChain is stored as the outermost link, not the head. Code that needs the head, such as
    // Compact, has to search for it with getItemConsumerInstanceOf.
    resource.m_nIndex = nIndex;
    resource.m_strSourceVolume = strVolume;
    resource.m_strVolumeId = strVolumeId;
    resource.m_ptrDirChangeConsumer = ptrDirChange;
    resource.m_ptrCollectConsumer = ptrChain;
    resource.m_ptrAncestorConsumer = ptrAncestors;
    return CZuError::Success();
}

// Closes the shared pruning record and reports its result. A job in which no volume pruned has no
// record, and that counts as success. The lock keeps the close from running while a chain is being
// built.
CZuError CScanFileSystemBrindleJobCallback::FinishStubPruning()
{
    auto_lock guard(m_csOutputResources);
    return m_ptrPruningRecord ? m_ptrPruningRecord->Close() : CZuError::Success();
}

// Decides whether this volume prunes, settles earlier pruning once per job, and returns either a
// pruning consumer or an inert one. It must be called with the output-resources lock held, as it
// changes m_ptrPruningRecord and m_bPruningSettled.
CZuError CScanFileSystemBrindleJobCallback::CreatePruner(const CBagPtr& ptrBag,
                                                        const std::shared_ptr<CUnixFileNameFactoryBrindle>& ptrFactory,
                                                        std::shared_ptr<CItemConsumer>& ptrPruner)
{
    bool bPrune = false;
    if (IsAdHocBackupJob())
    {
        LOG(0, "Stub pruning is not available during ad-hoc archiving");
    }
    else
    {
        bool bHonor = false;
        bool bHonorPruning = false;
        uint32_t uOption = 0;
        bool bTrueUp = false;
        idHonorArchiveRetention.TryRead(*ptrBag, bHonor);
        idHonorArchiveRetentionStubPruning.TryRead(*ptrBag, bHonorPruning);
        idStubPruningOptions.TryRead(*ptrBag, uOption);
        idTrueUpQualified.TryRead(*ptrBag, bTrueUp);
        // Without archive retention, pruning needs both a true-up job and a non-zero option. For
        // example, bTrueUp true with uOption 1 goes on to prune, while bTrueUp false with uOption
        // 1, or bTrueUp true with uOption 0, stops here.
        if (!bHonor && (!bTrueUp || uOption == 0))
        {
            LOG(0, uOption == 0 ? "This job will not prune stubs since stub pruning is disabled on GUI"
                                : "This job will not prune stubs since stub pruning is available on true-up job only");
        }
        else if (!bHonor)
        {
            LOG(0, "This job would prune stubs since it is True-Up job and Stub Pruning Option is set");
            bPrune = true;
        }
        else
        {
            // Only jobs that honor retention are subject to the interval check. A failed check is
            // logged and does not fail the volume.
            bool bDisable = false;
            CZuError error = ShouldDisableStubPruningForJobBasedRetention(bDisable);
            if (error.IsError())
                LOG(-1, "Cannot determine whether to disable stub pruning due to %s", error.AsString(eErrorOutputText).c_str());
            if (bDisable)
                LOG(0, "Disabling Stub Pruning as stub pruning interval criteria is not met");
            else if (bHonorPruning && uOption == 0)
                LOG(0, "This job would prune stubs since Honor Archiver Retention is set");
            else if (bHonorPruning)
                LOG(0, "This job would prune stubs since both Honor Archiver Retention and Stub Pruning Option are set");
            else if (uOption != 0)
                LOG(0, "This job would prune stubs since Stub Pruning Option is set");
            else
                LOG(0, "This job will not prune stubs since stub pruning is disabled for archiver retention");
            // Either setting is enough once the interval allows it: bHonorPruning true with
            // uOption 0 prunes, but a set bDisable overrides both. The result is also written to
            // the bag, in this branch only.
            bPrune = !bDisable && (bHonorPruning || uOption != 0);
            idJobBasedRetentionStubPruningEnabled.Write(*ptrBag, bPrune);
        }
    }
    int64_t llJobId = 0;
    idJobID.TryRead(*ptrBag, llJobId);
    const std::string strList = ptrFactory ? ptrFactory->WorkUnitStubPruningCollect(llJobId) : std::string();
    // Whether it prunes or not, the job first settles what the subclient's earlier jobs left unlisted.
    if (!m_bPruningSettled && ptrFactory)
    {
        CArchiveDeleteRecovery::SSettled settled;
        CZuError error = CArchiveStubPruningRecord::SettleEarlierJobs(
            [&ptrFactory](int64_t llJob) { return ptrFactory->WorkUnitStubPruningCollect(llJob); }, llJobId, settled);
        if (error.IsError())
            return error.Push(FXLOC);
    }
    if (bPrune)
    {
        std::string strAppGUID;
        uint64_t ullAppId = 0;
        idAppIdGUID.TryRead(*ptrBag, strAppGUID);
        idAppId.TryRead(*ptrBag, ullAppId);
        // One record for the pruners of every volume: made (after what an earlier attempt left is
        // settled) with the first of them; a record that failed fails every volume after it.
        if (!m_ptrPruningRecord)
        {
            if (!(m_ptrPruningRecord = MakeNoThrow<CArchiveStubPruningRecord>()))
                return FXErrorUtil::ErrorErrNo(FXLOC, ENOMEM, "CArchiveStubPruningRecord");
            // Set here so that later volumes, pruning or not, skip both settling steps: the record
            // is now in use and its list must not be treated as an earlier attempt's.
            m_bPruningSettled = true;
            CZuError error = m_ptrPruningRecord->Open(strList);
            if (error.IsError())
                return error.Push(FXLOC);
        }
        else if (m_ptrPruningRecord->IsStopped())
            return CZuError(m_ptrPruningRecord->GetCause()).Push(FXLOC);
        // Each volume gets its own evaluator and pruning consumer; only the record is shared.
        std::shared_ptr<CStubEvaluator> ptrStubEvaluator = MakeNoThrow<CStubEvaluator_UNIX>(m_ptrLowLevelCtx);
        if (!ptrStubEvaluator)
            return FXErrorUtil::ErrorErrNo(FXLOC, ENOMEM, "CStubEvaluator_UNIX");
        if (!(ptrPruner = MakeNoThrow<CStubPruningConsumer>(llJobId, strAppGUID, ullAppId, m_ptrPruningRecord, ptrStubEvaluator,
                                                            ptrBag)))
            return FXErrorUtil::ErrorErrNo(FXLOC, ENOMEM, "CStubPruningConsumer");
        return CZuError::Success();
    }
    // A job that prunes nothing now still settles what an earlier attempt of it pruned.
    if (!m_bPruningSettled && !strList.empty())
    {
        m_bPruningSettled = true;
        CArchiveDeleteRecovery::SSettled settled;
        CZuError error = CArchiveStubPruningRecord::SettleEarlierAttempt(strList, settled);
        if (error.IsError())
            return error.Push(FXLOC);
    }
    // An inert consumer stands in for the pruner, so the head receives an object whether or not
    // the job prunes.
    if (!(ptrPruner = MakeNoThrow<CNeverConsumer>(0)))
        return FXErrorUtil::ErrorErrNo(FXLOC, ENOMEM, "CNeverConsumer");
    return CZuError::Success();
}
