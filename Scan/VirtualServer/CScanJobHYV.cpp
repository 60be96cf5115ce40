/*
 * Prepares a virtual-server scan job as a chain of steps that pass data on through the job's
 * members and the configuration bag. The callback supplies the options object, the options supply
 * the bag, and the job writes its identity and result folders there before giving the bag back to
 * the callback. The first step to fail ends the chain, and its error is pushed with the current
 * location at each level on the way up.
 */
#include "Scan/VirtualServer/CScanJobHYV.h"

#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/Services/KJJob.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/CScannerOptions.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/VirtualServer/CSubclientContentHYV.h"

namespace Id = SXScannerConfigurationBagId;

CScanJobHYV::CScanJobHYV() {}

CScanJobHYV::~CScanJobHYV() {}

std::string CScanJobHYV::AsString() const
{
    return CScanJobFileSystem::AsString() + "/HYV";
}

// The order carries data: the first step sets m_ptrScannerOptions, the second settles
// m_strResultFolderForSubclient for the file-name factory, and the content step hands the options
// on to the directive lookup. Moving a step ahead of its supplier would make it work on unset
// members.
CZuError CScanJobHYV::Configure()
{
    CZuError error = Configure_PreConfig();
    if (error.IsError())
        return error.Push(FXLOC);
    error = Configure_JobResults();
    if (error.IsError())
        return error.Push(FXLOC);
    error = Configure_FileNameFactory();
    if (error.IsError())
        return error.Push(FXLOC);
    error = Configure_PreformanceCouters();
    if (error.IsError())
        return error.Push(FXLOC);
    error = Configure_SubclientContent();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CScanJobHYV::Configure_PreConfig()
{
    // Later steps use the callback without testing it again, so they rely on this step having
    // succeeded.
    if (!m_ptrScanJobCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "ScanJobCallback not set for %s", AsString().c_str());
    CZuError error = m_ptrScanJobCallback->GetScannerOptionsInstance(m_ptrScannerOptions);
    if (error.IsError())
        return error.Push(FXLOC);
    if (!m_ptrScannerOptions)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "Bag is not initialized by ScannerOptions");
    error = m_ptrScannerOptions->LoadConfiguration(m_strApplicationId);
    if (error.IsError())
        return error.Push(FXLOC);
    // The bag is tested after LoadConfiguration because CScannerOptionsHYV reports success even
    // without one; here its absence becomes an error.
    CBagPtr ptrBag = m_ptrScannerOptions->GetConfigurationBag();
    if (!ptrBag)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "Bag is not initialized by ScannerOptions");
    Id::idInstance.Write(*ptrBag, m_strInstance);
    // SetBackupType takes a uint32_t, so the cast drops nothing that was set through it.
    Id::idBackupType.Write(*ptrBag, uint32_t(m_ulBackupType));
    Id::idJobID.Write(*ptrBag, m_llJobId);
    Id::idAppId.Write(*ptrBag, m_uApplicationNumber);
    m_ptrScanJobCallback->SetJobId(m_llJobId);
    return CZuError::Success();
}

CZuError CScanJobHYV::Configure_JobResults()
{
    // The two folders are found by different keys: the job's by application id text and job id,
    // the subclient's by realmset id and application number.
    CZuError error = KJJob::GetFileSystemResultPathForJobFromApplicationId(m_strApplicationId, m_llJobId,
                                                                           m_strResultFolderForJob);
    if (error.IsError())
        return error.Push(FXLOC);
    error = KJJob::GetFileSystemResultPathForSubclient(m_uRealmsetId, m_uApplicationNumber, m_strResultFolderForSubclient);
    if (error.IsError())
        return error.Push(FXLOC);
    LOG(0, "ResultPathJob=%s", m_strResultFolderForJob.c_str());
    LOG(0, "ResultPathSubclient=%s", m_strResultFolderForSubclient.c_str());
    CBagPtr ptrBag = m_ptrScannerOptions ? m_ptrScannerOptions->GetConfigurationBag() : CBagPtr();
    if (!ptrBag)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "Bag is not initialized by ScannerOptions");
    Id::idJobResultsSubclient.Write(*ptrBag, m_strResultFolderForSubclient);
    Id::idJobResultsJob.Write(*ptrBag, m_strResultFolderForSubclient);
    // Handed over last, so a failed path lookup above returns before the callback is given the
    // bag.
    error = m_ptrScanJobCallback->SetScannerConfigurationBag(ptrBag);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CScanJobHYV::Configure_FileNameFactory()
{
    m_ptrFileNameFactory = m_ptrScanJobCallback->GetFileNameFactory(uint32_t(m_ulBackupType), m_strResultFolderForSubclient);
    if (!m_ptrFileNameFactory)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "FileNameFactory not provided by %s",
                                       m_ptrScanJobCallback->AsString().c_str());
    return CZuError::Success();
}

CZuError CScanJobHYV::Configure_SubclientContent()
{
    // A failed allocation shows up as a null pointer here, which the check below turns into an
    // out-of-memory error.
    std::shared_ptr<CSubclientContentHYV> ptrContent =
        MakeNoThrow<CSubclientContentHYV>(m_strApplicationId, m_llJobId, m_ptrScannerOptions);
    if (!ptrContent)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    // Stored before Process runs, so the member refers to this content even when loading fails.
    m_ptrSubclientContent = ptrContent;
    ptrContent->SetLoadContentFile(true);
    CZuError error = ptrContent->Process();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

void CScanJobHYV::StartAliveThread() {}

void CScanJobHYV::EndAliveThread() {}
