// CUnixScanJobCallback: the Unix links of a volume's item chain (skip-file-system, extent-level,
// user-centric skip) and the per-job objects handed to the chains and the cleanup (scan-failure
// consumer, stubbing filter, post-process consumer interface, failed files from the index).
//
// Each factory takes the chain head by reference: a link it adds is built over the current head
// and becomes the new head, so the link added last sees every item first. The factories only
// read the bag and build new objects; scan threads run them concurrently.
#include <cerrno>

#include "Base/CLogWriter.h"
#include "Base/FXCodeLocation.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Base/TempFsUTF.h"
#include "Base/auto_lock.h"
#include "Scan/Unix/CStubbingFilterUnix.h"
#include "Platform/ScanEngine/skipFS.h"
#include "Scan/CExtentLevelBackupConsumer.h"
#include "Scan/CProcessFailedFilesFromIndex.h"
#include "Scan/CScannerOptions.h"
#include "Scan/CSkipFSConsumer.h"
#include "Scan/IUnixPostProcessConsumerInterface.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Unix/CUnixScanJobCallback.h"
#include "Scan/Unix/CUnixUserCentricClientScanFailureConsumer.h"
#include "Scan/Unix/CUserCentricSkipConsumer.h"

using namespace SXScannerConfigurationBagId;

CZuError CUnixScanJobCallback::CreateAndAddSkipFSConsumer(const std::string& strLocalVolume,
                                                          std::shared_ptr<CItemConsumer>& ptrChain)
{
    bool bHadoopScan = false;
    bool bDontCreate = false;
    int32_t nClientAppType = 0;
    idHadoopScan.TryRead(GetOptionsBag(), bHadoopScan);
    idDontCreateSkipFSConsumer.TryRead(GetOptionsBag(), bDontCreate);
    idClientAppType.TryRead(GetOptionsBag(), nClientAppType);
    if (bHadoopScan || bDontCreate || nClientAppType == CScannerOptions::eClientNutanixFiles)
        return CZuError::Success();

    statBuffer_t status;
    if (TempFsUTF::lstat_utf(strLocalVolume, &status) != 0)
    {
        const int nErr = errno;
        LOG(-1, "stat failed for %s, error %d", strLocalVolume.c_str(), nErr);
        return FXErrorUtil::ErrorErrNo(FXLOC, nErr, "stat failed for %s", strLocalVolume.c_str());
    }
    const uint64_t ullDeviceId = uint64_t(status.st_dev);
    std::string strFsType;
    bool bSkipType = false;
    skipFS::getInstance()->GetFsType(strLocalVolume, status, strFsType, bSkipType);
    LOG(7, "localvolume [%s], DeviceID [%llu], FsType [%s]", strLocalVolume.c_str(), (unsigned long long)ullDeviceId,
        strFsType.c_str());

    std::shared_ptr<CSkipFSConsumer> ptrLink =
        MakeNoThrow<CSkipFSConsumer>(this, ptrChain, 0, ullDeviceId, strLocalVolume, strFsType);
    if (!ptrLink)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "Failed to allocate the skip file-system consumer");
    ptrChain = ptrLink;
    return CZuError::Success();
}

CZuError CUnixScanJobCallback::CreateAndAddExtentLevelBackupConsumer(std::shared_ptr<CItemConsumer>& ptrChain)
{
    bool bMultiStreamExtent = false;
    idMultiStreamExtentBackup.TryRead(GetOptionsBag(), bMultiStreamExtent);
    if (!bMultiStreamExtent)
        return CZuError::Success();
    uint64_t ullMinimumSize = 0;
    bool bHadoopScan = false;
    idExtentBackupFileSize.TryRead(GetOptionsBag(), ullMinimumSize);
    idHadoopScan.TryRead(GetOptionsBag(), bHadoopScan);
    if (ullMinimumSize == 0 || bHadoopScan)
        return CZuError::Success();

    std::string strSlabs;
    bool bExplicit = false;
    bool bHardLinks = false;
    idExtentBackupFileExtentSlabs.TryRead(GetOptionsBag(), strSlabs);
    idExtentFeatureEnabledExplicitly.TryRead(GetOptionsBag(), bExplicit);
    idHardLinkEnable.TryRead(GetOptionsBag(), bHardLinks);
    std::shared_ptr<CExtentLevelBackupConsumer> ptrLink =
        MakeNoThrow<CExtentLevelBackupConsumer>(ptrChain, 0, ullMinimumSize, strSlabs, bExplicit, bHardLinks);
    if (!ptrLink)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "Failed to allocate the extent-level backup consumer");
    ptrChain = ptrLink;
    return CZuError::Success();
}

CZuError CUnixScanJobCallback::CreateAndAddUserCentricSkipConsumer(std::shared_ptr<CItemConsumer>& ptrChain)
{
    bool bUserCentric = false;
    idUserCentricClientImpersonate.TryRead(GetOptionsBag(), bUserCentric);
    if (!bUserCentric)
        return CZuError::Success();
    uint64_t ullUid = 0;
    idUserCentricClientImpersonateUid.TryRead(GetOptionsBag(), ullUid);
    LOG(3, "Creating UserCentricSkipConsumer uid [%lu]", (unsigned long)ullUid);
    std::shared_ptr<CUserCentricSkipConsumer> ptrLink = MakeNoThrow<CUserCentricSkipConsumer>(ptrChain, 0, ullUid);
    if (!ptrLink)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "Failed to allocate the user-centric skip consumer");
    ptrChain = ptrLink;
    return CZuError::Success();
}

// Made once per callback, under the callback's lock: concurrent first requests get one consumer.
CZuError CUnixScanJobCallback::GetScanFailureConsumer(std::shared_ptr<CItemConsumer>& ptrConsumer)
{
    ptrConsumer.reset();
    auto_lock guard(m_csOutputResources);
    if (!m_ptrScanFailureConsumer)
    {
        bool bUserCentric = false;
        idUserCentricClientImpersonate.TryRead(GetOptionsBag(), bUserCentric);
        if (!bUserCentric)
            return CScanJobCallback::GetScanFailureConsumer(ptrConsumer);
        LOG(3, "Creating CUnixUserCentricClientScanFailureConsumer");
        m_ptrScanFailureConsumer =
            MakeNoThrow<CUnixUserCentricClientScanFailureConsumer>(m_ptrFileNameFactory, m_ptrContentMapper);
        if (!m_ptrScanFailureConsumer)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotEnoughMemory);
    }
    ptrConsumer = m_ptrScanFailureConsumer;
    return CZuError::Success();
}

std::shared_ptr<IPostProcessConsumerInterface> CUnixScanJobCallback::GetPostProcessConsumerInterface()
{
    return MakeNoThrow<IUnixPostProcessConsumerInterface>();
}

std::shared_ptr<CProcessFailedFilesFromIndex> CUnixScanJobCallback::GetProcessFailedFilesFromIndex()
{
    return CScanJobCallback::GetProcessFailedFilesFromIndex();
}

// The first request makes the filter for its volume; later requests get that filter whatever
// volume they name. Scan threads ask concurrently, so it is made under the callback's lock; when
// memory is short nothing is kept and the next request tries again.
std::shared_ptr<CStubbingFilterInterface> CUnixScanJobCallback::GetStubbingFilterInterface(std::string strName)
{
    auto_lock guard(m_csOutputResources);
    if (!m_ptrStubbingFilter)
        m_ptrStubbingFilter = MakeNoThrow<CStubbingFilterUnix>(strName);
    return m_ptrStubbingFilter;
}
