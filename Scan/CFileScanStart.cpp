// CFileScan: the start of a scan phase, from the command line to the job-manager client.
#include "Scan/CFileScan.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/CArguments.h"
#include "Platform/Config/CCommandLineArguments.h"
#include "Platform/Config/CServerFixtures.h"
#include "Platform/Config/ClientProperties.h"
#include "Platform/Config/QDClient.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Platform/JobManager/CJobManagerEventSink.h"
#include "Platform/JobManager/EvEvent.h"
#include "Platform/JobManager/ISendEventInterface.h"
#include "Platform/Services/KJJob.h"
#include "Platform/Services/QDPI_Focus.h"
#include "Platform/Services/uxsvc_checkin.h"
#include "Scan/CFileScanPhase.h"
#include "Scan/CScanJobFactory.h"

namespace
{
// Arguments of CBackupJobClient::createInstance that the entry always passes.
const int kJobClientConnection = 0;
const int kJobClientPlatformType = 4;
const bool kJobClientFlag = false;
}  // namespace

// Fills the phase record step by step and returns at the first failure, so the fields of later
// steps then keep what they held. The order matters: the kind of job is settled before the job id
// is read, and the client at the end needs the server name, job id and token gathered before it.
CZuError CFileScan::StartPhase(const std::shared_ptr<CScanJobFactory>& ptrFactory, CFileScanPhase& phase)
{
    if (!m_ptrArgs)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "GetOption failed, Option=vm");
    CZuError error = m_ptrArgs->GetOption("vm", phase.strInstance);
    if (error.IsError())
        return error.Push(FXLOC, "GetOption failed, Option=vm");

    LOG(0, "Instance=%s", phase.strInstance.c_str());
    QDPI_Focus::setFocus(phase.strInstance);

    if (!ptrFactory)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No scan job factory");
    // The kind comes from the same arguments the other steps read. eNone means that no kind
    // matched, and IdentificationError then looks for a cause that can be named.
    phase.jobType = ptrFactory->IdentifyScanJobType(m_ptrArgs);
    if (phase.jobType == EScanJobType::eNone)
        return IdentificationError();

    // A kind that is refused outright is turned away here, before the job id is published and
    // before the job manager is called.
    if (UnSupportedType(phase.jobType))
        return KindNotSupported(phase.jobType);
    // Either condition is enough to go on: a kind that may run with the V1 index passes with
    // IndexV2 off, and with IndexV2 on the other kinds pass too.
    if (!AllowToRunNewScanIndexV1(phase.jobType) && !IsIndexV2())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kUnsupportedType,
                                       "IndexV2 is not enabled, scan will fallback to old method, ScanJobType=[%s]",
                                       phase.jobType.AsString().c_str());

    error = CArguments::GetJobId(m_ptrArgs, phase.llJobId);
    if (error.IsError())
        return error.Push(FXLOC, "GetJobId failed");

    // The id is published to the events and the log writer as soon as it is known, so what the
    // steps below raise or log can carry it. The log writer is optional.
    EvEvent::setJobId(phase.llJobId);
    if (g_ptrLogWriter)
        g_ptrLogWriter->SetJobId(phase.llJobId);
    // Job 1001 checks in as "skerro_1001". The cast makes the argument fit %lld whatever integer
    // type the job id has.
    const std::string strProcessName = FXErrorUtil::Format("skerro_%lld", (long long)phase.llJobId);
    uxsvc_checkin(strProcessName.c_str());

    error = m_ptrArgs->GetOption("jt", phase.strJobToken);
    if (error.IsError())
        return error.Push(FXLOC, "GetOption failed, Option=jt");
    error = m_ptrArgs->GetOption("cn", phase.strClientName);
    if (error.IsError())
        return error.Push(FXLOC, "GetOption failed, Option=cn");

    error = KJJob::GetServerName(phase.strServerName);
    if (error.IsError())
        return error.Push(FXLOC);

    // The client is kept in the member, not in the phase record, so it outlives this call. The
    // server name and job token must have been read by now.
    m_ptrJobClient = CBackupJobClient::createInstance(phase.strServerName, phase.llJobId, kJobClientConnection,
                                                      kJobClientPlatformType, kJobClientFlag, phase.strJobToken);
    if (!m_ptrJobClient)
    {
        // A failed creation leaves no object to ask, so the reason is fetched from the class: a
        // number for the log, a text for the error and the underlying error for the advice.
        std::string strReason;
        CZuError cause;
        const uint32_t uReason = CBackupJobClient::getCreateError(strReason, &cause);
        // The reason's text says it in words (the system's answer included); its number is the log's.
        LOG(-1, "The job manager gave no client, reason %u", uReason);
        // Keeps the message from ending up blank when the class has a reason number but no text.
        if (strReason.empty())
            strReason = "no reason given";
        return FXErrorUtil::ErrorWin32(FXLOC, kJobManagerUnreachable, "%s", strReason.c_str())
            .AdviseAs(cause)
            .Push(FXLOC, "The job manager of job %lld cannot be called", (long long)phase.llJobId);
    }

    // Events and pending causes raised anywhere in the scan need a sender; until the job
    // installs its own, one that forwards to the job manager serves.
    if (!ISendEventInterface::GetInstance())
    {
        // The phase record holds the sink only when it was installed here. A sender that was
        // already in place stays, and the record is not touched.
        phase.ptrInstalledEventSink = std::make_shared<CJobManagerEventSink>(phase.llJobId);
        ISendEventInterface::SetInstance(phase.ptrInstalledEventSink);
    }
    return CZuError::Success();
}

// Runs after identification found no kind and returns an error on every path. It repeats the
// lookups from the outside in: command line, application id, application type, proxy client. The
// first one that fails gives the cause, and the general message at the end is for when none of
// them does.
CZuError CFileScan::IdentificationError()
{
    // Identification logs its reasons; the first ones a person can act on are named here as
    // the cause (the error stays Win32 87).
    const char* const kFailed = "Failed to determine scan job type";
    std::string strAppId;
    uint32_t uRealmsetId = 0;
    uint32_t uAppNumber = 0;
    CZuError error = CArguments::GetApplicationId(m_ptrArgs, strAppId, uRealmsetId, uAppNumber);
    if (error.IsError())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "%s", error.AsString(eErrorOutputText).c_str())
            .Push(FXLOC, "%s", kFailed);

    // The status keeps the first failure: the type is asked for only when the id was resolved, so
    // a later answer cannot hide the earlier one.
    ApplicationId appId(strAppId);
    int status = appId.getApplicationId();
    uint64_t ulAppType = 0;
    if (status == 0)
        status = appId.getAppType(ulAppType);
    // A subclient whose definition is there but cannot be read is named with what stops it.
    const std::string strDefinition = CServerFixtures::SubclientFile(uRealmsetId, uAppNumber);
    CServerFixtures::Record definition;
    struct stat definitionStat;
    // lstat does not follow links, so a definition that is a dangling link still counts as there
    // and gets its read error reported. A definition that loads without error falls through to the
    // not-defined answer below.
    if (status == int(FXWin32::kNotFound) && ::lstat(strDefinition.c_str(), &definitionStat) == 0)
    {
        CZuError readError = CServerFixtures::Load(strDefinition, definition);
        if (readError.IsError())
            return readError.Push(FXLOC, "The definition of subclient [%s] cannot be read: the kind of scan cannot be chosen",
                                  strAppId.c_str());
    }
    // The headline is the whole cause: a line below it would only say the same again.
    if (status == int(FXWin32::kNotFound))
    {
        LOG(-1, "No subclient with application id [%s] can be found or read in the management server's configuration "
                "(status %d)", strAppId.c_str(), status);
        return SubclientNotDefined(strAppId);
    }
    // A status other than 0 and not-found means that the configuration gave no usable answer,
    // which is told apart from a subclient that does not exist.
    if (status != 0)
        return ConfigurationUnread(strAppId, status).Push(FXLOC, "%s", kFailed);
    // A proxy-client subclient scans through the proxy client its client names by its id.
    QDClient* pClient = ulAppType == 38 ? appId.getClient() : nullptr;
    // Each step tolerates a null from the one before, so another application type or a client
    // without properties ends in the general error.
    ClientProperties* pProperties = pClient ? pClient->getClientProperties() : nullptr;
    int32_t nProxyClientId = 0;
    if (pProperties && pProperties->getOpenVMSProxyClientId(nProxyClientId) == 0 && nProxyClientId <= 0)
        return NoProxyClientId(pClient->getClientName(), strAppId, int(nProxyClientId)).Push(FXLOC, "%s", kFailed);
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "%s", kFailed);
}

CZuError CFileScan::KindNotSupported(EScanJobType type)
{
    // The message names the kind in words, while the advice gets its number as text.
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kUnsupportedType, kUnsupportedTypeFormat, type.AsString().c_str())
        .Advise(EAdvice::eJobKindRefused, {std::to_string(uint32_t(type))});
}

CZuError CFileScan::SubclientNotDefined(const std::string& strApp)
{
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Subclient [%s] %s", strApp.c_str(), kSubclientNotDefined)
        .Advise(EAdvice::eSubclientNotDefined);
}

CZuError CFileScan::ConfigurationUnread(const std::string& strApp, int nStatus)
{
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter,
                                   "The configuration of application [%s] cannot be read (the management server answers "
                                   "status %d)",
                                   strApp.c_str(), nStatus)
        .Advise(EAdvice::eSubclientConfigurationUnread);
}

CZuError CFileScan::NoProxyClientId(const std::string& strClient, const std::string& strApp, int nId)
{
    // Reached only when the id was read and is 0 or less: 0 and -1 are refused, 1 is not. An id
    // that cannot be read does not come here.
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter,
                                   "The client %s of proxy-client subclient [%s] has properties.openVMSProxyClientId=%d; a "
                                   "proxy-client scan needs a number above 0",
                                   strClient.c_str(), strApp.c_str(), nId)
        .Advise(EAdvice::eOpenVMSProxyClientId, {strClient});
}
