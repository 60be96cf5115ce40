/*
 * Adapts the Unix TrueUp job to snapshot jobs by overriding the decisions on whether TrueUp runs
 * and from which reference time. InitializeTrueUpJob reads the snap-tape flag from the scanner
 * options' bag and passes it to the browse handler. That flag then steers the other overrides:
 * without it the reference time and the state file are left to the base class, with it they are
 * handled here. Decisions are passed back through return values or through the caller's reference
 * flags, which several overrides deliberately leave alone.
 */
#include "Scan/Unix/CUnixSnapTrueUpJobHandle.h"

#include <cerrno>
#include <cstdlib>

#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/QDDebugFunction.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/TrueUp/CTrueUpBrowseHandler.h"
#include "Scan/CScannerOptions.h"
#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

// Scoped trace of the overrides, only when the log level is at least 3.
#define SNAP_TRACE(name) QDDebugFunction trace(3, name)

namespace
{
bool IsSnapTrueUpJobType(uint32_t type)
{
    return type == 12 || type == 30 || type == 44 || type == 48;
}
} // namespace

// Until InitializeTrueUpJob has read the bag, the snap-tape flag is false and the overrides act as
// for a job that is not a snap backup copy.
CUnixSnapTrueUpJobHandle::CUnixSnapTrueUpJobHandle(const _TrueUpConfig_& config)
    : CUnixTrueUpJobHandle(config), m_bSnapTape(false), m_bPrevJobInvalid(false)
{
}

CUnixSnapTrueUpJobHandle::~CUnixSnapTrueUpJobHandle() {}

CZuError CUnixSnapTrueUpJobHandle::InitializeTrueUpJob()
{
    SNAP_TRACE("CUnixSnapTrueUpJobHandle::InitializeTrueUpJob");
    if (!m_config.m_ptrScannerOptions)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "ScannerOptions is not initialized");
    CBagPtr ptrBag = m_config.m_ptrScannerOptions->GetConfigurationBag();
    if (!ptrBag)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "Bag is not initialized by ScannerOptions");
    // The flag is read before the base initialization, so any override called from there already
    // sees the job's value.
    idSnapTape.TryRead(*ptrBag, m_bSnapTape);
    idIsPrevJobValid.TryRead(*ptrBag, m_bPrevJobInvalid);
    CZuError error = CUnixTrueUpJobHandle::InitializeTrueUpJob();
    if (error.IsError())
        return error.Push(FXLOC);
    error = SetSnapTape();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

// Does nothing while there is no browse handler, and still reports success. InitializeTrueUpJob
// calls it after the base step for that reason: a handler set up there gets the flag.
CZuError CUnixSnapTrueUpJobHandle::SetSnapTape()
{
    SNAP_TRACE("CUnixSnapTrueUpJobHandle::SetSnapTape");
    if (m_ptrBrowseHandler)
        m_ptrBrowseHandler->SetSnapTape(m_bSnapTape);
    return CZuError::Success();
}

bool CUnixSnapTrueUpJobHandle::IsValidScanJobType()
{
    SNAP_TRACE("CUnixSnapTrueUpJobHandle::IsValidScanJobType");
    if (IsSnapTrueUpJobType(uint32_t(EScanJobType::ENUM(m_scanJobType))))
    {
        LOG(3, "TrueUp supported for Kestrel File System backups");
        return true;
    }
    LOG(3, "TrueUp not supported for this job type, TrueUp supports only valid Kestrel File System backups");
    return false;
}

bool CUnixSnapTrueUpJobHandle::IsPrevJobOnCopyValid()
{
    SNAP_TRACE("CUnixSnapTrueUpJobHandle::IsPrevJobOnCopyValid");
    if (m_bPrevJobInvalid)
        LOG(3, "TrueUp is not supported as previous job is not valid or deleted.");
    return m_bPrevJobInvalid;
}

// A result of true means the job does not qualify for TrueUp. Type 1 gives true unless it is an
// index copy, type 4 gives true even then, and other types give false.
bool CUnixSnapTrueUpJobHandle::IsJobRunningAsFull(TrueUpStateManager&)
{
    SNAP_TRACE("CUnixSnapTrueUpJobHandle::IsJobRunningAsFull");
    const int64_t llBackupType = m_config.m_llBackupType;
    // This test has to come before the next one, which would catch type 1 and report the index
    // copy as a full.
    if (llBackupType == 1 && idPerformIndexCopy.ReadOr(GetBag(), false))
    {
        LOG(3, "Job is an index copy case on Full, hence job will qualify for TrueUp");
        return false;
    }
    if (llBackupType == 1 || llBackupType == 4)
    {
        LOG(2, "Full and Differential backups will not qualify for TrueUp");
        return true;
    }
    return false;
}

// For a snap backup copy the ullRefTime argument is not used; the time comes from the bag and is
// stored in m_ullLastTrueUpRefTime.
void CUnixSnapTrueUpJobHandle::GetLastJobRefTime(unsigned long long ullRefTime)
{
    SNAP_TRACE("CUnixSnapTrueUpJobHandle::GetLastJobRefTime");
    if (!m_bSnapTape)
    {
        CUnixTrueUpJobHandle::GetLastJobRefTime(ullRefTime);
        return;
    }
    LOG(3, "Backup copy for which snapshot is not cataloged, it uses ltr command line argument whether to trigger the "
           "TrueUp job or not");
    std::string strTime;
    CBagPtr ptrBag = GetBag();
    if (ptrBag && !idLastTrueUpJobTime.Read(*ptrBag, strTime).IsError())
    {
        // strtoull sets errno on overflow but does not clear it on success, so an older error
        // would make a good number look bad.
        errno = 0;
        char* end = nullptr;
        // Base 0 lets the prefix choose the number system: "100" is 100, "0x10" is 16 and "010" is
        // 8.
        unsigned long long value = strtoull(strTime.c_str(), &end, 0);
        // A text that is not a whole number keeps the previous reference time.
        if (errno == 0 && end != strTime.c_str() && *end == '\0' && strTime[0] != '-')
            m_ullLastTrueUpRefTime = value;
    }
    LOG(3, "Last TrueUp job reference time received from JM [%llu]", (unsigned long long)m_ullLastTrueUpRefTime);
}

// Only ever clears bOut; a job that qualifies keeps the value the caller passed in. After a
// synthetic full, a snap backup copy keeps it and other snapshot jobs lose it. Without a preceding
// synthetic full, only the cataloged backup copy loses it.
CZuError CUnixSnapTrueUpJobHandle::HandleTrueUpForSynthfullOption(bool, bool& bOut)
{
    SNAP_TRACE("CUnixSnapTrueUpJobHandle::HandleTrueUpForSynthfullOption");
    if (!m_config.m_bAfterSynthFull)
    {
        if (uint32_t(EScanJobType::ENUM(m_scanJobType)) == 11)
        {
            LOG(3, "Don't need TrueUp on backup copy if snapshot is cataloged as there is no volume scan involved "
                   "(Collect files are generated through index query)");
            bOut = false;
        }
    }
    else if (!m_bSnapTape)
    {
        LOG(3, "TrueUp on Incremental after Synthetic Full is not supported for snap jobs");
        bOut = false;
    }
    else
        LOG(3, "Job qualified for TrueUp, as Incremental after Synthetic Full is supported for snap backup copy jobs");
    return CZuError::Success();
}

// The caller's value serves as the default: ulValue changes only when the registry has
// bRunTrueUpJob.
CZuError CUnixSnapTrueUpJobHandle::HandleTrueUpForRegistryOption(unsigned long& ulValue)
{
    SNAP_TRACE("CUnixSnapTrueUpJobHandle::HandleTrueUpForRegistryOption");
    QDPlatformInfo settings;
    uint64_t ullValue = ulValue;
    if (settings.getNumber("FileSystemAgent", "bRunTrueUpJob", ullValue))
        ulValue = (unsigned long)ullValue;
    return CZuError::Success();
}

// Both output flags keep the caller's values, so laptop handling has no influence on a snapshot
// job.
CZuError CUnixSnapTrueUpJobHandle::HandleTrueUpForLaptopClients(bool, bool, bool, bool&, bool&)
{
    SNAP_TRACE("CUnixSnapTrueUpJobHandle::HandleTrueUpForLaptopClients");
    LOG(3, "Snap job does not support TrueUp for laptop clients");
    return CZuError::Success();
}

// For a snap backup copy the base handling is bypassed: bFlag stays as the caller set it, and
// success is returned whatever result was passed in.
CZuError CUnixSnapTrueUpJobHandle::HandleTrueUpStateFile(CZuError result, bool& bFlag)
{
    SNAP_TRACE("CUnixSnapTrueUpJobHandle::HandleTrueUpStateFile");
    if (!m_bSnapTape)
        return CUnixTrueUpJobHandle::HandleTrueUpStateFile(result, bFlag);
    return CZuError::Success();
}
