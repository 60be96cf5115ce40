// CFileScan: the runs of the job, with the configuration-bag entries the entry seeds.
#include "Scan/CFileScan.h"

#include <boost/any.hpp>
#include <string>

#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/CCommandLineArguments.h"
#include "Scan/CBagJobType.h"
#include "Scan/CFileScanPhase.h"
#include "Scan/CScanJobFactory.h"
#include "Scan/CScannerOptions.h"
#include "Scan/SXScannerConfigurationBagId.h"

namespace
{
// Win32 ERROR_RETRY: the job asked for more repetitions than the entry runs.
const uint32_t kErrorRetryBoundReached = FXWin32::kRetry;
}  // namespace

// Runs the job, and repeats it while the bag asks for a true-up retry. Success as the return value
// only means that the outcome is in phase.mainError, still to be reported. An error comes back
// only through ReportOptionsFailure, which has already handled the report, so it must not be
// reported again.
CZuError CFileScan::RunJob(const std::shared_ptr<CScanJobFactory>& ptrFactory, CFileScanPhase& phase)
{
    for (;;)
    {
        ++phase.nRuns;

        // A repeated run that cannot create its job keeps the previous run's callback.
        phase.ptrJob = ptrFactory->CreateScanJob(phase.jobType);
        if (!phase.ptrJob)
        {
            phase.mainError = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "Failed to create scan job object; terminating, ScanJobType=%s",
                                                      phase.jobType.AsString().c_str());
            return CZuError::Success();
        }
        phase.ptrCallback = ptrFactory->CreateScanJobCallback(phase.jobType);
        if (!phase.ptrCallback)
        {
            phase.mainError = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory,
                                                      "Failed to create scan job callback object; terminating, ScanJobType=%s",
                                                      phase.jobType.AsString().c_str());
            return CZuError::Success();
        }
        phase.ptrJob->SetScanJobCallback(phase.ptrCallback);

        std::shared_ptr<CScannerOptions> ptrOptions;
        CZuError error = phase.ptrCallback->GetScannerOptionsInstance(ptrOptions);
        if (error.IsError())
            return ReportOptionsFailure(phase, error.Push(FXLOC));
        if (!ptrOptions)
            return ReportOptionsFailure(phase, FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kObjectNotFound, "Scanner options object not found."));
        CBagPtr ptrBag = ptrOptions->GetConfigurationBag();
        if (!ptrBag)
            return ReportOptionsFailure(phase, FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kObjectNotFound, "Configuration bag not found."));
        phase.ptrScannerOptions = ptrOptions;

        // Written before ProcessCommandLine so that the job finds its type and application type in
        // the bag while it parses its arguments.
        SeedJobKeys(ptrFactory, phase, ptrBag);

        error = phase.ptrJob->ProcessCommandLine(m_ptrArgs);
        if (error.IsError())
        {
            phase.mainError = error.Push(FXLOC);
            return CZuError::Success();
        }

        // Runs after ProcessCommandLine, so a start time that is in the bag by then is taken over,
        // and before Process, so changes made during the walk are later than a time taken here.
        TakeScanStartTime(phase, ptrBag);
        SeedRunKeys(phase, ptrBag);

        const int nUnused = m_ptrArgs->GetUnusedArgumentCount();
        if (nUnused != 0)
            LOG(2, "There are %d unused arguments", nUnused);

        LOG(0, "Running ScanType - [%s] CallbackType - [%s]", phase.ptrJob->AsString().c_str(),
            phase.ptrCallback->AsString().c_str());
        // An error here does not rule out a repetition: the restart key is read next, and the
        // following run's result replaces this one.
        phase.mainError = phase.ptrJob->Process();

        phase.bRestart = false;
        SXScannerConfigurationBagId::idRestartScanForFileServerTrueUp.TryRead(*ptrBag, phase.bRestart);
        if (phase.mainError.IsError())
            LOG(0, "Process (%s)", phase.mainError.AsString().c_str());
        if (!phase.bRestart)
            return CZuError::Success();

        // nRuns counts the first run too. If kMaxRepeatedRuns were 2, runs 1 and 2 could each be
        // followed by another, and a request from run 3 would end the loop as a failure, after two
        // repetitions.
        if (phase.nRuns > kMaxRepeatedRuns)
        {
            // A condition that persists would otherwise repeat the job for ever.
            LOG(-1, "The scan asked again to be retried with file-server true-up after %d repeated run(s); the phase fails",
                kMaxRepeatedRuns);
            phase.bRestart = false;
            // An error from the last run is kept as the base, and the retry text is pushed onto
            // it. A run that ended cleanly needs an error made here, or the report would count the
            // phase as successful.
            if (!phase.mainError.IsError())
                phase.mainError = FXErrorUtil::ErrorWin32(FXLOC, kErrorRetryBoundReached);
            phase.mainError.Push(FXLOC, "Retry of the file-server scan with true-up requested again after %d repeated run(s)",
                                 kMaxRepeatedRuns);
            return CZuError::Success();
        }
        // bRestart stays true into the next pass, where SeedRunKeys turns it into bag entries.
        LOG(0, "Received option to Retry FileServer Scan with True-Up enabled");
    }
}

void CFileScan::SeedJobKeys(const std::shared_ptr<CScanJobFactory>& ptrFactory, CFileScanPhase& phase,
                            const CBagPtr& ptrBag)
{
    CBagJobType::Write(*ptrBag, phase.jobType);

    // Both options must be present; GetOption returns an error for one that is not on the command
    // line.
    if (!m_ptrArgs->GetOption("snaptape").IsError() && !m_ptrArgs->GetOption("dcs").IsError())
    {
        SXScannerConfigurationBagId::idSnapBackupWithoutSnapCatalog.Write(*ptrBag, true);
        LOG(3, "The Scanner option [%s] is enabled", SXScannerConfigurationBagId::idSnapBackupWithoutSnapCatalog.Text());
    }

    uint64_t ulAppType = 0;
    // An application type that cannot be determined is written as 0, so the key is in the bag
    // either way.
    if (ptrFactory->GetAppType(m_ptrArgs, ulAppType).IsError())
        ulAppType = 0;
    SXScannerConfigurationBagId::idAppType.Write(*ptrBag, ulAppType);
}

// Makes the phase and the bag agree on one start time, which the report later sends as the
// reference time and as the "-r" argument. A value already in the bag wins over the clock: with
// 1700000000 stored, scanStartTime becomes that time and the bag is left alone.
void CFileScan::TakeScanStartTime(CFileScanPhase& phase, const CBagPtr& ptrBag)
{
    phase.scanStartTime = CTimeStamp::Now();
    int64_t llStartTime = 0;
    if (!SXScannerConfigurationBagId::idScanStartTime.Read(*ptrBag, llStartTime).IsError())
    {
        phase.scanStartTime = CTimeStamp::FromUnixTime(llStartTime);
        LOG(0, "Scan Start Time is set to %s||%lld", phase.scanStartTime.AsString().c_str(), (long long)llStartTime);
        return;
    }
    llStartTime = phase.scanStartTime.AsUnixTime();
    SXScannerConfigurationBagId::idScanStartTime.Write(*ptrBag, llStartTime);
    LOG(0, "Scan Start Time is %s||%lld", phase.scanStartTime.AsString().c_str(), (long long)llStartTime);
}

// Writes the entries that depend on the command line and on whether this run is a repetition. It
// has to run before RunJob clears bRestart to read the next request.
void CFileScan::SeedRunKeys(CFileScanPhase& phase, const CBagPtr& ptrBag)
{
    SXScannerConfigurationBagId::idClientName.Write(*ptrBag, phase.strClientName);

    if (!m_ptrArgs->GetOption("POC").IsError())
    {
        LOG(0, "Received POC mode in command line param");
        SXScannerConfigurationBagId::idBrindlePOCMode.Write(*ptrBag, true);
    }

    if (!m_ptrArgs->GetOption("clb").IsError())
        phase.bLaptopBackup = true;
    // Written for both values, unlike the other switches here, which are written only when
    // present. The flag also makes ReportCompleteInScan leave out its info event.
    SXScannerConfigurationBagId::idCloudLaptopBackup.Write(*ptrBag, phase.bLaptopBackup);

    if (!m_ptrArgs->GetOption("amr").IsError())
    {
        LOG(0, "Received auto-mount-required on command line");
        SXScannerConfigurationBagId::idAutoMountRequired.Write(*ptrBag, true);
    }

    // Here bRestart still holds the previous run's request, so the first run skips this block.
    // Clearing it uses the request up.
    if (phase.bRestart)
    {
        SXScannerConfigurationBagId::idFileServerTrueUp.Write(*ptrBag, true);
        SXScannerConfigurationBagId::idRetryScanAttempt.Write(*ptrBag, true);
        phase.bRestart = false;
    }
}
