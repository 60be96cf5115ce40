// CScanFileSystemBrindleJobCallback: the choice of a volume's archive and re-stub evaluators.
// Runs on the scan threads inside the per-volume set-up, which holds the output-resources lock.
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/MakeNoThrow.h"
#include "Scan/Brindle/CAlwaysArchiveEvaluator.h"
#include "Scan/Brindle/CArchiveEvaluator.h"
#include "Scan/Brindle/CArchiveQuota.h"
#include "Scan/Brindle/CEvaluatorNever.h"
#include "Scan/Brindle/CRestubbingEvaluator.h"
#include "Scan/Brindle/CScanFileSystemBrindleJobCallback.h"
#include "Scan/CScannerOptions.h"
#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

namespace
{
// Builds the evaluator of type T in the caller's pointer and turns a failed allocation into an
// ENOMEM error that carries the class name. MakeNoThrow reports exhaustion as a null pointer, so
// the pointer is null whenever this returns an error. The class name is passed as text because it
// is needed only for that message.
template <typename T, typename... Args>
CZuError MakeEvaluator(const char* strClass, CItemEvaluatorPtr& ptrEvaluator, Args&&... args)
{
    ptrEvaluator = MakeNoThrow<T>(std::forward<Args>(args)...);
    if (!ptrEvaluator)
        return FXErrorUtil::ErrorErrNo(FXLOC, ENOMEM, "%s", strClass);
    return CZuError::Success();
}
}  // namespace

// Returns the plain statvfs result: 0 on success, otherwise -1 with the reason in errno. The
// caller must read errno before it makes another call that could change it.
int CScanFileSystemBrindleJobCallback::StatVolume(const std::string& strPath, struct statvfs& status)
{
    return statvfs(strPath.c_str(), &status);
}

// Picks one of three evaluators: archive everything for an ad-hoc job, archive up to a computed
// number of bytes, or archive nothing. Two paths are in play. The mapped path is the one that is
// measured and watched, while the evaluators receive the original volume path together with the
// content mapper.
CZuError CScanFileSystemBrindleJobCallback::GetArchiveEvaluator(const std::string& strVolume, CItemEvaluatorPtr& ptrEvaluator)
{
    std::shared_ptr<CScannerOptions> ptrOptions;
    CZuError error = GetScannerOptionsInstance(ptrOptions);
    if (error.IsError())
        return error.Push(FXLOC);
    CBagPtr ptrBag = ptrOptions->GetConfigurationBag();

    bool bAutoMount = false;
    idAutoMountRequired.TryRead(*ptrBag, bAutoMount);
    std::string strMapped = strVolume;
    LOG(3, "Automatic share mount %s, Content Mapper %s", bAutoMount ? "required" : "not required",
        m_ptrContentMapper ? "available" : "not available");
    // A volume without an entry in the mapping table keeps its own path, so a missing mapping is
    // not an error. Without the auto-mount option the table is not fetched at all.
    if (bAutoMount && m_ptrContentMapper)
    {
        const ContentMapperAPI::Map table = m_ptrContentMapper->GetMappingTable();
        auto found = table.find(strVolume);
        if (found != table.end())
        {
            LOG(0, "Mapping %s -> %s", strVolume.c_str(), found->second.c_str());
            strMapped = found->second;
        }
    }

    // An ad-hoc job bypasses the disk space percentages: no statvfs call is made and the evaluator
    // gets 0 for both the bytes to free and the block size. A volume that cannot be watched is an
    // error here, whereas the quota path below merely leaves it out of archiving.
    if (IsAdHocBackupJob())
    {
        LOG(3, "Creating AlwaysArchive evaluator for ad-hoc job");
        error = StartWatchingVolume(strMapped);
        if (error.IsError())
            return error.Push(FXLOC, "StartWatchingVolume failed");
        m_bVolumeArchives = true;
        return MakeEvaluator<CAlwaysArchiveEvaluator>("CAlwaysArchiveEvaluator", ptrEvaluator, m_ptrLowLevelCtx, strVolume,
                                                      m_tsScanStartTime, ptrBag, int64_t(0), int32_t(0),
                                                      m_ptrContentMapper, m_tsArchivingRefTime);
    }

    // Both percentages fall back to 0 when the bag does not hold them. They mean something only
    // together with the volume's statvfs figures, which is why the quota object takes all three.
    const int32_t nHigh = int32_t(idHighPercentDiskSpace.ReadOr(*ptrBag, 0));
    const int32_t nLow = int32_t(idLowPercentDiskSpace.ReadOr(*ptrBag, 0));
    struct statvfs status;
    if (StatVolume(strMapped, status) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "%s", strMapped.c_str());
    const CArchiveQuota quota(status, nHigh, nLow);
    LOG(3, "Volume=[%s] HighFreeBytes=[%lld] LowFreeByets=[%lld] BlockSize=[%d] FreeBytesOnVolume=[%lld]", strMapped.c_str(),
        (long long)quota.GetHighFreeBytes(), (long long)quota.GetLowFreeBytes(), quota.GetBlockSize(),
        (long long)quota.GetFreeBytes());

    // This test comes before StartWatchingVolume, so a volume with nothing to free is neither
    // watched by the HSM layer nor put on the migrated-tree list.
    if (quota.NothingToArchive())
    {
        // Only while no volume archives: the time tells the next phase that some volume has
        // candidates, which this volume must not take back from the others.
        if (!m_bVolumeArchives)
            m_tsArchivingRefTime.Clear();
        LOG(0, "There is nothing to archive for volume [%s], as per High disk space percent [%d] and Low disk space percent "
               "[%d], current free bytes on volume [%lld]",
            strVolume.c_str(), nHigh, nLow, (long long)quota.GetFreeBytes());
        return MakeEvaluator<CEvaluatorNever>("CEvaluatorNever", ptrEvaluator);
    }

    // Watching has to succeed before an archive evaluator is handed out. If it fails, the volume
    // gets the evaluator that archives nothing and the call still reports success, so one
    // unsuitable volume does not fail the set-up.
    error = StartWatchingVolume(strMapped);
    if (error.IsError())
    {
        LOG(-1, "Volume [%s] skipped from archiving, error=[%s]", strVolume.c_str(), error.AsString(eErrorOutputText).c_str());
        return MakeEvaluator<CEvaluatorNever>("CEvaluatorNever", ptrEvaluator);
    }
    LOG(0, "[%lld] bytes to free on Volume=[%s]", (long long)quota.GetBytesToFree(), strVolume.c_str());
    // Set after watching has succeeded, because a later volume with nothing to archive checks this
    // flag before it clears the shared reference time.
    m_bVolumeArchives = true;
    return MakeEvaluator<CArchiveEvaluator>("CArchiveEvaluator", ptrEvaluator, m_ptrLowLevelCtx, strVolume, m_tsScanStartTime,
                                            ptrBag, quota.GetBytesToFree(), quota.GetBlockSize(), m_ptrContentMapper,
                                            m_tsArchivingRefTime);
}

// Chooses between a real re-stubbing evaluator and one that does nothing. Apart from the native
// snap case, which needs a stat of the local path, the decision rests on options and the backup
// level alone.
CZuError CScanFileSystemBrindleJobCallback::GetRestubbingEvaluator(const std::string& strLocalPath,
                                                                   CItemEvaluatorPtr& ptrEvaluator)
{
    std::shared_ptr<CScannerOptions> ptrOptions;
    CZuError error = GetScannerOptionsInstance(ptrOptions);
    if (error.IsError())
        return error.Push(FXLOC);
    CBagPtr ptrBag = ptrOptions->GetConfigurationBag();

    bool bUseStubCache = false;
    bool bArchiveAndDelete = false;
    idUseStubCache.TryRead(*ptrBag, bUseStubCache);
    idArchiveAndDelete.TryRead(*ptrBag, bArchiveAndDelete);
    if (!bUseStubCache || bArchiveAndDelete || m_uBackupLevel == 1)
    {
        // The reason names the first condition that applies. With the stub cache off and
        // archive-delete on, the log says "stub-cache is disabled"; "FULL job" appears only when
        // the other two conditions are ruled out.
        LOG(0, "re-stubbing is disabled, reason=[%s]",
            !bUseStubCache ? "stub-cache is disabled" : (bArchiveAndDelete ? "archive-delete" : "FULL job"));
        return MakeEvaluator<CEvaluatorNever>("CEvaluatorNever", ptrEvaluator);
    }

    std::string strRoot;
    bool bNativeSnap = false;
    idStubCacheRoot.TryRead(*ptrBag, strRoot);
    idUseNativeSnap.TryRead(*ptrBag, bNativeSnap);
    // Stays 0 unless native snap is in use, so the evaluator receives a device id only in that
    // case.
    uint64_t ullDeviceId = 0;
    if (bNativeSnap)
    {
        FXFile::CFileData data(strLocalPath, 1);
        if (!data.good())
        {
            // errno is copied first because building the message calls strerror and the formatter,
            // either of which may overwrite it.
            const int nErr = errno;
            return FXErrorUtil::ErrorErrNo(FXLOC, nErr, "Failed to stat source volume %s. error %s", strLocalPath.c_str(),
                                           strerror(nErr));
        }
        ullDeviceId = uint64_t(data.getDeviceId());
    }
    bool bTrueUp = false;
    uint32_t uAppId = 0;
    std::string strGUID;
    idTrueUpQualified.TryRead(*ptrBag, bTrueUp);
    idAppId.TryRead(*ptrBag, uAppId);
    idAppIdGUID.TryRead(*ptrBag, strGUID);
    return MakeEvaluator<CRestubbingEvaluator>("CRestubbingEvaluator", ptrEvaluator, strRoot, ullDeviceId, uint64_t(uAppId),
                                               strGUID, bTrueUp);
}
