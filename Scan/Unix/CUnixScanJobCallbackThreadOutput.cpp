// CUnixScanJobCallback: the per-thread output handler of file-server client scans. Every request
// gets its own dir-change writer and a short chain over the volume's one shared collect file.
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXThread.h"
#include "Base/FXWin32Error.h"
#include "Base/auto_lock.h"
#include "Platform/ScanEngine/CConsumerOutputHandler.h"
#include "Platform/ScanEngine/CFlatCollectFileWithAncestors.h"
#include "Scan/CBackupJobTypeEvaluator.h"
#include "Scan/CIncrFlatCollectFile.h"
#include "Scan/CRawDeviceConsumer.h"
#include "Scan/CScannerOptions.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Unix/CUnixScanJobCallback.h"

#include "Base/MakeNoThrow.h"
#include "Scan/CDeletedItemConsumer.h"

// Decides by the client application type whether scan threads get output handlers of their own,
// and builds such a handler on request. The state shared between requests is the list of volume
// groups: the first request for a volume creates its collect file and ancestor writer and appends
// the group, and later ones pick these up. Look-up and append happen under m_csOutputResources,
// while the consumer chain is put together after the lock is released. The chain grows from its
// end towards its head, and the handler is handed out only when every step has succeeded.
bool CUnixScanJobCallback::ShouldUseThreadOutputHandler()
{
    int32_t nClientAppType = 0;
    // The result of the read is not checked; the type starts at 0 and is judged as it stands
    // afterwards.
    SXScannerConfigurationBagId::idClientAppType.TryRead(GetOptionsBag(), nClientAppType);
    return CScannerOptions::IsShareClientType(nClientAppType);
}

CZuError CUnixScanJobCallback::GetThreadOutputHandler(const std::string& strVolume, std::shared_ptr<COutputHandler>& ptrHandler)
{
    const std::string strLocalPath = GetLocalVolumePath(strVolume);
    // Groups are keyed by this ID and not by the volume name, so two names that give the same ID
    // share one collect file.
    const std::string strVolumeId = GetVolumeId(strLocalPath);
    LOG(2, "Volume ID is '%s' for local path '%s'", strVolumeId.c_str(), strLocalPath.c_str());
    bool bIncrImageMode = false;
    SXScannerConfigurationBagId::idIncrImageMode.TryRead(GetOptionsBag(), bIncrImageMode);

    SVolumeResources resources;
    {
        // One hold of the lock from the look-up to the append: one group per volume.
        auto_lock guard(m_csOutputResources);
        // pFound is used only while the lock is held; what the handler needs later is copied into
        // resources as shared pointers.
        const COutputResources* pFound = FindOutputResourcesLocked(strVolumeId, false);
        if (pFound)
            resources.ptrCollect = std::dynamic_pointer_cast<CFlatCollectFile>(pFound->m_ptrCollectConsumer);
        // A missing group and a group whose collect consumer is of another type both leave the
        // pointer null, and both count as a new volume.
        const bool bNewVolume = !resources.ptrCollect;
        // A new volume takes the next number, so with the counter at 2 it gets 3; a known volume
        // keeps the index of its group. A number taken by a request that fails below is not given
        // back.
        resources.nIndex = bNewVolume ? ++m_nOutputResourcesCount : pFound->m_nIndex;

        resources.ptrDirChange = CreateDirChangeConsumer(resources.nIndex, bIncrImageMode, false);
        if (!resources.ptrDirChange)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "No dir-change consumer for volume [%s]", strVolume.c_str());

        if (!bNewVolume)
        {
            // Handlers after the first share the group's ancestor writer, whose ancestors compaction
            // writes; their own dir-change writers are kept for the buffer flush.
            resources.ptrAncestors = std::dynamic_pointer_cast<CFlatCollectFileWithAncestors>(pFound->m_ptrAncestorConsumer);
            m_listHandlerDirChangeWriters.push_back(resources.ptrDirChange);
        }
        else
        {
            CZuError error = CreateAncestorConsumer(resources.ptrAncestors);
            if (error.IsError())
                return error.Push(FXLOC);
            std::shared_ptr<CItemConsumer> ptrCollect;
            // The file is opened with the lock still held, so a second request for the same volume
            // cannot open it as well; it waits and then finds the group.
            error = GetFlatCollectFile(ptrCollect, eCollectTypeWorkUnit, resources.nIndex, "w");
            if (error.IsError())
                return error.Push(FXLOC);
            resources.ptrCollect = ptrCollect;

            COutputResources record;
            record.m_nIndex = resources.nIndex;
            record.m_strSourceVolume = strVolume;
            record.m_strVolumeId = strVolumeId;
            // The group holds the dir-change writer of its first handler only; those of later
            // handlers are in m_listHandlerDirChangeWriters, so both places are needed to reach
            // them all.
            record.m_ptrDirChangeConsumer = resources.ptrDirChange;
            record.m_ptrCollectConsumer = ptrCollect;
            record.m_ptrAncestorConsumer = resources.ptrAncestors;
            LOG(5, "Adding output resource at index [%d] for volume [%s] ID [%s]", resources.nIndex, strVolume.c_str(),
                strVolumeId.c_str());
            // Appended only after everything in it was created: a failed request leaves no
            // half-filled group, and the next one starts again as for a new volume.
            m_listOutputResources.push_back(record);
        }
    }

    std::shared_ptr<CBackupJobTypeEvaluator> ptrEvaluator;
    CZuError error = CreateBackupTypeEvaluator(strVolumeId, ptrEvaluator);
    if (error.IsError())
        return error.Push(FXLOC);
    std::shared_ptr<CItemConsumer> ptrChain =
        CreateEndLink(resources.ptrDirChange, ptrEvaluator, resources.ptrCollect, resources.ptrAncestors);
    LOG(0, "Source Volume [%s] Thread [%x] Dirchange Buffer [%p] Collect File [%p]", strVolume.c_str(),
        FXThread::GetCurrentThreadId(), (void*)resources.ptrDirChange.get(), (void*)resources.ptrCollect.get());

    std::shared_ptr<CConsumerOutputHandler> ptrNew = std::make_shared<CConsumerOutputHandler>();
    error = CreateAndAddExtentLevelBackupConsumer(ptrChain);
    if (error.IsError())
        return error.Push(FXLOC);

    bool bDeletedItems = false;
    SXScannerConfigurationBagId::idEnableDeletedConsumer.TryRead(GetOptionsBag(), bDeletedItems);
    if (bDeletedItems)
    {
        std::shared_ptr<CIncrFlatCollectFile> ptrDeletedItems;
        error = GetDeletedItemsCollectFile(ptrDeletedItems);
        if (error.IsError())
            return error.Push(FXLOC);
        // Deleted items the scanner reports go to the handler's own consumer, not down the chain.
        std::shared_ptr<CDeletedItemConsumer> ptrDeletedConsumer = MakeNoThrow<CDeletedItemConsumer>(ptrDeletedItems);
        // MakeNoThrow reports failed memory as a null pointer, so it has to be checked here,
        // unlike make_shared, which throws.
        if (!ptrDeletedConsumer)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
        ptrNew->SetDeletedItemConsumer(ptrDeletedConsumer);
    }

    // Takes the chain so far as its next consumer and becomes the new head, so it has to come
    // after the extent consumer was added.
    ptrChain = std::make_shared<CRawDeviceConsumer>(ptrChain, 0);
    error = CreateAndAddSkipFSConsumer(strLocalPath, ptrChain);
    if (error.IsError())
        return error.Push(FXLOC);

    // Set only now because the steps above replace ptrChain; a handler given the chain earlier
    // would miss the consumers put in front later.
    ptrNew->SetItemConsumer(ptrChain);
    // On each error return above, the caller's ptrHandler is left as it was.
    ptrHandler = ptrNew;
    return CZuError::Success();
}
