/*
 * Runs a scan phase behind an exception boundary and answers the questions that decide whether
 * this scan may take a job. Process creates the phase object, and ProcessPhase takes it through
 * start, run and report, stopping at the first step that returns an error. An exception is turned
 * into an error and handed to ReportException, which tries to tell the job manager. The end of
 * Process depends on its order: the summary reads the phase, the phase is then destroyed, and only
 * then are the work files listed. The admission checks read the command line and agent settings
 * and answer false when the application cannot be determined.
 */
#include "Scan/CFileScan.h"

#include <exception>
#include <memory>
#include <new>
#include <string>

#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/QDDebugFunction.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/CArguments.h"
#include "Platform/Config/CCommandLineArguments.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/Config/shouldUseIndexingV2.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Platform/JobManager/ISendEventInterface.h"
#include "Scan/CFileScanPhase.h"
#include "Scan/CPhaseWorkFiles.h"
#include "Scan/CScanJobFactory.h"
#include "Scan/CScannerOptions.h"
#include "Scan/SXScannerConfigurationBagId.h"

CFileScan::CFileScan(std::shared_ptr<CCommandLineArguments> ptrArgs) : m_ptrArgs(ptrArgs)
{
}

CFileScan::~CFileScan()
{
}

CZuError CFileScan::Process(std::shared_ptr<CScanJobFactory> ptrFactory)
{
    std::unique_ptr<QDDebugFunction> ptrTrace;
    // Its objects go before the work files are listed: a work file is put in place, or its
    // temporary removed, when its writer goes.
    std::unique_ptr<CFileScanPhase> ptrPhase(new CFileScanPhase());
    CFileScanPhase& phase = *ptrPhase;
    // Taken before the phase can give the log another job id, and put back as the last step.
    // Without a log writer at this point the saved id is 0.
    const int64_t llPreviousLogJobId = g_ptrLogWriter ? g_ptrLogWriter->GetJobId() : 0;

    CZuError result;
    CZuError exceptionError;
    // Summary and start time are set afresh, so a second call on the same object does not mix in
    // an earlier run. The time is taken before any step runs, so that files the phase writes count
    // as its own.
    m_summary = CScanPhaseSummary();
    m_phaseStart = CPhaseWorkFiles::Now();
    try
    {
        if (g_ptrLogWriter && g_ptrLogWriter->GetLevel() >= 2)
            ptrTrace.reset(new QDDebugFunction(2, "virtual CZuError CFileScan::Process(std::shared_ptr<CScanJobFactory>)"));
        result = ProcessPhase(ptrFactory, phase);
    }
    catch (const std::bad_alloc&)
    {
        // bad_alloc derives from std::exception, so its handler has to come first; otherwise
        // running out of memory would be reported as an internal error.
        exceptionError = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "Not enough memory to run the scan phase");
    }
    catch (const std::exception& e)
    {
        exceptionError = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInternalError, "Unexpected exception: %s", e.what());
    }
    catch (const char* text)
    {
        // A thrown null pointer lands here too, and passing null for %s is undefined, so it
        // becomes an empty text.
        exceptionError = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInternalError, "Unexpected exception: %s", text ? text : "");
    }
    catch (...)
    {
        exceptionError = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInternalError, "Unexpected exception of unknown type");
    }
    // The result is replaced only after an exception. It can become success here: ReportException
    // answers so once the failure report went through.
    if (exceptionError.IsError())
        result = ReportException(phase, exceptionError);
    NoteSummary(phase);

    // The entry's event sink goes with the phase; a sink installed by the job stays.
    if (phase.ptrInstalledEventSink && ISendEventInterface::GetInstance() == phase.ptrInstalledEventSink)
        ISendEventInterface::SetInstance(std::shared_ptr<ISendEventInterface>());
    // Copied because phase refers to the object that the next line destroys; nothing after that
    // may use the reference.
    const EScanJobType jobType = phase.jobType;
    ptrPhase.reset();
    NoteWorkFiles(jobType);
    ptrTrace.reset();
    if (g_ptrLogWriter)
        g_ptrLogWriter->SetJobId(llPreviousLogJobId);
    return result;
}

CZuError CFileScan::ProcessPhase(const std::shared_ptr<CScanJobFactory>& ptrFactory, CFileScanPhase& phase)
{
    CZuError error = StartPhase(ptrFactory, phase);
    if (error.IsError())
        return error;
    // A job that ran and failed still gets to ReportPhase, since RunJob leaves such a failure in
    // the phase's main error and returns success.
    error = RunJob(ptrFactory, phase);
    if (error.IsError())
        return error;
    return ReportPhase(phase);
}

CZuError CFileScan::ReportException(CFileScanPhase& phase, const CZuError& error)
{
    LOG(-1, "The scan phase stopped on an exception: %s", error.AsString().c_str());
    // Nobody to tell before the job-manager client exists; job type 34 reports nothing; a
    // failure report that was already under way is not started again.
    if (!m_ptrJobClient || phase.jobType == EScanJobType::eVMContentIndexing || phase.bFinishing)
        return error;
    // FailAndFinish is given the phase alone, so the exception's error goes there first, replacing
    // any main error already held.
    phase.mainError = error;
    CZuError reported;
    // This runs after the handlers in Process, outside their try block. An exception from the
    // report would leave Process if it were not caught here.
    try
    {
        reported = FailAndFinish(phase);
    }
    catch (...)
    {
        LOG(-1, "The failure of the scan phase could not be reported: %s", error.AsString().c_str());
        return error;
    }
    if (reported.IsError())
    {
        LOG(-1, "The failure of the scan phase could not be reported (%s): %s", reported.AsString().c_str(),
            error.AsString().c_str());
        return error;
    }
    return CZuError::Success();
}

bool CFileScan::HasArgument(const std::string& strText, const std::string& strArgument)
{
    // An empty text is found at any position, so without this check an empty argument could count
    // as present.
    if (strArgument.empty())
        return false;
    // A hit inside a longer word does not end the search. For "-TrueUpX -TrueUp" and "-TrueUp",
    // the hit at 0 is followed by X and fails; the next, at 9, follows a blank, ends the text and
    // gives true.
    for (size_t pos = strText.find(strArgument); pos != std::string::npos; pos = strText.find(strArgument, pos + 1))
    {
        const size_t end = pos + strArgument.size();
        const bool startsWord = pos == 0 || strText[pos - 1] == ' ' || strText[pos - 1] == '\t';
        const bool endsWord = end == strText.size() || strText[end] == ' ' || strText[end] == '\t';
        if (startsWord && endsWord)
            return true;
    }
    return false;
}

bool CFileScan::UnSupportedType(EScanJobType type)
{
    switch (EScanJobType::ENUM(type))
    {
    case EScanJobType::eBackupSetJob:
    case EScanJobType::eReplicationPair:
    case EScanJobType::eFileSyncClient:
    case EScanJobType::eArchivingSynthFull:
        return true;
    case EScanJobType::eSnapDiffCatalog:
    {
        QDPlatformInfo info;
        std::string strValue;
        info.getString("FileSystemAgent", "sEnableV1ScanForSnapDiff", strValue);
        // Only the first letter counts: "yes" and "Y" refuse the job type, while "1", "true" or an
        // empty value do not.
        if (!strValue.empty() && (strValue[0] == 'y' || strValue[0] == 'Y'))
        {
            LOG(0, "Additional setting sEnableV1ScanForSnapDiff to enable V1 scan in present");
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

bool CFileScan::AllowToRunNewScanIndexV1(EScanJobType type)
{
    // Types admitted by kind are answered before the command line is read, so they pass even when
    // its application id cannot be had.
    if (type.IsSelected(EScanJobType::eIndexV1Admitted))
        return true;

    std::string strAppId;
    uint32_t uRealmsetId = 0;
    uint32_t uAppNumber = 0;
    CZuError error = CArguments::GetApplicationId(m_ptrArgs, strAppId, uRealmsetId, uAppNumber);
    if (error.IsError())
    {
        LOG(0, "%s, will not allow to run new scan if IndexV2 is not in use", error.AsString(eErrorOutputText).c_str());
        return false;
    }

    ApplicationId appId(strAppId);
    int status = appId.getApplicationId();
    if (status != 0)
    {
        LOG(0, "getApplicationId failed, ApplicationId=%s, error=0x%X, will not allow to run new scan if IndexV2 is not in use",
            strAppId.c_str(), unsigned(status));
        return false;
    }
    uint64_t ulAppType = 0;
    status = appId.getAppType(ulAppType);
    if (status != 0)
    {
        LOG(0, "getAppType failed, ApplicationId=%s, error=0x%X, will not allow to run new scan if IndexV2 is not in use",
            strAppId.c_str(), unsigned(status));
        return false;
    }
    switch (ulAppType)
    {
    case 5: case 22: case 38: case 80: case 104: case 106: case 125: case 1000:
        return true;
    default:
        return false;
    }
}

bool CFileScan::IsIndexV2()
{
    std::string strAppId;
    uint32_t uRealmsetId = 2;
    uint32_t uAppNumber = 0;
    CZuError error = CArguments::GetApplicationId(m_ptrArgs, strAppId, uRealmsetId, uAppNumber);
    if (error.IsError())
    {
        LOG(-1, "Failed to get (RealmsetId, AppId) from command line, error=[%s]", error.AsString(eErrorOutputText).c_str());
        LOG(-1, "Will default to IndexV2 disabled");
        return false;
    }
    bool bIndexV2 = false;
    // A failed check is logged but does not return early: the answer stays false unless the call
    // wrote another value. With false, the job needs AllowToRunNewScanIndexV1 to be admitted.
    if (shouldUseIndexingV2(uint64_t(uRealmsetId), int32_t(uAppNumber), bIndexV2) != 0)
        LOG(-1, "Failed to check if IndexV2 is enabled");
    return bIndexV2;
}

bool CFileScan::IsFileServerScan(int32_t nClientAppType)
{
    return CScannerOptions::IsFileServerClientType(nClientAppType);
}

bool CFileScan::IsDistributedClusterScan(int32_t nDistributedAppType)
{
    return CScannerOptions::IsGlusterOrLustre(nDistributedAppType);
}

bool CFileScan::IsTrueUpArgumentRequired(std::shared_ptr<CScannerOptions> ptrOptions)
{
    bool bTrueUpQualified = false;
    int32_t nDistributedAppType = 0;
    int32_t nClientAppType = 0;
    // Null options or a null bag leave the qualified flag false, and so the answer. The flag alone
    // is not enough either: one of the two application types must also match.
    CBagPtr ptrBag = ptrOptions ? ptrOptions->GetConfigurationBag() : CBagPtr();
    if (ptrBag)
    {
        SXScannerConfigurationBagId::idTrueUpQualified.TryRead(*ptrBag, bTrueUpQualified);
        SXScannerConfigurationBagId::idDistributedAppType.TryRead(*ptrBag, nDistributedAppType);
        SXScannerConfigurationBagId::idClientAppType.TryRead(*ptrBag, nClientAppType);
    }
    return bTrueUpQualified && (IsFileServerScan(nClientAppType) || IsDistributedClusterScan(nDistributedAppType));
}
