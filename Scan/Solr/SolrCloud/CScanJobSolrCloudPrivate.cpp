/*
 * Runs one index backup from the job's side: it creates the scanner, feeds it content, exceptions
 * and filters, starts it, waits, and then judges the workers' status. Run drives InitializeScanner
 * and FinalizeScanner, and FinalizeScanner calls HandleScannerStatus only when the status reports
 * an error. A partial failure is recorded and the job goes on, while a failure of all workers ends
 * Run with an error. The collect-file step is separate and relies on the information record held
 * by the SolrCloud callback.
 */
#include "Scan/Solr/SolrCloud/CScanJobSolrCloudPrivate.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/Index/CScanErrorFileHandler.h"
#include "Platform/IndexServer/CCollectFilesInfo.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/CScanContentConfiguration.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/CScanJobFileSystem.h"
#include "Scan/CScannerOptions.h"
#include "Scan/CSubclientContent.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Solr/SolrCloud/CScanJobCallbackSolrCloud.h"
#include "Scan/Solr/SolrCloud/CSolrCloudScanner.h"

CScanJobSolrCloudPrivate::CScanJobSolrCloudPrivate(CScanJobFileSystem* pJob) : CScanJobFileSystemUnix(pJob) {}

CScanJobSolrCloudPrivate::~CScanJobSolrCloudPrivate() {}

CZuError CScanJobSolrCloudPrivate::InitializeScanner(int64_t llJobId, const std::string& strInstance,
                                                     const CScannerCallbackPtr& ptrCallback)
{
    // Held as the basic type, but FinalizeScanner casts it back: an override that creates another
    // kind of scanner has to derive it from CSolrCloudScanner or replace FinalizeScanner as well.
    m_ptrScanner = MakeNoThrow<CSolrCloudScanner>(llJobId, strInstance, ptrCallback);
    if (!m_ptrScanner)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    return CZuError::Success();
}

CZuError CScanJobSolrCloudPrivate::Run()
{
    CScanJobFileSystem* pJob = GetScanJobFileSystem();
    std::shared_ptr<CScannerOptions> ptrOptions = pJob->GetScannerOptions();
    CBagPtr ptrBag = ptrOptions ? ptrOptions->GetConfigurationBag() : CBagPtr();
    std::shared_ptr<CSubclientContent> ptrContent = pJob->GetSubclientContent();
    CScanContentConfigurationPtr ptrConfiguration = ptrContent ? ptrContent->GetConfiguration() : nullptr;
    if (!ptrBag || !ptrConfiguration)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Run needs the configuration bag and the configured content");
    std::string strInstance;
    // The result of the read is not checked, so a bag without an instance name does not stop the
    // job.
    SXScannerConfigurationBagId::idInstance.TryRead(*ptrBag, strInstance);
    CZuError error = InitializeScanner(pJob->GetJobId(), strInstance, pJob->GetScanJobCallback());
    if (error.IsError())
        return error.Push(FXLOC);
    FXErrorUtil::Ignore(m_ptrScanner->SetContentMapper(pJob->GetContentmapper()), FXLOC, "storing a pointer cannot fail");
    FXErrorUtil::Ignore(m_ptrScanner->SetConfigurationBag(ptrBag), FXLOC, "storing a pointer cannot fail");

    // Remembers whether at least one entry was accepted. Of three entries with two refused, both
    // are reported as scan failures and the job goes on with the third.
    bool bAdded = false;
    for (const std::string& strEntry : ptrConfiguration->ScanContent)
    {
        error = m_ptrScanner->AddLocalContentItem(strEntry);
        if (error.IsError())
        {
            LOG(-1, "Failed to add path %s for scanning, error=%s", strEntry.c_str(), error.AsString().c_str());
            pJob->ReportScanFailure(strEntry, error);
            continue;
        }
        bAdded = true;
    }
    // Reached with nothing accepted, either because the content is empty or because each entry was
    // refused. Only a scanner with roles of its own may still start.
    if (!bAdded && !HasOwnRoles())
        return FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kNoContent);

    // Exceptions and filters have to be in before Start: the basic scanner hands its sets to the
    // work units once, and later calls of that step return at once.
    FXErrorUtil::Ignore(m_ptrScanner->AddScanContentExceptionItems(ptrConfiguration->ScanContentExceptions), FXLOC,
                        "adding to a list cannot fail");
    FXErrorUtil::Ignore(m_ptrScanner->AddFilterItems(ptrConfiguration->Filters), FXLOC, "adding to a list cannot fail");
    FXErrorUtil::Ignore(m_ptrScanner->AddFilterExceptionItems(ptrConfiguration->FilterExceptions), FXLOC,
                        "adding to a list cannot fail");
    error = m_ptrScanner->Start();
    if (error.IsError())
        return error.Push(FXLOC);
    // In the basic scanner, success here means only that the pool has finished, because RunStub
    // logs a worker's error and drops it. The workers' outcome is asked for in FinalizeScanner,
    // which therefore has to follow the wait.
    error = m_ptrScanner->WaitForScanToComplete();
    if (error.IsError())
        return error.Push(FXLOC);
    error = FinalizeScanner();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CScanJobSolrCloudPrivate::FinalizeScanner()
{
    std::shared_ptr<CSolrCloudScanner> ptrScanner = std::dynamic_pointer_cast<CSolrCloudScanner>(m_ptrScanner);
    if (!ptrScanner)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "SolrCloudScanner object does not exists");
    CSolrCloudScannerStatus status;
    CZuError error = ptrScanner->GetStatus(status);
    // The error tells that workers failed, the status tells how far. It is only logged here, since
    // HandleScannerStatus decides whether it ends the job.
    if (!error.IsError())
        return CZuError::Success();
    LOG(1, "Scanner failed due to following error from scanner worker threads. Error [%s]", error.AsString().c_str());
    error = HandleScannerStatus(status);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

// Sorts worker failures into two outcomes. Unless all workers failed, the failures are recorded
// and success is returned, so Run completes; otherwise the job is marked failed and an error goes
// back through FinalizeScanner to Run.
CZuError CScanJobSolrCloudPrivate::HandleScannerStatus(const CSolrCloudScannerStatus& status)
{
    CScanJobFileSystem* pJob = GetScanJobFileSystem();
    if (!status.allWorkersFailed)
    {
        CScanErrorFileData data;
        data.m_nCode = int32_t(FXEventId::kFailedWithText);
        data.m_strMessage = status.failedWorkers;
        data.m_nKind = 3;
        CScanErrorFileHandler handler(pJob->GetResultFolderForSubclient());
        // A message that cannot be written does not change the outcome: the scan error is still
        // flagged and the failures are still reported below.
        CZuError error = handler.WriteMessage(data);
        if (error.IsError())
            LOG(-1, "Ignoring error, Error [%s]", error.AsString().c_str());
        if (std::shared_ptr<CScanJobCallback> ptrCallback = pJob->GetScanJobCallback())
            ptrCallback->SetScanError(true);
        // What a failed worker did not back up is a failure of the job's like any item it could
        // not read: on the failure list, counted by the job's outcome and its summary.
        for (const auto& failure : status.failures)
            pJob->ReportScanFailure(failure.first, failure.second);
        return CZuError::Success();
    }
    // Set before the job-manager client is looked up, so the job is marked failed even when there
    // is no client to take the event.
    pJob->SetFailJob(true);
    std::shared_ptr<CBackupJobClient> ptrClient = CBackupJobClient::instance();
    if (ptrClient)
    {
        ptrClient->MajorEvent(FXEventId::kNoContent, 0, 0);
        ptrClient->setPendingCause(FXEventId::kNoContent);
    }
    else
        LOG(-1, "No job-manager client: event and pending cause 0x%08x not sent", FXEventId::kNoContent);
    // The first failure goes along as the cause, so the caller gets a concrete reason beside the
    // general text.
    return FXErrorUtil::ErrorWin32CausedBy(FXLOC, FXWin32::kErrorsEncountered, status.firstFailure, "All worker threads failed.");
}

CZuError CScanJobSolrCloudPrivate::Cleanup_PostProcessCollectFiles()
{
    CZuError error = CScanJobFileSystemUnix::Cleanup_PostProcessCollectFiles();
    if (error.IsError())
        return error.Push(FXLOC);
    std::shared_ptr<CScanJobCallback> ptrCallback = GetScanJobFileSystem()->GetScanJobCallback();
    std::shared_ptr<CScanJobCallbackSolrCloud> ptrSolr = std::dynamic_pointer_cast<CScanJobCallbackSolrCloud>(ptrCallback);
    std::shared_ptr<CCollectFilesInfo> ptrInfo = ptrSolr ? ptrSolr->GetCollectFilesInfo() : nullptr;
    // Null when the callback is missing, is of another type or has no record. Getting past this
    // test also proves that ptrCallback is set, which is why it is used below without a test of
    // its own.
    if (!ptrInfo)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "CollectFilesInfo is not initialized");
    std::shared_ptr<CFileNameFactory> ptrFactory = ptrCallback->GetFileNameFactory();
    if (!ptrFactory)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "FileNameFactory not provided by %s", ptrCallback->AsString().c_str());
    std::string strBase = ptrFactory->GetResultsFolderForSubclient();
    FXPath::Append(strBase, ptrFactory->CollectFileBaseName());
    int32_t nStart = 1;
    // Numbering changes the record itself, turning absolute paths into relative ones as the error
    // text tells, so it has to come before the save; the other way round the file would hold the
    // old paths.
    error = ptrInfo->NumberCollectFiles(strBase, nStart);
    if (error.IsError())
        return error.Push(FXLOC, "Failed to number collect files/failed to replace absolute path with relative path");
    std::string strFile = ptrFactory->GetResultsFolderForSubclient();
    FXPath::Append(strFile, kCollectFilesInfoFile);
    error = ptrInfo->SerializeAndSave(strFile);
    if (error.IsError())
        return error.Push(FXLOC, "Failed to serialize and save collect files info to [%s]", strFile.c_str());
    return CZuError::Success();
}
