#include "Platform/ScanEngine/CFindFirstScanEngine.h"

#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CFolderReadAhead.h"
#include "Platform/ScanEngine/CFolderWalker.h"
#include "Platform/ScanEngine/CScanArbiter.h"
#include "Platform/ScanEngine/CScanThreads.h"
#include "Platform/ScanEngine/CUserReadCheck.h"
#include "Platform/ScanEngine/CWalkContext.h"
#include "Platform/ScanEngine/SXScanEngineBagId.h"

namespace
{
const int kMaxWorkersPerUnit = 256;
const int kDefaultFolderLevelWorkers = 15;

// Open folders one walker thread may keep, from the process's descriptor limit.
size_t DescriptorBudget(int totalThreads)
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 64;
    long available = long(limit.rlim_cur) - 128;
    long perThread = available / (totalThreads > 0 ? totalThreads : 1) - 2;
    if (perThread < 3)
        perThread = 3;
    if (perThread > 64)
        perThread = 64;
    return size_t(perThread);
}
}

CFindFirstScanEngine::~CFindFirstScanEngine() {}

bool CFindFirstScanEngine::ReadFlag(const CWorkUnitPtr& ptrUnit, const BagKey<bool>& key) const
{
    bool value = false;
    if (!key.Read(*ptrUnit->GetBag(), value).IsError())
        return value;
    if (ptrUnit->GetContext() && !key.Read(*ptrUnit->GetContext(), value).IsError())
        return value;
    if (m_ptrConfigurationBag && !key.Read(*m_ptrConfigurationBag, value).IsError())
        return value;
    return false;
}

int CFindFirstScanEngine::GetWorkerCount(const CWorkUnitPtr& ptrUnit) const
{
    bool bFolderLevel = false;
    if (m_ptrConfigurationBag)
        SXScanEngineBagId::idEnableFolderLevelMultithread.TryRead(*m_ptrConfigurationBag, bFolderLevel);
    if (!bFolderLevel)
        return 1;
    int32_t workers = 0;
    if (SXScanEngineBagId::idMaxWorkers.Read(*ptrUnit->GetBag(), workers).IsError())
    {
        workers = 0;
        if (m_ptrConfigurationBag && SXScanEngineBagId::idMaxWorkers.Read(*m_ptrConfigurationBag, workers).IsError())
            workers = 0;
    }
    if (workers < 1)
        workers = kDefaultFolderLevelWorkers;
    return workers > kMaxWorkersPerUnit ? kMaxWorkersPerUnit : workers;
}

CZuError CFindFirstScanEngine::ProcessWorkUnit(const CWorkUnitPtr& ptrUnit)
{
    if (!ptrUnit)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No work unit");
    if (!m_ptrCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "No scanner callback");

    CWalkContext context;
    context.ptrUnit = ptrUnit;
    context.ptrCallback = m_ptrCallback;
    context.pEngine = this;
    context.ptrWorkUnitBag = ptrUnit->GetBag();
    context.strVolume = ptrUnit->GetSourceVolumeName();
    // A unit whose manager found no volume is not scanned: its path never stands for one.
    if (context.strVolume.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Work unit [%s] has no volume", ptrUnit->GetName().c_str());
    if (m_pArbiter)
    {
        context.ptrFailureConsumer = m_pArbiter->GetScanFailureConsumer();
    }
    else
    {
        // Without the failure list the unit's failures would go unrecorded: no walk then.
        CZuError error = m_ptrCallback->GetScanFailureConsumer(context.ptrFailureConsumer);
        if (error.IsError())
            return error.Push(FXLOC, "No scan-failure list for work unit [%s]", ptrUnit->GetName().c_str());
    }
    for (const CFilterSetPtr& ptrSet :
         {ptrUnit->GetContentPatterns(), ptrUnit->GetScanContent(), ptrUnit->GetFilters(), ptrUnit->GetSystemFilters()})
    {
        if (ptrSet && !ptrSet->Empty())
            context.vecFilterSets.push_back(ptrSet);
    }
    // Impersonated: each regular file is checked to be readable by the user (nothing per entry otherwise).
    const CUserReadCheck userRead;
    if (userRead.IsActive())
        context.pUserRead = &userRead;
    context.bFollowMounts = (m_pArbiter && m_pArbiter->GetFollowMountPaths()) || ReadFlag(ptrUnit, SXScanEngineBagId::idExpandIsFollowMountPoint);
    context.bChainChecksMounts = ReadFlag(ptrUnit, SXScanEngineBagId::idExpandIsSkipFSCheck);
    std::atomic<bool> bLocalStop(false);
    context.pPassStopped = m_pArbiter ? m_pArbiter->GetStopFlag() : &bLocalStop;
    if (m_pArbiter)
    {
        context.setNestedRoots = m_pArbiter->GetNestedRoots(ptrUnit);
        context.mapNestedEntryRoots = m_pArbiter->GetNestedEntryRoots(ptrUnit);
    }
    // Folders other walks of the job took as their roots (a link's target that leads back into
    // the content, a mount the job walks): walked there, not again here.
    // A unit reached through a followed link is walked as the link's chain holds it (a walk held
    // to a user leaves only what covers that user's walks).
    CLinkChain::ReadFrom(ptrUnit->GetBag(), context.chain);
    context.setWalkedRoots = m_ptrCallback->GetWalkedRoots(context.chain.owner);
    context.setWalkedEntries = m_ptrCallback->GetWalkedEntries(context.chain.owner);

    int workers = GetWorkerCount(ptrUnit);
    int otherThreads = m_pArbiter ? m_pArbiter->GetThreadCount() : 1;
    context.nDescriptorBudget = DescriptorBudget(workers * (otherThreads > 0 ? otherThreads : 1));
    // A unit of the pass of long paths (one that leaves none for later) that has one walker thread
    // reads its status in batches.
    bool bProcessLongPaths = true;
    if (m_ptrConfigurationBag)
        SXScanEngineBagId::idProcessLongPaths.TryRead(*m_ptrConfigurationBag, bProcessLongPaths);
    context.bBatchStatus = workers == 1 && !bProcessLongPaths;
    LOG(3, "Scanning work unit [%s] of volume [%s] with %d thread(s)", ptrUnit->GetName().c_str(),
        context.strVolume.c_str(), workers);

    for (const CScanPathPtr& ptrPath : ptrUnit->GetScanPaths())
    {
        if (!ptrPath)
            continue;
        CFolderTask task;
        task.kind = CFolderTask::eRoot;
        task.strLocal = ptrPath->GetLocalScanPath();
        if (ptrPath->GetSourceScanPath() != ptrPath->GetLocalScanPath())
            task.strSource = ptrPath->GetSourceScanPath();
        context.queue.Push(std::move(task));
    }

    // Its folders are read ahead of it, so that on a cold cache the disk works on the next
    // folders' listings and status while the thread delivers the ones before.
    std::unique_ptr<CFolderReadAhead> ptrReadAhead;
    if (context.bBatchStatus)
    {
        std::vector<std::string> roots;
        for (const CScanPathPtr& ptrPath : ptrUnit->GetScanPaths())
            if (ptrPath)
                roots.push_back(ptrPath->GetLocalScanPath());
        ptrReadAhead.reset(new CFolderReadAhead(std::move(roots)));
        if (ptrReadAhead->Start())
            context.pReadAhead = ptrReadAhead.get();
    }

    context.queue.SetIdleObserver(m_idleObserver);
    const CZuError walkError = CScanThreads::Run(
        workers,
        [&context]() {
            CFolderWalker walker(context);
            walker.Run();
        },
        [&context, &ptrUnit](const CZuError& error) {
            ptrUnit->SetThreadError(error);
            context.StopPass();
        });

    if (ptrReadAhead)
        ptrReadAhead->Stop();

    const CWorkUnit::Statistics& stats = ptrUnit->GetStatistics();
    LOG(3, "Work unit [%s] done: items %llu, folders %llu, failures %llu, stopped %llu, filtered %llu",
        ptrUnit->GetName().c_str(), (unsigned long long)stats.items.load(), (unsigned long long)stats.folders.load(),
        (unsigned long long)stats.failures.load(), (unsigned long long)stats.stopped.load(),
        (unsigned long long)stats.filtered.load());
    if (stats.tooLong.load() > 0)
        LOG(0, "Work unit [%s]: entries whose path is longer than %zu bytes: %llu; listed with the scan failures "
               "(code %d), nothing below them read",
            ptrUnit->GetName().c_str(), CWalkContext::kMaxPathLength, (unsigned long long)stats.tooLong.load(),
            ENAMETOOLONG);
    // The failure handler records a thread's error on the unit; Run answers the same first error
    // (and still does when the handler itself could not record it).
    CZuError threadError = ptrUnit->GetThreadError();
    if (!threadError.IsError())
        threadError = walkError;
    if (threadError.IsError())
        return threadError;
    return ptrUnit->GetScanResult(FXLOC);
}
