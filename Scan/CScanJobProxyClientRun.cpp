// The proxy-client job's run: the scan on the remote client through the proxy scan library.
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <memory>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Base/QDDebugFunction.h"
#include "Platform/ClProxy/ProxyScan.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Platform/JobManager/JMBkpOpsFactory.h"
#include "Platform/PluginHost/CPluginHost.h"
#include "Platform/Services/QDPI_Base.h"
#include "Scan/CCallbackAbortCheck.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/CProxyScanPlugin.h"
#include "Scan/CScanContentConfiguration.h"
#include "Scan/CScanJobCallbackProxyClient.h"
#include "Scan/CScanJobProxyClient.h"
#include "Scan/CSubclientContent.h"
#include "Scan/CScannerOptions.h"
#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

// Always answers success: a missing operations object or a refused request is only logged. The
// caller can therefore ignore the result, and a good scan is not turned into a failure by the
// later phase.
CZuError CScanJobProxyClient::RegisterForPostOps()
{
    // The job callback may be null here; the factory then gets a null job control client.
    std::shared_ptr<JMBkpOps> ptrOps = JMBkpOpsFactory::allocObj(0, CBackupJobClient::instance(),
                                                                 m_ptrScanJobCallback ? m_ptrScanJobCallback->GetJobCtrlClient()
                                                                                      : nullptr);
    if (!ptrOps)
    {
        LOG(-1, "No backup operations of the job: the post-operations phase is not requested");
        return CZuError::Success();
    }
    if (!ptrOps->requestPostOpsPhase(4))
        LOG(-1, "The post-operations phase could not be requested");
    return CZuError::Success();
}

// Does the local preparation (settings, library, plug-in object) and leaves the talk with the
// client to RunProxyScan. FailPhase comes before any work, and the phase flag is cleared again
// only on the VTLDR path below and just before the remote scan starts, so an early error return
// leaves the phase marked as failed.
CZuError CScanJobProxyClient::Run()
{
    QDDebugFunction trace(2, "CScanJobProxyClient::Run", "%lld", (long long)m_llJobId);
    SetFailJob(false);
    FailPhase();
    std::shared_ptr<CScanJobCallbackProxyClient> ptrCallback =
        std::dynamic_pointer_cast<CScanJobCallbackProxyClient>(m_ptrScanJobCallback);

    // This kind of backup ends here, before the library is loaded or a client contacted. The
    // stored result has the current time as reference time, no messages, and 1 for both the item
    // count and the collect-file count. A missing callback or bag only skips its own step, which
    // is why both are checked as hard requirements after this block and not before it.
    if (isVTLDRBackup())
    {
        m_bFailPhase = false;
        if (ptrCallback)
            FXErrorUtil::Ignore(ptrCallback->setScanResult(int64_t(std::time(nullptr)), {}, 1, 1), FXLOC,
                                "storing the result cannot fail");
        if (m_ptrScannerOptions && m_ptrScannerOptions->GetConfigurationBag())
            idIncrImageMode.Write(*m_ptrScannerOptions->GetConfigurationBag(), true);
        return CZuError::Success();
    }

    CBagPtr ptrBag = m_ptrScannerOptions ? m_ptrScannerOptions->GetConfigurationBag() : CBagPtr();
    if (!ptrBag)
        return FXErrorUtil::ErrorQDResult(FXLOC, 1, "Configuration is not set");
    // An index setting that cannot be read counts as false, so a VTL or scanless backup then gets
    // the incremental image mode written to the bag.
    bool bIndexV2 = false;
    if (idIndexV2.Read(*ptrBag, bIndexV2).IsError())
        bIndexV2 = false;
    if (!bIndexV2 && (m_vtlBackup || m_scanlessBackup))
        idIncrImageMode.Write(*ptrBag, true);
    // The cast gives null both for a missing callback and for one of another type, so this one
    // test covers the two cases.
    if (!ptrCallback)
        return FXErrorUtil::ErrorQDResult(FXLOC, 1, "Can't cast m_ptrScanJobCallback to CScanJobCallbackProxyClient");
    std::string strInstance;
    // The read serves as a check: a bag without the instance value stops the run before the
    // library is loaded.
    CZuError error = idInstance.Read(*ptrBag, strInstance);
    if (error.IsError())
        return error.Push(FXLOC, "Bag don't have 'instance' set");

    QDPI_Base base;
    // A null home directory is replaced by an empty string, because a std::string must not be
    // built from a null pointer.
    std::string strLibrary = base.getHomeDirectory() ? base.getHomeDirectory() : "";
    FXPath::Append(strLibrary, kProxyLibrary, 0);
    struct stat libraryStatus;
    // Only ENOENT is reported as "not installed". Other failures, such as a directory that may not
    // be searched, go on to Load, which gives its own error. Since lstat does not follow links, a
    // link whose target is gone also passes here and is left to Load.
    if (::lstat(strLibrary.c_str(), &libraryStatus) != 0 && errno == ENOENT)
        return LibraryNotInstalled(strLibrary);
    error = m_proxyLibrary.Load(strLibrary, false);
    if (error.IsError())
        return error.Push(FXLOC);
    if ((error = CPluginHost::Attach(m_proxyLibrary)).IsError())
        return error.Push(FXLOC);

    if (m_setBackupDateAttribute)
    {
        // The post-operations phase is registered only once the scan has succeeded (below).
        error = CreateVMSBackupAttStateFile();
        // A failure is logged and the scan goes on; the GetAddress call below overwrites the
        // error, so it does not reach the result.
        if (error.IsError())
            LOG(-1, "Failed to create VMS Backup Attribute State File. %s", error.AsString().c_str());
    }

    void* pEntry = nullptr;
    error = m_proxyLibrary.GetAddress("createProxyScan", pEntry);
    if (error.IsError())
        return error.Push(FXLOC);
    // The exported function is called through PFN_CreateProxyScanPlugin, so that type must match
    // its real signature; the compiler cannot check this. A null entry and a factory that returns
    // null end in the same error below.
    IProxyScan* pPluginScan = pEntry ? reinterpret_cast<PFN_CreateProxyScanPlugin>(pEntry)() : nullptr;
    if (!pPluginScan)
        return FXErrorUtil::ErrorQDResult(FXLOC, 1, "Failed to create instance of ProxyScan object");
    // The wrapper lives until RunProxyScan has returned. The library is held by a member, not by
    // this function, so the plug-in's code is still loaded when the wrapper is destroyed.
    std::unique_ptr<ProxyScan> ptrProxy(new CProxyScanPlugin(pPluginScan));
    return RunProxyScan(*ptrProxy, ptrCallback);
}

// Runs the conversation in a fixed order: settings on the proxy, Initialize, client start,
// connection, configuration, content, scan, end of job. Up to the connection an error returns at
// once. After it an error is kept in a variable, so that control still reaches SendJobComplete,
// and the result is judged only then.
CZuError CScanJobProxyClient::RunProxyScan(ProxyScan& proxy, const std::shared_ptr<CScanJobCallbackProxyClient>& ptrCallback)
{
    ProxyScan::OptionList options;
    options.emplace_back("m_bUseMTime", m_bUseMTime ? "yes" : "no");
    options.emplace_back("m_bUseCTime", m_bUseCTime ? "yes" : "no");
    options.emplace_back("GranularBackup", m_ibmi_granular_backup ? "1" : "0");
    options.emplace_back("IBMI:ObjectLevelBackup", m_ibmiObjectLevelBackup ? "1" : "0");
    options.emplace_back("VTLBackup", m_vtlBackup ? "1" : "0");
    options.emplace_back("ScanlessBackup", m_scanlessBackup ? "1" : "0");
    // VTL backup turns multiple readers on in the member itself, so the later test depends on the
    // number of readers alone. With the setting off and 4 readers, a VTL backup passes 4 to the
    // proxy; without VTL it passes nothing.
    if (m_vtlBackup && !m_allowMultipleReadersPerVolume)
    {
        m_allowMultipleReadersPerVolume = true;
        LOG(0, "Enable multiple readers for VTL backup.");
    }
    proxy.setVTLBackup(m_vtlBackup);
    LOG(0, "m_allowMultipleReadersPerVolume:%d m_numberOfReaders:%d m_ibmi_granular_backup:%d",
        m_allowMultipleReadersPerVolume ? 1 : 0, m_numberOfReaders, m_ibmi_granular_backup ? 1 : 0);
    if (m_isOnDemandSubclient)
    {
        options.emplace_back("OnDemandSC", m_onDemandDirectiveFile);
        LOG(0, "directive file %s", m_onDemandDirectiveFile.c_str());
    }
    // With 0 or a negative number the setter is not called and the proxy keeps the value it has.
    if (m_allowMultipleReadersPerVolume && m_numberOfReaders > 0)
        proxy.setNumberOfReadersPerVolume(m_numberOfReaders);
    proxy.setPreserveAccessTime(m_preserveAccessTime);

    // Widened to long to match the %ld in the error texts below.
    const long lPort = long(m_clientPort);
    CZuError error = proxy.Initialize(m_realmsetId, m_uApplicationNumber, 0, m_jobId, uint32_t(m_ulBackupType),
                                      uint32_t(m_nRefTime), m_clientHost, m_clientPort);
    if (error.IsError())
        return error.Push(FXLOC, "%s '%s:%ld'", kNotInitialized, m_clientHost.c_str(), lPort);
    error = proxy.StartClientProcess();
    if (error.IsError())
        return error.Push(FXLOC, "%s '%s:%ld'", kClientNotStarted, m_clientHost.c_str(), lPort);
    error = proxy.AcceptConnection();
    if (error.IsError())
        return error.Push(FXLOC, "%s '%s:%ld'", kNotConnected, m_clientHost.c_str(), lPort);

    // Connected: the client hears SendJobComplete on every way on.
    int64_t llReferenceTime = -1;
    uint32_t uItemCount = 0;
    uint32_t uCollectFileCount = 0;
    std::list<std::string> listMessages;
    error = proxy.SendConfiguration();
    if (error.IsError())
        error.Push(FXLOC, "%s", kConfigurationNotSent);
    else
    {
        // Without subclient content or its configuration, four empty lists are sent and the
        // options still go along.
        const CScanContentConfigurationPtr ptrContent =
            m_ptrSubclientContent ? m_ptrSubclientContent->GetConfiguration() : CScanContentConfigurationPtr();
        const std::list<std::string> none;
        error = proxy.SendScanContent(ptrContent ? ptrContent->ScanContent : none,
                                      ptrContent ? ptrContent->ScanContentExceptions : none,
                                      ptrContent ? ptrContent->Filters : none,
                                      ptrContent ? ptrContent->FilterExceptions : none, options);
        // An event message at this step means that the content was not accepted, so the job fails
        // and not just the phase. Other errors leave only the phase failure set at the start of
        // Run.
        if (error.IsError() && FXErrorUtil::IsEventMessage(error))
        {
            FailJob();
            error.Push(FXLOC, "Invalid Scan Configuration");
        }
        else if (error.IsError())
            error.Push(FXLOC, "%s", kConfigurationNotSent);
    }
    if (!error.IsError())
    {
        // Both flags are cleared only now, because after RunScan they are read as the scan's
        // verdict. The phase failure set in Run would otherwise make a good scan look failed.
        m_bFailJob = false;
        m_bFailPhase = false;
        std::shared_ptr<CFileNameFactory> ptrNames =
            ptrCallback->GetFileNameFactory(unsigned(m_ulBackupType), m_strResultFolderForSubclient);
        const std::string strDirChangeTemp = ptrNames ? ptrNames->ConsolidatedDirChangeTemp() : std::string();
        error = proxy.RunScan(strDirChangeTemp, m_bFailPhase, m_bFailJob, llReferenceTime, listMessages, uItemCount,
                              uCollectFileCount, std::make_shared<CCallbackAbortCheck>(m_ptrScanJobCallback));
        // Tested before the general event-message case, which would keep the error. Here the error
        // is dropped and the phase flag set: the client still gets the end of the job, and the
        // function leaves through the failure message at its end, not through the early error
        // return.
        if (error.IsError() && FXErrorUtil::GetEventMessage(error) == FXEventId::kJobSuspended)
        {
            LOG(0, "Job is suspended or killed.");
            m_bFailPhase = true;
            error = CZuError();
        }
        else if (error.IsError() && FXErrorUtil::IsEventMessage(error))
        {
            m_bFailPhase = true;
            LOG(0, "Scan phase failed.");
            error.Push(FXLOC);
        }
        else if (error.IsError())
            error.Push(FXLOC, "%s", kScanResultNotReceived);
    }
    // Sent after a failed configuration or scan too. Its own error is only logged here, since an
    // earlier error takes precedence over it.
    CZuError complete = proxy.SendJobComplete();
    if (complete.IsError())
        LOG(-1, "SendJobComplete return error: %s", complete.AsString().c_str());
    if (error.IsError())
        return error;
    // A scan the client reported whole is the job's only once the client answers its end: a
    // refusal, or no answer, fails the job (a failed verdict says the client's own words below).
    if (complete.IsError() && !m_bFailJob && !m_bFailPhase)
        return NotCompleted(complete, m_clientHost, m_llJobId);

    // This default text stands when the client sent no messages. Otherwise the messages are joined
    // without a separator: "a" and "b" give "Client reported: ab."
    std::string strClientText = "Client reported a failure. Check client's scan log for more details.";
    if (!listMessages.empty())
    {
        strClientText = "Client reported: ";
        for (const std::string& message : listMessages)
            strClientText += message;
        strClientText += ".";
    }
    // Reached with good and failed verdicts alike, but not when an error has already been returned
    // above.
    FXErrorUtil::Ignore(ReportFailedFiles(), FXLOC, "the failure report never changes the scan's result");
    // Tested before the success branch, so a scan with unread content stores no result. If a
    // failure flag is set, the client's text is reported instead.
    if (!m_bFailJob && !m_bFailPhase && m_bNoContentRead)
        return NoContentReadFailure();
    if (!m_bFailJob && !m_bFailPhase)
    {
        if (proxy.m_noSYNCLIB)
            ptrCallback->setDisableSYNCLIB();
        // The callback is marked and the phase registered only on this success path, although Run
        // tried to create the state file before the scan.
        if (m_setBackupDateAttribute)
        {
            ptrCallback->setVMSsetBackupAtt();
            FXErrorUtil::Ignore(RegisterForPostOps(), FXLOC, "registering answers success");
            LOG(0, "Registered for PostOps phase.");
        }
        return ptrCallback->setScanResult(llReferenceTime, listMessages, uItemCount, uCollectFileCount);
    }
    // The client text is the message's argument and the error's own text, which the entry sends
    // as the pending cause's text.
    CZuError failure = FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kAnalyticsFailed);
    failure << strClientText.c_str();
    return failure.Push(FXLOC, "%s", strClientText.c_str());
}

CZuError CScanJobProxyClient::NotCompleted(CZuError complete, const std::string& strHost, int64_t llJob)
{
    return complete.Push(FXLOC, kJobNotCompleted, strHost.c_str(), static_cast<long long>(llJob))
        .Advise(EAdvice::eClientHostJobNotCompleted, {strHost});
}

// Gives the missing library its own error code and advice, so that it can be told apart from a
// library that exists but does not load.
CZuError CScanJobProxyClient::LibraryNotInstalled(const std::string& strLibrary)
{
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kProxyClientNotInstalled, "The proxy scan library is not installed: [%s] does not exist",
                                   strLibrary.c_str())
        .Advise(EAdvice::eProxyLibraryMissing);
}
