/*
 * Sends selected items to the search index from within the scan chain. Process works on both sides
 * of the call to the next link: before it, an item may be marked for a content push; after it, the
 * selection made further down is known and unmarked items go to SendItemToSolrTransmitter. That
 * method builds the document, fills it step by step, attaches it to the item and queues the item.
 * Failures while gathering details are logged and the document still goes out, but a failure to
 * queue is returned to the caller.
 */
#include "Scan/CAnalyticsItemConsumer.h"

#include <strings.h>

#include "Base/CAutoTimeCounter.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/HSM/KJHSMLowLevel.h"
#include "Platform/HSM/KJHSMLowLevelCtx.h"
#include "Platform/HSM/KJHSMServiceHelper.h"
#include "Platform/IndexTransmitter/CAnalyticsItemUnix.h"
#include "Platform/IndexTransmitter/CSolrTransmitter.h"
#include "Platform/ScanEngine/CScanPerformanceCounter.h"
#include "Platform/ScanEngine/CScannerCallback.h"
#include "Platform/ScanEngine/CStubbingFilterInterface.h"
#include "Scan/SXScannerConfigurationBagId.h"

namespace
{
const char* const kSettingsSection = "FileSystemAgent";
const char* const kNoExtension = "%noext%";

// Gives null when there is no counter instance, so the timers below are then built with a null
// counter.
CTimeCounter* Counter(int type)
{
    std::shared_ptr<CScanPerformanceCounter> ptrCounters = CScanPerformanceCounter::GetInstance();
    return ptrCounters ? ptrCounters->GetCounter(type) : nullptr;
}
}  // namespace

CAnalyticsItemConsumer::CAnalyticsItemConsumer(CScannerCallback* pScannerCallback, const CItemConsumerPtr& ptrNext,
                                               int64_t llId, std::shared_ptr<CSolrTransmitter> ptrTransmitter,
                                               bool bCollectSecurityInfo, bool bCollectOwnerInfo,
                                               std::shared_ptr<CStubbingFilterInterface> ptrStubbingFilter,
                                               uid_t uEffectiveUser)
    : CItemConsumerChain(ptrNext, llId), m_ptrTransmitter(ptrTransmitter), m_bCollectSecurityInfo(bCollectSecurityInfo),
      m_bCollectOwnerInfo(bCollectOwnerInfo), m_bPushOnlyMetaData(true), m_bPushContentInScan(false),
      m_pScannerCallback(pScannerCallback), m_ptrStubbingFilter(ptrStubbingFilter)
{
    uint64_t ullDoNotUseDriver = 0;
    // Presence is kept apart from the value: the driver is given up only when the setting exists
    // and is exactly 1, so a stored 0 leaves stub detection possible.
    const bool bSettingPresent =
        QDPlatformInfo().getNumber(kSettingsSection, "DoNotUseArchiverDriver", ullDoNotUseDriver) != 0;
    if (uEffectiveUser != 0)
        LOG(0, "Disabling stub detection for non-root user");
    else if (bSettingPresent && ullDoNotUseDriver == 1)
    {
        LOG(0, "DoNotUseArchiverDriver is set in %s registry section", kSettingsSection);
        LOG(1, "Disabling stub detection");
    }
    else if (!KJHSMServiceHelper::IsFSFDriverLoaded())
        LOG(0, "Stub detection is disabled, archiver driver not present");
    else
    {
        // The context doubles as the on/off switch for stub detection. If the allocation fails it
        // stays null, and the scan goes on without looking for stubs.
        m_ptrHsmContext = MakeNoThrow<KJHSMLowLevelCtx>(1);
        if (m_ptrHsmContext)
            LOG(0, "Using archiver driver to detect stub");
    }
}

CAnalyticsItemConsumer::~CAnalyticsItemConsumer() {}

CZuError CAnalyticsItemConsumer::Process(const CItemPtr& ptrItem)
{
    bool bMarked = false;
    // Content is left to the backup phase only if it is neither pushed during the scan nor ruled
    // out by metadata-only mode. With the constructor's defaults metadata-only is on, so nothing
    // is marked until SetPushOnlyMetaData(false) is called.
    if (!m_bPushContentInScan && !m_bPushOnlyMetaData && IsItemEligibleForContent(ptrItem))
    {
        // Written before the item is passed on, so that the links further down find the mark in
        // the bag.
        SXScannerConfigurationBagId::idContentPush.Write(*ptrItem->GetItemBag(), true);
        bMarked = true;
    }
    CZuError error = CItemConsumerChain::Process(ptrItem);
    if (error.IsError())
        return error.Push(FXLOC);
    // The selection must be read after the chain has run. A null item gets this far too, because
    // the eligibility test accepts one, hence the check here.
    if (ptrItem && ptrItem->isSelected() && !bMarked)
    {
        error = SendItemToSolrTransmitter(ptrItem);
        if (error.IsError())
            return error.Push(FXLOC);
    }
    return CZuError::Success();
}

CZuError CAnalyticsItemConsumer::SendItemToSolrTransmitter(const CItemPtr& ptrItem)
{
    CAutoTimeCounter timer(Counter(CScanPerformanceCounter::eAnalyticsSend));
    const std::string& strName = ptrItem->GetFullyQualifiedItemName();
    std::unique_ptr<CAnalyticsItemUnix> ptrDocument(new (std::nothrow) CAnalyticsItemUnix(ptrItem));
    if (!ptrDocument)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);

    // An error here costs only the owner and security details: it is logged, and the same variable
    // is reused for the next step.
    CZuError error = ptrDocument->GatherOwnerAndSecurity(m_bCollectOwnerInfo, m_bCollectSecurityInfo);
    if (error.IsError())
        LOG(-1, "Failed to set security information of analytics object, path=[%s], error=[%s]", strName.c_str(),
            error.AsString().c_str());
    {
        // The inner block limits this timer to GatherInformation, while the outer timer covers the
        // whole send.
        CAutoTimeCounter infoTimer(Counter(CScanPerformanceCounter::eAnalyticsInformation));
        error = ptrDocument->GatherInformation();
    }
    if (error.IsError())
        LOG(-1, "Failed to process information of analytics object, path=[%s], error=[%s]", strName.c_str(),
            error.AsString().c_str());

    std::string strReason;
    // An item filtered for archiving is still indexed; its document just carries the skipped mark.
    if (IsFilteredForArchiving(ptrItem, strReason))
    {
        ptrDocument->SetSkippedForArchiving(true);
        LOG(7, "Item [%s] is filterd for archiving. Reason [%s]", strName.c_str(), strReason.c_str());
    }
    ptrDocument->SetAppGUID(m_strAppGuid);

    if (m_ptrHsmContext)
    {
        KJHSMLowLevel* pLowLevel = m_ptrHsmContext->getByFileName(strName);
        if (pLowLevel)
        {
            bool bStub = false;
            int nOpenState = 0;
            // Folds the result into three cases: -1 for a failed query, 1 for a stub, 0 for an
            // ordinary file. A failed query leaves the document's stub flag as it was.
            const int nResult = pLowLevel->getStubInfo(strName, bStub, nOpenState) < 0 ? -1 : (bStub ? 1 : 0);
            if (nResult < 0)
                LOG(0, "Failed to identify if item is a stub, item=%s, error= %s", strName.c_str(),
                    pLowLevel->getLastError().c_str());
            else if (nResult > 0)
                ptrDocument->SetIsStub(true);
            LOG(5, "isStub[%s]=[%s], rc=%d", strName.c_str(), ptrDocument->IsStub() ? "YES" : "NO", nResult);
        }
    }
    LOG(7, "Item[%s] is %s stub", strName.c_str(), ptrDocument->IsStub() ? "a" : "not a");

    // release() empties ptrDocument, so everything that is set on or read from the document has to
    // come before this line.
    ptrItem->AddInterface(CAnalyticsItemUnix::kDocumentInterfaceId, ptrDocument.release());
    // A missing transmitter yields the same error code as a stopped one, so it also ends in the
    // abort below.
    error = m_ptrTransmitter ? m_ptrTransmitter->AddItem(ptrItem)
                             : FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "No index transmitter");
    if (!error.IsError())
        return CZuError::Success();
    LOG(-1, "Add to solr transmitter queue failed, error[%s]", error.AsString().c_str());
    // Once the transmitter has stopped, no later item could be queued, so the whole scan is
    // aborted. Other errors are only returned for this item.
    if (FXErrorUtil::IsWin32(error, FXWin32::kOperationAborted))
    {
        if (m_pScannerCallback)
            m_pScannerCallback->Abort();
        LOG(-1, "Aborting scan as solr transmitter has stopped");
    }
    return error.Push(FXLOC);
}

bool CAnalyticsItemConsumer::IsFilteredForArchiving(const CItemPtr& ptrItem, std::string& strReason)
{
    // Without a stubbing filter nothing is filtered and strReason stays untouched.
    return m_ptrStubbingFilter && m_ptrStubbingFilter->IsFiltered(ptrItem, strReason);
}

std::string CAnalyticsItemConsumer::ContentExtension(const std::string& strName)
{
    // "a.tar.gz" gives "gz" and ".profile" gives "profile", while "README" and "name." both give
    // "%noext%".
    const size_t dot = strName.rfind('.');
    if (dot == std::string::npos || dot + 1 == strName.size())
        return kNoExtension;
    return strName.substr(dot + 1);
}

bool CAnalyticsItemConsumer::IsItemEligibleForContent(const CItemPtr& ptrItem) const
{
    if (!ptrItem || ptrItem->IsFolder())
        return false;
    const std::string strExtension = ContentExtension(ptrItem->GetItemName());
    // The set is ordered by case, so a lookup would miss "PDF" for "pdf"; each entry is compared
    // without case instead. An empty set makes no file eligible.
    for (const std::string& strEntry : m_setInclude)
    {
        if (strcasecmp(strEntry.c_str(), strExtension.c_str()) == 0)
        {
            LOG(4, "Eligible for Content push as file meets the include filters. File [%s]",
                ptrItem->GetFullyQualifiedItemName().c_str());
            return true;
        }
    }
    LOG(4, "Skipping Content push as it did not meet the include filters. File [%s]",
        ptrItem->GetFullyQualifiedItemName().c_str());
    return false;
}
