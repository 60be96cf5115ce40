/*
 * Sets up and tears down a scan that runs on a remote client: it reads who the client is, what to
 * scan and with which options, and opens the results file the failure report writes to.
 * ProcessCommandLine has to come first, because the application id and operating-system id it
 * stores steer what Configure decides. The two flags behind isVTLDRBackup(), set in Configure,
 * then choose between the short and the full path in Prepare and Cleanup. Prepare clears old files
 * and opens the results file, which Cleanup or the destructor closes. A failed identity query ends
 * the step with an error, while a failed subclient flag query falls back to a default.
 */
#include "Scan/CScanJobProxyClient.h"

#include <cerrno>
#include <cstring>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Base/QDDebugFunction.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/AutoStreamHandler.h"
#include "Platform/Config/CArguments.h"
#include "Platform/Config/CServerFixtures.h"
#include "Platform/Config/Proxy.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/Services/KJJob.h"
#include "Platform/Services/StoreResults.h"
#include "Scan/CDirectiveFile.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/CProxyClientDRSubclientContent.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/CScannerOptions.h"
#include "Scan/CSubclientContentOnDemand.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Unix/CSubClientContentProxyClient.h"

using namespace SXScannerConfigurationBagId;

namespace
{
// A subclient flag query: its answer, or (logged) the fallback when the query fails. The answer is
// taken by reference, so that it is read after the query has filled it.
bool FlagOr(int status, const bool& bAnswer, bool bFallback, const char* failureText)
{
    // C++ does not fix the order in which arguments are evaluated, so a bool passed by value could
    // be copied before the query in the first argument had run. On failure the answer is not read
    // at all, so a value left over from an earlier query cannot leak in.
    if (status == 0)
        return bAnswer;
    LOG(0, "%s", failureText);
    return bFallback;
}
}  // namespace

const char* const CScanJobProxyClient::kProxyLibrary = "libClProxy.so";
const char* const CScanJobProxyClient::kFailureList = "scan_Failures.qdf";
const char* const CScanJobProxyClient::kVMSStateFile = "BackupAttFlag.qdf";
const char* const CScanJobProxyClient::kConfigurationNotSent = "Scan Configuration failed to send to client machine";
const char* const CScanJobProxyClient::kNotInitialized = "Failed to initialize ProxyScan instance for client host";
const char* const CScanJobProxyClient::kClientNotStarted = "Failed to start client process on a client host";
const char* const CScanJobProxyClient::kNotConnected = "Failed to accept connection from a client host";
const char* const CScanJobProxyClient::kJobNotCompleted = "The client host [%s] did not complete job %lld";
const char* const CScanJobProxyClient::kNoContentRead = "Client host %s could read none of the content: %s";
const char* const CScanJobProxyClient::kScanResultNotReceived = "Failed to update callback object with scan results";

// These values hold until ProcessCommandLine and Configure replace them. With both VTL and
// system-recovery flags false, isVTLDRBackup() answers false, so a Cleanup that runs before
// Configure takes the full path and finds a null file and null store results, which it skips.
CScanJobProxyClient::CScanJobProxyClient()
    : m_clientPort(0),
      m_allowMultipleReadersPerVolume(false),
      m_preserveAccessTime(false),
      m_ibmi_granular_backup(false),
      m_isOnDemandSubclient(false),
      m_isSystemRecoverySubclient(false),
      m_numberOfReaders(1),
      m_operatingSystemId(0),
      m_proxyLibrary(true),
      m_realmsetId(2),
      m_jobId(-1),
      m_backupResultsFile(nullptr),
      m_ibmiObjectLevelBackup(false),
      m_vtlBackup(false),
      m_scanlessBackup(false),
      m_setBackupDateAttribute(false)
{
}

// Closes the results file when Cleanup did not get to it. Cleanup nulls the pointer after closing,
// so the file is not closed twice.
CScanJobProxyClient::~CScanJobProxyClient()
{
    if (m_backupResultsFile)
        std::fclose(m_backupResultsFile);
}

// Logs nothing itself. The query name, the application id and the code as decimal text are handed
// to the event in that order.
CZuError CScanJobProxyClient::ClientQueryFailed(const FXCodeLocation& location, const char* query, int code) const
{
    CZuError error = FXErrorUtil::ErrorEventMessage(location, FXEventId::kClientQueryFailed);
    error << query << m_applicationId.c_str() << std::to_string(code).c_str();
    return error;
}

// The full text of the cause goes to the log here because the returned event carries only its
// number.
CZuError CScanJobProxyClient::ClientQueryFailed(const FXCodeLocation& location, const char* query,
                                                const CZuError& cause) const
{
    LOG(-1, "Failed to get client information (%s) of [%s] from the Keyhub: %s", query, m_applicationId.c_str(),
        cause.AsString().c_str());
    return ClientQueryFailed(location, query, int(FXErrorUtil::GetNumber(cause)));
}

// Checks run in a fixed order and stop at the first problem: empty host name, unacceptable host
// name, then missing values. Both host checks are skipped when bHostNeeded is false.
CZuError CScanJobProxyClient::ClientLacks(const std::string& strClient, const std::string& strHost, bool bHostNeeded,
                                          const std::vector<std::string>& missing)
{
    // The client's host name names its proxy client (and the fixture it is defined by).
    if (bHostNeeded && strHost.empty())
        return FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kClientIncomplete)
            .Push(FXLOC, "The client %s has no host name", strClient.c_str())
            .Advise(EAdvice::eClientHostNameMissing, {strClient});
    if (bHostNeeded && !CServerFixtures::IsValidName(strHost))
        return FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kClientIncomplete)
            .Push(FXLOC, "The client %s has the host name [%s], which is not one a proxy client takes", strClient.c_str(),
                  strHost.c_str())
            .Advise(EAdvice::eClientHostNameRefused, {strClient});
    if (missing.empty())
        return CZuError::Success();
    // Joins the names with ", ". For two missing values the message reads "has no
    // properties.openVMSUserName, properties.openVMSUserPassword", while the advice names just the
    // first one.
    std::string strMissing;
    for (const std::string& value : missing)
        strMissing += (strMissing.empty() ? "" : ", ") + value;
    return FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kClientIncomplete)
        .Push(FXLOC, "The OpenVMS client %s has no %s", strClient.c_str(), strMissing.c_str())
        .Advise(EAdvice::eOpenVMSValueMissing, {strClient, missing.front()});
}

// The order matters: the base class takes its arguments first, then the application id is stored,
// and ReadClientIdentity at the end looks the client up by that id. The dropped count is received
// because GetApplicationId asks for it, and is not used further.
CZuError CScanJobProxyClient::ProcessCommandLine(std::shared_ptr<CCommandLineArguments> ptrArgs)
{
    CZuError error = CScanJobFileSystem::ProcessCommandLine(ptrArgs);
    if (error.IsError())
        return error.Push(FXLOC);
    uint32_t uDropped = 0;
    error = CArguments::GetApplicationId(ptrArgs, m_applicationId, m_realmsetId, uDropped);
    if (error.IsError())
        return error.Push(FXLOC);
    error = CArguments::GetJobId(ptrArgs, m_jobId);
    if (error.IsError())
        return error.Push(FXLOC);
    return ReadClientIdentity();
}

// Fills the host name, operating-system id, job-results directory and OpenVMS values from the
// client behind m_applicationId. It stops at the first query that fails, so members read before
// that point are already changed when an error is returned.
CZuError CScanJobProxyClient::ReadClientIdentity()
{
    ApplicationId appId(m_applicationId);
    int code = appId.getApplicationId();
    if (code != 0)
    {
        CZuError error = FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kInvalidAppId);
        error << m_applicationId.c_str() << std::to_string(code).c_str();
        return error;
    }
    uint32_t uAppType = 0;
    // The type is read only to refuse an application id whose type cannot be obtained. The value
    // itself is not kept.
    code = appId.getAppType(uAppType);
    if (code != 0)
    {
        CZuError error = FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kAppTypeUnreadable);
        error << m_applicationId.c_str() << std::to_string(code).c_str();
        return error;
    }
    QDClient* pClient = appId.getClient();
    // A null client brings no error object with it, so the number is taken from the ApplicationId
    // that failed to produce it.
    if (!pClient)
        return ClientQueryFailed(FXLOC, "getClient", int(appId.getLastError()));
    CZuError clientError = pClient->getHostName(m_clientHost);
    if (clientError.IsError())
        return ClientQueryFailed(FXLOC, "getHostName", clientError);
    clientError = pClient->getOperatingSystemId(m_operatingSystemId);
    if (clientError.IsError())
        return ClientQueryFailed(FXLOC, "getOperatingSystemId", clientError);
    clientError = pClient->getjobResultDirectory(m_jobResultsDirectory);
    // A query that succeeds with an empty directory counts the same as a failed one, but only the
    // failed one has a cause to log.
    if (clientError.IsError() || m_jobResultsDirectory.empty())
    {
        if (clientError.IsError())
            LOG(1, "No job-results directory of the client; taking this host's: %s", clientError.AsString().c_str());
        // The directory configured for this host's own client.
        QDClient thisHost(QDPlatformInfo().getPhysicalMachine(), false, 0);
        clientError = thisHost.getjobResultDirectory(m_jobResultsDirectory);
        if (clientError.IsError())
            return ClientQueryFailed(FXLOC, "getjobResultDirectory", clientError);
        // The second query succeeded here and merely returned nothing, hence the code 0 in the
        // event. Past this point m_jobResultsDirectory is not empty, which
        // CreateVMSBackupAttStateFile builds its path on.
        if (m_jobResultsDirectory.empty())
            return ClientQueryFailed(FXLOC, "getjobResultDirectory", 0);
    }
    ClientProperties* pProperties = pClient->getClientProperties();
    if (!pProperties)
        return ClientQueryFailed(FXLOC, "getClientProperties", int(appId.getLastError()));
    // These three queries run for every operating system, and a nonzero code from one of them
    // fails the job on any client. Whether the values may be empty is decided separately below.
    if ((code = pProperties->getBaseInstallFolder(m_baseInstallFolder)) != 0)
        return ClientQueryFailed(FXLOC, "getBaseInstallFolder", code);
    if ((code = pProperties->getOpenVMSUserName(m_openVMSUserName)) != 0)
        return ClientQueryFailed(FXLOC, "getOpenVMSUserName", code);
    if ((code = pProperties->getOpenVMSUserPassword(m_openVMSUserPassword)) != 0)
        return ClientQueryFailed(FXLOC, "getOpenVMSUserPassword", code);

    const std::string strClientName = pClient->getClientName();
    std::vector<std::string> missing;
    // Empty values are refused only for OpenVMS. The pairs hold pointers to the members, and just
    // the property name goes into the list, so the password itself does not end up in the message.
    if (m_operatingSystemId == kOsOpenVMS)
        for (const auto& value : {std::make_pair(&m_baseInstallFolder, "properties.baseInstallFolder"),
                                  std::make_pair(&m_openVMSUserName, "properties.openVMSUserName"),
                                  std::make_pair(&m_openVMSUserPassword, "properties.openVMSUserPassword")})
            if (value.first->empty())
                missing.push_back(value.second);
    // For a client that is neither OpenVMS nor IBM i, no host is demanded and the missing list is
    // empty, so the check succeeds even with an empty host name.
    CZuError lacking =
        ClientLacks(strClientName, m_clientHost, m_operatingSystemId == kOsOpenVMS || m_operatingSystemId == kOsIBMi, missing);
    if (lacking.IsError())
        return lacking;
    if (m_operatingSystemId == kOsIBMi)
    {
        m_ibmi_granular_backup = false;
        int64_t llGranular = 0;
        // Here a nonzero answer means the setting was read, the reverse of the client queries
        // above, where 0 is success. The key is built from the client name, so an unnamed client
        // keeps the false set just before.
        if (!strClientName.empty() && QDPlatformInfo().getNumber("ProxyClients/" + strClientName, "GranularBackup", llGranular) != 0)
        {
            m_ibmi_granular_backup = llGranular != 0;
            LOG(0, "Granular backup set for client '%s'", strClientName.c_str());
        }
    }
    return CZuError::Success();
}

// Configure builds its own content object for on-demand and system-recovery subclients; this
// override supplies the one that depends on a reference time. MakeNoThrow reports a failed
// allocation as null, which becomes an error return instead of an exception.
CZuError CScanJobProxyClient::Configure_InitializeSubclientContent(CTimeStamp tsReferenceTime)
{
    m_ptrSubclientContent = MakeNoThrow<CSubClientContentProxyClient>(m_applicationId, m_strClientName, tsReferenceTime);
    if (!m_ptrSubclientContent)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    return CZuError::Success();
}

// Settles the kind of subclient first, since that decides which content object and which
// base-class Configure are used, and reads the reader and time settings last. The Subclient
// pointer comes from the local appId and is not freed here, so it is used only while appId is in
// scope.
CZuError CScanJobProxyClient::Configure()
{
    CZuError error = KJJob::SetFocusClientName(m_strClientName);
    if (error.IsError())
        return error.Push(FXLOC);
    ApplicationId appId(m_applicationId);
    Subclient* pSubclient = appId.getSubclient();
    if (!pSubclient)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Error getting subclient of application id [%s]", m_applicationId.c_str());
    bool bFlag = false;
    // A failed query counts as "not system recovery", because the flag is looked at only when the
    // status is 0.
    m_isSystemRecoverySubclient = pSubclient->isSystemRecoverySubclient(bFlag) == 0 && bFlag;
    if (m_operatingSystemId == kOsIBMi)
    {
        // The library list is an output the call requires and is dropped afterwards. Clients of
        // other systems keep m_vtlBackup false, so the short path below is open to IBM i alone.
        std::list<Tallyhold::LibraryInfo> listLibraries;
        m_vtlBackup = Proxy::IsVTLBackup(m_uApplicationNumber, listLibraries);
    }
    // Must follow both assignments above, as the test combines them. Returning here leaves the
    // content object and the reader settings as they were, and Prepare and Cleanup repeat the same
    // test to stay consistent with that.
    if (isVTLDRBackup())
    {
        LOG(0, "DR backup is using VTL storage policy, scan is not needed.");
        std::shared_ptr<CScannerOptions> ptrOptions;
        FXErrorUtil::Ignore(m_ptrScanJobCallback->GetScannerOptionsInstance(ptrOptions), FXLOC,
                            "a VTL DR backup configures nothing else");
        m_ptrScannerOptions = ptrOptions;
        return CZuError::Success();
    }

    // When this query fails, m_isOnDemandSubclient keeps its earlier value, false after
    // construction, and the subclient is treated as not on demand.
    if (pSubclient->isOnDemandSubclient(bFlag) == 0)
    {
        m_isOnDemandSubclient = bFlag;
        if (m_isOnDemandSubclient)
        {
            LOG(0, "This is OnDemand Subclient.");
            // The same directive lookup and words as any on-demand job: a task file that is
            // refused or no JSON is said as such, a path longer than the buffer is refused.
            error = CDirectiveFile::OfOnDemandJob(m_jobId, CSubclientContentOnDemand::kDirectivePathBuffer, m_onDemandDirectiveFile);
            if (error.IsError())
                return CDirectiveFile::OnDemandContentUnknown(error, m_jobId);
            LOG(0, "OnDemand Subclient's directive file is %s.", m_onDemandDirectiveFile.c_str());
        }
    }

    if (m_isOnDemandSubclient || m_isSystemRecoverySubclient)
    {
        // On demand wins when both flags are set, so only a pure system-recovery subclient is tied
        // to IBM i. With id 49 a system-recovery subclient is refused here, whereas an on-demand
        // one goes on.
        if (!m_isOnDemandSubclient && m_operatingSystemId != kOsIBMi)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotSupported, "System recovery not supported for OS type %d", m_operatingSystemId);
        if (m_isOnDemandSubclient)
            m_ptrSubclientContent = MakeNoThrow<CProxyClientSubclientContent>(m_applicationId);
        else
            m_ptrSubclientContent = MakeNoThrow<CProxyClientDRSubclientContent>(m_applicationId);
        if (!m_ptrSubclientContent)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
        error = m_ptrSubclientContent->Process();
        if (error.IsError())
            return error.Push(FXLOC);
        // Names CScanJob explicitly, so the Configure of CScanJobFileSystem, used in the other
        // branch, is bypassed for these subclients, whose content has already been processed
        // above.
        error = CScanJob::Configure();
        if (error.IsError())
            return error.Push(FXLOC);
    }
    else
    {
        error = CScanJobFileSystem::Configure();
        if (error.IsError())
            return error.Push(FXLOC);
    }
    return ReadReaderAndTimeSettings(pSubclient);
}

// Nearly every setting has a fallback and a failed query costs only a log line. The exception is
// the policy id of an IBM i subclient, whose failure is returned and ends Configure.
CZuError CScanJobProxyClient::ReadReaderAndTimeSettings(Subclient* pSubclient)
{
    m_clientPort = 0;
    m_allowMultipleReadersPerVolume = false;
    m_numberOfReaders = 0;
    // Every subclient object answers the configuration queries (SubclientConf).
    bool bFlag = false;
    m_bUseMTime = FlagOr(pSubclient->getUnixMtimeFlag(bFlag), bFlag, true,
                     "getUnixMtimeFlag() failed, we would use default TRUE for mtime.");
    m_bUseCTime = FlagOr(pSubclient->getUnixCtimeFlag(bFlag), bFlag, true,
                     "getUnixCtimeFlag() failed, we would use default TRUE for ctime.");
    // At least one of the two times has to be in use. If mtime is answered false and the ctime
    // query fails, ctime falls back to true and nothing is corrected; only two explicit false
    // answers bring mtime back.
    if (!m_bUseMTime && !m_bUseCTime)
    {
        LOG(0, "Subclient suggests both UseMTime and UseCTime are false, will use MTime");
        m_bUseMTime = true;
    }
    int32_t nStreams = 0;
    CBagPtr ptrBag = GetOptionsBag();
    // A stream count in the options bag takes precedence, provided it is at least 1. A bag value
    // of 4 gives 4 readers, while 0, a negative number, an unreadable value or a missing bag lets
    // AutoStreamHandler work the count out.
    if (ptrBag && !idNumStreams.Read(*ptrBag, nStreams).IsError() && nStreams >= 1)
        m_numberOfReaders = nStreams;
    else if (AutoStreamHandler::GetMaxNumberOfStreams(pSubclient, m_numberOfReaders, false, 0, 0, nullptr) != 0)
        LOG(0, "No stream count for the subclient; readers per volume stay %d", m_numberOfReaders);
    // This flag and the next fall back to false, so a failed query leaves an optional behaviour
    // off rather than switching it on unasked.
    m_allowMultipleReadersPerVolume = FlagOr(pSubclient->isUseMultipleStreamsWithinDrive(bFlag), bFlag, false,
                     "isUseMultipleStreamsWithinDrive() failed, will not allow multiple readers within the drive.");
    m_preserveAccessTime = FlagOr(pSubclient->isPreserveFileAccessTimes(bFlag), bFlag, false,
                     "isPreserveFileAccessTimes() failed, will not preserve ATime.");
    LOG(3, "m_allowMultipleReadersPerVolume:%d m_numberOfReaders:%d m_preserveAccessTime:%d",
        m_allowMultipleReadersPerVolume ? 1 : 0, m_numberOfReaders, m_preserveAccessTime ? 1 : 0);

    if (m_operatingSystemId == kOsIBMi)
    {
        m_ibmiObjectLevelBackup = FlagOr(pSubclient->isIBMiBackupAsObjects(bFlag), bFlag, false,
                         "isIBMiBackupAsObjects() failed, will backup on Library level.");
        uint64_t ullPolicy = 0;
        // Only the success of this query matters, as the id is not used afterwards.
        if (pSubclient->getSubclientPolicyId(ullPolicy) != 0)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotSupported, "Failed obtain subclient policy ID for subclient, SubclientId=[%lu]",
                                           (unsigned long)pSubclient->getSubclientId());
        m_scanlessBackup = FlagOr(pSubclient->isUseDCforBackup(bFlag), bFlag, false,
                         "isUseDCforBackup() failed, will backup with regular scan.");
    }
    // Clients of other systems keep the constructor's false for this attribute.
    if (m_operatingSystemId == kOsOpenVMS)
    {
        m_setBackupDateAttribute = FlagOr(pSubclient->getOpenvmsBackupDate(bFlag), bFlag, false,
                         "getOpenvmsBackupDate() failed, will not set backup date attribute for this job");
    }
    LOG(0,
        "clientHost:%s: m_bUseMTime:%d m_bUseCTime:%d refTime:%lu objLevelBackup:%s VTLBackup:%s ScanlessBackup %s "
        "SetBackupDateAttribute:%s",
        m_clientHost.c_str(), m_bUseMTime ? 1 : 0, m_bUseCTime ? 1 : 0, (unsigned long)m_nRefTime,
        m_ibmiObjectLevelBackup ? "yes" : "no", m_vtlBackup ? "yes" : "no", m_scanlessBackup ? "yes" : "no",
        m_setBackupDateAttribute ? "yes" : "no");
    return CZuError::Success();
}

// Removes leftovers before the base class prepares the scan. Neither a failed clean-up nor a
// missing results file stops the job: both are logged, and ReportFailedFiles can work without the
// results file.
CZuError CScanJobProxyClient::Prepare()
{
    if (isVTLDRBackup())
        return CZuError::Success();
    {
        QDDebugFunction trace(2, "CScanJobProxyClient::Prepare", "%lld", (long long)m_llJobId);
        const std::string strFolder = m_ptrFileNameFactory ? m_ptrFileNameFactory->WorkUnitDirChangeFolder()
                                                           : m_strResultFolderForSubclient;
        // Deleting kFailureList matters most: ReportFailedFiles reads that name from this same
        // folder, so a list left by an earlier run would be reported as failures of this one. Both
        // methods must therefore choose the folder in the same way.
        for (const char* pattern : {"verifySyntheticFull*", "Merged_split_config", "Failures.qdf", kFailureList})
        {
            CZuError error = FXFile::DeleteMatchingFiles(strFolder, pattern, 0);
            if (error.IsError())
                LOG(-1, "clean-up fail:%s", error.AsString().c_str());
        }
    }
    CZuError error = InitStoreResults();
    if (error.IsError())
        LOG(-1, "Failed to setup backup results, error=%s", error.AsString().c_str());
    return CScanJobFileSystem::Prepare();
}

// Works in two steps: StoreResults determines the path, then the file is opened as a stream. If
// either open fails, m_storeResults stays set while m_backupResultsFile is null, so users must
// test both, as ReportFailedFiles does.
CZuError CScanJobProxyClient::InitStoreResults()
{
    m_storeResults = MakeNoThrow<StoreResults>(m_realmsetId, m_jobId, false);
    if (!m_storeResults)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    LOG(0, "Setting up Backup results");
    std::string strPath;
    const int nOpened = m_storeResults->openRaw(StoreResults::kBackupResults, strPath);
    if (nOpened != 0)
    {
        // The path can still be empty when openRaw fails; the folder is named then, so that the
        // message and the advice point at something.
        const std::string strFailed = strPath.empty() ? m_storeResults->GetFolder() : strPath;
        return FXErrorUtil::ErrorWin32CausedBy(FXLOC, FXWin32::kFunctionFailed, FXErrorUtil::ErrorErrNo(FXLOC, nOpened),
                                               "Failed to open backup results [%s] for Job=%lld", strFailed.c_str(),
                                               (long long)m_jobId)
            .Advise(EAdvice::eItemWritten, {strFailed});
    }
    LOG(0, "Setting up Backup results file '%s'", strPath.c_str());
    // Mode "w+" empties an existing file, so the lines written later start from nothing.
    m_backupResultsFile = FXFile::qdfopen(strPath, "w+");
    if (!m_backupResultsFile)
    {
        // Saved at once, because the calls that build the error may change errno.
        const int nErrNo = errno;
        return FXErrorUtil::ErrorWin32CausedBy(FXLOC, FXWin32::kFunctionFailed, FXErrorUtil::ErrorErrNo(FXLOC, nErrNo),
                                               "open(%s) failed for backup results", strPath.c_str())
            .Advise(EAdvice::eItemWritten, {strPath});
    }
    return CZuError::Success();
}

// Closes the stream before StoreResults cleans up, and nulls both members so that a second call or
// the destructor finds nothing left to release. On the short path Prepare opened nothing, so there
// is nothing to close.
CZuError CScanJobProxyClient::Cleanup()
{
    if (isVTLDRBackup())
        return CZuError::Success();
    if (m_backupResultsFile)
        std::fclose(m_backupResultsFile);
    m_backupResultsFile = nullptr;
    if (m_storeResults)
    {
        LOG(0, "Cleaning up Backup results");
        m_storeResults->cleanUp(nullptr);
        m_storeResults.reset();
    }
    return CScanJobFileSystem::Cleanup();
}
