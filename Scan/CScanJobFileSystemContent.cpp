// Subclient content steps of the file-system job: the content object, its parameters, the
// laptop profile list, the load and its outcome, and the file-server true-up decision.
#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Platform/Config/App_ExecuteSP.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/ClientProperties.h"
#include "Platform/Config/EVGuiClientOwners.h"
#include "Platform/Config/QDClient.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/CScanJobFileSystem.h"
#include "Scan/CScanJobFileSystemPrivate.h"
#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

namespace
{
const uint32_t kEventNoContent = 0x1100000B;
const uint32_t kEventCriteriaNoContent = 0x11000040;
const uint32_t kProcedureClientOwners = 225856033;
}  // namespace

CZuError CScanJobFileSystem::Configure_InitializeSubclientContent(CTimeStamp)
{
    return NotBuilt(FXLOC, "Configure_InitializeSubclientContent");
}

CZuError CScanJobFileSystem::Configure_SubclientContentParameters()
{
    return NotBuilt(FXLOC, "Configure_SubclientContentParameters");
}

CZuError CScanJobFileSystem::Configure_Profile()
{
    return NotBuilt(FXLOC, "Configure_Profile");
}

CZuError CScanJobFileSystem::Configure_SubclientContent()
{
    return NotBuilt(FXLOC, "Configure_SubclientContent");
}

CZuError CScanJobFileSystem::GetListOfProfilesToBackup(std::list<std::string>& listProfiles)
{
    listProfiles.clear();
    ApplicationId appId(m_strApplicationId);
    QDClient* pClient = appId.getClient();
    uint32_t uClientId = 0;
    if (!pClient || pClient->getClientId(uClientId) != 0)
        return FXErrorUtil::ErrorWin32(FXLOC, 774, "Error getting client id");
    ClientProperties* pProperties = pClient->getClientProperties();
    if (!pProperties)
        return FXErrorUtil::ErrorWin32(FXLOC, 774, "ClientProperties is NULL");

    bool bUserCentric = false;
    int status = pProperties->isUserCentricClient(bUserCentric);
    if (status != 0)
        return FXErrorUtil::ErrorQDResult(FXLOC, status, "isUserCentricClient failed");
    if (!bUserCentric)
        return CZuError::Success();

    EVGui::GetClientOwners request;
    std::string strInputXml;
    status = request.SetClient(int64_t(uClientId));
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
    if (llErrorCode != 0)
        return FXErrorUtil::ErrorQDResult(FXLOC, int(llErrorCode),
                                          "Error returned while unserializing output XML get the list of profiles");

    for (std::string strName : response.GetOwnerNames())
    {
        LOG(0, "Received profile to be backed up [%s]", strName.c_str());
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

void CScanJobFileSystem::CheckScanContentError(CZuError& error)
{
    bool bCriteriaBased = false;
    CBagPtr ptrBag = GetOptionsBag();
    if (ptrBag)
        ptrBag->Read(idOnDemandCriteriaBased, bCriteriaBased);
    LOG(0, "Received error getting content. Error [%s]", error.AsString().c_str());

    if (m_ptrPrivate)
        m_ptrPrivate->CheckScanContentError(error);

    // The job-manager client may be missing (a job run outside the entry): the outcome stands,
    // only the report to the job manager is left out.
    std::shared_ptr<CBackupJobClient> ptrClient = CBackupJobClient::instance();
    if (FXErrorUtil::IsWin32(error, 4306))
    {
        LOG(0, "Received empty content");
        if (!bCriteriaBased)
        {
            FailJob();
            if (m_ptrScanJobCallback)
                m_ptrScanJobCallback->SetSCContentFailed(true);
            if (ptrClient)
            {
                ptrClient->setPendingCause(kEventNoContent);
                ptrClient->MajorEvent(kEventNoContent, 0, 0);
            }
            else
                LOG(-1, "No job-manager client: pending cause 0x%08x not sent", kEventNoContent);
            return;
        }
        LOG(0, "Criteria based archiving job with no content received. Marking the job as success");
        SetFailJob(false);
        m_bFailPhase = false;
        if (ptrClient)
            ptrClient->InfoEvent(kEventCriteriaNoContent, 0, 0);
        else
            LOG(-1, "No job-manager client: event 0x%08x not sent", kEventCriteriaNoContent);
        error = CZuError::Success();
        return;
    }
    if (FXErrorUtil::IsWin32(error, 1168))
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
    CZuError error = m_ptrPrivate->ProcessScanContent_WriteInformation();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}
