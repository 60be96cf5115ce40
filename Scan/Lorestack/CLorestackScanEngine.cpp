/*
 * Turns the object server's paged document list into scan items and feeds them to the job's output
 * groups. ProcessWorkUnit checks its inputs, reads the reference time from the options bag and
 * lets one work unit through to Walk. Walk fetches page after page, opens an output group whenever
 * the bucket changes and passes good items to the callback, while ReportFailure takes the others.
 * Documents are handled in the order the server lists them, and that order decides how many groups
 * arise.
 */
#include "Scan/Lorestack/CLorestackScanEngine.h"

#include <list>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CItemConsumer.h"
#include "Platform/ScanEngine/CScanArbiter.h"
#include "Scan/CScannerOptions.h"
#include "Scan/Lorestack/CLorestackItem.h"
#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

CLorestackScanEngine::CLorestackScanEngine(std::shared_ptr<ObjSrvQueriesInterface> ptrQueries)
    : m_ptrQueries(std::move(ptrQueries)), m_bWalked(false)
{
}

CLorestackScanEngine::~CLorestackScanEngine() {}

CZuError CLorestackScanEngine::ProcessWorkUnit(const CWorkUnitPtr& ptrUnit)
{
    if (!ptrUnit)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No work unit");
    if (!m_ptrCallback || !m_ptrQueries)
        return FXErrorUtil::ErrorQDResult(FXLOC, 1, "Object Server Query instance is not initialized");
    std::shared_ptr<CScannerOptions> ptrOptions;
    CZuError error = m_ptrCallback->GetScannerOptionsInstance(ptrOptions);
    if (error.IsError())
        return error.Push(FXLOC);
    CBagPtr ptrBag = ptrOptions ? ptrOptions->GetConfigurationBag() : CBagPtr();
    int64_t llLastArchiveTime = 0;
    error = ptrBag ? idLorestackBackupRefTime.Read(*ptrBag, llLastArchiveTime)
                   : FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "No configuration bag");
    // The missing bag and the missing value share this code, so both end in the same message about
    // the options.
    if (FXErrorUtil::IsWin32(error, FXWin32::kNotFound))
        return FXErrorUtil::ErrorQDResult(FXLOC, 1, "Backup Time is not prepared by Scan Job options");
    if (error.IsError())
        return error;

    // The atomic exchange lets exactly one unit see false, even when several arrive at once. It
    // stands after the checks above, so a unit that fails on its configuration does not use up the
    // walk.
    if (m_bWalked.exchange(true))
    {
        LOG(3, "The documents were listed by an earlier work unit of this job");
        return CZuError();
    }
    return Walk(ptrUnit, llLastArchiveTime);
}

CZuError CLorestackScanEngine::ReportFailure(const std::shared_ptr<CLorestackItem>& ptrItem)
{
    LOG(0, "Document [%s] is not backed up: its file [%s] cannot be examined (errno %d)",
        ptrItem->GetSourceFullyQualifiedItemName().c_str(), ptrItem->GetFullyQualifiedItemName().c_str(), ptrItem->GetErrorCode());
    CItemConsumerPtr ptrFailures;
    CZuError error = ScanFailureConsumer(ptrFailures);
    if (error.IsError())
        return error.Push(FXLOC);
    error = ptrFailures->Process(ptrItem);
    return error.IsError() ? error.Push(FXLOC) : error;
}

CZuError CLorestackScanEngine::Walk(const CWorkUnitPtr& ptrUnit, int64_t llLastArchiveTime)
{
    int nStartIndex = 1;
    int nRc = 0;
    bool bBucketOpen = false;
    int32_t nCurrentBucket = -1;
    std::list<ObjSrvDocument_t> listPage;
    for (;;)
    {
        // The return code logged here is that of the previous page, 0 on the first round.
        LOG(13, "startIndex:%d, count:%d, lastArchiveTimeUTC:%ld, dbRc:%d", nStartIndex, kPageSize, long(llLastArchiveTime),
            nRc);
        // The list and the code are reused between rounds and must be reset, or documents of the
        // last page could be handed over twice.
        listPage.clear();
        nRc = 0;
        m_ptrQueries->getListOfDocsToBackup(nStartIndex, kPageSize, llLastArchiveTime, listPage, nRc, "");
        // Codes 0 and 1 are both good answers: 0 means ask again, 1 marks the last page.
        if (nRc != 0 && nRc != 1)
            return FXErrorUtil::ErrorQDResult(FXLOC, 1, "getListOfDocsToBackup failed with return code %d", nRc);
        // An empty page ends the walk even with code 0; without this the start index would stop
        // advancing and the loop would not end.
        if (listPage.empty())
            return CZuError();
        LOG(13, "results.size=%llu", (unsigned long long)listPage.size());

        for (const ObjSrvDocument_t& document : listPage)
        {
            LOG(13, "result[]='%s'/'%s'", document.logicalPath.c_str(), document.physicalPath.c_str());
            auto ptrItem = std::make_shared<CLorestackItem>(ptrUnit->GetBag(), document);
            // A document whose file cannot be examined is not backed up: it is a scan failure,
            // never an empty file.
            if (!ptrItem->IsGood())
            {
                CZuError error = ReportFailure(ptrItem);
                if (error.IsError())
                    return error.Push(FXLOC, "Recording the failure of the document [%s] failed", document.logicalPath.c_str());
                continue;
            }
            // The separate flag is needed because -1 in nCurrentBucket could also be a document's
            // bucket number. Buckets 3, 3, 5 open two groups, at the first and the third document.
            const bool bNewBucket = !bBucketOpen || ptrItem->getBucket() != nCurrentBucket;
            if (bNewBucket)
            {
                if (bBucketOpen)
                    CloseOutputHandler();
                const std::string strName = FXErrorUtil::Format("backet_%d", ptrItem->getBucket());
                CZuError error = OpenOutputHandler(strName);
                if (error.IsError())
                    return error.Push(FXLOC, "Cannot open the output group [%s]", strName.c_str());
                // The bucket is remembered only after the open succeeded. Items that are not good
                // never get here, so they open no group.
                bBucketOpen = true;
                nCurrentBucket = ptrItem->getBucket();
            }
            CZuError error = ScanQueryCallback(ptrItem);
            if (error.IsError())
            {
                LOG(0, "Job was interrupted");
                return error.Push(FXLOC, "Handing over the document [%s] failed", document.logicalPath.c_str());
            }
        }
        if (nRc == 1)
            return CZuError();
        // The index moves by the documents received, not by the page size: 100 documents from
        // index 1 lead to 101, a page of 40 leads to 41.
        nStartIndex += int(listPage.size());
    }
}
