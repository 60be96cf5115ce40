// CScanFileSystemBrindleJobCallback: the HSM side of an archiving scan and the files it hands to
// the following phases. A volume that gets an archive evaluator is watched by the HSM layer (and
// registered as a migrated tree); a failed job stops watching the volumes it started to watch.
// "MountConfig.xml" names, per volume, the StubCollect file that holds its candidates and its
// collect file; it is written 0600, since it tells the next phases which files to stub.
#include <map>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Base/auto_lock.h"
#include "Platform/HSM/KJHSMLowLevel.h"
#include "Platform/HSM/KJHSMLowLevelCtx.h"
#include "Platform/HSM/KJHSMMigratedDirTrees.h"
#include "Platform/JobManager/ISendEventInterface.h"
#include "Platform/ScanEngine/CItemConsumerChain.h"
#include "Platform/Services/QDPI_Focus.h"
#include "Scan/Brindle/CArchiveItemConsumer.h"
#include "Scan/Brindle/CScanFileSystemBrindleJobCallback.h"
#include "Scan/Brindle/CStubCandidateConsumer.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Unix/CUnixFileNameFactory.h"

using namespace SXScannerConfigurationBagId;

namespace
{
const mode_t kMountConfigMode = 0600;

// Appends the file once, and only when it exists: every name the document lists must be there.
void ListExisting(std::list<std::string>& listFiles, const std::string& strFile)
{
    // Several output resources can belong to one volume, and after consolidation they all name the
    // same merged file. This search keeps that file from being listed more than once.
    for (const std::string& strListed : listFiles)
        if (strListed == strFile)
            return;
    if (!FXPath::DoesPathExist(strFile))
    {
        LOG(0, "Not listing [%s] in the mount configuration, the file does not exist", strFile.c_str());
        return;
    }
    listFiles.push_back(strFile);
}
}  // namespace

// Checks that the volume can be archived, starts watching it if it is not watched yet, and
// registers it as a migrated tree. The checks come first, so a volume rejected by them has not
// been changed. An error fails an ad-hoc job's evaluator set-up, while the quota path of
// GetArchiveEvaluator turns it into a volume that archives nothing.
CZuError CScanFileSystemBrindleJobCallback::StartWatchingVolume(const std::string& strVolume)
{
    if (!m_ptrLowLevelCtx)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Failed to create low level object for [%s], CTX[none]",
                                       strVolume.c_str());
    KJHSMLowLevel* pLowLevel = nullptr;
    CZuError error = m_ptrLowLevelCtx->GetByFileName(strVolume, pLowLevel);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot watch [%s], CTX[%s]", strVolume.c_str(), m_ptrLowLevelCtx->AsString().c_str());
    // Both options must be set for the early return; with just one of them the normal path
    // continues. The return is a success, so the caller still creates its archive evaluator
    // although nothing is watched or recorded.
    if (m_ptrLowLevelCtx->getuseDriver() == KJHSMLowLevelCtx::kDriverNotLoaded)
    {
        // A delete job without the archiver driver watches nothing.
        bool bNoDriver = false;
        bool bArchiveAndDelete = false;
        idDoNotUseArchiverDriver.TryRead(GetOptionsBag(), bNoDriver);
        idArchiveAndDelete.TryRead(GetOptionsBag(), bArchiveAndDelete);
        if (bNoDriver && bArchiveAndDelete)
        {
            LOG(0, "Not adding FS [%s] to monitored list, driver not loaded for archive-delete job", strVolume.c_str());
            return CZuError::Success();
        }
    }
    // Asked only in the driver mode that checks extended attributes, and just the answer 0 counts
    // as unsupported. The event tells the operator, while the returned error keeps the volume from
    // being archived.
    if (m_ptrLowLevelCtx->getuseDriver() == KJHSMLowLevelCtx::kDriverWithXattrCheck && pLowLevel->supportsXattr(strVolume) == 0)
    {
        CZuError event = FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kNoXattrSupport);
        event << strVolume.c_str();
        std::shared_ptr<ISendEventInterface> ptrEvents = ISendEventInterface::GetInstance();
        if (ptrEvents)
            ptrEvents->SendCriticalEvent(event, 0, 0);
        else
            LOG(-1, "No event sender; event 0x%08X not sent", FXEventId::kNoXattrSupport);
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Volume[%s] does not support archiving, missing xattr support on file system",
                                       strVolume.c_str());
    }
    // The factory is needed only for the auto-mount test near the end, but the cast is done before
    // watching starts, so that a wrong type does not leave a watched volume behind.
    std::shared_ptr<CUnixFileNameFactory> ptrFactory = std::dynamic_pointer_cast<CUnixFileNameFactory>(m_ptrFileNameFactory);
    if (!ptrFactory)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Dynamic cast failed CUnixFileNameFactoryBrindle->CUnixFileNameFactory");

    KJHSMMigratedDirTrees trees(true, QDPI_Focus::getFocusClientName(true));
    // Zero and negative answers are handled alike: unless the volume is positively known to be
    // watched, an attempt is made to start.
    if (pLowLevel->isWatched(strVolume) <= 0)
    {
        LOG(5, "Volume [%s] is not being monitored", strVolume.c_str());
        // Preset to the volume itself; wasDirMigrated can replace it with the path under which the
        // tree was migrated before, and in that case this former path is the one to watch.
        std::string strFormer = strVolume;
        bool bMigrated = false;
        CZuError error = trees.wasDirMigrated(strVolume, bMigrated, strFormer);
        if (error.IsError())
            return error.Push(FXLOC, "Cannot tell where volume [%s] is watched", strVolume.c_str());
        if (bMigrated)
            LOG(5, "Volume %s was migrated before.Starting to watch again", strVolume.c_str());
        const std::string& strWatch = bMigrated ? strFormer : strVolume;
        if (pLowLevel->startWatching(strWatch) < 0)
            return FXErrorUtil::ErrorErrNo(FXLOC, pLowLevel->getLastErrno(), "%s", pLowLevel->getLastError().c_str());
        // Records just the volumes that this job brought under watch for the first time. A tree
        // migrated by an earlier job is left out, so the clean-up of a failed job does not stop
        // watching it. The entry is made before addTree, so the clean-up also knows the volume if
        // the registration below fails.
        if (!bMigrated)
            m_listWatchedVolumes.push_back(strVolume);
    }
    // Volumes at or below the auto-mount path are watched but not put on the migrated-tree list.
    // Other volumes are registered even if they were already being watched.
    if (FXPath::IsDescendantOf(strVolume, ptrFactory->FileShareAutoMountPath(), true))
        LOG(0, "Not Adding %s to HSMMNTLIST", strVolume.c_str());
    else
    {
        CZuError error = trees.addTree(strVolume);
        if (error.IsError())
            return error.Push(FXLOC);
    }
    return CZuError::Success();
}

// Undoes StartWatchingVolume for the volumes it recorded: first the watch, then the entry on the
// migrated-tree list. Problems are logged per volume and the loop goes on; each path returns
// success, so a clean-up problem does not replace the job's own error.
CZuError CScanFileSystemBrindleJobCallback::CleanupNewHSMMountPoints()
{
    if (m_listWatchedVolumes.empty())
        return CZuError::Success();
    KJHSMMigratedDirTrees trees(true, QDPI_Focus::getFocusClientName(true));
    for (const std::string& strVolume : m_listWatchedVolumes)
    {
        KJHSMLowLevel* pLowLevel = m_ptrLowLevelCtx ? m_ptrLowLevelCtx->getByFileName(strVolume) : nullptr;
        if (!pLowLevel)
            continue;
        // If the watch cannot be stopped, the list entry is kept as well, so that a volume still
        // being watched stays registered.
        if (pLowLevel->stopWatching(strVolume) != 0)
        {
            LOG(0, "Failed to stop watching volume [%s]", strVolume.c_str());
            continue;
        }
        // Tells a failed removal from an entry that was not there. An auto-mounted share is
        // recorded as watched without being registered, so false is an expected result for it.
        bool bRemoved = false;
        CZuError error = trees.delTree(strVolume, bRemoved);
        if (error.IsError())
            LOG(-1, "Volume [%s] stays on the migrated-tree list: %s", strVolume.c_str(), error.AsString().c_str());
        else if (!bRemoved)
            LOG(3, "Volume [%s] was not on the migrated-tree list", strVolume.c_str());
    }
    return CZuError::Success();
}

// Groups the candidate files and collect files by source volume and passes them on to be written.
// A volume can appear with one kind of file and not the other, since the two are examined
// independently.
CZuError CScanFileSystemBrindleJobCallback::CreateMountConfigFile()
{
    // The list is copied under the lock and worked on without it, so the file checks below do not
    // hold up other users of the output resources.
    std::list<COutputResources> listResources;
    {
        auto_lock guard(m_csOutputResources);
        listResources = m_listOutputResources;
    }
    std::string strConsolidated = m_strResultsPath;
    FXPath::Append(strConsolidated, kConsolidatedStubCollect);

    // Keyed by source volume, so that several output resources of the same volume end up in one
    // entry.
    std::map<std::string, SMountConfigFiles> mapVolumes;
    for (const COutputResources& resource : listResources)
    {
        const char* volume = resource.m_strSourceVolume.c_str();
        std::shared_ptr<CArchiveItemConsumer> ptrHead = getItemConsumerInstanceOf<CArchiveItemConsumer>(resource.m_ptrCollectConsumer);
        // Unlike in the index query, a missing archive consumer does not end the work on this
        // volume, because its collect file still has to be listed.
        if (!ptrHead)
        {
            LOG(0, "Skipping Archive Consumer for volume=[%s], CArchiveItemConsumer could not be derived", volume);
        }
        else
        {
            std::shared_ptr<CStubCandidateConsumer> ptrStubCollect =
                std::dynamic_pointer_cast<CStubCandidateConsumer>(ptrHead->GetArchiveConsumer());
            // A consumer of another type fails the whole call, so no configuration is written that
            // silently leaves out the candidates of this volume.
            if (!ptrStubCollect)
                return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Dynamic cast failed for CStubCandidateConsumerPtr");
            if (ptrStubCollect->getProcessedItemsCount() == 0)
                LOG(0, "Skipping Archive Consumer for volume=[%s], no archive candidates found", volume);
            else
                // The candidates are where compaction left them: merged, or still in the volume's file.
                ListExisting(mapVolumes[resource.m_strSourceVolume].listStubCollect,
                             m_bStubCollectConsolidated ? strConsolidated : ptrStubCollect->GetFileName());
        }
        // The chain is searched again for a different consumer type; the collect file is listed
        // only if at least one item was processed and the file exists.
        std::shared_ptr<CFlatCollectFile> ptrCollect = getItemConsumerInstanceOf<CFlatCollectFile>(resource.m_ptrCollectConsumer);
        if (!ptrCollect)
            LOG(0, "Skipping Backup Consumer for volume=[%s], CFlatCollectFile could not be derived", volume);
        else if (ptrCollect->getProcessedItemsCount() == 0)
            LOG(0, "Skipping Backup Consumer for volume=[%s], no backup candidates found", volume);
        else
            ListExisting(mapVolumes[resource.m_strSourceVolume].listCollect, ptrCollect->GetFileName());
    }
    // Indexing the map creates the entry before ListExisting decides whether the file is there, so
    // a volume can end up with two empty lists. Such entries are removed here. The iterator is
    // taken from erase, since the erased one is no longer valid; otherwise it moves on by one.
    for (auto it = mapVolumes.begin(); it != mapVolumes.end();)
        it = it->second.listStubCollect.empty() && it->second.listCollect.empty() ? mapVolumes.erase(it) : std::next(it);
    return WriteMountConfigFile(mapVolumes, kMountConfigMode);
}
