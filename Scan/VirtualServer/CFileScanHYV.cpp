/*
 * Sets up a job object and a callback object, fills them from the command line and runs the job
 * once. ProcessCommandLine stores the prefix in the callback and most other values in the job, but
 * keeps the directive file in a member until Process can write it to the scanner options. The
 * methods that use the two objects first check that both exist and return EINVAL if not. The
 * file-name getters ask the callback for a name factory, using the job's backup type and results
 * folder.
 */
#include "Scan/VirtualServer/CFileScanHYV.h"

#include <cerrno>
#include <cstdlib>

#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/Config/CArguments.h"
#include "Platform/Config/CCommandLineArguments.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/CScannerOptions.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/VirtualServer/CScanJobCallbackHYV.h"
#include "Scan/VirtualServer/CScanJobHYV.h"

namespace
{
// strtoul rules: the base follows the prefix, reading stops at the first non-digit, no digits
// give 0; the low 32 bits are kept.
uint32_t Low32Number(const std::string& text)
{
    // "0x10" gives 16, "010" gives 8, "12abc" gives 12, and "4294967297" is cut down to 1.
    return uint32_t(std::strtoull(text.c_str(), nullptr, 0));
}
}  // namespace

CFileScanHYV::CFileScanHYV() {}

CFileScanHYV::~CFileScanHYV()
{
    // The resets drop only this object's references; a caller that took the job or the callback
    // through a getter keeps it alive.
    m_strDirectiveFile.clear();
    m_ptrScannerOptions.reset();
    m_ptrScanJobCallback.reset();
    m_ptrScanJob.reset();
}

CZuError CFileScanHYV::CreateScanJob()
{
    // MakeNoThrow reports a failed allocation as a null pointer, hence the check. A second call
    // puts a fresh job in place of the old one, so values already read from the command line are
    // lost with it.
    m_ptrScanJob = MakeNoThrow<CScanJobHYV>();
    if (!m_ptrScanJob)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    return CZuError::Success();
}

CZuError CFileScanHYV::CreateScanJobCallback()
{
    // Has to run before ProcessCommandLine, which stores the prefix in this object; a new callback
    // starts with an empty prefix.
    m_ptrScanJobCallback = MakeNoThrow<CScanJobCallbackHYV>();
    if (!m_ptrScanJobCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    return CZuError::Success();
}

CZuError CFileScanHYV::ProcessCommandLine(std::shared_ptr<CCommandLineArguments> ptrArgs)
{
    if (!m_ptrScanJob || !m_ptrScanJobCallback)
        return FXErrorUtil::ErrorErrNo(FXLOC, EINVAL, "ScanJob and ScanJobCallback are not initialized");
    if (!ptrArgs)
        return FXErrorUtil::ErrorErrNo(FXLOC, EINVAL, "No command line");

    std::string strValue;
    // Values go into the job one by one and nothing is rolled back, so an error at a later option
    // leaves the earlier ones set.
    CZuError error = CArguments::GetInstance(ptrArgs, strValue);
    if (error.IsError())
        return error.Push(FXLOC);
    m_ptrScanJob->SetInstance(strValue);

    error = CArguments::GetClientName(ptrArgs, strValue);
    if (error.IsError())
        return error.Push(FXLOC);
    m_ptrScanJob->SetClientName(strValue);

    error = ptrArgs->GetOption("t", strValue);
    if (error.IsError())
        return error.Push(FXLOC, "GetOption failed, Option=t (Backup Type)");
    // Read before the reference time, because the type decides whether that time counts.
    const uint32_t uBackupType = Low32Number(strValue);
    m_ptrScanJob->SetBackupType(uBackupType);

    // The option is not required: when it is missing the time stays 0. Type 1 forces 0 even when a
    // time is given, so "-t 2 -r 100" gives 100 and "-t 1 -r 100" gives 0.
    uint32_t uReferenceTime = 0;
    if (!ptrArgs->GetOption("r", strValue).IsError() && uBackupType != 1)
        uReferenceTime = Low32Number(strValue);
    m_ptrScanJob->SetReferenceTime(uReferenceTime);

    std::string strApplicationId;
    uint32_t uRealmsetId = 0;
    uint32_t uApplicationNumber = 0;
    // One option supplies three values: the id as text and the two numbers.
    error = CArguments::GetApplicationId(ptrArgs, strApplicationId, uRealmsetId, uApplicationNumber);
    if (error.IsError())
        return error.Push(FXLOC, "GetOption -a <applicationId> failed.");
    m_ptrScanJob->SetApplicationId(strApplicationId);
    m_ptrScanJob->SetRealmsetId(uRealmsetId);
    m_ptrScanJob->SetApplicationNumber(uApplicationNumber);

    int64_t llJobId = 0;
    error = CArguments::GetJobId(ptrArgs, llJobId);
    if (error.IsError())
        return error.Push(FXLOC, "GetOption -j <jobId> failed");
    m_ptrScanJob->SetJobId(llJobId);

    // Read straight into the member, because the options object that will carry it is not fetched
    // until Process.
    error = ptrArgs->GetOption("directive", m_strDirectiveFile);
    if (error.IsError())
        return error.Push(FXLOC, "GetOption -directive <directive> failed.");

    error = ptrArgs->GetOption("prefix", strValue);
    if (error.IsError())
        return error.Push(FXLOC, "GetOption -prefix <prefix> for collect files and dirchange failed");
    // Must be set before the callback makes its first file-name factory, since a factory keeps the
    // prefix it was built with.
    m_ptrScanJobCallback->SetPrefix(strValue);
    return CZuError::Success();
}

CZuError CFileScanHYV::Process()
{
    if (!m_ptrScanJob || !m_ptrScanJobCallback)
        return FXErrorUtil::ErrorErrNo(FXLOC, EINVAL, "ScanJob and ScanJobCallback are not initialized");
    m_ptrScanJob->SetScanJobCallback(m_ptrScanJobCallback);
    // The callback gives out one shared options object, so what is written to it below is also
    // seen by a job that asks the callback for its options.
    CZuError error = m_ptrScanJobCallback->GetScannerOptionsInstance(m_ptrScannerOptions);
    if (error.IsError())
        return error.Push(FXLOC);
    if (!m_ptrScannerOptions)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kObjectNotFound, "Scanner options object not found.");
    LOG(0, "Running ScanType - [%s] CallbackType - [%s]", m_ptrScanJob->AsString().c_str(),
        m_ptrScanJobCallback->AsString().c_str());
    CBagPtr ptrBag = m_ptrScannerOptions->GetConfigurationBag();
    // Has to be written before the job runs, as the job has no other source for it in this class.
    if (ptrBag)
        SXScannerConfigurationBagId::idHYVScanDirectiveFile.Write(*ptrBag, m_strDirectiveFile);

    error = m_ptrScanJob->Process();
    // The job can fail in two ways: by returning an error, or by returning success with a fail
    // flag set. Both end in the same error for the caller.
    if (error.IsError() || m_ptrScanJob->isFailJobSet() || m_ptrScanJob->isFailPhaseSet())
    {
        if (error.IsError())
            LOG(-1, "Virtual-server file scan failed: %s", error.AsString().c_str());
        return FXErrorUtil::ErrorWin32CausedBy(FXLOC, FXWin32::kErrorsEncountered, error, "File Scan Failed");
    }
    return CZuError::Success();
}

CZuError CFileScanHYV::GetTempDirchangeFileName(std::string& strName)
{
    if (!m_ptrScanJob || !m_ptrScanJobCallback)
        return FXErrorUtil::ErrorErrNo(FXLOC, EINVAL,
                                       "ScanJob/ScanJobCallback object is NULL. Cannot retrieve Temporary Dirchange file names");
    // For the same type, folder and prefix the callback returns the factory it already holds, so
    // the name agrees with those handed out during the run.
    std::shared_ptr<CFileNameFactory> ptrFactory = m_ptrScanJobCallback->GetFileNameFactory(
        uint32_t(m_ptrScanJob->GetBackupType()), m_ptrScanJob->GetResultFolderForSubclient());
    if (!ptrFactory)
        return FXErrorUtil::ErrorErrNo(FXLOC, EINVAL, "Cannot get FileNameFactory from ScanJobCallback");
    // With prefix "vm1" this is "vm1_HYVDCTmp.qdf" in the results folder.
    strName = ptrFactory->ConsolidatedDirChangeTemp();
    return CZuError::Success();
}

CZuError CFileScanHYV::GetDirchangeFileName(std::string& strName)
{
    if (!m_ptrScanJob || !m_ptrScanJobCallback)
        return FXErrorUtil::ErrorErrNo(FXLOC, EINVAL,
                                       "ScanJob/ScanJobCallback object is NULL. Cannot retrieve dirchange file names");
    std::shared_ptr<CFileNameFactory> ptrFactory = m_ptrScanJobCallback->GetFileNameFactory(
        uint32_t(m_ptrScanJob->GetBackupType()), m_ptrScanJob->GetResultFolderForSubclient());
    if (!ptrFactory)
        return FXErrorUtil::ErrorErrNo(FXLOC, EINVAL, "Cannot get FileNameFactory from ScanJobCallback");
    // The argument can be 0 because the factory ignores the type when it builds this name.
    strName = ptrFactory->ConsolidatedDirChange(0);
    return CZuError::Success();
}

CZuError CFileScanHYV::GetSubclientJRPath(std::string& strPath)
{
    if (!m_ptrScanJob || !m_ptrScanJobCallback)
        return FXErrorUtil::ErrorErrNo(FXLOC, EINVAL,
                                       "ScanJob/ScanJobCallback object is NULL. Cannot retrieve collect file names");
    // The folder itself carries no prefix; only the names of the files in it do.
    strPath = m_ptrScanJob->GetResultFolderForSubclient();
    return CZuError::Success();
}
