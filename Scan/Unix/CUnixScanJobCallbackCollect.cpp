// CUnixScanJobCallback: the register of output groups (one per source volume identity), the
// collect writers, and the evaluator every handler gets.

#include <cerrno>

#include "Base/CLogWriter.h"
#include "Base/CTimeStamp.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Base/auto_lock.h"
#include "Platform/ContentMapper/ContentMapperAPI.h"
#include "Platform/ScanEngine/CFlatCollectFileWithAncestors.h"
#include "Platform/ScanEngine/CUnixThreadFlatCollectFile.h"
#include "Scan/CBackupJobTypeEvaluator.h"
#include "Scan/CBackupOutConsumer.h"
#include "Scan/CBackupStatusFile.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/CPostProcessingOptions.h"
#include "Scan/CFileSystemScanFailureConsumer.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Unix/CUnixScanJobCallback.h"

// Hands out the writer for one kind of output. A work unit gets a new file on each call, named
// from nIndex and opened with strMode. Scan failures get the job's single shared writer, so nIndex
// and strMode play no part there. ptrConsumer is assigned only on success, so after an error the
// caller still holds what it passed in.
CZuError CUnixScanJobCallback::GetFlatCollectFile(std::shared_ptr<CItemConsumer>& ptrConsumer, ECollectType eType, int nIndex,
                                                  const std::string& strMode)
{
    if (eType == eCollectTypeWorkUnit)
    {
        if (!m_ptrFileNameFactory)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "FileNameFactory not provided by %s", AsString().c_str());
        const std::string strName = m_ptrFileNameFactory->WorkUnitCollect(nIndex);
        std::shared_ptr<CFlatCollectFile> ptrFile;
        if (ShouldUseThreadOutputHandler())
            ptrFile = std::make_shared<CUnixThreadFlatCollectFile>(0, strName, strMode);
        else
            ptrFile = std::make_shared<CUnixFlatCollectFile>(0, strName, strMode);
        // The file is opened during construction, which has no return value, so the result of
        // opening has to be asked for here before the file is used.
        CZuError error = ptrFile->GetOpenError();
        if (error.IsError())
            return error.Push(FXLOC, "Failed to open collect file [%s]", strName.c_str());
        // This has to be settled before the file is handed out, so that all its lines have the
        // same form.
        if (!CollectLinesCarrySizes())
            ptrFile->SetWriteSizes(false);
        ptrConsumer = ptrFile;
        return CZuError::Success();
    }

    if (eType == eCollectTypeScanFailures)
    {
        // The job has one writer of its failure lines: the failure consumer's. A second writer
        // opened on the same file would replace the first one's lines.
        std::shared_ptr<CItemConsumer> ptrFailureConsumer;
        CZuError error = GetScanFailureConsumer(ptrFailureConsumer);
        if (error.IsError())
            return error.Push(FXLOC);
        // The check and the assignment share one lock, so two threads asking at once get the same
        // writer. The failure consumer was obtained before the lock was taken.
        auto_lock guard(m_csOutputResources);
        if (!m_ptrScanFailuresWriter)
        {
            std::shared_ptr<CFileSystemScanFailureConsumer> ptrFailures =
                std::dynamic_pointer_cast<CFileSystemScanFailureConsumer>(ptrFailureConsumer);
            if (ptrFailures)
                m_ptrScanFailuresWriter = ptrFailures->GetBackingWriter();
            // A failed cast and a consumer without a backing writer both end here. Nothing is
            // remembered in that case, so a later call tries again.
            if (!m_ptrScanFailuresWriter)
                return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotEnoughMemory, "No writer of the scan failures");
        }
        ptrConsumer = m_ptrScanFailuresWriter;
        return CZuError::Success();
    }

    LOG(0, "unknown file type %d", int(eType));
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotSupported);
}

// Tells whether anything after the scan will need the sizes in the collect lines. It leans towards
// true: one enabled option or missing post-processing options is enough. The conditions must stay
// in step with GetSplitCollectFileInterface, or a splitter could meet lines without the sizes it
// reads.
bool CUnixScanJobCallback::CollectLinesCarrySizes()
{
    // As GetSplitCollectFileInterface chooses the splitter and its part count.
    bool bHardLinks = false;
    bool bExtents = false;
    bool bMultipleReaders = false;
    SXScannerConfigurationBagId::idHardLinkEnable.TryRead(GetOptionsBag(), bHardLinks);
    SXScannerConfigurationBagId::idMultiStreamExtentBackup.TryRead(GetOptionsBag(), bExtents);
    SXScannerConfigurationBagId::idMultipleReadersWithinSameMount.TryRead(GetOptionsBag(), bMultipleReaders);
    std::shared_ptr<CPostProcessingOptions> ptrOptions;
    FXErrorUtil::Ignore(GetPostProcessingOptionsInstance(ptrOptions), FXLOC,
                        "without options the lines carry their sizes, which every split reads");
    // With all three flags false and a split count of 1 the result is false and sizes are left
    // out; with a split count of 4, or with hard links on, it is true.
    return bHardLinks || bExtents || bMultipleReaders || !ptrOptions || ptrOptions->GetCollectFileSplitCount() != 1;
}

// Looks up the output group by volume identity, not by path, so two paths on one volume share its
// consumers. The evaluator is built anew on each call. If building it fails, ptrDirChange and
// ptrCollect are already set while ptrEvaluator and ptrAncestors are untouched, so the outputs
// count only on success.
CZuError CUnixScanJobCallback::GetOutputResources(const std::string& strVolume, std::shared_ptr<CItemConsumer>& ptrDirChange,
                                                  std::shared_ptr<CItemConsumer>& ptrCollect, std::shared_ptr<CItemEvaluator>& ptrEvaluator,
                                                  std::shared_ptr<CItemConsumer>& ptrAncestors)
{
    const std::string strVolumeId = GetVolumeId(strVolume);
    LOG(5, "Looking for output resource for volume[%s] volumeId[%s]", strVolume.c_str(), strVolumeId.c_str());

    std::shared_ptr<CItemConsumer> ptrFoundAncestors;
    {
        auto_lock guard(m_csOutputResources);
        // The pointer leads into the shared list, so the consumers are copied out before the lock
        // is released.
        const COutputResources* pFound = FindOutputResourcesLocked(strVolumeId, true);
        if (!pFound)
            return FXErrorUtil::ErrorErrNo(FXLOC, EINVAL, "outputResource not found for sourceVolume[%s] ID[%s]", strVolume.c_str(),
                                           strVolumeId.c_str());
        ptrDirChange = pFound->m_ptrDirChangeConsumer;
        ptrCollect = pFound->m_ptrCollectConsumer;
        ptrFoundAncestors = pFound->m_ptrAncestorConsumer;
    }

    std::shared_ptr<CBackupJobTypeEvaluator> ptrBackupEvaluator;
    // Runs after the lock is released, because it reaches GetPreviousDirChangeInterface, which
    // takes m_csOutputResources itself.
    CZuError error = CreateBackupTypeEvaluator(strVolumeId, ptrBackupEvaluator);
    if (error.IsError())
        return error.Push(FXLOC);
    ptrEvaluator = ptrBackupEvaluator;
    ptrAncestors = ptrFoundAncestors;
    return CZuError::Success();
}

std::string CUnixScanJobCallback::GetLocalVolumePath(const std::string& strVolume) const
{
    std::string strLocal;
    // A translation counts only if the mapper reports success and gives a non-empty path;
    // otherwise the path is returned as it came.
    if (m_ptrContentMapper && m_ptrContentMapper->TranslatePath(strVolume, strLocal) && !strLocal.empty())
        return strLocal;
    return strVolume;
}

std::string CUnixScanJobCallback::GetVolumeId(const std::string& strPath)
{
    // A path whose volume cannot be told has the empty id.
    std::string strId;
    // Volumes that cannot be identified all share the empty id, so a look-up for any of them finds
    // the first suitable record with an empty id.
    FXErrorUtil::Ignore(FXPath::QDGetVolumeUniqueId(strPath, strId), FXLOC, "the empty id stands for an unknown volume");
    return strId;
}

// The caller must hold m_csOutputResources and may use the returned pointer only while holding it.
// The first match wins. With bNeedCollect, a record without a collect consumer is passed over, so
// a later record with the same id can still be found.
const COutputResources* CUnixScanJobCallback::FindOutputResourcesLocked(const std::string& strVolumeId, bool bNeedCollect) const
{
    for (const COutputResources& resource : m_listOutputResources)
    {
        if (resource.m_strVolumeId != strVolumeId)
            continue;
        if (bNeedCollect && !resource.m_ptrCollectConsumer)
            continue;
        return &resource;
    }
    return nullptr;
}

CZuError CUnixScanJobCallback::CreateBackupTypeEvaluator(const std::string& strVolumeId,
                                                         std::shared_ptr<CBackupJobTypeEvaluator>& ptrEvaluator)
{
    const CTimeStamp referenceTime = CTimeStamp::FromUnixTime(m_llReferenceTime);
    std::shared_ptr<CVolumeBackupStatusData> ptrStatus;
    if (m_ptrBackupStatusFile)
        ptrStatus = m_ptrBackupStatusFile->GetBackupStatusData(strVolumeId);
    // A volume without stored status starts from an empty one, so the evaluator is given a status
    // object either way.
    if (!ptrStatus)
        ptrStatus = std::make_shared<CVolumeBackupStatusData>();
    // Replaces whatever time the stored status carried, so the status and the Initialize call
    // below work from the same reference time.
    ptrStatus->RefTime = referenceTime;

    CZuError error = GetBackupJobTypeEvaluator(ptrStatus, ptrEvaluator);
    if (error.IsError())
        return error.Push(FXLOC);
    if (!ptrEvaluator)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "No backup-type evaluator");
    // An evaluator that could not take its reference would select against nothing.
    error = ptrEvaluator->Initialize(m_uBackupLevel, referenceTime, m_ptrScannerOptions, GetPreviousDirChangeInterface());
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}
