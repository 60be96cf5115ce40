// Worker planning of the file-system job: scan threads per pass and workers per work unit.
#include <map>

#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/ContentMapper/CContentMapper.h"
#include "Platform/ScanEngine/CWorkUnit.h"
#include "Platform/ScanEngine/CWorkUnitManager.h"
#include "Platform/Mount/QdMntTab.h"
#include "Scan/CScanJobFileSystem.h"
#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

namespace
{
// This value serves both as the fallback scan thread count and as the total number of workers that
// the automatic network-mount plan shares out.
const int kDefaultThreads = 15;
const char* const kEnableMultiThread = "EnableMultiThread";

// Only the three network kinds take part in the automatic sharing of extra workers; a unit classed
// as eLocal gets one worker there.
enum ENetworkKind
{
    eLocal,
    eNfs,
    eGluster,
    eLustre
};

// Looks up the mount entry for the path and compares its file system type by exact string. A path
// with no entry, an entry lacking a mount point or type, and any type not listed here all count as
// eLocal, so an unknown mount never gains extra workers.
ENetworkKind KindOf(const QdMntTab& table, const std::string& path)
{
    QdMntTab::Entry entry;
    if (!table.find(path, entry) || entry.mountPoint.empty() || entry.fsType.empty())
        return eLocal;
    if (entry.fsType == "nfs" || entry.fsType == "nfs3" || entry.fsType == "nfs4")
        return eNfs;
    if (entry.fsType == "fuse.glusterfs")
        return eGluster;
    if (entry.fsType == "lustre")
        return eLustre;
    return eLocal;
}
}  // namespace

// Hands back a new manager for this job id. The out pointer is assigned before the check, so it is
// null when the out-of-memory error is returned.
CZuError CScanJobFileSystem::GetWorkUnitManager(std::shared_ptr<CWorkUnitManager>& ptrManager)
{
    ptrManager = MakeNoThrow<CWorkUnitManager>(m_llJobId);
    if (!ptrManager)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    return CZuError::Success();
}

// Settles the scan thread count first, then lets AssignWorkersCountForWorkUnit divide workers
// among the units, and finally adapts the job options and the content mapper to the outcome. Both
// out parameters are set on every path, and nThreads never ends below 1.
CZuError CScanJobFileSystem::ConfigureWorkersCount(const std::shared_ptr<CWorkUnitManager> ptrManager, int& nThreads,
                                                   bool& bFolderLevel)
{
    CBagPtr ptrBag = GetOptionsBag();
    bFolderLevel = false;
    nThreads = kDefaultThreads;
    if (ptrBag)
        idMaxScanThreads.TryRead(*ptrBag, nThreads);
    if (nThreads < 1)
    {
        nThreads = kDefaultThreads;
        LOG(0, "MaxScanThreads is reset to default value %d", nThreads);
    }

    // A null manager counts as zero units and takes the single-thread path below.
    const int nUnits = ptrManager ? int(ptrManager->GetPhysicalMediaVolumeWorkUnitMap().size()) : 0;
    if (nUnits == 0)
    {
        // Nothing to scan side by side: one thread, no per-unit workers (never a plan over zero).
        LOG(0, "No physical media work units: one scan thread, no folder level threads");
        nThreads = 1;
        if (ptrBag)
        {
            idEnableFolderLevelMultithread.Write(*ptrBag, false);
            idMaxWorkers.Write(*ptrBag, int32_t(1));
        }
        return CZuError::Success();
    }
    // A thread beyond the number of units would have nothing to scan: with 15 threads and 4 units,
    // nThreads becomes 4. The zero case has already returned, so the result stays at least 1.
    if (nUnits < nThreads)
    {
        LOG(0, "MaxScanThreads is %d but only %d WorkUnits available. Restting MaxScanThreads to %d", nThreads, nUnits,
            nUnits);
        nThreads = nUnits;
    }

    CZuError error = AssignWorkersCountForWorkUnit(ptrManager, nThreads);
    if (error.IsError())
        return error.Push(FXLOC);

    // This must be read after the assignment call, which may itself switch the option on when it
    // finds network mounts.
    if (ptrBag)
        idEnableFolderLevelMultithread.TryRead(*ptrBag, bFolderLevel);
    if (!bFolderLevel && ptrBag)
        idMaxWorkers.Write(*ptrBag, int32_t(1));

    // Either form of parallelism, several units at once or several workers inside one unit, needs
    // the multithread flag and a mapper with its cache turned off.
    if (nThreads > 1 || bFolderLevel)
    {
        if (ptrBag)
            ptrBag->Write(kEnableMultiThread, true);
        if (m_ptrContentMapper)
        {
            if (std::dynamic_pointer_cast<CContentMapper>(m_ptrContentMapper))
                m_ptrContentMapper->SetCache(false);
            else
            {
                // A mapper of another kind may not be thread-safe: one thread and no workers
                // inside a unit either.
                LOG(-1, "dynamic cast failed for CContentMapper. Disabling multithreaded scan");
                nThreads = 1;
                bFolderLevel = false;
                if (ptrBag)
                {
                    // Takes back the true written a few lines earlier, so that the bag agrees with
                    // the reduced nThreads and bFolderLevel.
                    ptrBag->Write(kEnableMultiThread, false);
                    idEnableFolderLevelMultithread.Write(*ptrBag, false);
                    idMaxWorkers.Write(*ptrBag, int32_t(1));
                }
            }
        }
    }
    return CZuError::Success();
}

// Writes a worker count into the bag of each unit, following one of two plans: an explicit one
// when folder level multithreading is already enabled, otherwise an automatic one that favours
// network mounts. A failed mount table lookup is only logged, so the scan goes on without extra
// workers.
CZuError CScanJobFileSystem::AssignWorkersCountForWorkUnit(const std::shared_ptr<CWorkUnitManager> ptrManager,
                                                           int nThreads)
{
    CBagPtr ptrBag = GetOptionsBag();
    // Both plans rely on nThreads being at least 1; the explicit one divides by it.
    if (!ptrManager || !ptrBag || nThreads < 1)
        return CZuError::Success();

    bool bFolderLevel = false;
    idEnableFolderLevelMultithread.TryRead(*ptrBag, bFolderLevel);
    if (bFolderLevel)
    {
        int32_t nTotal = kDefaultThreads;
        idMaxWorkers.TryRead(*ptrBag, nTotal);
        if (nTotal < 1)
            nTotal = kDefaultThreads;
        if (nThreads < nTotal)
        {
            // The total is split per scan thread and the remainder goes out one by one to the
            // first units. A total of 10 over 4 threads gives a share of 2 and an extra of 2, so
            // the units get 3, 3, 2, 2.
            const int nShare = nTotal / nThreads;
            int nExtra = nTotal % nThreads;
            LOG(0, "Since folder level multithread is enabled, Each workunits [%d], will be scanned with multiple threads",
                nThreads);
            for (auto& entry : ptrManager->GetWorkUnitMap())
            {
                if (!entry.second)
                    continue;
                int nWorkers = nShare;
                if (nExtra > 0)
                {
                    ++nWorkers;
                    --nExtra;
                }
                CBagPtr ptrUnitBag = entry.second->GetBag();
                if (ptrUnitBag)
                    idMaxWorkers.Write(*ptrUnitBag, int32_t(nWorkers));
                LOG(0, "Folder level threads [%d] for WU  [%s]", nWorkers, entry.first.c_str());
            }
            return CZuError::Success();
        }
        LOG(0,
            "Folder level multithread is enabled but FolderLevelThreads [%d] <= workunits [%d]. So folderlevel "
            "multithreading will not be used.",
            nTotal, nThreads);
        idMaxWorkers.Write(*ptrBag, int32_t(1));
        return CZuError::Success();
    }

    bool bAdHocDisabled = false;
    idAdhocDisableMultiThread.TryRead(*ptrBag, bAdHocDisabled);
    // Both conditions must hold; other jobs ignore the option. An explicitly enabled folder level
    // plan has already returned above and is not affected.
    if (m_bAdHocJob && bAdHocDisabled)
    {
        LOG(0, "Automatic multi-threaded scan configuration on applicable file systems is disabled for ad-hoc jobs");
        return CZuError::Success();
    }

    QdMntTab table;
    std::list<QdMntTab::Entry> entries;
    CZuError error = table.getAll(entries);
    if (error.IsError())
    {
        LOG(0, "Failed to get QdMntTab list. Folder level multithreading is not enabled. Error %s",
            error.AsString().c_str());
        return CZuError::Success();
    }

    bool bHadoop = false;
    idHadoopScan.TryRead(*ptrBag, bHadoop);

    // Keeps the resolved path for each unit key, so that the second pass classifies units by the
    // same path as the counting pass.
    std::map<std::string, std::string> realPaths;
    int nNfs = 0;
    int nGluster = 0;
    int nLustre = 0;
    for (const auto& entry : ptrManager->GetWorkUnitMap())
    {
        std::string strReal = entry.first;
        // Only absolute paths outside a Hadoop scan are resolved. Other keys, and paths that fail
        // to resolve, are looked up as they stand.
        if (!bHadoop && !entry.first.empty() && entry.first[0] == '/')
        {
            std::string strResolved;
            CZuError resolved = FXPath::MakeRealPath(entry.first, strResolved);
            if (resolved.IsError() || strResolved.empty())
                LOG(5, "MakeRealPath failed for [%s]: %s", entry.first.c_str(), resolved.AsString(eErrorOutputText).c_str());
            else
                strReal = strResolved;
        }
        realPaths[entry.first] = strReal;
        LOG(7, "LocalVal [%s], RealVal [%s]", entry.first.c_str(), strReal.c_str());
        switch (KindOf(table, strReal))
        {
            case eNfs: ++nNfs; break;
            case eGluster: ++nGluster; break;
            case eLustre: ++nLustre; break;
            default: break;
        }
    }
    const int nNetwork = nNfs + nGluster + nLustre;
    // Leaving here also keeps the divisions by nNetwork below from dividing by zero.
    if (nNetwork == 0)
        return CZuError::Success();
    // With 15 or more threads no workers are left to share. With more network units than threads,
    // the subtraction below would go negative and push the pool above 15.
    if (nThreads >= kDefaultThreads || nNetwork > nThreads)
    {
        LOG(0,
            "Folder level multithreading will not be used. FolderLevelThreads [%d] <= workunits [%d] or NFS [%d] + "
            "Gluster [%d] + Lustre [%d] Mounts > workunits.",
            kDefaultThreads, nThreads, nNfs, nGluster, nLustre);
        return CZuError::Success();
    }

    LOG(0, "Encountered NFS[%d] Gluster[%d] Lustre[%d] Mounts", nNfs, nGluster, nLustre);
    // Sets aside one worker for each thread not matched by a network unit and shares the rest.
    // With 4 threads and 2 network units the pool is 15 - 2 = 13, so the network units get 7 and
    // 6, and two local units get 1 each, 15 in total.
    const int nPool = kDefaultThreads - (nThreads - nNetwork);
    const int nPer = nPool / nNetwork;
    int nExtra = nPool % nNetwork;
    LOG(0, "iMaxFolderLevelThreadsForNfsVol [%d], iMaxFolderLevelThreadsPerNfsVol [%d], iRemainder [%d]", nPool, nPer,
        nExtra);
    for (auto& entry : ptrManager->GetWorkUnitMap())
    {
        auto found = realPaths.find(entry.first);
        const std::string strReal = found != realPaths.end() ? found->second : entry.first;
        LOG(7, "LocalVal [%s], RealVal [%s]", entry.first.c_str(), strReal.c_str());
        CBagPtr ptrUnitBag = entry.second ? entry.second->GetBag() : CBagPtr();
        const ENetworkKind kind = KindOf(table, strReal);
        if (kind == eLocal)
        {
            if (ptrUnitBag)
                idMaxWorkers.Write(*ptrUnitBag, int32_t(1));
            LOG(0, "Folder level threads [1] for WU [%s]", entry.first.c_str());
            continue;
        }
        int nWorkers = nPer;
        if (nExtra > 0)
        {
            ++nWorkers;
            --nExtra;
        }
        if (ptrUnitBag)
            idMaxWorkers.Write(*ptrUnitBag, int32_t(nWorkers));
        const char* name = kind == eNfs ? "NFS" : kind == eGluster ? "Gluster" : "Lustre";
        LOG(0, "Folder level threads [%d] for %s WU %s", nWorkers, name, entry.first.c_str());
    }
    idMaxWorkers.Write(*ptrBag, int32_t(kDefaultThreads));
    // ConfigureWorkersCount reads this option back after the call, which is how the automatic plan
    // reaches its bFolderLevel result.
    idEnableFolderLevelMultithread.Write(*ptrBag, true);
    return CZuError::Success();
}
