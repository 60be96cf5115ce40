/*
 * Runs a file-system scan job whose content comes from a directive file. Configure loads that
 * content through CSubclientContentOnDemand, and on failure marks the job failed and tells the job
 * manager. Prepare then hands the content's black list to the scan callback and sets up a one-off
 * scan. Configure has to succeed first, because it creates the content object and switches to the
 * configured user.
 */
#include "Scan/CScanJobOnDemand.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Base/QDDebugFunction.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Scan/CDirectiveFile.h"
#include "Scan/CScanJobFileSystemPrivate.h"
#include "Scan/CScannerOptions.h"
#include "Scan/CSubclientContentOnDemand.h"
#include "Scan/CUnixScanJobOnDemandCallback.h"
#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

CScanJobOnDemand::CScanJobOnDemand() {}

CScanJobOnDemand::~CScanJobOnDemand() {}

std::string CScanJobOnDemand::AsString() const
{
    return CScanJobFileSystem::AsString() + "/OnDemand";
}

CZuError CScanJobOnDemand::ProcessCommandLine(std::shared_ptr<CCommandLineArguments> ptrArgs)
{
    CZuError error = CScanJobFileSystem::ProcessCommandLine(ptrArgs);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

// The time stamp is ignored; the content object is built from the application id and job id alone,
// and Configure fills it through Process().
CZuError CScanJobOnDemand::Configure_InitializeSubclientContent(CTimeStamp)
{
    m_ptrSubclientContent = MakeNoThrow<CSubclientContentOnDemand>(m_strApplicationId, m_llJobId);
    if (!m_ptrSubclientContent)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    return CZuError::Success();
}

CZuError CScanJobOnDemand::Configure()
{
    QDDebugFunction trace(2, "CScanJobOnDemand::Configure", "%lld", (long long)m_llJobId);
    // Calls CScanJob directly, passing over CScanJobFileSystem::Configure, so the steps needed
    // from there are repeated below one by one.
    CZuError error = CScanJob::Configure();
    if (error.IsError())
        return error.Push(FXLOC);
    // The content's events reach the job manager through the job's own sink.
    error = InstallEventSink();
    if (error.IsError())
        return error.Push(FXLOC);
    error = Configure_InitializeSubclientContent(CTimeStamp());
    if (error.IsError())
        return error.Push(FXLOC);
    error = m_ptrSubclientContent->Process();
    if (error.IsError())
    {
        // The job is marked failed before the report, so the mark is set even when there is no
        // job-manager client to notify.
        FailJob();
        std::shared_ptr<CBackupJobClient> ptrClient = CBackupJobClient::instance();
        if (ptrClient)
            ptrClient->setPendingCauseAndCriticalEvent(FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kContentLoadFailed), 0,
                                                       false, 300, false, 0, 0, 0, 0);
        else
            LOG(-1, "No job-manager client: pending cause 0x%08x not sent", FXEventId::kContentLoadFailed);
        LOG(0, "Failed to get scan content: %s", error.AsString().c_str());
        return CDirectiveFile::OnDemandContentUnknown(error, m_llJobId);
    }
    // A missing bag is tolerated: the reference time is then not written.
    if (CBagPtr ptrBag = GetOptionsBag())
        idReferenceTime.Write(*ptrBag, m_nRefTime);
    // Must come before the next call, which uses m_ptrPrivate without a test of its own.
    error = RequirePrivate(FXLOC);
    if (error.IsError())
        return error;
    // Comes last, so the content has already been loaded before the user is switched.
    error = m_ptrPrivate->ImpersonateUser();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CScanJobOnDemand::Prepare()
{
    QDDebugFunction trace(2, "CScanJobOnDemand::Prepare", "%lld", (long long)m_llJobId);
    std::shared_ptr<CUnixScanJobOnDemandCallback> ptrCallback =
        std::dynamic_pointer_cast<CUnixScanJobOnDemandCallback>(m_ptrScanJobCallback);
    // The black list is optional. A callback of another type makes the cast null, and then, or
    // without a content configuration, the scan is prepared without it.
    if (ptrCallback && m_ptrSubclientContent && m_ptrSubclientContent->GetConfiguration())
        ptrCallback->SetBlackListScanContent(m_ptrSubclientContent->GetConfiguration()->BlackListContent);
    CZuError error = Prepare_OneOffScan(true);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}
