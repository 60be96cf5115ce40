// Subclient content steps of the file-system job: the content object, its parameters, the
// laptop profile list, the load and its outcome, and the file-server true-up decision.
#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/Config/App_ExecuteSP.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/ClientProperties.h"
#include "Platform/Config/EVGuiClientOwners.h"
#include "Platform/Config/QDClient.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/Config/Subclient.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/CScanJobFileSystem.h"
#include "Scan/CScanJobFileSystemPrivate.h"
#include "Scan/CSubclientContent.h"
#include "Scan/CSubclientContentAdHoc.h"
#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

namespace
{
// Builds the subclient content object of a file-system job, feeds it the job's options, loads the
// content and decides what the outcome means for the job. Settings travel from the job's options
// bag into the content object's own bag and setters, and after the load a few results are written
// back to the options bag. The content object has to be created first, because the later steps use
// it without a check. The load's error passes through CheckScanContentError, which may turn it
// into success before the caller tests it. For the FSI scan engine the last decision is whether
// the file server needs a true-up.
const uint32_t kProcedureClientOwners = 225856033;
const char* const kScanErrorFile = "ScanError.qdf";
const char* const kForceFileServerTrueUp = "nForceFileServerTrueUp";
}  // namespace

// Picks the content class by job kind: an ad hoc job gets its content from the job id and scanner
// options, any other job from the client name and reference time. An error here has to stop the
// configuration, since m_ptrSubclientContent is then empty.
CZuError CScanJobFileSystem::Configure_InitializeSubclientContent(CTimeStamp tsReferenceTime)
{
    if (!m_bAdHocJob)
        m_ptrSubclientContent = MakeNoThrow<CSubclientContent>(m_strApplicationId, m_strClientName, tsReferenceTime);
    else
    {
        // The factory's folder is preferred; the member folder serves when no factory has been
        // set.
        std::string strFolder = m_ptrFileNameFactory ? m_ptrFileNameFactory->GetResultsFolderForSubclient()
                                                     : m_strResultFolderForSubclient;
        m_ptrSubclientContent =
            MakeNoThrow<CSubclientContentAdHoc>(m_strApplicationId, m_llJobId, m_ptrScannerOptions, strFolder);
    }
    if (!m_ptrSubclientContent)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    return CZuError::Success();
}

// Copies what the content load needs out of the job's options. It has to run before
// Configure_SubclientContent, whose Process call works on the content object set up here.
CZuError CScanJobFileSystem::Configure_SubclientContentParameters()
{
    CScanContentConfigurationPtr ptrConfiguration = m_ptrSubclientContent->GetConfiguration();
    CBagPtr ptrContentBag = ptrConfiguration ? ptrConfiguration->ContentBag : CBagPtr();
    CBagPtr ptrBag = GetOptionsBag();
    // Both bags are dereferenced from here on, so a missing one ends the step before anything is
    // written.
    if (!ptrContentBag || !ptrBag)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Content or job configuration bag is missing");

    idInstance.Write(*ptrContentBag, m_strInstance);
    idBackupType.Write(*ptrContentBag, uint32_t(m_ulBackupType));
    idJobResultsSubclient.Write(*ptrContentBag, m_strResultFolderForSubclient);
    // The type is passed on when it could be read; otherwise the content bag gets no entry instead
    // of a misleading 0.
    uint64_t ullAppType = 0;
    if (!idAppType.Read(*ptrBag, ullAppType).IsError())
        idAppType.Write(*ptrContentBag, ullAppType);

    // The callback is needed further down for the ctime setting. On this error the content bag
    // already holds the instance, backup type and results folder.
    if (!m_ptrScanJobCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "ScanJobCallback is not set");

    bool bEnhancedLinks = false;
    if (!idEnhancedSymbolicLinkIdentification.Read(*ptrBag, bEnhancedLinks).IsError())
        idEnhancedSymbolicLinkIdentification.Write(*ptrContentBag, bEnhancedLinks);

    bool bLoadContentFile = false;
    idLoadContentFile.TryRead(*ptrBag, bLoadContentFile);
    m_ptrSubclientContent->SetLoadContentFile(bLoadContentFile);
    m_ptrSubclientContent->SetInstanceBaseVersion(int32_t(idInstanceBaseVersion.ReadOr(*ptrBag, 0)));
    bool bDisableSkipOverlap = false;
    idDisableSkipOverlapContent.TryRead(*ptrBag, bDisableSkipOverlap);
    m_ptrSubclientContent->SetDisableSkipOverlappingContent(bDisableSkipOverlap);

    bool bDefault = false;
    ApplicationId appId(m_strApplicationId);
    Subclient* pSubclient = appId.getSubclient();
    if (pSubclient)
    {
        // A non-zero status means the question was not answered, so the flag is put back to false
        // whatever the call left in it.
        if (pSubclient->isDefaultSubclient(bDefault) != 0)
            bDefault = false;
        LOG(0, "This %s default subclient", bDefault ? "is" : "is not");
    }
    m_ptrSubclientContent->SetDefaultSubClient(bDefault);

    idLaptopClient.TryRead(*ptrBag, m_bLaptopClient);
    // The callback's present setting is the starting value, so the option overrides it instead of
    // a fixed default.
    bool bUseCTime = m_ptrScanJobCallback->IsUseLargestFileCTime();
    idUseFileCtimeAsRefTime.TryRead(*ptrBag, bUseCTime);
    m_ptrScanJobCallback->SetUseLargestFileCTime(bUseCTime);

    // The content object receives a small bag of its own holding the laptop flag, not the job's
    // whole options bag.
    std::shared_ptr<CBag> ptrContentOptions = MakeNoThrow<CBag>();
    if (!ptrContentOptions)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    idLaptopClient.Write(*ptrContentOptions, m_bLaptopClient);
    m_ptrSubclientContent->SetConfigurationOptions(ptrContentOptions);

    bool bNetworkShareClient = false;
    uint64_t ullNetworkShareClientId = 0;
    idIsNetworkShareClient.TryRead(*ptrBag, bNetworkShareClient);
    idNetworkShareClientId.TryRead(*ptrBag, ullNetworkShareClientId);
    // The two network-share values are written when they say something: a false flag or an id of 0
    // adds no entry to the content bag.
    if (bNetworkShareClient)
        idIsNetworkShareClient.Write(*ptrContentBag, true);
    if (ullNetworkShareClientId != 0)
        idNetworkShareClientId.Write(*ptrContentBag, ullNetworkShareClientId);
    return CZuError::Success();
}

CZuError CScanJobFileSystem::Configure_Profile()
{
    // The laptop flag is read again here, so this step does not depend on
    // Configure_SubclientContentParameters having run. Without a bag the member keeps its earlier
    // value.
    CBagPtr ptrBag = GetOptionsBag();
    if (ptrBag)
        idLaptopClient.TryRead(*ptrBag, m_bLaptopClient);
    if (!m_bLaptopClient)
        return CZuError::Success();

    LOG(0, "This is a Laptop Backup");
    std::list<std::string> listProfiles;
    CZuError error = GetListOfProfilesToBackup(listProfiles);
    if (error.IsError())
        return error.Push(FXLOC);
    // The list may be empty: for a client that is not user centric, GetListOfProfilesToBackup
    // succeeds without adding a name.
    m_ptrSubclientContent->SetListOfProfilesToBackup(listProfiles);
    return CZuError::Success();
}

CZuError CScanJobFileSystem::Configure_SubclientContent()
{
    // The scan errors of the last job: left in place they would be reported as this job's.
    CZuError error = FXFile::DeleteMatchingFiles(m_strResultFolderForSubclient, kScanErrorFile, 0);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot remove the previous job's %s", kScanErrorFile);

    error = m_ptrSubclientContent->Process();
    // Must stay between the load and the test below, because it changes the error in place. A
    // kNotFound comes back as success and the configuration goes on, while kEmpty in a job that is
    // not criteria based stays an error and ends it.
    CheckScanContentError(error);
    if (error.IsError())
        return error.Push(FXLOC);

    CBagPtr ptrBag = GetOptionsBag();
    if (!ptrBag)
        return CZuError::Success();
    bool bDefaultRoot = false;
    CScanContentConfigurationPtr ptrConfiguration = m_ptrSubclientContent->GetConfiguration();
    if (ptrConfiguration && ptrConfiguration->ContentBag)
        idIsDefaultSCContentRoot.TryRead(*ptrConfiguration->ContentBag, bDefaultRoot);
    // Written even when false, so that a value from before this load does not survive in the
    // options bag.
    idIsDefaultSCContentRoot.Write(*ptrBag, bDefaultRoot);

    idOnDemandCriteriaBased.TryRead(*ptrBag, m_bCriteriaBasedAdHoc);
    if (m_bCriteriaBasedAdHoc)
    {
        LOG(0, "Disabling Follow mount points for Criteria based Adhoc job");
        // The member and the bag entry are changed together, so code reading either one sees mount
        // points switched off.
        m_bFollowMountPoints = false;
        idFollowMount.Write(*ptrBag, false);
        idDisableDCCompare.Write(*ptrBag, true);
        if (m_ptrScanJobCallback)
            m_ptrScanJobCallback->SetCriteriaBasedAdHocBackupJob(true);
    }
    if (!m_bAdHocJob)
        idUpdatePreScanContentFile.Write(*ptrBag, true);

    bool bFsiEngine = false;
    idFSIScanEngine.TryRead(*ptrBag, bFsiEngine);
    // The true-up decision below concerns the FSI scan engine; other jobs are done here.
    if (!bFsiEngine)
        return CZuError::Success();

    bool bTrueUp = false;
    idFileServerTrueUp.TryRead(*ptrBag, bTrueUp);
    // Already requested, for example by Configure_FileServerScan when it found leftover databases.
    // Returning here keeps the comparison below from overwriting that true with false.
    if (bTrueUp)
    {
        LOG(0, "Force FileServer TrueUp is set to true");
        return CZuError::Success();
    }

    bool bChanged = false;
    const std::string strScanView = m_ptrFileNameFactory ? m_ptrFileNameFactory->GetContentFile() : std::string();
    error = m_ptrSubclientContent->HasSubclientContentChanged(strScanView, bChanged);
    if (error.IsError())
        return error.Push(FXLOC);
    LOG(0, "Subclient content %s changed", bChanged ? "has" : "has not");
    idFileServerTrueUp.Write(*ptrBag, bChanged);

    uint64_t ullForce = 0;
    QDPlatformInfo platformInfo;
    // Comes after the comparison's result is written, so the setting wins. With bChanged false and
    // a value of 1 the bag ends up true; with 0 or 2 the comparison's result stands.
    if (platformInfo.getNumber("~FileSystemAgent", kForceFileServerTrueUp, ullForce) && ullForce == 1)
    {
        LOG(0, "Forcing FileServer TrueUp based on the registry key value");
        idFileServerTrueUp.Write(*ptrBag, true);
    }
    return CZuError::Success();
}

// Asks the database for the client's owners and returns their names without the domain part. The
// output list is cleared first, so after an early error the caller holds no names from before.
CZuError CScanJobFileSystem::GetListOfProfilesToBackup(std::list<std::string>& listProfiles)
{
    listProfiles.clear();
    ApplicationId appId(m_strApplicationId);
    QDClient* pClient = appId.getClient();
    uint32_t uClientId = 0;
    if (!pClient)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Error getting client id: no client (status %u)",
                                       appId.getLastError());
    CZuError clientError = pClient->getClientId(uClientId);
    if (clientError.IsError())
        return FXErrorUtil::ErrorWin32CausedBy(FXLOC, FXWin32::kErrorsEncountered, clientError, "Error getting client id");
    ClientProperties* pProperties = pClient->getClientProperties();
    if (!pProperties)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "ClientProperties is NULL");

    bool bUserCentric = false;
    int status = pProperties->isUserCentricClient(bUserCentric);
    if (status != 0)
        return FXErrorUtil::ErrorQDResult(FXLOC, status, "isUserCentricClient failed");
    // A client that is not user centric has no owner list to fetch: success with an empty list,
    // and no stored procedure is run.
    if (!bUserCentric)
        return CZuError::Success();

    EVGui::GetClientOwners request;
    std::string strInputXml;
    status = request.SetClient(int64_t(uClientId));
    // The first failing status is kept: the request is serialized when the client could be set,
    // and one test covers both calls.
    if (status == 0)
        status = request.serialize(strInputXml);
    if (status != 0)
        return FXErrorUtil::ErrorQDResult(FXLOC, status, "Failed to serialize XML to get the list of profiles");
    LOG(0, "ClientId=[%lu], InputXML=[%s]", (unsigned long)uClientId, strInputXml.c_str());

    std::string strOutputXml;
    status = App_ExecuteSP::executeStoredProcedure(kProcedureClientOwners, strInputXml, strOutputXml);
    if (status != 0)
        return FXErrorUtil::ErrorQDResult(FXLOC, status, "Could not execute stored procedure to get the list of profiles");
    LOG(0, "Received XML [%s]", strOutputXml.c_str());

    EVGui::GetClientOwnersResp response;
    status = response.unserialize(strOutputXml);
    if (status != 0)
        return FXErrorUtil::ErrorQDResult(FXLOC, status, "Failed to unserialize output XML get the list of profiles");
    const int64_t llErrorCode = response.GetErrorCode();
    // A reply can be well-formed XML and still carry an error code from the server, so this is
    // tested apart from the parsing status.
    if (llErrorCode != 0)
        return FXErrorUtil::ErrorQDResult(FXLOC, int(llErrorCode),
                                          "Error returned while unserializing output XML get the list of profiles");

    for (std::string strName : response.GetOwnerNames())
    {
        LOG(0, "Received profile to be backed up [%s]", strName.c_str());
        // Cuts up to and including the last backslash: in "CORP\anna" it is found at 4, five
        // characters are erased and "anna" remains. A name without a backslash is kept whole.
        // Duplicates are not removed, so the same name from two domains is listed twice.
        const std::string::size_type slash = strName.rfind('\\');
        if (slash != std::string::npos)
        {
            strName.erase(0, slash + 1);
            LOG(0, "Corrected profile to be backed up [%s]", strName.c_str());
        }
        listProfiles.push_back(strName);
    }
    return CZuError::Success();
}

// Turns the load's error into the job's outcome. It is called after a successful load too. On
// return, success in the error means that the configuration may go on, even if the content was
// flagged as failed.
void CScanJobFileSystem::CheckScanContentError(CZuError& error)
{
    bool bCriteriaBased = false;
    CBagPtr ptrBag = GetOptionsBag();
    if (ptrBag)
        idOnDemandCriteriaBased.TryRead(*ptrBag, bCriteriaBased);
    LOG(0, "Received error getting content. Error [%s]", error.AsString().c_str());

    if (m_ptrPrivate)
        m_ptrPrivate->CheckScanContentError(error);

    // The job-manager client may be missing (a job run outside the entry): the outcome stands,
    // only the report to the job manager is left out.
    std::shared_ptr<CBackupJobClient> ptrClient = CBackupJobClient::instance();
    if (FXErrorUtil::IsWin32(error, FXWin32::kEmpty))
    {
        LOG(0, "Received empty content");
        // Empty content fails an ordinary job. The error is left as it is, so
        // Configure_SubclientContent returns it to its caller.
        if (!bCriteriaBased)
        {
            FailJob();
            if (m_ptrScanJobCallback)
                m_ptrScanJobCallback->SetSCContentFailed(true);
            if (ptrClient)
            {
                ptrClient->setPendingCause(FXEventId::kNoContent);
                ptrClient->MajorEvent(FXEventId::kNoContent, 0, 0);
            }
            else
                LOG(-1, "No job-manager client: pending cause 0x%08x not sent", FXEventId::kNoContent);
            return;
        }
        LOG(0, "Criteria based archiving job with no content received. Marking the job as success");
        // For a criteria based job, finding nothing is a valid result: both failure marks and the
        // error itself are cleared, or the caller would still stop.
        SetFailJob(false);
        m_bFailPhase = false;
        if (ptrClient)
            ptrClient->InfoEvent(FXEventId::kCompletedInScan, 0, 0);
        else
            LOG(-1, "No job-manager client: event 0x%08x not sent", FXEventId::kCompletedInScan);
        error = CZuError::Success();
        return;
    }
    // Content that was not found does not stop the job. The callback is told that part of the
    // content failed, and the error is cleared so that the rest can be scanned.
    if (FXErrorUtil::IsWin32(error, FXWin32::kNotFound))
    {
        if (m_ptrPrivate)
            m_ptrPrivate->ProcessSCContentFailedFile();
        if (m_ptrScanJobCallback)
            m_ptrScanJobCallback->SetSCContentFailed(true);
        error = CZuError::Success();
    }
}

CZuError CScanJobFileSystem::ProcessScanContent_WriteInformation()
{
    // Unlike in CheckScanContentError, m_ptrPrivate is a precondition here and must be set before
    // the call.
    CZuError error = m_ptrPrivate->ProcessScanContent_WriteInformation();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}
